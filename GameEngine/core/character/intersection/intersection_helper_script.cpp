/*
 * Gives Lua scripts, through luabind, a box against box test for screen items. Scripts reach one
 * shared C++ helper through the global "intersect": they fill its two boxes, by field or from an
 * item, and then ask for the test, so box values last from one call to the next.
 */
#include <luabind/luabind.hpp>

#include "core/character/intersection/intersection_helper.h"
#include "core/script/script_api_registry.h"

namespace {

const char* data_class(const IntersectionHelperData2D&) {
    return "IntersectionHelperData2D";
}

const char* helper_class(const IntersectionHelper&) {
    return "IntersectionHelper";
}

// The item is pushed because rectangle_of takes a stack index; the single pop leaves the Lua stack
// as it was. Without the item service or a Lua state the rectangle counts as not found, and
// data.setup still runs, with a null rectangle.
bool setup_from_item(IntersectionHelperData2D& data, const luabind::object& item, float margin_x,
                     float margin_y) {
    ScreenItemRectangle rectangle{};
    bool found = false;
    ScriptScreenItems* items = ScriptScreenItems::instance();
    lua_State* state = item.interpreter();
    if (items && state) {
        item.push(state);
        found = items->rectangle_of(state, lua_gettop(state), rectangle);
        lua_pop(state, 1);
    }
    return data.setup(found ? &rectangle : nullptr, margin_x, margin_y);
}

bool test_box2box(const IntersectionHelper& helper) {
    return helper.test_box2box();
}

void register_intersection(lua_State* state) {
    IntersectionHelper& object = intersection_helper_object();
    // The object is shared, so a repeated registration would otherwise start with old boxes.
    object = IntersectionHelper();
    luabind::module(state)[luabind::class_<IntersectionHelperData2D>("IntersectionHelperData2D")
                               .def("classof", &data_class)
                               .def_readwrite("x", &IntersectionHelperData2D::x)
                               .def_readwrite("y", &IntersectionHelperData2D::y)
                               .def_readwrite("width", &IntersectionHelperData2D::width)
                               .def_readwrite("height", &IntersectionHelperData2D::height)
                               .def_readwrite("angle", &IntersectionHelperData2D::angle)
                               .def("setup", &setup_from_item),
                           luabind::class_<IntersectionHelper>("IntersectionHelper")
                               .def("classof", &helper_class)
                               .def_readwrite("box1", &IntersectionHelper::box1)
                               .def_readwrite("box2", &IntersectionHelper::box2)
                               .def("testBox2Box", &test_box2box)];
    // Lua gets a plain pointer and does not own the object, which must outlive the state. luabind
    // can convert it only after the class registration above.
    luabind::globals(state)["intersect"] = &object;
}

}  // namespace

void add_intersection_script_registration() {
    add_script_api_registration(kApiIntersection, &register_intersection);
}
