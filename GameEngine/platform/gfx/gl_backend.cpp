/*
 * Runs the device's clears, draws, copies and presents through OpenGL. resources_ maps engine
 * surfaces and textures to GL objects and binds them, draw_path_ issues the draws, and two small
 * quad helpers do copies and the overlay. Operations that change GL state directly call
 * draw_path_.invalidate() afterwards, so the next draw does not rely on state that has been
 * overwritten; draw() itself has no need to. Presents are spaced by the context's swap interval,
 * by pacer_ when the context refuses it, or by headless_pacer_ when there is no window.
 */
#include "platform/gfx/gl_backend.h"

#include <epoxy/gl.h>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gl_check.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_draw.h"
#include "platform/gfx/gl_overlay_quad.h"
#include "platform/gfx/gl_provider.h"
#include "platform/gfx/gl_quad_copy.h"
#include "platform/gfx/gl_resources.h"
#include "platform/gfx/present_pacer.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// Gives the number of display refreshes each present lasts. Values without a case count as one
// refresh; only the immediate interval gives 0, no waiting.
int swap_interval(uint32_t presentation_interval) {
    switch (presentation_interval) {
        case kPresentIntervalImmediate:
            return 0;
        case kPresentIntervalTwo:
            return 2;
        case kPresentIntervalThree:
            return 3;
        case kPresentIntervalFour:
            return 4;
        default:
            return 1;
    }
}

// One rectangle must cover the surface alone. Two halves of a 640 x 480 surface, split at x 320,
// answer false although they fill it together; the caller then treats the clear as partial.
bool covers(const std::vector<Rect>& areas, const Surface& surface) {
    for (const Rect& area : areas) {
        if (area.left <= 0 && area.top <= 0 && area.right >= static_cast<int32_t>(surface.width()) &&
            area.bottom >= static_cast<int32_t>(surface.height()))
            return true;
    }
    return false;
}

// Whether a draw tests or writes the depth-stencil buffer. One that does not
// draws into the targets without it, as the software rasteriser takes its
// fast path for plain textured quads only with no depth buffer bound.
bool uses_depth_stencil(const DeviceState& state) {
    const auto& rs = state.render_states;
    if (rs[kRsStencilEnable] != 0) return true;
    // A z test that passes everything and writes nothing leaves no trace, so it does not count as
    // use. Z writes matter only while z is enabled.
    return rs[kRsZEnable] != 0 && (rs[kRsZFunc] != kCmpAlways || rs[kRsZWriteEnable] != 0);
}

// The backend keeps render-target pixels in GL; the CPU bytes of a surface are filled when
// before_cpu_read or a copy pulls them.
class GlBackend : public GfxBackend {
public:
    GlBackend(std::shared_ptr<GlContext> context, WindowHandle window, PacerClock& clock)
        : context_(std::move(context)),
          window_(window),
          draw_path_(resources_),
          pacer_(clock),
          headless_pacer_(clock) {}

    const char* name() const override { return "opengl"; }
    bool holds_target_pixels() const override { return true; }

    // Runs for the first swap chain and again after each reset; swap_chain_made_ tells the two
    // apart.
    void swap_chain_created(DeviceState& state) override {
        if (swap_chain_made_) {
            // A reset: what survives it (managed and system-memory resources)
            // is made again from its bytes when next used.
            for (Resource* resource : state.shared->live()) resources_.drop(*resource);
        }
        swap_chain_made_ = true;
        for (auto& back_buffer : state.back_buffers) resources_.attachment(*back_buffer);
        if (state.auto_depth_stencil) resources_.attachment(*state.auto_depth_stencil);
        const int interval = swap_interval(state.params.presentation_interval);
        // Clears pacing left by an earlier swap chain. It is set again below only if the context
        // refuses the interval, so that presents are not held back twice.
        pacer_.set_rate(0, 0);
        // Presents that show nothing wait for no display: they keep the
        // refresh target all the same, when the environment paces them.
        const uint32_t refresh = state.display_mode.refresh_rate ? state.display_mode.refresh_rate : 60;
        // Refresh rate and interval combine: at 60 Hz with interval 2, presents come 30 times a
        // second. A display mode without a refresh rate counts as 60 Hz.
        headless_pacer_.set_rate(refresh, interval);
        if (!context_->set_swap_interval(interval)) {
            // Presents are spaced here instead, at the display's rate: else
            // the loop draws as fast as it can and takes every core it gets.
            pacer_.set_rate(refresh, interval);
            // Logged once for the backend's life, however many resets repeat the refusal.
            if (!swap_interval_logged_) {
                swap_interval_logged_ = true;
                // The message divides by interval, so an interval of 0 must leave the pacer
                // inactive.
                if (pacer_.active()) {
                    layer_note("OpenGL: the context refused swap interval %d; presents are paced to %u Hz",
                               interval, refresh / static_cast<uint32_t>(interval));
                } else {
                    layer_note("OpenGL: the context refused swap interval %d", interval);
                }
            }
        }
        draw_path_.invalidate();
    }

