#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The game's start-up options ("game"). A text whose key is absent holds none.
struct GameOptions {
    // Answered by the script method "first_quest".
    std::optional<std::string> start_quest;
    std::optional<std::string> publisher;
    std::optional<std::string> intro;
    std::optional<std::string> outro;
    // Size of the save screenshot's render target, each side at most this.
    static constexpr int32_t kMaxScreenshotSide = 2048;
    int32_t screenshot_width = 320;
    int32_t screenshot_height = 240;
};

// The process-wide record.
GameOptions& game_options();

void read_game_options();
