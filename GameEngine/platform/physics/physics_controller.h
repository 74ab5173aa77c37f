#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// Character controllers: their descriptors, the hit report they call, the
// box and capsule controllers, and the manager that makes them.
namespace platform::phys {

class Actor;
class Allocator;
class Controller;
class Scene;
class Shape;

struct ControllerShapeHit {
    Controller* controller = nullptr;
    Shape* shape = nullptr;
    ExtendedVec3 world_pos;
    Vec3 world_normal;
    uint32_t id = 0;
    Vec3 dir;
    float length = 0.0f;
};

struct ControllersHit {
    Controller* controller = nullptr;
    Controller* other = nullptr;
};

class UserControllerHitReport {
public:
    virtual ~UserControllerHitReport() = default;
    virtual ControllerAction on_shape_hit(const ControllerShapeHit& hit) = 0;
    virtual ControllerAction on_controller_hit(const ControllersHit& hit) = 0;
};

// Character controllers: create a BoxControllerDesc or CapsuleControllerDesc.
struct ControllerDesc {
    ExtendedVec3 position;
    HeightFieldAxis up_direction = NX_Y;
    float slope_limit = 0.707f;  // cosine of the steepest walkable slope
    float skin_width = 0.1f;
    float step_offset = 0.5f;
    UserControllerHitReport* callback = nullptr;
    CCTInteractionFlag interaction_flag = NXIF_INTERACTION_INCLUDE;
    uint32_t user_data = 0;
    virtual ~ControllerDesc() = default;
    virtual bool is_valid() const;
    ControllerType get_type() const { return type_; }

protected:
    explicit ControllerDesc(ControllerType type) : type_(type) {}
    ControllerDesc(const ControllerDesc&) = default;
    ControllerDesc& operator=(const ControllerDesc&) = default;

private:
    ControllerType type_;
};

struct BoxControllerDesc : ControllerDesc {
    Vec3 extents{0.5f, 1.0f, 0.5f};  // half sizes
    BoxControllerDesc() : ControllerDesc(NX_CONTROLLER_BOX) {}
    bool is_valid() const override;
};

struct CapsuleControllerDesc : ControllerDesc {
    float radius = 0.0f;
    float height = 0.0f;  // between the two sphere centres
    CapsuleClimbingMode climbing_mode = CLIMB_EASY;
    CapsuleControllerDesc() : ControllerDesc(NX_CONTROLLER_CAPSULE) {}
    bool is_valid() const override;
};

class Controller {
public:
    virtual ControllerType get_type() const = 0;
    virtual bool set_position(const ExtendedVec3& position) = 0;
    virtual const ExtendedVec3& get_position() const = 0;
    virtual const ExtendedVec3& get_filtered_position() const = 0;
    virtual const ExtendedVec3& get_debug_position() const = 0;
    // The kinematic actor that carries the controller's shape in the scene.
    virtual Actor* get_actor() const = 0;
    virtual bool set_step_offset(float offset) = 0;
    virtual void set_collision(bool enabled) = 0;
    virtual void set_interaction(CCTInteractionFlag flag) = 0;
    virtual CCTInteractionFlag get_interaction() const = 0;
    virtual void report_scene_changed() = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    // Moves by the displacement, sliding along what it meets, in three passes:
    // up by the step offset, sideways, then down by the step offset and the
    // downward part. active_groups: bit g lets shapes of group g block;
    // triggers and the controller's own actor never do. A displacement shorter
    // than min_distance does nothing. collision_flags gets the
    // ControllerCollisionFlag bits of the passes that hit. Every hit goes to
    // the descriptor's hit report before move returns. The kinematic actor
    // follows. A controller whose collision is off moves freely and hits
    // nothing. sharpness is kept without effect.
    virtual void move(const Vec3& displacement, uint32_t active_groups, float min_distance,
                      uint32_t& collision_flags, float sharpness = 1.0f,
                      const GroupsMask* groups_mask = nullptr) = 0;

protected:
    virtual ~Controller() = default;
};

class BoxController : public Controller {
public:
    virtual const Vec3& get_extents() const = 0;
    virtual bool set_extents(const Vec3& extents) = 0;
};

class CapsuleController : public Controller {
public:
    virtual float get_radius() const = 0;
    virtual bool set_radius(float radius) = 0;
    virtual float get_height() const = 0;
    virtual bool set_height(float height) = 0;
    virtual CapsuleClimbingMode get_climbing_mode() const = 0;
    virtual bool set_climbing_mode(CapsuleClimbingMode mode) = 0;
};

// Character controllers. The manager is placed in memory of the allocator,
// which it uses until released; controllers live in their scene.
class ControllerManager {
public:
    virtual Controller* create_controller(Scene* scene, const ControllerDesc& desc) = 0;
    virtual void release_controller(Controller& controller) = 0;
    virtual void purge_controllers() = 0;
    virtual uint32_t get_nb_controllers() const = 0;
    virtual Controller* get_controller(uint32_t index) const = 0;
    // Brings the controllers' filtered positions up to date after a step.
    virtual void update_controllers() = 0;

protected:
    virtual ~ControllerManager() = default;
};

ControllerManager* create_controller_manager(Allocator* allocator);
// Purges what is left and gives the memory back to the allocator.
void release_controller_manager(ControllerManager* manager);

}  // namespace platform::phys
