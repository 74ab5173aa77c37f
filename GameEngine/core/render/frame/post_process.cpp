// The render core's screen effects (bloom and depth of field) and its
// auxiliary scene passes: the water mirror and the scene for a camera kind.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "platform/gfx/gfx_device.h"

namespace {

constexpr uint32_t kColorWriteAll = 15;

// Both effects cover the whole virtual screen.
constexpr float kScreenWidth = 1024.0f;
constexpr float kScreenHeight = 768.0f;

bool blur(ProcHDR& target, int32_t power, const TextureRef& source, float offset_x, float offset_y,
          float coefficient, bool weigh_by_alpha, const char* failure) {
    if (target.render_blur(power, source, offset_x, offset_y, coefficient, weigh_by_alpha)) return true;
    return log_error("%s", failure);
}

// The two passes of a separable blur: across into `across`, then down into
// `down`. Weighed by alpha, the first pass premultiplies the colours by their
// weights, which the second blurs as they are.
bool blur_pair(ProcHDR& across, const TextureRef& source, ProcHDR& down, const TextureRef& across_ref,
               int32_t power, float offset_x, float offset_y, float coefficient,
               bool weigh_by_alpha = false) {
    return blur(across, power, source, offset_x, 0.0f, coefficient, weigh_by_alpha,
                "Can't render blur X in Bloom scene") &&
           blur(down, -power, across_ref, 0.0f, offset_y, coefficient, false,
                "Can't render blur Y in Bloom scene");
}

constexpr int32_t kPassVertexSlot = 6;
constexpr int32_t kGaussianTaps = 13;
constexpr int32_t kSmallGaussianTaps = 5;
constexpr int32_t kPassFilterClass = 16;
constexpr int32_t kPointFilterClass = 17;

bool whole(float value) {
    return std::fabs(value - std::round(value)) < 1e-4f;
}

// Whether every tap a pass reads of its first source along one axis lands on
// a texel centre, where a point sample reads what a filtered one does and
// costs the software rasteriser less: the source a whole number of times the
// target's side, the taps whole texels apart, and the quad's texel offset
// putting the pixels' own samples on centres (a weighed blur moves its taps
// there itself).
bool taps_on_texel_centres(float source, int32_t side, float texel_offset, float step,
                           bool moved_to_centres) {
    if (source <= 0.0f || side <= 0) return false;
    const float ratio = source / static_cast<float>(side);
    if (ratio < 1.0f || !whole(ratio) || !whole(step)) return false;
    if (moved_to_centres) return true;
    const float at = -texel_offset * std::round(ratio);
    return std::fabs(at - std::floor(at) - 0.5f) < 1e-4f;
}

// Use flags of the render core's own targets.
constexpr uint32_t kTargetUseFlags = 0x100300;
constexpr uint32_t kShadowClearColor = 0xFFFFFFFFu;
constexpr int32_t kShadowSplits = 4;
constexpr int32_t kShadowSamplerFirst = 12;
constexpr int32_t kShadowSamplerLast = 15;

platform::GfxMatrix gfx_matrix(const Matrix4& m) {
    platform::GfxMatrix out;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column) out.m[row][column] = m.m[row][column];
    return out;
}

ProcRenderTarget* target_of(const TextureRef& reference) {
    return dynamic_cast<ProcRenderTarget*>(reference.handler);
}

// The reference's target, given its size by `size` and attached when the
// reference holds none; null when attaching fails. The size comes first, as
// attaching to a loaded texture manager makes the texture at once.
template <class Size>
ProcRenderTarget* sized_target(TextureRef& reference, const Size& size) {
    if (reference.handler) {
        ProcRenderTarget* target = target_of(reference);
        if (target) size(*target);
        return target;
    }
    std::string name = reference.base_name.str();
    lower_ascii_in_place(name);
    DXTextureManager* manager = DXTextureManager::instance();
    auto* waiting = manager ? dynamic_cast<ProcRenderTarget*>(
                                  manager->get_handler(name.c_str(), DXTextureManager::kKindAnyFile, false))
                            : nullptr;
    if (waiting) size(*waiting);
    if (!reference.allocate_default(kTargetUseFlags)) return nullptr;
    ProcRenderTarget* target = target_of(reference);
    if (target && target != waiting) size(*target);
    return target;
}

