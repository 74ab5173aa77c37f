#pragma once

#include <cstdint>
#include <utility>

#include "core/foundation/fixed_text.h"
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

    // The name is cut to 127 characters.
    explicit DXTextureHandler(const char* name);
    // Frees the texture. A class with extra data frees it in its own destructor.
    virtual ~DXTextureHandler();
    DXTextureHandler(const DXTextureHandler&) = delete;
    DXTextureHandler& operator=(const DXTextureHandler&) = delete;

    virtual int32_t kind() const = 0;
    // Creates the device texture from the handler's source.
    virtual bool allocate() = 0;
    // Frees CPU-side data.
    virtual void release_extra() {}
    virtual bool is_movie_playing() { return false; }
    // Takes the image as the texture's new content (the save screenshots);
    // false for a handler that cannot.
    virtual bool import_image(const ImageBuffer& /*image*/) { return false; }

    // Texture and extra data out; the handler stays registered.
    void deallocate();
    // Forgets the device texture; the texture is unused from now on.
    void release_texture();

    const char* name() const { return name_.c_str(); }
    bool has_alpha() const { return (state_flags & kStateHasAlpha) != 0; }
    platform::BaseTexture* texture() const { return texture_.get(); }

    int32_t reference_count = 0;
    int32_t texture_type = kTypeOpen;
    uint32_t use_flags = 0;
    uint32_t state_flags = kStateHasAlpha;  // alpha assumed until known
    // Seconds of the real clock: -1 while unloaded or not drawn since loading.
    double last_use_time = -1.0;
    // Seconds of the real clock after which an unreferenced texture is freed; 0 = none.
    double release_deadline = 0.0;

protected:
    // Takes over the texture a class made for the handler.
    void set_texture(platform::GfxRef<platform::BaseTexture> texture) { texture_ = std::move(texture); }

private:
    platform::GfxRef<platform::BaseTexture> texture_;
    Name128 name_;
};
