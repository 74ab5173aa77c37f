/*
 * Fills one process-wide settings record from the ini configuration, one member per reader. Each
 * reader puts its member back to the struct's defaults, then hands every field to read_setting
 * with a section, a key and, for most numbers, a lower and an upper limit. The readers share
 * nothing but the record and do not call each other, so they can run in any order and be run
 * again. One result leaves the record: read_scene_settings also writes the background colour held
 * by sky_values().
 */
#include "core/scene/scene_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"
#include "core/scene/sky_values.h"
#include "core/script/argb_color.h"

// The holder is a function-local static, built on the first call, so a reader can run before other
// statics are set up. C++ guards that construction alone; the fields themselves are read and
// written without a lock here.
SceneSettings& scene_settings() {
    static ListedRecord<SceneSettings> settings;
    return settings.get();
}

void read_ffp_light_settings() {
    // The chained assignment resets the member and binds s to that same member, not to a
    // temporary, so the reads below land in the shared record. Without the reset, a second run
    // would start from the values of the first.
    FfpLightSettings& s = scene_settings().ffp_light = FfpLightSettings();
    // The key text is matched against the ini file, so its fpp_ spelling has to stay although the
    // neighbouring keys begin with ffp_.
    read_setting("render_ffp", "fpp_diffuse_mult", s.fpp_diffuse_mult, 0.0f, 100.0f);
    read_setting("render_ffp", "ffp_light_radius_mult", s.ffp_light_radius_mult, 0.0f, 100.0f);
    read_setting("render_ffp", "ffp_light_touch_radius_mult", s.ffp_light_touch_radius_mult, 0.0f, 100.0f);
    read_setting("render_ffp", "ffp_point_atten0", s.ffp_point_atten0, 0.0f, 1000.0f);
    read_setting("render_ffp", "ffp_point_atten1", s.ffp_point_atten1, 0.0f, 1000.0f);
    read_setting("render_ffp", "ffp_point_atten2", s.ffp_point_atten2, 0.0f, 1000.0f);
}

void read_scene_settings() {
    SceneGeneralSettings& s = scene_settings().general = SceneGeneralSettings();
    read_setting("game", "is2d", s.is2d);
    read_setting("camera", "distance_to_enable_sf", s.distance_to_enable_sf, 0.0f, kMaxSettingDistance);
    read_setting("camera", "distance_to_enable_sf_with_orientation", s.distance_to_enable_sf_with_orientation,
                 0.0f, kMaxSettingDistance);
    // The limits are those of a dot product of two unit vectors. The default 0.8 is an angle of
    // about 37 degrees.
    read_setting("camera", "dot_value_to_enable_sf", s.dot_value_to_enable_sf, -1.0f, 1.0f);
    read_setting("grid", "render_grid_obstacles_test", s.render_grid_obstacles_test);
    read_setting("grid", "render_grid_obstacles_offset", s.render_grid_obstacles_offset, -100.0f, 100.0f);
    read_setting("grid", "render_grid_obstacles_test_offset", s.render_grid_obstacles_test_offset, -100.0f,
                 100.0f);
    read_setting("grid", "grid_update_period", s.grid_update_period, 0.0f, kMaxSettingPeriod);
    read_setting("grid", "grid_validate_mult_offset", s.grid_validate_mult_offset, 0.0f, 100.0f);
    read_setting("grid", "grid_collision_mult_offset", s.grid_collision_mult_offset, 0.0f, 100.0f);
    read_setting("grid", "render_grid_obstacles_height", s.render_grid_obstacles_height, 0.0f, 1000.0f);
    read_setting("grid", "render_grid_validate_height", s.render_grid_validate_height, 0.0f, 1000.0f);
    read_setting("npc", "npc_randomizer_update_period", s.npc_randomizer_update_period, 0.0f,
                 kMaxSettingPeriod);
    // The focus-target keys of the camera's depth of field.
    read_setting("camera", "dof_maximum_focus_aim_distance", s.dof_maximum_focus_aim_distance, 0.0f,
                 kMaxSettingDistance);
    // In radians: the default 0.75 is about 43 degrees, and the upper limit is a right angle.
    read_setting("camera", "dof_maximum_focus_angle", s.dof_maximum_focus_angle, 0.0f, kMaxDofFocusAngle);

    // A text that does not parse is reported by the parser and leaves the
    // colour as it was.
    std::string text = "203050";
    // The default takes the same way through the parser as a configured text: 203050 is red 0x20
    // (32), green 0x30 (48) and blue 0x50 (80).
    read_setting("game", "default_bg_color", text);
    ARGBColor color;
    if (parse_rgb_hex(text.c_str(), color)) {
        float* background = sky_values().background;
        background[0] = color.red;
        background[1] = color.green;
        background[2] = color.blue;
    }
}

