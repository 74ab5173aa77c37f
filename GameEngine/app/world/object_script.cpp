#include "app/world/object_script.h"

#include <luabind/luabind.hpp>

#include "core/character/model_controller.h"
#include "core/foundation/string_utils.h"
#include "core/model/model.h"
#include "core/script/script_api_registry.h"

// The script class "Object": the scripts' face of a model.

namespace {

const char* object_class(const Model&) {
    return "Object";
}

void model_hide(Model& model, float time) {
    model.show(false, time);
}

void model_show(Model& model, float time) {
    model.show(true, time);
}

bool model_element_hide(Model& model, const char* element, float /*time*/) {
    return model.show_element(element, false);
}

bool model_element_show(Model& model, const char* element, float /*time*/) {
    return model.show_element(element, true);
}

// The model's "Controller"; nil when it has none.
ModelController* control(const Model& model) {
    return model.controller;
}

bool model_teleport(Model& model, const char* waypoint, float offset) {
    return model.teleport(text_or_empty(waypoint), offset);
}

int32_t action_count(const Model& model) {
    return model.action_items.count();
}

const char* action_name(const Model& model, int32_t index) {
    const char* name = model.action_name(index);
    return name ? name : "INVALID INDEX";
}

const char* current_lightset(const Model& model) {
    return model.light_set.c_str();
}

const char* animation_name(const Model& model, int32_t index) {
    const char* name = model.animation_name(index);
    return name ? name : "INVALID";
}

const char* model_object_name(const Model& model) {
    return model.get_name();
}

const char* model_name(const Model& model) {
    return model.resource_name();
}

void stop_force_animation_update(Model& model) {
    model.flags &= ~Model::kForceAnimationUpdate;
}

bool first_action_valid(Model& model) {
    return model.action_valid(0);
}

bool action_valid(Model& model, int32_t index) {
    return model.action_valid(index);
}

// Accessors of one range: of item i, and as a property of item 0.
template <int32_t Range>
float range_of(const Model& model, int32_t item) {
    return model.action_range(item, Range);
}

template <int32_t Range>
void set_range_of(Model& model, int32_t item, float value) {
    model.set_action_range(item, Range, value);
}

template <int32_t Range>
float first_range(const Model& model) {
    return model.action_range(0, Range);
}

template <int32_t Range>
void set_first_range(Model& model, float value) {
    model.set_action_range(0, Range, value);
}

void register_object(lua_State* state) {
    constexpr int32_t kMax3d = ModelActionItemData_max_range_3d;
    constexpr int32_t kMin3d = ModelActionItemData_min_range_3d;
    constexpr int32_t kMax2d = ModelActionItemData_max_range_2d;
    constexpr int32_t kMin2d = ModelActionItemData_min_range_2d;
    constexpr int32_t kSize2d = ModelActionItemData_min_size_2d;
    luabind::module(
        state)[luabind::class_<Model>("Object")
                   .def("classof", &object_class)
                   .def("hide", &model_hide)
                   .def("show", &model_show)
                   .def("hide_sprite", &Model::hide_in_sprite)
                   .def("show_sprite", &Model::show_in_sprite)
                   .def("highlight", &Model::set_highlight)
                   .def("element_hide", &model_element_hide)
                   .def("element_show", &model_element_show)
                   .def("element_visible", &Model::element_shown)
                   .def("control", &control)
                   .def("add_control", &Model::add_control)
                   .def("sequence", &Model::sequence)
                   .def("face_sequence", &Model::face_sequence)
                   .def("sequence_idle", &Model::sequence_idle)
                   .def("face_sequence_idle", &Model::face_sequence_idle)
                   .def("voice", &Model::voice)
                   .def("test_voice", &Model::test_voice)
                   .def("stop_voice", &Model::stop_voice)
                   .def("test_open", &Model::test_open)
                   .def("anim_period", &Model::anim_period)
                   .def("anim_position", &Model::anim_position)
                   .def("anim_direction", &Model::anim_direction)
                   .def("anim_speed", &Model::anim_speed)
                   .def("teleport", &model_teleport)
                   .def("set_element_texture", &Model::set_element_texture)
                   .property("texture", &Model::texture)
                   .def("unlink", &Model::unlink)
                   .def("link_object", &Model::link_object)
                   .def_readwrite("look_distance", &Model::interest_distance)
                   .def_readwrite("walk_distance", &Model::follow_distance)
                   .def("action_count", &action_count)
                   .def("action_name", &action_name)
                   .def("action_index", &Model::action_index)
                   .def("element_count", &Model::element_count)
                   .def("element_name", &Model::element_name)
                   .def("element_triangles", &Model::element_triangles)
                   .def("element_materials", &Model::element_materials)
                   .def("current_lightset", &current_lightset)
                   .def("animation_count", &Model::animation_count)
                   .def("animation_name", &animation_name)
                   .def("object_name", &model_object_name)
                   .def("model_name", &model_name)
                   .def("isOnPathGrid", &Model::is_on_path_grid)
                   .def("isInCameraArea", &Model::is_in_camera_area)
                   .def("get_action_distance", &range_of<kMax3d>)
                   .def("set_action_distance", &set_range_of<kMax3d>)
                   .def("get_action_min_distance", &range_of<kMin3d>)
                   .def("set_action_min_distance", &set_range_of<kMin3d>)
                   .def("get_action_distance2D", &range_of<kMax2d>)
                   .def("set_action_distance2D", &set_range_of<kMax2d>)
                   .def("get_action_min_distance2D", &range_of<kMin2d>)
                   .def("set_action_min_distance2D", &set_range_of<kMin2d>)
                   .def("get_action_size2D", &range_of<kSize2d>)
                   .def("set_action_size2D", &set_range_of<kSize2d>)
                   .def("stop_force_animation_update", &stop_force_animation_update)
                   .property("action_distance", &first_range<kMax3d>, &set_first_range<kMax3d>)
                   .property("action_min_distance", &first_range<kMin3d>, &set_first_range<kMin3d>)
                   .property("action_distance2D", &first_range<kMax2d>, &set_first_range<kMax2d>)
                   .property("action_min_distance2D", &first_range<kMin2d>, &set_first_range<kMin2d>)
                   .property("action_size2D", &first_range<kSize2d>, &set_first_range<kSize2d>)
                   .def("action_valid", &first_action_valid)
                   .def("action_valid", &action_valid)];
}

}  // namespace

void add_object_script_registration() {
    add_script_api_registration(kApiObject, &register_object);
}
