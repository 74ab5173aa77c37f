/*
 * Keeps OpenGL copies of textures, surfaces and buffers up to date and builds the framebuffers
 * that draw into and read from them. A GL object is made on first request and hangs on its
 * resource; later requests compare content versions, or take a buffer's dirty range, and send what
 * changed. Framebuffers are cached by their attachments, and a dying image removes those that name
 * it. Reading back goes the other way, from a read framebuffer into the caller's bytes. The
 * context has to be current throughout, and a GlResources has to outlive the images it made.
 */
#include "platform/gfx/gl_resources.h"

#include <atomic>
#include <cstring>
#include <set>
#include <vector>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/gl_check.h"
#include "platform/gfx/gl_formats.h"
#include "platform/system/layer_log.h"

namespace platform {

// A texture, or a standalone surface, made in GL: its name and, per face
// level, the contents version of the bytes it was last filled from.
class GlImage : public BackendResource {
public:
    GlImage(GlResources& owner, const GlFormat* format, GLenum target, uint32_t faces, uint32_t levels)
        : owner(owner),
          format(format),
          target(target),
          faces(faces),
          levels(levels),
          level_versions(static_cast<size_t>(faces) * levels, 0) {}
    ~GlImage() override {
        // Name 0 must not reach forget_texture: it would match the empty slots of cached
        // framebuffers and delete them.
        if (name == 0) return;
        // Comes before the deletion because GL may give a freed name to a new texture, and a
        // framebuffer cached for the old one would then be found for it.
        owner.forget_texture(name);
        glDeleteTextures(1, &name);
    }

