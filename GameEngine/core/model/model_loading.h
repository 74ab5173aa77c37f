#pragma once

// Installs the loading factory of models (object kind 1): a saved model is
// made again, unnamed and not pushed, from the model resource of its saved
// name in its saved parent scene; its own record then fills it. A factory
// already installed stays.
void register_model_loading_factory();
