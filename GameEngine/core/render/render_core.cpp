/*
 * Gives the render core's default behaviour: the video device is brought up and frames are begun
 * through the RenderDevice singleton, while the other stages do nothing or report a fixed result.
 * The singleton is looked up again on each use, and a missing one ends the call early.
 */
#include "core/render/render_core.h"

#include "core/foundation/logger.h"
#include "core/render/render_device.h"
#include "core/render/render_texture_set.h"

bool RenderCore::initialize() {
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->initialize_video_device()) return log_error("Can't initialize video device");
    return true;
}

void RenderCore::allocate_render_objects() {}

void RenderCore::show_splash() {}

void RenderCore::update() {}

// Nothing is drawn yet: the frame is begun and cleared, and the main loop presents it.
void RenderCore::render_frame() {
    RenderDevice* device = RenderDevice::instance();
    // The device is checked first, so no frame is begun on one that check_device refuses.
    if (!device || !device->check_device()) return;
    device->begin_frame();
}

void RenderCore::deallocate() {}

bool RenderCore::allocate() { return true; }

bool RenderCore::allocate_textures(bool /*all*/, bool /*with_progress*/) { return true; }

bool RenderCore::draw_progress_frame() {
    RenderDevice* device = RenderDevice::instance();
    // end_frame is reached only after a begin_frame that succeeded.
    if (!device || !device->begin_frame()) return false;
    return device->end_frame();
}

void RenderCore::release() {}

void RenderCore::release_texture_refs(RenderTextureSet& set) {
    for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot) set[slot].release(true);
}

// ---------------------------------------------------------------------------
// Save screenshots.

bool RenderCore::render_screenshot(ImageBuffer& /*image*/, bool /*overlay*/, int32_t /*width*/,
                                   int32_t /*height*/) {
    return false;
}
