/*
 * Forwards requests from character code to the game root, the input system and the sound lock
 * through one object that holds no data. The target is looked up when a call arrives, so answers
 * follow a change of scene. Callers bracket their sound work with lock_sound_device and
 * unlock_sound_device.
 */
#include "app/services/game_character_services.h"

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/character/character_services.h"
#include "core/foundation/sound_lock.h"
#include "core/input/input_core.h"
#include "core/physics/physics_scene.h"
#include "core/scene/intersection.h"

namespace {

class GameCharacterServices : public CharacterServices {
public:
    // The leading :: picks the free function; without it the method would call itself.
    Scene* current_scene() override { return ::current_scene(); }
    ObjectHandle find_object(const char* name, bool log) override {
        // A null name becomes an empty string, so the root's lookup is not handed a null pointer.
        return game_core().find_object(name ? name : "", log);
    }
    X4Pose* find_waypoint_by_name(const char* name) override {
        return game_core().find_waypoint_by_name(name ? name : "");
    }
    X4Pose* find_nearest_waypoint(const char* name, const Vector3& position) override {
        return game_core().find_nearest_waypoint(name ? name : "", position);
    }
    void set_block_control(bool block) override { InputSystem::input_core().set_block_control(block); }
    bool intersect_scene(const IntersectionOBBox& box) override {
        PhysicsBox physics;
        physics.center = box.pose.position;
        physics.axes[0] = box.pose.x_axis;
        physics.axes[1] = box.pose.y_axis;
        physics.axes[2] = box.pose.z_axis;
        physics.half_size = box.half_sizes;
        return game_core().intersect_scene(physics);
    }
    // Taken by polling, like every other holder of the sound device's lock.
    void lock_sound_device() override {
        // Without a SoundLock instance there is nothing to enter, and the caller carries on.
        if (SoundLock* lock = SoundLock::instance()) lock->lock().enter_polling(1);
    }
    void unlock_sound_device() override {
        if (SoundLock* lock = SoundLock::instance()) lock->lock().leave();
    }
};

GameCharacterServices g_character_services;

}  // namespace

CharacterServices& game_character_services() {
    return g_character_services;
}
