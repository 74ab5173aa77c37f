#pragma once

#include <cstdint>

// The sound device's developer overlay: a grid of still-frame text items,
// one column per channel.
class SoundDebugOverlay {
public:
    SoundDebugOverlay() = default;

    // Builds the grid; active.
    void show();
    // Deletes every item; not active.
    void hide();

    int32_t rows = 0;
    bool active = false;
};
