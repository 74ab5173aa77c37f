#include "core/input/input_core.h"

#include <cstring>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/frame/camera_modes.h"
#include "platform/window/window_events.h"

namespace InputSystem {

void* window_handle = nullptr;

namespace {

// The window clears the handle when it goes; the seam list clears it too.
[[maybe_unused]] const bool g_window_handle_listed = (add_seam_reset([] { window_handle = nullptr; }), true);

struct MousePosition {
    float x = 0;
    float y = 0;
};

MousePosition& mouse_position() {
    static ListedRecord<MousePosition> position;
    return position.get();
}

mouse_motion_t& frame_motion() {
    static ListedRecord<mouse_motion_t> motion;
    return motion.get();
}

std::array<bool, 256>& key_state() {
    static ListedRecord<std::array<bool, 256>> keys;
    return keys.get();
}

// PC scan codes of the USB usage ids from 4 ('a') on: letters, digits, Enter,
// Escape, Backspace, Tab, Space, punctuation, Caps Lock and F1..F12.
constexpr uint8_t kScanCodesFromLetterA[] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                    // 1..0
    0x1C, 0x01, 0x0E, 0x0F, 0x39,                                                  // Enter..Space
    0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x00, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35,        // - = [ ] \ ; ' ` , . /
    0x3A,                                                                          // Caps Lock
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,        // F1..F12
};
constexpr int kUsageLetterA = 4;

// From usage 73: Insert, Home, Page Up, Delete, End, Page Down, the four arrows.
constexpr uint8_t kScanCodesFromInsert[] = {0xD2, 0xC7, 0xC9, 0xD3, 0xCF, 0xD1, 0xCD, 0xCB, 0xD0, 0xC8};
constexpr int kUsageInsert = 73;

// From usage 224: left Ctrl, Shift, Alt, (left system key), right Ctrl, Shift, Alt.
constexpr uint8_t kScanCodesFromLeftControl[] = {0x1D, 0x2A, 0x38, 0x00, 0x9D, 0x36, 0xB8};
constexpr int kUsageLeftControl = 224;

template <size_t N>
uint8_t from_table(const uint8_t (&table)[N], int first, int usage) {
    return usage >= first && usage < first + static_cast<int>(N) ? table[usage - first] : 0;
}

bool& left_button() {
    static ListedRecord<bool> down;
    return down.get();
}

// The default bindings of the actions the walking character reads: the keys
// (PC scan codes, 0 for none) and whether the left mouse button counts.
struct ActionBinding {
    const char* action;
    uint8_t keys[2];
    bool left_button;
};

constexpr ActionBinding kActionBindings[] = {
    {"move_forward", {0x11, 0xC8}, false},  // W, Up
    {"move_back", {0x1F, 0xD0}, false},     // S, Down
    {"strafe_left", {0x1E, 0xCB}, false},   // A, Left
    {"strafe_right", {0x20, 0xCD}, false},  // D, Right
    {"run", {0x2A, 0x36}, false},           // left and right Shift
    {"always_run", {0x3A, 0}, false},       // Caps Lock
    {"btn_mouse_left", {0, 0}, true},
};
constexpr size_t kActionCount = sizeof(kActionBindings) / sizeof(kActionBindings[0]);

// The binding's index; kActionCount for an unknown action.
size_t action_index(const char* action) {
    if (!action) return kActionCount;
    for (size_t i = 0; i < kActionCount; ++i) {
        if (std::strcmp(kActionBindings[i].action, action) == 0) return i;
    }
    return kActionCount;
}

bool binding_held(const ActionBinding& binding) {
    for (uint8_t key : binding.keys) {
        if (key != 0 && key_state()[key]) return true;
    }
    return binding.left_button && left_button();
}

// The main character's controller; none without a scene or a main character.
ModelController* main_controller() {
    CameraControllerServices* services = CameraControllerServices::instance();
    if (!services || !services->scene_loaded()) return nullptr;
    const ObjectHandle handle = services->main_character();
    if (handle.empty()) return nullptr;
    GameObject* object = object_from_handle(handle);
    return object ? services->controller_of(*object) : nullptr;
}

// The camera kinds in which the player walks the main character.
bool player_walks_in_current_camera() {
    CameraControllerServices* services = CameraControllerServices::instance();
    SceneCamera* camera = services && services->scene_loaded() ? services->current_camera() : nullptr;
    if (!camera) return false;
    const int32_t kind = camera->effective_kind();
    return kind == CAMERA_KIND_EYE || kind == CAMERA_KIND_GTA || kind == CAMERA_KIND_AUTO;
}

int32_t& control_style_value() {
    static ListedRecord<int32_t> style;
    return style.get();
}

}  // namespace

int32_t frame_listener_manager_t::control_style() {
    return control_style_value();
}

bool frame_listener_manager_t::set_control_style(int32_t style) {
    if (style < 0 || style > 2) return false;
    control_style_value() = style;
    return true;
}

