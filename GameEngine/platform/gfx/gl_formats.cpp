/*
 * Translates a device format into the GL form an image of it is made, uploaded and sampled with. A
 * constant table, filled by three small helpers for colour, block-compressed and depth formats,
 * pairs each listed format with its form, and one lookup hands out pointers into that table. A
 * second function takes such a form and returns an adjusted copy for images made without bytes.
 * Nothing here calls GL; the values are only descriptions for the callers to act on.
 */
#include "platform/gfx/gl_formats.h"

namespace platform {

namespace gl_formats {

// Holds the GL form by value, so a lookup can return a pointer straight into the table.
struct Entry {
    Format format;
    GlFormat gl;
};

// Short GLint names keep the swizzles below readable; an entry's position is the sampled channel,
// its value the stored channel or constant that answers it.
constexpr GLint R = GL_RED;
constexpr GLint G = GL_GREEN;
constexpr GLint B = GL_BLUE;
constexpr GLint A = GL_ALPHA;
constexpr GLint Zero = GL_ZERO;
constexpr GLint One = GL_ONE;

// The swizzle defaults to the identity. Example with {R, R, R, G}: an A8L8 word 0x80FF lies in
// memory as FF, 80, so red is 1.0 and green about 0.5, and sampling gives luminance 1.0 with alpha
// 0.5.
GlFormat color(GLenum internal_format, GLenum format, GLenum type, uint32_t bytes,
               std::array<GLint, 4> swizzle = {R, G, B, A}) {
    GlFormat gl;
    gl.internal_format = internal_format;
    gl.format = format;
    gl.type = type;
    gl.bytes = bytes;
    gl.swizzle = swizzle;
    return gl;
}

// The upload format and type stay 0, so the compressed flag alone makes transferable() true. Sizes
// count 4 x 4 blocks: a 256 x 256 image has 64 x 64 of them, 32768 bytes at 8 bytes a block.
GlFormat block(GLenum internal_format, uint32_t block_bytes) {
    GlFormat gl;
    gl.internal_format = internal_format;
    gl.bytes = block_bytes;
    gl.compressed = true;
    return gl;
}

// Passing 0 as the format makes transferable() false, which marks an image whose bytes GL cannot
// move. The stencil flag tells what the device format offers, not what GL allocates: D24X8 gets a
// GL image with stencil bits but keeps the flag false.
GlFormat depth(GLenum internal_format, GLenum format, GLenum type, uint32_t bytes, bool stencil) {
    GlFormat gl;
    gl.internal_format = internal_format;
    gl.format = format;
    gl.type = type;
    gl.bytes = bytes;
    gl.depth = true;
    gl.stencil = stencil;
    return gl;
}

// The colour formats keep the device's little-endian words (0xAARRGGBB and
// friends): the reversed packed types read them as they lie. Formats without
// alpha sample alpha 1; luminance repeats into red, green and blue.
const Entry kEntries[] = {
    {kFormatA8R8G8B8, color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4)},
    // Without stored alpha, so blits into A8R8G8B8 and blending read alpha 1.
    {kFormatX8R8G8B8, color(GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4)},
    {kFormatA8B8G8R8, color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4)},
    {kFormatX8B8G8R8, color(GL_RGB8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4)},
    {kFormatR8G8B8, color(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3)},
    {kFormatR5G6B5, color(GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2)},
    {kFormatA1R5G5B5, color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2)},
    {kFormatX1R5G5B5, color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {R, G, B, One})},
    {kFormatA4R4G4B4, color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2)},
    {kFormatX4R4G4B4, color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {R, G, B, One})},
    {kFormatR3G3B2, color(GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 1)},
    {kFormatA2R10G10B10, color(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4)},
    {kFormatA2B10G10R10, color(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4)},
    {kFormatA8, color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {Zero, Zero, Zero, R})},
    {kFormatL8, color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {R, R, R, One})},
    {kFormatA8L8, color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, {R, R, R, G})},
    {kFormatL16, color(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, {R, R, R, One})},
    {kFormatV8U8, color(GL_RG8_SNORM, GL_RG, GL_BYTE, 2, {R, G, One, One})},
    {kFormatQ8W8V8U8, color(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4)},
    {kFormatV16U16, color(GL_RG16_SNORM, GL_RG, GL_SHORT, 4, {R, G, One, One})},
    {kFormatG16R16, color(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, {R, G, One, One})},
    {kFormatA16B16G16R16, color(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8)},
    {kFormatR16F, color(GL_R16F, GL_RED, GL_HALF_FLOAT, 2, {R, One, One, One})},
    {kFormatG16R16F, color(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, {R, G, One, One})},
    {kFormatA16B16G16R16F, color(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8)},
    {kFormatR32F, color(GL_R32F, GL_RED, GL_FLOAT, 4, {R, One, One, One})},
    {kFormatG32R32F, color(GL_RG32F, GL_RG, GL_FLOAT, 8, {R, G, One, One})},
    {kFormatA32B32G32R32F, color(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16)},
    // DXT1 keeps its one-bit alpha; the premultiplied variants share the
    // blocks of their plain ones.
    {kFormatDXT1, block(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8)},
    {kFormatDXT2, block(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16)},
    {kFormatDXT3, block(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16)},
    {kFormatDXT4, block(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16)},
    {kFormatDXT5, block(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16)},
    // Depth words: D24S8 keeps depth in the high 24 bits and stencil in the
    // low 8, as GL's 24_8 packing does.
    {kFormatD16, depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false)},
    {kFormatD16Lockable, depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false)},
    {kFormatD24S8, depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true)},
    {kFormatD24X8, depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false)},
    {kFormatD32, depth(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false)},
    {kFormatD32FLockable, depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false)},
    // Packings GL cannot read or write: the surface is made, its bytes stay
    // the CPU's.
    {kFormatD24FS8, depth(GL_DEPTH32F_STENCIL8, 0, 0, 4, true)},
    {kFormatD24X4S4, depth(GL_DEPTH24_STENCIL8, 0, 0, 4, true)},
    {kFormatD15S1, depth(GL_DEPTH24_STENCIL8, 0, 0, 2, true)},
};

}  // namespace gl_formats

// Scans the table from the start. The pointer refers to static storage: callers must not free it,
// and it stays valid while the program runs.
const GlFormat* gl_format(Format format) {
    for (const gl_formats::Entry& entry : gl_formats::kEntries) {
        if (entry.format == format) return &entry.gl;
    }
    // Null means the format is not listed at all. This differs from an entry such as D15S1, which
    // is found but reports transferable() as false.
    return nullptr;
}

// Works on a copy because the argument may be a shared table entry. All three tests are needed to
// pick out A8R8G8B8: A8B8G8R8 has the same internal format and type and differs only in its
// GL_RGBA upload format.
GlFormat made_without_bytes(const GlFormat& format) {
    GlFormat made = format;
    if (format.internal_format == GL_RGBA8 && format.format == GL_BGRA &&
        format.type == GL_UNSIGNED_INT_8_8_8_8_REV) {
        // On a little-endian machine GL_BGRA with GL_UNSIGNED_BYTE describes the same B, G, R, A
        // byte order as the packed type it replaces, so the size and swizzle carry over unchanged.
        made.internal_format = GL_RGBA;
        made.type = GL_UNSIGNED_BYTE;
    }
    return made;
}

}  // namespace platform
