#pragma once

#include <cstdint>
#include <map>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/scene/pvs_system.h"
#include "core/scene/shadow_manager.h"
#include "core/script/blender.h"

class RainState;
class Scene;

// --- Fade groups (scene save and load) ---
// One named fade envelope of a fade group.
struct FadeEntry {
    float value = 0.0f;
    BlenderHeader envelope;
    Name128 name;
};

// A group of named fade envelopes, read with the scene.
struct FadeGroup {
    static constexpr uint32_t kEnded = 0x1;

    uint32_t state = 0;
    float value = 0.0f;
    DynamicArray<FadeEntry> entries;
};

// Action zones: one per action item of a model near the main character.
// A zone's key is the model's handle with the item index in its top 8 bits.
struct ActionZoneRecord {
    // States: plain, new (entered), gone (left), the selection moved onto or off it.
    static constexpr int32_t kPlain = 0;
    static constexpr int32_t kEntered = 2;
    static constexpr int32_t kLeft = -2;
    static constexpr int32_t kSelectedOn = 1;
    static constexpr int32_t kSelectedOff = -1;

    uint32_t key = 0;
    int32_t icon = 0;
    int32_t state = kPlain;
    uint8_t flag = 0;
};

using ActionZoneMap = std::map<uint32_t, ActionZoneRecord>;

// The action zones of a scene, with the action mode set by the scripts.
struct ActionZoneState {
    // Icon numbers 1..15; 0 is never handed out.
    static constexpr int32_t kIconSlots = 16;

    // Clears the maps, the icon table, the records and the flags; the action
    // mode stays.
    void reset() {
        const uint8_t mode = action_mode;
        *this = ActionZoneState();
        action_mode = mode;
    }

    // The nearest zone accepted so far.
    uint32_t nearest_key = 0;
    int32_t nearest_icon = 0;
    ActionZoneRecord selected;
    ActionZoneRecord previous_selected;
    // What the scripts read while an over or out event runs; zero outside.
    ActionZoneRecord event;
    // Rebuilt every frame.
    ActionZoneMap current;
    // The zones near the main character after the last update.
    ActionZoneMap near;
    uint8_t icons[kIconSlots] = {};
    ActionZoneMap over_events;
    ActionZoneMap out_events;
    // Asked by the scripts: the next update announces every current zone again.
    int32_t reannounce = 0;
    // Written by the character controller: where the player pushes the selection.
    Vector3 selection_direction = {0, 0, 0};
    uint8_t action_mode = 0;
    uint8_t main_character_ready = 0;
};
template <>
struct is_byte_movable<FadeGroup> : std::true_type {};