int32_t shifted(int32_t side, int32_t power) {
    return power < 1 ? side : side >> std::min(power, kMaxHdrDownscalePower);
}

// The full-screen quad in the still frames' buffer: two triangles of the
// temporary vertex format (position, colour, uv0) covering the virtual screen
// around (centre_x, centre_y), in clip space for the pass's vertex shader.
constexpr int32_t kQuadColorOffset = 12;
constexpr int32_t kQuadUvOffset = 16;
constexpr int32_t kQuadVertices = 6;

bool fill_fullscreen_quad(GpuBuffer& buffer, float centre_x, float centre_y) {
    if (buffer.count < kQuadVertices || buffer.stride < kQuadUvOffset + 8)
        return log_error("Can't fill the full-screen quad: stillframe buffer not allocated");
    auto* bytes = static_cast<uint8_t*>(buffer.lock(platform::kLockDiscard));
    if (!bytes) return log_error("Can't lock the stillframe buffer for the full-screen quad");
    const float left = (centre_x - kScreenWidth / 2) / (kScreenWidth / 2) - 1.0f;
    const float right = (centre_x + kScreenWidth / 2) / (kScreenWidth / 2) - 1.0f;
    const float top = 1.0f - (centre_y - kScreenHeight / 2) / (kScreenHeight / 2);
    const float bottom = 1.0f - (centre_y + kScreenHeight / 2) / (kScreenHeight / 2);
    // Corners as (x, y, u, v): two triangles on the diagonal from top right to bottom left.
    const float corners[kQuadVertices][4] = {{left, top, 0, 0},    {right, top, 1, 0}, {left, bottom, 0, 1},
                                             {left, bottom, 0, 1}, {right, top, 1, 0}, {right, bottom, 1, 1}};
    const uint32_t white = 0xFFFFFFFFu;
    for (int32_t i = 0; i < kQuadVertices; ++i) {
        uint8_t* vertex = bytes + static_cast<size_t>(i) * static_cast<size_t>(buffer.stride);
        const float position[3] = {corners[i][0], corners[i][1], 0.0f};
        std::memcpy(vertex, position, sizeof(position));
        std::memcpy(vertex + kQuadColorOffset, &white, sizeof(white));
        std::memcpy(vertex + kQuadUvOffset, &corners[i][2], 2 * sizeof(float));
    }
    buffer.unlock();
    return true;
}

void take_size(ProcRenderTarget& target, int32_t width, int32_t height, platform::Format format, bool depth) {
    target.width = width;
    target.height = height;
    target.format = format;
    target.uses_depth = depth;
}

}  // namespace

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
    if (reference.allocate_default(kTargetUseFlags) && reference.handler) return true;
    log_error("Fail initialize screenshot rendertarget");
    reference.release(true);
    return false;
}

bool RenderCore::allocate_hdr_targets() {
    RenderDevice* device = RenderDevice::instance();
    platform::GfxDevice* gfx = device ? device->device() : nullptr;
    if (!device || !gfx) return false;
    const VideoSettings& video = device->current_mode();
    const bool bloom = video.pp_bloom == VideoSettings::kYes;
    const bool depth_of_field = video.pp_depth == VideoSettings::kYes && device->post_processing();
    RenderTextureSet& set = texture_set_;
    TextureRef& r1 = set[RenderTextureSet::kHdrFirst];
    TextureRef& r2 = set[RenderTextureSet::kHdrFirst + 1];
    TextureRef& r3 = set[RenderTextureSet::kHdrFirst + 2];
    TextureRef& r4 = set[RenderTextureSet::kHdrFirst + 3];
    TextureRef& r5 = set[RenderTextureSet::kHdrFirst + 4];
    TextureRef& poisson = set[RenderTextureSet::kPoissonDof];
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

void RenderCore::setup_shadow_split_target(ProcRenderTarget& target) {
    target.usage = platform::kUsageRenderTarget;
    // The receivers read the depth texture only: the caster pass writes no
    // colour and the atlas's colour is never cleared.
    target.format = platform::kFormatR32F;
    target.mip_levels = 1;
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
        if (device)
            device->set_sampler_state(static_cast<uint32_t>(stage), platform::kSampBorderColor,
                                      kShadowClearColor);
        state_cache_.set_sampler_state(stage, platform::kSampBorderColor, kShadowClearColor);
    }
}

