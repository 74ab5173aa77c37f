#pragma once

class ModelFrameServices;
class ModelPhysicsServices;

// What the models' per-frame update asks of the game: the camera of the
// model's scene, the control style, the root's state word and depth of field,
// the current screen sprite and the scene's main character.
ModelFrameServices& game_model_services();

class ModelActionServices;

// What the models' action items ask of the game: the current camera with the
// cursor of the camera mode, its aim selection, and the scene ray.
ModelActionServices& game_model_action_services();
// What models ask of the physics code for their physics models, over the
// scene's physics scene.
ModelPhysicsServices& game_model_physics_services();
class ModelCommandServices;

// What the models' animation, voice and movement commands ask of the game:
// the characters' controllers and the current scene's waypoints.
ModelCommandServices& game_model_command_services();
