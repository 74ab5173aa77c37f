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

constexpr int32_t kTargetAttempts = 7;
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
    if (target.format == platform::kFormatUnknown) target.format = back_buffer_format();
    target.usage = platform::kUsageRenderTarget;
    target.pool = platform::kPoolDefault;
    target.dynamic = false;
    target.mip_levels = 1;
    if (!target.create_target()) return log_error("Cant allocate procedure texture [%s]", target.name());
    return true;
}

// A zero or negative width is the narrowest Gaussian: all weight at the centre
// (the formula itself would give no number).
float gaussian(float x, float y, float sigma) {
    if (!(sigma > 0.0f)) return x == 0.0f && y == 0.0f ? 1.0f : 0.0f;
    const float variance = sigma * sigma;
    return std::exp(-(x * x + y * y) / (2.0f * variance)) / std::sqrt(2.0f * kPi * variance);
}

}  // namespace

ProcRenderTarget::ProcRenderTarget(const char* name) : ProcTexMap(name) {
    width = 1;
    height = 1;
    mip_levels = 1;
}

ProcRenderTarget::~ProcRenderTarget() {
    release_extra();
}

void ProcRenderTarget::release_extra() {
    color_surface_.reset();
    depth_surface_.reset();
    depth_texture_.reset();
}

bool ProcRenderTarget::create_target() {
    color_surface_.reset();
    depth_surface_.reset();
    depth_texture_.reset();
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    note_load_option();
    uint32_t made_usage = usage;
    platform::Pool made_pool = pool;
    if (dynamic) {
        made_usage |= platform::kUsageDynamic;
        made_pool = platform::kPoolDefault;
    }
    if (made_usage & platform::kUsageRenderTarget) made_pool = platform::kPoolDefault;
    uint32_t made_width = width > 0 ? static_cast<uint32_t>(width) : 0;
    uint32_t made_height = height > 0 ? static_cast<uint32_t>(height) : 0;
    uint32_t levels = mip_levels;
    platform::Format made_format = format;
    if (platform::failed(platform::check_texture_requirements(*device, &made_width, &made_height, &levels,
                                                              made_usage, &made_format, made_pool))) {
        return log_error("ProcRenderTarget: Can't find valid texture format (W=%i H=%i, F=%08X, Usage=%08X).",
                         static_cast<int32_t>(made_width), static_cast<int32_t>(made_height),
                         static_cast<unsigned>(made_format), made_usage);
    }
    platform::Result result = platform::kFail;
    for (int32_t attempt = 0; attempt < kTargetAttempts; ++attempt) {
        platform::GfxRef<platform::Texture> created;
        result = device->create_texture(made_width, made_height, levels, made_usage, made_format, made_pool,
                                        created);
        if (platform::succeeded(result)) {
            platform::SurfaceDesc desc;
            if (succeeded(created->get_level_desc(0, desc))) {
                width = static_cast<int32_t>(desc.width);
                height = static_cast<int32_t>(desc.height);
            }
            format = made_format;
            if (renderable && !make_surfaces(*device, *created, levels, made_pool)) {
                release_extra();
                return false;
            }
            set_texture(std::move(created));
            return true;
        }
        made_width /= 2;
        made_height /= 2;
        if (made_width < kMinReducedSide || made_height < kMinReducedSide) {
            log_message("Can't reduce image [%s] more", name());
            break;
        }
        log_message("Reduce image [%s] size to %ix%i", name(), static_cast<int32_t>(made_width),
                    static_cast<int32_t>(made_height));
    }
    return log_system_error("Cannot allocate texture [%s]. Reason: [%s]", name(), get_d3d_error_text(result));
}

