#pragma once

class ModelScriptServices;

// What the models' script operations ask of the game: the current scene's
// models by name, the scene's path grid through the grid repository, the
// area test of the scene's active camera and the controllers' rules maps.
ModelScriptServices& game_model_script_services();
