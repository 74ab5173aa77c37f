#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/render/frame/batch_records.h"

class CurrentTime;

// The render core's overlay: the still frames, the console and the input box
// over the scene. The still frames' overlay implements it and the game core
// installs that with the render core; without one the render core keeps the
// flags of a plain one, which has no images.
class RenderOverlay : public EngineSingleton<RenderOverlay> {
public:
    // Bits of the flag word.
    static constexpr uint32_t kStillFramesShown = 0x1;
    static constexpr uint32_t kStillFrameBufferAllocated = 0x2;
    static constexpr uint32_t kStillFrameDeviceData = 0x4;

    virtual ~RenderOverlay() = default;
    // Still-frame physics, still frames and the console, once per frame.
    virtual void update(const CurrentTime& /*time*/) {}
    // The still-frame draw pass: 1 before the batch's flush, 0 after it.
    virtual void render_still_frames(int32_t /*pass*/) {}

    // The overlay's images by name: the one of the name, or null.
    virtual OverlayQuad* find_image(const char* /*name*/) { return nullptr; }
    // A new image under the name; null when none can be made.
    virtual OverlayQuad* create_image(const char* /*name*/) { return nullptr; }
    // Deletes the image of the name, when there is one.
    virtual void delete_image_by_name(const char* /*name*/) {}
    // Deletes the image, when it is one of the overlay's.
    virtual void delete_image(OverlayQuad* /*image*/) {}
    // Deletes every image.
    virtual void clear_images() {}
    // Shows the texture of that resource name on the image; a plain overlay
    // only keeps the name.
    virtual bool set_image_texture(OverlayQuad& image, const char* name) {
        image.texture_name.assign(name);
        return true;
    }

    bool still_frames_shown() const { return (flags & kStillFramesShown) != 0; }

    uint32_t flags = kStillFramesShown;
};
