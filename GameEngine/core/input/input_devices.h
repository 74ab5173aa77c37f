#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace platform {
class KeyboardSource;
class PadSource;
}  // namespace platform

namespace InputSystem {

class event_handler_base_t;
class input_manager_t;

// The devices' kinds, for the rule that the input type follows the device.
enum class device_kind_t { mouse, keyboard, joystick };

// Whether an event of a disabled device of the set goes on: false while a
// camera stack plays and in camera modes other than "Game", "3d" and "GTA";
// otherwise the set's input type switches to the device's kind first (held
// buttons released, "set_input_type %d" logged, the settings told). Owned by
// the input core.
bool accept_event_of_disabled(device_kind_t kind, input_manager_t& devices);

// Listener slots of every device, delivered in index order.
constexpr int32_t kListenerSlots = 5;

// The base of the three devices: the enabled flag and one poll per frame.
class input_device_t {
public:
    explicit input_device_t(input_manager_t& owner);
    virtual ~input_device_t();
    input_device_t(const input_device_t&) = delete;
    input_device_t& operator=(const input_device_t&) = delete;

    virtual void update() = 0;
    bool is_enabled() const { return *enabled_; }
    void set_enabled(bool enabled) { *enabled_ = enabled; }

protected:
    // Enabled, or the event switched the input type to this device's kind.
    bool accepts_event(device_kind_t kind) { return is_enabled() || accept_event_of_disabled(kind, owner_); }

private:
    std::unique_ptr<bool> enabled_;
    input_manager_t& owner_;
};

// ---- Keyboard

// Bits of the modifier word.
constexpr uint32_t kModifierShift = 0x1;
constexpr uint32_t kModifierCtrl = 0x10;
constexpr uint32_t kModifierAlt = 0x100;

struct key_event_t {
    uint32_t scan_code = 0;
    // A UTF-16 unit; 0 when the key produces none.
    uint32_t character = 0;
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    // The system repeats the press of a held key: only text lines act on it,
    // the key is not pressed again.
    bool repeat = false;
};

class keyboard_platform_t;

// The keyboard, polled once per frame: every press and release since the
// last poll goes to the listeners in order, with its character and the
// modifiers held when it happened.
class keyboard_t : public input_device_t {
public:
    class key_listener_t {
    public:
        key_listener_t() = default;
        virtual ~key_listener_t() = default;
        key_listener_t(const key_listener_t&) = delete;
        key_listener_t& operator=(const key_listener_t&) = delete;
        virtual bool on_key_pressed(const key_event_t& event) = 0;
        virtual bool on_key_released(const key_event_t& event) = 0;
    };

    // Reads the installed keyboard source (platform::keyboard_source()).
    explicit keyboard_t(input_manager_t& owner);
    ~keyboard_t() override;

    void update() override;
    // Slots outside 0..4 throw std::logic_error.
    void set_listener(int32_t slot, std::shared_ptr<key_listener_t> listener);
    uint32_t get_modifiers() const;
    // The key states of the last snapshot, bit 7 while down.
    const std::array<uint8_t, 256>& key_state() const;
    bool is_down(uint8_t scan_code) const { return (key_state()[scan_code] & 0x80) != 0; }
    // The window lost the focus: each key the listeners heard as down is
    // released, and the first poll with the focus back reads the keys afresh.
    void release_keys();

private:
    // `held`: the modifier bits held when the key changed.
    void deliver(uint8_t scan_code, uint32_t character, bool press, uint32_t held, bool repeat = false);
    // Delivers what a fresh snapshot says changed since the last delivered
    // press or release of each key.
    void resynchronise();

    std::unique_ptr<keyboard_platform_t> platform_;
};

// ---- Mouse

struct mouse_axis_t {
    float value = 0;
    float delta = 0;
};

struct mouse_state_t {
    int32_t axis_count = 3;
    // x, y, wheel.
    std::array<mouse_axis_t, 3> axes = {};
    // Buttons 0 left, 1 right, 2 middle, up to 7.
    std::array<bool, 8> buttons = {};
};

// One raw mouse message as the window hands it over: the cursor on the
// 1024x768 virtual screen, the raw motion, the wheel and the button flags.
struct raw_mouse_t {
    float x = 0;
    float y = 0;
    float dx = 0;
    float dy = 0;
    float wheel = 0;
    uint16_t button_flags = 0;
};

class mouse_platform_t;

// The mouse: the window pushes raw messages; the frame listeners take a
// snapshot of the motion once per frame.
class mouse_t : public input_device_t {
public:
    class listener_t {
    public:
        listener_t() = default;
        virtual ~listener_t() = default;
        listener_t(const listener_t&) = delete;
        listener_t& operator=(const listener_t&) = delete;
        virtual bool on_mouse_moved(const mouse_state_t& state) = 0;
        virtual bool on_mouse_button_pressed(const mouse_state_t& state, int32_t button) = 0;
        virtual bool on_mouse_button_released(const mouse_state_t& state, int32_t button) = 0;
    };

