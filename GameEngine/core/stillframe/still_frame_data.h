#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

// An image item of the overlay: a textured rectangle on the 1024 x 768
// virtual screen.
class StillFrameItemImage {
public:
    // Bits of the first texture's flag word.
    static constexpr uint32_t kTextureBit2 = 0x4;
    static constexpr uint32_t kTextureBit3 = 0x8;
    static constexpr uint32_t kTextureAdditive = 0x400;
    static constexpr uint32_t kTextureBit12 = 0x1000;

    explicit StillFrameItemImage(const char* name) : name_(name) {}

    const char* name() const { return name_.c_str(); }
    // Names the texture by its resource name; the texture resolves when drawn.
    void set_texture(const char* texture_name) { texture_name_.assign(texture_name); }
    const char* texture_name() const { return texture_name_.c_str(); }

    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, blue, alpha
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t texture_flags = 0;
    // Items draw by ascending order.
    int32_t order = 0;

private:
    Name128 name_;
    Name128 texture_name_;
};

// The overlay's still-frame items, found by name.
class StillFrameData {
public:
    StillFrameData() = default;
    ~StillFrameData() { clear(); }
    StillFrameData(const StillFrameData&) = delete;
    StillFrameData& operator=(const StillFrameData&) = delete;

    StillFrameItemImage* find(const char* name) const;
    // A new image item under the name; null when the list cannot grow.
    StillFrameItemImage* create_image(const char* name);
    void delete_by_name(const char* name);
    void delete_item(StillFrameItemImage* item);
    void clear();
    int32_t count() const { return items_.count(); }
    StillFrameItemImage* item(int32_t index) const { return items_[index]; }

    // The items in ascending draw order. Drawing them comes with the still
    // frames' own renderer; the pass only orders them.
    void render(int32_t pass);

private:
    DynamicArray<StillFrameItemImage*> items_;  // owned
};
