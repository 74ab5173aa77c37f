// The render core's screen effects: bloom and depth of field drawn by
// full-screen passes into their targets, and shown by the overlay's items.

#include <cmath>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_view.h"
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

}  // namespace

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

const DXTextureHandler* RenderCore::effects_item_texture() {
    RenderOverlay& items = overlay();
    OverlayItem* item = items.find_item(kDepthOfFieldItem);
    const TextureRef* texture = item ? items.item_texture(*item) : nullptr;
    return texture ? texture->current_handler() : nullptr;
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