void RenderCore::apply_shadow_split_samplers() {
    for (int32_t stage = kShadowSamplerFirst; stage <= kShadowSamplerLast; ++stage) {
        state_cache_.set_sampler_state(stage, platform::kSampAddressU, platform::kTaddressBorder);
        state_cache_.set_sampler_state(stage, platform::kSampAddressV, platform::kTaddressBorder);
        state_cache_.set_sampler_state(stage, platform::kSampBorderColor, kShadowClearColor);
    }
    state_cache_.commit();
}

bool RenderCore::render_target_pass(ProcRenderTarget& target, int32_t pixel_slot, const TextureRef& first,
                                    const TextureRef* second, const PassTapPlan& plan,
                                    const TextureRef* third) {
    // Shifted by half a texel (the default), the quad's edges are the
    // target's and it draws every pixel: no clear before it. Shifted
    // otherwise, an edge row or column may stay as cleared.
    const RenderCoreSettings& settings = render_settings().core;
    const bool covers = std::fabs(settings.hdr_texel_x_offset + 0.5f) < 1e-4f &&
                        std::fabs(settings.hdr_texel_y_offset + 0.5f) < 1e-4f;
    if (!target.begin_render(nullptr, !covers)) return false;
    const RenderView view = current_render_view();
    shader_set_->globals().copy_camera_matrices(view);
    shader_set_->set_vertex_shader(kPassVertexSlot);
    ShaderObject* pixel = shader_set_->set_pixel_shader(pixel_slot);
    if (pixel) {
        const RenderCoreSettings& s = render_settings().core;
        PassTap taps[kGaussianTaps];
        const struct {
            int32_t variable;
            int32_t count;
        } gaussians[] = {{kVarGaussianFilter, kGaussianTaps}, {kVarGaussianFilterSmall, kSmallGaussianTaps}};
        for (const auto& table : gaussians) {
            VertexData* constant = pixel->constant(table.variable);
            if (!constant) continue;
            gaussian_taps(table.count, plan.source_width, plan.source_height, plan.step_x, plan.step_y,
                          plan.coefficient, taps);
            for (int32_t k = 0; k < table.count; ++k)
                constant->set_array_vec3(Vector3{taps[k].u, taps[k].v, taps[k].weight}, k);
        }
        const struct {
            int32_t variable;
            float width, height;
        } poissons[] = {{kVarDofFilterTaps, plan.poisson_width, plan.poisson_height},
                        {kVarDofFilterTapsLow, plan.low_width, plan.low_height}};
        for (const auto& table : poissons) {
            VertexData* constant = pixel->constant(table.variable);
            if (!constant) continue;
            poisson_taps(table.width, table.height, s.hdr_poisson_dof_texel_x_offset,
                         s.hdr_poisson_dof_texel_y_offset, taps);
            for (int32_t k = 0; k < kPoissonTapCount; ++k)
                constant->set_array_vec3(Vector3{taps[k].u, taps[k].v, 0.0f}, k);
        }
        if (VertexData* weight = pixel->constant(kVarHdrPixelWeight1)) {
            // Weighed taps read single texels: the step from where a pixel's
            // centre lands in the source to the nearest texel centre. The
            // device keeps the pixel centres half a pixel before GL's, so
            // with the quad shifted by the texel offset the target's pixel j
            // reads the source at (j - offset) x source / side texels.
            const auto to_centre = [&](float source, int32_t side, float offset) {
                if (plan.alpha_weight <= 0.0f || source <= 0.0f || side <= 0) return 0.0f;
                const float at = -offset * source / static_cast<float>(side);
                return (0.5f - (at - std::floor(at))) / source;
            };
            weight->set_xyzw(plan.alpha_weight, 1.0f - plan.alpha_weight,
                             to_centre(plan.source_width, target.width, s.hdr_texel_x_offset),
                             to_centre(plan.source_height, target.height, s.hdr_texel_y_offset));
        }
        const TextureBindContext context = texture_bind_context();
        const bool centred = plan.alpha_weight > 0.0f;
        const bool point = taps_on_texel_centres(plan.source_width, target.width, s.hdr_texel_x_offset,
                                                 plan.step_x, centred) &&
                           taps_on_texel_centres(plan.source_height, target.height, s.hdr_texel_y_offset,
                                                 plan.step_y, centred);
        // Binding counts the use on the handler; the reference itself is unchanged.
        const_cast<TextureRef&>(first).bind_stages(shader_sampler_stages(*pixel, kVarDiffuseMap),
                                                   point ? kPointFilterClass : kPassFilterClass, true,
                                                   context);
        if (second)
            const_cast<TextureRef*>(second)->bind_stages(shader_sampler_stages(*pixel, kVarLightMap),
                                                         kPassFilterClass, true, context);
        if (third)
            const_cast<TextureRef*>(third)->bind_stages(shader_sampler_stages(*pixel, kVarSpecularMap),
                                                        kPassFilterClass, true, context);
    }
    // The quad is shifted by the texel offsets, so that its pixels sample the texel centres.
    const RenderCoreSettings& s = render_settings().core;
    const float width = static_cast<float>(target.width > 0 ? target.width : 1);
    const float height = static_cast<float>(target.height > 0 ? target.height : 1);
    // Every pixel of the target is written as the shader gives it: no alpha
    // test, blend, depth test, culling or fog left over from the scene's
    // passes, and no depth, which nothing reads.
    PassState& pass = shader_set_->pass_state();
    const PassState scene = pass;
    pass.fog_mode = PassState::kFogOff;
    pass.alpha_mode = PassState::kAlphaOff;
    pass.blend_mode = PassState::kBlendOpaqueNoDepthWrite;
    pass.cull_mode = PassState::kCullNone;
    pass.depth_function = PassState::kDepthAlways;
    pass.reset_applied();
    const bool drawn =
        fill_fullscreen_quad(still_frame_buffer_,
                             kScreenWidth / 2 + kScreenWidth * s.hdr_texel_x_offset / width,
                             kScreenHeight / 2 + kScreenHeight * s.hdr_texel_y_offset / height) &&
        render_fullscreen_pass();
    // The scene's modes come back and are sent again at their next apply.
    pass = scene;
    pass.alpha_applied = pass.blend_applied = pass.cull_applied = pass.depth_applied = 0;
    const bool ended = target.end_render();
    return drawn && ended;
}

