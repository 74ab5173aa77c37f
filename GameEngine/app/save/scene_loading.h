#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"

class Scene;

// Creates the scene object of a scene name, for loading a scene and for
// loading a saved game; none when it cannot. The scene resources install
// theirs; until then a plain scene of that name is made.
class SceneCreator : public EngineSingleton<SceneCreator> {
public:
    virtual ~SceneCreator() = default;
    virtual Scene* create_scene(const char* name) = 0;
};
Scene* create_scene_object(const char* name);

// The creator of scenes from their resources: the scene data record of the
// name in the render core's repository, with its sky. None without a render core.
class ResourceSceneCreator : public SceneCreator {
public:
    Scene* create_scene(const char* name) override;
};

// Puts the global script variables back to their initial values; false
// (logged) when they cannot be.
bool reset_global_variables();

// The trigger of a saved trigger record (kind 5) in its parent scene: subtype 0
// is a static trigger; none (logged) for another subtype or a scene that is gone.
GameObject* create_trigger_for_loading(const char* name, ObjectHandle scene, int32_t subtype);

// Releases and deletes every scene of the installed object repository with
// the objects they list, then every object left: the objects a trial read of
// a saved game made in a table of their own.
void release_repository_objects();

// Installs the loading factories of the object kinds that exist.
void register_save_object_factories();