bool ProcRenderTarget::make_surfaces(platform::GfxDevice& device, platform::Texture& color, uint32_t levels,
                                     platform::Pool made_pool) {
    platform::SurfaceDesc desc;
    if (platform::failed(color.get_level_desc(0, desc)))
        return log_error("Couldn't create surface from render target for procedure");
    if (platform::failed(device.create_texture(desc.width, desc.height, levels, platform::kUsageDepthStencil,
                                               depth_format, made_pool, depth_texture_))) {
        return log_error("Couldn't allocate depthstencil texture for procedure");
    }
    if (failed(color.get_surface_level(0, color_surface_)))
        return log_error("Couldn't create surface from render target for procedure");
    if (failed(depth_texture_->get_surface_level(0, depth_surface_)))
        return log_error("Couldn't create surface from depth stencil for procedure");
    return true;
}

namespace {

// What a begin has changed on the device, put back when the begin fails: the
// scene it began, the render target, viewport and depth surface it replaced.
class BeginUndo {
public:
    BeginUndo(platform::GfxDevice& device, platform::GfxRef<platform::Surface>& target,
              const platform::Viewport& viewport, platform::GfxRef<platform::Surface>& depth)
        : device_(device), target_(target), viewport_(viewport), depth_(depth) {}
    ~BeginUndo() {
        if (committed_) return;
        if (target_set) {
            device_.set_render_target(0, target_.get());
            device_.set_viewport(viewport_);
        }
        if (depth_set) device_.set_depth_stencil_surface(depth_.get());
        device_.end_scene();
        target_.reset();
        depth_.reset();
    }
    BeginUndo(const BeginUndo&) = delete;
    BeginUndo& operator=(const BeginUndo&) = delete;

    bool commit() { return committed_ = true; }

    bool target_set = false;
    bool depth_set = false;

private:
    platform::GfxDevice& device_;
    platform::GfxRef<platform::Surface>& target_;
    const platform::Viewport& viewport_;
    platform::GfxRef<platform::Surface>& depth_;
    bool committed_ = false;
};

}  // namespace

bool ProcRenderTarget::begin_render(const platform::Viewport* area, bool clear) {
    platform::GfxDevice* device = current_gfx_device();
    if (!renderable || !device) return false;
    if (!texture()) return log_error("First allocate render target texture, then render");
    for (uint32_t stage = 0; stage < kTextureStages; ++stage) device->set_texture(stage, nullptr);
    device->begin_scene();
    saved_target_.reset();
    saved_depth_.reset();
    BeginUndo undo(*device, saved_target_, saved_viewport_, saved_depth_);
    if (platform::failed(device->get_render_target(0, saved_target_)))
        return log_error("Couldn't get previous Render Target before beginning procedure render");
    if (platform::failed(device->get_viewport(saved_viewport_)))
        return log_error("Couldn't get previous Viewport before beginning procedure render");
    // The target first: the device refuses a viewport larger than its current target.
    if (platform::failed(device->set_render_target(0, color_surface_.get())))
        return log_error("Couldn't set Render Target before beginning procedure render");
    undo.target_set = true;
    platform::Viewport whole;
    whole.width = static_cast<uint32_t>(width > 0 ? width : 0);
    whole.height = static_cast<uint32_t>(height > 0 ? height : 0);
    whole.min_z = 0.0f;
    whole.max_z = 1.0f;
    if (platform::failed(device->set_viewport(area ? *area : whole)))
        return log_error("Couldn't set Viewport before beginning procedure render");
    uint32_t clear_flags = 0;
    if (clears_color) clear_flags |= platform::kClearTarget;
    if (uses_depth) {
        if (platform::failed(device->get_depth_stencil_surface(saved_depth_)))
            return log_error("Couldn't get DepthStencil surface before beginning procedure render");
        if (platform::failed(device->set_depth_stencil_surface(depth_surface_.get())))
            return log_error("Couldn't set DepthStencil surface before beginning procedure render");
        undo.depth_set = true;
        // Neither depth format made here has a stencil to clear.
        clear_flags |= platform::kClearZBuffer;
    }
    RenderCore* core = RenderCore::instance();
    const uint32_t color = use_own_clear_color || !core ? clear_color : core->target_clear_color;
    if (clear && clear_flags) device->clear(0, nullptr, clear_flags, color, 1.0f, 0);
    return undo.commit();
}

