#pragma once

#include <memory>

struct lua_State;

namespace InputSystem {
class virtual_input_t;
}

namespace script_adapters {

// The script class "input_t" and its one instance, the Lua global "input".
class script_input_t {
public:
    virtual ~script_input_t() = default;

    // Installs the five event callbacks in the virtual input, registers the
    // class and sets the global.
    void initialize(lua_State* state);
    // Handed over by the input core when it is built.
    void set_virtual_input(std::shared_ptr<InputSystem::virtual_input_t> input);
    InputSystem::virtual_input_t* virtual_input() const { return input_.get(); }
    lua_State* state() const { return state_; }

private:
    void register_functors();
    // The class "input_t" and the global "input".
    void register_class();

    lua_State* state_ = nullptr;
    std::shared_ptr<InputSystem::virtual_input_t> input_;
};

// The one adapter, alive for the whole run.
script_input_t& script_input();

// Adds the script steps that build the input core and register "input_t".
void add_input_script_registration();

}  // namespace script_adapters
