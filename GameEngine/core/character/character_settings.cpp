/*
 * Fills the shared settings record for characters, companions, cameras, boats and pathfinding from
 * named ini sections. Each read function handles one part of the record: it puts the defaults back
 * and then reads its keys, giving a lower and an upper bound for the numeric ones. The parts are
 * separate, so the functions can run in any order. Pathfinding goes one step further and builds a
 * weight table from the values it has just read.
 */
#include "core/character/character_settings.h"

#include <algorithm>

#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"

namespace {

// Degrees a character turns a step, or misses its aim by.
constexpr float kMaxSettingAngle = 360.0f;
// Seconds a camera smoother's samples lag.
constexpr float kMaxSmoothDelay = 60.0f;
constexpr float kMaxScreenPixels = 16384.0f;
// The view's depth range, in metres: a zero near plane leaves no depth precision.
constexpr float kMinClipDistance = 0.001f;
constexpr float kMaxClipDistance = 1000000.0f;
// Points a path takes per grid cell, and the weights per point (their product
// stays within kMaxPathWeights).
constexpr int32_t kMaxPathDetails = 64;
// Path points looked ahead, in path cells.
constexpr int32_t kMaxPathLookup = 64;

}  // namespace

// One record for the whole program, made at the first call. Callers get a reference to it, so a
// later read changes what they see.
CharacterSettings& character_settings() {
    static ListedRecord<CharacterSettings> settings;
    return settings.get();
}

void read_companion_settings() {
    // The assignment yields the stored member itself, so s refers to the shared record and not to
    // a copy. Starting from a fresh value means that nothing from an earlier read is left over;
    // the other read functions do the same.
    CompanionSettings& s = character_settings().companion = CompanionSettings();
    read_setting("character", "max_sinangle_companion", s.max_sinangle_companion, 0.0f, 1.0f);
    read_setting("character", "distance_walk_companion_coeff", s.distance_walk_companion_coeff, 0.0f, 100.0f);
    read_setting("character", "distance_run_companion_coeff", s.distance_run_companion_coeff, 0.0f, 100.0f);
    read_setting("character", "companion_update_period", s.companion_update_period, 0.0f, kMaxSettingPeriod);
}

void read_camera_settings() {
    CameraSettings& s = character_settings().camera = CameraSettings();
    // At least one sample, unlike the delay and step, whose range starts at 0.
    read_setting("camera", "smooth_count", s.smooth_count, 1, kMaxSmoothCount);
    read_setting("camera", "smooth_delay", s.smooth_delay, 0.0f, kMaxSmoothDelay);
    read_setting("camera", "smooth_step", s.smooth_step, 0.0f, kMaxSmoothDelay);
    read_setting("camera", "dead_zone_pixels_left", s.dead_zone_pixels_left, 0.0f, kMaxScreenPixels);
    read_setting("camera", "dead_zone_pixels_right", s.dead_zone_pixels_right, 0.0f, kMaxScreenPixels);
    read_setting("camera", "dead_zone_pixels_top", s.dead_zone_pixels_top, 0.0f, kMaxScreenPixels);
    read_setting("camera", "dead_zone_pixels_bottom", s.dead_zone_pixels_bottom, 0.0f, kMaxScreenPixels);
    read_setting("camera", "eye_offset_coeff", s.eye_offset_coeff, -100.0f, 100.0f);
    read_setting("camera", "eye_offset_min_range", s.eye_offset_min_range, 0.0f, kMaxSettingDistance);
    read_setting("camera", "eye_offset_max_range", s.eye_offset_max_range, 0.0f, kMaxSettingDistance);
    read_setting("camera", "rope_spring_coeff", s.rope_spring_coeff, 0.0f, 1.0f);
    read_setting("camera", "rope_length", s.rope_length, 0.0f, kMaxSettingDistance);
    // Angle and offset are signed, so the lower bound mirrors the upper one; the distances below
    // start at 0.
    read_setting("camera", "flyer_angle", s.flyer_angle, -360.0f, 360.0f);
    read_setting("camera", "flyer_offset", s.flyer_offset, -kMaxSettingDistance, kMaxSettingDistance);
    read_setting("camera", "flyer_max_distance", s.flyer_max_distance, 0.0f, kMaxSettingDistance);
    read_setting("camera", "flyer_min_distance", s.flyer_min_distance, 0.0f, kMaxSettingDistance);
    read_setting("camera", "flyer_align_speed", s.flyer_align_speed, 0.0f, 1.0f);
    read_setting("camera", "flyer_offset_coeff", s.flyer_offset_coeff, -100.0f, 100.0f);
    read_setting("camera", "flyer_physics_test", s.flyer_physics_test);
    read_setting("camera", "flyer_physics_offset", s.flyer_physics_offset, -kMaxSettingDistance,
                 kMaxSettingDistance);
}

