// Placeholder definitions of the rigits' SDK-building operations, so that
// the physics library links until the operations themselves are written:
// each one refuses. Replaced whole by the real file.

#include "core/foundation/logger.h"
#include "core/physics/physics_rigit.h"

namespace {

template <class T>
T* refuse(const char* operation) {
    log_error(" Physics rigit operation [%s] is not available", operation);
    return nullptr;
}

}  // namespace

#define PHYSICS_RIGIT_NOTHING_TO_RESCALE(Kind)                                                           \
    void Kind::rescale_cloth(const Vector3&, platform::phys::Cloth*) const {}                            \
    void Kind::rescale_controller(const Vector3&, platform::phys::Controller*) const {}                  \
    void Kind::rescale_actor(const Vector3&, platform::phys::Actor*) const {}                            \
    platform::phys::Actor* Kind::create_actor(uint32_t, PhysicsScene&, const Matrix4x3&, const Vector3&, \
                                              const char*) const {                                       \
        return refuse<platform::phys::Actor>("create_actor");                                            \
    }

PHYSICS_RIGIT_NOTHING_TO_RESCALE(X4PhysicsRigit_BOX)
PHYSICS_RIGIT_NOTHING_TO_RESCALE(X4PhysicsRigit_CAPSULE)
PHYSICS_RIGIT_NOTHING_TO_RESCALE(X4PhysicsRigit_SPHERE)
PHYSICS_RIGIT_NOTHING_TO_RESCALE(X4PhysicsRigit_CONVEX)
PHYSICS_RIGIT_NOTHING_TO_RESCALE(X4PhysicsRigit_MESH)
PHYSICS_RIGIT_NOTHING_TO_RESCALE(X4PhysicsRigit_CLOTH)

platform::phys::Controller* X4PhysicsRigit_BOX::create_controller(uint32_t, PhysicsScene&, const Matrix4x3&,
                                                                  bool, const char*) const {
    return refuse<platform::phys::Controller>("create_controller");
}

platform::phys::Controller* X4PhysicsRigit_CAPSULE::create_controller(uint32_t, PhysicsScene&,
                                                                      const Matrix4x3&, bool,
                                                                      const char*) const {
    return refuse<platform::phys::Controller>("create_controller");
}

platform::phys::Cloth* X4PhysicsRigit_CLOTH::create_cloth(uint32_t, ClothRenderData*, PhysicsScene&,
                                                          const Matrix4x3&, const Vector3&,
                                                          const char*) const {
    return refuse<platform::phys::Cloth>("create_cloth");
}

bool X4PhysicsRigit::setup_shape(const X4PhysicsRigit&, PhysicsScene&, platform::phys::ShapeDesc&, uint32_t,
                                 bool, const char*) {
    return refuse<void>("setup_shape") != nullptr;
}

platform::phys::Actor* X4PhysicsRigit::create_actor_with_shape(uint32_t, const X4PhysicsRigit&,
                                                               platform::phys::ActorDesc&, PhysicsScene&,
                                                               const Matrix4x3&) {
    return refuse<platform::phys::Actor>("create_actor_with_shape");
}

platform::phys::TriangleMesh* X4PhysicsRigit::cook_triangle_mesh(const X4PhysicsRigit&, PhysicsScene&,
                                                                 const Vector3&, const char*) {
    return refuse<platform::phys::TriangleMesh>("cook_triangle_mesh");
}

platform::phys::Controller* X4PhysicsRigit::create_controller_with_desc(const Matrix4x3&,
                                                                        const X4PhysicsRigit&,
                                                                        platform::phys::ControllerDesc&,
                                                                        uint32_t, PhysicsScene&, float, bool,
                                                                        const char*) {
    return refuse<platform::phys::Controller>("create_controller_with_desc");
}

platform::phys::ClothMesh* X4PhysicsRigit::cook_cloth_mesh(const Vector3&, const X4PhysicsRigit&) {
    return refuse<platform::phys::ClothMesh>("cook_cloth_mesh");
}

bool X4PhysicsRigit::setup_cloth(platform::phys::ClothDesc&, const X4PhysicsRigit&, uint32_t) {
    return refuse<void>("setup_cloth") != nullptr;
}

platform::phys::Cloth* X4PhysicsRigit::create_cloth_with_desc(const X4PhysicsRigit&,
                                                              platform::phys::ClothDesc&, PhysicsScene&,
                                                              const Matrix4x3&) {
    return refuse<platform::phys::Cloth>("create_cloth_with_desc");
}

platform::phys::Cloth* create_physics_cloth(const X4PhysicsRigit&, const char*, uint32_t, ClothRenderData*&,
                                            PhysicsScene&, const Matrix4x3&, const Vector3&) {
    return refuse<platform::phys::Cloth>("create_physics_cloth");
}

void release_physics_actor(platform::phys::Actor*, PhysicsScene*) {}

bool release_physics_controller(PhysicsScene*, platform::phys::Controller*, const char*) {
    return false;
}

bool release_physics_cloth(PhysicsScene*, ClothRenderData*&, platform::phys::Cloth*) {
    return false;
}
