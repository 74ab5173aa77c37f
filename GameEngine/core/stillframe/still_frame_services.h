#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"

// What the still frames ask of the game: the current scene's objects, the
// screen position of a model element, and the pointer. The application
// installs the real one; without one nothing is found and the pointer rests
// at (0, 0).
class StillFrameServices : public EngineSingleton<StillFrameServices> {
public:
    // How a linked scene object answers a projection.
    enum class Projection { kProjected, kNotModel, kMissing };

    virtual ~StillFrameServices() = default;

    // The current scene's object of that name; with log, a missing one is
    // logged "Can't find game object with name [%s]". Empty when none.
    virtual ObjectHandle find_object(const char* /*name*/, bool /*log*/) { return ObjectHandle(); }
    // The index of the model's element of exactly that name; -1 when the
    // object is no model or has no such element.
    virtual int32_t find_model_element(ObjectHandle /*model*/, const char* /*element*/) { return -1; }
    // The element's position on the 1024 x 768 virtual screen through the
    // current camera, written only when projected.
    virtual Projection project_model_element(ObjectHandle /*model*/, int32_t /*element*/, float& /*x*/,
                                             float& /*y*/) {
        return Projection::kMissing;
    }
    // The virtual pointer on the virtual screen.
    virtual void pointer_position(float& x, float& y) {
        x = 0.0f;
        y = 0.0f;
    }
};

// The virtual pointer through the installed services; 0, 0 without them.
inline void current_pointer_position(float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
    if (StillFrameServices* services = StillFrameServices::instance()) services->pointer_position(x, y);
}
