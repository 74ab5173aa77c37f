/*
 * Steps a frame's texture rectangle through its motion and tests points against it. Frame time
 * waits in pending_time until apply_animation spends it, and sample_hit makes that call first, so
 * the point is tested against the rectangle as it stands now.
 */
#include "core/stillframe/still_frame_item_image.h"

void StillFrameItemImage::reset() {
    u = 0.0f;
    v = 0.0f;
    du = 1.0f;
    dv = 1.0f;
    slot.kind &= ~(StillFrameTextureSlot::kWrapU | StillFrameTextureSlot::kWrapV);
    slot.variant = 0;
    pending_time = 0.0;
    su = sv = sdu = sdv = 0.0f;
    anim_index = anim_speed = anim_frames = 0;
    texture_frame_loop = 0;
    texture_frame_fps = 0.0f;
    texture_frame_pos = 0.0f;
}

void StillFrameItemImage::apply_animation() {
    const bool scrolls = su != 0.0f || sv != 0.0f || sdu != 0.0f || sdv != 0.0f;
    if (scrolls && pending_time != 0.0) {
        const float t = static_cast<float>(pending_time);
        u += su * t;
        v += sv * t;
        du += sdu * t;
        dv += sdv * t;
        if (du < u) u -= 1.0f;
        if (dv < v) v -= 1.0f;
        if (u < 0.0f) u += 1.0f;
        if (v < 0.0f) v += 1.0f;
    }
    pending_time = 0.0;
    if (anim_index >= 0 && anim_frames > 1) {
        // With 4 cells and anim_index 2, du is 0.25 and u is 0.5. This replaces what the scroll
        // gave horizontally; v and dv keep theirs.
        du = 1.0f / static_cast<float>(anim_frames);
        u = du * static_cast<float>(anim_index);
    }
    if (texture_frame_fps != 0.0f) {
        slot.texture.current_frame =
            static_cast<int32_t>(static_cast<float>(slot.texture.frames.count()) * texture_frame_pos);
    }
}

bool StillFrameItemImage::sample_hit(float x, float y) {
    apply_animation();
    return slot.sample_alpha(u + du * x, v + dv * y) > 0;
}
