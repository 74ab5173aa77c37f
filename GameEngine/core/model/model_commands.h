#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
class Model;
class ModelController;
struct X4Pose;

// Controller kinds a model asks for.
constexpr int32_t kControllerNone = 0;
constexpr int32_t kControllerCharacter = 1;
// Kinds the scripts name; no controller is made for them.
constexpr int32_t kControllerBoat = 2;
constexpr int32_t kControllerPosition = 3;

// The body and face sequence texts of a non-player variant.
struct NpcVariantSequences {
    Text512 body;
    Text512 face;
};

// What a model's animation, voice and movement commands ask of the
// controllers, the physics, the waypoints and the non-player randomiser.
// Without an installed one no controller is made, no physics model is
// attached, no group has a variant and waypoints are the model's scene's.
class ModelCommandServices : public EngineSingleton<ModelCommandServices> {
public:
    virtual ~ModelCommandServices() = default;

    // A controller of the kind for the model; none for a kind without one.
    virtual ModelController* create_controller(int32_t /*kind*/, Model& /*model*/) { return nullptr; }
    // Tells the controller to release and deletes it.
    virtual void release_controller(ModelController& /*controller*/) {}
    virtual int32_t controller_kind(ModelController& /*controller*/) { return kControllerNone; }
    // The model was placed at the pose: the controller takes it and resets its
    // position smoother there.
    virtual void controller_placed(ModelController& /*controller*/, const Matrix4x3& /*pose*/,
                                   const CurrentTime& /*time*/) {}
    virtual void controller_teleported(ModelController& /*controller*/) {}
    virtual void controller_sequence_started(ModelController& /*controller*/) {}
    virtual bool controller_go_to_waypoint(ModelController& /*controller*/, const char* /*waypoint*/) {
        return false;
    }
    virtual bool controller_go_trajectory(ModelController& /*controller*/, const char* /*waypoint*/) {
        return false;
    }

    // --- The model's frame and its other calls into the controller ---
    // The animation's root motion of this frame, in model space.
    virtual void controller_root_motion(ModelController& /*controller*/, const Vector3& /*displacement*/,
                                        const Quaternion& /*rotation*/) {}
    // Runs the controller's update: true when the controller asked to be
    // released, which the model then does.
    virtual bool update_controller(ModelController& /*controller*/, const CurrentTime& /*time*/) {
        return false;
    }
    // Feeds the position, at the game time, to the controller's position
    // smoother and answers the smoothed position.
    virtual Vector3 smooth_controller_position(ModelController& /*controller*/, const Vector3& position,
                                               const CurrentTime& /*time*/) {
        return position;
    }
    // The pose of the model's physics character controller; false without one.
    virtual bool physics_controller_pose(Model& /*model*/, Matrix4x3& /*out*/) { return false; }
    virtual bool controller_has_target(ModelController& /*controller*/) { return false; }
    // Follows the object of that name; false when refused.
    virtual bool controller_follow(ModelController& /*controller*/, const char* /*object*/,
                                   float /*distance*/, float /*range*/) {
        return false;
    }
    virtual void controller_stop(ModelController& /*controller*/) {}
    // The share of a companion's walk distance at which it follows the main character.
    virtual float companion_follow_coefficient() { return 0.25f; }
    virtual void controller_transform_changed(ModelController& /*controller*/) {}
    virtual void controller_scale_changed(ModelController& /*controller*/) {}
    virtual bool push_controller(ModelController& /*controller*/) { return true; }
    virtual bool pop_controller(ModelController& /*controller*/) { return true; }
    // Where the controller's walk looks; false when it has no target.
    virtual bool controller_eye_pose(ModelController& /*controller*/, Matrix4x3& /*out*/) { return false; }

    // --- Save and load ---
    // The controller's own record inside the model's: bytes, or the first
    // negative result; an empty record without an installed one.
    virtual int32_t save_controller(ModelController& /*controller*/, DataStream& /*stream*/) { return 0; }
    virtual int32_t load_controller(ModelController& /*controller*/, DataStream& /*stream*/) { return 0; }

    // Whether the model's physics model moves the model rather than follows it.
    virtual bool physics_drives_pose(Model& /*model*/) { return false; }
    virtual void move_physics_model(Model& /*model*/, const Matrix4x3& /*pose*/) {}
    virtual void mark_physics_teleported(Model& /*model*/) {}

    // A waypoint of any kind by name, looked up in the current scene.
    virtual X4Pose* find_waypoint_by_name(Model& model, const char* name);
    // The variant of the group for the resource and texture set; false for none.
    virtual bool pick_npc_variant(const char* /*group*/, const char* /*resource*/, int32_t /*texture_set*/,
                                  NpcVariantSequences& /*out*/) {
        return false;
    }
};
