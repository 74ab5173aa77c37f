#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "platform/gfx/gfx_records.h"

// The back buffer's overlay drawn by the OpenGL backend.

namespace platform {

// Draws an overlay image over a rectangle of the back buffer, as a quad over
// that rectangle drawn with the device's pixel centres samples it (pixel i of
// the rectangle reads the image at i / width, linearly filtered, clamped at
// its edges). Either into the back buffer itself, blended there, or together
// with the back buffer into the window as present's copy: one pass that
// reads both instead of a blended draw and a copy. Both leave GL state as
// they please: the caller invalidates its state cache.
class GlOverlayQuad {
public:
    GlOverlayQuad() = default;
    ~GlOverlayQuad();
    GlOverlayQuad(const GlOverlayQuad&) = delete;
    GlOverlayQuad& operator=(const GlOverlayQuad&) = delete;

    // Draws the overlay into the bound framebuffer, the back buffer of the
    // given size, blending its colour and keeping its alpha. False, with
    // nothing drawn, when the program could not be made.
    bool draw_over(GLuint overlay, const Rect& rect, uint32_t width, uint32_t height,
                   BackBufferOverlayBlend blend);

    // Draws `from` of the back buffer (its texture, of the given size) with
    // the overlay over it into `to` of the bound window framebuffer of the
    // given size, rows flipped to the window's; linear when the copy scales.
    bool present(GLuint back_buffer, uint32_t width, uint32_t height, const Rect& from, GLuint overlay,
                 const Rect& rect, BackBufferOverlayBlend blend, int window_width, int window_height,
                 const Rect& to);

private:
    struct Program {
        GLuint name = 0;
        GLint to = -1;
        GLint from = -1;
        GLint size = -1;
        GLint rect = -1;
        GLint premultiplied = -1;
    };

    bool make();
    bool make_program(Program& program, const char* fragment_source);
    void set_up(const Program& program, int viewport_width, int viewport_height);

    Program over_;
    Program present_;
    GLuint vertex_array_ = 0;
    GLuint samplers_[2] = {0, 0};  // point, linear
    bool failed_ = false;
};

}  // namespace platform
