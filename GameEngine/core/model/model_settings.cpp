#include "core/model/model_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

ModelSettings& model_settings() {
    static ListedRecord<ModelSettings> settings;
    return settings.get();
}

void read_model_settings() {
    ModelLodSettings& s = model_settings().model = ModelLodSettings();
    read_setting("debug", "debug_model_name", s.debug_model_name);
    read_setting_kept("render_ffp", "max_ffp_model_lights", s.max_ffp_model_lights);
    read_setting_kept("render", "enable_lod1_footsteps", s.enable_lod1_footsteps);
    read_setting_kept("render", "enable_lod1_sounds", s.enable_lod1_sounds);
    read_setting_kept("render", "enable_lod1_particles", s.enable_lod1_particles);
    read_setting_kept("render", "enable_lod2_footsteps", s.enable_lod2_footsteps);
    read_setting_kept("render", "enable_lod2_sounds", s.enable_lod2_sounds);
    read_setting_kept("render", "enable_lod2_particles", s.enable_lod2_particles);
    read_setting_kept("render", "max_footsteps_particles_distance", s.max_footsteps_particles_distance);
    read_setting_kept("render", "lightarea_test_shere_radius", s.lightarea_test_shere_radius);
    read_setting_kept("render_ffp", "enable_ffp_animation_lod_update", s.enable_ffp_animation_lod_update);
    read_setting_kept("render_ffp", "ffp_animation_lod_update_period[0]",
                      s.ffp_animation_lod_update_period[0]);
    read_setting_kept("render_ffp", "ffp_animation_lod_update_period[1]",
                      s.ffp_animation_lod_update_period[1]);
    read_setting_kept("render_ffp", "ffp_animation_lod_update_period[2]",
                      s.ffp_animation_lod_update_period[2]);
    // Periods divide the frame counter: below one frame counts as every frame.
    for (int32_t& period : s.ffp_animation_lod_update_period) {
        if (period < 1) period = 1;
    }
}

void read_particle_settings() {
    ParticleSettings& s = model_settings().particle = ParticleSettings();
    read_setting("debug", "debug_particle_name", s.debug_particle_name);
    read_setting("debug", "disable_particle_update", s.disable_particle_update);
    read_setting("debug", "disable_particle_render", s.disable_particle_render);
    read_setting("particle", "min_particle_aabb_size", s.min_particle_aabb_size);
    read_setting("particle", "max_particle_layer_points_count", s.max_particle_layer_points_count);
    float fps = ParticleSettings::kDefaultSimulationFps;
    read_setting("particle", "bg_particle_simulation_fps", fps);
    // Also catches a value that is not a number.
    if (!(fps >= 1.0f)) fps = 1.0f;
    s.bg_particle_simulation_step = 1.0f / fps;
}

void read_sprite_debug_settings() {
    std::string& name = model_settings().debug_sprite_name = std::string();
    read_setting("debug", "debug_sprite_name", name);
}

void read_model_action_settings() {
    ModelActionSettings& s = model_settings().action = ModelActionSettings();
    read_setting("action", "ray_invisible", s.ray_invisible);
    read_setting("action", "ranges[ModelActionItemData_max_range_3d]",
                 s.ranges[ModelActionItemData_max_range_3d]);
    read_setting("action", "ranges[ModelActionItemData_min_range_3d]",
                 s.ranges[ModelActionItemData_min_range_3d]);
    read_setting("action", "ranges[ModelActionItemData_min_range_2d]",
                 s.ranges[ModelActionItemData_min_range_2d]);
    read_setting("action", "ranges[ModelActionItemData_max_range_2d]",
                 s.ranges[ModelActionItemData_max_range_2d]);
    read_setting("action", "ranges[ModelActionItemData_min_size_2d]",
                 s.ranges[ModelActionItemData_min_size_2d]);
}

void read_mesh_settings() {
    int32_t& count = model_settings().min_instances_per_group = ModelSettings().min_instances_per_group;
    read_setting("render", "min_instances_per_group", count);
}

void read_water_settings() {
    WaterSettings& s = model_settings().water = WaterSettings();
    read_setting_kept("render_ffp", "ffp_water_wave_scale0", s.ffp_water_wave_scale0);
    read_setting_kept("render_ffp", "ffp_water_wave_scale1", s.ffp_water_wave_scale1);
    read_setting_kept("render_ffp", "ffp_water_wave_scale2", s.ffp_water_wave_scale2);
    read_setting_kept("render_ffp", "ffp_water_wave_speedX0", s.ffp_water_wave_speed_x0);
    read_setting_kept("render_ffp", "ffp_water_wave_speedY0", s.ffp_water_wave_speed_y0);
    read_setting_kept("render_ffp", "ffp_water_wave_speedX1", s.ffp_water_wave_speed_x1);
    read_setting_kept("render_ffp", "ffp_water_wave_speedY1", s.ffp_water_wave_speed_y1);
    read_setting_kept("render_ffp", "ffp_water_wave_speedX2", s.ffp_water_wave_speed_x2);
    read_setting_kept("render_ffp", "ffp_water_wave_speedY2", s.ffp_water_wave_speed_y2);
    read_setting_kept("render_ffp", "ffp_water_wave_blend_speed", s.ffp_water_wave_blend_speed);
    read_setting_kept("render_ffp", "ffp_water_wave_blend_amp", s.ffp_water_wave_blend_amp);
    read_setting_kept("render_ffp", "ffp_water_wave_blend_base", s.ffp_water_wave_blend_base);
    read_setting_kept("render_ffp", "ffp_disable_overlay_render", s.ffp_disable_overlay_render);
    read_setting_kept("render_ffp", "ffp_disable_lighting", s.ffp_disable_lighting);
    read_setting_kept("render_ffp", "ffp_disable_water_ambient", s.ffp_disable_water_ambient);
    read_setting_kept("render_ffp", "ffp_disable_water_lightpass", s.ffp_disable_water_lightpass);
}

void read_render_cache_settings() {
    RenderCacheSettings& s = model_settings().render_cache = RenderCacheSettings();
    read_setting_kept("render-cache", "render_cache_time[CacheRenderTime_MESH]",
                      s.render_cache_time[CacheRenderTime_MESH]);
    read_setting_kept("render-cache", "enable_render_caching[CacheRenderTime_MESH]",
                      s.enable_render_caching[CacheRenderTime_MESH]);
    read_setting_kept("render-cache", "render_cache_time[CacheRenderTime_SKY]",
                      s.render_cache_time[CacheRenderTime_SKY]);
    read_setting_kept("render-cache", "enable_render_caching[CacheRenderTime_SKY]",
                      s.enable_render_caching[CacheRenderTime_SKY]);
}
