/*
 * Creates and fills the textures behind the full-screen effects, water mirror, rain map, depth
 * pass and screenshots. Each allocate refuses a target that already holds a texture, then settles
 * size and format for create_target, except that an imported picture is loaded from memory. The
 * ProcHDR passes check their sources, put sizes and steps into a PassTapPlan and leave the drawing
 * to RenderCore::render_target_pass. The mirror draws the scene itself between begin_render and
 * end_render, at most once for each plane set.
 */
#include "core/render/frame/post_process_targets.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/logger.h"
#include "core/foundation/math_constants.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/fixed_aspect_viewport.h"
#include "core/render/frame/reflection_camera.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/texture_ref.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/texture_files.h"

namespace {

// Load flags of an imported picture: uncompressed, no mip filter.
constexpr uint32_t kImportLoadFlags =
    DXTextureHandler::kLoadUncompressed | DXTextureHandler::kLoadNoMipFilter;

constexpr uint32_t kTextureStages = 16;
constexpr int32_t kBlurPixelSlot = 5;
constexpr int32_t kCopyPixelSlot = 8;
constexpr int32_t kCombinePixelSlot = 10;
constexpr int32_t kPoissonDebugPixelSlot = 11;
constexpr int32_t kCombineGlowPixelSlot = 13;

// The size of level 0 of the reference's loaded texture; false without one.
bool loaded_size(const TextureRef& reference, float& width, float& height) {
    DXTextureHandler* handler = reference.current_handler();
    auto* texture = handler ? static_cast<platform::Texture*>(handler->texture()) : nullptr;
    platform::Surface* level = texture ? texture->level(0) : nullptr;
    if (!level) return false;
    width = static_cast<float>(level->width());
    height = static_cast<float>(level->height());
    return true;
}

// The back buffer's format; unknown without a device.
platform::Format back_buffer_format() {
    platform::GfxDevice* device = current_gfx_device();
    return device ? device->present_parameters().back_buffer_format : platform::kFormatUnknown;
}

// Sizes and formats shared by the environment-sized targets.
bool allocate_sized(ProcRenderTarget& target) {
    if (target.width < 1 || target.height < 1)
        return log_error("Setup texture [%s] first. Fail allocate", target.name());
    // The format found is stored in the target, so a later allocation keeps it.
    if (target.format == platform::kFormatUnknown) target.format = back_buffer_format();
    target.usage = platform::kUsageRenderTarget;
    target.pool = platform::kPoolDefault;
    target.dynamic = false;
    target.mip_levels = 1;
    if (!target.create_target()) return log_error("Cant allocate procedure texture [%s]", target.name());
    return true;
}

}  // namespace

bool ProcHDR::allocate() {
    if (refuse_twice()) return false;
    return allocate_sized(*this);
}

bool ProcScreenShot::allocate() {
    if (refuse_twice()) return false;
    const RenderDevice* render_device = RenderDevice::instance();
    // Read again at each allocation, so a new back buffer size is followed. Without a render
    // device a first allocation still has -1 x -1, which allocate_sized refuses.
    if (render_device) {
        width = static_cast<int32_t>(render_device->back_buffer_width());
        height = static_cast<int32_t>(render_device->back_buffer_height());
    }
    if (!allocate_sized(*this)) return false;
    // The copy's result is not passed on: the texture exists either way, and capture_back_buffer
    // can be called again to fill it.
    capture_back_buffer();
    return true;
}

bool ProcMirror::allocate() {
    if (refuse_twice()) return false;
    return allocate_sized(*this);
}

