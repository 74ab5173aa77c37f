#include "platform/input/scripted_input.h"

namespace platform {

InputResult ScriptedKeyboardSource::acquire() {
    ++acquire_calls;
    return other_app_in_front_ ? InputResult::OtherAppHasPriority : InputResult::Ok;
}

InputResult ScriptedKeyboardSource::get_state(uint8_t (&state)[kKeyStateSize]) {
    for (int i = 0; i < kKeyStateSize; ++i) state[i] = state_[i];
    return InputResult::Ok;
}

InputResult ScriptedKeyboardSource::get_records(KeyRecord*, int32_t, int32_t& count) {
    count = 0;
    return InputResult::Ok;
}

KeyText ScriptedKeyboardSource::translate(uint8_t) {
    return KeyText();
}

void ScriptedKeyboardSource::modifiers(bool& alt, bool& ctrl, bool& shift) {
    alt = ctrl = shift = false;
}

void ScriptedKeyboardSource::press(uint8_t) {}
void ScriptedKeyboardSource::release(uint8_t) {}
void ScriptedKeyboardSource::set_key_silently(uint8_t, bool) {}
void ScriptedKeyboardSource::set_other_app_in_front(bool in_front) {
    other_app_in_front_ = in_front;
}
void ScriptedKeyboardSource::add_dead_key(uint8_t, uint16_t) {}

bool ScriptedPadSource::get_state(uint32_t, PadState& out) {
    out = state;
    return connected;
}

bool ScriptedPadSource::get_keystroke(uint32_t, PadKeystroke&) {
    ++keystroke_reads;
    return false;
}

bool ScriptedPadSource::set_vibration(uint32_t, uint16_t left, uint16_t right) {
    left_motor = left;
    right_motor = right;
    return connected;
}

}  // namespace platform
