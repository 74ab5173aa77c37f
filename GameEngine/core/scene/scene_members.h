#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class Scene;

// The scene's shadow drawing: the dominant light and the casters of the
// frame. The shadows come with the shadow code; until then it keeps the light.
class ShadowManager {
public:
    explicit ShadowManager(Scene& scene) : scene_(scene) {}

    void set_light(void* light) { light_ = light; }
    void* light() const { return light_; }
    // Per simulation step; nothing to do yet.
    void update() {}
    // Forgets the casters of the frame.
    void clear_casters() {}
    // Forgets the light and the casters.
    void clear() { light_ = nullptr; }
    Scene& scene() const { return scene_; }

private:
    Scene& scene_;
    void* light_ = nullptr;
};

// The scene's potentially visible sets; filled from the scene data with the
// visibility code.
struct PvsSystem {
    bool initialized = false;
};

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
