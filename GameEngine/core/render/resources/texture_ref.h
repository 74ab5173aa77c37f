#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/render/device/sampler_filters.h"
#include "platform/gfx/gfx_constants.h"

class DataStream;
class DXTextureHandler;

namespace platform {
class BaseTexture;
}

// The sampler side of the render-state cache, as texture binding writes it.
class SamplerStageCache {
public:
    virtual ~SamplerStageCache() = default;
    // Marks the stage used and sets its texture when it differs from the cached one.
    virtual void set_stage_texture(int32_t stage, platform::BaseTexture* texture) = 0;
    virtual void set_sampler_state(int32_t stage, platform::SamplerStateType state, uint32_t value) = 0;
};

// What binding needs of the render core and the render device: the cache it
// writes into, the address-mode table the selectors index, the filter table
// by filter class and the two anisotropy levels.
struct TextureBindContext {
    SamplerStageCache* cache = nullptr;
    const uint32_t* address_modes = nullptr;
    int32_t address_mode_count = 0;
    const SamplerFilterClass* filters = nullptr;
    int32_t filter_count = 0;
    uint32_t anisotropy = 1;      // the level in use
    uint32_t max_anisotropy = 1;  // the device's, for high quality
};

// A shader's sampler-stage list: a header word, then up to eight stage
// numbers, ended early by a negative one.
struct TextureStageList {
    static constexpr int32_t kMaxStages = 8;

    int32_t header = 0;
    int32_t stages[kMaxStages] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// How a user of a texture (a material, an image, a render target) names it and
// holds on to it: the name as stored, the sampling it asks for and, once
// allocated, the handlers the texture manager resolved. A plain record
// embedded in its owner: the handlers are the manager's, counted per slot, and
// the owner releases the reference before destroying it.
class TextureRef {
public:
    // Allocation flags, handed on to the texture manager.
    static constexpr uint32_t kAnimated = 0x10000;        // frame-numbered texture
    static constexpr uint32_t kCompressedPair = 0x20000;  // look up as a ".jpg"/".png" pair
    static constexpr uint32_t kLoadOption = 0x200000;     // the handler's load option

    static constexpr int32_t kKind2D = 0;
    static constexpr int32_t kKindCube = 1;
    static constexpr int32_t kMaxKind = 2;

    // What a read returns for an in-use reference without a name.
    static constexpr int32_t kEmptyName = -777;

    TextureRef();
    ~TextureRef();
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;

    // Marks the reference in use and names it; nothing is allocated.
    void set(int32_t kind, const char* text, int32_t address_u, int32_t address_v, uint8_t option);

    // The stored form: the in-use byte, then, in use, the body.
    int32_t read(DataStream& stream);
    int32_t write(DataStream& stream) const;
    // The body alone, for records that store the in-use byte themselves.
    int32_t read_body(DataStream& stream);
    int32_t write_body(DataStream& stream) const;

    // Resolves and attaches the handler (every frame of an animated texture),
    // falling back to normal quality and to mip level 0. Quality 0 low, 1
    // normal, 2 high. A reference not in use succeeds at once.
    bool allocate(int32_t quality, int32_t mip_level, uint32_t flags, bool quiet);
    // allocate with the texture manager's texture quality, mip level 0.
    bool allocate_default(uint32_t flags);
    // Gives every handler back to the texture manager, stopping the movie
    // player first while the main handler's movie plays; with unload, a
    // handler nobody holds any more frees its texture at once.
    void release(bool unload);

    // Binds the current frame's handler to a sampler stage with the filters
    // of the filter class; true when the stage got a texture. With texture
    // caching on, a texture not loaded yet is loaded here, once.
    bool bind(int32_t filter_kind, int32_t stage, bool high_quality, const TextureBindContext& context);
    // bind on each stage of the list; the last bind's result.
    bool bind_stages(const TextureStageList& stages, int32_t filter_kind, bool high_quality,
                     const TextureBindContext& context);
    // Allocates on first use (with the load option), then binds with filter
    // class 0 on each stage of the list.
    void bind_default(const TextureStageList& stages, const TextureBindContext& context);

    // A copy of every field; what this reference held is released first, and
    // each handler it now shares is counted for it too.
    void assign(const TextureRef& other);

    // The handler of the current frame: the main one below frame 1, else the
    // frame entry; none past the frame list.
    DXTextureHandler* current_handler() const;

    uint8_t in_use = 0;
    int32_t kind = kKind2D;
    // Selectors into the render device's address-mode table; set by set or a read.
    int32_t address_u = 0;
    int32_t address_v = 0;
    uint8_t option = 0;  // kept and stored, read by nothing here
    Name128 name;
    Name128 base_name;  // what lookups are built from
    DXTextureHandler* handler = nullptr;
    DynamicArray<DXTextureHandler*> frames;  // frames 1 to n of an animated texture
    int32_t current_frame = 0;

private:
    // One lookup of frame n at quality q and mip level m.
    bool try_allocate(int32_t frame, int32_t quality, int32_t mip_level, uint32_t flags);
};
