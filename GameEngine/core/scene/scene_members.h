#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/scene/pvs_system.h"
#include "core/scene/shadow_manager.h"

class Scene;

// A place a companion may be moved to.
struct TeleportPoint {
    Name128 name;
    Matrix4x3 pose = {};
};

// The rain of a scene; made with the rain code.
class RainState {
public:
    virtual ~RainState() = default;
    virtual bool pushed() const { return false; }
    virtual void pop() {}
    virtual void hide() {}
    // Draws the rain when its entry is reached.
    virtual void update() {}

    // The key of the rain's draw entry; negative for none.
    int32_t draw_key = -1;
    // Its materials take the scene's light sets again on the next update.
    static constexpr uint32_t kMaterialsPending = 0x40;
    uint32_t flags = 0;
};

// A group of named fade envelopes, read with the scene.
struct FadeGroup {
    static constexpr uint32_t kEnded = 0x1;

    uint32_t state = 0;
    DynamicArray<float> entries;
};

// Interaction-zone state of a scene, with the action mode set by the scripts.
struct ActionZoneState {
    // Clears the zones; the action mode stays.
    void reset() { main_character_ready = 0; }

    uint8_t action_mode = 0;
    uint8_t main_character_ready = 0;
};
template <>
struct is_byte_movable<FadeGroup> : std::true_type {};
