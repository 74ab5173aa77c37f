#pragma once

#include <string>

namespace luabind::adl {
class object;
}

// A missing or non-text argument reads as the empty text.
std::string text_argument(const luabind::adl::object& argument);