void read_camera_view_settings() {
    // A record of its own although it shares the "camera" section with read_camera_settings():
    // reading one leaves the other's values alone.
    CameraViewSettings& s = character_settings().camera_view = CameraViewSettings();
    read_setting("camera", "clip_near", s.clip_near, kMinClipDistance, kMaxClipDistance);
    read_setting("camera", "clip_far", s.clip_far, kMinClipDistance, kMaxClipDistance);
    read_setting("camera", "dof_smooth_count", s.dof_smooth_count, 1, kMaxSmoothCount);
    read_setting("camera", "dof_smooth_start", s.dof_smooth_start, 0.0f, kMaxSmoothDelay);
    read_setting("camera", "dof_smooth_step", s.dof_smooth_step, 0.0f, kMaxSmoothDelay);
    read_setting("camera", "dof_minimal_focus_distance", s.dof_minimal_focus_distance, 0.0f,
                 kMaxSettingDistance);
    read_setting("camera", "dof_maximum_focus_distance", s.dof_maximum_focus_distance, 0.0f,
                 kMaxSettingDistance);
    read_setting("camera", "dof_maximum_focus_aim_distance", s.dof_maximum_focus_aim_distance, 0.0f,
                 kMaxSettingDistance);
    read_setting("camera", "dof_maximum_focus_angle", s.dof_maximum_focus_angle, 0.0f, kMaxDofFocusAngle);
    // Comes from the "render" section, unlike the other values of this record.
    read_setting("render", "fixed_aspect_ratio", s.fixed_aspect_ratio, 0.0f, 100.0f);
}

void read_gta_camera_settings() {
    GtaCameraSettings& s = character_settings().gta_camera = GtaCameraSettings();
    // The text is the key that is looked up, capitals and spelling included. Renaming the field is
    // harmless, but changing the text would miss the value in existing ini files.
    read_setting("camera", "GTA_max_distance", s.gta_max_distance, 0.0f, kMaxSettingDistance);
    read_setting("camera", "GTA_min_distance", s.gta_min_distance, 0.0f, kMaxSettingDistance);
    read_setting("camera", "GTA_colision_period", s.gta_colision_period, 0.0f, kMaxSettingPeriod);
    read_setting("camera", "GTA_collision_offset", s.gta_collision_offset, 0.0f, kMaxSettingDistance);
}

void read_character_settings() {
    CharacterMoveSettings& s = character_settings().character = CharacterMoveSettings();
    // The animator multiplies these by the frame time to limit a turn: the stay pair when turning
    // in place, the walk and run values while moving. With a stay speed of 0 a character not yet
    // aligned would never finish its last turn.
    read_setting("character", "angular_stay", s.angular_stay, 0.0f, kMaxSettingAngle);
    read_setting("character", "angular_stay_run", s.angular_stay_run, 0.0f, kMaxSettingAngle);
    read_setting("character", "angular_walk", s.angular_walk, 0.0f, kMaxSettingAngle);
    read_setting("character", "angular_run", s.angular_run, 0.0f, kMaxSettingAngle);
    // The animator walks freely beyond distance_near, steers straight at the aim down to
    // distance_close and then slides. With 1.0 and 0.2 the near walk covers the last 0.8 before
    // the slide; if close is not below near, the near walk passes into the slide in the same
    // update.
    read_setting("character", "distance_near", s.distance_near, 0.0f, kMaxSettingDistance);
    read_setting("character", "distance_close", s.distance_close, 0.0f, kMaxSettingDistance);
    // Measured when a walk begins: a shorter way than this is not walked, and the character goes
    // on to the final turn.
    read_setting("character", "distance_skip", s.distance_skip, 0.0f, kMaxSettingDistance);
    read_setting("character", "first_angle_precision", s.first_angle_precision, 0.0f, kMaxSettingAngle);
    // The reach given to the path search for ordinary targets; the companion value below takes its
    // place when the target is one to follow.
    read_setting("character", "pathfind_distance", s.pathfind_distance, 0.0f, kMaxSettingDistance);
    read_setting("character", "pathfind_companion_distance", s.pathfind_companion_distance, 0.0f,
                 kMaxSettingDistance);
}

