#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/singleton.h"

class CurrentTime;
class Model;
class PhysicsScene;
class X4Mesh;
struct X4MeshCloth;

// What a model asks of the physics code for its own physics model: making it
// in the scene's physics scene from the resource's name, and handling it by
// its handle. The game installs it; without one no physics model is made.
class ModelPhysicsServices : public EngineSingleton<ModelPhysicsServices> {
public:
    // Flags of a physics model the model reads.
    // Moved by a character controller: a linked model drops it.
    static constexpr uint32_t kCharacterController = 0x8;
    static constexpr uint32_t kMargin = 0x80;
    static constexpr uint32_t kPushed = 0x200;

    virtual ~ModelPhysicsServices() = default;
    // The handle of the physics model made for the model; 0 when none was made.
    virtual int32_t create_model_for(PhysicsScene& /*physics*/, const char* /*resource*/, Model& /*model*/) {
        return 0;
    }
    // The physics model's flags; 0 when the handle names none.
    virtual uint32_t model_flags(int32_t /*handle*/) { return 0; }
    // Shows or hides the actors of every element.
    virtual void set_visible(int32_t /*handle*/, bool /*visible*/) {}
    virtual void pop(int32_t /*handle*/) {}
    // Removes, releases and deletes it.
    virtual void release_model(PhysicsScene& /*physics*/, int32_t /*handle*/) {}
    // Once a frame, before the model's animation: the model and its physics
    // model bring each other up to date.
    virtual void step(Model& /*model*/, const CurrentTime& /*time*/) {}
    // The cloth record of an element's mesh: the physics code's own kind,
    // which its cloth writes into and draws from. Without services the mesh
    // makes a plain record.
    virtual std::unique_ptr<X4MeshCloth> create_cloth_record(X4Mesh& mesh);
};
