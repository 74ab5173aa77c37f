/*
 * Fills the shared render settings from the configuration. Each reader first resets its own part
 * of the record to defaults and then reads its keys over it, so nothing from an earlier read
 * survives there. Reading the core settings also reads the alpha settings and the debug shader
 * name, which can be read again alone as well. The shadow splits are read separately, because
 * their section depends on the scene's name. Most numbers are passed with their limits, so the
 * ranges are kept here, beside the keys.
 */
#include "core/render/frame/render_core_settings.h"

#include "core/foundation/fixed_text.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"
#include "core/foundation/string_utils.h"

// The record is built on the first call, and later calls return the same object. Callers get a
// reference to it, so a new read shows through references they already hold.
RenderSettings& render_settings() {
    static ListedRecord<RenderSettings> settings;
    return settings.get();
}

namespace {

// The blurs' widths and offsets, in texels.
constexpr float kMaxBlurSetting = 64.0f;
// A draw call's number in a frame.
constexpr int32_t kMaxDrawIndex = 1000000000;
// The near end of a split range, in metres.
constexpr float kMinShadowSplitDepth = 0.001f;

}  // namespace

void read_render_core_settings() {
    // The assignment yields the stored record itself, so s is no copy: the reads below write
    // straight into the shared settings, over fresh defaults.
    RenderCoreSettings& s = render_settings().core = RenderCoreSettings();
    read_setting("render", "progress_max_fps", s.progress_max_fps, 1.0f, kMaxSettingFps);
    read_setting("render", "shadow_offset", s.shadow_offset, -1.0f, 1.0f);
    read_setting("render", "HDR_disable_bloom_blur", s.hdr_disable_bloom_blur);
    read_setting("render", "HDR_disable_depth_blur", s.hdr_disable_depth_blur);
    read_setting("render", "HDR_debug_downscale", s.hdr_debug_downscale);
    read_setting("render", "HDR_debug_bloom", s.hdr_debug_bloom);
    read_setting("render", "HDR_debug_depth", s.hdr_debug_depth);
    read_setting("render", "HDR_debug_poisson", s.hdr_debug_poisson);
    read_setting("render", "HDR_disable_downscale", s.hdr_disable_downscale);
    read_setting("render", "HDR_BB_downscale_power", s.hdr_bb_downscale_power, 0, kMaxHdrDownscalePower);
    // The power is kept at zero or above because blur_pair supplies the sign: a setting of 2 goes
    // to the pass across as 2 and to the pass down as -2.
    read_setting("render", "HDR_bloom_downsample_power", s.hdr_bloom_downsample_power, 0,
                 kMaxHdrDownscalePower);
    read_setting("render", "HDR_bloom_blur_Gaussian_Coeff", s.hdr_bloom_blur_gaussian_coeff, 0.0f,
                 kMaxBlurSetting);
    // The X offset serves the pass across and the Y offset the pass down, in both of the bloom's
    // blur pairs. Negative offsets are accepted.
    read_setting("render", "HDR_bloom_bloor_offsetX", s.hdr_bloom_bloor_offset_x, -kMaxBlurSetting,
                 kMaxBlurSetting);
    read_setting("render", "HDR_bloom_bloor_offsetY", s.hdr_bloom_bloor_offset_y, -kMaxBlurSetting,
                 kMaxBlurSetting);
    read_setting("render", "HDR_depth_blur_Gaussian_Coeff", s.hdr_depth_blur_gaussian_coeff, 0.0f,
                 kMaxBlurSetting);
    read_setting("render", "HDR_depth_bloor_offsetX", s.hdr_depth_bloor_offset_x, -kMaxBlurSetting,
                 kMaxBlurSetting);
    read_setting("render", "HDR_depth_bloor_offsetY", s.hdr_depth_bloor_offset_y, -kMaxBlurSetting,
                 kMaxBlurSetting);
    read_setting("render", "HDR_depth_downscale_power", s.hdr_depth_downscale_power, 0,
                 kMaxHdrDownscalePower);
    read_setting("render", "HDR_shadow_blur_Gaussian_Coeff", s.hdr_shadow_blur_gaussian_coeff, 0.0f,
                 kMaxBlurSetting);
    // With both offsets at -0.5, render_target_pass skips its clear, since the quad then covers
    // the whole target. Any other value makes it clear first.
    read_setting("render", "HDR_texelX_offset", s.hdr_texel_x_offset, -kMaxBlurSetting, kMaxBlurSetting);
    read_setting("render", "HDR_texelY_offset", s.hdr_texel_y_offset, -kMaxBlurSetting, kMaxBlurSetting);
    read_setting("render", "HDR_PoissonDOF_texelX_offset", s.hdr_poisson_dof_texel_x_offset, -kMaxBlurSetting,
                 kMaxBlurSetting);
    read_setting("render", "HDR_PoissonDOF_texelY_offset", s.hdr_poisson_dof_texel_y_offset, -kMaxBlurSetting,
                 kMaxBlurSetting);
    read_setting("render", "dip_isolate_from", s.dip_isolate_from, -1, kMaxDrawIndex);
    read_setting("render", "dip_isolate_to", s.dip_isolate_to, -1, kMaxDrawIndex);
    // The configuration gives this on a 0 to 255 scale but the record holds 0 to 1: 51 is stored
    // as 0.2. The default is on the same 0 to 255 scale, so it goes through the local and the same
    // division.
    float alpha_clip = RenderCoreSettings::kDefaultHdrDepthAlphaClip;
    read_setting("render", "HDR_depth_alpha_clip", alpha_clip, 0.0f, 255.0f);
    s.hdr_depth_alpha_clip = alpha_clip / 255.0f;

    // Each of these resets and fills its own part of the record, leaving the core values read
    // above alone.
    read_alpha_settings();
    read_shader_debug_name();
}

