#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"

class ClothRenderData;
class CurrentTime;
class DataStream;
class PhysicsModel;
class X4PhysicsRigit;

namespace platform::phys {
class Actor;
class Cloth;
class Controller;
}  // namespace platform::phys

// The cells of a path grid as the physics code marks bodies into them. The
// grid code implements it; a cell handle is 0 for no cell.
class PhysicsGridCells {
public:
    // The cell under the position (see the grid's own find_cell); 0 when none.
    virtual uint32_t find_cell(const Vector3& position, bool skip_blocked, float window) const = 0;
    // The cell's centre on its floor; false for an invalid handle.
    virtual bool get_cell_position(uint32_t cell, Vector3& position) const = 0;
    virtual float grid_cell_size() const = 0;

protected:
    ~PhysicsGridCells() = default;
};

// One slot of a physics model: what one rigit (element) became in the
// physics scene, a rigid actor, a character controller or a cloth. The
// model owns the slots in element order; every operation takes the model for
// its scene, owner, data and scale. Whatever touches the SDK refuses while
// the scene simulates, with its "PANIC: Try to" line, and changes nothing.
struct PhysicsActor {
    // Slot flags; saved with the game.
    static constexpr uint32_t kDisabled = 0x1;
    static constexpr uint32_t kStatic = 0x2;
    static constexpr uint32_t kStaticBonePart = 0x10;
    static constexpr uint32_t kDynamicBonePart = 0x20;
    // A dynamic "modelLink" rigit without bone: the model follows it.
    static constexpr uint32_t kMaster = 0x40;
    // A static "modelLink" rigit without bone: it follows the model.
    static constexpr uint32_t kSlave = 0x80;
    static constexpr uint32_t kCreated = 0x100;
    static constexpr uint32_t kController = 0x200;
    static constexpr uint32_t kNpcController = 0x400;
    // The controller's last move touched something below it.
    static constexpr uint32_t kGrounded = 0x800;
    // A "static" rigit with mass: moved as a kinematic target, not teleported.
    static constexpr uint32_t kKinematicWithMass = 0x1000;
    static constexpr uint32_t kLocksGrid = 0x2000;
    // Kept for the model while a platform shoves it.
    static constexpr uint32_t kPushed = 0x100000;
    static constexpr uint32_t kCloth = 0x1000000;

    // The groups a controller moves against: all but "Trigger" for the main
    // character, else without the two invisible groups as well.
    static constexpr uint32_t kMainCharacterGroups = 191;
    static constexpr uint32_t kCharacterGroups = 157;
    // Bytes of one saved slot: flags and the stored pose.
    static constexpr int32_t kSavedSize = 52;

    // The link value everything the slot builds carries: the element in the
    // high 8 bits, the model's handle in the low 24.
    static uint32_t link_value(const PhysicsModel& model, int32_t element);

    bool create(PhysicsModel& model, int32_t element, bool use_stored_pose);
    bool release(PhysicsModel& model, int32_t element);
    // The pose the rigit's frame is relative to: its bone's world matrix, or
    // the owner model's; false while disabled.
    bool parent_pose(const X4PhysicsRigit& rigit, PhysicsModel& model, Matrix4x3& pose) const;
    // Moves the slot to the rigit's frame in its current parent pose.
    bool place_at_parent(PhysicsModel& model, int32_t element);
    // A NaN or a coordinate outside -1000..1000 is refused without a word.
    bool move_to(const Matrix4x3& pose, PhysicsModel& model);
    // A controller: identity rotation at its filtered position; a cloth: all zero.
    bool get_pose(PhysicsModel& model, Matrix4x3& pose) const;
    // The rigid actor, or a controller's own actor; none for a cloth.
    platform::phys::Actor* get_actor(PhysicsModel& model) const;
    // Builds or drops the slot's object; the slot is marked as asked even
    // when the building fails.
    bool set_enabled(bool enabled, int32_t element, PhysicsModel& model);
    bool report_scene_changed(PhysicsModel& model);
    // Once a frame for the main slot of a model with a controller: gravity
    // unless held, then the pending move, taken before the controller moves
    // so that a shove added while it moves acts at the next update.
    bool update_controller(const CurrentTime& time, PhysicsModel& model);
    bool rescale(PhysicsModel& model, int32_t element, const Vector3& scale);
    // A restored SDK object taken into the slot.
    bool relink_actor(platform::phys::Actor* actor);
    bool relink_cloth(platform::phys::Cloth* cloth);
    // Gives a relinked cloth the render data of its owner's element, which
    // the cloth writes into from now on.
    bool attach_restored_cloth(PhysicsModel& model, int32_t element);
    // Flags and stored pose (a controller stores its position first).
    int32_t save(DataStream& stream);
    // Adds the cells the actor's shapes cover to blocked (each once), and
    // every cell looked at to touched when given.
    bool rasterize_into_grid(PhysicsModel& model, DynamicArray<uint32_t>& blocked,
                             const PhysicsGridCells& grid, float height, DynamicArray<uint32_t>* touched);

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    bool created() const { return has(kCreated); }
    bool is_controller() const { return has(kController); }
    bool is_cloth() const { return has(kCloth); }
    // The object by the slot's kind; null for another kind.
    platform::phys::Actor* actor() const;
    platform::phys::Controller* controller() const;
    platform::phys::Cloth* cloth() const;

    uint32_t flags = 0;
    Vector3 pending_move{0.0f, 0.0f, 0.0f};
    Matrix4x3 stored_pose{};
    // The Actor, Controller or Cloth, by the flags.
    void* object = nullptr;
    // A cloth's render data, owned: deleted by release. The element's slot and
    // its mesh's list only refer to it, and both may be gone by then.
    ClothRenderData* render_data = nullptr;
};
