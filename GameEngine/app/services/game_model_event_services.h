#pragma once

class ModelEventServices;

// What the models' animation events ask of the game: the current scene, the
// controllers' action entry, the physics ground, the scene's first camera,
// global sounds and one-shot particles.
ModelEventServices& game_model_event_services();