    void clear(DeviceState& state, const std::vector<Rect>& areas, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override {
        if (!resources_.bind_targets(state)) return;
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            mask |= GL_COLOR_BUFFER_BIT;
            // glClear obeys the write masks, and an earlier draw may have left some closed. Each
            // buffer to be cleared has its mask opened first.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // color is ARGB with 8 bits a channel: 0x80FF0000 becomes red 1.0, green and blue 0.0,
            // and alpha 128/255, about 0.5.
            glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
        }
        if (flags & kClearZBuffer) {
            mask |= GL_DEPTH_BUFFER_BIT;
            glDepthMask(GL_TRUE);
            glClearDepth(z);
        }
        Surface* depth = state.depth_stencil.get();
        if (depth && (flags & kClearStencil)) {
            // Notes the value, cut to 8 bits, and whether it now fills the whole surface, which
            // later depth-only clears ask about.
            resources_.stencil_cleared(*depth, stencil & 0xFF, covers(areas, *depth));
        } else if (depth && (flags & kClearZBuffer) && resources_.stencil_uniform(*depth, stencil)) {
            // The stencil already holds a single value, so clearing it to that value along with
            // depth changes nothing in it. Hardware commonly clears packed depth and stencil
            // faster together than depth alone.
            flags |= kClearStencil;
        }
        // The flag is tested only now because the step above may have added it.
        if (flags & kClearStencil) {
            mask |= GL_STENCIL_BUFFER_BIT;
            glStencilMask(0xFFFFFFFFu);
            glClearStencil(static_cast<GLint>(stencil));
        }
        // glClear fills the whole target except where the scissor limits it, so each area is
        // cleared by its own call. An empty list clears nothing.
        glEnable(GL_SCISSOR_TEST);
        for (const Rect& area : areas) {
            // Surfaces keep their top row at y 0, so rectangles are passed without turning them
            // over; that is left to the copy to the window.
            glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
            glClear(mask);
        }
        GL_CHECK("clear");
        draw_path_.invalidate();
    }

    void draw(DeviceState& state, const DrawCall& call) override {
        if (!resources_.bind_targets(state, uses_depth_stencil(state))) return;
        // With the stencil enabled the draw may leave mixed values, whatever its operations are,
        // so the surface stops counting as uniform before clear() next asks.
        if (state.render_states[kRsStencilEnable] != 0 && state.depth_stencil.get())
            resources_.stencil_drawn(*state.depth_stencil.get());
        draw_path_.draw(state, call);
    }

    // Tries a textured quad first and falls back to a framebuffer blit, either when the
    // attachments do not suit the quad or when the quad copy itself answers false.
    void stretch_rect(Surface& source, const Rect& source_rect, Surface& dest, const Rect& dest_rect,
                      TextureFilterType filter) override {
        const GlAttachment from = resources_.attachment(source);
        const GlAttachment to = resources_.attachment(dest);
        if (GlQuadCopy::suits(from, to) && resources_.bind_surface(dest) &&
            quad_copy_.copy(from.texture, source.width(), source.height(), source_rect, dest.width(),
                            dest.height(), dest_rect, filter == kTexfLinear)) {
            GL_CHECK("stretch_rect");
        } else {
            if (!resources_.bind_read_surface(source) || !resources_.bind_surface(dest)) return;
            // The scissor test clips blits too, and clear() leaves it enabled.
            glDisable(GL_SCISSOR_TEST);
            glBlitFramebuffer(source_rect.left, source_rect.top, source_rect.right, source_rect.bottom,
                              dest_rect.left, dest_rect.top, dest_rect.right, dest_rect.bottom,
                              GL_COLOR_BUFFER_BIT, filter == kTexfLinear ? GL_LINEAR : GL_NEAREST);
            GL_CHECK("stretch_rect");
        }
        // A plain surface is the CPU's: its bytes take the copy at once.
        if (!dest.container() && !(dest.usage() & kUsageRenderTarget)) resources_.pull_bytes(dest);
        draw_path_.invalidate();
    }

    void read_render_target(Surface& render_target, Surface& dest) override {
        // The pixels go into the CPU bytes of dest, rows dest.pitch() apart; asking for bytes()
        // first makes sure there is a copy to write into.
        resources_.read_pixels(render_target, dest.bytes().data(), dest.pitch());
        draw_path_.invalidate();
    }

    void before_cpu_read(Surface& surface) override {
        resources_.pull_bytes(surface);
        draw_path_.invalidate();
    }

