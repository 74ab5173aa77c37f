#pragma once

#include <cstdint>

#include "core/stillframe/still_frame_texture_slot.h"

class ImageBuffer;
class StillFrameData;
class StillFrameScriptDataItem;

// A frame of a still-frame item (the script class "Frame"): the rectangle of
// its texture it shows, the texture, and how the rectangle moves: scroll
// speeds, a horizontal sprite strip and the texture's own frames. Each item
// has two, its image and its mask.
struct StillFrameItemImage {
    StillFrameItemImage() = default;
    StillFrameItemImage(const StillFrameItemImage&) = delete;
    StillFrameItemImage& operator=(const StillFrameItemImage&) = delete;

    // Back to the defaults; the texture and its video and animated bits stay.
    void reset();
    // Moves the rectangle by the pending time and the sprite strip, and picks
    // the texture's frame; the pending time is spent.
    void apply_animation();
    // Whether the texture is opaque at the local point (x, y in 0..1 across
    // the frame), after the pending animation.
    bool sample_hit(float x, float y);

    // The slot's texture by name, as the render service and scripts set it.
    bool set_texture(const StillFrameScriptDataItem& item, const char* name, int32_t variant = 0) {
        return slot.set_texture(variant, item, name);
    }
    bool allocate_texture(const StillFrameScriptDataItem& item) { return slot.allocate_texture(item, true); }
    bool release_texture() { return slot.release_texture(); }
    bool check_video_end(StillFrameScriptDataItem& item, StillFrameData& frames) {
        return slot.check_video_end(item, frames);
    }
    // The texture's alpha (0..255) at texture coordinates (u, v); 255 without one.
    int32_t sample_alpha(float at_u, float at_v) const { return slot.sample_alpha(at_u, at_v); }
    // The shown texture's decoded image, for shapes built from it; none without one.
    ImageBuffer* current_image() const { return slot.current_image(); }

    float u = 0.0f;
    float v = 0.0f;
    float du = 1.0f;
    float dv = 1.0f;
    StillFrameTextureSlot slot;
    // Seconds of frame time not yet applied to the scroll speeds.
    double pending_time = 0.0;
    // Texture units per second.
    float su = 0.0f;
    float sv = 0.0f;
    float sdu = 0.0f;
    float sdv = 0.0f;
    // The sprite strip: the cell shown, cells per second, cells in the strip.
    int32_t anim_index = 0;
    int32_t anim_speed = 0;
    int32_t anim_frames = 0;
    uint8_t texture_frame_loop = 0;
    float texture_frame_fps = 0.0f;
    // 0..1 across the texture's frame list.
    float texture_frame_pos = 0.0f;
};
