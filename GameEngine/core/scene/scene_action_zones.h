#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/script/script_event_table.h"

class Scene;

// What the action zones ask of the folders after the scene: the current
// camera, the main character's view and controller, the models' action
// items and heads, the quest state of a model, the main dialog's look pose
// and the world object's events. The application installs the real one;
// without one there is no camera, so no zone is ever made.
class ActionZoneServices : public EngineSingleton<ActionZoneServices> {
public:
    virtual ~ActionZoneServices() = default;

    // The scene's current camera: its world position and its own kind (a
    // CameraKind, CAMERA_KIND_FOLLOW_MODE for one that takes the mode's).
    // False without a current camera.
    virtual bool current_camera(Scene& /*scene*/, Vector3& /*position*/, int32_t& /*kind*/) { return false; }
    // The world transform of the scene's first camera; false without one.
    virtual bool first_camera_pose(Scene& /*scene*/, Matrix4x3& /*pose*/) { return false; }

    // The character's position raised by its head height, and the first axis
    // of its world transform; false for an object that is not a model.
    virtual bool character_view(GameObject& /*character*/, Vector3& /*position*/, Vector3& /*forward*/) {
        return false;
    }
    // Whether the character's controller is in selection mode; false without one.
    virtual bool selection_mode(GameObject& /*character*/) { return false; }
    // The current quest's object state of the model; -1 when there is none.
    virtual int32_t quest_object_state(GameObject& /*model*/) { return -1; }

    // A model's action items: their number; the availability test (with the
    // action mode); the reference position; the 3D maximum range (the
    // configured default for an index outside the items); the position on
    // the 1024 x 768 virtual screen (false when it cannot be had).
    virtual int32_t action_item_count(GameObject& /*model*/) { return 0; }
    virtual bool action_item_available(GameObject& /*model*/, int32_t /*item*/, bool /*mode*/) {
        return false;
    }
    virtual Vector3 action_item_position(GameObject& /*model*/, int32_t /*item*/) { return {0, 0, 0}; }
    virtual float action_item_range(GameObject& /*model*/, int32_t /*item*/) { return 0; }
    virtual bool project_action_item(GameObject& /*model*/, int32_t /*item*/, float& /*x*/, float& /*y*/) {
        return false;
    }
    // The model's head transform; false for an object that is not a model.
    virtual bool head_transform(GameObject& /*model*/, Matrix4x3& /*out*/) { return false; }
    // The dialog's look pose for the model; false when it has none.
    virtual bool dialog_focus(GameObject& /*dialog*/, ObjectHandle /*model*/, Matrix4x3& /*out*/) {
        return false;
    }

    // Runs "quest_action_az_pre_update" at once.
    virtual void run_pre_update() {}
    // Fires the world object's handler of the event.
    virtual void fire_world_event(S_EVENT /*event*/) {}
};

// The installed services, or a shared one that answers "none".
ActionZoneServices& action_zone_services();

// What every scene shares: where the next icon search starts (1..16), the
// selection mode at the last update, and the last selection direction seen.
struct ActionZoneGlobals {
    int32_t icon_counter = 1;
    uint8_t selection_mode = 0;
    Vector3 direction = {0, 0, 0};
};
ActionZoneGlobals& action_zone_globals();

// The collision mask of the ray from the camera to an action item.
constexpr uint32_t kActionZoneRayMask = 153;
