#pragma once

class RainServices;

// What the scene's rain asks of the game: its materials for the scene.
RainServices& game_rain_services();
