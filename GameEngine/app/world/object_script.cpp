/*
 * Builds the Lua class "Object" over a checked hold on a model. Script calls go through one of two
 * adapters: model_call for methods of Model that fit as they are, and model_apply for the small
 * functions here, which fix arguments, replace null names or reshape a result. The registration
 * function ties script names to these adapters and is handed to the script API registry, so the
 * class exists only in a Lua state for which that function has run.
 */
#include "app/world/object_script.h"

#include <luabind/luabind.hpp>

#include "core/character/controller_ref.h"
#include "core/character/model_controller.h"
#include "core/foundation/string_utils.h"
#include "core/model/model.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_object_ref.h"

// The script class "Object": the scripts' face of a model, a hold on it
// checked on every call.

namespace {

using ModelRef = ScriptObjectRef<Model>;

// Wraps a member function of Model. The method is a template argument, so each one yields its own
// plain function address for luabind to bind.
template <auto kMethod>
constexpr auto model_call = &ScriptCall<ModelRef, kMethod>::call;

// The same for a free function that takes the model as its first parameter.
template <auto kFunction>
constexpr auto model_apply = &ScriptApply<ModelRef, kFunction>::call;

// Takes the hold itself and is bound without an adapter, so it answers without touching the model.
const char* object_class(const ModelRef&) {
    return "Object";
}

// Hiding and showing are one Model method with a flag; the time is passed on unchanged.
void model_hide(Model& model, float time) {
    model.show(false, time);
}

void model_show(Model& model, float time) {
    model.show(true, time);
}

// The time is accepted so that scripts can call this with the same arguments as hide, but it has
// no effect: the element is switched without it.
bool model_element_hide(Model& model, const char* element, float /*time*/) {
    return model.show_element(element, false);
}

bool model_element_show(Model& model, const char* element, float /*time*/) {
    return model.show_element(element, true);
}

// A hold on the model's "Controller"; nil when it has none.
luabind::object control(Model& model, lua_State* state) {
    // A default luabind object holds no value and reaches the script as nil, so scripts should
    // test the result before calling through it.
    if (!model.controller) return luabind::object();
    return luabind::object(state, ControllerRef(model));
}

bool model_teleport(Model& model, const char* waypoint, float offset) {
    // The waypoint name passes through text_or_empty before it reaches the model; the offset goes
    // on as given.
    return model.teleport(text_or_empty(waypoint), offset);
}

int32_t action_count(const Model& model) {
    return model.action_items.count();
}

const char* action_name(const Model& model, int32_t index) {
    const char* name = model.action_name(index);
    // A null from the model becomes this text. A script that tests for a bad index has to compare
    // with it, and animation_name uses a different one.
    return name ? name : "INVALID INDEX";
}

const char* current_lightset(const Model& model) {
    // The pointer leads into the model's own string and holds only until light_set changes or the
    // model goes away, so it must be copied at once and not kept.
    return model.light_set.c_str();
}

const char* animation_name(const Model& model, int32_t index) {
    const char* name = model.animation_name(index);
    // Here the text for a missing name is "INVALID", without the word INDEX.
    return name ? name : "INVALID";
}

const char* model_object_name(const Model& model) {
    return model.get_name();
}

// Gives the resource name; the name of the object itself is what model_object_name returns.
const char* model_name(const Model& model) {
    return model.resource_name();
}

void stop_force_animation_update(Model& model) {
    // Clears this one bit and leaves the other flags alone. There is no script call here that sets
    // it again.
    model.flags &= ~Model::kForceAnimationUpdate;
}

// Serves the script call without an index, which means item 0.
bool first_action_valid(Model& model) {
    return model.action_valid(0);
}

// Shares its script name with first_action_valid. Luabind picks by the arguments: action_valid()
// checks item 0 and action_valid(2) checks item 2.
bool action_valid(Model& model, int32_t index) {
    return model.action_valid(index);
}

// Accessors of one range: of item i, and as a property of item 0.
template <int32_t Range>
float range_of(const Model& model, int32_t item) {
    // Range is fixed at compile time and the item comes from the script, so one template covers
    // the getters of all five ranges.
    return model.action_range(item, Range);
}

template <int32_t Range>
void set_range_of(Model& model, int32_t item, float value) {
    // The item and value are passed on unchecked by this function; any limits are up to Model.
    model.set_action_range(item, Range, value);
}

template <int32_t Range>
float first_range(const Model& model) {
    // A property getter has no room for an index, so the item is fixed at 0.
    return model.action_range(0, Range);
}

template <int32_t Range>
void set_first_range(Model& model, float value) {
    // The matching setter: assigning 5 to action_distance in a script ends in set_action_range
    // with item 0, the 3D maximum range and 5.
    model.set_action_range(0, Range, value);
}

void register_object(lua_State* state) {
    // These have to be constexpr because they serve as template arguments below.
    constexpr int32_t kMax3d = ModelActionItemData_max_range_3d;
    constexpr int32_t kMin3d = ModelActionItemData_min_range_3d;
    constexpr int32_t kMax2d = ModelActionItemData_max_range_2d;
    constexpr int32_t kMin2d = ModelActionItemData_min_range_2d;
    constexpr int32_t kSize2d = ModelActionItemData_min_size_2d;
    // The strings are the names that scripts use, so renaming one breaks the scripts that call it.
    // Some differ from the C++ side: look_distance reads and writes interest_distance. Where a
    // name is bound twice, the signatures must differ for luabind to tell them apart.
    luabind::module(
        state)[luabind::class_<ModelRef>("Object")
                   .def("classof", &object_class)
                   .def("hide", model_apply<&model_hide>)
                   .def("show", model_apply<&model_show>)
                   .def("hide_sprite", model_call<&Model::hide_in_sprite>)
                   .def("show_sprite", model_call<&Model::show_in_sprite>)
                   .def("highlight", model_call<&Model::set_highlight>)
                   .def("element_hide", model_apply<&model_element_hide>)
                   .def("element_show", model_apply<&model_element_show>)
                   .def("element_visible", model_call<&Model::element_shown>)
                   .def("control", model_apply<&control>)
                   .def("add_control", model_call<&Model::add_control>)
                   .def("sequence", model_call<&Model::sequence>)
                   .def("face_sequence", model_call<&Model::face_sequence>)
                   .def("sequence_idle", model_call<&Model::sequence_idle>)
                   .def("face_sequence_idle", model_call<&Model::face_sequence_idle>)
                   .def("voice", model_call<&Model::voice>)
                   .def("test_voice", model_call<&Model::test_voice>)
                   .def("stop_voice", model_call<&Model::stop_voice>)
                   .def("test_open", model_call<&Model::test_open>)
                   .def("anim_period", model_call<&Model::anim_period>)
                   .def("anim_position", model_call<&Model::anim_position>)
                   .def("anim_direction", model_call<&Model::anim_direction>)
                   .def("anim_speed", model_call<&Model::anim_speed>)
                   .def("teleport", model_apply<&model_teleport>)
                   .def("set_element_texture", model_call<&Model::set_element_texture>)
                   .property("texture", model_call<&Model::texture>)
                   .def("unlink", model_call<&Model::unlink>)
                   .def("link_object", model_call<&Model::link_object>)
                   .property("look_distance", &ScriptField<ModelRef, &Model::interest_distance>::get,
                             &ScriptField<ModelRef, &Model::interest_distance>::set)
                   .property("walk_distance", &ScriptField<ModelRef, &Model::follow_distance>::get,
                             &ScriptField<ModelRef, &Model::follow_distance>::set)
                   .def("action_count", model_apply<&action_count>)
                   .def("action_name", model_apply<&action_name>)
                   .def("action_index", model_call<&Model::action_index>)
                   .def("element_count", model_call<&Model::element_count>)
                   .def("element_name", model_call<&Model::element_name>)
                   .def("element_triangles", model_call<&Model::element_triangles>)
                   .def("element_materials", model_call<&Model::element_materials>)
                   .def("current_lightset", model_apply<&current_lightset>)
                   .def("animation_count", model_call<&Model::animation_count>)
                   .def("animation_name", model_apply<&animation_name>)
                   .def("object_name", model_apply<&model_object_name>)
                   .def("model_name", model_apply<&model_name>)
                   .def("isOnPathGrid", model_call<&Model::is_on_path_grid>)
                   .def("isInCameraArea", model_call<&Model::is_in_camera_area>)
                   .def("get_action_distance", model_apply<&range_of<kMax3d>>)
                   .def("set_action_distance", model_apply<&set_range_of<kMax3d>>)
                   .def("get_action_min_distance", model_apply<&range_of<kMin3d>>)
                   .def("set_action_min_distance", model_apply<&set_range_of<kMin3d>>)
                   .def("get_action_distance2D", model_apply<&range_of<kMax2d>>)
                   .def("set_action_distance2D", model_apply<&set_range_of<kMax2d>>)
                   .def("get_action_min_distance2D", model_apply<&range_of<kMin2d>>)
                   .def("set_action_min_distance2D", model_apply<&set_range_of<kMin2d>>)
                   .def("get_action_size2D", model_apply<&range_of<kSize2d>>)
                   .def("set_action_size2D", model_apply<&set_range_of<kSize2d>>)
                   .def("stop_force_animation_update", model_apply<&stop_force_animation_update>)
                   .property("action_distance", model_apply<&first_range<kMax3d>>,
                             model_apply<&set_first_range<kMax3d>>)
                   .property("action_min_distance", model_apply<&first_range<kMin3d>>,
                             model_apply<&set_first_range<kMin3d>>)
                   .property("action_distance2D", model_apply<&first_range<kMax2d>>,
                             model_apply<&set_first_range<kMax2d>>)
                   .property("action_min_distance2D", model_apply<&first_range<kMin2d>>,
                             model_apply<&set_first_range<kMin2d>>)
                   .property("action_size2D", model_apply<&first_range<kSize2d>>,
                             model_apply<&set_first_range<kSize2d>>)
                   .def("action_valid", model_apply<&first_action_valid>)
                   .def("action_valid", model_apply<&action_valid>)];
}

}  // namespace

// Only hands over the function's address under kApiObject; the class itself is built when
// register_object is called with a Lua state.
void add_object_script_registration() {
    add_script_api_registration(kApiObject, &register_object);
}