bool ProcHDR::capture_back_buffer() {
    if (!texture()) return log_error("First allocate down texture, then render");
    RenderDevice* render_device = RenderDevice::instance();
    platform::GfxDevice* device = render_device ? render_device->device() : nullptr;
    if (!device) return false;
    auto* color = static_cast<platform::Texture*>(texture());
    const RenderCore* core = RenderCore::instance();
    const int32_t attempts = core ? core->still_drawing_retries : 1;
    platform::GfxRef<platform::Surface> level;
    // Starting from the still-drawing result lets the loop enter; it asks again only while that
    // answer comes back, and any other result ends it.
    platform::Result taken = platform::kErrWasStillDrawing;
    for (int32_t attempt = 0; attempt < attempts && taken == platform::kErrWasStillDrawing; ++attempt)
        taken = color->get_surface_level(0, level);
    platform::GfxRef<platform::Surface> back_buffer;
    if (platform::failed(taken) ||
        platform::failed(device->get_back_buffer(0, 0, platform::kBackBufferMono, back_buffer)))
        return false;
    platform::Viewport letterboxed;
    letterboxed.width = back_buffer->width();
    letterboxed.height = back_buffer->height();
    // The viewport goes in as the whole back buffer and is fitted to the current mode's shape, so
    // the source rectangle leaves out the bars. A result of x = 0, y = 60 and 800 x 480 gives a
    // source from (0, 60) to (800, 540).
    compute_fixed_aspect_viewport(letterboxed, static_cast<int32_t>(letterboxed.width),
                                  static_cast<int32_t>(letterboxed.height),
                                  render_device->current_mode().width, render_device->current_mode().height);
    const platform::Rect source{static_cast<int32_t>(letterboxed.x), static_cast<int32_t>(letterboxed.y),
                                static_cast<int32_t>(letterboxed.x + letterboxed.width),
                                static_cast<int32_t>(letterboxed.y + letterboxed.height)};
    const platform::Rect dest{0, 0, static_cast<int32_t>(level->width()),
                              static_cast<int32_t>(level->height())};
    // With equal sizes both rectangles are null, which copies the whole surface, bars included;
    // the computed rectangles serve only a target of another size.
    const bool same_size = level->width() == back_buffer->width() && level->height() == back_buffer->height();
    const bool copied = platform::succeeded(
        device->stretch_rect(back_buffer.get(), same_size ? nullptr : &source, level.get(),
                             same_size ? nullptr : &dest, platform::kTexfNone));
    state_flags |= kStateHasAlpha;
    return copied;
}

bool ProcHDR::render_blur(int32_t power, const TextureRef& source, float offset_x, float offset_y,
                          float coefficient, bool weigh_by_alpha) {
    float source_width = 0.0f;
    float source_height = 0.0f;
    if (!texture() || !loaded_size(source, source_width, source_height))
        return log_error("Can't generate [%s] procedure texture: source not allocated", name());
    RenderCore* core = RenderCore::instance();
    if (!core) return false;
    // Only a negative power changes the steps: -2 gives a scale of 4, so an offset of 2 becomes
    // 0.5. The cap of 30 keeps the shifted 1 within a positive int.
    if (power < 0) {
        // The source counts as 2^-power times larger.
        const float scale = static_cast<float>(1 << std::min(-power, 30));
        offset_x /= scale;
        offset_y /= scale;
    }
    PassTapPlan plan;
    plan.source_width = source_width;
    plan.source_height = source_height;
    plan.step_x = offset_x;
    plan.step_y = offset_y;
    plan.coefficient = coefficient;
    plan.poisson_width = source_width;
    plan.poisson_height = source_height;
    plan.low_width = static_cast<float>(width);
    plan.low_height = static_cast<float>(height);
    plan.alpha_weight = weigh_by_alpha ? 1.0f : 0.0f;
    return core->render_target_pass(*this, kBlurPixelSlot, source, nullptr, plan);
}

// Runs the pass of kCopyPixelSlot over the source. Steps, coefficient and alpha weight keep the
// defaults of PassTapPlan, so just the sizes are filled in.
bool ProcHDR::render_bright(const TextureRef& source) {
    float source_width = 0.0f;
    float source_height = 0.0f;
    if (!texture() || !loaded_size(source, source_width, source_height))
        return log_error("Can't generate [%s] procedure texture: source not allocated", name());
    RenderCore* core = RenderCore::instance();
    if (!core) return false;
    PassTapPlan plan;
    plan.source_width = plan.poisson_width = source_width;
    plan.source_height = plan.poisson_height = source_height;
    plan.low_width = static_cast<float>(width);
    plan.low_height = static_cast<float>(height);
    return core->render_target_pass(*this, kCopyPixelSlot, source, nullptr, plan);
}

