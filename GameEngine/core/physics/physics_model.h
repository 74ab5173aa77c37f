#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/physics/physics_actor.h"

class CurrentTime;
class PhysicsScene;
class X4PhysicsModelData;

namespace platform::phys {
class Joint;
class Scene;
}  // namespace platform::phys

// One physics model resource put into one physics scene (object kind 2). It
// belongs to a game model, its owner, whose pose, bones and controller it
// follows or drives, or directly to a physics scene (the scene's own
// collision). One actor slot per rigit and one SDK joint per joint
// description, both in file order.
class PhysicsModel : public GameObject, public X4ResourceInstance {
public:
    // Model flags.
    // Set while initialising; stays set when that fails or a controller
    // pose cannot be read.
    static constexpr uint32_t kBusy = 0x1;
    static constexpr uint32_t kCharacterController = 0x8;
    static constexpr uint32_t kMaster = 0x10;
    static constexpr uint32_t kSlaves = 0x20;
    static constexpr uint32_t kDynamicBoneParts = 0x40;
    static constexpr uint32_t kStaticBoneParts = 0x80;
    // Static bone parts give the owner model its collision margin.
    static constexpr uint32_t kMargin = kStaticBoneParts;
    static constexpr uint32_t kPushed = 0x200;
    static constexpr uint32_t kInitialized = 0x400;
    // The owner placed the model directly: its controller adds no gravity
    // until a horizontal move is asked for.
    static constexpr uint32_t kHold = 0x800;
    // Loaded with a controller: the first restored actor rebuilds the slots.
    static constexpr uint32_t kAwaitingRebuild = 0x1000;
    // Placed directly since the last step: slaves follow the owner.
    static constexpr uint32_t kPlaced = 0x2000;

    // What the model sets on its owner model's state flags: the owner follows
    // a master; the owner is moved by a controller; the owner's animation
    // must run for dynamic bone parts.
    static constexpr uint64_t kOwnerFollowsMaster = 0x8000;
    static constexpr uint64_t kOwnerHasController = 0x4000 | 0x20;
    static constexpr uint64_t kOwnerHasDynamicBones = 0x40;

    // The link value holds an element or joint index in 8 bits.
    static constexpr int32_t kMaxElements = 256;

    // Registered in the object repository under the data's name. Scene and
    // owner are handles (owner 0 for a scene's own collision).
    PhysicsModel(const char* name = "physics model", X4PhysicsModelData* data = nullptr,
                 ObjectHandle physics_scene = ObjectHandle(), ObjectHandle owner = ObjectHandle());
    // Reports slots or joints left and releases them.
    ~PhysicsModel() override;

    // --- GameObject ---
    GameObjectType get_type() const override { return kObjectPhysicsModel; }
    // The owner's name, else the physics scene's; "Unlinked physics model"
    // when neither resolves.
    const char* get_name() const override;
    ObjectHandle get_scene_handle() const override { return physics_scene; }
    bool push() override;
    bool pop() override;
    int32_t save(DataStream& stream) override;
    // Flags, stored poses and handles; no SDK object, until the restore
    // entry points relink them.
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_lightset() override { return true; }
    // Pops, drops joints and slots and the data when nobody else uses it.
    bool release() override;

    // --- X4ResourceInstance ---
    const char* instance_name() const override { return get_name(); }
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool pushed) override;

    // Builds every slot and joint and checks the roles: one controller, or
    // one master, or any number of slaves.
    bool initialize(const Vector3& scale, bool use_stored_poses);

    // The slots follow the scale; false at the first that cannot.
    virtual bool set_scale(const Vector3& scale);
    // The owner's new world matrix: the main slot, or every slot in order,
    // stopping at one not created.
    bool set_pose(const Matrix4x3& pose);
    // The owner's matrix takes the controller's position, lowered by the lift.
    bool read_controller_pose(Matrix4x3& pose);
    // Where the owner stands when a master drives it.
    bool get_main_actor_pose(Matrix4x3& pose);
    // Static bone parts follow their bones, and slaves the owner when asked.
    void sync_actors_to_bones(bool slaves_follow);
    // Adds to the controller's pending move; only for a model with a controller.
    bool move(const Vector3& displacement);
    // The first element of exactly that name, in element order; -1 when none.
    int32_t find_element(const char* name) const;
    // Shows (builds) or hides (drops) one element, or all of them without a name.
    virtual bool set_visible(const char* element, bool visible);
    bool rasterize_into_grid(DynamicArray<uint32_t>& blocked, const PhysicsGridCells& grid, float height,
                             DynamicArray<uint32_t>* touched);

    // The joint of that index into out; false when it cannot be built.
    static bool create_joint(platform::phys::Joint*& out, PhysicsModel& model, int32_t joint);
    static bool release_joint(platform::phys::Joint*& joint, PhysicsModel& model);

    // Restored SDK objects, found by their link value.
    static bool relink_actor(PhysicsModel* model, platform::phys::Actor* actor, uint32_t link);
    static bool relink_cloth(PhysicsModel* model, platform::phys::Cloth* cloth, uint32_t link);
    static bool relink_joint(PhysicsModel* model, platform::phys::Joint* joint, uint32_t link);

    PhysicsScene* physics_scene_object() const;
    // The owner model; none for a scene's own collision or a dead handle.
    GameObject* owner_object() const;
    platform::phys::Scene* sdk_scene() const;
    // True while the physics scene runs a step: nothing may touch its SDK scene.
    bool scene_simulating() const;
    // The data's rigit of the element, the header loaded again when a
    // release dropped it; none when it cannot be loaded.
    const X4PhysicsRigit* rigit(int32_t element) const;
    const char* data_name() const;
    PhysicsActor* main_actor();

    uint32_t flags = 0;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    ObjectHandle physics_scene;
    ObjectHandle owner;
    int32_t main_slot = -1;
    DynamicArray<PhysicsActor> slots;
    DynamicArray<platform::phys::Joint*> joints;
    X4PhysicsModelData* data = nullptr;

private:
    // Every created slot released, the array freed.
    void release_slots();
    void release_joints();
};

// The owner model's lift of its controller: half the rigit's height plus its
// radius, scaled, plus the skin.
float controller_lift(const X4PhysicsRigit& rigit, const Vector3& scale);

// Installs the loading factory of physics models (kind 2).
void register_physics_model_factory();