ProcHDR* RenderCore::hdr_target(int32_t slot) const {
    return dynamic_cast<ProcHDR*>(texture_set_[slot].current_handler());
}

void RenderCore::set_up_effect_item(const char* name, const char* texture, int32_t order,
                                    uint32_t blend_flag) {
    RenderOverlay& items = overlay();
    OverlayItem* item = items.find_item(name);
    if (!item) item = items.create_item(name);
    if (!item) return;
    // The item keeps its texture from frame to frame; only a new target re-binds it.
    const TextureRef* current = items.item_texture(*item);
    if (!current || std::strcmp(current->name.c_str(), texture) != 0) items.set_item_texture(*item, texture);
    OverlayItemFields fields = items.item_fields(*item);
    fields.color = {0.5f, 0.5f, 0.5f, 1.0f};
    fields.x = 0.0f;
    fields.y = 0.0f;
    fields.width = kScreenWidth;
    fields.height = kScreenHeight;
    uint32_t& flags = fields.image_flags;
    flags &= ~(BatchTextureState::kBit2 | BatchTextureState::kBit3);
    flags |= BatchTextureState::kBit12;
    flags &= ~(BatchTextureState::kAdditive | BatchTextureState::kPremultiplied);
    flags |= blend_flag;
    fields.order = order;
    items.set_item_fields(*item, fields);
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
    // Bloom first: with the depth of field on too, the depth of field's pass
    // adds the glow, and its one item shows both over the screen.
    const bool bloom_drawn = bloom && h3 && h4 && h5;
    if (bloom_drawn) {
        const bool blurs = !s.hdr_disable_bloom_blur && !s.hdr_debug_downscale;
        if (blurs && !blur_pair(*h5, r3, *h4, r5, s.hdr_bloom_downsample_power, s.hdr_bloom_bloor_offset_x,
                                s.hdr_bloom_bloor_offset_y, s.hdr_bloom_blur_gaussian_coeff))
            return false;
        if (!h5->render_bright(r4)) return log_error("Can't render bright in Bloom scene");
        if (blurs && !blur_pair(*h4, r5, *h5, r4, 0, s.hdr_bloom_bloor_offset_x, s.hdr_bloom_bloor_offset_y,
                                s.hdr_bloom_blur_gaussian_coeff))
            return false;
    }

    bool remove_depth_of_field = true;
    if (depth_of_field && h1 && h2 && pd) {
        if (!s.hdr_disable_depth_blur && !s.hdr_debug_downscale &&
            !blur_pair(*h2, r3, *h1, r2, s.hdr_depth_downscale_power, s.hdr_depth_bloor_offset_x,
                       s.hdr_depth_bloor_offset_y, s.hdr_depth_blur_gaussian_coeff, true))
            return false;
        // Texels sharper than the pixel count by their blur factors, so a sharp
        // foreground's colour does not spread over the blurred background beside it.
        const TextureRef* glow = bloom_drawn ? &r5 : nullptr;
        if (!pd->render_depth_of_field(r3, r1, glow)) return false;
        set_up_effect_item(kDepthOfFieldItem, pd->name(), -2, glow ? BatchTextureState::kPremultiplied : 0);
        remove_depth_of_field = false;
    }

    bool remove_bloom = true;
    if (bloom_drawn && remove_depth_of_field) {
        set_up_effect_item(kBloomItem, h5->name(), -1, BatchTextureState::kAdditive);
        remove_bloom = false;
    }

    if (remove_bloom || remove_depth_of_field) remove_hdr_effects(remove_bloom, remove_depth_of_field);
    state_cache_.set_render_state(kStateColorWriteEnable, kColorWriteRgb);
    return true;
}

