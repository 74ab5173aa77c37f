#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class IntersectionOBBox;
class Scene;
struct X4Pose;

// What the characters, their targets, the waypoints, the teleport points and
// the non-player randomiser ask of the game above them. The application
// installs the real one; without it there is no scene, nothing is found and
// input control cannot be blocked.
class CharacterServices : public EngineSingleton<CharacterServices> {
public:
    virtual ~CharacterServices() = default;

    // The game's current scene; none while no scene is loaded.
    virtual Scene* current_scene() { return nullptr; }
    // The object of that name in the current scene; with `log` a miss logs
    // "Can't find game object with name [%s]".
    virtual ObjectHandle find_object(const char* /*name*/, bool /*log*/) { return ObjectHandle(); }
    // The current scene's waypoint of any kind with that name; without a scene
    // logs "Can't search waypoints: Create scene first".
    virtual X4Pose* find_waypoint_by_name(const char* /*name*/) { return nullptr; }
    // The current scene's dynamic waypoint of exactly that name, else its
    // nearest static point waypoint whose name begins with it; without a scene
    // logs "Can't search nearest waypoints: Create scene first".
    virtual X4Pose* find_nearest_waypoint(const char* /*name*/, const Vector3& /*position*/) {
        return nullptr;
    }
    // Blocks or unblocks the input's frame listeners and the main character's control.
    virtual void set_block_control(bool /*block*/) {}
    // Whether the box overlaps anything of the current scene's physics scene.
    virtual bool intersect_scene(const IntersectionOBBox& /*box*/) { return false; }
    // The sound device's lock, held while a random model place is re-created.
    virtual void lock_sound_device() {}
    virtual void unlock_sound_device() {}
};

// The installed services' current scene; none without services.
inline Scene* character_scene() {
    CharacterServices* services = CharacterServices::instance();
    return services ? services->current_scene() : nullptr;
}
