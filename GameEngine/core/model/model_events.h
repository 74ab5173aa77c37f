#pragma once

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class Model;
class ModelController;
class Scene;

// What a model's animation events ask of the game: the controller's action
// entry, the physics ground under a foot, the scene's first camera, global
// sounds and one-shot particles. Without an installed one, controllers take
// no action, nothing is hit, no camera stands anywhere (the origin), nothing
// plays and objects are looked up in the model's own scene.
class ModelEventServices : public EngineSingleton<ModelEventServices> {
public:
    virtual ~ModelEventServices() = default;

    // The scene in which the events look objects up: the current one.
    virtual Scene* current_scene(Model& model);
    // The controller's action entry: an animation event's action, or the
    // model's name when an animation stack ran out of scheduled animations
    // with no idle sequence to replay. True when the controller took it.
    virtual bool controller_action(ModelController& /*controller*/, const char* /*action*/) { return false; }
    // The name of the physics surface a ray straight down from the point hits
    // within the distance; false when nothing is hit.
    virtual bool find_ground_surface(Scene& /*scene*/, const Vector3& /*point*/, float /*distance*/,
                                     Name128& /*surface*/) {
        return false;
    }
    // A global sound at the position (distance attenuation may skip it).
    virtual void play_global_sound_at(const char* /*name*/, const Vector3& /*position*/) {}
    // A global sound that belongs to the owner id, so that
    // delete_global_sounds() can stop it; the default plays it unowned.
    virtual void play_global_sound_owned(const char* name, const Vector3& position, const char* /*owner*/) {
        play_global_sound_at(name, position);
    }
    // Stops and deletes every global sound of the owner id.
    virtual void delete_global_sounds(const char* /*owner*/) {}
    // A self-releasing particle of the current scene at the pose.
    virtual void play_particle_3d(const char* /*name*/, const Matrix4x3& /*pose*/) {}
};
