#pragma once

#include <cstdint>
#include <utility>

#include "core/foundation/fixed_text.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_resources.h"

class ImageBuffer;

// The one owner of one named texture of the game. The texture manager owns
// every handler and finds it by name; texture references hold it counted.
// Each class below the base knows where its image comes from.
class DXTextureHandler {
public:
    // Texture types: a handler's stays open until the first reference attaches.
    static constexpr int32_t kType2D = 0;
    static constexpr int32_t kTypeCube = 1;
    static constexpr int32_t kTypeOpen = 4;

    // Kinds, by where the image comes from.
    static constexpr int32_t kKindFile = 0;
    static constexpr int32_t kKindPacked = 1;
    static constexpr int32_t kKindCompressedPacked = 2;
    static constexpr int32_t kKindMovie = 3;
    static constexpr int32_t kKindProcedural = 4;

    enum StateFlag : uint32_t {
        kStateHasAlpha = 0x2,
        kStateAlphaKnown = 0x4,
        kStateLoadedWithOption = 0x8,
        kStateLoadingOnDemand = 0x10,  // a failed load at first draw is not retried
    };

    // OR of the flags of the references that attached the handler while it was unreferenced.
    enum UseFlag : uint32_t {
        kUseUncompressedFirst = 0x100,
        kUseNoMipFilter = 0x200,
        kUseNoImageData = 0x20000,
        kUseNeverAged = 0x40000,
        kUseFirstPass = 0x100000,
        kUseLoadOption = 0x200000,
    };

    // Flags of load_from_memory.
    enum LoadFlag : uint32_t {
        kLoadUncompressed = 0x02,
        kLoadCompress = 0x04,
        kLoadHasAlpha = 0x08,
        kLoadLinearMipFilter = 0x10,
        kLoadNoMipFilter = 0x20,
        kLoadReduced = 0x40,  // linear filter, and treated as a reduced image
    };

    // Tries of a top surface that answers "still drawing" before the step fails.
    static constexpr int32_t kStillDrawingTries = 8;
    // Sides below this are not reduced to.
    static constexpr uint32_t kMinReducedSide = 8;

    // The name is cut to 127 characters.
    explicit DXTextureHandler(const char* name);
    // Frees the texture. A class with extra data frees it in its own destructor.
    virtual ~DXTextureHandler();
    DXTextureHandler(const DXTextureHandler&) = delete;
    DXTextureHandler& operator=(const DXTextureHandler&) = delete;

    // Learns whether the image has alpha (state bits 2 and 4); nothing by default.
    virtual void read_alpha_info() {}
    // Whether the last load ran with the load option (use flag 0x200000).
    virtual bool loaded_with_option() const { return (state_flags & kStateLoadedWithOption) != 0; }
    // The mask pixel at (x, y), scaled by the mask size when normalized; -1
    // outside the mask or without one.
    virtual int32_t get_pixel(float /*x*/, float /*y*/, bool /*normalized*/) { return -1; }
    // The nine mask pixels around (x, y), step apart, row by row; edges repeat.
    virtual bool get_pixel3x3(int32_t /*out*/[9], float /*x*/, float /*y*/, float /*step_x*/,
                              float /*step_y*/, bool /*normalized*/) {
        return false;
    }
    virtual int32_t kind() const = 0;
    // Creates the device texture from the handler's source.
    virtual bool allocate() = 0;
    // The texture video frames are written into.
    virtual bool create_dynamic_texture(int32_t /*width*/, int32_t /*height*/) { return false; }
    // Texture and extra data out; the handler stays registered.
    virtual void deallocate();
    // Frees CPU-side data.
    virtual void release_extra() {}
    // Forgets the device texture; the texture is unused from now on.
    virtual void release_texture();
    virtual bool needs_reload() { return false; }
    virtual bool play_movie() { return false; }
    virtual bool is_movie_loaded() { return false; }
    virtual bool is_movie_playing() { return false; }
    // The alpha mask of the image (one byte a pixel); null without one.
    virtual ImageBuffer* get_mask_image() { return nullptr; }
    virtual int32_t get_format() { return 0; }
    virtual int32_t get_target_info() { return 0; }
    // Takes the image as the texture's new content (the save screenshots);
    // false for a handler that cannot.
    virtual bool import_image(const ImageBuffer& /*image*/) { return false; }

    // Creates the handler's texture from an image file held in memory (DDS,
    // PNG, JPEG or TGA), by the handler's texture type, with the LoadFlag
    // bits; falls back to the loader's format, other pools and halved sizes.
    // Needs the render device's device.
    bool load_from_memory(const void* data, uint32_t size, uint32_t load_flags);
    // Sets state 4, and state 2 exactly when the file's format is DXT2 to DXT5;
    // a file whose information cannot be read leaves state 2 as it was.
    static void read_alpha_info(const void* data, uint32_t size, DXTextureHandler& handler);

    const char* name() const { return name_.c_str(); }
    bool has_alpha() const { return (state_flags & kStateHasAlpha) != 0; }
    platform::BaseTexture* texture() const { return texture_.get(); }

    // Set by the video player while it plays into this handler.
    bool movie_playing = false;
    // Byte size of the image data of the last load (a cube map's edge for the
    // procedural cube).
    int32_t source_size = 0;
    // The created size of procedural and video textures; 0 for file textures.
    int32_t width = 0;
    int32_t height = 0;
    int32_t reference_count = 0;
    int32_t texture_type = kTypeOpen;
    // Seconds of the real clock after which an unreferenced texture is freed; 0 = none.
    double release_deadline = 0.0;
    uint32_t use_flags = 0;
    // Seconds of the real clock: -1 while unloaded or not drawn since loading.
    double last_use_time = -1.0;
    uint32_t state_flags = kStateHasAlpha;  // alpha assumed until known
    // The device usage of textures the handler creates itself.
    uint32_t usage = 0;

protected:
    // Takes over the texture a class made for the handler.
    void set_texture(platform::GfxRef<platform::BaseTexture> texture) { texture_ = std::move(texture); }
    void set_name(const char* name) { name_.assign(name); }
    // State bit 8 := use flag 0x200000.
    void note_load_option();
    // The one-level managed texture video frames are written into, A8R8G8B8
    // with alpha, else X8R8G8B8; on failure the extra data is freed.
    bool create_video_texture(int32_t width, int32_t height);

private:
    platform::GfxRef<platform::BaseTexture> texture_;
    Name128 name_;
};

// A texture of the given shape, made on the render device's device after the
// device's requirements adjusted it, falling back to the managed and system
// pools and to halved sizes; every argument receives what was made. Null,
// logged, when nothing could be made.
platform::GfxRef<platform::Texture> create_texture_with_fallback(const char* name, uint32_t& width,
                                                                 uint32_t& height, uint32_t& levels,
                                                                 uint32_t& usage, platform::Format& format,
                                                                 platform::Pool& pool);

// "D3DPOOL_MANAGED" ...; "Unknown Pool" for any other value.
const char* pool_name(uint32_t pool);
// The format's enumeration name ("D3DFMT_DXT5" ...); "Unknown Format" for any other value.
const char* format_name(uint32_t format);
