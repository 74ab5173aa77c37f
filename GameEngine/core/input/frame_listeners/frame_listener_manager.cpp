#include "core/input/frame_listeners/frame_listener_manager.h"

#include "core/foundation/singleton.h"

// Placeholder: the listeners steer nothing yet.

namespace InputSystem {

namespace {

class placeholder_listener_t : public frame_listener_t {
public:
    void update_keyboard(const CurrentTime&) override {}
    void update_mouse(const CurrentTime&) override {}
    void update_gamepad(const CurrentTime&) override {}
};

int32_t& control_style_value() {
    static ListedRecord<int32_t> style;
    return style.get();
}

}  // namespace

frame_listener_t::frame_listener_t() : control_(std::make_unique<listener_control_t>()) {
    control_->owner = this;
}

frame_listener_t::~frame_listener_t() = default;

std::shared_ptr<frame_listener_t> make_frame_listener(frame_listeners_t value) {
    if (value < fps || value > point_n_click) return nullptr;
    return std::make_shared<placeholder_listener_t>();
}

frame_listener_manager_t::frame_listener_manager_t(std::shared_ptr<input_manager_t> devices,
                                                   std::shared_ptr<virtual_input_t> input)
    : devices_(std::move(devices)), input_(std::move(input)) {}

frame_listener_manager_t::~frame_listener_manager_t() = default;

void frame_listener_manager_t::register_listener(frame_listeners_t value,
                                                 std::shared_ptr<frame_listener_t> listener) {
    listener->control().devices = devices_;
    listener->control().input = input_;
    storage_[value] = std::move(listener);
}

void frame_listener_manager_t::set_frame_listener(int32_t value) {
    auto found = storage_.find(static_cast<frame_listeners_t>(value));
    if (found != storage_.end()) active_ = found->second;
}

void frame_listener_manager_t::set_movement_blocked(bool blocked) {
    movement_blocked_ = blocked;
    for (auto& entry : storage_) entry.second->control().movement_blocked = blocked;
}

void frame_listener_manager_t::set_blocked(bool blocked) {
    for (auto& entry : storage_) entry.second->control().blocked = blocked;
}

frame_listener_t* frame_listener_manager_t::find(int32_t value) const {
    auto found = storage_.find(static_cast<frame_listeners_t>(value));
    return found == storage_.end() ? nullptr : found->second.get();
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
    return 1;
}

}  // namespace InputSystem
