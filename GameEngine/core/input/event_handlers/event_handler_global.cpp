#include "core/input/event_handlers/event_handler_global.h"

#include <cmath>
#include <utility>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/input/event_handlers/key_codes.h"
#include "core/input/input_core.h"
#include "core/input/input_services.h"
#include "core/input/virtual_input.h"
#include "core/render/device/render_device.h"
#include "core/script/script_event.h"

namespace InputSystem {

namespace {

constexpr int32_t kPadCodeB = 4;
// Pointer sources of the virtual input.
constexpr int32_t kSourceMouse = 0;
constexpr int32_t kSourceLeftStick = 1;
constexpr int32_t kSourceRightStick = 2;
// Axes of the pad state.
constexpr int32_t kAxisLeftVertical = 0;
constexpr int32_t kAxisLeftHorizontal = 1;
constexpr int32_t kAxisRightVertical = 2;
constexpr int32_t kAxisRightHorizontal = 3;
constexpr int32_t kAxisLeftTrigger = 4;
constexpr int32_t kAxisRightTrigger = 5;
// A pair longer than this is cut back to a length of 32767.
constexpr float kFullDeflectionSquared = 1073676288.0f;
// 24 % of 32767.
constexpr float kDeadZone = 7864.0796f;
constexpr float kCurveScale = 0.000138f;
constexpr float kDefaultSensibility = 0.3f;
constexpr float kMaxSensibility = 100.0f;

// Truncated toward zero and kept as its low 16 bits, as the script events
// carry their values.
uint16_t low_16_bits_of_int32(float value) {
    if (!std::isfinite(value)) return 0;
    const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, static_cast<double>(value)));
    return static_cast<uint16_t>(static_cast<int32_t>(clamped));
}

// The integer part as a signed 16-bit value.
int16_t whole_16_bits(float value) {
    return static_cast<int16_t>(low_16_bits_of_int32(value));
}

bool is_pov_direction(uint32_t pov) {
    switch (pov) {
        case kPovNorth:
        case kPovSouth:
        case kPovEast:
        case kPovWest:
        case kPovNorth | kPovEast:
        case kPovSouth | kPovEast:
        case kPovNorth | kPovWest:
        case kPovSouth | kPovWest:
            return true;
        default:
            return false;
    }
}

float cursor_sensibility() {
    float sensibility = kDefaultSensibility;
    read_setting("input", "cursor_sensibility", sensibility, 0.0f, kMaxSensibility);
    return sensibility;
}

void post_close_window() {
    InputServices* services = InputServices::instance();
    if (!services) return;
    ScriptEvent event;
    event.init1("game_close_window");
    services->add_script_event(event, "Windows message close");
    event.release();
}

void show_cursor() {
    if (RenderDevice* device = RenderDevice::instance()) device->show_cursor();
}

// The main character's camera shows the game and no camera stack drives it.
bool camera_free() {
    CameraControllerServices* scene = CameraControllerServices::instance();
    if (!scene || !scene->current_camera()) return false;
    CameraServices* cameras = CameraServices::instance();
    return !cameras || !cameras->camera_stack_playing();
}

float axis_value(const joystick_state_t& state, int32_t axis) {
    return state.axes[static_cast<size_t>(axis)].value;
}

}  // namespace

event_handler_global_t::event_handler_global_t(std::shared_ptr<virtual_input_t> input)
    : input_(std::move(input)) {}

// ---- Keyboard

bool event_handler_global_t::on_key_pressed(const key_event_t& event) {
    // A held key stays one press: only text lines hear its repeats.
    if (blocked || event.repeat) return false;
    // Keys that type into the console or the input box press no button, so
    // typing neither steers the player nor reaches the scripts' key handlers.
    if (text_input)
        held_back_keys_.insert(event.scan_code);
    else
        input_->on_button_down(keyboard_to_buttons_t()(event.scan_code));
    if (event.scan_code != kScanF4 || !event.alt || event.ctrl || event.shift) return false;
    post_close_window();
    return true;
}

bool event_handler_global_t::on_key_released(const key_event_t& event) {
    // The scripts hear no release of a key they never heard pressed.
    if (held_back_keys_.erase(event.scan_code) != 0) return false;
    if (!blocked) input_->on_button_up(keyboard_to_buttons_t()(event.scan_code));
    return false;
}

