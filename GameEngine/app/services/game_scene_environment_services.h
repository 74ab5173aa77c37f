#pragma once

class EnvironmentServices;

// What the scenes' environment services ask of the game: the current scene
// and the "Game" scene text, waypoint sets, cameras, sprite elements, models
// and sounds.
EnvironmentServices& game_scene_environment_services();
