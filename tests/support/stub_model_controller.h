#pragma once

#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/vector_math.h"
#include "core/model/model.h"

// A model of that name outside any scene, for a controller to steer.
class BareNamedModel : public Model {
public:
    explicit BareNamedModel(const char* name) : Model(name) {}
};

// One model for the whole run, for doubles that must name an owner they do
// not have. It is made with no repository installed, so that no test's
// repository lists it and deletes it under the next test.
inline Model& spare_model() {
    static Model* spare = [] {
        ScopedInstance<ObjectRepository> outside(nullptr);
        return new BareNamedModel("spare");
    }();
    return *spare;
}

// A controller that answers every operation neutrally, for tests that need one
// on a model (or on none: the default one has no model).
class StubModelController : public ModelController {
public:
    // Only the constructor reads the spare model: the smoother starts at its position.
    StubModelController() : ModelController(spare_model()) { model = nullptr; }
    explicit StubModelController(Model& owner) : ModelController(owner) {}

    int32_t get_type() override { return kTypeNone; }
    bool update(const CurrentTime& /*time*/) override { return true; }
    void add_root_motion(const Vector3& /*translation*/, const Quaternion& /*rotation*/) override {}
    void set_pose(const Matrix4x3& /*pose*/, const CurrentTime& /*time*/) override {}
    Matrix3x3 get_orientation() override { return Matrix3x3{}; }
    void stop_and_disable() override {}
    void stop_if_walking() override {}
    void copy_animation_state(AnimCtrl& /*target*/) override {}
    void load_animation_rules(const char* /*name*/) override {}
    bool has_target() override { return false; }
    void stop_running() override {}
    Vector3 get_forward() override { return Vector3{1, 0, 0}; }
    void set_input_blocked(bool blocked) override { input_blocked = blocked; }
    bool is_input_blocked() override { return input_blocked; }
    void read_player_actions(PlayerActions& /*input*/) override {}
    int32_t save(DataStream& /*stream*/) override { return 0; }
    int32_t load(DataStream& /*stream*/) override { return 0; }
    void set_extra_key(bool /*down*/) override {}
    void enter_first_person_stance() override {}

    bool input_blocked = false;
};

// A stub that records, as texts, the calls the scripts and the model make
// and answers with the values a test sets.
class RecordingController : public StubModelController {
public:
    explicit RecordingController(Model& owner) : StubModelController(owner) {}

    int32_t get_type() override { return type; }
    bool update(const CurrentTime& /*time*/) override {
        calls.push_back("update");
        release_requested = release_on_update;
        return true;
    }
    void add_root_motion(const Vector3& t, const Quaternion& /*rotation*/) override {
        calls.push_back("add_root_motion " + number(t.x) + " " + number(t.y) + " " + number(t.z));
    }
    bool has_target() override { return target; }
    void stop() override { calls.push_back("stop"); }
    bool stay() override { return record("stay"); }
    bool go_to_waypoint(const char* name, bool direct) override {
        return record("go_to_waypoint " + std::string(name) + (direct ? " direct" : " plain"));
    }
    bool follow_model(const char* object, float distance, float range) override {
        return record("follow_model " + std::string(object) + " " + number(distance) + " " + number(range));
    }
    bool go_trajectory(const char* waypoint, bool random_start) override {
        return record("go_trajectory " + std::string(waypoint) + (random_start ? " random" : " start"));
    }
    bool set_event(const char* event, const char* handler) override {
        return record("set_event " + std::string(event) + " " + handler);
    }
    std::string get_state(const char* attribute) override {
        calls.push_back("get_state " + std::string(attribute));
        return state;
    }
    void set_limits(const Vector3& l) override {
        calls.push_back("set_limits " + number(l.x) + " " + number(l.y) + " " + number(l.z));
    }
    void set_selection_mode(bool on) override { calls.push_back(flag("set_selection_mode", on)); }
    void set_crouch(bool on) override { calls.push_back(flag("set_crouch", on)); }
    void set_item(bool on) override { calls.push_back(flag("set_item", on)); }
    void set_run(bool on) override { calls.push_back(flag("set_run", on)); }
    void flip_crouch() override { calls.push_back("flip_crouch"); }
    void flip_item() override { calls.push_back("flip_item"); }
    void flip_run() override { calls.push_back("flip_run"); }
    bool is_item() override { return item; }
    bool is_crouch() override { return crouch; }
    bool is_run() override { return running; }

    std::vector<std::string> calls;
    int32_t type = kTypeNone;
    bool answer = true;
    bool target = false;
    bool release_on_update = false;
    bool item = false;
    bool crouch = false;
    bool running = false;
    std::string state;

private:
    bool record(const std::string& call) {
        calls.push_back(call);
        return answer;
    }
    static std::string flag(const char* name, bool on) { return std::string(name) + (on ? " 1" : " 0"); }
    static std::string number(float value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    }
};