// ---- Mouse: the pointer and the buttons go on while control is blocked.

bool event_handler_global_t::on_mouse_moved(const mouse_state_t& state) {
    if (!input_->get_pointer_source(kSourceMouse)) return false;
    const float wheel = state.axes[2].delta;
    if (wheel != 0) {
        input_->on_scrolled(low_16_bits_of_int32(wheel));
        return false;
    }
    pointer_x_ = state.axes[0].value;
    pointer_y_ = state.axes[1].value;
    pending_dx_ = state.axes[0].delta;
    pending_dy_ = state.axes[1].delta;
    mouse_moved_ = true;
    // A record's place is where the window saw the system's pointer.
    system_seen_ = true;
    system_x_ = pointer_x_;
    system_y_ = pointer_y_;
    return false;
}

bool event_handler_global_t::on_mouse_button_pressed(const mouse_state_t& /*state*/, int32_t button) {
    report_pointer_now();
    input_->on_button_down(mouse_to_buttons_t()(button));
    return false;
}

bool event_handler_global_t::on_mouse_button_released(const mouse_state_t& /*state*/, int32_t button) {
    report_pointer_now();
    input_->on_button_up(mouse_to_buttons_t()(button));
    return false;
}

bool event_handler_global_t::follow_system_pointer() {
    if (!input_->get_pointer_source(kSourceMouse) || !input_->devices().get_mouse().is_enabled())
        return false;
    float x = 0;
    float y = 0;
    if (!input_services().pointer_place(x, y)) return false;
    // Only a move of the system's pointer counts: a pointer the script set,
    // the limits held or the sticks moved stays where they put it.
    if (system_seen_ && x == system_x_ && y == system_y_) return false;
    system_seen_ = true;
    system_x_ = x;
    system_y_ = y;
    if (x == pointer_x_ && y == pointer_y_) return false;
    pending_dx_ = x - pointer_x_;
    pending_dy_ = y - pointer_y_;
    pointer_x_ = x;
    pointer_y_ = y;
    mouse_moved_ = true;
    return true;
}

void event_handler_global_t::note_system_pointer() {
    float x = 0;
    float y = 0;
    if (!input_services().pointer_place(x, y)) return;
    system_seen_ = true;
    system_x_ = x;
    system_y_ = y;
}

void event_handler_global_t::clamp_pointer() {
    // The minimum wins when the limits cross.
    if (pointer_x_ > input_->pointer_max_x) pointer_x_ = input_->pointer_max_x;
    if (pointer_x_ < input_->pointer_min_x) pointer_x_ = input_->pointer_min_x;
    if (pointer_y_ > input_->pointer_max_y) pointer_y_ = input_->pointer_max_y;
    if (pointer_y_ < input_->pointer_min_y) pointer_y_ = input_->pointer_min_y;
}

void event_handler_global_t::report_pointer_now() {
    // A pointer the script set this frame stands until the frame's update.
    if (input_->is_pointer_set()) return;
    follow_system_pointer();
    if (!mouse_moved_) return;
    clamp_pointer();
    input_->move_pointer(pointer_x_, pointer_y_, pending_dx_, pending_dy_);
    mouse_moved_ = false;
    pending_dx_ = pending_dy_ = 0;
}

// ---- Gamepad

bool event_handler_global_t::on_joystick_button_pressed(const joystick_state_t& /*state*/, int32_t code) {
    if (code == 0) return false;
    if (ModelController* controller = main_controller()) {
        if (blocked && camera_free()) {
            // Only B acts while control is blocked: it ends the character's
            // command and gives control back.
            if (code == kPadCodeB) {
                controller->cancel_command();
                input_core().set_block_control(false);
            }
            return false;
        }
        if (controller->get_state("movement") == "rotate") return false;
    }
    input_->on_button_down(joystick_to_buttons_t()(code));
    return false;
}

bool event_handler_global_t::on_joystick_button_released(const joystick_state_t& /*state*/, int32_t code) {
    if (code != 0) input_->on_button_up(joystick_to_buttons_t()(code));
    return false;
}