void read_boat_settings() {
    BoatSettings& s = character_settings().boat = BoatSettings();
    // The same key names as in the "character" section; the section name keeps the two sets apart.
    read_setting("boat", "distance_close", s.distance_close, 0.0f, kMaxSettingDistance);
    read_setting("boat", "distance_near", s.distance_near, 0.0f, kMaxSettingDistance);
    read_setting("boat", "distance_skip", s.distance_skip, 0.0f, kMaxSettingDistance);
    read_setting("boat", "first_angle_precision", s.first_angle_precision, 0.0f, kMaxSettingAngle);
    read_setting("boat", "final_angle_precision", s.final_angle_precision, 0.0f, kMaxSettingAngle);
    read_setting("boat", "stop_angle_precision", s.stop_angle_precision, 0.0f, kMaxSettingAngle);
    read_setting("boat", "boat_swim_angle_precision", s.boat_swim_angle_precision, 0.0f, kMaxSettingAngle);
    read_setting("boat", "boat_swim_power", s.boat_swim_power, 0.0f, 1000.0f);
    read_setting("boat", "boat_swim_near_power", s.boat_swim_near_power, 0.0f, 1000.0f);
    read_setting("boat", "boat_stay_torque_power", s.boat_stay_torque_power, 0.0f, 1000.0f);
    read_setting("boat", "boat_swim_torque_power", s.boat_swim_torque_power, 0.0f, 1000.0f);
}

void read_companion_teleport_settings() {
    CompanionTeleportSettings& s = character_settings().companion_teleport = CompanionTeleportSettings();
    // Read from "companion", while the values of read_companion_settings() come from the
    // "character" section.
    read_setting("companion", "near_teleport_range", s.near_teleport_range, 0.0f, kMaxSettingDistance);
    read_setting("companion", "closest_teleport_limit", s.closest_teleport_limit, 0.0f, kMaxSettingDistance);
    read_setting("companion", "dead_teleport_limit", s.dead_teleport_limit, 0.0f, kMaxSettingDistance);
    read_setting("companion", "time_dead_teleport_limit", s.time_dead_teleport_limit, 0.0f,
                 kMaxSettingPeriod);
    read_setting("companion", "time_dead_teleport_value", s.time_dead_teleport_value, 0.0f,
                 kMaxSettingPeriod);
}

void read_pathfind_settings() {
    PathfindSettings& s = character_settings().pathfind = PathfindSettings();
    // Lower bounds of 1 here and for path_weight_length keep the weight table from being empty.
    read_setting("pathfind", "path_details", s.path_details, 1, kMaxPathDetails);
    read_setting("pathfind", "path_weight_coeff", s.path_weight_coeff, 0.0f, 1.0f);
    read_setting("pathfind", "path_weight_length", s.path_weight_length, 1, kMaxPathDetails);
    read_setting("pathfind", "path_lock_lookup", s.path_lock_lookup, 0, kMaxPathLookup);
    read_setting("pathfind", "path_eye_lookup", s.path_eye_lookup, 0, kMaxPathLookup);
    read_setting("pathfind", "path_head_lookup", s.path_head_lookup, 0, kMaxPathLookup);
    read_setting("pathfind", "path_obtacles_lookup", s.path_obtacles_lookup, 0, kMaxPathLookup);
    read_setting("pathfind", "debug_disable_pathfind", s.debug_disable_pathfind);

    // Widened before multiplying, so the product cannot overflow 32 bits. A length of 8 cells with
    // 10 points each asks for 80 weights.
    int64_t count = static_cast<int64_t>(s.path_weight_length) * s.path_details;
    if (count < 0) count = 0;
    if (count > kMaxPathWeights) {
        log_error("Path weight table of %lld weights is too large: %d kept", static_cast<long long>(count),
                  kMaxPathWeights);
        count = kMaxPathWeights;
    }
    // If the memory is not there, the weights are not computed, but the values read above stay in
    // force.
    if (!s.path_weights.resize_exact(static_cast<int32_t>(count))) {
        log_error("Can't allocate %lld path weights", static_cast<long long>(count));
        return;
    }
    // The weights form a geometric row that starts at 1: a coefficient of 0.5 gives 1, 0.5, 0.25
    // and so on. With 1 all points weigh the same, and with 0 only the first one counts.
    float weight = 1.0f;
    for (float& w : s.path_weights) {
        w = weight;
        weight *= s.path_weight_coeff;
    }
}