bool ProcRenderTarget::end_render() {
    platform::GfxDevice* device = current_gfx_device();
    if (!renderable || !device) return false;
    device->end_scene();
    bool restored = true;
    if (platform::failed(device->set_render_target(0, saved_target_.get())))
        restored = log_error("Couldn't set previous render target back");
    if (restored && platform::failed(device->set_viewport(saved_viewport_)))
        restored = log_error("Couldn't set previous viewport back");
    if (restored && uses_depth && platform::failed(device->set_depth_stencil_surface(saved_depth_.get())))
        restored = log_error("Couldn't set previous DepthStencil back");
    saved_target_.reset();
    saved_depth_.reset();
    return restored;
}

platform::Viewport shadow_split_tile(int32_t split, int32_t atlas_width, int32_t atlas_height) {
    const int32_t tile_width = std::max(atlas_width, 0) / kShadowAtlasColumns;
    const int32_t tile_height = std::max(atlas_height, 0) / kShadowAtlasRows;
    platform::Viewport tile;
    tile.x = static_cast<uint32_t>(split % kShadowAtlasColumns * tile_width);
    tile.y = static_cast<uint32_t>(split / kShadowAtlasColumns % kShadowAtlasRows * tile_height);
    tile.width = static_cast<uint32_t>(tile_width);
    tile.height = static_cast<uint32_t>(tile_height);
    tile.min_z = 0.0f;
    tile.max_z = 1.0f;
    return tile;
}

bool render_shadow_split(TextureRef& target, int32_t split, bool (*draw_casters)(void* user), void* user) {
    RenderCore* core = RenderCore::instance();
    if (core) core->apply_shadow_split_samplers();
    auto* atlas = dynamic_cast<ProcRenderTarget*>(target.handler);
    if (!atlas || !atlas->texture() || !current_gfx_device()) return false;
    if (split < 0 || split >= kShadowAtlasColumns * kShadowAtlasRows) return false;
    const platform::Viewport tile = shadow_split_tile(split, atlas->width, atlas->height);
    // The first split clears the whole atlas at once, which the software
    // rasteriser does far faster than four clears of a tile each; the others
    // draw into their tiles cleared so.
    if (split == 0) {
        if (!atlas->begin_render()) return false;
        if (platform::failed(current_gfx_device()->set_viewport(tile))) {
            atlas->end_render();
            return log_error("Couldn't set the shadow split's viewport");
        }
    } else if (!atlas->begin_render(&tile, false)) {
        return false;
    }
    // Only the depth of the casters is read: their draws write no colour,
    // and whatever pass comes next gets its colour writes back as they were.
    RenderStateCache* cache = core ? &core->state_cache() : nullptr;
    const uint32_t color_writes = cache ? cache->desired_render_state(kStateColorWriteEnable) : 0;
    if (cache) cache->set_render_state(kStateColorWriteEnable, 0);
    if (draw_casters) draw_casters(user);
    atlas->end_render();
    if (cache) {
        cache->set_render_state(kStateColorWriteEnable, color_writes);
        cache->commit();
    }
    return true;
}

void gaussian_taps(int32_t count, float width, float height, float step_x, float step_y, float sigma,
                   PassTap* taps) {
    if (count < 1 || !taps) return;
    const float du = width > 0.0f ? step_x / width : 0.0f;
    const float dv = height > 0.0f ? step_y / height : 0.0f;
    const float a = du > 0.0f ? 1.0f : 0.0f;
    const float b = dv > 0.0f ? 1.0f : 0.0f;
    taps[0] = {0.0f, 0.0f, 2.0f * gaussian(0.0f, 0.0f, sigma)};
    int32_t filled = 1;
    for (int32_t i = 1; filled < count; i += 2) {
        const float fi = static_cast<float>(i);
        taps[filled++] = {fi * du, fi * dv, 2.0f * gaussian(fi * a, fi * b, sigma)};
        if (filled < count) taps[filled++] = {-fi * du, -fi * dv, 2.0f * gaussian(-fi * a, -fi * b, sigma)};
    }
    float sum = 0.0f;
    for (int32_t k = 0; k < count; ++k) sum += taps[k].weight;
    if (sum > 0.0f)
        for (int32_t k = 0; k < count; ++k) taps[k].weight /= sum;
}

