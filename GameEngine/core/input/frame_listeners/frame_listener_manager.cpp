/*
 * Keeps the frame listeners by value, picks the active one and records the control style that goes
 * with it. Registering hands a listener the shared devices and input, and set_frame_listener can
 * then activate it, adjusting the main controller on the way. The blocking, text-input and release
 * calls go to each registered listener, so those flags are already in place when another one
 * becomes active. The control style is one value shared by all managers, while active_style is
 * worked out anew from the active listener.
 */
#include "core/input/frame_listeners/frame_listener_manager.h"

#include "core/character/model_controller.h"
#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"
#include "core/input/frame_listeners/frame_listeners.h"
#include "core/input/input_core.h"
#include "core/input/input_services.h"

namespace InputSystem {

namespace {

// The assertion names the manager's source as the game's logs have always shown it.
constexpr const char* kManagerSource = "GameEngine/core/input/frame_listeners/frame_listener_manager";
constexpr int kUnregisteredListenerLine = 47;

// Created on first use, so it does not depend on the order in which static objects are set up.
int32_t& control_style_value() {
    static ListedRecord<int32_t> style;
    return style.get();
}

int32_t style_of(frame_listeners_t value) {
    switch (value) {
        case gta:
            return 0;
        case fps:
        case fps_dialog_cursor:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

// The control block exists from construction on, so control() can dereference it; owner is a plain
// back pointer that stays valid because listeners cannot be copied.
frame_listener_t::frame_listener_t() : control_(std::make_unique<listener_control_t>()) {
    control_->owner = this;
}

frame_listener_t::~frame_listener_t() = default;

std::shared_ptr<frame_listener_t> make_frame_listener(frame_listeners_t value) {
    switch (value) {
        case fps:
            return std::make_shared<fps_frame_listener_t>();
        case gta:
            return std::make_shared<gta_frame_listener_t>();
        case fly:
            return std::make_shared<fly_frame_listener_t>();
        case locked:
        case tools:
            return std::make_shared<tools_frame_listener_t>();
        case fps_dialog_cursor:
            return std::make_shared<fps_dialog_cursor_frame_listener_t>();
        case point_n_click:
            return std::make_shared<point_n_click_frame_listener_t>();
    }
    return nullptr;
}

frame_listener_manager_t::frame_listener_manager_t(std::shared_ptr<input_manager_t> devices,
                                                   std::shared_ptr<virtual_input_t> input)
    : devices_(std::move(devices)), input_(std::move(input)) {}

// The map goes first, yet active_ can still keep one listener alive until its reset; only then
// does the manager let go of the input and devices that listeners also hold.
frame_listener_manager_t::~frame_listener_manager_t() {
    storage_.clear();
    active_.reset();
    input_.reset();
    devices_.reset();
}

void frame_listener_manager_t::register_listener(frame_listeners_t value,
                                                 std::shared_ptr<frame_listener_t> listener) {
    if (!listener) return;
    listener->control().devices = devices_;
    listener->control().input = input_;
    // A replaced listener that is active stays active until the next set_frame_listener.
    storage_[value] = std::move(listener);
}

void frame_listener_manager_t::set_frame_listener(int32_t value) {
    const auto frame_listener = storage_.find(static_cast<frame_listeners_t>(value));
    // A failed assertion throws before anything is changed, and the lines below rely on it because
    // they dereference the iterator.
    ms::ms_assert(storage_.end() != frame_listener, "m_frame_listeners_storage.end() != frame_listener",
                  kManagerSource, kUnregisteredListenerLine);
    ModelController* controller = main_controller();
    switch (frame_listener->first) {
        case gta:
            if (controller) controller->set_motion_flag(false);
            break;
        case point_n_click:
            if (controller) {
                controller->reset_input();
                controller->set_command_mode(false);
            }
            break;
        default:
            break;
    }
    control_style_value() = style_of(frame_listener->first);
    if (controller) controller->capture_facing();
    active_ = frame_listener->second;
}

void frame_listener_manager_t::set_movement_blocked(bool blocked) {
    for (auto& entry : storage_) entry.second->control().movement_blocked = blocked;
    movement_blocked_ = blocked;
    log_message(blocked ? "----Character movement blocked----" : "----Character movement unblocked----");
}

void frame_listener_manager_t::set_blocked(bool blocked) {
    for (auto& entry : storage_) entry.second->control().blocked = blocked;
}

void frame_listener_manager_t::set_text_input(bool text_input) {
    for (auto& entry : storage_) entry.second->control().text_input = text_input;
}

void frame_listener_manager_t::release_held() {
    for (auto& entry : storage_) entry.second->release_held();
}

frame_listener_t* frame_listener_manager_t::find(int32_t value) const {
    auto found = storage_.find(static_cast<frame_listeners_t>(value));
    return found == storage_.end() ? nullptr : found->second.get();
}

int32_t frame_listener_manager_t::active_style() const {
    for (const auto& entry : storage_) {
        // A null active_ matches nothing, since register_listener refuses null, and style 1
        // results. With gta active and set_control_style(1) called, this still gives 0 while
        // control_style gives 1.
        if (entry.second == active_) return style_of(entry.first);
    }
    return 1;
}

int32_t frame_listener_manager_t::control_style() {
    return control_style_value();
}

bool frame_listener_manager_t::set_control_style(int32_t style) {
    if (style < 0 || style > 2) return false;
    control_style_value() = style;
    return true;
}

int32_t frame_listener_manager_t::style_of_active_listener() {
    input_core_t* core = input_core_t::instance();
    // A core that is installed but not built gives way to the built-in one, which is checked in
    // its turn.
    if (!core || !core->is_built()) core = built_input_core();
    if (!core || !core->is_built()) return 1;
    return core->listeners().active_style();
}

}  // namespace InputSystem
