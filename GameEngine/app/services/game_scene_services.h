#pragma once

class SceneServices;

// What the scenes ask of the game: loading progress, the camera mode, the
// main character and its select and unselect signals.
SceneServices& game_scene_services();
