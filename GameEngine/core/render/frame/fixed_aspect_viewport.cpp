#include "core/render/frame/fixed_aspect_viewport.h"

namespace {

constexpr float kPortraitAspect = 1.25f;

// A back buffer of another shape than the mode's could give a negative
// offset or size; they stop at 0.
uint32_t to_pixels(float value) {
    return value > 0.0f ? static_cast<uint32_t>(value) : 0u;
}

}  // namespace

void compute_fixed_aspect_viewport(platform::Viewport& viewport, int32_t width, int32_t height,
                                   int32_t mode_width, int32_t mode_height) {
    if (mode_height <= 0) return;
    const float mode_aspect = static_cast<float>(mode_width) / static_cast<float>(mode_height);
    const float target = mode_width <= mode_height ? kPortraitAspect : mode_aspect;
    if (target == mode_aspect) return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (target < mode_aspect) {
        viewport.width = to_pixels(target * h);
        viewport.x = to_pixels((w - target * h) / 2.0f);
    } else {
        viewport.height = to_pixels(w / target);
        viewport.y = to_pixels((h - w / target) / 2.0f);
    }
}
