#pragma once

#include <string>
#include <vector>

#include "core/animation/head_tracking.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"

// A model standing at a position, with a "bip01 head" bone above it or none,
// as the head tracking sees it. It is a member of the scene it is given.
class TrackingModel : public Model {
public:
    TrackingModel(const char* name, Scene& owner, const Vector3& at, bool has_head = true)
        : Model(name), has_head(has_head) {
        scene = &owner;
        world_matrix.position = at;
        owner.models.append(ObjectHandle(static_cast<const GameObject*>(this)));
    }
    ~TrackingModel() override {
        const ObjectHandle own(static_cast<const GameObject*>(this));
        for (int32_t i = 0; i < scene->models.count(); ++i) {
            if (scene->models[i].value == own.value) scene->models.remove_ordered(i);
        }
    }

    int32_t find_bone(const char* bone) override {
        return has_head && std::string(bone ? bone : "") == "bip01 head" ? 0 : -1;
    }
    bool get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t) override {
        if (bone != 0 || !has_head) return false;
        out = world_matrix;
        out.position.y += head_height;
        return true;
    }
    void move_to(const Vector3& at) { world_matrix.position = at; }
    Vector3 head() const {
        return {world_matrix.position.x, world_matrix.position.y + head_height, world_matrix.position.z};
    }

    bool has_head;
    float head_height = 1.7f;
};

// The game as the head tracking asks it: the camera mode, the running
// dialog, the main character and the models' flag words, set by the test.
class TrackingWorld : public SceneServices {
public:
    int32_t camera_mode() override { return mode; }
    bool dialog_running() override { return dialog; }
    ObjectHandle main_character() override { return character; }
    uint64_t model_flags(GameObject& model) override {
        Model* made = dynamic_cast<Model*>(&model);
        return made ? made->flags : 0;
    }

    int32_t mode = 1;
    bool dialog = false;
    ObjectHandle character;
};

// The controllers, the dialog and the camera as the test sets them; the
// head height is the tracking model's own.
class TrackingServicesDouble : public HeadTrackingServices {
public:
    bool dialog_look_target(ObjectHandle model, Vector3& out) override {
        asked_dialog.push_back(model.value);
        if (!dialog_target) return false;
        out = target;
        return true;
    }
    bool eye_pose(Model&, Matrix4x3& pose) override {
        if (!has_eyes) return false;
        pose = eyes;
        return true;
    }
    bool is_crouching(GameObject& object) override {
        for (const GameObject* one : crouching)
            if (one == &object) return true;
        return false;
    }
    float head_height(GameObject& object) override {
        TrackingModel* model = dynamic_cast<TrackingModel*>(&object);
        return model ? model->head_height : 0.0f;
    }
    bool current_camera(Matrix4x3& pose) override {
        if (!has_camera) return false;
        pose = camera;
        return true;
    }

    bool dialog_target = false;
    Vector3 target = {0, 0, 0};
    std::vector<uint32_t> asked_dialog;
    bool has_eyes = false;
    Matrix4x3 eyes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<const GameObject*> crouching;
    bool has_camera = false;
    Matrix4x3 camera = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
};
