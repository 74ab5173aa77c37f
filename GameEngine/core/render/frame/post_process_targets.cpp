#include "core/render/frame/post_process_targets.h"

#include "core/foundation/logger.h"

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
    return false;
}

bool ProcRenderTarget::refuse_twice() const {
    return texture() != nullptr;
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

ProcDepth::ProcDepth() : ProcRenderTarget("procdepth") {}

bool ProcDepth::allocate() {
    return false;
}

ProcScreenShotExport::ProcScreenShotExport() : ProcRenderTarget("procsavescreenshot") {}

bool ProcScreenShotExport::allocate() {
    return false;
}

ProcScreenShotImport::ProcScreenShotImport(const char* name) : ProcRenderTarget(name) {}

bool ProcScreenShotImport::allocate() {
    return image_.data_size() == 0;
}

bool ProcScreenShotImport::import_image(const ImageBuffer& image) {
    return image_.copy_from(image);
}
