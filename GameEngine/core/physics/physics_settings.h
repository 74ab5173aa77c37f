#pragma once

#include <string>

// The default of "game" id, the game's name in the physics SDK's identity and
// in the saved games.
constexpr const char* kDefaultGameId = "undefined";

struct PhysicsDebugSettings {
    std::string debug_physics_model_name;
    // Factor of the skin width in every controller lift.
    float controller_skin_multiplier = 1.0f;
};

// The character controllers' settings ("physics").
struct CharacterControllerSettings {
    float chr_skin_width = 0.05f;
    float chr_step_height = 0.4f;
    // Shortest distance a controller move goes.
    float chr_min_step = 0.001f;
    float chr_teleport_step[3] = {-0.002f, -0.002f, 0.0f};
    // The default of "chr_slope_angle", in degrees.
    static constexpr float kDefaultSlopeAngle = 85.0f;
    // The cosine of "chr_slope_angle".
    float chr_slope_limit = slope_limit_of(kDefaultSlopeAngle);

    static float slope_limit_of(float degrees);
};

// Everything the physics code reads from the configuration at start-up. Each
// reader fills its own member.
struct PhysicsSettings {
    PhysicsDebugSettings debug;
    CharacterControllerSettings controller;
};

// The process-wide record.
PhysicsSettings& physics_settings();

void read_physics_debug_settings();
void read_character_controller_settings();