bool ProcHDR::render_depth_of_field(const TextureRef& sharp, const TextureRef& blurred,
                                    const TextureRef* glow) {
    float sharp_width = 0.0f;
    float sharp_height = 0.0f;
    float blurred_width = 0.0f;
    float blurred_height = 0.0f;
    if (!texture() || !loaded_size(sharp, sharp_width, sharp_height))
        return log_error("Can't generate [%s] procedure texture: full source not allocated", name());
    if (!loaded_size(blurred, blurred_width, blurred_height))
        return log_error("Can't generate [%s] procedure texture: blur source not allocated", name());
    RenderCore* core = RenderCore::instance();
    if (!core) return false;
    const RenderCoreSettings& s = render_settings().core;
    PassTapPlan plan;
    plan.source_width = plan.poisson_width = sharp_width;
    plan.source_height = plan.poisson_height = sharp_height;
    plan.step_x = s.hdr_depth_bloor_offset_x;
    plan.step_y = s.hdr_depth_bloor_offset_y;
    // The low size is the blurred source's here, while the blur and bright passes put the target's
    // own size in these fields.
    plan.low_width = blurred_width;
    plan.low_height = blurred_height;
    float glow_width = 0.0f;
    float glow_height = 0.0f;
    // A glow that is given must be loaded. Its size is read for this check alone and does not
    // enter the plan.
    if (glow && !loaded_size(*glow, glow_width, glow_height))
        return log_error("Can't generate [%s] procedure texture: glow source not allocated", name());
    // The debug setting overrides both combine slots, while a glow is still passed on.
    int32_t slot = glow ? kCombineGlowPixelSlot : kCombinePixelSlot;
    if (s.hdr_debug_poisson) slot = kPoissonDebugPixelSlot;
    return core->render_target_pass(*this, slot, sharp, &blurred, plan, glow);
}

void ProcMirror::set_plane(const float normal[3], const float point[3]) {
    for (int32_t i = 0; i < 3; ++i) {
        plane_normal[i] = normal[i];
        plane_point[i] = point[i];
    }
    plane_set = true;
}

bool ProcMirror::render() {
    if (!texture()) return false;
    if (!plane_set) return true;
    // Cleared before drawing, so each plane serves one pass, even a failed one. Until set_plane is
    // called again, render leaves the texture as it is.
    plane_set = false;
    return render_reflection();
}

// begin_render has already cleared the target when the camera is asked for, so without a
// RenderCore, a camera or a successful begin_reflection the picture comes out empty. end_render
// still has to run then, to close the scene and bring back the old target.
bool ProcMirror::render_reflection() {
    if (!begin_render()) return false;
    RenderCore* core = RenderCore::instance();
    ReflectionCamera* camera = ReflectionCamera::instance();
    if (core && camera) {
        const CurrentTime time;
        const Vector3 point{plane_point[0], plane_point[1], plane_point[2]};
        const Vector3 normal{plane_normal[0], plane_normal[1], plane_normal[2]};
        if (camera->begin_reflection(point, normal, time)) {
            // The mirrored camera is now the current one.
            const RenderView view = current_render_view();
            core->registry().update_contexts(&view.pose);
            core->render_scene_for_camera_mode(CAMERA_KIND_FOLLOW_MODE, &view, true);
            // Batched geometry has to go out while the mirrored camera and this target are still
            // set; after end_reflection it would be drawn from the normal view.
            core->dynamic_batch().flush();
            camera->end_reflection();
        }
    }
    return end_render();
}

ProcTopView::ProcTopView(const char* name) : ProcRenderTarget(name) {
    format = platform::kFormatA8R8G8B8;
}

