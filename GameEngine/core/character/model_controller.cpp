/*
 * Supplies the fallbacks of the controller base class, which log and report failure for operations
 * a derived controller does not override, and the factory that turns a stored kind into a
 * controller.
 */
#include "core/character/model_controller.h"

#include "core/character/character.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"

// Reads the owner's world matrix at once, so the model needs its position before it creates a
// controller.
ModelController::ModelController(Model& owner) : model(&owner) {
    position_smoother.resize(2, 0.05f, 0.05f);
    // A snapshot whose deltas are all 0.
    position_smoother.reset(owner.world_matrix.position, CurrentTime(0.0).game.time);
}

ModelController::~ModelController() = default;

bool ModelController::set_event(const char* /*event*/, const char* /*handler*/) {
    return log_error("Controller not support optional EVENTS");
}

// The empty string is the caller's only sign of failure here.
std::string ModelController::get_state(const char* /*attribute*/) {
    log_error("Controller NOT support getCUrrentState()");
    return std::string();
}

void ModelController::run(float /*value*/) {
    log_error("Controller NOT support RUN");
}

bool ModelController::get_eye_pose(Matrix4x3& /*out*/) {
    return log_error("Controller NOT support EyeGET method()");
}

bool ModelController::stay() {
    return log_error("Controller NOT support NONE target type");
}

bool ModelController::go_to_waypoint(const char* /*name*/, bool /*direct*/) {
    return log_error("Controller NOT support WAYPOINT target type");
}

bool ModelController::follow_model(const char* /*object*/, float /*distance*/, float /*range*/) {
    return log_error("Controller NOT support FOLLOW target type");
}

bool ModelController::go_trajectory(const char* /*waypoint*/, bool /*random_start*/) {
    return log_error("Controller NOT support TRAJECTORY target type");
}

// The caller owns the result and may delete it through the base pointer, as the destructor is
// virtual. Boat and position kinds also give null, so callers must check.
ModelController* create_model_controller(int32_t kind, Model& model) {
    if (kind != ModelController::kTypeCharacter) return nullptr;
    return new Character(model);
}
