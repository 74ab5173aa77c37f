/*
 * Merges device events into held buttons, toggles and a pointer position, and passes them on to
 * script handlers registered by name. An event updates the state it has, then for_each_handler
 * walks the names listed for it and calls the callback installed for that kind of event. While
 * locked, buttons still change the held state and toggles but reach neither overlay nor scripts,
 * and stick and trigger events are dropped; pointer and scroll delivery does not test the lock.
 * Handler changes are queued, so a new handler hears nothing until apply_handler_changes runs.
 */
#include "core/input/virtual_input.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/render/frame/camera_modes.h"

namespace InputSystem {

namespace {

// Truncated toward zero; the low 16 bits, as the script handlers receive
// them (a negative value arrives as 65536 + value).
uint16_t low_16_bits_of_int64(float value) {
    // Converting a float outside the int64 range, about 9.22e18, is undefined, so such values,
    // infinities and NaN become 0. Within it, -1.7 is cut to -1 and returned as 65535.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(value) & 0xFFFF);
}

bool is_primary_pointer_button(buttons_t button) {
    return button == btn_mouse_left || button == btn_joystick_A;
}

bool is_secondary_pointer_button(buttons_t button) {
    return button == btn_mouse_right || button == btn_joystick_B;
}

// The still frames hear the pointer buttons when the overlay is there.
void tell_overlay(buttons_t button, bool pressed) {
    InputOverlayHooks* overlay = InputOverlayHooks::instance();
    if (!overlay) return;
    if (is_primary_pointer_button(button)) {
        overlay->on_primary_button(pressed);
    } else if (is_secondary_pointer_button(button)) {
        overlay->on_secondary_button(pressed);
    }
}

// The scene's current camera looks through the main character's eyes, by
// its own kind or by the one the camera mode gives it.
bool current_camera_is_eye() {
    CameraControllerServices* scene = CameraControllerServices::instance();
    if (!scene || !scene->scene_loaded()) return false;
    const SceneCamera* camera = scene->current_camera();
    if (!camera) return false;
    if (camera->kind == CAMERA_KIND_EYE) return true;
    if (camera->kind != CAMERA_KIND_FOLLOW_MODE) return false;
    CameraServices* cameras = CameraServices::instance();
    if (!cameras) return false;
    // A playing camera stack takes precedence over the chosen camera mode.
    const int32_t mode = cameras->camera_stack_playing() ? kCameraStackMode : cameras->camera_mode();
    return camera_kind_of_mode(mode) == CAMERA_KIND_EYE;
}

bool valid_event(int32_t event) {
    return event >= 0 && event < virtual_input_t::kEventCount;
}

}  // namespace

virtual_input_t::virtual_input_t(std::shared_ptr<input_manager_t> devices,
                                 std::shared_ptr<input_setup_t> setup)
    : devices_(std::move(devices)), setup_(std::move(setup)) {
    // These four keys are the whole set: the setter and getter throw for others. The mouse and the
    // left stick start switched on.
    pointer_sources_ = {{0, true}, {1, true}, {2, false}, {3, false}};
}

virtual_input_t::~virtual_input_t() = default;

template <class Call>
void virtual_input_t::for_each_handler(int32_t event, Call call) const {
    // A copy: a script handler may register or unregister while the list is walked.
    const std::vector<std::string> list = handlers_[event];
    // The queue is checked just before each call, so a handler removed by an earlier one during
    // the same event is not called any more.
    for (const std::string& handler : list) {
        if (!pending_unregistration(event, handler)) call(handler);
    }
}

void virtual_input_t::on_button_down(buttons_t button) {
    const std::string name = to_string_t()(button);
    const std::string action = setup_->get_action(name);
    // Held under both names, so is_action_pressed answers to the action and to the button itself.
    if (!action.empty()) held_[action] = true;
    held_[name] = true;
    flip_toggle(name);
    flip_toggle(action);
    // The state above is updated before this test, so it stays right through a lock.
    if (locked_) return;
    tell_overlay(button, true);
    if (!button_callback_) return;
    for_each_handler(button_down, [&](const std::string& handler) {
        // A bound button reaches each handler twice, first as its action and then under its own
        // name.
        if (!action.empty()) button_callback_(handler, action);
        button_callback_(handler, name);
    });
}

void virtual_input_t::on_button_up(buttons_t button) {
    const std::string name = to_string_t()(button);
    const std::string action = setup_->get_action(name);
    // Cleared even while locked; otherwise a button let go during a lock would still count as held
    // afterwards.
    if (!action.empty()) held_[action] = false;
    held_[name] = false;
    // In an eye camera the release of any button ends running, whichever button it was and even
    // while locked.
    if (current_camera_is_eye()) {
        if (ModelController* controller = main_controller()) controller->set_run(false);
    }
    if (locked_) return;
    tell_overlay(button, false);
    if (!button_callback_) return;
    for_each_handler(button_up, [&](const std::string& handler) {
        if (!action.empty()) button_callback_(handler, action);
        button_callback_(handler, name);
    });
}

void virtual_input_t::move_pointer(float x, float y, float c, float d) {
    // The full float position is kept beside the 16-bit one that scripts read.
    screen_pointer_x_ = x;
    screen_pointer_y_ = y;
    const uint16_t values[] = {low_16_bits_of_int64(x), low_16_bits_of_int64(y), low_16_bits_of_int64(c),
                               low_16_bits_of_int64(d)};
    // What the scripts read as the pointer.
    pointer_x_ = static_cast<int16_t>(values[0]);
    // The cast back to signed restores small negative values: 65535 becomes -1.
    pointer_y_ = static_cast<int16_t>(values[1]);
    if (!pointer_callback_) return;
    for_each_handler(pointer_moved, [&](const std::string& handler) {
        pointer_callback_(handler, values[0], values[1], values[2], values[3]);
    });
}

void virtual_input_t::on_scrolled(uint16_t value) {
    if (!scroll_callback_) return;
    for_each_handler(scrolled, [&](const std::string& handler) { scroll_callback_(handler, value); });
}

void virtual_input_t::on_lstick_moved(uint16_t a, uint16_t b) {
    if (locked_ || !stick_callback_) return;
    for_each_handler(lstick_moved, [&](const std::string& handler) { stick_callback_(handler, a, b); });
}

void virtual_input_t::on_rstick_moved(uint16_t a, uint16_t b) {
    if (locked_ || !stick_callback_) return;
    for_each_handler(rstick_moved, [&](const std::string& handler) { stick_callback_(handler, a, b); });
}

void virtual_input_t::on_lt_pressed(uint16_t value) {
    if (locked_ || !trigger_callback_) return;
    for_each_handler(lt_pressed, [&](const std::string& handler) { trigger_callback_(handler, value); });
}

void virtual_input_t::on_rt_pressed(uint16_t value) {
    if (locked_ || !trigger_callback_) return;
    for_each_handler(rt_pressed, [&](const std::string& handler) { trigger_callback_(handler, value); });
}

void virtual_input_t::set_pointer(int16_t x, int16_t y) {
    // The handlers hear the new position before the system cursor is moved; the two extra values
    // are 0 for a move made by a script.
    move_pointer(x, y, 0, 0);
    if (InputServices* services = InputServices::instance()) services->set_cursor_position(x, y);
    pointer_set_ = true;
}

bool virtual_input_t::is_action_pressed(const char* action) {
    if (!action) return false;
    auto found = held_.find(action);
    return found != held_.end() && found->second;
}

bool virtual_input_t::get_action_toggle(const char* action) {
    if (!action) return false;
    auto found = toggles_.find(action);
    return found != toggles_.end() && found->second;
}

void virtual_input_t::flip_toggle(const std::string& name) {
    // Looks up without inserting: a name has a toggle only once set_toggle has created it, and
    // presses of other names leave no trace.
    auto found = toggles_.find(name);
    if (found != toggles_.end()) found->second = !found->second;
}

void virtual_input_t::set_toggle(const std::string& name, bool value) {
    toggles_[name] = value;
}

void virtual_input_t::release_all() {
    // No button_up event is sent and the toggles keep their values.
    held_.clear();
}

void virtual_input_t::set_pointer_source(int32_t key, bool on) {
    auto found = pointer_sources_.find(key);
    if (found == pointer_sources_.end())
        throw std::logic_error("InputSystem::virtual_input_t::set_pointer_source");
    found->second = on;
}

bool virtual_input_t::get_pointer_source(int32_t key) const {
    auto found = pointer_sources_.find(key);
    if (found == pointer_sources_.end())
        throw std::logic_error("InputSystem::virtual_input_t::get_pointer_source");
    return found->second;
}

void virtual_input_t::register_handler(int32_t event, const std::string& name) {
    // Queued, because this may be called from a handler in the middle of an event.
    pending_registrations_.emplace_back(event, name);
}

void virtual_input_t::unregister_handler(int32_t event, const std::string& name) {
    pending_unregistrations_.emplace_back(event, name);
}

bool virtual_input_t::is_registered_handler(int32_t event, const std::string& name) const {
    if (!valid_event(event)) return false;
    const std::vector<std::string>& list = handlers_[event];
    return std::find(list.begin(), list.end(), name) != list.end();
}

void virtual_input_t::apply_handler_changes() {
    // Additions come before removals, so registering and then unregistering a new name within one
    // batch leaves it out. Duplicates are kept: a name added twice is called twice per event.
    for (const auto& [event, name] : pending_registrations_) {
        if (valid_event(event)) handlers_[event].push_back(name);
    }
    pending_registrations_.clear();
    for (const auto& [event, name] : pending_unregistrations_) {
        if (!valid_event(event)) continue;
        std::vector<std::string>& list = handlers_[event];
        // One request removes one entry, the first match. A name listed twice is muted altogether
        // while the request waits, then heard once per event after it is applied.
        auto found = std::find(list.begin(), list.end(), name);
        if (found != list.end()) list.erase(found);
    }
    pending_unregistrations_.clear();
}

bool virtual_input_t::pending_unregistration(int32_t event, const std::string& name) const {
    for (const auto& [pending_event, pending_name] : pending_unregistrations_) {
        if (pending_event == event && pending_name == name) return true;
    }
    return false;
}

}  // namespace InputSystem
