/*
 * Supplies object names and counts from the current scene for the string helper's lists. Callers
 * take a count and then ask by index, and since the scene is looked up each time, an index can go
 * stale in between.
 */
#include "app/services/game_scene_names.h"

#include "app/world/current_scene.h"
#include "core/character/npc_randomizer.h"
#include "core/scene/scene.h"

namespace {

// The kinds are the scene's own object kinds: particles 0, models 1.
class GameSceneNames : public StringHelper::SceneNames {
public:
    int32_t object_count(int32_t kind) override {
        const DynamicArray<GameObject*>* list = objects(kind);
        return list ? list->count() : 0;
    }
    std::string object_name(int32_t kind, int32_t index) override {
        const DynamicArray<GameObject*>* list = objects(kind);
        // The index is checked again here, so a list that shrank since the count gives the text
        // NULL rather than a bad read.
        GameObject* object = list && index >= 0 && index < list->count() ? (*list)[index] : nullptr;
        return object ? object->get_name() : "NULL";
    }
    void append_npc_randomization_names(NameList& list) override { NpcRandomizer::list_npc_groups(list); }

private:
    static const DynamicArray<GameObject*>* objects(int32_t kind) {
        Scene* scene = current_scene();
        // Other kinds count as an empty list.
        if (!scene || (kind != kObjectParticle && kind != kObjectModel)) return nullptr;
        return scene->object_list(kind);
    }
};

}  // namespace

StringHelper::SceneNames& game_scene_names() {
    static GameSceneNames names;
    return names;
}
