#pragma once

class ModelFrameServices;

// What the models' per-frame update asks of the game: the camera of the
// model's scene, the control style, the root's state word and depth of field,
// the current screen sprite and the scene's main character.
ModelFrameServices& game_model_services();

class ModelCommandServices;

// What the models' animation, voice and movement commands ask of the game:
// the characters' controllers and the current scene's waypoints.
ModelCommandServices& game_model_command_services();
