#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"

class DXTextureHandler;
class TextureRef;

// The registry of the game's textures: it owns every texture handler, kept
// sorted by name, and counts the texture-reference slots that hold each one.
// The render core creates it and installs it as the instance.
class DXTextureManager : public EngineSingleton<DXTextureManager> {
public:
    // The kinds a handler is asked for by.
    static constexpr int32_t kKindPacked = 0;
    static constexpr int32_t kKindPackedCube = 1;
    static constexpr int32_t kKindCompressedPair = 2;
    static constexpr int32_t kKindMovie = 3;
    static constexpr int32_t kKindAnyFile = 6;

    DXTextureManager() = default;
    ~DXTextureManager();
    DXTextureManager(const DXTextureManager&) = delete;
    DXTextureManager& operator=(const DXTextureManager&) = delete;

    // The handler of that name; a probe only answers whether the name is known.
    DXTextureHandler* get_handler(const char* name, int32_t kind, bool probe);
    // Takes the handler into the sorted list; false (the handler deleted)
    // when its name is taken or the list cannot grow.
    bool register_handler(std::unique_ptr<DXTextureHandler> handler);

    // Slot 0 is the reference's main handler, slot k >= 1 its animation frame k.
    bool attach(TextureRef& reference, uint32_t flags, DXTextureHandler* handler, int32_t slot);
    bool detach(TextureRef& reference, DXTextureHandler* handler, int32_t slot, bool deallocate_when_unused);

    // Deletes every handler.
    void destroy();

    int32_t handler_count() const { return handlers_.count(); }
    DXTextureHandler* handler_at(int32_t index) const;

    // Set while the GPU data of the referenced textures is allocated; only
    // then does attaching load a texture.
    bool allocated() const { return allocated_; }
    void set_allocated(bool allocated) { allocated_ = allocated; }

    // The quality that references allocate with by default (0 low, 1 normal,
    // 2 high): the active video preset's, or 0 for a preset narrower than 800
    // pixels; the render device keeps it here when it applies a preset.
    int32_t texture_quality() const { return texture_quality_; }
    void set_texture_quality(int32_t quality) { texture_quality_ = quality; }

private:
    // The index of the first handler whose name is not below the given one.
    int32_t lower_bound(const char* name) const;

    DynamicArray<DXTextureHandler*> handlers_;  // owned
    bool allocated_ = false;
    int32_t texture_quality_ = 0;
};
