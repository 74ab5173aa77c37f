#include "core/render/frame/post_process_targets.h"

#include "core/foundation/logger.h"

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
