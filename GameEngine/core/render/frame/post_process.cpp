// The render core's screen effects (bloom and depth of field) and its
// auxiliary scene passes: the water mirror and the scene for a camera kind.

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_view.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_set.h"

namespace {

constexpr uint32_t kColorWriteAll = 15;
constexpr uint32_t kColorWriteRgb = 7;

// Both effects cover the whole virtual screen.
constexpr float kScreenWidth = 1024.0f;
constexpr float kScreenHeight = 768.0f;

bool blur(ProcHDR& target, int32_t power, const TextureRef& source, float offset_x, float offset_y,
          float coefficient, const char* failure) {
    if (target.render_blur(power, source, offset_x, offset_y, coefficient)) return true;
    return log_error("%s", failure);
}

// The two passes of a separable blur: across into `across`, then down into `down`.
bool blur_pair(ProcHDR& across, const TextureRef& source, ProcHDR& down, const TextureRef& across_ref,
               int32_t power, float offset_x, float offset_y, float coefficient) {
    return blur(across, power, source, offset_x, 0.0f, coefficient, "Can't render blur X in Bloom scene") &&
           blur(down, -power, across_ref, 0.0f, offset_y, coefficient, "Can't render blur Y in Bloom scene");
}

}  // namespace

ProcHDR* RenderCore::hdr_target(int32_t slot) const {
    return dynamic_cast<ProcHDR*>(texture_set_[slot].current_handler());
}

void RenderCore::set_up_effect_item(const char* name, const char* texture, int32_t order, bool additive) {
    RenderOverlay& items = overlay();
    OverlayQuad* item = items.find_image(name);
    if (!item) item = items.create_image(name);
    if (!item) return;
    item->color = {0.5f, 0.5f, 0.5f};
    item->alpha = 1.0f;
    item->position = {0.0f, 0.0f};
    item->size = {kScreenWidth, kScreenHeight};
    uint32_t& flags = item->texture_state.first_flags;
    flags &= ~(BatchTextureState::kBit2 | BatchTextureState::kBit3);
    item->texture_name.assign(texture);
    flags |= BatchTextureState::kBit12;
    if (additive)
        flags |= BatchTextureState::kAdditive;
    else
        flags &= ~BatchTextureState::kAdditive;
    item->order = order;
}

bool RenderCore::render_hdr_effects() {
    if (!current_render_view().has_camera) return true;
    RenderDevice* device = RenderDevice::instance();
    if (!device) return true;

    state_cache_.set_render_state(kStateColorWriteEnable, kColorWriteAll);
    RenderTextureSet& set = texture_set_;
    ProcHDR* h1 = hdr_target(RenderTextureSet::kHdrFirst);
    ProcHDR* h2 = hdr_target(RenderTextureSet::kHdrFirst + 1);
    ProcHDR* h3 = hdr_target(RenderTextureSet::kHdrFirst + 2);
    ProcHDR* h4 = hdr_target(RenderTextureSet::kHdrFirst + 3);
    ProcHDR* h5 = hdr_target(RenderTextureSet::kHdrFirst + 4);
    ProcHDR* pd = hdr_target(RenderTextureSet::kPoissonDof);
    const TextureRef& r1 = set[RenderTextureSet::kHdrFirst];
    const TextureRef& r2 = set[RenderTextureSet::kHdrFirst + 1];
    const TextureRef& r3 = set[RenderTextureSet::kHdrFirst + 2];
    const TextureRef& r4 = set[RenderTextureSet::kHdrFirst + 3];
    const TextureRef& r5 = set[RenderTextureSet::kHdrFirst + 4];

    const VideoSettings& video = device->current_mode();
    const bool bloom = video.pp_bloom == VideoSettings::kYes;
    const bool depth_of_field = video.pp_depth == VideoSettings::kYes;
    if ((bloom || depth_of_field) && (!h3 || !h3->capture_back_buffer())) return false;

    const RenderCoreSettings& s = render_settings().core;
    bool remove_depth_of_field = true;
    if (depth_of_field && h1 && h2 && pd) {
        if (!s.hdr_disable_depth_blur && !s.hdr_debug_downscale &&
            !blur_pair(*h2, r3, *h1, r2, s.hdr_depth_downscale_power, s.hdr_depth_bloor_offset_x,
                       s.hdr_depth_bloor_offset_y, s.hdr_depth_blur_gaussian_coeff))
            return false;
        if (!pd->render_depth_of_field(r3, r1)) return false;
        set_up_effect_item(kDepthOfFieldItem, pd->name(), -2, false);
        remove_depth_of_field = false;
    }

    bool remove_bloom = true;
    if (bloom && h3 && h4 && h5) {
        const bool blurs = !s.hdr_disable_bloom_blur && !s.hdr_debug_downscale;
        if (blurs && !blur_pair(*h5, r3, *h4, r5, s.hdr_bloom_downsample_power, s.hdr_bloom_bloor_offset_x,
                                s.hdr_bloom_bloor_offset_y, s.hdr_bloom_blur_gaussian_coeff))
            return false;
        if (!h5->render_bright(r4)) return log_error("Can't render bright in Bloom scene");
        if (blurs && !blur_pair(*h4, r5, *h5, r4, 0, s.hdr_bloom_bloor_offset_x, s.hdr_bloom_bloor_offset_y,
                                s.hdr_bloom_blur_gaussian_coeff))
            return false;
        set_up_effect_item(kBloomItem, h5->name(), -1, true);
        remove_bloom = false;
    }

    if (remove_bloom || remove_depth_of_field) remove_hdr_effects(remove_bloom, remove_depth_of_field);
    state_cache_.set_render_state(kStateColorWriteEnable, kColorWriteRgb);
    return true;
}

