/*
 * Fills one shared settings record from the ini settings, a group at a time. Each reader first
 * puts its own group back to its defaults and then reads the keys over them, passing the allowed
 * range along with most numbers. The readers touch separate groups, so they can run in any order
 * and be repeated. Other code reads the values through model_settings(), as Model::action_range
 * does for items it doesn't hold.
 */
#include "core/model/model_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

namespace {

// The fixed-function pipeline's light slots.
constexpr int32_t kMaxFfpModelLights = 8;
// Frames between two animation updates of a far model.
constexpr int32_t kMaxLodUpdatePeriod = 1000;
// The fixed-function water's wave scales and speeds.
constexpr float kMaxWaveSetting = 1000.0f;
// Points one particle layer may hold alive.
constexpr int32_t kMaxParticleLayerPoints = 100000;
// Pixels on the screen.
constexpr float kMaxScreenSetting = 16384.0f;
// Instances a mesh waits for before it draws them as a group (-1: never grouped).
constexpr int32_t kMaxInstancesPerGroup = 1024;

}  // namespace

ModelSettings& model_settings() {
    // Built on the first call and shared from then on. The result is a reference, so what a reader
    // writes is seen by everyone who asks later.
    static ListedRecord<ModelSettings> settings;
    return settings.get();
}

void read_model_settings() {
    // Resets the group and binds the reference to it in one step, so the reads below write
    // straight into the shared record. Without the reset, a key dropped between two reads would
    // keep its earlier value.
    ModelLodSettings& s = model_settings().model = ModelLodSettings();
    read_setting("debug", "debug_model_name", s.debug_model_name);
    read_setting_kept("render_ffp", "max_ffp_model_lights", s.max_ffp_model_lights, 0, kMaxFfpModelLights);
    read_setting_kept("render", "enable_lod1_footsteps", s.enable_lod1_footsteps);
    read_setting_kept("render", "enable_lod1_sounds", s.enable_lod1_sounds);
    read_setting_kept("render", "enable_lod1_particles", s.enable_lod1_particles);
    read_setting_kept("render", "enable_lod2_footsteps", s.enable_lod2_footsteps);
    read_setting_kept("render", "enable_lod2_sounds", s.enable_lod2_sounds);
    read_setting_kept("render", "enable_lod2_particles", s.enable_lod2_particles);
    read_setting_kept("render", "max_footsteps_particles_distance", s.max_footsteps_particles_distance, 0.0f,
                      kMaxSettingDistance);
    // The key's spelling is part of the settings format; changing it here would stop existing
    // settings files from being matched.
    read_setting_kept("render", "lightarea_test_shere_radius", s.lightarea_test_shere_radius, 0.0f,
                      kMaxSettingDistance);
    read_setting_kept("render_ffp", "enable_ffp_animation_lod_update", s.enable_ffp_animation_lod_update);
    // The brackets are plain text within the key, so each array entry has its own key and needs
    // its own call. The range starts at 1, which keeps a period of zero frames out.
    read_setting_kept("render_ffp", "ffp_animation_lod_update_period[0]",
                      s.ffp_animation_lod_update_period[0], 1, kMaxLodUpdatePeriod);
    read_setting_kept("render_ffp", "ffp_animation_lod_update_period[1]",
                      s.ffp_animation_lod_update_period[1], 1, kMaxLodUpdatePeriod);
    read_setting_kept("render_ffp", "ffp_animation_lod_update_period[2]",
                      s.ffp_animation_lod_update_period[2], 1, kMaxLodUpdatePeriod);
}

void read_particle_settings() {
    // The reset also covers the simulation step, which is no key of its own and is worked out at
    // the end.
    ParticleSettings& s = model_settings().particle = ParticleSettings();
    read_setting("debug", "debug_particle_name", s.debug_particle_name);
    read_setting("debug", "disable_particle_update", s.disable_particle_update);
    read_setting("debug", "disable_particle_render", s.disable_particle_render);
    read_setting("particle", "min_particle_aabb_size", s.min_particle_aabb_size, 0.0f, kMaxSettingDistance);
    read_setting("particle", "max_particle_layer_points_count", s.max_particle_layer_points_count, 0,
                 kMaxParticleLayerPoints);
    // The setting is a rate, but the record keeps the time of one step, so the rate is read into a
    // local that starts at the default. The step is therefore set even when the key is absent. At
    // 25 frames per second it is 1 / 25 = 0.04 seconds, and the lower limit of 1 keeps the divisor
    // away from zero.
    float fps = ParticleSettings::kDefaultSimulationFps;
    read_setting("particle", "bg_particle_simulation_fps", fps, 1.0f, kMaxSettingFps);
    s.bg_particle_simulation_step = 1.0f / fps;
}

