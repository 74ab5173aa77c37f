#pragma once

// The sky dome every scene draws on: made with the engine's globals and
// installed as the scenes' dome and the render core's sky hook, which builds
// it once the configuration is read. Removing it uninstalls and deletes it.
void install_sky_dome();
void remove_sky_dome();
