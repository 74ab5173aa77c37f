/*
 * Serves object names of the current scene to the string helper by kind and index. The list is
 * looked up on each call, so a count may be out of date by the time a name is asked for.
 */
#include "app/world/game_scene_names.h"

#include "app/world/current_scene.h"
#include "core/character/npc_randomizer.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"

namespace {

class GameSceneNames : public StringHelper::SceneNames {
public:
    int32_t object_count(int32_t kind) override {
        const DynamicArray<ObjectHandle>* list = objects(kind);
        return list ? list->count() : 0;
    }
    std::string object_name(int32_t kind, int32_t index) override {
        const DynamicArray<ObjectHandle>* list = objects(kind);
        // An index outside the list and a handle that no longer resolves both end in the text
        // "NULL".
        GameObject* object =
            list && index >= 0 && index < list->count() ? object_from_handle((*list)[index]) : nullptr;
        return object ? object->get_name() : "NULL";
    }
    void append_npc_randomization_names(NameList& list) override { NpcRandomizer::list_npc_groups(list); }

private:
    static const DynamicArray<ObjectHandle>* objects(int32_t kind) {
        Scene* scene = current_scene();
        if (!scene) return nullptr;
        // Kind 0 is particles and 1 is models; another kind gives no list, hence a count of 0.
        return kind == 0 ? &scene->particles : kind == 1 ? &scene->models : nullptr;
    }
};

}  // namespace

StringHelper::SceneNames& game_scene_names() {
    static GameSceneNames names;
    return names;
}