    GlResources& owner;
    // Null when the format has no GL form (the image then stays name 0).
    const GlFormat* format;
    // The binding target, 2D or cube map. Uploads and attachments need a face's own target, which
    // image_target gives.
    GLenum target;
    uint32_t faces;
    uint32_t levels;
    GLuint name = 0;
    // The internal format the levels were created with. It can differ from that of format when
    // made_without_bytes was used, and is 0 while nothing is made.
    GLenum made_as = 0;
    // The resource's version the levels were last checked against.
    uint64_t version = 0;
    // Indexed by face * levels + level: in a cube of 3 levels, face 2 level 1 is entry 7.
    std::vector<uint64_t> level_versions;
    // A stencil plane's value everywhere, while no draw with stencil on has
    // touched it. A new plane's bytes are undefined: any value is theirs.
    bool stencil_known = true;
    // Has a meaning only while stencil_known is set.
    uint32_t stencil_value = 0;
};

namespace {

// These counters are shared by all GlResources in the process. Uploads count the ranges sent and
// allocations the full size at each glBufferData: discarding a 65536-byte buffer and writing 1024
// bytes adds 1024 to the first and 65536 to the second.
std::atomic<uint64_t> g_uploaded_buffer_bytes{0};
std::atomic<uint64_t> g_allocated_buffer_bytes{0};
// Counts the binds in GlResources::bind that changed the binding, not those made while building a
// framebuffer.
std::atomic<uint64_t> g_framebuffer_binds{0};

class GlBuffer : public BackendResource {
public:
    ~GlBuffer() override { glDeleteBuffers(1, &name); }
    GLuint name = 0;
};

uint32_t face_count(const BaseTexture& texture) {
    return texture.resource_type() == kResourceCubeTexture ? 6 : 1;
}

Surface* face_level(BaseTexture& texture, uint32_t face, uint32_t level) {
    if (texture.resource_type() == kResourceCubeTexture) {
        return static_cast<CubeTexture&>(texture).face_level(static_cast<CubeFace>(face), level);
    }
    return static_cast<Texture&>(texture).level(level);
}

// The face and level of a texture's surface; false for a surface it does not hold.
bool locate(BaseTexture& texture, const Surface& surface, uint32_t& face, uint32_t& level) {
    // The out parameters are the loop counters themselves. They name the match on true, but have
    // run past the end on false and must not be used then.
    for (face = 0; face < face_count(texture); ++face) {
        for (level = 0; level < texture.get_level_count(); ++level) {
            if (face_level(texture, face, level) == &surface) return true;
        }
    }
    return false;
}

GLenum image_target(GLenum texture_target, uint32_t face) {
    // GL numbers the six face targets in a row from +X, so face 3 is
    // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y.
    return texture_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

bool has_stencil_plane(const GlFormat& format) {
    // Asks about GL's storage and not about the format's own stencil flag: a format without
    // stencil can be kept in one of these too, which stencil_uniform allows for.
    return format.internal_format == GL_DEPTH24_STENCIL8 || format.internal_format == GL_DEPTH32F_STENCIL8;
}

void log_missing_format(Format format) {
    static std::set<Format> logged;
    // insert reports whether the format is new, so each one is logged once however many resources
    // use it.
    if (logged.insert(format).second) {
        layer_log("OpenGL: format %u has no GL form; its resources draw nothing",
                  static_cast<unsigned>(format));
    }
}

bool without_copy(const Surface& surface, const GlFormat& format) {
    // True when the pixels live in GL alone, so there are no bytes to upload. Compressed formats
    // are excluded, so upload takes their bytes in every case.
    return surface.backend_held() && surface.cpu_copy_bytes() == 0 && !format.compressed;
}

// Binds a texture on the unit kept for uploads, putting the active unit back
// afterwards.
class UploadBinding {
public:
    // The object has to live until the last upload or mipmap call, as those act on the texture of
    // the active unit. The texture stays bound on the upload unit afterwards.
    UploadBinding(GLint unit, GLenum target, GLuint name) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &previous_unit_);
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(target, name);
    }
    ~UploadBinding() { glActiveTexture(static_cast<GLenum>(previous_unit_)); }
    UploadBinding(const UploadBinding&) = delete;
    UploadBinding& operator=(const UploadBinding&) = delete;

private:
    GLint previous_unit_ = GL_TEXTURE0;
};

// Fills one level of the bound texture from a surface's bytes; with allocate
// the level is made (at its size) first.
void upload(GLenum target, GLint level, const Surface& surface, const GlFormat& format, bool allocate) {
    const GLsizei width = static_cast<GLsizei>(surface.width());
    const GLsizei height = static_cast<GLsizei>(surface.height());
    // A target without a CPU copy is only made: GL holds its pixels.
    const bool no_copy = without_copy(surface, format);
    if (no_copy && format.transferable()) {
        if (allocate) {
            glTexImage2D(target, level, format.internal_format, width, height, 0, format.format, format.type,
                         nullptr);
        }
        // Without allocate the level is left alone, which keeps what GL has drawn into it.
        return;
    }
    const uint8_t* data = no_copy ? nullptr : surface.bytes().data();
    if (format.compressed) {
        // GL rejects a byte count that does not match the size and format, so this is the length
        // of the whole surface.
        const GLsizei size = static_cast<GLsizei>(surface.bytes().size());
        if (allocate) {
            glCompressedTexImage2D(target, level, format.internal_format, width, height, 0, size, data);
        } else {
            glCompressedTexSubImage2D(target, level, 0, 0, width, height, format.internal_format, size, data);
        }
        return;
    }
    if (!format.transferable()) {
        // Only made: GL takes no bytes of this packing.
        if (!allocate) return;
        const bool depth_stencil = has_stencil_plane(format);
        // GL checks format and type against the internal format even when no data is given, so
        // each depth layout needs its matching pair.
        const GLenum type = format.internal_format == GL_DEPTH32F_STENCIL8 ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV
                            : depth_stencil                                ? GL_UNSIGNED_INT_24_8
                                                                           : GL_UNSIGNED_INT;
        glTexImage2D(target, level, format.internal_format, width, height, 0,
                     depth_stencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT, type, nullptr);
        return;
    }
    // With GL's default alignment of 4, a row of three 2-byte pixels would be read as 8 bytes long
    // instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint32_t pitch = surface.pitch();
    if (pitch % format.bytes == 0) {
        // The row length counts pixels: a pitch of 1024 at 4 bytes each is 256. It is context
        // state, so it goes back to 0 after the call or later uploads would inherit it.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / format.bytes));
        if (allocate) {
            glTexImage2D(target, level, format.internal_format, width, height, 0, format.format, format.type,
                         data);
        } else {
            glTexSubImage2D(target, level, 0, 0, width, height, format.format, format.type, data);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    // Padded rows that are no whole number of pixels go one at a time.
    if (allocate) {
        glTexImage2D(target, level, format.internal_format, width, height, 0, format.format, format.type,
                     nullptr);
    }
    // A pitch of 100 with 3-byte pixels comes here. Each row's start is worked out from the pitch,
    // so the padding is stepped over.
    for (GLsizei y = 0; y < height; ++y) {
        glTexSubImage2D(target, level, 0, y, width, 1, format.format, format.type,
                        data + static_cast<size_t>(y) * pitch);
    }
}

}  // namespace

GlResources::GlResources() = default;

GlResources::~GlResources() {
    // Framebuffers are all that is owned here; textures and buffers are deleted along with the
    // resources that hold them.
    for (auto& entry : framebuffers_) glDeleteFramebuffers(1, &entry.second.name);
}

GLint GlResources::upload_unit() {
    // Negative means not asked yet. The last unit is kept for uploads so that they leave the
    // bindings of the lower ones alone: with 192 units this is 191.
    if (upload_unit_ < 0) {
        GLint units = 0;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
        upload_unit_ = units > 0 ? units - 1 : 0;
    }
    return upload_unit_;
}

GlImage* GlResources::image(BaseTexture& texture) {
    return image_of(texture, texture.format(), face_count(texture), texture.get_level_count());
}

GlImage* GlResources::image(Surface& surface) {
    // A surface inside a texture has no image of its own. Asking for one brings the whole
    // container up to date, not just that level.
    if (surface.container()) return image(*surface.container());
    return image_of(surface, surface.format(), 1, 1);
}

// Returns the owner's image, never null, with its contents up to date. One whose version matches
// is returned as it is, a stale one is refilled level by level, and a missing one is made and
// filled. Callers must check for name 0, which marks a format that GL cannot hold.
GlImage* GlResources::image_of(Resource& owner, Format format, uint32_t faces, uint32_t levels) {
    // A standalone surface is its own only level.
    auto surface_at = [&](uint32_t face, uint32_t level) -> Surface& {
        if (owner.resource_type() == kResourceSurface) return static_cast<Surface&>(owner);
        return *face_level(static_cast<BaseTexture&>(owner), face, level);
    };
    // With a single level there is nothing below to generate, whatever the usage says.
    const bool mipmaps = (owner.usage() & kUsageAutoGenMipMap) && levels > 1;
    auto* made = static_cast<GlImage*>(owner.backend_resource());
    if (made) {
        // Name 0 returns here as well, so a format without a GL form is not looked up again on
        // each request.
        if (made->name == 0 || made->version == owner.contents_version()) return made;
        UploadBinding binding(upload_unit(), made->target, made->name);
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < levels; ++level)
                sync(*made, surface_at(face, level), face * levels + level);
        }
        // Comes after the sync loop because it rebuilds every level above 0 from level 0, which
        // has to be the new one by then.
        if (mipmaps) glGenerateMipmap(made->target);
        made->version = owner.contents_version();
        GL_CHECK("texture update");
        return made;
    }
    const GlFormat* gl = gl_format(format);
    const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    auto fresh = std::make_unique<GlImage>(*this, gl, target, faces, levels);
    made = fresh.get();
    // The owner takes the image before the early return below, so a missing format is remembered
    // too. The pointer in made stays good, as moving the unique_ptr does not move the object.
    owner.set_backend_resource(std::move(fresh));
    if (!gl) {
        log_missing_format(format);
        return made;
    }
    glGenTextures(1, &made->name);
    UploadBinding binding(upload_unit(), target, made->name);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000, and a texture whose chain stops short of 1x1 would count
    // as incomplete. A single level sets 0 here.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, gl->swizzle.data());
    // Every level in one form: GL completes no texture of mixed internal formats.
    const GlFormat form = without_copy(surface_at(0, 0), *gl) ? made_without_bytes(*gl) : *gl;
    // Recorded from the form and not from the format, since GlQuadCopy::suits compares it, by way
    // of attachment, to tell how the image is stored.
    made->made_as = form.internal_format;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            Surface& surface = surface_at(face, level);
            upload(image_target(target, face), static_cast<GLint>(level), surface, form, true);
            made->level_versions[face * levels + level] = surface.contents_version();
            // GL has the pixels now; a packing it takes no bytes of stays the CPU's.
            if (gl->transferable()) surface.release_cpu_copy();
        }
    }
    if (mipmaps) glGenerateMipmap(target);
    made->version = owner.contents_version();
    GL_CHECK("texture creation");
    return made;
}