void input_core_t::update(const CurrentTime& time) {
    const mouse_motion_t motion = frame_motion();
    frame_motion() = mouse_motion_t();
    virtual_input().update();
    if (control_blocked_) return;
    if (player_walks_in_current_camera()) {
        if (ModelController* controller = main_controller()) controller->read_player_actions(virtual_input());
    }
    FlyCamera* flying = active_fly_camera();
    if (!flying) return;
    // The mouse moved right turns the view to the right; moved down (positive y
    // on the screen) it looks down, which is a negative pitch amount.
    flying->add_look_delta(static_cast<float>(motion.x), static_cast<float>(-motion.y), time);
    // The wheel turned away from the user flies ahead, as W does.
    if (motion.wheel != 0) FlyCamera::add_wheel_delta(static_cast<float>(-motion.wheel));
    FlyKeyEvent keys;
    keys.down = key_state();
    FlyCamera::handle_keys(keys);
}

bool input_core_t::set_input_type(int32_t type) {
    if (type != 1 && type != 2) return false;
    input_type_ = type;
    return true;
}

bool input_core_t::set_frame_listener(int32_t listener) {
    if (listener < fps || listener > point_n_click) return log_error("Unknown frame listener [%d]", listener);
    active_listener_ = listener;
    return true;
}

bool input_core_t::set_block_control(bool block) {
    // The first-person and point-and-click listeners keep control to themselves.
    if (is_frame_listener(fps) || is_frame_listener(point_n_click)) return false;
    control_blocked_ = block;
    if (ModelController* controller = main_controller()) {
        if (block) controller->reset_input();
        controller->set_input_blocked(block);
        controller->capture_facing();
    }
    return true;
}

bool virtual_input_t::is_action_pressed(const char* action) {
    const size_t index = action_index(action);
    return index < kActionCount && binding_held(kActionBindings[index]);
}

bool virtual_input_t::get_action_toggle(const char* action) {
    const size_t index = action_index(action);
    return index < kActionCount && toggles_[index];
}

void virtual_input_t::update() {
    static_assert(kActionCount <= kMaxActions, "more bound actions than toggles");
    for (size_t i = 0; i < kActionCount; ++i) {
        const bool held = binding_held(kActionBindings[i]);
        if (held && !was_pressed_[i]) toggles_[i] = !toggles_[i];
        was_pressed_[i] = held;
    }
}

void virtual_input_t::reset() {
    toggles_.fill(false);
    for (size_t i = 0; i < kActionCount; ++i) was_pressed_[i] = binding_held(kActionBindings[i]);
}

virtual_input_t& virtual_input() {
    static ListedRecord<virtual_input_t> input;
    return input.get();
}

input_core_t& input_core() {
    if (input_core_t* installed = input_core_t::instance()) return *installed;
    static ListedRecord<input_core_t> core;
    return core.get();
}

void mouse_t::on_raw_input(const raw_mouse_t& input) {
    mouse_position().x = input.x;
    mouse_position().y = input.y;
    mouse_motion_t& motion = frame_motion();
    motion.x += input.relative_x;
    motion.y += input.relative_y;
    motion.wheel += input.wheel_delta;
    if (input.button_flags & platform::kRawMouseLeftDown) left_button() = true;
    if (input.button_flags & platform::kRawMouseLeftUp) left_button() = false;
}

float mouse_t::cursor_x() {
    return mouse_position().x;
}

float mouse_t::cursor_y() {
    return mouse_position().y;
}

bool mouse_t::left_button_down() {
    return left_button();
}

void mouse_t::release_buttons() {
    left_button() = false;
}

uint8_t keyboard_t::scan_code_of_usage(int usage) {
    if (uint8_t code = from_table(kScanCodesFromLetterA, kUsageLetterA, usage)) return code;
    if (uint8_t code = from_table(kScanCodesFromInsert, kUsageInsert, usage)) return code;
    return from_table(kScanCodesFromLeftControl, kUsageLeftControl, usage);
}

void keyboard_t::on_key(int usage, bool down) {
    if (const uint8_t code = scan_code_of_usage(usage)) key_state()[code] = down;
}

bool keyboard_t::is_down(uint8_t scan_code) {
    return key_state()[scan_code];
}

const std::array<bool, 256>& keyboard_t::state() {
    return key_state();
}

void keyboard_t::release_all() {
    key_state().fill(false);
}

FlyCamera* active_fly_camera() {
    CameraControllerServices* services = CameraControllerServices::instance();
    if (!services || !services->scene_loaded()) return nullptr;
    SceneCamera* camera = services->current_camera();
    CameraControllers* controllers = services->controllers();
    if (!camera || !controllers || camera->effective_kind() != CAMERA_KIND_FLY) return nullptr;
    return &controllers->fly_camera;
}

}  // namespace InputSystem
