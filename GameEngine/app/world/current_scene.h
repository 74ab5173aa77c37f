#pragma once

#include "core/foundation/game_object.h"

class Model;
class Scene;

// The save core's current scene; none without a save core or a scene.
Scene* current_scene();

// The model behind the handle; none when the handle resolves to no object or
// to another kind.
Model* model_from_handle(ObjectHandle handle);
