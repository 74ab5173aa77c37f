#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/stillframe/still_frame_item.h"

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