void poisson_taps(float width, float height, float offset_x, float offset_y, PassTap* taps) {
    static const float kDisc[kPoissonTapCount][2] = {
        {-0.326212f, -0.40581f}, {-0.840144f, -0.07358f}, {-0.695914f, 0.457137f}, {-0.203345f, 0.620716f},
        {0.96234f, -0.194983f},  {0.473434f, -0.480026f}, {0.519456f, 0.767022f},
    };
    const float su = width > 0.0f ? offset_x / width : 0.0f;
    const float sv = height > 0.0f ? offset_y / height : 0.0f;
    for (int32_t k = 0; k < kPoissonTapCount; ++k) taps[k] = {kDisc[k][0] * su, kDisc[k][1] * sv, 0.0f};
}

bool ProcRenderTarget::refuse_twice() const {
    if (!texture()) return false;
    log_error("Can't twice allocate %s texture", name());
    return true;
}

bool ProcHDR::allocate() {
    if (refuse_twice()) return false;
    return allocate_sized(*this);
}

bool ProcScreenShot::allocate() {
    if (refuse_twice()) return false;
    const RenderDevice* render_device = RenderDevice::instance();
    if (render_device) {
        width = static_cast<int32_t>(render_device->back_buffer_width());
        height = static_cast<int32_t>(render_device->back_buffer_height());
    }
    if (!allocate_sized(*this)) return false;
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
    compute_fixed_aspect_viewport(letterboxed, static_cast<int32_t>(letterboxed.width),
                                  static_cast<int32_t>(letterboxed.height),
                                  render_device->current_mode().width, render_device->current_mode().height);
    const platform::Rect source{static_cast<int32_t>(letterboxed.x), static_cast<int32_t>(letterboxed.y),
                                static_cast<int32_t>(letterboxed.x + letterboxed.width),
                                static_cast<int32_t>(letterboxed.y + letterboxed.height)};
    const platform::Rect dest{0, 0, static_cast<int32_t>(level->width()),
                              static_cast<int32_t>(level->height())};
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
    plan.low_width = blurred_width;
    plan.low_height = blurred_height;
    float glow_width = 0.0f;
    float glow_height = 0.0f;
    if (glow && !loaded_size(*glow, glow_width, glow_height))
        return log_error("Can't generate [%s] procedure texture: glow source not allocated", name());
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
    plane_set = false;
    return render_reflection();
}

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
    usage = platform::kUsageRenderTarget;
    format = platform::kFormatA8R8G8B8;
    dynamic = true;
    mip_levels = 1;
    if (!create_target()) return log_error("Cant allocate procedure texture [%s]", name());
    return true;
}

Matrix4 top_view_projection(float area_x, float area_z, float width, float height) {
    const float w = width != 0.0f ? width : 1.0f;
    const float h = height != 0.0f ? height : 1.0f;
    Matrix4 m{};
    m.m[0][0] = 2.0f / w;
    m.m[3][0] = -2.0f * area_x / w;
    m.m[2][1] = -2.0f / h;
    m.m[3][1] = 2.0f * area_z / h;
    m.m[1][2] = -0.0005f;
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

ProcDepth::ProcDepth() : ProcRenderTarget("procdepth") {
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
    image_.make_tga_header();
    const uint32_t size = static_cast<uint32_t>(image_.data_size() + ImageBuffer::kHeaderSize);
    if (!load_from_memory(image_.buffer(), size, kImportLoadFlags))
        return log_error("Cant allocate procedure texture [%s]", name());
    return true;
}

bool ProcScreenShotImport::import_image(const ImageBuffer& image) {
    if (!image_.copy_from(image)) return false;
    release_texture();
    // Without a device the picture waits for the next allocation.
    if (!current_gfx_device()) return true;
    return allocate();
}
