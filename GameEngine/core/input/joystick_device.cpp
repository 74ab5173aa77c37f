/*
 * Polls one gamepad and turns the difference from the previous poll into listener calls. Plain
 * buttons come from the state's bits, while triggers and stick directions come as button codes
 * from keystrokes; both go through deliver_button(). A poll updates the stored axes, direction pad
 * and buttons first, then reports buttons, keystrokes, the direction pad and finally the axes. An
 * event refused by the disabled-device rule can end the poll early, so that order decides what is
 * still reported.
 */
#include <algorithm>
#include <bitset>
#include <stdexcept>

#include "core/input/input_buttons.h"
#include "core/input/input_devices.h"
#include "platform/input/input_sources.h"

namespace InputSystem {

namespace {

constexpr uint32_t kUser = 0;
constexpr int32_t kAxes = 6;
// A trigger is scaled by 129 to match the stick range: 254 gives 32766, while 255 would give 32895
// and is capped to 32767.
constexpr float kAxisCap = 32767;

// Device codes of the button bits 1 << (i + 4); the stick presses and the
// two unnamed bits have none and are never reported.
constexpr int32_t kButtonCodes[12] = {1, 2, 0, 0, 16, 17, 0, 0, 3, 4, 5, 6};

// One keystroke can stand for two codes: a diagonal names a vertical and a horizontal direction,
// and a second code of 0 means there is none.
struct KeystrokeCodes {
    uint16_t virtual_key;
    int32_t first;
    int32_t second;
};

constexpr KeystrokeCodes kKeystrokeCodes[] = {
    {platform::kPadKeyLeftTrigger, 18, 0},      {platform::kPadKeyRightTrigger, 19, 0},
    {platform::kPadKeyLThumbUp, 20, 0},         {platform::kPadKeyLThumbDown, 21, 0},
    {platform::kPadKeyLThumbLeft, 22, 0},       {platform::kPadKeyLThumbRight, 23, 0},
    {platform::kPadKeyLThumbUpLeft, 20, 22},    {platform::kPadKeyLThumbUpRight, 20, 23},
    {platform::kPadKeyLThumbDownRight, 21, 23}, {platform::kPadKeyLThumbDownLeft, 21, 22},
    {platform::kPadKeyRThumbUp, 24, 0},         {platform::kPadKeyRThumbDown, 25, 0},
    {platform::kPadKeyRThumbLeft, 26, 0},       {platform::kPadKeyRThumbRight, 27, 0},
    {platform::kPadKeyRThumbUpLeft, 24, 26},    {platform::kPadKeyRThumbUpRight, 24, 27},
    {platform::kPadKeyRThumbDownRight, 25, 27}, {platform::kPadKeyRThumbDownLeft, 25, 26},
};

// Truncates to the motor's 16-bit range: 50 percent gives 32767, and 150 is clamped to 100 and
// gives 65535.
uint16_t motor_speed(int32_t percent) {
    const int32_t clamped = std::clamp(percent, 0, 100);
    return static_cast<uint16_t>(clamped / 100.0 * 65535.0);
}

}  // namespace

class xinput_joystick_t {
public:
    // Only six axes are filled here, so the count is lowered from the default of ten.
    explicit xinput_joystick_t(platform::PadSource& source) : source(source) { state.axis_count = kAxes; }

    platform::PadSource& source;
    joystick_state_t state;
    // Called through copies: a listener may change the slots while it is called.
    std::array<std::shared_ptr<joystick_t::listener_t>, kListenerSlots> listeners;
    std::bitset<kAxes> changed_axes;
};

joystick_t::joystick_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<xinput_joystick_t>(platform::pad_source())) {
    platform_->source.start();
}

// Defaulted here, where xinput_joystick_t is complete, because the unique_ptr needs the full type
// to delete it.
joystick_t::~joystick_t() = default;

