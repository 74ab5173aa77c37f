#pragma once

// Installs the loading factory of lights (object kind 9): a saved light is
// made again, unnamed, from the light resource of its saved name in its saved
// parent scene; its own record then names it. A factory already installed stays.
void register_light_loading_factory();
