#pragma once

#include <cstdint>

// A scene's sky record: weather, time of day and switches.
struct Sky {
    static constexpr uint32_t kDisabled = 8;

    enum Weather : int32_t { kClear = 0, kClouds = 1, kRain = 2, kFog = 3 };
    enum TimeOfDay : int32_t { kMorning = 0, kDay = 1, kEvening = 2, kNight = 3 };

    // Switching on clears the off flag, switching off sets it; the sky's
    // render data comes with the sky code.
    void set_enabled(bool on) { flags = on ? (flags & ~kDisabled) : (flags | kDisabled); }

    uint32_t flags = 0;
    int32_t weather = kClear;
    int32_t time_of_day = kDay;
};
