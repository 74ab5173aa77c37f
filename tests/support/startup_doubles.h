#pragma once

// Header only: it needs the application library, which only the app test
// program links.

#include <cstdint>
#include <string>

#include "app/loop/main_loop.h"
#include "app/startup/game_states.h"

// The executable's path as the test sets it.
class FixedExecutablePath : public ExecutablePathSource {
public:
    std::string executable_path() override { return path; }

    std::string path;
};

// The frame limiter's clock, read from a count of milliseconds the test moves on.
class CountedFrameClock : public FrameClock {
public:
    explicit CountedFrameClock(const uint32_t& ms) : ms_(ms) {}
    uint32_t now_ms() override { return ms_; }

private:
    const uint32_t& ms_;
};
