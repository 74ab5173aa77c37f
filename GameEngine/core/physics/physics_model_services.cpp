/*
 * Connects models to their physics models through integer handles. Each call that takes a handle
 * resolves it anew, so a zero or dead handle, or one of another kind, makes the call do nothing or
 * return zero. Placing a model sets flags that the next step reads, and the step then clears the
 * placed flag.
 */
#include "core/physics/physics_model_services.h"

#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_scene.h"

PhysicsModel* physics_model_of(int32_t handle) {
    if (handle == 0) return nullptr;
    GameObject* object = object_from_handle(ObjectHandle(handle));
    // The kind is checked before the cast, as a handle can name any game object.
    return object && object->get_type() == kObjectPhysicsModel ? static_cast<PhysicsModel*>(object) : nullptr;
}

int32_t PhysicsModelServices::create_model_for(PhysicsScene& physics, const char* resource, Model& model) {
    PhysicsModel* made = physics.create_model_for(resource, model);
    // Zero stands for no model, matching the early return in physics_model_of.
    return made ? static_cast<int32_t>(ObjectHandle(made).value) : 0;
}

uint32_t PhysicsModelServices::model_flags(int32_t handle) {
    const PhysicsModel* made = physics_model_of(handle);
    return made ? made->flags : 0;
}

void PhysicsModelServices::set_visible(int32_t handle, bool visible) {
    if (PhysicsModel* made = physics_model_of(handle)) made->set_visible(nullptr, visible);
}

void PhysicsModelServices::pop(int32_t handle) {
    if (PhysicsModel* made = physics_model_of(handle)) made->pop();
}

void PhysicsModelServices::release_model(PhysicsScene& physics, int32_t handle) {
    if (PhysicsModel* made = physics_model_of(handle)) physics.release_model(made);
}

void PhysicsModelServices::step(Model& model, const CurrentTime& time) {
    PhysicsModel* physics = physics_model_of(model.physics_model);
    if (!physics || !(physics->flags & PhysicsModel::kInitialized)) return;
    // Starts from the current matrix, so whatever the pose readers leave alone is kept.
    Matrix4x3 pose = model.world_matrix;
    if (physics->flags & PhysicsModel::kCharacterController) {
        if (physics->read_controller_pose(pose)) model.set_world_matrix(pose);
        // Runs after the pose was read, so the model picks up this move at the next step.
        if (PhysicsActor* main = physics->main_actor()) main->update_controller(time, *physics);
    } else if ((physics->flags & PhysicsModel::kMaster) && physics->get_main_actor_pose(pose)) {
        model.set_world_matrix(pose);
    }
    // Comes last so that bones and slaves follow the matrix just set.
    physics->sync_actors_to_bones((physics->flags & PhysicsModel::kPlaced) != 0);
    // Cleared after the sync has used it: one placement moves the slaves once. The hold flag is
    // left set here.
    physics->flags &= ~PhysicsModel::kPlaced;
}

PhysicsModelServices& physics_model_services() {
    static PhysicsModelServices services;
    return services;
}

bool physics_drives_pose(Model& model) {
    const PhysicsModel* physics = physics_model_of(model.physics_model);
    // A controller does not count here, although step() also moves the model from one.
    return physics && (physics->flags & PhysicsModel::kMaster);
}

void place_physics_model(Model& model, const Matrix4x3& pose) {
    PhysicsModel* physics = physics_model_of(model.physics_model);
    if (!physics) return;
    physics->flags |= PhysicsModel::kHold | PhysicsModel::kPlaced;
    physics->set_pose(pose);
}

std::unique_ptr<X4MeshCloth> PhysicsModelServices::create_cloth_record(X4Mesh& mesh) {
    auto made = std::make_unique<ClothRenderData>();
    // The record keeps only the mesh's address, so the mesh must outlive its use through the
    // record.
    made->mesh = &mesh;
    return made;
}
