#pragma once

#include <cstdint>
#include <string>

// The default of "character" pathfind_companion_distance, read by each model
// and by the characters' settings.
constexpr float kDefaultPathfindCompanionDistance = 15.0f;

struct ModelLodSettings {
    std::string debug_model_name = "pendle";
    int32_t max_ffp_model_lights = 4;
    bool enable_lod1_footsteps = true;
    bool enable_lod1_sounds = false;
    bool enable_lod1_particles = false;
    bool enable_lod2_footsteps = false;
    bool enable_lod2_sounds = false;
    bool enable_lod2_particles = false;
    float max_footsteps_particles_distance = 30.0f;
    float lightarea_test_shere_radius = 1.0f;
    bool enable_ffp_animation_lod_update = false;
    // Animation update period in frames, by LOD.
    int32_t ffp_animation_lod_update_period[3] = {1, 2, 4};
};

struct ParticleSettings {
    std::string debug_particle_name;
    bool disable_particle_update = false;
    bool disable_particle_render = false;
    float min_particle_aabb_size = 0.05f;
    int32_t max_particle_layer_points_count = 3000;
    // The default of "bg_particle_simulation_fps".
    static constexpr float kDefaultSimulationFps = 20.0f;
    // Seconds per pre-simulation step: 1 / "bg_particle_simulation_fps", the
    // rate held at 1 or more.
    float bg_particle_simulation_step = 1.0f / kDefaultSimulationFps;
};

enum ModelActionRange : int32_t {
    ModelActionItemData_max_range_3d = 0,
    ModelActionItemData_min_range_3d = 1,
    ModelActionItemData_min_range_2d = 2,
    ModelActionItemData_max_range_2d = 3,
    ModelActionItemData_min_size_2d = 4,
};
constexpr int32_t kModelActionRangeCount = 5;

struct ModelActionSettings {
    bool ray_invisible = false;
    // Default ranges of action items, by ModelActionRange.
    float ranges[kModelActionRangeCount] = {0.0f, 0.0f, 0.0f, 0.0f, 32.0f};
};

// The fixed-function water path ("render_ffp").
struct WaterSettings {
    float ffp_water_wave_scale0 = 1.0f;
    float ffp_water_wave_scale1 = 0.75f;
    float ffp_water_wave_scale2 = 0.5f;
    float ffp_water_wave_speed_x0 = 0.1f;
    float ffp_water_wave_speed_y0 = -0.05f;
    float ffp_water_wave_speed_x1 = -0.1f;
    float ffp_water_wave_speed_y1 = 0.1f;
    float ffp_water_wave_speed_x2 = 0.015f;
    float ffp_water_wave_speed_y2 = -0.005f;
    float ffp_water_wave_blend_speed = 4.0f;
    float ffp_water_wave_blend_amp = 0.1f;
    float ffp_water_wave_blend_base = 0.5f;
    bool ffp_disable_overlay_render = false;
    bool ffp_disable_lighting = false;
    bool ffp_disable_water_ambient = false;
    bool ffp_disable_water_lightpass = true;
};

enum CacheRenderTime : int32_t {
    CacheRenderTime_MESH = 0,
    CacheRenderTime_SKY = 1,
};
constexpr int32_t kCacheRenderTimeCount = 2;

// Ageing of GPU data ("render-cache"), by CacheRenderTime.
struct RenderCacheSettings {
    float render_cache_time[kCacheRenderTimeCount] = {30.0f, 30.0f};
    bool enable_render_caching[kCacheRenderTimeCount] = {true, true};
};

// Everything the model and particle code reads from the configuration at
// start-up. Each reader fills its own member.
struct ModelSettings {
    ModelLodSettings model;
    ParticleSettings particle;
    std::string debug_sprite_name;
    ModelActionSettings action;
    // Models sharing an element key needed to form an instance group; negative
    // switches groups off.
    int32_t min_instances_per_group = 2;
    WaterSettings water;
    RenderCacheSettings render_cache;
};

// The process-wide record.
ModelSettings& model_settings();

void read_model_settings();
void read_particle_settings();
void read_sprite_debug_settings();
void read_model_action_settings();
void read_mesh_settings();
// Run by the render core's settings reader.
void read_water_settings();
void read_render_cache_settings();
