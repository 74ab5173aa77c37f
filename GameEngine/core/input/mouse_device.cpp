/*
 * Turns raw mouse records into listener calls and keeps the mouse state that pollers read. A
 * record enters through on_raw_input, which changes the state first and then offers the event to
 * the listener slots in order until one consumes it. Accepted motion is also summed, so get_state
 * reports the total since the last snapshot or end_frame, while a listener sees the single
 * movement.
 */
#include <stdexcept>

#include "core/input/input_devices.h"

namespace InputSystem {

class mouse_platform_t {
public:
    // Called through copies: a listener may change the slots while it is called.
    std::array<std::shared_ptr<mouse_t::listener_t>, kListenerSlots> listeners;
    // The last movement and the buttons, as the listeners see them.
    mouse_state_t state;
    // The deltas added up since the last snapshot, so that several raw
    // messages in one frame lose no motion.
    std::array<float, 3> summed = {};
    bool buttons_swapped = false;
};

mouse_t::mouse_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<mouse_platform_t>()) {}

mouse_t::~mouse_t() = default;

void mouse_t::on_raw_input(const raw_mouse_t& record) {
    mouse_platform_t& mouse = *platform_;
    // The wheel has no position of its own here, so its one value serves as both position and
    // delta.
    const std::array<mouse_axis_t, 3> axes = {mouse_axis_t{record.x, record.dx},
                                              mouse_axis_t{record.y, record.dy},
                                              mouse_axis_t{record.wheel, record.wheel}};

    // A change of the position alone is not a movement.
    if ((axes[0].delta != 0 || axes[1].delta != 0 || axes[2].delta != 0) &&
        accepts_event(device_kind_t::mouse)) {
        mouse.state.axes = axes;
        for (size_t i = 0; i < axes.size(); ++i) mouse.summed[i] += axes[i].delta;
        for (auto listener : mouse.listeners) {
            if (listener && listener->on_mouse_moved(mouse.state)) break;
        }
    }

    // With the buttons swapped, flag 0x1 presses button 1 and flag 0x4 presses button 0; button 2
    // is not affected.
    const int32_t first = mouse.buttons_swapped ? 1 : 0;
    const int32_t second = mouse.buttons_swapped ? 0 : 1;
    const struct {
        uint16_t flag;
        int32_t button;
        bool press;
    } changes[] = {{0x1, first, true},   {0x2, first, false}, {0x4, second, true},
                   {0x8, second, false}, {0x10, 2, true},     {0x20, 2, false}};
    // One record can carry several flags. Flags 0x3 press and then release the same button, in
    // table order.
    for (const auto& change : changes) {
        if ((record.button_flags & change.flag) == 0 || !accepts_event(device_kind_t::mouse)) continue;
        mouse.state.buttons[change.button] = change.press;
        for (auto listener : mouse.listeners) {
            if (!listener) continue;
            const bool consumed = change.press
                                      ? listener->on_mouse_button_pressed(mouse.state, change.button)
                                      : listener->on_mouse_button_released(mouse.state, change.button);
            if (consumed) break;
        }
    }
}

mouse_state_t mouse_t::get_state() {
    // A disabled mouse reads as untouched, and the sums stay as they are.
    if (!is_enabled()) return mouse_state_t();
    mouse_platform_t& mouse = *platform_;
    mouse_state_t snapshot = mouse.state;
    for (size_t i = 0; i < snapshot.axes.size(); ++i) snapshot.axes[i].delta = mouse.summed[i];
    // The positions are cleared with the sums, so a second call without new motion gives zeros;
    // the buttons stay. Two records with deltas 3 and 4 give 7 once, then 0.
    mouse.state.axes = {};
    mouse.summed = {};
    return snapshot;
}

void mouse_t::end_frame() {
    platform_->summed = {};
}

void mouse_t::set_listener(int32_t slot, std::shared_ptr<listener_t> listener) {
    if (slot < 0 || slot >= kListenerSlots) throw std::logic_error("InputSystem::mouse_t::set_listener");
    platform_->listeners[slot] = std::move(listener);
}

void mouse_t::release_buttons() {
    mouse_platform_t& mouse = *platform_;
    for (int32_t button = 0; button < static_cast<int32_t>(mouse.state.buttons.size()); ++button) {
        if (!mouse.state.buttons[button] || !accepts_event(device_kind_t::mouse)) continue;
        // Cleared before the listeners run, so the state they receive already shows the button up.
        mouse.state.buttons[button] = false;
        for (auto listener : mouse.listeners) {
            if (listener && listener->on_mouse_button_released(mouse.state, button)) break;
        }
    }
}

void mouse_t::set_buttons_swapped(bool swapped) {
    platform_->buttons_swapped = swapped;
}

}  // namespace InputSystem
