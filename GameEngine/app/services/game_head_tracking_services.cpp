/*
 * Answers head tracking's questions about dialogs, eyes, stance and the camera by walking from the
 * scene, model or root to the object that knows. A missing link in these chains gives false, and
 * the methods with an output write it themselves only after their checks succeed.
 */
#include "app/services/game_head_tracking_services.h"

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/animation/head_tracking.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "game/dialog.h"

namespace {

class GameHeadTrackingServices : public HeadTrackingServices {
public:
    bool dialog_look_target(ObjectHandle model, Vector3& target) override {
        Scene* scene = current_scene();
        GameObject* object = scene ? object_from_handle(scene->main_dialog()) : nullptr;
        // The type check is what makes the static_cast to Dialog below valid.
        if (!object || object->get_type() != kObjectDialog) return false;
        Matrix4x3 pose;
        if (!static_cast<Dialog*>(object)->get_speaker_head_position(model, pose)) return false;
        // Only the position of the speaker's head pose is used; its rotation is dropped.
        target = pose.position;
        return true;
    }
    bool eye_pose(Model& model, Matrix4x3& pose) override {
        return model.controller && model.controller->get_eye_pose(pose);
    }
    bool is_crouching(GameObject& object) override {
        // An object that is not a model, or a model without a controller or character, counts as
        // not crouching.
        Model* model = object.get_type() == kObjectModel ? static_cast<Model*>(&object) : nullptr;
        Character* character = model && model->controller ? model->controller->character() : nullptr;
        // Stance 0 is the crouched one.
        return character && character->get_stance() == 0;
    }
    bool current_camera(Matrix4x3& pose) override {
        SceneCamera* camera = game_core().get_current_camera();
        if (!camera) return false;
        // Copied out, so the caller keeps this moment's pose even if the camera moves later.
        pose = camera->pose;
        return true;
    }
};

GameHeadTrackingServices g_head_tracking_services;

}  // namespace

HeadTrackingServices& game_head_tracking_services() {
    return g_head_tracking_services;
}