void read_light_debug_settings() {
    LightDebugSettings& s = scene_settings().light_debug = LightDebugSettings();
    read_setting("debug", "debug_light_name", s.debug_light_name);
    read_setting("render", "fill_color_diffuse_mult", s.fill_color_diffuse_mult, 0.0f, 100.0f);
}

void read_area_debug_settings() {
    // This member is a bare string, so the reset assigns an empty one and the reference still
    // points into the record.
    std::string& name = scene_settings().debug_area_name = std::string();
    read_setting("debug", "debug_area_name", name);
}

void read_sky_settings() {
    SkySettings& s = scene_settings().sky = SkySettings();
    // With both counts held to 255, rows times columns is at most 65025. Raising the limit means
    // checking the dome's buffer sizes as well.
    read_setting("sky", "hSegments", s.h_segments, kMinSkySegments, kMaxSkySegments);
    read_setting("sky", "wSegments", s.w_segments, kMinSkySegments, kMaxSkySegments);
    read_setting("sky", "radius", s.radius, 1.0f, kMaxSettingDistance);
    read_setting("sky", "height", s.height, 0.0f, 2.0f * kMaxSettingDistance);
    read_setting("sky", "eyeHeight", s.eye_height, -kMaxSettingDistance, kMaxSettingDistance);
    read_setting("sky", "noise", s.noise, -1.0f, 1.0f);
}

void read_rain_settings() {
    RainSettings& s = scene_settings().rain = RainSettings();
    // Zero is allowed and leaves the camera's own cell, (2 * 0 + 1)^2 = 1. The default 3 gives 7 *
    // 7 = 49 cells, and the limit 16 gives 33 * 33 = 1089.
    read_setting("rain", "rainmap_field_x", s.rainmap_field_x, 0, kMaxRainField);
    read_setting("rain", "rainmap_field_z", s.rainmap_field_z, 0, kMaxRainField);
    read_setting("rain", "rainmap_min_power", s.rainmap_min_power, 0.0f, 100.0f);
}

void read_shadow_settings() {
    ShadowSettings& s = scene_settings().shadow = ShadowSettings();
    read_setting("shadow", "shadow_blur_disable", s.shadow_blur_disable);
    read_setting("shadow", "shadow_blur_offset", s.shadow_blur_offset, 0.0f, 64.0f);
    // This key and the next three are read without limits, so zero or a negative number can reach
    // the record; code that uses these sizes has to expect that.
    read_setting("shadow", "shadow_texture_min_size", s.shadow_texture_min_size);
    read_setting("shadow", "shadow_texture_min_item", s.shadow_texture_min_item);
    read_setting("shadow", "shadow_texture_max_width", s.shadow_texture_max_width);
    read_setting("shadow", "shadow_texture_max_height", s.shadow_texture_max_height);
    read_setting("shadow", "shadow_soft_texture_max", s.shadow_soft_texture_max, 1, kMaxShadowSettingSide);
    read_setting("shadow", "shadow_min_item_size1", s.shadow_min_item_size1, 0.0f, kMaxSettingDistance);
    read_setting("shadow", "shadow_min_item_size2", s.shadow_min_item_size2, 0.0f, kMaxSettingDistance);
    read_setting("shadow", "shadow_extra_offset", s.shadow_extra_offset, -kMaxSettingDistance,
                 kMaxSettingDistance);
}
