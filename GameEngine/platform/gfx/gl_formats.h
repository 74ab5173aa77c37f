#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

#include "platform/gfx/gfx_constants.h"

// How each device format lives in GL: the internal format an image is made
// with, the format and type its bytes are uploaded and read back as (in the
// byte order the device's surfaces keep), and the swizzle that makes sampling
// answer the device's channels (luminance, missing alpha, two-channel formats).
namespace platform {

struct GlFormat {
    GLenum internal_format = 0;
    // Upload and read-back form; 0 when the bytes cannot be moved (formats
    // whose memory layout GL has no packing for: allocated only).
    GLenum format = 0;
    GLenum type = 0;
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // Bytes per pixel, or per 4 x 4 block for the compressed formats.
    uint32_t bytes = 0;
    bool compressed = false;
    bool depth = false;
    bool stencil = false;

    bool transferable() const { return compressed || format != 0; }
};

// The GL form of a format; null for a format GL cannot take.
const GlFormat* gl_format(Format format);

// The form an image GL makes without bytes (a render target) is made in: an
// A8R8G8B8 one as GL's unsized RGBA given BGRA bytes, which Mesa keeps in
// that byte order. Its software rasteriser draws a plain textured quad
// (with no depth buffer bound) on a fast path only into and from such images.
GlFormat made_without_bytes(const GlFormat& format);

}  // namespace platform
