#include "core/character/character_settings.h"

#include <algorithm>

#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"

CharacterSettings& character_settings() {
    static ListedRecord<CharacterSettings> settings;
    return settings.get();
}

void read_companion_settings() {
    CompanionSettings& s = character_settings().companion = CompanionSettings();
    read_setting("character", "max_sinangle_companion", s.max_sinangle_companion);
    read_setting("character", "distance_walk_companion_coeff", s.distance_walk_companion_coeff);
    read_setting("character", "distance_run_companion_coeff", s.distance_run_companion_coeff);
    read_setting("character", "companion_update_period", s.companion_update_period);
}

void read_camera_settings() {
    CameraSettings& s = character_settings().camera = CameraSettings();
    read_setting("camera", "smooth_count", s.smooth_count);
    clamp_setting("camera", "smooth_count", s.smooth_count, 1, kMaxSmoothCount);
    read_setting("camera", "smooth_delay", s.smooth_delay);
    read_setting("camera", "smooth_step", s.smooth_step);
    read_setting("camera", "dead_zone_pixels_left", s.dead_zone_pixels_left);
    read_setting("camera", "dead_zone_pixels_right", s.dead_zone_pixels_right);
    read_setting("camera", "dead_zone_pixels_top", s.dead_zone_pixels_top);
    read_setting("camera", "dead_zone_pixels_bottom", s.dead_zone_pixels_bottom);
    read_setting("camera", "eye_offset_coeff", s.eye_offset_coeff);
    read_setting("camera", "eye_offset_min_range", s.eye_offset_min_range);
    read_setting("camera", "eye_offset_max_range", s.eye_offset_max_range);
    read_setting("camera", "rope_spring_coeff", s.rope_spring_coeff);
    read_setting("camera", "rope_length", s.rope_length);
    read_setting("camera", "flyer_angle", s.flyer_angle);
    read_setting("camera", "flyer_offset", s.flyer_offset);
    read_setting("camera", "flyer_max_distance", s.flyer_max_distance);
    read_setting("camera", "flyer_min_distance", s.flyer_min_distance);
    read_setting("camera", "flyer_align_speed", s.flyer_align_speed);
    read_setting("camera", "flyer_offset_coeff", s.flyer_offset_coeff);
    read_setting("camera", "flyer_physics_test", s.flyer_physics_test);
    read_setting("camera", "flyer_physics_offset", s.flyer_physics_offset);
}

void read_camera_view_settings() {
    CameraViewSettings& s = character_settings().camera_view = CameraViewSettings();
    read_setting("camera", "clip_near", s.clip_near);
    read_setting("camera", "clip_far", s.clip_far);
    read_setting("camera", "dof_smooth_count", s.dof_smooth_count);
    clamp_setting("camera", "dof_smooth_count", s.dof_smooth_count, 1, kMaxSmoothCount);
    read_setting("camera", "dof_smooth_start", s.dof_smooth_start);
    read_setting("camera", "dof_smooth_step", s.dof_smooth_step);
    read_setting("camera", "dof_minimal_focus_distance", s.dof_minimal_focus_distance);
    read_setting("camera", "dof_maximum_focus_distance", s.dof_maximum_focus_distance);
    read_setting("camera", "dof_maximum_focus_aim_distance", s.dof_maximum_focus_aim_distance);
    read_setting("camera", "dof_maximum_focus_angle", s.dof_maximum_focus_angle);
    read_setting("render", "fixed_aspect_ratio", s.fixed_aspect_ratio);
}

void read_gta_camera_settings() {
    GtaCameraSettings& s = character_settings().gta_camera = GtaCameraSettings();
    read_setting("camera", "GTA_max_distance", s.gta_max_distance);
    read_setting("camera", "GTA_min_distance", s.gta_min_distance);
    read_setting("camera", "GTA_colision_period", s.gta_colision_period);
    read_setting("camera", "GTA_collision_offset", s.gta_collision_offset);
}

