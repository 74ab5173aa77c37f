#include "core/input/script_input.h"

#include "core/foundation/singleton.h"
#include "core/input/virtual_input.h"

// Placeholder: the class is not registered yet.

namespace script_adapters {

void script_input_t::initialize(lua_State* state) {
    state_ = state;
    register_functors();
}

void script_input_t::set_virtual_input(std::shared_ptr<InputSystem::virtual_input_t> input) {
    input_ = std::move(input);
}

void script_input_t::register_functors() {}

script_input_t& script_input() {
    static ListedRecord<std::shared_ptr<script_input_t>> adapter(
        [](std::shared_ptr<script_input_t>& kept) { kept = std::make_shared<script_input_t>(); });
    if (!adapter.get()) adapter.get() = std::make_shared<script_input_t>();
    return *adapter.get();
}

void add_input_script_registration() {}

}  // namespace script_adapters