    // Mixes the overlay into the back buffer itself, for whoever reads its pixels. present()
    // instead mixes it in on the way to the window and leaves the back buffer as it was.
    void draw_back_buffer_overlay(DeviceState& state) override {
        Surface* back_buffer = state.back_buffers.empty() ? nullptr : state.back_buffers[0].get();
        BaseTexture* overlay = state.overlay.get();
        GLenum target = 0;
        const GLuint image = overlay ? resources_.texture(*overlay, target) : 0;
        // Binding comes last in the test, so the target changes only when there is a 2D overlay
        // image to draw.
        if (!back_buffer || image == 0 || target != GL_TEXTURE_2D || !resources_.bind_surface(*back_buffer))
            return;
        overlay_quad_.draw_over(image, state.overlay_rect, back_buffer->width(), back_buffer->height(),
                                state.overlay_blend);
        GL_CHECK("back buffer overlay");
        draw_path_.invalidate();
    }

    // The back buffer is bound for reading and the window for drawing before either copy runs. A
    // null source means the whole back buffer, a null dest the whole drawable area. Both branches
    // answer kOk, also when nothing could be shown.
    Result present(DeviceState& state, const Rect* source, const Rect* dest) override {
        Surface* back_buffer = state.back_buffers.empty() ? nullptr : state.back_buffers[0].get();
        int width = 0;
        int height = 0;
        if (back_buffer && context_->drawable_size(width, height) &&
            resources_.bind_read_surface(*back_buffer)) {
            Rect from = source ? *source
                               : Rect{0, 0, static_cast<int32_t>(back_buffer->width()),
                                      static_cast<int32_t>(back_buffer->height())};
            Rect to = dest ? *dest : Rect{0, 0, width, height};
            resources_.bind_window_framebuffer();
            // The overlay pass does the whole copy when it succeeds; the plain blit runs only when
            // it answers false.
            if (!present_with_overlay(state, *back_buffer, from, width, height, to)) {
                const bool scaled = from.right - from.left != to.right - to.left ||
                                    from.bottom - from.top != to.bottom - to.top;
                // A scissor left by clear() would cut the copy. In a window 600 rows high, a
                // full-size target gives y from 600 down to 0, which turns the picture the right
                // way up.
                glDisable(GL_SCISSOR_TEST);
                // The window's rows run from the bottom.
                glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, height - to.top,
                                  to.right, height - to.bottom, GL_COLOR_BUFFER_BIT,
                                  scaled ? GL_LINEAR : GL_NEAREST);
            }
            GL_CHECK("present");
            // The wait sits before the swap, so it is the moment of showing that gets spaced, not
            // the drawing of the next frame.
            pacer_.wait_for_slot();
            context_->swap_buffers();
        } else {
            // Nothing is shown: the overlay waits on the back buffer for
            // whatever reads it next.
            glFlush();
            // Without a window no display slows the loop, so the environment may ask for pacing
            // here. A context that has a window but could not show this frame is not paced.
            if (!context_->has_window() && gfx_environment().headless_pacing())
                headless_pacer_.wait_for_slot();
        }
        draw_path_.invalidate();
        return kOk;
    }

    int64_t available_video_memory() const override { return gl_free_video_memory(); }

private:
    // The copy to the window with the back buffer's overlay mixed in, one
    // pass reading both; false when there is none or it cannot be drawn.
    bool present_with_overlay(DeviceState& state, Surface& back_buffer, const Rect& from, int width,
                              int height, const Rect& to) {
        BaseTexture* overlay = state.overlay.get();
        if (!overlay) return false;
        GLenum target = 0;
        const GLuint image = resources_.texture(*overlay, target);
        const GlAttachment back = resources_.attachment(back_buffer);
        // The pass samples both images as 2D textures. Any other kind of back buffer or overlay
        // sends present() to the blit, which shows the frame without the overlay.
        if (image == 0 || target != GL_TEXTURE_2D || back.texture == 0 || back.target != GL_TEXTURE_2D)
            return false;
        return overlay_quad_.present(back.texture, back_buffer.width(), back_buffer.height(), from, image,
                                     state.overlay_rect, state.overlay_blend, width, height, to);
    }

    // Members are destroyed in reverse order, so this reference to the context is let go after the
    // GL members below.
    std::shared_ptr<GlContext> context_;
    WindowHandle window_;
    // draw_path_ is constructed from resources_, so resources_ must stay declared before it.
    GlResources resources_;
    GlDrawPath draw_path_;
    GlQuadCopy quad_copy_;
    GlOverlayQuad overlay_quad_;
    PresentPacer pacer_;
    PresentPacer headless_pacer_;
    bool swap_chain_made_ = false;
    bool swap_interval_logged_ = false;
};

}  // namespace

// Answers null without a context or when the window cannot be attached, so a backend exists only
// once its context has the window.
std::shared_ptr<GfxBackend> make_gl_backend(std::shared_ptr<GlContext> context, WindowHandle window,
                                            PacerClock& clock) {
    if (!context || !context->attach_window(window)) return nullptr;
    return std::make_shared<GlBackend>(std::move(context), window, clock);
}

}  // namespace platform
