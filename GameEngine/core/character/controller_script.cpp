/*
 * Exposes a model's controller to Lua through luabind. A script's call arrives with a
 * ControllerRef, goes through ScriptApply, and ends in one of the small functions here, which take
 * the controller by reference. They adapt script arguments to the controller's own methods: loose
 * floats become a vector, null strings become empty ones, and choices that scripts do not get are
 * fixed. The registration function at the end hands the binding to the script API registry.
 */
#include <luabind/luabind.hpp>

#include "core/character/character.h"
#include "core/character/controller_ref.h"
#include "core/character/model_controller.h"
#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_engine.h"

// The script class "Controller": the scripts' face of a model's controller, a
// hold checked on every call. Scripts get one from the model's "control";
// there is no constructor.

namespace {

// Wraps one function for luabind. The wrapped functions take a ModelController reference and so do
// no null check of their own; that belongs to the ControllerRef side.
template <auto kFunction>
constexpr auto on_controller = &ScriptApply<ControllerRef, kFunction>::call;

// Takes the hold itself and is bound without on_controller, so it answers even after the model or
// its controller has gone, and logs nothing.
const char* controller_class(const ControllerRef&) {
    return "Controller";
}

// Overwrites one entry of the character's speed table. The controller's type is checked before
// character() is asked, and index must lie in 0..kSpeedCount - 1; otherwise the script's location
// is logged, then the error, and the table stays as it was.
bool set_character_speed(ModelController& controller, int32_t index, float speed) {
    Character* character =
        controller.get_type() == ModelController::kTypeCharacter ? controller.character() : nullptr;
    // No boat controller exists, so a character's table is the only one.
    if (!character) {
        log_script_location();
        return log_error("Invalid controller type");
    }
    if (index < 0 || index >= Character::kSpeedCount) {
        log_script_location();
        return log_error("Invalid controller speed target type %i", index);
    }
    character->speeds[index] = speed;
    // A controller without a model is logged with an empty name.
    log_message("Set character [%s] speed [%i] to [%f]", controller.model ? controller.model->get_name() : "",
                index, speed);
    return true;
}

bool is_item(ModelController& controller) {
    return controller.is_item();
}

bool is_crouch(ModelController& controller) {
    return controller.is_crouch();
}

bool is_run(ModelController& controller) {
    return controller.is_run();
}

// Scripts pass three numbers, which are packed here into the vector the controller takes.
void set_limits(ModelController& controller, float x, float y, float z) {
    controller.set_limits(Vector3{x, y, z});
}

// A null event or handler is passed on as an empty string, so the controller never receives a null
// pointer. The other functions with text arguments do the same.
bool set_event(ModelController& controller, const char* event, const char* handler) {
    return controller.set_event(event ? event : "", handler ? handler : "");
}

bool stay(ModelController& controller) {
    return controller.stay();
}

// Scripts walk to the waypoint itself, never by its direct kind.
bool go_to_waypoint(ModelController& controller, const char* name) {
    return controller.go_to_waypoint(name ? name : "", false);
}

// Scripts start a trajectory at its beginning.
bool go_trajectory(ModelController& controller, const char* waypoint) {
    return controller.go_trajectory(waypoint ? waypoint : "", false);
}

bool follow_model(ModelController& controller, const char* object, float distance, float range) {
    return controller.follow_model(object ? object : "", distance, range);
}

// Scripts get separate calls for on and off, both ending in the same setter.
void enable_selection_mode(ModelController& controller) {
    controller.set_selection_mode(true);
}

void disable_selection_mode(ModelController& controller) {
    controller.set_selection_mode(false);
}

std::string get_state(ModelController& controller, const char* attribute) {
    return controller.get_state(attribute ? attribute : "");
}

void set_crouch(ModelController& controller, bool on) {
    controller.set_crouch(on);
}

void flip_crouch(ModelController& controller) {
    controller.flip_crouch();
}

void set_item(ModelController& controller, bool on) {
    controller.set_item(on);
}

void flip_item(ModelController& controller) {
    controller.flip_item();
}

void set_run(ModelController& controller, bool on) {
    controller.set_run(on);
}

void flip_run(ModelController& controller) {
    controller.flip_run();
}

// The quoted names are what scripts call, so changing one breaks existing scripts, while the C++
// functions can be renamed freely. Some differ from their function, such as "go2waypoint" for
// go_to_waypoint.
void register_controller(lua_State* state) {
    luabind::module(state)[luabind::class_<ControllerRef>("Controller")
                               .def("classof", &controller_class)
                               .def("setCharacterSpeed", on_controller<&set_character_speed>)
                               .def("isItem", on_controller<&is_item>)
                               .def("isCrouch", on_controller<&is_crouch>)
                               .def("isRun", on_controller<&is_run>)
                               .def("setLimits", on_controller<&set_limits>)
                               .def("setEvent", on_controller<&set_event>)
                               .def("stay", on_controller<&stay>)
                               .def("go2waypoint", on_controller<&go_to_waypoint>)
                               .def("go2trajectory", on_controller<&go_trajectory>)
                               .def("follow2model", on_controller<&follow_model>)
                               .def("enableSelectionMode", on_controller<&enable_selection_mode>)
                               .def("disableSelectionMode", on_controller<&disable_selection_mode>)
                               .def("getState", on_controller<&get_state>)
                               .def("setCrouch", on_controller<&set_crouch>)
                               .def("flipCrouch", on_controller<&flip_crouch>)
                               .def("setItem", on_controller<&set_item>)
                               .def("flipItem", on_controller<&flip_item>)
                               .def("setRun", on_controller<&set_run>)
                               .def("flipRun", on_controller<&flip_run>)];
}

}  // namespace

// Only records register_controller under kApiController; the class exists in a Lua state once that
// function has run with it.
void add_controller_script_registration() {
    add_script_api_registration(kApiController, &register_controller);
}
