#pragma once

#include "core/character/model_controller.h"
#include "core/foundation/vector_math.h"
#include "core/model/model.h"

// A controller that answers every operation neutrally, for tests that need one
// on a model (or on none: the default one has no model).
class StubModelController : public ModelController {
public:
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

private:
    // Only the constructor reads it: the smoother starts at its position.
    static Model& spare_model() {
        struct Spare : Model {
            Spare() : Model("stub") {}
        };
        static Spare* spare = new Spare();
        return *spare;
    }
};