void read_sprite_debug_settings() {
    // The assignment empties the shared string and yields a reference to it, so the read fills the
    // record itself and not a copy.
    std::string& name = model_settings().debug_sprite_name = std::string();
    read_setting("debug", "debug_sprite_name", name);
}

void read_model_action_settings() {
    // These ranges stand in for any action item a model doesn't hold, so a change here reaches
    // every such query.
    ModelActionSettings& s = model_settings().action = ModelActionSettings();
    read_setting("action", "ray_invisible", s.ray_invisible);
    // The enumerator's name appears twice, as text in the key and as the index of the array. The
    // compiler checks only the index, so renaming the enumerator must leave the key alone or
    // settings files stop matching.
    read_setting("action", "ranges[ModelActionItemData_max_range_3d]",
                 s.ranges[ModelActionItemData_max_range_3d], 0.0f, kMaxSettingDistance);
    read_setting("action", "ranges[ModelActionItemData_min_range_3d]",
                 s.ranges[ModelActionItemData_min_range_3d], 0.0f, kMaxSettingDistance);
    // From here on the limits are in pixels, while the two 3D ranges above are bounded by the
    // largest distance.
    read_setting("action", "ranges[ModelActionItemData_min_range_2d]",
                 s.ranges[ModelActionItemData_min_range_2d], 0.0f, kMaxScreenSetting);
    read_setting("action", "ranges[ModelActionItemData_max_range_2d]",
                 s.ranges[ModelActionItemData_max_range_2d], 0.0f, kMaxScreenSetting);
    read_setting("action", "ranges[ModelActionItemData_min_size_2d]",
                 s.ranges[ModelActionItemData_min_size_2d], 0.0f, kMaxScreenSetting);
}

void read_mesh_settings() {
    // This value is a plain member of the whole record with no group of its own, so its default is
    // taken from a temporary fresh record. Only this number is reset; the other groups stay as
    // they are.
    int32_t& count = model_settings().min_instances_per_group = ModelSettings().min_instances_per_group;
    read_setting("render", "min_instances_per_group", count, -1, kMaxInstancesPerGroup);
}

void read_water_settings() {
    WaterSettings& s = model_settings().water = WaterSettings();
    // The limits are symmetric, so wave scales, speeds and blend values may be negative as well as
    // positive.
    read_setting_kept("render_ffp", "ffp_water_wave_scale0", s.ffp_water_wave_scale0, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_scale1", s.ffp_water_wave_scale1, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_scale2", s.ffp_water_wave_scale2, -kMaxWaveSetting,
                      kMaxWaveSetting);
    // The key writes the axis with a capital letter and the field does not; the key's form is the
    // one a settings file has to use.
    read_setting_kept("render_ffp", "ffp_water_wave_speedX0", s.ffp_water_wave_speed_x0, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_speedY0", s.ffp_water_wave_speed_y0, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_speedX1", s.ffp_water_wave_speed_x1, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_speedY1", s.ffp_water_wave_speed_y1, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_speedX2", s.ffp_water_wave_speed_x2, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_speedY2", s.ffp_water_wave_speed_y2, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_blend_speed", s.ffp_water_wave_blend_speed,
                      -kMaxWaveSetting, kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_blend_amp", s.ffp_water_wave_blend_amp, -kMaxWaveSetting,
                      kMaxWaveSetting);
    read_setting_kept("render_ffp", "ffp_water_wave_blend_base", s.ffp_water_wave_blend_base,
                      -kMaxWaveSetting, kMaxWaveSetting);
    // The switches take no range, since they are on or off.
    read_setting_kept("render_ffp", "ffp_disable_overlay_render", s.ffp_disable_overlay_render);
    read_setting_kept("render_ffp", "ffp_disable_lighting", s.ffp_disable_lighting);
    read_setting_kept("render_ffp", "ffp_disable_water_ambient", s.ffp_disable_water_ambient);
    read_setting_kept("render_ffp", "ffp_disable_water_lightpass", s.ffp_disable_water_lightpass);
}

void read_render_cache_settings() {
    RenderCacheSettings& s = model_settings().render_cache = RenderCacheSettings();
    // Meshes and the sky each have a time and a separate switch, so caching can be turned off for
    // one without losing its time or touching the other.
    read_setting_kept("render-cache", "render_cache_time[CacheRenderTime_MESH]",
                      s.render_cache_time[CacheRenderTime_MESH], 0.0f, kMaxSettingPeriod);
    read_setting_kept("render-cache", "enable_render_caching[CacheRenderTime_MESH]",
                      s.enable_render_caching[CacheRenderTime_MESH]);
    read_setting_kept("render-cache", "render_cache_time[CacheRenderTime_SKY]",
                      s.render_cache_time[CacheRenderTime_SKY], 0.0f, kMaxSettingPeriod);
    read_setting_kept("render-cache", "enable_render_caching[CacheRenderTime_SKY]",
                      s.enable_render_caching[CacheRenderTime_SKY]);
}