void RenderCore::remove_hdr_effects(bool bloom, bool depth_of_field) {
    RenderOverlay& items = overlay();
    if (bloom && items.find_item(kBloomItem)) items.delete_item_by_name(kBloomItem);
    if (depth_of_field && items.find_item(kDepthOfFieldItem)) items.delete_item_by_name(kDepthOfFieldItem);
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

bool RenderCore::render_top_view(ProcTopView& target) {
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    if (!target.texture() && !target.allocate()) return false;
    if (!target.begin_render()) return false;
    reset_current_shaders();
    ShaderGlobals& globals = shader_set_->globals();
    const Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Matrix4 projection =
        top_view_projection(target.area_x, target.area_z, target.area_width, target.area_height);
    globals.view = identity;
    globals.inverse_view = identity;
    globals.projection = projection;
    globals.view_projection = projection;
    state_cache_.set_transform(platform::kTransformWorld, gfx_matrix(identity));
    state_cache_.set_transform(platform::kTransformView, gfx_matrix(identity));
    state_cache_.set_transform(platform::kTransformProjection, gfx_matrix(projection));
    registry_->update_contexts(nullptr);
    registry_->broadcast_target_pass(target.area_x, target.area_z, target.area_value);
    // The camera's matrices back for the passes after.
    globals.copy_camera_matrices(current_render_view());
    state_cache_.set_transform(platform::kTransformView, gfx_matrix(globals.view));
    state_cache_.set_transform(platform::kTransformProjection, gfx_matrix(globals.projection));
    return target.end_render();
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
