#pragma once

class LightServices;

// What the scene's lights ask of the game: the current camera's position, the
// sky's light mode and the light set of a model they are linked to.
LightServices& game_light_services();
