#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/stillframe/overlay_owner.h"

class ImageBuffer;
class RenderTextureSet;

// The owner of everything drawn: its data, its passes and the overlay.
class RenderCore : public EngineSingleton<RenderCore> {
public:
    RenderCore() = default;
    virtual ~RenderCore() = default;
    RenderCore(const RenderCore&) = delete;
    RenderCore& operator=(const RenderCore&) = delete;

    virtual bool initialize();
    // The render objects; never fails.
    virtual void allocate_render_objects();
    virtual void show_splash();
    // Texture cache, data managers and video playback, once per frame.
    virtual void update();
    virtual void render_frame();
    // Device objects out; callable again.
    virtual void deallocate();
    // The data of the loaded game: referenced textures marked for it, the
    // still frames' device data, sky, rain, models, sprites and particles.
    virtual bool allocate();
    // The texture manager's allocation of every referenced texture (all) or
    // of those marked for it, reporting progress at stage 14 when asked.
    virtual bool allocate_textures(bool all, bool with_progress);
    // One frame of the splash or loading screen: the overlay's still frames.
    virtual bool draw_progress_frame();
    virtual void release();
    // Every slot of the set released at once, in slot order; their names,
    // kinds and address selectors stay, so they can be allocated again.
    void release_texture_refs(RenderTextureSet& set);

    // Save screenshots.
    // The current view drawn into a render target of the size, read back into
    // the image. False when the target cannot be made or read.
    virtual bool render_screenshot(ImageBuffer& image, bool overlay, int32_t width, int32_t height);

    void set_post_processing(bool on) { post_processing_ = on; }
    bool post_processing() const { return post_processing_; }

    OverlayOwner& overlay() { return *overlay_; }
    // Replaces the overlay (tests); null goes back to the built-in one.
    void set_overlay(OverlayOwner* overlay) { overlay_ = overlay ? overlay : &own_overlay_; }

private:
    bool post_processing_ = false;
    OverlayOwner own_overlay_;
    OverlayOwner* overlay_ = &own_overlay_;
};
