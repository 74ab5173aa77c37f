#include "core/render/frame/post_process_targets.h"

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/texture_files.h"

using namespace platform;

namespace {

// Sides below this are not reduced to.
constexpr uint32_t kMinReducedSide = 8;
constexpr int32_t kTargetAttempts = 7;
// Load flags of an imported picture: uncompressed, no mip filter.
constexpr uint32_t kImportLoadFlags =
    DXTextureHandler::kLoadUncompressed | DXTextureHandler::kLoadNoMipFilter;

GfxDevice* current_device() {
    RenderDevice* render_device = RenderDevice::instance();
    return render_device ? render_device->device() : nullptr;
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
    GfxDevice* device = current_device();
    if (!device) return false;
    note_load_option();
    uint32_t made_usage = usage;
    Pool made_pool = pool;
    if (dynamic) {
        made_usage |= kUsageDynamic;
        made_pool = kPoolDefault;
    }
    if (made_usage & kUsageRenderTarget) made_pool = kPoolDefault;
    uint32_t made_width = width > 0 ? static_cast<uint32_t>(width) : 0;
    uint32_t made_height = height > 0 ? static_cast<uint32_t>(height) : 0;
    uint32_t levels = mip_levels;
    Format made_format = format;
    if (failed(check_texture_requirements(*device, &made_width, &made_height, &levels, made_usage,
                                          &made_format, made_pool))) {
        return log_error("ProcRenderTarget: Can't find valid texture format (W=%i H=%i, F=%08X, Usage=%08X).",
                         static_cast<int32_t>(made_width), static_cast<int32_t>(made_height),
                         static_cast<unsigned>(made_format), made_usage);
    }
    Result result = kFail;
    for (int32_t attempt = 0; attempt < kTargetAttempts; ++attempt) {
        GfxRef<Texture> created;
        result = device->create_texture(made_width, made_height, levels, made_usage, made_format, made_pool,
                                        created);
        if (succeeded(result)) {
            SurfaceDesc desc;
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

bool ProcRenderTarget::make_surfaces(GfxDevice& device, Texture& color, uint32_t levels, Pool made_pool) {
    SurfaceDesc desc;
    if (failed(color.get_level_desc(0, desc)))
        return log_error("Couldn't create surface from render target for procedure");
    if (failed(device.create_texture(desc.width, desc.height, levels, kUsageDepthStencil, kFormatD24X8,
                                     made_pool, depth_texture_))) {
        return log_error("Couldn't allocate depthstencil texture for procedure");
    }
    if (failed(color.get_surface_level(0, color_surface_)))
        return log_error("Couldn't create surface from render target for procedure");
    if (failed(depth_texture_->get_surface_level(0, depth_surface_)))
        return log_error("Couldn't create surface from depth stencil for procedure");
    return true;
}

bool ProcRenderTarget::refuse_twice() const {
    if (!texture()) return false;
    log_error("Can't twice allocate %s texture", name());
    return true;
}

bool ProcHDR::capture_back_buffer() {
    if (!texture()) return log_error("First allocate down texture, then render");
    return false;
}

bool ProcHDR::render_blur(int32_t /*power*/, const TextureRef& /*source*/, float /*offset_x*/,
                          float /*offset_y*/, float /*coefficient*/) {
    return false;
}

bool ProcHDR::render_bright(const TextureRef& /*source*/) {
    return false;
}

bool ProcHDR::render_depth_of_field(const TextureRef& /*sharp*/, const TextureRef& /*blurred*/) {
    return false;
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
    usage = kUsageRenderTarget;
    format = kFormatA8R8G8B8;
    pool = kPoolDefault;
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
    usage = kUsageRenderTarget;
    format = kFormatX8R8G8B8;
    pool = kPoolDefault;
    dynamic = false;
    mip_levels = 1;
    if (!create_target()) return log_system_error("Cant allocate procedure texture [%s]", name());
    return true;
}

ProcScreenShotImport::ProcScreenShotImport(const char* name) : ProcRenderTarget(name) {
    format = kFormatX8R8G8B8;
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
    if (!current_device()) return true;
    return allocate();
}