    explicit mouse_t(input_manager_t& owner);
    ~mouse_t() override;

    void update() override {}
    void on_raw_input(const raw_mouse_t& record);
    // The motion since the last snapshot, the buttons held; the motion
    // starts again from zero.
    mouse_state_t get_state();
    // Slots outside 0..4 throw std::logic_error.
    void set_listener(int32_t slot, std::shared_ptr<listener_t> listener);
    // The frame is over: motion no listener took is dropped, so a listener
    // that reads the mouse again later starts from the new motion only.
    void end_frame();
    // The window lost the focus: each held button is released.
    void release_buttons();
    // Whether the system swaps the left and right buttons.
    void set_buttons_swapped(bool swapped);

private:
    std::unique_ptr<mouse_platform_t> platform_;
};

// ---- Gamepad

struct joystick_axis_t {
    float value = 0;
    float delta = 0;
};

// Axes: 0 left stick vertical (up negative), 1 left stick horizontal,
// 2 and 3 the right stick likewise, 4 left trigger, 5 right trigger.
struct joystick_state_t {
    // By device code (Part of the button table: 0..27).
    std::array<bool, 32> buttons = {};
    int32_t axis_count = 10;
    std::array<joystick_axis_t, 10> axes = {};
    int32_t pov_count = 4;
    std::array<int32_t, 4> pov = {};
};

class xinput_joystick_t;

// The first gamepad, polled once per frame.
class joystick_t : public input_device_t {
public:
    class listener_t {
    public:
        listener_t() = default;
        virtual ~listener_t() = default;
        listener_t(const listener_t&) = delete;
        listener_t& operator=(const listener_t&) = delete;
        virtual bool on_joystick_button_pressed(const joystick_state_t& state, int32_t code) = 0;
        virtual bool on_joystick_button_released(const joystick_state_t& state, int32_t code) = 0;
        // False ends the delivery of the frame's axis changes.
        virtual bool on_axis_moved(const joystick_state_t& state, int32_t axis) = 0;
        virtual bool on_pov_changed(const joystick_state_t& /*state*/, int32_t /*pov*/) { return true; }
    };

    // Reads the installed pad source (platform::pad_source()).
    explicit joystick_t(input_manager_t& owner);
    ~joystick_t() override;

    void update() override;
    joystick_state_t get_state() const;
    // Slots outside 0..4 throw std::logic_error.
    void set_listener(int32_t slot, std::shared_ptr<listener_t> listener);
    // Motor speeds in percent, clamped to 0..100.
    void vibrate(int32_t left, int32_t right);
    // Whether a pad answers for the first user index.
    bool is_connected() const;
    // The window lost the focus: each held button is released; those still
    // held come back as presses once polls run again.
    void release_buttons();

private:
    // False when the event was dropped by the disabled-device rule.
    bool deliver_button(int32_t code, bool press);

    std::unique_ptr<xinput_joystick_t> platform_;
};

// ---- The device set

class input_manager_t {
public:
    // Mouse, keyboard, gamepad, all disabled; input type 0.
    input_manager_t();
    ~input_manager_t();
    input_manager_t(const input_manager_t&) = delete;
    input_manager_t& operator=(const input_manager_t&) = delete;

    // 0 mouse and keyboard, 1 gamepad; 1 is refused (false, nothing changes)
    // while no pad answers.
    bool set_input_type(int32_t type);
    int32_t get_input_type() const { return input_type_; }
    // The handler's three faces into that listener slot of the devices.
    void attach_handler(int32_t slot, const std::shared_ptr<event_handler_base_t>& handler);
    // Empties every listener slot of the three devices: the global handler
    // holds the virtual input, which holds this set.
    void detach_handlers();
    // The window lost the focus: every held key, mouse button and pad button
    // is released.
    void release_held();

    mouse_t& get_mouse() { return *mouse_; }
    keyboard_t& get_keyboard() { return *keyboard_; }
    joystick_t& get_joystick() { return *joystick_; }
    const keyboard_t& get_keyboard() const { return *keyboard_; }

private:
    int32_t input_type_ = 0;
    std::shared_ptr<mouse_t> mouse_;
    std::shared_ptr<keyboard_t> keyboard_;
    std::shared_ptr<joystick_t> joystick_;
};

}  // namespace InputSystem
