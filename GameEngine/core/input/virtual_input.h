#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/character/player_actions.h"
#include "core/input/input_buttons.h"

namespace InputSystem {

class input_manager_t;

// The button-to-action bindings, as the category "custom_actions" of the
// main configuration store holds them: one variable per bound button.
class input_setup_t {
public:
    // Loads the bindings.
    input_setup_t();

    // Empties the map, then reads every variable of "custom_actions".
    void load_custom_actions();
    // The bound action; empty when the button is not bound.
    std::string get_action(const std::string& button) const;
    // The buttons bound to the action, in map order.
    std::vector<std::string> get_action_buttons(const std::string& action) const;
    void remove_action(const std::string& action);
    // Binds the button; a binding the configuration store could not write and
    // read back unchanged is refused with a log line (false).
    bool set_action(const std::string& button, const std::string& action);
    const std::map<std::string, std::string>& bindings() const { return bindings_; }

private:
    std::map<std::string, std::string> bindings_;
};

// The device-independent input: held buttons and actions, toggles, the
// pointer, the script handlers of the input events.
class virtual_input_t : public PlayerActions {
public:
    enum events_t : int32_t {
        button_down = 0,
        button_up = 1,
        pointer_moved = 2,
        scrolled = 3,
        lstick_moved = 4,
        rstick_moved = 5,
        lt_pressed = 6,
        rt_pressed = 7,
    };
    static constexpr int32_t kEventCount = 8;

    // Each callback takes the handler's name first.
    using button_callback_t = std::function<void(const std::string&, const std::string&)>;
    using pointer_callback_t =
        std::function<void(const std::string&, uint16_t, uint16_t, uint16_t, uint16_t)>;
    using scroll_callback_t = std::function<void(const std::string&, uint16_t)>;
    using stick_callback_t = std::function<void(const std::string&, uint16_t, uint16_t)>;
    using trigger_callback_t = std::function<void(const std::string&, uint16_t)>;

    virtual_input_t(std::shared_ptr<input_manager_t> devices, std::shared_ptr<input_setup_t> setup);
    ~virtual_input_t() override;

    // Writes the bindings into "custom_actions" (the category emptied first).
    void save_custom_actions();

    void on_button_down(buttons_t button);
    void on_button_up(buttons_t button);
    void move_pointer(float x, float y, float c, float d);
    void on_scrolled(uint16_t value);
    void on_lstick_moved(uint16_t a, uint16_t b);
    void on_rstick_moved(uint16_t a, uint16_t b);
    void on_lt_pressed(uint16_t value);
    void on_rt_pressed(uint16_t value);
    // A point of the virtual screen, also for the system cursor.
    void set_pointer(int16_t x, int16_t y);

    bool is_action_pressed(const char* action) override;
    bool get_action_toggle(const char* action) override;
    void flip_toggle(const std::string& name);
    // Creates the toggle (or sets it) with the value.
    void set_toggle(const std::string& name, bool value);
    void release_all();

    // Keys 0 mouse, 1 left stick, 2 right stick, 3 POV; any other key throws
    // std::logic_error.
    void set_pointer_source(int32_t key, bool on);
    bool get_pointer_source(int32_t key) const;

    void register_handler(int32_t event, const std::string& name);
    void unregister_handler(int32_t event, const std::string& name);
    bool is_registered_handler(int32_t event, const std::string& name) const;
    void apply_handler_changes();

    void set_button_callback(button_callback_t callback) { button_callback_ = std::move(callback); }
    void set_pointer_callback(pointer_callback_t callback) { pointer_callback_ = std::move(callback); }
    void set_scroll_callback(scroll_callback_t callback) { scroll_callback_ = std::move(callback); }
    void set_stick_callback(stick_callback_t callback) { stick_callback_ = std::move(callback); }
    void set_trigger_callback(trigger_callback_t callback) { trigger_callback_ = std::move(callback); }

    bool is_locked() const { return locked_; }
    void set_locked(bool locked) { locked_ = locked; }
    bool is_pointer_set() const { return pointer_set_; }
    void set_pointer_set(bool set) { pointer_set_ = set; }
    int16_t get_pointer_x() const { return pointer_x_; }
    int16_t get_pointer_y() const { return pointer_y_; }
    void set_pointer_position(int16_t x, int16_t y) {
        pointer_x_ = x;
        pointer_y_ = y;
    }
    // The pointer on the virtual screen as the still frames hit-test it.
    float screen_pointer_x() const { return screen_pointer_x_; }
    float screen_pointer_y() const { return screen_pointer_y_; }
    int16_t pointer_min_x = 0;
    int16_t pointer_min_y = 0;
    int16_t pointer_max_x = 0;
    int16_t pointer_max_y = 0;

    input_setup_t& setup() { return *setup_; }
    input_manager_t& devices() { return *devices_; }

private:
    bool pending_unregistration(int32_t event, const std::string& name) const;
    // Calls with each handler of the event that is not pending unregistration.
    template <class Call>
    void for_each_handler(int32_t event, Call call) const;

    button_callback_t button_callback_;
    pointer_callback_t pointer_callback_;
    scroll_callback_t scroll_callback_;
    stick_callback_t stick_callback_;
    trigger_callback_t trigger_callback_;
    bool locked_ = false;
    bool pointer_set_ = false;
    int16_t pointer_x_ = 0;
    int16_t pointer_y_ = 0;
    float screen_pointer_x_ = 0;
    float screen_pointer_y_ = 0;
    std::shared_ptr<input_manager_t> devices_;
    std::shared_ptr<input_setup_t> setup_;
    std::map<int32_t, bool> pointer_sources_;
    std::vector<std::pair<int32_t, std::string>> pending_registrations_;
    std::vector<std::pair<int32_t, std::string>> pending_unregistrations_;
    std::vector<std::string> handlers_[kEventCount];
    std::map<std::string, bool> held_;
    std::map<std::string, bool> toggles_;
};

}  // namespace InputSystem
