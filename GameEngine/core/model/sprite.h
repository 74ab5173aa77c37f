#pragma once

#include "core/foundation/game_object.h"

// A 2D screen of a scene. Its pictures come with the sprite code; until then
// showing and hiding do nothing and it lists no object.
class Sprite : public GameObject {
public:
    explicit Sprite(const char* name) : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectSprite; }

    virtual void set_visible(bool /*visible*/) {}
    // True when the sprite's list for the object's kind holds the object.
    virtual bool lists_object(const GameObject* /*object*/) const { return false; }
};
