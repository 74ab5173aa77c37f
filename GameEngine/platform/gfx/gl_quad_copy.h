#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>

#include "platform/gfx/gfx_records.h"

// A colour copy drawn as a textured quad, for the OpenGL backend's own sources.

namespace platform {

struct GlAttachment;

// A program of the quad drawn from one rectangle into another (uniforms
// u_to, clip-space corners, and u_from, texture corners, give v_texcoord to
// the fragment source; six vertices without buffers), or 0 with the log.
GLuint build_rect_quad_program(const char* fragment_source, std::string& log);

// Two samplers clamped to the edge: point (0) and linear (1).
void make_edge_samplers(GLuint samplers[2]);

// Copies a rectangle of one 2D texture into a rectangle of the bound draw
// framebuffer by drawing a quad that reads it. Mesa's software rasteriser
// draws such a quad on its fast path where images are kept as B8G8R8A8, and
// a framebuffer blit never is: a 2:1 linear reduction of 800x600 takes under
// half the time. It leaves GL state as it pleases: the caller invalidates
// its state cache.
class GlQuadCopy {
public:
    GlQuadCopy() = default;
    ~GlQuadCopy();
    GlQuadCopy(const GlQuadCopy&) = delete;
    GlQuadCopy& operator=(const GlQuadCopy&) = delete;

    // Whether a copy between these images draws as a blit would: level 0 of
    // a 2D colour texture into another image of the same format, both kept
    // in the byte order that the fast path reads and writes.
    static bool suits(const GlAttachment& source, const GlAttachment& dest);

    // Draws `from` (texels of a source of the given size) into `to` (pixels
    // of a target of the given size). False, with nothing drawn, when the
    // program could not be made.
    bool copy(GLuint texture, uint32_t source_width, uint32_t source_height, const Rect& from,
              uint32_t dest_width, uint32_t dest_height, const Rect& to, bool linear);

private:
    bool make();

    GLuint program_ = 0;
    GLuint vertex_array_ = 0;
    GLuint samplers_[2] = {0, 0};  // point, linear
    GLint to_location_ = -1;
    GLint from_location_ = -1;
    bool failed_ = false;
};

}  // namespace platform
