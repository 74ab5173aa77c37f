/*
 * Has the render core make the still-frame buffer and sets the allocated bit only once that
 * succeeds, so a failed call can be repeated.
 */
#include "core/render/frame/render_overlay.h"

#include "core/foundation/logger.h"
#include "core/render/frame/render_core.h"

bool RenderOverlay::allocate() {
    if (flags & kStillFrameBufferAllocated) return log_error("Can't allocate stillframe twice");
    if (!allocate_vertex_buffer()) return false;
    flags |= kStillFrameBufferAllocated;
    return true;
}

bool RenderOverlay::allocate_vertex_buffer() {
    RenderCore* core = RenderCore::instance();
    return core && core->allocate_still_frame_buffer();
}
