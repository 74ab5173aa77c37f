#pragma once

#include <cstdint>
#include <string>

// The game's start-up options ("game"). An absent text is empty.
struct GameOptions {
    // Answered by the script method "first_quest".
    std::string start_quest;
    std::string publisher;
    std::string intro;
    std::string outro;
    // Size of the save screenshot's render target.
    int32_t screenshot_width = 320;
    int32_t screenshot_height = 240;
};

// The process-wide record.
GameOptions& game_options();

void read_game_options();
