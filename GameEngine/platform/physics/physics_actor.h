#pragma once

#include <cstdint>

#include "platform/physics/physics_shape.h"
#include "platform/physics/physics_types.h"

// Actors: rigid bodies and static actors made of shapes.
namespace platform::phys {

class Scene;

struct BodyDesc {
    Mat34 mass_local_pose;
    Vec3 mass_space_inertia;
    float mass = 0.0f;
    Vec3 linear_velocity;
    Vec3 angular_velocity;
    float wake_up_counter = 0.4f;
    float linear_damping = 0.0f;
    float angular_damping = 0.05f;
    float max_angular_velocity = -1.0f;  // negative: the SDK's parameter
    float ccd_motion_threshold = 0.0f;
    uint32_t flags = NX_BF_VISUALIZATION;
    float sleep_linear_velocity = -1.0f;
    float sleep_angular_velocity = -1.0f;
    uint32_t solver_iteration_count = 4;
    float sleep_energy_threshold = -1.0f;
    float sleep_damping = 0.0f;
    float contact_report_threshold = FLT_MAX;
    bool is_valid() const;
};

constexpr uint32_t kMaxActorShapes = 16;

// An actor: static without a body, else dynamic (kinematic with NX_BF_KINEMATIC).
// The shapes are copied at creation; the descriptors need not outlive the call.
struct ActorDesc {
    const ShapeDesc* shapes[kMaxActorShapes] = {};
    uint32_t shape_count = 0;
    const BodyDesc* body = nullptr;
    float density = 0.0f;
    uint32_t flags = 0;  // ActorFlag
    uint16_t group = 0;
    Mat34 global_pose;
    uint32_t user_data = 0;
    const char* name = nullptr;
    bool add_shape(const ShapeDesc& shape);
    // At least one valid shape; a body needs a positive mass or density
    // (on the actor or its shapes); a static actor no mesh shape limit.
    bool is_valid() const;
};

class Actor {
public:
    virtual Scene& get_scene() const = 0;
    virtual bool is_dynamic() const = 0;
    virtual Mat34 get_global_pose() const = 0;
    virtual Vec3 get_global_position() const = 0;
    // Teleports the actor.
    virtual void set_global_pose(const Mat34& pose) = 0;
    // A kinematic actor's target for the next step (through its motion state).
    virtual void move_global_pose(const Mat34& pose) = 0;
    virtual uint16_t get_group() const = 0;
    virtual void set_group(uint16_t group) = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    virtual uint32_t get_nb_shapes() const = 0;
    virtual Shape* const* get_shapes() const = 0;
    virtual bool read_body_flag(BodyFlag flag) const = 0;
    virtual void raise_body_flag(BodyFlag flag) = 0;
    virtual void clear_body_flag(BodyFlag flag) = 0;
    // A kinematic body keeps its mass for when it moves freely again.
    virtual float get_mass() const = 0;
    // A positive, finite mass; anything else is reported and changes nothing.
    // The inertia follows from the first shape.
    virtual void set_mass(float mass) = 0;
    virtual float get_linear_damping() const = 0;
    virtual void set_linear_damping(float damping) = 0;
    virtual float get_angular_damping() const = 0;
    virtual void set_angular_damping(float damping) = 0;
    virtual Vec3 get_linear_velocity() const = 0;
    virtual void set_linear_velocity(const Vec3& velocity) = 0;
    virtual Vec3 get_angular_velocity() const = 0;
    virtual void set_angular_velocity(const Vec3& velocity) = 0;
    virtual bool is_sleeping() const = 0;
    virtual void wake_up(float wake_counter_value = 0.4f) = 0;
    virtual void put_to_sleep() = 0;
    // pos in the actor's frame. Impulses and velocity changes act at once,
    // forces and accelerations over the next step. Ignored on static and
    // kinematic actors.
    virtual void add_force_at_local_pos(const Vec3& force, const Vec3& pos, ForceMode mode = NX_FORCE,
                                        bool wakeup = true) = 0;

protected:
    virtual ~Actor() = default;
};

}  // namespace platform::phys
