#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"

// A running conversation of a scene. The phrases come with the dialog code;
// until then it binds no alias.
class Dialog : public GameObject {
public:
    // State bit: pushed with its scene.
    static constexpr uint32_t kPushed = 0x1;

    explicit Dialog(const char* name) : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectDialog; }

    // The object bound to the alias; none when unbound.
    virtual ObjectHandle resolve_alias(const char* /*alias*/) { return ObjectHandle(); }

    // 0 or more while a phrase runs.
    int32_t current_phrase_index = -1;
    uint32_t state = 0;
};
