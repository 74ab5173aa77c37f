#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class CameraStack;
class CurrentTime;
class Scene;
class SceneCamera;
struct X4Pose;

// What the triggers, dialogs and quests ask of the game around them: the
// current scene, its objects, waypoints, sounds and voices, and the cameras.
// The game installs one; without it there is no scene and every request is
// refused.
class GameServices : public EngineSingleton<GameServices> {
public:
    // get_pose flags, as the game's: a missing bone gives the object's pose
    // unreported; a bone named after ":" wins over the default bone.
    static constexpr uint32_t kPoseMissingBoneGivesObject = 4;
    static constexpr uint32_t kPoseKeepNameBone = 8;

    virtual ~GameServices() = default;

    // The scene the game plays now; none while a game loads.
    virtual Scene* current_scene() { return nullptr; }
    // The camera mode (the "Stillframe" mode has no live objects; while a
    // camera stack plays the mode counts as 12).
    virtual int32_t camera_mode() { return 0; }
    virtual SceneCamera* current_camera() { return nullptr; }
    virtual bool play_camera_stack(CameraStack& /*stack*/, const CurrentTime& /*time*/) { return false; }

    // Objects of the current scene by name; 0 when there is none (logged when asked).
    virtual ObjectHandle find_object(const char* /*name*/, bool /*log*/) { return ObjectHandle(); }
    virtual ObjectHandle find_particle(const char* /*name*/, bool /*log*/) { return ObjectHandle(); }
    virtual X4Pose* find_waypoint_by_name(const char* /*name*/) { return nullptr; }
    // The pose of an object or waypoint, "name:bone" or "%camera%".
    virtual bool get_pose(const char* /*name*/, Matrix4x3& /*pose*/, const char* /*bone*/,
                          uint32_t /*flags*/) {
        return false;
    }

    // Object commands, as the world script API runs them.
    virtual bool teleport_object(const char* /*place*/, ObjectHandle /*object*/, float /*value*/) {
        return false;
    }
    virtual bool customize_object(ObjectHandle /*object*/, bool /*visible*/, const char* /*element*/) {
        return false;
    }
    virtual bool reset_object(ObjectHandle /*object*/) { return false; }
    virtual bool set_object_play(ObjectHandle /*object*/, bool /*play*/) { return false; }
    virtual bool link_objects(ObjectHandle /*slave*/, ObjectHandle /*master*/) { return false; }

    // Scene sounds of the current scene, by channel (0..4) and instance name.
    virtual bool play_scene_sound(const char* /*alias*/, int32_t /*channel*/, const char* /*name*/) {
        return false;
    }
    virtual bool delete_scene_sound(const char* /*name*/, int32_t /*channel*/) { return false; }

    // A model's voice line.
    virtual bool object_voice(ObjectHandle /*model*/, const char* /*voice*/) { return false; }
    virtual bool test_voice(ObjectHandle /*model*/) { return false; }
    virtual bool stop_voice(ObjectHandle /*model*/) { return false; }

    // The current scene's sprite of the name; with none, the one named like
    // the selected action screen. 0 when there is none (logged).
    virtual ObjectHandle find_sprite(const char* /*name*/) { return ObjectHandle(); }
    // Tells the game that the selected action screen changed.
    virtual bool signal_screen_switched() { return false; }

    // The current scene's action screens, as the game core runs them; each
    // refuses (logged) without a scene.
    virtual bool show_actions_screen(bool /*on*/) { return false; }
    virtual bool select_actions_screen(const char* /*name*/) { return false; }
    virtual bool begin_action_draw(bool /*set_cells*/) { return false; }
    virtual bool finish_action_draw() { return false; }
    virtual bool set_screen_cursor(int32_t /*cursor_id*/) { return false; }
    // The game's show-cursor switch.
    virtual void set_show_cursor(bool /*show*/) {}
    // The current video mode's size in pixels; 0 x 0 without a device.
    virtual void video_mode_size(int32_t& width, int32_t& height) { width = height = 0; }
};

// The installed services, or defaults that refuse as above.
GameServices& game_services();
