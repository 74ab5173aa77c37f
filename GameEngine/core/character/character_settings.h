#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/model/model_settings.h"
#include "core/scene/scene_settings.h"

// How a companion follows the main character ("character").
struct CompanionSettings {
    float max_sinangle_companion = 0.1f;
    float distance_walk_companion_coeff = 0.25f;
    float distance_run_companion_coeff = 1.5f;
    // Seconds between follow target updates.
    float companion_update_period = 2.0f;
};

// The most samples a camera smoother reads from the settings.
constexpr int32_t kMaxSmoothCount = 256;

// Tuning of the automatic and flyer cameras ("camera").
struct CameraSettings {
    // Held to 1..kMaxSmoothCount.
    int32_t smooth_count = 3;
    float smooth_delay = 0.9f;
    float smooth_step = 0.1f;
    float dead_zone_pixels_left = 150.0f;
    float dead_zone_pixels_right = 150.0f;
    float dead_zone_pixels_top = 150.0f;
    float dead_zone_pixels_bottom = 150.0f;
    float eye_offset_coeff = 0.0f;
    float eye_offset_min_range = 1.0f;
    float eye_offset_max_range = 25.0f;
    float rope_spring_coeff = 0.01f;
    float rope_length = 1.0f;
    float flyer_angle = 0.0f;
    float flyer_offset = 1.0f;
    float flyer_max_distance = 1.5f;
    float flyer_min_distance = 0.8f;
    float flyer_align_speed = 0.02f;
    float flyer_offset_coeff = 1.4f;
    bool flyer_physics_test = false;
    float flyer_physics_offset = 0.5f;
};

// Clip planes and depth of field of every scene camera.
struct CameraViewSettings {
    float clip_near = 0.15f;
    float clip_far = 800.0f;
    // Held to 1..kMaxSmoothCount.
    int32_t dof_smooth_count = 2;
    float dof_smooth_start = 0.5f;
    float dof_smooth_step = 0.2f;
    float dof_minimal_focus_distance = 1.0f;
    float dof_maximum_focus_distance = 20.0f;
    float dof_maximum_focus_aim_distance = kDefaultDofMaximumFocusAimDistance;
    float dof_maximum_focus_angle = kDefaultDofMaximumFocusAngle;
    float fixed_aspect_ratio = 0.0f;
};

struct GtaCameraSettings {
    float gta_max_distance = 3.0f;
    float gta_min_distance = 0.425f;
    float gta_colision_period = 0.0f;
    float gta_collision_offset = 0.3f;
};

// How characters turn and walk ("character").
struct CharacterMoveSettings {
    float angular_stay = 3.0f;
    float angular_stay_run = 5.0f;
    float angular_walk = 5.0f;
    float angular_run = 5.0f;
    float distance_near = 1.2f;
    float distance_close = 0.15f;
    float distance_skip = 0.25f;
    float first_angle_precision = 5.0f;
    float pathfind_distance = 30.0f;
    float pathfind_companion_distance = kDefaultPathfindCompanionDistance;
};

// Read and kept; there is no boat controller ("boat").
struct BoatSettings {
    float distance_close = 0.15f;
    float distance_near = 1.5f;
    float distance_skip = 0.25f;
    float first_angle_precision = 15.0f;
    float final_angle_precision = 15.0f;
    float stop_angle_precision = 5.0f;
    float boat_swim_angle_precision = 5.0f;
    float boat_swim_power = 0.5f;
    float boat_swim_near_power = 0.25f;
    float boat_stay_torque_power = 4.0f;
    float boat_swim_torque_power = 1.0f;
};

// Where a companion may be teleported to ("companion").
struct CompanionTeleportSettings {
    float near_teleport_range = 10.0f;
    float closest_teleport_limit = 2.0f;
    float dead_teleport_limit = 25.0f;
    float time_dead_teleport_limit = 15.0f;
    float time_dead_teleport_value = 30.0f;
};

// Path finding and path smoothing ("pathfind").
struct PathfindSettings {
    int32_t path_details = 5;
    float path_weight_coeff = 0.9f;
    int32_t path_weight_length = 1;
    int32_t path_lock_lookup = 2;
    int32_t path_eye_lookup = 4;
    int32_t path_head_lookup = 15;
    int32_t path_obtacles_lookup = 3;
    bool debug_disable_pathfind = false;
    // path_weight_length x path_details smoothing weights: 1, then each the
    // one before times path_weight_coeff. Built by the reader.
    DynamicArray<float> path_weights;
};

// The most smoothing weights a path keeps.
constexpr int32_t kMaxPathWeights = 4096;

// Everything the characters, cameras and navigation read from the
// configuration at start-up. Each reader fills its own member.
struct CharacterSettings {
    CompanionSettings companion;
    CameraSettings camera;
    CameraViewSettings camera_view;
    GtaCameraSettings gta_camera;
    CharacterMoveSettings character;
    BoatSettings boat;
    CompanionTeleportSettings companion_teleport;
    PathfindSettings pathfind;
};

// The process-wide record.
CharacterSettings& character_settings();

void read_companion_settings();
void read_camera_settings();
void read_camera_view_settings();
void read_gta_camera_settings();
void read_character_settings();
void read_boat_settings();
void read_companion_teleport_settings();
void read_pathfind_settings();
