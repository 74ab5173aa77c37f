#pragma once

#include <cstdint>
#include <string>

// Fixed-function lighting factors ("render_ffp").
struct FfpLightSettings {
    float fpp_diffuse_mult = 1.5f;
    float ffp_light_radius_mult = 3.0f;
    float ffp_light_touch_radius_mult = 0.0f;
    float ffp_point_atten0 = 0.5f;
    float ffp_point_atten1 = 0.0f;
    float ffp_point_atten2 = 0.02f;
};

// Defaults of the camera's focus-target keys, which the cameras' view
// settings read too.
constexpr float kDefaultDofMaximumFocusAimDistance = 20.0f;
constexpr float kDefaultDofMaximumFocusAngle = 0.75f;
// Radians above the view's axis: a right angle is straight up.
constexpr float kMaxDofFocusAngle = 1.5707964f;

// What read_scene_settings fills, but for the background colour, which goes
// into the sky values.
struct SceneGeneralSettings {
    bool is2d = false;
    float distance_to_enable_sf = 1.3f;
    float distance_to_enable_sf_with_orientation = 2.5f;
    float dot_value_to_enable_sf = 0.8f;
    bool render_grid_obstacles_test = false;
    float render_grid_obstacles_offset = 0.01f;
    float render_grid_obstacles_test_offset = 0.005f;
    float grid_update_period = 1.0f;
    float grid_validate_mult_offset = 1.5f;
    float grid_collision_mult_offset = 1.5f;
    float render_grid_obstacles_height = 1.8f;
    float render_grid_validate_height = 1.5f;
    // Seconds between the non-player refreshes of the frame.
    float npc_randomizer_update_period = 2.0f;
    // The camera's depth-of-field keys the focus-target query reads ("camera").
    float dof_maximum_focus_aim_distance = kDefaultDofMaximumFocusAimDistance;
    float dof_maximum_focus_angle = kDefaultDofMaximumFocusAngle;
};

struct LightDebugSettings {
    std::string debug_light_name;
    float fill_color_diffuse_mult = 0.5f;
};

// The shared sky dome's shape ("sky").
// The dome's rows and columns: their product fits one vertex buffer.
constexpr int32_t kMinSkySegments = 2;
constexpr int32_t kMaxSkySegments = 255;

struct SkySettings {
    int32_t h_segments = 30;
    int32_t w_segments = 20;
    float radius = 2000.0f;
    float height = 200.0f;
    float eye_height = 200.0f;
    float noise = 0.1f;
};

// The rain maps' field of cells ("rain").
// Cells drawn on each side of the camera's: (2n + 1)^2 slots matched each frame.
constexpr int32_t kMaxRainField = 16;

struct RainSettings {
    int32_t rainmap_field_x = 3;
    int32_t rainmap_field_z = 3;
    float rainmap_min_power = 1.1f;
};

// Shadow textures and their blur ("shadow").
// The largest side of one shadow split, and of any shadow texture a key sizes.
constexpr int32_t kMaxShadowSettingSide = 4096;

struct ShadowSettings {
    // The defaults of the texture limits and of the smallest item, also taken
    // in place of a value that is not positive.
    static constexpr int32_t kDefaultTextureSide = 2048;
    static constexpr int32_t kDefaultItemSide = 64;

    bool shadow_blur_disable = false;
    float shadow_blur_offset = 1.5f;
    int32_t shadow_texture_min_size = 64;
    int32_t shadow_texture_min_item = kDefaultItemSide;
    int32_t shadow_texture_max_width = kDefaultTextureSide;
    int32_t shadow_texture_max_height = kDefaultTextureSide;
    int32_t shadow_soft_texture_max = 1024;
    float shadow_min_item_size1 = 1.0f;
    float shadow_min_item_size2 = 0.25f;
    float shadow_extra_offset = 0.0f;
};

// Everything the scene reads from the configuration at start-up; kept for the
// whole run. Each reader fills its own member.
struct SceneSettings {
    FfpLightSettings ffp_light;
    SceneGeneralSettings general;
    LightDebugSettings light_debug;
    std::string debug_area_name;
    SkySettings sky;
    RainSettings rain;
    ShadowSettings shadow;
};

// The process-wide record.
SceneSettings& scene_settings();

void read_ffp_light_settings();
// Also parses "game" default_bg_color (RRGGBB) into the background colour of
// the sky values.
void read_scene_settings();
void read_light_debug_settings();
void read_area_debug_settings();
// Run by the render core's settings reader.
void read_sky_settings();
void read_rain_settings();
void read_shadow_settings();
