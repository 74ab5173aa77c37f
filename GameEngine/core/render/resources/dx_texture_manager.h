#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"

class DXTextureHandler;
class TextureRef;

// The registry of the game's textures: it owns every texture handler, kept
// sorted by name, counts the texture-reference slots that hold each one,
// loads and frees the textures in bulk and, with texture caching on, ages
// undrawn textures out of video memory. The render core creates it and
// installs it as the instance.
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

    // Seconds an unreferenced texture stays loaded once ageing has seen it.
    static constexpr double kUnreferencedKeepTime = 15.0;
    // Handlers visited by one ageing pass.
    static constexpr int32_t kAgeingBatch = 50;
    // The loading stages the bulk operations report.
    static constexpr int32_t kAllocateStage = 14;
    static constexpr int32_t kPurgeStage = 0;

    // The handler of that name, made on first demand by kind: packed (0, 1),
    // ".jpg"/".png" pair (2), movie (3) or whichever file the packages hold (6).
    // A probe creates nothing: it answers whether the name is known or could be made.
    DXTextureHandler* get_handler(const char* name, int32_t kind, bool probe);
    // A loose image file beside the executable, registered under its file
    // name without extension. The path must be relative and stay inside that
    // folder. False when the name is taken, the file is missing or the path refused.
    bool register_external_texture(const char* relative_path);
    // Takes the handler into the sorted list; false (the handler deleted)
    // when its name is taken or the list cannot grow.
    bool register_handler(std::unique_ptr<DXTextureHandler> handler);

    // Slot 0 is the reference's main handler, slot k >= 1 its animation frame k.
    bool attach(TextureRef& reference, uint32_t flags, DXTextureHandler* handler, int32_t slot);
    bool detach(TextureRef& reference, DXTextureHandler* handler, int32_t slot, bool deallocate_when_unused);

    // Loads the referenced textures that hold none (all, or only those marked
    // for the first pass), reporting progress when asked; the allocated mark is set.
    bool allocate_all(bool all, bool with_progress);
    // Frees the CPU-side data of handlers that hold no texture and no
    // reference; the allocated mark is cleared. Loaded textures are left to ageing.
    void purge_unreferenced();
    // Every texture freed; the allocated mark is cleared.
    void deallocate_all();
    // Once a frame: at most one pass a second over up to 50 handlers, freeing
    // textures left undrawn or unreferenced for too long.
    void update_cache();
    // The procedural maps and render targets, each unless its name is taken.
    void create_procedural_textures();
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
    // Inserts at the handler's sorted place; the handler is deleted when the
    // list cannot grow.
    DXTextureHandler* insert(std::unique_ptr<DXTextureHandler> handler);
    // Whether allocate_all loads the handler.
    bool wants_allocation(const DXTextureHandler& handler) const;
    void age(DXTextureHandler& handler, double now);

    DynamicArray<DXTextureHandler*> handlers_;  // owned
    bool allocated_ = false;
    int32_t texture_quality_ = 0;
    int32_t ageing_cursor_ = 0;
    double ageing_accumulator_ = 0.0;
};