void GlResources::sync(GlImage& image, Surface& surface, uint32_t index) {
    // Only levels whose own version moved are sent: writing one level of a chain uploads that
    // level and skips the rest.
    if (image.level_versions[index] == surface.contents_version()) return;
    // Undoes the indexing of level_versions: with 3 levels, index 7 is face 2, level 1.
    const uint32_t face = index / image.levels;
    const GLint level = static_cast<GLint>(index % image.levels);
    // The storage made earlier is refilled and not allocated anew, so the texture name and the
    // framebuffers that use it stay valid.
    upload(image_target(image.target, face), level, surface, *image.format, false);
    image.level_versions[index] = surface.contents_version();
    if (image.format->transferable()) surface.release_cpu_copy();
}

GLuint GlResources::texture(BaseTexture& texture, GLenum& target) {
    GlImage* made = image(texture);
    target = made->target;
    // This is 0 for a format without a GL form, though the target is set even then.
    return made->name;
}

// Returns the GL buffer after sending it the bytes written since the last call. All work goes
// through GL_COPY_WRITE_BUFFER, a binding that draws do not use and that is not part of the vertex
// array, so the caller's vertex and index bindings are left alone.
GLuint GlResources::buffer(BufferResource& buffer) {
    auto* made = static_cast<GlBuffer*>(buffer.backend_resource());
    const GLenum usage = (buffer.usage() & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const auto size = static_cast<GLsizeiptr>(buffer.size());
    uint32_t begin = 0;
    uint32_t end = 0;
    if (!made) {
        auto fresh = std::make_unique<GlBuffer>();
        made = fresh.get();
        buffer.set_backend_resource(std::move(fresh));
        glGenBuffers(1, &made->name);
        glBindBuffer(GL_COPY_WRITE_BUFFER, made->name);
        glBufferData(GL_COPY_WRITE_BUFFER, size, buffer.bytes().data(), usage);
        g_uploaded_buffer_bytes += buffer.size();
        g_allocated_buffer_bytes += buffer.size();
        // The whole buffer has just been sent, so the pending range is taken and ignored. Left in
        // place, it would be sent again at the next call.
        buffer.take_dirty_range(begin, end);
        GL_CHECK("buffer creation");
        return made->name;
    }
    BufferResource::DirtyKind kind = BufferResource::kDirtyWritten;
    // No range means nothing was written since the last call, and the GL copy is current.
    if (!buffer.take_dirty_range(begin, end, kind)) return made->name;
    glBindBuffer(GL_COPY_WRITE_BUFFER, made->name);
    const uint8_t* from = buffer.bytes().data() + begin;
    const auto length = static_cast<GLsizeiptr>(end - begin);
    const auto offset = static_cast<GLintptr>(begin);
    if (kind == BufferResource::kDirtyDiscarded) {
        // New storage instead of waiting on draws that still read the old:
        // only the range written is sent, the rest is undefined after a discard.
        glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, usage);
        g_allocated_buffer_bytes += buffer.size();
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, length, from);
    } else if (kind == BufferResource::kDirtyAppended) {
        // No draw already made reads these bytes: no wait for them either.
        void* to =
            glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, length,
                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (to) {
            // The map invalidated this range, so every byte of it has to be written, which the
            // copy does. When mapping fails, the plain upload below sends the same bytes.
            std::memcpy(to, from, static_cast<size_t>(length));
            glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        } else {
            glBufferSubData(GL_COPY_WRITE_BUFFER, offset, length, from);
        }
    } else {
        // These bytes may still be read by earlier draws. glBufferSubData keeps them in order with
        // those draws, at the cost of a possible wait.
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, length, from);
    }
    g_uploaded_buffer_bytes += end - begin;
    GL_CHECK("buffer update");
    return made->name;
}

