#pragma once

class ModelFrameServices;

// What the models' per-frame update asks of the game: the camera of the
// model's scene, the control style, the root's state word and depth of field,
// the current screen sprite and the scene's main character.
ModelFrameServices& game_model_services();
