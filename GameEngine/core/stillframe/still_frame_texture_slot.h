#pragma once

#include <cstdint>

#include "core/render/resources/texture_ref.h"

class DXTextureHandler;
class ImageBuffer;
class StillFrameData;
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
    // Resolves the named texture (with all frames: loads each handler not yet
    // loaded) while the render device exists, and starts a video when no clip
    // is in progress; true when there is nothing to do or the texture service
    // reported a missing texture itself.
    bool allocate_texture(const StillFrameScriptDataItem& item, bool all_frames);
    // Gives the handlers back (a playing clip stops); the name stays.
    bool release_texture();
    // The alpha (0..255) at texture coordinates (u, v), wrapped on the wrap
    // axes and clamped on the others; 255 without a handler or an alpha image.
    int32_t sample_alpha(float u, float v) const;
    // The current handler's decoded image, or none.
    ImageBuffer* current_image() const;
    // A video whose clip is no longer in progress: the item's onAction is
    // sent through the manager (a text item's to its parent), then the
    // texture released, so it fires once; a clip the handler set again plays.
    // False when the handler deleted the item (and so this slot).
    bool check_video_end(StillFrameScriptDataItem& item, StillFrameData& frames);

    // What the scripts' setters do to the kind before setting by name: a
    // plain texture (the variant being "setIndex"'s index), a texture with
    // extra frames (a video stays a video), a video whose shown handler is
    // marked started so it is not started again.
    bool set_plain(const StillFrameScriptDataItem& item, const char* name, int32_t new_variant = 0);
    bool set_animated(const StillFrameScriptDataItem& item, const char* name);
    bool set_video(const StillFrameScriptDataItem& item, const char* name);
    // Stops the movie player's clip when this slot shows a video.
    void stop_video();

    uint32_t kind = 0;
    TextureRef texture;
    int32_t variant = 0;
    // Sets by name so far, counted so the video's end sees a handler's set.
    uint32_t sets = 0;
};
