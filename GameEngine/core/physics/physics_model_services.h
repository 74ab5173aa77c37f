#pragma once

#include "core/foundation/vector_math.h"
#include "core/model/model_attachments.h"

class Model;
class PhysicsModel;

// The physics model a model's handle names; none for another kind or a dead handle.
PhysicsModel* physics_model_of(int32_t handle);

// What models ask of their physics models: made in the scene's physics
// scene from the resource's name, handled by their handle, and stepped with
// the model once a frame.
class PhysicsModelServices : public ModelPhysicsServices {
public:
    int32_t create_model_for(PhysicsScene& physics, const char* resource, Model& model) override;
    uint32_t model_flags(int32_t handle) override;
    void set_visible(int32_t handle, bool visible) override;
    void pop(int32_t handle) override;
    void release_model(PhysicsScene& physics, int32_t handle) override;
    // The model takes its controller's or master's pose; the controller
    // performs its pending move; bone parts follow their bones, and slaves
    // the model when it was placed since the last step.
    void step(Model& model, const CurrentTime& time) override;
    // Cloth render data, which a cloth slot's cloth writes into.
    std::unique_ptr<X4MeshCloth> create_cloth_record(X4Mesh& mesh) override;
};

// The process-wide services the game installs.
PhysicsModelServices& physics_model_services();

// A master moves the model: the model does not place itself.
bool physics_drives_pose(Model& model);
// The model placed directly: its controller holds (no gravity until it walks)
// and every slot goes to the new pose.
void place_physics_model(Model& model, const Matrix4x3& pose);
