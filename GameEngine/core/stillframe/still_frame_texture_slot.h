#pragma once

#include <cstdint>

#include "core/render/resources/texture_ref.h"

class DXTextureHandler;
class StillFrameScriptDataItem;

// A texture on a still frame: the image and mask frames and the particle
// mask each hold one. The kind word says how it is allocated; the reference
// holds the resolved handlers.
struct StillFrameTextureSlot {
    // Bits of the kind word.
    static constexpr uint32_t kWrapU = 0x1;
    static constexpr uint32_t kWrapV = 0x2;
    static constexpr uint32_t kVideo = 0x4;
    static constexpr uint32_t kAnimated = 0x8;
    // Image frame only: drawn in the early overlay pass; skipped by the
    // update while the item is invisible.
    static constexpr uint32_t kEarlyPass = 0x1000;
    static constexpr uint32_t kSkipWhileHidden = 0x8000;

    // Allocation kind flags.
    static constexpr uint32_t kPlainFlags = 0x300;
    static constexpr uint32_t kAnimatedFlags = 0x10300;
    static constexpr uint32_t kVideoFlags = 0x60300;

    StillFrameTextureSlot() = default;
    ~StillFrameTextureSlot() { texture.release(false); }
    StillFrameTextureSlot(const StillFrameTextureSlot&) = delete;
    StillFrameTextureSlot& operator=(const StillFrameTextureSlot&) = delete;

    // "video", "animated texture" or "texture", by the kind word.
    const char* kind_text() const;
    // The handler of the reference's current frame, or none.
    DXTextureHandler* current_handler() const { return texture.current_handler(); }

    // Names the texture (with the variant) and allocates it; false for an
    // empty name, which changes nothing. The same name and variant with a
    // resolved handler change nothing.
    bool set_texture(int32_t new_variant, const StillFrameScriptDataItem& item, const char* name);
    // Resolves the named texture while the render device exists; true when
    // there is nothing to do.
    bool allocate_texture(const StillFrameScriptDataItem& item, bool all_frames);
    bool release_texture();
    // The alpha (0..255) at texture coordinates (u, v); 255 without a handler.
    int32_t sample_alpha(float u, float v) const;
    // A finished video: the item's onAction is sent and the texture released.
    void check_video_end(StillFrameScriptDataItem& item);

    uint32_t kind = 0;
    TextureRef texture;
    int32_t variant = 0;
};
