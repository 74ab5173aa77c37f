/*
 * Ties the input adapter to the script start-up: one registered step builds the input core, the
 * other gives the Lua state to the single adapter.
 */
#include "core/input/script_input.h"

#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"
#include "core/input/input_core.h"
#include "core/input/virtual_input.h"
#include "core/script/script_api_registry.h"

namespace script_adapters {

namespace {

void build_input_core(lua_State* /*state*/) {
    InputSystem::input_core();
}

void register_input(lua_State* state) {
    script_input().initialize(state);
}

}  // namespace

void script_input_t::initialize(lua_State* state) {
    // Stored before the two calls below, as both read the state from the member.
    state_ = state;
    if (!state) {
        log_error("input_t: no script state to register in");
        return;
    }
    register_functors();
    register_class();
}

void script_input_t::set_virtual_input(std::shared_ptr<InputSystem::virtual_input_t> input) {
    input_ = std::move(input);
}

script_input_t& script_input() {
    static ListedRecord<std::shared_ptr<script_input_t>> adapter(
        [](std::shared_ptr<script_input_t>& kept) { kept = std::make_shared<script_input_t>(); });
    // Covers first use, when the record may still be empty; a new adapter has no state and no
    // virtual input yet.
    if (!adapter.get()) adapter.get() = std::make_shared<script_input_t>();
    return *adapter.get();
}

void add_input_script_registration() {
    add_script_api_registration(kApiInputCore, &build_input_core);
    add_script_api_registration(kApiInput, &register_input);
}

}  // namespace script_adapters