void joystick_t::update() {
    xinput_joystick_t& pad = *platform_;
    joystick_state_t& state = pad.state;
    platform::PadState now;
    const bool connected = pad.source.get_state(kUser, now);
    // A missing pad is read as a default state, so the code below reports its changes like those
    // of a connected one.
    if (!connected) now = platform::PadState();

    // Up is negative on the vertical axes.
    const float values[kAxes] = {-static_cast<float>(now.thumb_ly),
                                 static_cast<float>(now.thumb_lx),
                                 -static_cast<float>(now.thumb_ry),
                                 static_cast<float>(now.thumb_rx),
                                 std::min(now.left_trigger * 129.0f, kAxisCap),
                                 std::min(now.right_trigger * 129.0f, kAxisCap)};
    pad.changed_axes.reset();
    for (int32_t axis = 0; axis < kAxes; ++axis) {
        joystick_axis_t& slot = state.axes[axis];
        // The delta must be taken before the value is overwritten; any nonzero difference marks
        // the axis as changed, with no dead zone.
        slot.delta = values[axis] - slot.value;
        slot.value = values[axis];
        if (slot.delta != 0) pad.changed_axes.set(axis);
    }

    const int32_t old_pov = state.pov[0];
    // Up wins over down and left over right, then the two parts are added: up with left gives
    // kPovNorth + kPovWest.
    int32_t pov = 0;
    if (now.buttons & platform::kPadDpadUp) {
        pov = kPovNorth;
    } else if (now.buttons & platform::kPadDpadDown) {
        pov = kPovSouth;
    }
    if (now.buttons & platform::kPadDpadLeft) {
        pov += kPovWest;
    } else if (now.buttons & platform::kPadDpadRight) {
        pov += kPovEast;
    }
    state.pov[0] = pov;

    // Copied before the new bits are stored, since the delivery loop finds presses and releases by
    // comparing the two. All new states are stored before the first call, so a listener sees the
    // whole new set.
    const std::array<bool, 32> old_buttons = state.buttons;
    for (int32_t i = 0; i < 12; ++i) {
        // Entry 0 tests bit 0x10 for code 1, and entry 11 tests bit 0x8000 for code 6.
        if (kButtonCodes[i] != 0) state.buttons[kButtonCodes[i]] = (now.buttons & (1u << (i + 4))) != 0;
    }
    for (int32_t code : kButtonCodes) {
        if (code == 0 || old_buttons[code] == state.buttons[code]) continue;
        // A dropped button ends the frame's poll.
        if (!deliver_button(code, state.buttons[code])) return;
    }
    // A pad pulled out sends no keystroke releases: the triggers and stick
    // directions it held are let go here.
    if (!connected) {
        for (const KeystrokeCodes& entry : kKeystrokeCodes) {
            for (const int32_t code : {entry.first, entry.second}) {
                // Several entries share a code, such as 20 for up and both upper diagonals.
                // Delivery clears the state, so the held check releases each code once.
                if (code != 0 && state.buttons[code] && !deliver_button(code, false)) return;
            }
        }
    }

    platform::PadKeystroke keystroke;
    // At most one keystroke is taken per poll.
    if (pad.source.get_keystroke(kUser, keystroke)) {
        for (const KeystrokeCodes& entry : kKeystrokeCodes) {
            if (entry.virtual_key != keystroke.virtual_key) continue;
            // The flags are tested separately, press first, so a keystroke carrying both is heard
            // as a press and then a release.
            for (const bool press : {true, false}) {
                const uint16_t flag = press ? platform::kPadKeystrokeDown : platform::kPadKeystrokeUp;
                if ((keystroke.flags & flag) == 0) continue;
                // A trigger or direction let go already (the focus went)
                // is not released a second time when its keystroke comes.
                for (const int32_t code : {entry.first, entry.second}) {
                    if (code != 0 && (press || state.buttons[code])) deliver_button(code, press);
                }
            }
        }
    }

    if (pov != old_pov) {
        // A refusal here also skips the axis reports below.
        if (!accepts_event(device_kind_t::joystick)) return;
        for (auto listener : pad.listeners) {
            if (listener) listener->on_pov_changed(state, 0);
        }
    }

    for (auto listener : pad.listeners) {
        if (!listener) continue;
        for (int32_t axis = 0; axis < kAxes; ++axis) {
            if (!pad.changed_axes.test(axis)) continue;
            // The rule is asked again for each report, because a listener may have changed the
            // input type. A false answer from a listener ends the reports for the listeners after
            // it too.
            if (!accepts_event(device_kind_t::joystick) || !listener->on_axis_moved(state, axis)) return;
        }
    }
}

// Stores the new state before calling the listeners, so the state they receive agrees with the
// event. Their answers are ignored: one listener cannot keep a button from the next.
bool joystick_t::deliver_button(int32_t code, bool press) {
    if (!accepts_event(device_kind_t::joystick)) return false;
    xinput_joystick_t& pad = *platform_;
    pad.state.buttons[code] = press;
    for (auto listener : pad.listeners) {
        if (!listener) continue;
        if (press) {
            listener->on_joystick_button_pressed(pad.state, code);
        } else {
            listener->on_joystick_button_released(pad.state, code);
        }
    }
    return true;
}

void joystick_t::release_buttons() {
    xinput_joystick_t& pad = *platform_;
    for (int32_t code = 0; code < static_cast<int32_t>(pad.state.buttons.size()); ++code) {
        if (!pad.state.buttons[code]) continue;
        deliver_button(code, false);
        // deliver_button() leaves the state alone when it refuses the event, so the button is
        // cleared here in either case.
        pad.state.buttons[code] = false;
    }
}

joystick_state_t joystick_t::get_state() const {
    // A disabled gamepad answers with a default state, even though polls go on updating the stored
    // one.
    return is_enabled() ? platform_->state : joystick_state_t();
}

void joystick_t::set_listener(int32_t slot, std::shared_ptr<listener_t> listener) {
    if (slot < 0 || slot >= kListenerSlots) throw std::logic_error("InputSystem::joystick_t::set_listener");
    platform_->listeners[slot] = std::move(listener);
}

void joystick_t::vibrate(int32_t left, int32_t right) {
    platform_->source.set_vibration(kUser, motor_speed(left), motor_speed(right));
}

bool joystick_t::is_connected() const {
    // Asks the source afresh into a local state, so the stored axes and buttons, and the next
    // poll's comparison, are unaffected.
    platform::PadState state;
    return platform_->source.get_state(kUser, state);
}

}  // namespace InputSystem