uint64_t gl_uploaded_buffer_bytes() {
    return g_uploaded_buffer_bytes;
}

uint64_t gl_allocated_buffer_bytes() {
    return g_allocated_buffer_bytes;
}

uint64_t gl_framebuffer_binds() {
    return g_framebuffer_binds;
}

// Asking for an attachment also uploads pending contents, through image. Callers recognise failure
// by texture 0, which comes back when the format has no GL form or the container does not hold the
// surface.
GlAttachment GlResources::attachment(Surface& surface) {
    GlAttachment result;
    GlImage* made = image(surface);
    if (!made || made->name == 0) return result;
    result.texture = made->name;
    result.format = made->format;
    result.made_as = made->made_as;
    result.target = GL_TEXTURE_2D;
    if (BaseTexture* container = surface.container()) {
        uint32_t face = 0;
        uint32_t level = 0;
        if (!locate(*container, surface, face, level)) return GlAttachment();
        // One face of a cube is attached by its own target; for a 2D texture this stays
        // GL_TEXTURE_2D.
        result.target = image_target(made->target, face);
        result.level = static_cast<GLint>(level);
    }
    return result;
}

// Slots 0 to 3 of the key are colour and slot 4 is depth. Incomplete framebuffers are cached as
// well, so a failing set of attachments is built and logged once, and bind refuses it from then
// on.
const GlResources::Framebuffer& GlResources::framebuffer(const FramebufferKey& key) {
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end()) return found->second;
    // Made on both bindings (draw and read buffers are set through each), then
    // the caller's bindings are put back.
    GLint draw_before = 0;
    GLint read_before = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_before);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_before);
    Framebuffer made;
    glGenFramebuffers(1, &made.name);
    glBindFramebuffer(GL_FRAMEBUFFER, made.name);
    GLenum draw_buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    GLsizei draw_count = 0;
    for (GLsizei i = 0; i < 4; ++i) {
        const GlAttachment& colour = key[static_cast<size_t>(i)];
        if (colour.texture == 0) continue;
        glFramebufferTexture2D(GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), colour.target,
                               colour.texture, colour.level);
        // Slot i draws to attachment i even across a gap: with textures in slots 0 and 2 the list
        // is attachment 0, none, attachment 2, and the count is 3.
        draw_buffers[i] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
        draw_count = i + 1;
    }
    const GlAttachment& depth = key[4];
    if (depth.texture != 0) {
        // A combined format is attached at both points through one enum; as depth alone, its
        // stencil plane would not be used.
        glFramebufferTexture2D(
            GL_FRAMEBUFFER,
            has_stencil_plane(*depth.format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
            depth.target, depth.texture, depth.level);
    }
    // With depth alone, both draw and read buffer must be none: a new framebuffer names colour
    // attachment 0 for each, and that slot is empty.
    if (draw_count > 0) {
        glDrawBuffers(draw_count, draw_buffers);
    } else {
        glDrawBuffer(GL_NONE);
    }
    glReadBuffer(key[0].texture != 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    made.complete = status == GL_FRAMEBUFFER_COMPLETE;
    if (!made.complete) {
        layer_log("OpenGL: framebuffer of textures %u %u %u %u, depth %u is incomplete (0x%04X)",
                  key[0].texture, key[1].texture, key[2].texture, key[3].texture, key[4].texture, status);
    }
    GL_CHECK("framebuffer creation");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_before));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_before));
    return framebuffers_.emplace(key, made).first->second;
}