bool event_handler_global_t::on_pov_changed(const joystick_state_t& state, int32_t pov) {
    if (pov < 0 || pov >= state.pov_count || pov >= static_cast<int32_t>(state.pov.size()))
        return log_error("Unsupported POV index [%d]", pov);
    // The direction held before is let go first, so a d-pad action does not
    // stay held after the pad moved on or centred.
    if (pov_code_ != 0) {
        const int32_t released = pov_code_;
        pov_code_ = 0;
        input_->on_button_up(joystick_to_buttons_t()(released));
    }
    const uint32_t value = static_cast<uint32_t>(state.pov[static_cast<size_t>(pov)]);
    if (value == 0) return false;
    if (!is_pov_direction(value)) return log_error("Unsupported POV value [0x%X]", value);
    pov_code_ = pov_to_buttons_t()(value);
    input_->on_button_down(joystick_to_buttons_t()(pov_code_));
    return false;
}

bool event_handler_global_t::on_axis_moved(const joystick_state_t& state, int32_t /*axis*/) {
    cursor_curve(axis_value(state, kAxisLeftHorizontal), axis_value(state, kAxisLeftVertical), lstick_x_,
                 lstick_y_);
    cursor_curve(axis_value(state, kAxisRightHorizontal), axis_value(state, kAxisRightVertical), rstick_x_,
                 rstick_y_);
    cursor_curve(axis_value(state, kAxisLeftTrigger), axis_value(state, kAxisRightTrigger), left_trigger_,
                 right_trigger_);
    return false;
}

void event_handler_global_t::cursor_curve(float a, float b, float& out_a, float& out_b) {
    const float length_squared = a * a + b * b;
    if (length_squared > kFullDeflectionSquared) {
        const float scale = 32767.0f / std::sqrt(length_squared);
        a *= scale;
        b *= scale;
    }
    if (std::fabs(a) < kDeadZone && std::fabs(b) < kDeadZone) {
        out_a = out_b = 0;
        pending_dx_ = pending_dy_ = 0;
        return;
    }
    const float g = std::fabs(a) * kCurveScale;
    const float h = std::fabs(b) * kCurveScale;
    const float l = std::sqrt(g * g + h * h);
    const float m = std::exp(l) * (cursor_sensibility() / 100000.0f);
    out_a = a * m / l;
    out_b = b * m / l;
}

// ---- Per frame

void event_handler_global_t::update(const CurrentTime& now) {
    event_handler_base_t::update(now);

    if (whole_16_bits(lstick_x_) != 0 || whole_16_bits(lstick_y_) != 0)
        input_->on_lstick_moved(low_16_bits_of_int32(lstick_x_ * 100), low_16_bits_of_int32(lstick_y_ * 100));
    // A stick below one unit reports no event but still steers the pointer.
    if (input_->get_pointer_source(kSourceLeftStick)) {
        pending_dx_ = lstick_x_;
        pending_dy_ = lstick_y_;
    }
    if (whole_16_bits(rstick_x_) != 0 || whole_16_bits(rstick_y_) != 0)
        input_->on_rstick_moved(low_16_bits_of_int32(rstick_x_ * 100), low_16_bits_of_int32(rstick_y_ * 100));
    if (input_->get_pointer_source(kSourceRightStick)) {
        pending_dx_ = rstick_x_;
        pending_dy_ = rstick_y_;
    }
    if (whole_16_bits(left_trigger_) != 0) input_->on_lt_pressed(low_16_bits_of_int32(left_trigger_ * 100));
    if (whole_16_bits(right_trigger_) != 0) input_->on_rt_pressed(low_16_bits_of_int32(right_trigger_ * 100));

    if (input_->is_pointer_set()) {
        input_->set_pointer_set(false);
        pointer_x_ = input_->screen_pointer_x();
        pointer_y_ = input_->screen_pointer_y();
        // The script moved the system's pointer with it: no move of the hand.
        note_system_pointer();
    } else if (!follow_system_pointer() && !mouse_moved_) {
        pointer_x_ += pending_dx_;
        pointer_y_ += pending_dy_;
    }
    clamp_pointer();

    if (pending_dx_ == 0 && pending_dy_ == 0 && !mouse_moved_) {
        input_->apply_handler_changes();
        show_cursor();
        return;
    }
    input_->move_pointer(pointer_x_, pointer_y_, pending_dx_, pending_dy_);
    mouse_moved_ = false;
    pending_dx_ = pending_dy_ = 0;
    input_->apply_handler_changes();
    show_cursor();
}

}  // namespace InputSystem
