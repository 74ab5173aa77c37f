#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/singleton.h"
#include "core/input/frame_listeners/frame_listener_manager.h"

class CurrentTime;

namespace InputSystem {

class input_manager_t;
class input_setup_t;
class virtual_input_t;
class event_handler_manager_t;

// The input system's parts, built in this order and released in reverse.
struct input_core_data_t {
    ~input_core_data_t();

    std::shared_ptr<input_manager_t> devices;
    std::shared_ptr<input_setup_t> setup;
    std::shared_ptr<virtual_input_t> input;
    std::shared_ptr<event_handler_manager_t> handlers;
    std::shared_ptr<frame_listener_manager_t> listeners;
    bool control_blocked = false;
};

// The devices, the bindings, the virtual input, the event handlers and the
// frame listeners; updated once per frame. May throw a standard exception (a
// failed assertion, an unsupported button); the frame's guard logs it. Tests
// install their own in place of the built-in one.
class input_core_t : public EngineSingleton<input_core_t> {
public:
    input_core_t();
    virtual ~input_core_t();

    // Builds every part, the handlers "global" and "default" attached, the
    // listener "gta" active, then takes the settings' input type.
    void build();
    bool is_built() const { return data_ != nullptr; }

    // The pad, then the keyboard; the active frame listener; the handlers.
    virtual void update(const CurrentTime& time);
    // 1 gamepad, 2 mouse and keyboard; false when the device set refuses it.
    virtual bool set_input_type(int32_t type);
    // Blocks (or unblocks) the frame listeners, the event handlers and the
    // main character's controller; ignored while the fps or point_n_click
    // listener is active.
    virtual bool set_block_control(bool block);
    void block_movement(bool block);
    // The window lost the focus: the devices let go of every held key and
    // button, and the frame listeners of what they kept of them.
    void release_held();
    // Whether the listener registered under the value is the active one; an
    // unregistered value logs and answers false.
    bool is_frame_listener(int32_t listener) const;
    bool is_control_blocked() const { return data_ && data_->control_blocked; }

    // The parts; the core must be built.
    input_manager_t& devices() const { return *data_->devices; }
    input_setup_t& setup() const { return *data_->setup; }
    virtual_input_t& input() const { return *data_->input; }
    const std::shared_ptr<virtual_input_t>& shared_input() const { return data_->input; }
    event_handler_manager_t& handlers() const { return *data_->handlers; }
    frame_listener_manager_t& listeners() const { return *data_->listeners; }

private:
    std::unique_ptr<input_core_data_t> data_;
};

// The installed input core, or the built-in one, built on first use.
input_core_t& input_core();
// The built-in core when it exists; null otherwise. Never builds.
input_core_t* built_input_core();

// The main window, kept where the devices can reach it; null before it exists.
void*& window_handle();

}  // namespace InputSystem
