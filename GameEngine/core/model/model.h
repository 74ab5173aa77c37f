#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"

class ModelController;

// A model resource placed in a scene. Its elements, levels of detail and
// voice come with the model code; until then the operations below do nothing
// and answer "none".
class Model : public GameObject {
public:
    // Bits of the flag word that other subsystems set.
    static constexpr uint64_t kMarked = 0x100;
    static constexpr uint64_t kDrawRefresh = 0x2000;
    static constexpr uint64_t kMainCharacter = 0x20000;
    static constexpr uint64_t kLightSetRefresh = 0x40000;

    explicit Model(const char* name) : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectModel; }

    // The script "teleport": to a named place.
    virtual bool teleport(const char* /*place*/, float /*value*/) { return false; }
    // Shows or hides the whole model.
    virtual void set_visible(bool /*visible*/) {}
    virtual const char* resource_name() const { return ""; }

    // The element's index, -1 when the model has none of that name.
    virtual int32_t find_element(const char* /*name*/) { return -1; }
    virtual const char* element_name(int32_t /*index*/) const { return ""; }
    virtual bool element_visible(int32_t /*index*/) const { return false; }
    // Sets the element's visible flag and its draw state, and pushes or pops
    // its levels of detail while the model is pushed.
    virtual void set_element_visible(int32_t /*index*/, bool /*visible*/) {}

    // Plays a voice with lip-sync; above 0 when it started.
    virtual int32_t voice(const char* /*voice*/) { return 0; }
    virtual bool voice_playing() const { return false; }
    // Stops the voice when one is set.
    virtual void stop_voice() {}

    // The name of the action with that number in the model's action list;
    // none when there is no such action.
    virtual const char* action_name(int32_t /*number*/) const { return nullptr; }
    // Links the model to a bone of the named target; whether it linked.
    virtual bool link_object(const char* /*target*/, const char* /*bone*/) { return false; }
    // Detaches the model from its parent link; whether it was linked.
    virtual bool unlink() { return false; }

    uint64_t flags = 0;
    // Above 0 while the model follows another (follow mode).
    float walk_distance = 0;
    // None for a model that nothing steers.
    ModelController* controller = nullptr;
};