void RenderCore::remove_hdr_effects(bool bloom, bool depth_of_field) {
    RenderOverlay& items = overlay();
    if (bloom && items.find_image(kBloomItem)) items.delete_image_by_name(kBloomItem);
    if (depth_of_field && items.find_image(kDepthOfFieldItem)) items.delete_image_by_name(kDepthOfFieldItem);
}

bool RenderCore::clear_hdr_effects() {
    remove_hdr_effects(true, true);
    return true;
}

bool RenderCore::render_fullscreen_pass() {
    RenderDevice* render_device = RenderDevice::instance();
    platform::GfxDevice* device = render_device ? render_device->device() : nullptr;
    if (!device) return false;
    state_cache_.set_device(device);
    if (!state_cache_.set_vertex_stream(still_frame_buffer_)) return false;
    shader_set_->pass_state().apply(state_cache_, shader_set_.get());
    if (shader_set_->current_vertex() && shader_set_->current_pixel()) shader_set_->apply_current();
    state_cache_.commit();
    return platform::succeeded(device->draw_primitive(platform::kPrimitiveTriangleList, 0, 2));
}

bool RenderCore::set_current_mirror_plane(const float normal[3], const float point[3]) {
    auto* mirror = dynamic_cast<ProcMirror*>(texture_set_[RenderTextureSet::kMirror].current_handler());
    if (!mirror) return false;
    mirror->set_plane(normal, point);
    return true;
}

bool RenderCore::render_current_mirror() {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return false;
    const VideoSettings& video = device->current_mode();
    if (video.water_reflection != VideoSettings::kYes || video.water <= VideoSettings::kLow) return false;
    auto* mirror = dynamic_cast<ProcMirror*>(texture_set_[RenderTextureSet::kMirror].current_handler());
    if (!mirror) return false;
    mirror->render();
    return true;
}

void RenderCore::apply_camera_post_processing() {
    RenderCameraSource* cameras = RenderCameraSource::instance();
    if (!cameras || !mode_draws_3d(cameras->current_view().camera_mode)) return;
    reset_current_shaders();
    registry_->draw_all_locked();
}

void RenderCore::render_scene_for_camera_mode(int32_t kind, const RenderView* view, bool reflection) {
    const int32_t mode = current_render_view().camera_mode;
    if (kind == CAMERA_KIND_FOLLOW_MODE && !mode_draws_3d(mode)) return;
    reset_current_shaders();
    if (kind == CAMERA_KIND_FOLLOW_MODE) {
        const int32_t own = view ? view->camera_kind : CAMERA_KIND_FOLLOW_MODE;
        kind = own != CAMERA_KIND_FOLLOW_MODE ? own : camera_kind_of_mode(mode);
    }
    const bool saved = reflection_pass_;
    reflection_pass_ = reflection;
    if (kind == CAMERA_KIND_SCREEN)
        sync_with_sound_thread();
    else
        draw_scene_lists();
    reflection_pass_ = saved;
    dynamic_batch_.request_flush();
}
