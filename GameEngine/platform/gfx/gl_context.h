#pragma once

#include <memory>
#include <string>

#include "platform/gfx/gfx_records.h"

// An OpenGL 3.3 core context the OpenGL backend draws with. Everything is
// drawn into framebuffer objects; a context on a window shows the first back
// buffer by blitting it into the window's own framebuffer and swapping.
// Main thread only; the context is current from creation on.
namespace platform {

class GlContext {
public:
    virtual ~GlContext() = default;

    // True when frames can be shown in a window.
    virtual bool has_window() const = 0;
    // Ties the context to the window frames are shown in (the device's focus
    // or device window); false when it cannot draw there. Headless contexts
    // accept any window and show nothing.
    virtual bool attach_window(WindowHandle window) = 0;
    // Size of the window's drawable in pixels; false without a window.
    virtual bool drawable_size(int& width, int& height) const = 0;
    // 0 immediate, 1 every vertical blank, n every n-th; false when refused.
    virtual bool set_swap_interval(int interval) = 0;
    // Shows the window's framebuffer; nothing without a window.
    virtual void swap_buffers() = 0;
    virtual bool make_current() = 0;
};

// A context without a display: EGL on Mesa's surfaceless platform (the
// software rasteriser when there is no GPU). Null with the reason in error.
std::unique_ptr<GlContext> create_headless_gl_context(std::string& error);

// With a display, a context through SDL for the game window: windows made
// from then on can take it (the game window must be made after it). Without
// one, the headless context. Null with the reason in error.
std::unique_ptr<GlContext> create_gl_context(std::string& error);

}  // namespace platform
