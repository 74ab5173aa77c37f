#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/object_repository.h"
#include "core/input/input_services.h"
#include "support/stub_model_controller.h"

// A main character's controller that writes the steering calls it receives as
// texts ("steer_relative -0.0833 0 keyboard", "set_scene_aim 0 -1", ...), in
// order, and keeps the last moves as numbers.
class SteeringRecorder : public StubModelController {
public:
    void steer_relative(const Vector2& move, const CurrentTime& /*time*/, bool wide) override {
        relative_moves.push_back(move);
        calls.push_back("steer_relative " + numbers({move.x, move.y}) + (wide ? " keyboard" : " stick"));
    }
    void steer_first_person(const Vector3& move, const CurrentTime& /*time*/) override {
        calls.push_back("steer_first_person " + numbers({move.x, move.y, move.z}));
    }
    void set_scene_aim(float x, float y) override { calls.push_back("set_scene_aim " + numbers({x, y})); }
    void reset_input() override { calls.push_back("reset_input"); }
    void capture_facing() override { calls.push_back("capture_facing"); }
    void set_extra_key(bool down) override { calls.push_back(flag("set_extra_key", down)); }
    void set_run(bool on) override { calls.push_back(flag("set_run", on)); }
    bool is_selection_mode() override { return selection_mode; }
    void set_command_mode(bool on) override { calls.push_back(flag("set_command_mode", on)); }
    void stand_still() override { calls.push_back("stand_still"); }
    void set_motion_flag(bool on) override { calls.push_back(flag("set_motion_flag", on)); }
    void read_player_actions(PlayerActions& actions) override {
        calls.push_back(std::string("read_player_actions") +
                        (actions.is_action_pressed("move_forward") ? " forward" : ""));
    }

    std::vector<std::string> calls;
    std::vector<Vector2> relative_moves;
    bool selection_mode = false;

private:
    static std::string flag(const char* name, bool on) { return std::string(name) + (on ? " 1" : " 0"); }
    static std::string numbers(std::initializer_list<float> values) {
        std::string text;
        for (float value : values) {
            char item[32];
            std::snprintf(item, sizeof item, "%s%g", text.empty() ? "" : " ", value + 0.0f);
            text += item;
        }
        return text;
    }
};

// A loaded scene whose main character (a plain object, made by the test)
// is steered by the recorder, with a current camera and the shared camera
// controllers.
class SteeringScene : public CameraControllerServices {
public:
    bool scene_loaded() override { return true; }
    ObjectHandle main_character() override { return main; }
    ModelController* controller_of(GameObject& model) override {
        return &model == object_from_handle(main) ? &controller : nullptr;
    }
    SceneCamera* current_camera() override { return has_camera ? &camera : nullptr; }
    CameraControllers* controllers() override { return &shared; }

    ObjectHandle main;
    SteeringRecorder controller;
    bool has_camera = true;
    SceneCamera camera;
    CameraControllers shared;
};

// The game's input settings as a test sets them, and the camera-mode switches
// asked for, as "mode 8".
class InputSettingsDouble : public InputSystem::InputServices {
public:
    float mouse_sensitivity() override { return mouse; }
    float camera_sensitivity() override { return camera; }
    bool invert_camera_x() override { return invert_x; }
    bool invert_camera_y() override { return invert_y; }
    void set_camera_mode(int32_t mode, const CurrentTime& /*time*/) override {
        switches.push_back("mode " + std::to_string(mode));
        if (on_switch) on_switch(mode);
    }

    float mouse = 0.01f;
    float camera = 0.01f;
    bool invert_x = false;
    bool invert_y = false;
    std::vector<std::string> switches;
    // What the game does on a switch (the mode it reports changes).
    std::function<void(int32_t)> on_switch;
};
