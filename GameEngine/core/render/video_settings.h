#pragma once

#include <cstdint>

// The user-selectable video options of one display mode. Every field keeps
// its constructor default until the settings are read.
struct VideoSettings {
    bool default_graphics = true;
    bool window_mode = false;
    int32_t width = 1024;
    int32_t height = 768;
};
