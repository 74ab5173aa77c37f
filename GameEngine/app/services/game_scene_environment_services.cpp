/*
 * Gives scene environment code access to waypoints, cameras, sprites, models and sounds through
 * general object references. Each call first narrows the object to the class it needs, and an
 * object of another class is ignored or answered with a neutral value. The single shared object
 * keeps no state, so calls need no set order.
 */
#include "app/services/game_scene_environment_services.h"

#include "app/save/save_game.h"
#include "app/world/current_scene.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/character/waypoint_data_manager.h"
#include "core/model/model.h"
#include "core/model/sprite.h"
#include "core/scene/scene.h"
#include "core/scene/scene_environment.h"
#include "core/scene/x4_pose.h"
#include "core/sound/sound.h"

namespace {

Model* as_model(GameObject& object) {
    // The kind check is what makes the static cast valid; sprites and sounds are told apart by a
    // dynamic cast instead.
    return object.get_type() == kObjectModel ? static_cast<Model*>(&object) : nullptr;
}

Sprite* as_sprite(GameObject& object) {
    return dynamic_cast<Sprite*>(&object);
}

Sound* as_sound(GameObject& object) {
    return dynamic_cast<Sound*>(&object);
}

// Also covers the failed cast, so callers need no null check of their own. With 4 elements, 0 to 3
// pass, while -1 and 4 are refused.
bool valid_element(Sprite* sprite, int32_t element) {
    return sprite && element >= 0 && element < sprite->element_count();
}

class GameSceneEnvironmentServices : public EnvironmentServices {
public:
    // The leading colons reach the free function; without them the method would call itself
    // without end.
    Scene* current_scene() override { return ::current_scene(); }
    const char* game_scene_text() override {
        SaveGame* game = SaveGame::instance();
        return game ? game->scene.c_str() : "";
    }

    void collect_waypoints(WaypointSet* set, DynamicArray<X4Pose*>& out) override {
        const WaypointData* data = WaypointDataManager::get_set_data(set);
        if (!data) return;
        // The pointers are borrowed from the waypoint data, which keeps ownership, and are added
        // after whatever the list already holds.
        for (const std::unique_ptr<X4Pose>& pose : data->poses()) out.append(pose.get());
    }
    bool camera_position(Scene& scene, int32_t index, Vector3& out) override {
        const SceneCamera* camera = scene.camera(index);
        if (!camera) return false;
        out = camera->pose.position;
        return true;
    }

    bool sprite_shown(GameObject& object) override {
        Sprite* sprite = as_sprite(object);
        return sprite && sprite->shown();
    }
    int32_t sprite_element_count(GameObject& object) override {
        Sprite* sprite = as_sprite(object);
        return sprite ? sprite->element_count() : 0;
    }
    uint32_t sprite_element_flags(GameObject& object, int32_t element) override {
        Sprite* sprite = as_sprite(object);
        return valid_element(sprite, element) ? sprite->element(element).flags : 0;
    }
    void set_sprite_element_flags(GameObject& object, int32_t element, uint32_t flags) override {
        Sprite* sprite = as_sprite(object);
        // This replaces all the element's flags, so a caller changing one bit has to read the old
        // value first.
        if (valid_element(sprite, element)) sprite->element(element).flags = flags;
    }
    const char* sprite_element_item(GameObject& object, int32_t element) override {
        Sprite* sprite = as_sprite(object);
        return valid_element(sprite, element) ? sprite->element_item_name(element) : "";
    }

    bool set_model_texture_set(GameObject& object, int32_t set) override {
        Model* model = as_model(object);
        return model && model->set_texture_set(set);
    }
    float model_scale_x(GameObject& object) override {
        Model* model = as_model(object);
        // The fallback is 1, the neutral scale, so multiplying by it changes nothing.
        return model ? model->scale.x : 1.0f;
    }
    void set_model_scale(GameObject& object, float scale) override {
        Model* model = as_model(object);
        if (!model) return;
        model->set_scale({scale, scale, scale});
        // The controller is told after the new scale is set, so that it reads the new value and
        // not the old one.
        if (model->controller) model->controller->scale_changed();
    }
    void mark_model_elements_dirty(GameObject& object) override {
        if (Model* model = as_model(object)) model->flags |= Model::kElementsDirty;
    }

    // The scene gives the start first, then the fade-in's length.
    void set_sound_fade(GameObject& object, float first, float value) override {
        // The arguments swap places here: a call with first 0.25 and value 2 becomes set_fade(2,
        // 0.25).
        if (Sound* sound = as_sound(object)) sound->set_fade(value, first);
    }
    void add_sound_flags(GameObject& object, uint32_t flags) override {
        // Unlike the sprite element call, this only adds bits; none can be cleared through it.
        if (Sound* sound = as_sound(object)) sound->flags |= flags;
    }
    void fade_out_sound(GameObject& object, float seconds) override {
        if (Sound* sound = as_sound(object)) sound->fade_out(seconds);
    }
};

GameSceneEnvironmentServices g_environment_services;

}  // namespace

EnvironmentServices& game_scene_environment_services() {
    return g_environment_services;
}
