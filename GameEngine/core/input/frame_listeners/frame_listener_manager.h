#pragma once

#include <cstdint>
#include <map>
#include <memory>

class CurrentTime;

namespace InputSystem {

class input_manager_t;
class virtual_input_t;
class frame_listener_t;

// The frame listeners, by the value each is registered under.
enum frame_listeners_t : int32_t {
    fps = 0,
    gta = 1,
    fly = 2,
    locked = 3,
    fps_dialog_cursor = 4,
    tools = 5,
    point_n_click = 6,
};

// One per listener: what it reads and its two block flags.
struct listener_control_t {
    std::shared_ptr<input_manager_t> devices;
    std::shared_ptr<virtual_input_t> input;
    bool blocked = false;
    bool movement_blocked = false;
    // The keys type into the console or the input box: the fly camera's keys read as up.
    bool text_input = false;
    frame_listener_t* owner = nullptr;
};

// Turns the devices' state into steering once per frame.
class frame_listener_t {
public:
    frame_listener_t();
    virtual ~frame_listener_t();
    frame_listener_t(const frame_listener_t&) = delete;
    frame_listener_t& operator=(const frame_listener_t&) = delete;

    virtual void update_keyboard(const CurrentTime& now) = 0;
    virtual void update_mouse(const CurrentTime& now) = 0;
    virtual void update_gamepad(const CurrentTime& now) = 0;
    // The window lost the focus: what the listener keeps of the keys held is
    // let go at once, as the keys themselves are.
    virtual void release_held() {}

    listener_control_t& control() { return *control_; }

private:
    std::unique_ptr<listener_control_t> control_;
};

// Builds the listener registered under the value (a tools listener for
// "locked"); null outside 0..6.
std::shared_ptr<frame_listener_t> make_frame_listener(frame_listeners_t value);

class frame_listener_manager_t {
public:
    frame_listener_manager_t(std::shared_ptr<input_manager_t> devices,
                             std::shared_ptr<virtual_input_t> input);
    ~frame_listener_manager_t();

    // Gives the listener the two shared pointers and keeps it under the value.
    void register_listener(frame_listeners_t value, std::shared_ptr<frame_listener_t> listener);
    // Makes the listener of the value the active one, with the control style
    // and the main controller's steps (done again when it already is active);
    // an unregistered value throws (failed assertion) and changes nothing.
    void set_frame_listener(int32_t value);
    // Sets the movement-blocked flag of every registered listener and logs it.
    void set_movement_blocked(bool blocked);
    bool is_movement_blocked() const { return movement_blocked_; }
    // Sets the blocked flag of every registered listener.
    void set_blocked(bool blocked);
    // Sets the text-input flag of every registered listener.
    void set_text_input(bool text_input);
    // The window lost the focus: every registered listener lets go of the keys.
    void release_held();

    frame_listener_t* active() const { return active_.get(); }
    // The listener registered under the value; null when none is.
    frame_listener_t* find(int32_t value) const;
    const std::map<frame_listeners_t, std::shared_ptr<frame_listener_t>>& listeners() const {
        return storage_;
    }
    // The control style the active listener gives; 1 without one.
    int32_t active_style() const;

    // The control style: 0 while the third-person listener steers, 2 for the
    // first-person ones, 1 otherwise (and while a camera stack plays).
    static int32_t control_style();
    // Styles outside 0..2 are refused.
    static bool set_control_style(int32_t style);
    // The style of the input core's active listener (the installed core, else the
    // built-in one; never builds); 1 without a built core or listener.
    static int32_t style_of_active_listener();

private:
    std::shared_ptr<input_manager_t> devices_;
    std::shared_ptr<virtual_input_t> input_;
    std::shared_ptr<frame_listener_t> active_;
    std::map<frame_listeners_t, std::shared_ptr<frame_listener_t>> storage_;
    bool movement_blocked_ = false;
};

}  // namespace InputSystem
