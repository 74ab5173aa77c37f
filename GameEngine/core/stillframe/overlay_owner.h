#pragma once

#include <cstdint>

#include "core/render/frame/render_overlay.h"
#include "core/stillframe/still_frame_data.h"

class CurrentTime;

// The render core's overlay: still frames, the console and the input box. Its
// images are the still-frame items.
class OverlayOwner : public RenderOverlay {
public:
    // Still-frame physics, still frames and the console, once per frame.
    void update(const CurrentTime& time) override;
    // The still-frame draw pass: 1 before the batch's flush, 0 after it.
    void render_still_frames(int32_t pass) override { still_frames.render(pass); }

    OverlayQuad* find_image(const char* name) override { return still_frames.find(name); }
    OverlayQuad* create_image(const char* name) override { return still_frames.create_image(name); }
    void delete_image_by_name(const char* name) override { still_frames.delete_by_name(name); }
    void delete_image(OverlayQuad* image) override;
    void clear_images() override { still_frames.clear(); }
    // The overlay's images are all still-frame items.
    bool set_image_texture(OverlayQuad& image, const char* name) override {
        return StillFrameItemImage::set_texture(static_cast<StillFrameItemImage&>(image), name);
    }

    StillFrameData still_frames;
};
