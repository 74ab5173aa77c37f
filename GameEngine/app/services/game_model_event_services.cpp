/*
 * Carries out what model animation events request by forwarding to the controller, the scene's
 * physics or the game root. Sounds are started under an owner name, and delete_global_sounds takes
 * that name later to remove them, so both sides must use the same string.
 */
#include "app/services/game_model_event_services.h"

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/character/model_controller.h"
#include "core/model/model.h"
#include "core/model/model_events.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"

namespace {

class GameModelEventServices : public ModelEventServices {
public:
    // The model is ignored: whichever model asks, the answer is the game's current scene.
    Scene* current_scene(Model& /*model*/) override { return ::current_scene(); }
    bool controller_action(ModelController& controller, const char* action) override {
        return controller.action_done(action);
    }
    bool find_ground_surface(Scene& scene, const Vector3& point, float distance, Name128& surface) override {
        PhysicsScene* physics = scene.physics_scene();
        // A scene without physics is treated like a miss: the result is false and the caller's
        // surface name is left untouched.
        const SceneSurface* hit = physics ? physics->find_ground_surface(point, distance) : nullptr;
        if (!hit) return false;
        surface.assign(hit->name.c_str());
        return true;
    }
    void play_global_sound_at(const char* name, const Vector3& position) override {
        // With no separate owner the sound's own name is passed in that place too.
        game_core().play_global_sound_at(position, name, name);
    }
    // An animation's event sounds are named after it, so "release_sounds"
    // finds them all.
    void play_global_sound_owned(const char* name, const Vector3& position, const char* owner) override {
        game_core().play_global_sound_at(position, name, owner);
    }
    void delete_global_sounds(const char* owner) override { game_core().delete_global_sounds(owner); }
    void play_particle_3d(const char* name, const Matrix4x3& pose) override {
        game_core().play_particle_3d(name, pose);
    }
};

GameModelEventServices g_event_services;

}  // namespace

ModelEventServices& game_model_event_services() {
    return g_event_services;
}
