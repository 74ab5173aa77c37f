#pragma once

class Scene;

// Creates the scene object of a scene name, for loading a scene and for
// loading a saved game; none when it cannot. The scene resources install
// theirs; until then a plain scene of that name is made.
using SceneCreator = Scene* (*)(const char* name);
// Null goes back to the plain scene.
void set_scene_creator(SceneCreator creator);
Scene* create_scene_object(const char* name);

// Puts the global script variables back to their initial values; false
// (logged) when they cannot be.
bool reset_global_variables();

// Installs the loading factories of the object kinds that exist.
void register_save_object_factories();
