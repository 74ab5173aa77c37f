#pragma once

#include <cstdint>
#include <string>

// The completion list of the input box ("tools"). The colours stay texts
// until the list is built.
struct SfHelperSettings {
    std::string sf_helper_bg_color2 = "FF8080FF";
    std::string sf_helper_text_color2 = "FFFFFF80";
    std::string sf_helper_bg_color = "808080A0";
    std::string sf_helper_text_color = "FFFFFFFF";
    int32_t sf_helper_bg_offset = 0;
    float sf_helper_text_size = 1.0f;
    float sf_helper_borders = 4.0f;
    int32_t sf_helper_def_count = 15;
};

// Still frames, their particles, blur and physics.
struct StillFrameCoreSettings {
    std::string debug_sf_name;
    // Gravity of a new still-frame physics scene, in physics axes.
    float default_sf_gravitation[3] = {0.0f, -500.0f, 0.0f};
    float sf_particle_mask_update_period = 0.3f;
    float blur_offset_power_multiplier = 2.5f;
    float actor_depth = 1024.0f;
    float def_linear_dumping = 0.25f;
    float def_angular_dumping = 0.5f;
    float def_sleep_linear_velocity = 0.5f;
    float def_sleep_angular_velocity = 0.5f;
};

// The developer console ("console").
struct ConsoleSettings {
    float font_size = 1.0f;
    std::string font = "console";
    // The bottom of the log lines on the virtual screen.
    float bottom_line = 384.0f;
    std::string console_bg = "r:\\.shared\\console\\console_bg.jpg";
};

// Everything the still frames and the console read from the configuration at
// start-up. Each reader fills its own member.
struct StillFrameSettings {
    SfHelperSettings sf_helper;
    StillFrameCoreSettings stillframe;
    ConsoleSettings console;
};

// The process-wide record.
StillFrameSettings& stillframe_settings();

void read_sf_helper_settings();
void read_stillframe_settings();
// The item blur's share of read_stillframe_settings.
void read_still_frame_settings();
// Run by the render core's settings reader.
void read_console_settings();
