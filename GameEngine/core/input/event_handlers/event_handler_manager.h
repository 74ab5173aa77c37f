#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/foundation/time_system.h"
#include "core/input/input_devices.h"

namespace InputSystem {

class virtual_input_t;

// The event handlers, by the value each is registered under ("default" is
// the script's name of default_handler).
enum event_handlers_t : int32_t {
    global_handler = 0,
    default_handler = 1,
    debug_handler = 2,
    inputbox_handler = 3,
    console_handler = 4,
    wpeditor_handler = 5,
    empty_handler = 6,
};

// The script name of the value ("global", "default", ...); null outside 0..6.
const char* event_handler_name(int32_t value);

// One handler with the three listener faces the devices call.
class event_handler_base_t : public mouse_t::listener_t,
                             public keyboard_t::key_listener_t,
                             public joystick_t::listener_t {
public:
    event_handler_base_t() = default;
    ~event_handler_base_t() override = default;

    // Once per frame, after the active frame listener.
    virtual void update(const CurrentTime& now) { now_ = now; }
    // Whether the keys this mode handler is given type text (the console, the input box).
    virtual bool takes_text() const { return false; }

    // Set for every handler while player control is blocked.
    bool blocked = false;
    // Set for every handler while the attached mode handler takes text.
    bool text_input = false;

protected:
    CurrentTime now_;
};

// Builds the handler registered under the value; null for "wpeditor" and
// values outside 0..6.
std::shared_ptr<event_handler_base_t> make_event_handler(event_handlers_t value,
                                                         const std::shared_ptr<virtual_input_t>& input);

// Owns one handler of each kind and attaches the chosen ones to the devices.
class event_handler_manager_t {
public:
    explicit event_handler_manager_t(std::shared_ptr<input_manager_t> devices);

    // Keeps the handler under the value, in place of the one before; a null one is refused.
    void insert(event_handlers_t value, std::shared_ptr<event_handler_base_t> handler);
    // Attaches the handler of the value to its listener slot (1 global; 2
    // default, debug, inputbox, console; 3 empty) and logs "event handler
    // [%s]"; other values do nothing. A mode handler that takes text sets
    // every handler's text_input, another one clears it.
    void set_event_handler(int32_t value);
    // Every handler's update, in key order, attached or not.
    void update(const CurrentTime& now);
    void set_blocked(bool blocked);
    // Whether the attached mode handler takes text.
    bool text_input() const { return text_input_; }
    const std::map<event_handlers_t, std::shared_ptr<event_handler_base_t>>& handlers() const {
        return handlers_;
    }

private:
    std::map<event_handlers_t, std::shared_ptr<event_handler_base_t>> handlers_;
    std::shared_ptr<input_manager_t> devices_;
    bool text_input_ = false;
};

}  // namespace InputSystem
