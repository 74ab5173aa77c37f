/*
 * Reaches the scene through the save core afresh on each call, caching no pointer, and checks an
 * object's type before casting it to Model.
 */
#include "app/world/current_scene.h"

#include "app/save/save_game.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/scene/scene.h"

Scene* current_scene() {
    SaveGame* save_game = SaveGame::instance();
    return save_game ? save_game->get_current_scene() : nullptr;
}

Model* model_from_handle(ObjectHandle handle) {
    GameObject* object = object_from_handle(handle);
    if (!object || object->get_type() != kObjectModel) return nullptr;
    return static_cast<Model*>(object);
}