bool ProcTopView::allocate() {
    if (refuse_twice()) return false;
    // No pool is chosen here, since create_target moves a render target to the default pool.
    usage = platform::kUsageRenderTarget;
    format = platform::kFormatA8R8G8B8;
    dynamic = true;
    mip_levels = 1;
    if (!create_target()) return log_error("Cant allocate procedure texture [%s]", name());
    return true;
}

// Row 3 holds the offsets, as for a row vector multiplied from the left. The area's origin lands
// in the middle of the screen: with area_x = 100 and width = 50, x = 100 gives 4 - 4 = 0 and x =
// 125 gives 5 - 4 = 1, so the area reaches half its width to either side.
Matrix4 top_view_projection(float area_x, float area_z, float width, float height) {
    const float w = width != 0.0f ? width : 1.0f;
    const float h = height != 0.0f ? height : 1.0f;
    Matrix4 m{};
    m.m[0][0] = 2.0f / w;
    m.m[3][0] = -2.0f * area_x / w;
    m.m[2][1] = -2.0f / h;
    m.m[3][1] = 2.0f * area_z / h;
    // Height becomes depth, higher meaning nearer: y = 1000 gives 0, y = 0 gives 0.5 and y = -1000
    // gives 1. Heights beyond these fall outside the depth range.
    m.m[1][2] = -0.0005f;
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

ProcDepth::ProcDepth() : ProcRenderTarget("procdepth") {
    // Makes begin_render clear to 0 here instead of to RenderCore's target_clear_color.
    use_own_clear_color = true;
    clear_color = 0;
}

bool ProcDepth::allocate() {
    if (refuse_twice()) return false;
    RenderDevice* render_device = RenderDevice::instance();
    if (render_device) {
        width = static_cast<int32_t>(render_device->back_buffer_width());
        height = static_cast<int32_t>(render_device->back_buffer_height());
    }
    usage = platform::kUsageRenderTarget;
    format = platform::kFormatA8R8G8B8;
    pool = platform::kPoolDefault;
    dynamic = false;
    mip_levels = 1;
    if (!create_target()) return log_error("Cant allocate procedure texture [%s]", name());
    return true;
}

ProcScreenShotExport::ProcScreenShotExport() : ProcRenderTarget("procsavescreenshot") {}

bool ProcScreenShotExport::allocate() {
    if (texture()) return log_system_error("Can't twice allocate %s texture", name());
    // create_target writes the size it really got into width and height, so each allocation starts
    // again from the wanted screenshot size.
    width = screenshot_width;
    height = screenshot_height;
    usage = platform::kUsageRenderTarget;
    format = platform::kFormatX8R8G8B8;
    pool = platform::kPoolDefault;
    dynamic = false;
    mip_levels = 1;
    if (!create_target()) return log_system_error("Cant allocate procedure texture [%s]", name());
    return true;
}

ProcScreenShotImport::ProcScreenShotImport(const char* name) : ProcRenderTarget(name) {
    format = platform::kFormatX8R8G8B8;
    uses_depth = false;
}

bool ProcScreenShotImport::allocate() {
    if (refuse_twice()) return false;
    if (!image_.pixels() || image_.data_size() <= 0) return true;
    // The loader is given one block, header and pixels together, so the header has to be written
    // first and its size added to that of the data.
    image_.make_tga_header();
    const uint32_t size = static_cast<uint32_t>(image_.data_size() + ImageBuffer::kHeaderSize);
    if (!load_from_memory(image_.buffer(), size, kImportLoadFlags))
        return log_error("Cant allocate procedure texture [%s]", name());
    return true;
}

// The copy comes first, so a failed one leaves the old texture in place. After it the old texture
// has to go, because allocate refuses a target that still holds one.
bool ProcScreenShotImport::import_image(const ImageBuffer& image) {
    if (!image_.copy_from(image)) return false;
    release_texture();
    // Without a device the picture waits for the next allocation.
    if (!current_gfx_device()) return true;
    return allocate();
}