void read_character_settings() {
    CharacterMoveSettings& s = character_settings().character = CharacterMoveSettings();
    read_setting("character", "angular_stay", s.angular_stay);
    read_setting("character", "angular_stay_run", s.angular_stay_run);
    read_setting("character", "angular_walk", s.angular_walk);
    read_setting("character", "angular_run", s.angular_run);
    read_setting("character", "distance_near", s.distance_near);
    read_setting("character", "distance_close", s.distance_close);
    read_setting("character", "distance_skip", s.distance_skip);
    read_setting("character", "first_angle_precision", s.first_angle_precision);
    read_setting("character", "pathfind_distance", s.pathfind_distance);
    read_setting("character", "pathfind_companion_distance", s.pathfind_companion_distance);
}

void read_boat_settings() {
    BoatSettings& s = character_settings().boat = BoatSettings();
    read_setting("boat", "distance_close", s.distance_close);
    read_setting("boat", "distance_near", s.distance_near);
    read_setting("boat", "distance_skip", s.distance_skip);
    read_setting("boat", "first_angle_precision", s.first_angle_precision);
    read_setting("boat", "final_angle_precision", s.final_angle_precision);
    read_setting("boat", "stop_angle_precision", s.stop_angle_precision);
    read_setting("boat", "boat_swim_angle_precision", s.boat_swim_angle_precision);
    read_setting("boat", "boat_swim_power", s.boat_swim_power);
    read_setting("boat", "boat_swim_near_power", s.boat_swim_near_power);
    read_setting("boat", "boat_stay_torque_power", s.boat_stay_torque_power);
    read_setting("boat", "boat_swim_torque_power", s.boat_swim_torque_power);
}

void read_companion_teleport_settings() {
    CompanionTeleportSettings& s = character_settings().companion_teleport = CompanionTeleportSettings();
    read_setting("companion", "near_teleport_range", s.near_teleport_range);
    read_setting("companion", "closest_teleport_limit", s.closest_teleport_limit);
    read_setting("companion", "dead_teleport_limit", s.dead_teleport_limit);
    read_setting("companion", "time_dead_teleport_limit", s.time_dead_teleport_limit);
    read_setting("companion", "time_dead_teleport_value", s.time_dead_teleport_value);
}

void read_pathfind_settings() {
    PathfindSettings& s = character_settings().pathfind = PathfindSettings();
    read_setting("pathfind", "path_details", s.path_details);
    read_setting("pathfind", "path_weight_coeff", s.path_weight_coeff);
    read_setting("pathfind", "path_weight_length", s.path_weight_length);
    read_setting("pathfind", "path_lock_lookup", s.path_lock_lookup);
    read_setting("pathfind", "path_eye_lookup", s.path_eye_lookup);
    read_setting("pathfind", "path_head_lookup", s.path_head_lookup);
    read_setting("pathfind", "path_obtacles_lookup", s.path_obtacles_lookup);
    read_setting("pathfind", "debug_disable_pathfind", s.debug_disable_pathfind);
    // Fewer than one point per cell or an empty weight table would leave the
    // smoothing dividing 0 by 0.
    s.path_details = std::max(s.path_details, 1);
    s.path_weight_length = std::max(s.path_weight_length, 1);

    int64_t count = static_cast<int64_t>(s.path_weight_length) * s.path_details;
    if (count < 0) count = 0;
    if (count > kMaxPathWeights) {
        log_error("Path weight table of %lld weights is too large: %d kept", static_cast<long long>(count),
                  kMaxPathWeights);
        count = kMaxPathWeights;
    }
    if (!s.path_weights.resize_exact(static_cast<int32_t>(count))) {
        log_error("Can't allocate %lld path weights", static_cast<long long>(count));
        return;
    }
    float weight = 1.0f;
    for (float& w : s.path_weights) {
        w = weight;
        weight *= s.path_weight_coeff;
    }
}
