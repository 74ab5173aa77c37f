/*
 * Creates render target textures with their depth textures, and switches the device to drawing
 * into them and back. create_target tries smaller sizes when creation fails, and stores the
 * texture only once the surfaces it needs exist. begin_render keeps the device's old target,
 * viewport and, if used, depth surface in the saved members, and end_render puts them back. Those
 * members hold one set, so a successful begin_render needs its end_render before the same target
 * begins again.
 */
#include "core/render/frame/proc_render_target.h"

#include <utility>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "platform/gfx/gfx_device.h"

namespace {

// The full size and up to six halvings: 1024 could go down to 16, if kMinReducedSide does not stop
// it sooner.
constexpr int32_t kTargetAttempts = 7;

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
    // Usage and pool are worked out in copies, so the target's own settings stay as they were set.
    // Direct3D takes neither dynamic textures nor render targets in the managed pool, hence the
    // switch to the default one.
    uint32_t made_usage = usage;
    platform::Pool made_pool = pool;
    if (dynamic) {
        made_usage |= platform::kUsageDynamic;
        made_pool = platform::kPoolDefault;
    }
    if (made_usage & platform::kUsageRenderTarget) made_pool = platform::kPoolDefault;
    // Without this test the -1 of an unsized target would turn into 4294967295 in the cast.
    uint32_t made_width = width > 0 ? static_cast<uint32_t>(width) : 0;
    uint32_t made_height = height > 0 ? static_cast<uint32_t>(height) : 0;
    uint32_t levels = mip_levels;
    platform::Format made_format = format;
    // The check may change sizes, levels and format through the pointers, and creation goes on
    // with the changed values.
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
            // The real size is stored back, because begin_render builds its viewport from width
            // and height. A request of 640 x 480 that succeeds on the second attempt leaves 320 x
            // 240.
            if (succeeded(created->get_level_desc(0, desc))) {
                width = static_cast<int32_t>(desc.width);
                height = static_cast<int32_t>(desc.height);
            }
            format = made_format;
            // The surfaces come before set_texture: if they fail, the local reference drops the
            // new texture, release_extra drops what was made of them, and the new texture is not
            // stored.
            if (renderable && !make_surfaces(*device, *created, levels, made_pool)) {
                release_extra();
                return false;
            }
            set_texture(std::move(created));
            return true;
        }
        // Both sides are halved together to keep the proportions; reduction ends as soon as either
        // falls below kMinReducedSide.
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
    // Takes the size from the created colour texture, since a depth surface smaller than its
    // render target cannot be used with it.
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
    // The surfaces and the viewport are held by reference because begin_render fills them after
    // this object is made, and the destructor needs those later values.
    BeginUndo(platform::GfxDevice& device, platform::GfxRef<platform::Surface>& target,
              const platform::Viewport& viewport, platform::GfxRef<platform::Surface>& depth)
        : device_(device), target_(target), viewport_(viewport), depth_(depth) {}
    ~BeginUndo() {
        if (committed_) return;
        // Only what was really replaced is put back, the target before its viewport. The scene is
        // ended in either case, as begin_scene comes before this object.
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
    // This target's texture could still be bound for reading, which must not be so while it is
    // drawn into.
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
    // The target's own colour is also used when there is no RenderCore to give the common one.
    const uint32_t color = use_own_clear_color || !core ? clear_color : core->target_clear_color;
    // Depth is cleared to 1, the far end. With clears_color and uses_depth both off there are no
    // flags and nothing is cleared.
    if (clear && clear_flags) device->clear(0, nullptr, clear_flags, color, 1.0f, 0);
    return undo.commit();
}

// To be called only after a begin_render that returned true; a failed one has already ended its
// scene and dropped the saved surfaces. The target goes back before the viewport, and the first
// failure skips the steps after it.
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
    // Released even after a failure, since a kept reference to a default-pool surface would block
    // a device reset.
    saved_target_.reset();
    saved_depth_.reset();
    return restored;
}

bool ProcRenderTarget::refuse_twice() const {
    if (!texture()) return false;
    log_error("Can't twice allocate %s texture", name());
    return true;
}