bool GlResources::bind(GLenum binding, const FramebufferKey& key) {
    const Framebuffer& made = framebuffer(key);
    // An incomplete framebuffer is not bound, and framebuffer has already put the caller's binding
    // back.
    if (!made.complete) return false;
    // Draws into one target follow each other by the dozen; each asks for it
    // again. GL's own binding is asked, as tests and other devices on the
    // context bind framebuffers of their own.
    GLint bound = 0;
    glGetIntegerv(binding == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING,
                  &bound);
    if (static_cast<GLuint>(bound) == made.name) return true;
    glBindFramebuffer(binding, made.name);
    ++g_framebuffer_binds;
    return true;
}

bool GlResources::bind_targets(const DeviceState& state, bool with_depth_stencil) {
    FramebufferKey key{};
    for (size_t i = 0; i < kMaxRenderTargets; ++i) {
        if (Surface* target = state.render_targets[i].get()) key[i] = attachment(*target);
    }
    // The first target is required; the other colour slots and depth may be empty, and framebuffer
    // skips them.
    if (key[0].texture == 0) return false;
    Surface* depth = with_depth_stencil ? state.depth_stencil.get() : nullptr;
    if (depth) key[4] = attachment(*depth);
    return bind(GL_DRAW_FRAMEBUFFER, key);
}

