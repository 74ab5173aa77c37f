#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <map>

#include "platform/gfx/gfx_constants.h"

// GL objects of the device's resources, for the OpenGL backend's own sources.
namespace platform {

struct DeviceState;
struct GlFormat;
class BaseTexture;
class BufferResource;
class GlImage;
class Resource;
class Surface;

// One image a framebuffer attaches: a texture level, or one face's level of a
// cube texture.
struct GlAttachment {
    GLuint texture = 0;
    GLenum target = 0;  // GL_TEXTURE_2D or a cube face
    GLint level = 0;
    const GlFormat* format = nullptr;
    // The internal format GL made the texture with (see made_without_bytes).
    GLenum made_as = 0;

    bool operator<(const GlAttachment& other) const {
        if (texture != other.texture) return texture < other.texture;
        if (target != other.target) return target < other.target;
        return level < other.level;
    }
};

// Makes each resource's GL object when it is first used and fills it from
// the resource's bytes, again whenever a lock has changed them since. Images
// keep their first row first (the top, as in surface bytes). Every surface,
// the back buffers and depth surfaces too, is a texture, so any of them can
// be attached, blitted and read back alike. Multisampled surfaces are made
// with one sample: they draw without antialiasing, and copies from them need
// no resolve.
//
// Uploads bind textures on the last texture unit (restoring the active unit)
// and buffers on GL_COPY_WRITE_BUFFER, so the draw path's own bindings stay as
// it left them.
// Bytes this process has sent to GL buffer objects so far.
uint64_t gl_uploaded_buffer_bytes();
// Bytes of buffer storage this process has had GL make so far (each buffer's
// first storage and each discard's new one).
uint64_t gl_allocated_buffer_bytes();
// Framebuffers this process has bound for the device's targets so far (a
// target already bound is not bound again).
uint64_t gl_framebuffer_binds();

class GlResources {
public:
    GlResources();
    ~GlResources();
    GlResources(const GlResources&) = delete;
    GlResources& operator=(const GlResources&) = delete;

    // The texture object with its levels current; target is GL_TEXTURE_2D or
    // GL_TEXTURE_CUBE_MAP. 0 when the format has no GL form.
    GLuint texture(BaseTexture& texture, GLenum& target);
    // The buffer object with the bytes written since its last use uploaded:
    // the span of the locks since then, into new storage after a discarding
    // lock and without waiting on earlier draws after no-overwrite ones.
    GLuint buffer(BufferResource& buffer);
    // Binds, for drawing, the framebuffer of the state's render targets and
    // (unless left out) its depth-stencil surface; false when GL finds it
    // incomplete.
    bool bind_targets(const DeviceState& state, bool with_depth_stencil = true);
    // Binds, for drawing, a framebuffer with the surface as its only colour
    // (or depth) attachment.
    bool bind_surface(Surface& surface);
    // The same for reading (blits, read-back).
    bool bind_read_surface(Surface& surface);
    // Binds the window's own framebuffer for drawing.
    void bind_window_framebuffer();

    // The surface's image, current with its bytes; texture 0 when it has no
    // GL form.
    GlAttachment attachment(Surface& surface);
    // Reads the surface's pixels into bytes laid out with the given pitch;
    // false when its format cannot be read back.
    bool read_pixels(Surface& surface, uint8_t* bytes, uint32_t pitch);
    // Brings the surface's bytes up to what GL holds (before a CPU read).
    void pull_bytes(Surface& surface);
    // A depth clear that keeps the stencil makes GL read and write back every
    // value; one that writes the stencil too is a plain fill. True, with the
    // value, when the depth surface's GL stencil plane holds one value
    // everywhere (or is not the device's to see), so clearing it to that
    // value changes nothing.
    bool stencil_uniform(Surface& depth, uint32_t& value);
    // A stencil clear over the whole surface, or only part of it.
    void stencil_cleared(Surface& depth, uint32_t value, bool whole);
    // A draw with the stencil test on, which may have written the plane.
    void stencil_drawn(Surface& depth);

    // Deletes the resource's GL objects; they are made again from its bytes
    // when it is next used.
    void drop(Resource& resource);

    // Called by the GL objects as they go: the framebuffers naming the texture
    // go with it.
    void forget_texture(GLuint texture);

private:
    struct Framebuffer {
        GLuint name = 0;
        bool complete = false;
    };
    // Colour attachments 0..3, then depth-stencil.
    using FramebufferKey = std::array<GlAttachment, 5>;

    // The framebuffer of these attachments, made and checked the first time.
    const Framebuffer& framebuffer(const FramebufferKey& key);
    bool bind(GLenum binding, const FramebufferKey& key);
    // Makes the GL object of a texture or a standalone surface (a texture's
    // level answers its texture's), or brings its levels up to their bytes.
    GlImage* image(BaseTexture& texture);
    GlImage* image(Surface& surface);
    GlImage* image_of(Resource& owner, Format format, uint32_t faces, uint32_t levels);
    void sync(GlImage& image, Surface& surface, uint32_t index);
    GLint upload_unit();

    std::map<FramebufferKey, Framebuffer> framebuffers_;
    GLint upload_unit_ = -1;
};

}  // namespace platform
