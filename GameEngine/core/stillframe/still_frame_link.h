#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"

class StillFrameData;
class StillFrameScriptDataItem;

// What a still-frame item follows: a parent item, the pointer or an element
// of a scene model. Its position is worked out again every frame.
struct StillFrameLink {
    // Bits of the flag word.
    static constexpr uint32_t kLinked = 0x1;
    static constexpr uint32_t kDragged = 0x2;
    // An offset this large or larger leaves its axis to the item.
    static constexpr float kFreeAxis = 100000.0f;
    // The target keeps the element index in its top 8 bits.
    static constexpr uint32_t kTargetHandleMask = 0xFFFFFF;
    static constexpr int32_t kMaxElement = 255;

    explicit StillFrameLink(StillFrameScriptDataItem* item) : owner(item) {}

    // Target, parent, offsets and flags cleared.
    void clear();
    bool linked() const { return (flags & kLinked) != 0; }

    // Each attach clears the link first.
    // False without a parent; the offset keeps the item where it is.
    bool attach_to_item(StillFrameScriptDataItem* parent);
    // The parent found by name in the manager; an empty or unknown name logs
    // "Can't attach SF [%s] to [%s]" and fails.
    bool attach_to_name(const StillFrameData& frames, const char* parent_name);
    // A controller of another item's scroll hands the drag to that scroll;
    // otherwise, with drag, the item follows the pointer from where it is.
    bool attach_to_pointer(const StillFrameData& frames, bool drag);
    // A scene object, at a named element of its model: an unknown object
    // links to nothing (the item follows the pointer); an unknown element, or
    // one past index 255, fails with the link cleared.
    bool attach_to_object(const char* object_name, const char* element_name);

    // The item's position for this frame into (x, y); false when the link
    // broke (it is then removed and the values stay).
    bool resolve(float& x, float& y);
    // False while the parent is not yet updated this frame, and for a parent
    // that is the item itself (the link is then removed).
    bool parent_ready();

    StillFrameScriptDataItem* owner = nullptr;
    uint32_t flags = 0;
    // A game-object handle in the low 24 bits, the model element above.
    uint32_t target = 0;
    StillFrameScriptDataItem* parent = nullptr;
    Name128 name;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
};