bool GlResources::bind_surface(Surface& surface) {
    FramebufferKey key{};
    const GlAttachment image = attachment(surface);
    if (image.texture == 0) return false;
    // Depth goes to slot 4 and colour to slot 0, so a depth surface gets a framebuffer without
    // colour.
    key[image.format->depth ? 4 : 0] = image;
    return bind(GL_DRAW_FRAMEBUFFER, key);
}

bool GlResources::bind_read_surface(Surface& surface) {
    FramebufferKey key{};
    const GlAttachment image = attachment(surface);
    if (image.texture == 0) return false;
    key[image.format->depth ? 4 : 0] = image;
    return bind(GL_READ_FRAMEBUFFER, key);
}

void GlResources::bind_window_framebuffer() {
    // Only the draw binding changes, so a surface bound with bind_read_surface stays the source of
    // a following blit.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

bool GlResources::read_pixels(Surface& surface, uint8_t* bytes, uint32_t pitch) {
    const GlFormat* format = gl_format(surface.format());
    if (!format || format->compressed || !format->transferable()) return false;
    // Binding goes through image, so bytes still waiting on the CPU are uploaded first and the
    // result includes them. The surface stays bound for reading afterwards.
    if (!bind_read_surface(surface)) return false;
    const GLsizei width = static_cast<GLsizei>(surface.width());
    const GLsizei height = static_cast<GLsizei>(surface.height());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The same two ways as in upload: a pitch of whole pixels is read in one call, any other row
    // by row. The buffer needs room for every row at the given pitch.
    if (pitch % format->bytes == 0) {
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / format->bytes));
        glReadPixels(0, 0, width, height, format->format, format->type, bytes);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        for (GLsizei y = 0; y < height; ++y) {
            glReadPixels(0, y, width, 1, format->format, format->type,
                         bytes + static_cast<size_t>(y) * pitch);
        }
    }
    return GL_CHECK("read back");
}

void GlResources::pull_bytes(Surface& surface) {
    // The GL image hangs on the container when there is one, so that is where to look for it.
    const Resource& owner =
        surface.container() ? static_cast<const Resource&>(*surface.container()) : surface;
    if (!owner.backend_resource()) return;  // never reached GL: the bytes are all there is
    // Compressed formats and those GL takes no bytes of are refused by read_pixels, which then
    // writes nothing.
    read_pixels(surface, surface.bytes().data(), surface.pitch());
}

bool GlResources::stencil_uniform(Surface& depth, uint32_t& value) {
    GlImage* made = image(depth);
    if (!made || made->name == 0 || !has_stencil_plane(*made->format)) return false;
    // A format without stencil gets GL's plane only to be attached.
    value = made->format->stencil ? made->stencil_value : 0;
    // A format without stencil always counts as uniform at 0, since its plane holds nothing of the
    // caller's. Otherwise value is to be used only when this returns true.
    return !made->format->stencil || made->stencil_known;
}

void GlResources::stencil_cleared(Surface& depth, uint32_t value, bool whole) {
    GlImage* made = image(depth);
    if (!made || made->name == 0) return;
    // One value stands for the whole image, so only a full clear of an image with one face and one
    // level can set it.
    if (whole && made->faces == 1 && made->levels == 1) {
        made->stencil_known = true;
        made->stencil_value = value;
    } else if (made->stencil_known && made->stencil_value != value) {
        made->stencil_known = false;
    }
}

void GlResources::stencil_drawn(Surface& depth) {
    GlImage* made = image(depth);
    // What the draw wrote is not tracked, so the value stays unknown until the next whole clear.
    if (made) made->stencil_known = false;
}

void GlResources::drop(Resource& resource) {
    // Releasing the image runs its destructor, which also removes the framebuffers that use it,
    // and the next request makes it anew. Pixels that GL alone holds have to be fetched with
    // pull_bytes beforehand.
    resource.set_backend_resource(nullptr);
}

void GlResources::forget_texture(GLuint texture) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        bool names_it = false;
        // A texture may sit in any of the five slots, at any face or level, so every slot is
        // compared by name alone.
        for (const GlAttachment& attached : it->first) names_it = names_it || attached.texture == texture;
        if (names_it) {
            glDeleteFramebuffers(1, &it->second.name);
            // erase returns the next entry, so the iterator is advanced by hand only when nothing
            // was removed.
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform
