// The render core's own targets: the save screenshot, the effects' targets,
// the water mirror and the shadow atlas, sized from the back buffer and the
// settings.

#include <algorithm>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Use flags of the render core's own targets.
constexpr uint32_t kTargetUseFlags = 0x100300;
// Every channel at full. The shadow atlas takes it as its clear colour and stages 12 to 15 take it
// as their border colour, so a lookup outside the texture returns 1.0.
constexpr uint32_t kShadowClearColor = 0xFFFFFFFFu;
constexpr int32_t kShadowSplits = 4;
// The stages set up for shadow lookups, both ends included: 12, 13, 14 and 15.
constexpr int32_t kShadowSamplerFirst = 12;
constexpr int32_t kShadowSamplerLast = 15;

// Null both for a reference without a handler and for a handler of another class, so callers need
// one check for the two cases.
ProcRenderTarget* target_of(const TextureRef& reference) {
    return dynamic_cast<ProcRenderTarget*>(reference.handler);
}

// The reference's target, given its size by `size` and attached when the
// reference holds none; null when attaching fails. The size comes first, as
// attaching to a loaded texture manager makes the texture at once.
template <class Size>
ProcRenderTarget* sized_target(TextureRef& reference, const Size& size) {
    // An attached target is only given its new size fields here; nothing is allocated. A handler
    // of another class yields null, which the callers treat as a failed allocation.
    if (reference.handler) {
        ProcRenderTarget* target = target_of(reference);
        if (target) size(*target);
        return target;
    }
    // The handler is looked up under the lower-cased base name before it is attached, so that its
    // size can be written while it still has no texture made for this reference.
    std::string name = reference.base_name.str();
    lower_ascii_in_place(name);
    DXTextureManager* manager = DXTextureManager::instance();
    auto* waiting = manager ? dynamic_cast<ProcRenderTarget*>(
                                  manager->get_handler(name.c_str(), DXTextureManager::kKindAnyFile, false))
                            : nullptr;
    if (waiting) size(*waiting);
    if (!reference.allocate_default(kTargetUseFlags)) return nullptr;
    ProcRenderTarget* target = target_of(reference);
    // Attaching may produce a target other than the one found above, or the first one when none
    // was waiting. Only then is the size still missing; the target already sized is not sized
    // twice.
    if (target && target != waiting) size(*target);
    return target;
}

// Halves a side `power` times, rounding down: 1920 by 2 gives 480, and 135 by 1 gives 67. Zero and
// negative powers leave the side as it is. The cap of 15 keeps the shift below the width of the
// integer, beyond which its result would be undefined.
int32_t shifted(int32_t side, int32_t power) {
    return power < 1 ? side : side >> std::min(power, kMaxHdrDownscalePower);
}

// Only fills in the description; the texture itself is made when the reference is attached.
void take_size(ProcRenderTarget& target, int32_t width, int32_t height, platform::Format format, bool depth) {
    target.width = width;
    target.height = height;
    target.format = format;
    target.uses_depth = depth;
}

}  // namespace

// True at once when a target is already attached, which then keeps the size it has. Otherwise the
// screenshot size is written to the handler before allocation, for the same reason as in
// sized_target.
bool RenderCore::allocate_screenshot_target() {
    TextureRef& reference = texture_set_[RenderTextureSet::kSaveScreenshot];
    if (reference.handler) return true;
    if (auto* screenshot = dynamic_cast<ProcScreenShotExport*>(
            texture_manager_.get_handler("procsavescreenshot", DXTextureManager::kKindAnyFile, false))) {
        screenshot->screenshot_width = screenshot_width_;
        screenshot->screenshot_height = screenshot_height_;
    }
    // A released reference is no longer in use, which allocation would answer with success.
    reference.in_use = 1;
    // Success needs the handler as well as the returned true, because allocation can report
    // success without attaching anything.
    if (reference.allocate_default(kTargetUseFlags) && reference.handler) return true;
    log_error("Fail initialize screenshot rendertarget");
    reference.release(true);
    return false;
}

// Sizes the targets of bloom and depth of field. The back-buffer copy r3 comes first, since every
// other target takes its size and format from it. An effect that is switched off is no failure;
// false means there is no device or a target could not be made, and after such a failure all six
// references are released.
bool RenderCore::allocate_hdr_targets() {
    RenderDevice* device = RenderDevice::instance();
    platform::GfxDevice* gfx = device ? device->device() : nullptr;
    if (!device || !gfx) return false;
    const VideoSettings& video = device->current_mode();
    const bool bloom = video.pp_bloom == VideoSettings::kYes;
    // Depth of field needs the device's post-processing besides its own setting, while bloom
    // depends on its setting alone.
    const bool depth_of_field = video.pp_depth == VideoSettings::kYes && device->post_processing();
    RenderTextureSet& set = texture_set_;
    TextureRef& r1 = set[RenderTextureSet::kHdrFirst];
    TextureRef& r2 = set[RenderTextureSet::kHdrFirst + 1];
    TextureRef& r3 = set[RenderTextureSet::kHdrFirst + 2];
    TextureRef& r4 = set[RenderTextureSet::kHdrFirst + 3];
    TextureRef& r5 = set[RenderTextureSet::kHdrFirst + 4];
    TextureRef& poisson = set[RenderTextureSet::kPoissonDof];
    // Returns false so that a failing step can log, release and leave in one statement.
    const auto release_all = [&]() {
        for (TextureRef* reference : {&r3, &r1, &r2, &poisson, &r5, &r4}) reference->release(true);
        return false;
    };
    if (!bloom && !depth_of_field) {
        for (TextureRef* reference : {&r3, &r1, &r2, &poisson}) reference->release(true);
        return true;
    }
    const RenderCoreSettings& s = render_settings().core;
    const platform::PresentParameters& params = gfx->present_parameters();
    // The back buffer's size, halved by its own power: 1920 x 1080 with power 1 becomes 960 x 540.
    ProcRenderTarget* copy = sized_target(r3, [&](ProcRenderTarget& target) {
        take_size(target, shifted(static_cast<int32_t>(params.back_buffer_width), s.hdr_bb_downscale_power),
                  shifted(static_cast<int32_t>(params.back_buffer_height), s.hdr_bb_downscale_power),
                  params.back_buffer_format, false);
        target.renderable = false;
    });
    if (!copy) {
        log_system_error("Fail initialize texture HDR-AA-BB");
        return release_all();
    }

    if (depth_of_field) {
        // The powers here count from the copy, so they add to the copy's own: a 1920 wide back
        // buffer with power 1 for the copy and 1 for depth gives 960, then 480. The Poisson target
        // has power 0 and keeps the copy's size.
        const struct {
            TextureRef* reference;
            const char* failure;
            int32_t power;
        } parts[] = {{&r1, "Fail initialize texture HDRA", s.hdr_depth_downscale_power},
                     {&r2, "Fail initialize texture HDRB", s.hdr_depth_downscale_power},
                     {&poisson, "Fail initialize texture HDRDEPTH", 0}};
        for (const auto& part : parts) {
            const auto size = [&](ProcRenderTarget& target) {
                take_size(target, shifted(copy->width, part.power), shifted(copy->height, part.power),
                          copy->format, true);
            };
            if (!sized_target(*part.reference, size)) {
                log_error("%s", part.failure);
                return release_all();
            }
        }
    } else {
        for (TextureRef* reference : {&r1, &r2, &poisson}) reference->release(true);
    }

    if (!bloom) {
        r5.release(true);
        r4.release(true);
        return true;
    }
    // Shared by both bloom targets, which therefore always match in size. With the default power
    // of 1, a copy of 1920 x 1080 gives 960 x 540.
    const auto bloom_size = [&](ProcRenderTarget& target) {
        take_size(target, shifted(copy->width, s.hdr_bloom_downsample_power),
                  shifted(copy->height, s.hdr_bloom_downsample_power), copy->format, true);
    };
    if (!sized_target(r5, bloom_size)) {
        log_error("Fail initialize texture HDRE");
        return release_all();
    }
    if (!sized_target(r4, bloom_size)) {
        log_error("Fail initialize texture HDRD");
        return release_all();
    }
    return true;
}

// Switched-off reflection, or a water level of 0 or less, releases the mirror and counts as
// success. False is left for a missing device or a failed allocation.
bool RenderCore::allocate_reflection_target() {
    RenderDevice* device = RenderDevice::instance();
    platform::GfxDevice* gfx = device ? device->device() : nullptr;
    if (!device || !gfx) return false;
    const VideoSettings& video = device->current_mode();
    TextureRef& reference = texture_set_[RenderTextureSet::kMirror];
    if (video.water_reflection != VideoSettings::kYes || video.water <= 0) {
        reference.release(true);
        return true;
    }
    const platform::PresentParameters& params = gfx->present_parameters();
    // Details above 1 mirror at the full back-buffer size; lower levels halve each side, so 1920 x
    // 1080 becomes 960 x 540, a quarter of the pixels.
    const int32_t power = video.details > 1 ? 0 : 1;
    const auto size = [&](ProcRenderTarget& mirror) {
        take_size(mirror, shifted(static_cast<int32_t>(params.back_buffer_width), power),
                  shifted(static_cast<int32_t>(params.back_buffer_height), power), params.back_buffer_format,
                  true);
    };
    if (!sized_target(reference, size)) {
        log_error("Fail initialize reflection");
        reference.release(true);
        return false;
    }
    return true;
}

// Unlike the mirror and the effects' targets, shadows that are off give false, and the slots are
// then left untouched.
bool RenderCore::allocate_shadow_targets() {
    RenderDevice* device = RenderDevice::instance();
    if (!device || device->current_mode().shadows == 0) return false;
    // The four splits share the first slot's target; the other slots stay empty.
    for (int32_t k = 1; k < kShadowSplits; ++k)
        texture_set_[RenderTextureSet::kShadowSplitFirst + k].release(true);
    TextureRef& atlas = texture_set_[RenderTextureSet::kShadowSplitFirst];
    if (!sized_target(atlas, [this](ProcRenderTarget& split) { setup_shadow_split_target(split); }))
        return log_error("Fail initialize shadow split %d", 0);
    return true;
}

// Called through sized_target, so it describes the atlas before the texture is made and again
// whenever an attached atlas is sized anew. It also sets the border colour of the shadow stages.
void RenderCore::setup_shadow_split_target(ProcRenderTarget& target) {
    target.usage = platform::kUsageRenderTarget;
    // The receivers read the depth texture only: the caster pass writes no
    // colour and the atlas's colour is never cleared.
    target.format = platform::kFormatR32F;
    target.mip_levels = 1;
    // The member sizes are those of one split; the atlas multiplies them by its columns and rows
    // to hold all splits in one texture.
    target.width = shadow_target_width_ * kShadowAtlasColumns;
    target.height = shadow_target_height_ * kShadowAtlasRows;
    target.uses_depth = true;
    // 16 bits hold the casters' depth across the light's range finer than the
    // splits' bias, in half the memory the receivers read a frame.
    target.depth_format = platform::kFormatD16;
    target.clears_color = false;
    target.use_own_clear_color = true;
    target.clear_color = kShadowClearColor;
    platform::GfxDevice* device = current_gfx_device();
    for (int32_t stage = kShadowSamplerFirst; stage <= kShadowSamplerLast; ++stage) {
        // The direct call reaches the device at once, without waiting for a commit; the cache is
        // given the same value so that the two agree.
        if (device)
            device->set_sampler_state(static_cast<uint32_t>(stage), platform::kSampBorderColor,
                                      kShadowClearColor);
        state_cache_.set_sampler_state(stage, platform::kSampBorderColor, kShadowClearColor);
    }
}

// Border addressing makes the border colour count: coordinates outside 0..1 read it instead of the
// nearest edge texel. That edge is the whole atlas's, not a single split's. One commit after the
// loop covers all four stages.
void RenderCore::apply_shadow_split_samplers() {
    for (int32_t stage = kShadowSamplerFirst; stage <= kShadowSamplerLast; ++stage) {
        state_cache_.set_sampler_state(stage, platform::kSampAddressU, platform::kTaddressBorder);
        state_cache_.set_sampler_state(stage, platform::kSampAddressV, platform::kTaddressBorder);
        state_cache_.set_sampler_state(stage, platform::kSampBorderColor, kShadowClearColor);
    }
    state_cache_.commit();
}
