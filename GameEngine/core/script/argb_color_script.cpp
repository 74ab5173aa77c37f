/*
 * Binds colour references to Lua as the class "Color". Each accessor resolves its reference anew,
 * so a script may keep a colour longer than the colour's owner lives. Setting components directly
 * stores the numbers as given, while the hexadecimal and integer forms go through the shared
 * parser and are then halved.
 */
#include <luabind/luabind.hpp>

#include "core/foundation/logger.h"
#include "core/script/argb_color.h"
#include "core/script/script_api_registry.h"

namespace {

const char* color_class(const ColorReference&) {
    return "Color";
}

// The component is a template argument, so one body serves all four properties and each instance
// still has the plain function signature that luabind binds.
template <float ARGBColor::*kComponent>
float get_component(const ColorReference& self) {
    const ARGBColor* color = self.resolve();
    return color ? color->*kComponent : 0.0f;
}

template <float ARGBColor::*kComponent>
void set_component(const ColorReference& self, float value) {
    if (ARGBColor* color = self.resolve()) color->*kComponent = value;
}

// Alpha keeps its value, and nothing is clamped or halved here, unlike in set_hex and set_int.
void set_rgb(const ColorReference& self, float red, float green, float blue) {
    ARGBColor* color = self.resolve();
    if (!color) return;
    color->red = red;
    color->green = green;
    color->blue = blue;
}

// Colours given as numbers by the scripts are taken at half strength.
void halve(ARGBColor& color) {
    color.red *= 0.5f;
    color.green *= 0.5f;
    color.blue *= 0.5f;
}

bool set_hex(const ColorReference& self, const char* text) {
    ARGBColor* color = self.resolve();
    // The halving must come after a successful parse: halving after a refused string would darken
    // the old colour. "FF8000" ends as red 0.5, green about 0.251, blue 0 and alpha 1.
    if (!color || !parse_color_string(text, *color)) return false;
    halve(*color);
    return true;
}

// Lua numbers are doubles: a packed colour comes as -1 as well as 0xFFFFFFFF.
bool set_int(const ColorReference& self, double value) {
    ARGBColor* color = self.resolve();
    if (!color) return false;
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(value >= -2147483648.0 && value <= 4294967295.0))
        return log_error("Color value %g does not fit in 32 bits", value);
    // Converting a negative double straight to an unsigned type is undefined, so it goes through
    // int64_t: -1 becomes 0xFFFFFFFF. A fraction is cut off.
    argb_from_int(static_cast<uint32_t>(static_cast<int64_t>(value)), *color);
    halve(*color);
    return true;
}

void register_color(lua_State* state) {
    luabind::module(
        state)[luabind::class_<ColorReference>("Color")
                   .property("r", &get_component<&ARGBColor::red>, &set_component<&ARGBColor::red>)
                   .property("g", &get_component<&ARGBColor::green>, &set_component<&ARGBColor::green>)
                   .property("b", &get_component<&ARGBColor::blue>, &set_component<&ARGBColor::blue>)
                   .property("a", &get_component<&ARGBColor::alpha>, &set_component<&ARGBColor::alpha>)
                   .def("classof", &color_class)
                   .def("set", &set_rgb)
                   .def("setHex", &set_hex)
                   .def("setInt", &set_int)];
}

}  // namespace

void add_color_script_registration() {
    add_script_api_registration(kApiColor, &register_color);
}
