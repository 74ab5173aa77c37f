/*
 * Answers the questions of the action zones about cameras, models, quests and dialogs, and passes
 * their script calls on. Objects arrive as plain game objects and are cast to the type needed; a
 * wrong type gives false, zero or a default instead of an error. Where a method returns false
 * early, its output arguments are left as they were. One shared instance serves all callers and
 * remembers between frames which script state was told of the missing function.
 */
#include "app/services/game_action_zone_services.h"

#include "app/world/script_world.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/model/model.h"
#include "core/model/model_action_items.h"
#include "core/model/model_settings.h"
#include "core/scene/scene.h"
#include "core/scene/scene_action_zones.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "game/dialog.h"
#include "game/quest_logic.h"

namespace {

constexpr const char* kPreUpdateFunction = "quest_action_az_pre_update";

// Null for an object that is no model, so each caller tests the result before using it.
Model* model_of_object(GameObject& object) {
    return dynamic_cast<Model*>(&object);
}

class GameActionZoneServices : public ActionZoneServices {
public:
    bool current_camera(Scene& scene, Vector3& position, int32_t& kind) override {
        const int32_t index = scene.active_camera_index();
        // A negative index means that no camera is active, and the lookup itself may also give
        // none; both end in false below.
        const SceneCamera* camera = index < 0 ? nullptr : scene.camera(index);
        if (!camera) return false;
        position = camera->pose.position;
        kind = camera->kind;
        return true;
    }
    bool first_camera_pose(Scene& scene, Matrix4x3& pose) override {
        // Camera 0 whichever camera is active, unlike current_camera, which follows the active
        // index.
        const SceneCamera* camera = scene.camera(0);
        if (!camera) return false;
        pose = camera->pose;
        return true;
    }
    bool character_view(GameObject& character, Vector3& position, Vector3& forward) override {
        Model* model = model_of_object(character);
        if (!model) return false;
        Matrix4x3 world = {};
        model->get_world_matrix(world);
        position = world.position;
        // The view point is the model's origin raised by its head height: an origin at y 2 with a
        // head height of 1.7 gives y 3.7. Only y changes, so a pose that leans the head aside does
        // not move the point.
        position.y += model->get_head_height(false);
        // The x axis of the world matrix serves as forward, so the direction follows the body and
        // not the turn of the head.
        forward = world.x_axis;
        return true;
    }
    bool selection_mode(GameObject& character) override {
        Model* model = model_of_object(character);
        // A model without a controller counts as not selecting.
        return model && model->controller && model->controller->is_selection_mode();
    }
    // The current quest's action value of the model; found only, never made.
    int32_t quest_object_state(GameObject& model) override {
        QuestRuntime* quests = QuestRuntime::instance();
        // The table is looked up by the name of the current quest, so the same model can give
        // another value once the quest changes.
        QuestObjectTable* table =
            quests ? find_quest_object_table(quests->object_tables, quests->data.name.c_str()) : nullptr;
        const QuestObjectState* state = table ? table->find_object(model.get_name()) : nullptr;
        // -1 stands for no quest runtime, no table for the quest and no entry for the model alike.
        return state ? state->action : -1;
    }
    int32_t action_item_count(GameObject& object) override {
        Model* model = model_of_object(object);
        return model ? model->action_items.count() : 0;
    }
    bool action_item_available(GameObject& object, int32_t item, bool mode) override {
        Model* model = model_of_object(object);
        // The index test must stay in front: the && stops there, so is_available is not asked
        // about an item outside the list.
        return model && model->action_items.inside(item) && model->action_items.is_available(item, mode);
    }
    Vector3 action_item_position(GameObject& object, int32_t item) override {
        Model* model = model_of_object(object);
        if (!model || !model->action_items.inside(item)) return {0, 0, 0};
        return model->action_items.items[item].position;
    }
    float action_item_range(GameObject& object, int32_t item) override {
        Model* model = model_of_object(object);
        // Without such an item the range comes from the general model settings, so the caller gets
        // a usable distance even for an object that is no model.
        if (!model || !model->action_items.inside(item))
            return model_settings().action.ranges[ModelActionItemData_max_range_3d];
        return model->action_items.items[item].ranges[ModelActionItemData_max_range_3d];
    }
    bool project_action_item(GameObject& object, int32_t item, float& x, float& y) override {
        Model* model = model_of_object(object);
        // On false x and y may be unset, so the caller must test the result before reading them.
        return model && model->action_items.inside(item) && model->action_items.project_to_screen(item, x, y);
    }
    bool head_transform(GameObject& object, Matrix4x3& out) override {
        Model* model = model_of_object(object);
        if (!model) return false;
        model->get_head_matrix(out);
        return true;
    }
    bool dialog_focus(GameObject& object, ObjectHandle model, Matrix4x3& out) override {
        Dialog* dialog = dynamic_cast<Dialog*>(&object);
        return dialog && dialog->get_speaker_head_position(model, out);
    }
    // Looked up every frame, as the scripts may define it at any time; while
    // it is missing they are told once per script state.
    void run_pre_update() override {
        ScriptSystem* scripts = ScriptSystem::instance();
        if (!scripts) return;
        ScriptEngine& engine = scripts->engine();
        if (!engine.state()) return;
        if (!engine.is_lua_function(kPreUpdateFunction)) {
            // Only the address of the state is compared. A new script state differs from the
            // remembered one, so has_function is asked again for it, while later frames in the
            // same state skip it.
            if (engine.state() != told_missing_in_) engine.has_function(kPreUpdateFunction);
            told_missing_in_ = engine.state();
            return;
        }
        ScriptEvent call;
        call.init1(kPreUpdateFunction);
        engine.run_now(kPreUpdateFunction, call);
        // Released only after run_now has returned, since the call uses the event.
        call.release();
    }
    void fire_world_event(S_EVENT event) override {
        ScriptWorld& world = script_world();
        world.events.fire_event("struct ScriptWorld", &world, event);
    }

private:
    // The script state last told that the function is missing.
    const lua_State* told_missing_in_ = nullptr;
};

GameActionZoneServices g_action_zone_services;

}  // namespace

ActionZoneServices& game_action_zone_services() {
    return g_action_zone_services;
}
