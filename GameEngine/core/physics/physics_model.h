#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

// A scene's collision model. Its actors come with the physics code.
class PhysicsModel {
public:
    // Copied to the model's margin bit.
    static constexpr uint32_t kMargin = 0x80;
    static constexpr uint32_t kPushed = 0x200;

    virtual ~PhysicsModel() = default;

    // Creates (visible) or releases the actors of one element, or of all
    // without an element name; false when nothing changed.
    virtual bool set_visible(const char* /*element*/, bool /*visible*/) { return false; }
    // The scale of the model it collides for; the actors follow it once they exist.
    virtual void set_scale(const Vector3& /*scale*/) {}

    uint32_t flags = 0;
};
