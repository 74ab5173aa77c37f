#pragma once

#include <cstdint>
#include <string>

// The [render] downscale powers of the post-processing targets lie in
// 0..this (a side of 32768 halved down to 1).
constexpr int32_t kMaxHdrDownscalePower = 15;

// The render core's "render" keys.
struct RenderCoreSettings {
    // Frame-rate cap of the loading-progress screen.
    float progress_max_fps = 12.0f;
    float shadow_offset = 0.007f;
    bool hdr_disable_bloom_blur = false;
    bool hdr_disable_depth_blur = false;
    bool hdr_debug_downscale = false;
    bool hdr_debug_bloom = false;
    bool hdr_debug_depth = false;
    bool hdr_debug_poisson = false;
    bool hdr_disable_downscale = false;
    int32_t hdr_bb_downscale_power = 0;
    int32_t hdr_bloom_downsample_power = 1;
    float hdr_bloom_blur_gaussian_coeff = 5.0f;
    float hdr_bloom_bloor_offset_x = 4.0f;
    float hdr_bloom_bloor_offset_y = 4.0f;
    float hdr_depth_blur_gaussian_coeff = 5.0f;
    float hdr_depth_bloor_offset_x = 1.0f;
    float hdr_depth_bloor_offset_y = 1.0f;
    int32_t hdr_depth_downscale_power = 0;
    float hdr_shadow_blur_gaussian_coeff = 3.0f;
    float hdr_texel_x_offset = -0.5f;
    float hdr_texel_y_offset = -0.5f;
    float hdr_poisson_dof_texel_x_offset = 1.0f;
    float hdr_poisson_dof_texel_y_offset = 1.0f;
    // Debug range of draw calls to isolate.
    int32_t dip_isolate_from = -1;
    int32_t dip_isolate_to = -1;
    // The default of "HDR_depth_alpha_clip", which gives 0..255.
    static constexpr float kDefaultHdrDepthAlphaClip = 127.0f;
    // Kept as a fraction.
    float hdr_depth_alpha_clip = kDefaultHdrDepthAlphaClip / 255.0f;
};

// The alpha-test references of the pass states ("render").
struct AlphaSettings {
    float alpha_sharp = 127.0f;
    float alpha_smooth = 1.0f;
    float alpha_mask = 254.0f;
};

// The split planes of the shadow maps for one camera family: the share of the
// depth range at each split, and the range.
struct ShadowSplitRange {
    float split1_percent = 0.3f;
    float split2_percent = 0.6f;
    float split3_percent = 0.8f;
    float z_min = 0.1f;
    float z_max = 20.0f;
};

// A scene's shadow splits, from its "<scene>_SP" category.
struct ShadowSplitSettings {
    ShadowSplitRange cutscene;
    ShadowSplitRange first_person{0.2f, 0.4f, 0.6f, 0.1f, 20.0f};
    ShadowSplitRange third_person{0.3f, 0.6f, 0.8f, 1.0f, 20.0f};
    float ground_height = 0.0f;
};

struct RenderSettings {
    RenderCoreSettings core;
    AlphaSettings alpha;
    // Kept for the developer; nothing consults it.
    std::string debug_shader_name;
    ShadowSplitSettings shadow_splits;
};

// The process-wide record.
RenderSettings& render_settings();

// The render core's own share of its settings reader: the "render" keys, then
// the alpha settings and the debug shader name. The sky, rain, shadow, water,
// console and render-cache readers belong to higher subsystems and are run
// after it by the configuration readers.
void read_render_core_settings();
void read_alpha_settings();
void read_shader_debug_name();

// The shadow splits of the named scene; every key missing keeps its default.
void load_scene_shadow_split_settings(const char* scene_name);