// These thresholds stay on the 0 to 255 scale they are read in, unlike the depth alpha clip, which
// is divided down.
void read_alpha_settings() {
    AlphaSettings& s = render_settings().alpha = AlphaSettings();
    read_setting("render", "alpha_sharp", s.alpha_sharp, 0.0f, 255.0f);
    read_setting("render", "alpha_smooth", s.alpha_smooth, 0.0f, 255.0f);
    read_setting("render", "alpha_mask", s.alpha_mask, 0.0f, 255.0f);
}

void read_shader_debug_name() {
    // Emptied before the read, so a name from an earlier read does not linger.
    std::string& name = render_settings().debug_shader_name = std::string();
    read_setting("debug", "debug_shader_name", name);
}

namespace {

// Reads one camera family's five values, building each key around the family's name: Cutscene
// gives s_PSSM_Cutscene_Split1_Percent. One buffer serves all the keys, so each must be read
// before the next is formatted.
void read_split_range(const char* category, const char* family, ShadowSplitRange& range) {
    Name128 key;
    key.format("s_PSSM_%s_Split1_Percent", family);
    // Despite the key's name the value is a fraction: a quarter is written 0.25, not 25.
    read_setting(category, key.c_str(), range.split1_percent, 0.0f, 1.0f);
    key.format("s_PSSM_%s_Split2_Percent", family);
    read_setting(category, key.c_str(), range.split2_percent, 0.0f, 1.0f);
    key.format("s_PSSM_%s_Split3_Percent", family);
    read_setting(category, key.c_str(), range.split3_percent, 0.0f, 1.0f);
    key.format("s_PSSM_%s_ZMin", family);
    // Both depths are limited to stay above zero, but each on its own: no check here puts z_min
    // below z_max, or the three splits in rising order.
    read_setting(category, key.c_str(), range.z_min, kMinShadowSplitDepth, kMaxSettingDistance);
    key.format("s_PSSM_%s_ZMax", family);
    read_setting(category, key.c_str(), range.z_max, kMinShadowSplitDepth, kMaxSettingDistance);
}

}  // namespace

// Holds one scene's values at a time, so it has to run again when the scene changes. A scene
// called Harbour reads the section Harbour_SP.
void load_scene_shadow_split_settings(const char* scene_name) {
    ShadowSplitSettings& s = render_settings().shadow_splits = ShadowSplitSettings();
    Name128 category;
    category.format("%s_SP", text_or_empty(scene_name));
    read_split_range(category.c_str(), "Cutscene", s.cutscene);
    read_split_range(category.c_str(), "FirstPerson", s.first_person);
    // The third-person keys are spelt this way in the configuration files.
    read_split_range(category.c_str(), "ThridPerson", s.third_person);
    // One height serves all three families, and it may lie below zero.
    read_setting(category.c_str(), "s_PSSM_GroundHeight", s.ground_height, -kMaxSettingDistance,
                 kMaxSettingDistance);
}
