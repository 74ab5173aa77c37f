#pragma once

class SceneSaveServices;

// The scene record's parts owned after the scene code: the cameras' own
// forms, the trigger set, the teleport points, the screen actions and the
// root's camera controllers (eye, fixed, third-person).
SceneSaveServices& game_scene_save_services();
