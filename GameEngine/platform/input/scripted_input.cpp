/*
 * Plays a keyboard and a pad from memory, so a test decides what the input code reads. Presses and
 * releases change a state table and queue records, which the reading calls then drain in order.
 * Text and modifiers are worked out from the state table at the moment of the press, so Shift must
 * be pressed before the letter it should affect. The pad hands out its public fields and keeps
 * what was last asked of its motors.
 */
#include "platform/input/scripted_input.h"

#include <algorithm>

namespace platform {

namespace {

// One key of the small US layout: what it types alone and with Shift.
struct LayoutKey {
    uint8_t scan_code;
    uint16_t plain;
    uint16_t shifted;
};

// The keypad digits are left out on purpose: they type nothing here, as with
// Num Lock off.
constexpr LayoutKey kUsLayout[] = {
    {0x01, 0x1B, 0x1B}, {0x02, '1', '!'}, {0x03, '2', '@'},   {0x04, '3', '#'},   {0x05, '4', '$'},
    {0x06, '5', '%'},   {0x07, '6', '^'}, {0x08, '7', '&'},   {0x09, '8', '*'},   {0x0A, '9', '('},
    {0x0B, '0', ')'},   {0x0C, '-', '_'}, {0x0D, '=', '+'},   {0x0E, 0x08, 0x08}, {0x0F, '\t', '\t'},
    {0x10, 'q', 'Q'},   {0x11, 'w', 'W'}, {0x12, 'e', 'E'},   {0x13, 'r', 'R'},   {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},   {0x16, 'u', 'U'}, {0x17, 'i', 'I'},   {0x18, 'o', 'O'},   {0x19, 'p', 'P'},
    {0x1A, '[', '{'},   {0x1B, ']', '}'}, {0x1C, '\r', '\r'}, {0x1E, 'a', 'A'},   {0x1F, 's', 'S'},
    {0x20, 'd', 'D'},   {0x21, 'f', 'F'}, {0x22, 'g', 'G'},   {0x23, 'h', 'H'},   {0x24, 'j', 'J'},
    {0x25, 'k', 'K'},   {0x26, 'l', 'L'}, {0x27, ';', ':'},   {0x28, '\'', '"'},  {0x29, '`', '~'},
    {0x2B, '\\', '|'},  {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'},   {0x2E, 'c', 'C'},   {0x2F, 'v', 'V'},
    {0x30, 'b', 'B'},   {0x31, 'n', 'N'}, {0x32, 'm', 'M'},   {0x33, ',', '<'},   {0x34, '.', '>'},
    {0x35, '/', '?'},   {0x37, '*', '*'}, {0x39, ' ', ' '},   {0x4A, '-', '-'},   {0x4E, '+', '+'},
    {0x9C, '\r', '\r'}, {0xB5, '/', '/'},
};

// Joins both bytes so that either the left or the right key is enough, then tests only the down
// bit.
bool held(const uint8_t (&state)[kKeyStateSize], uint8_t left, uint8_t right) {
    return ((state[left] | state[right]) & kKeyDownBit) != 0;
}

}  // namespace

InputResult ScriptedKeyboardSource::acquire() {
    // Counts refused calls too, so a test can see retries while another application is in front.
    ++acquire_calls;
    return other_app_in_front_ ? InputResult::OtherAppHasPriority : InputResult::Ok;
}

InputResult ScriptedKeyboardSource::get_state(uint8_t (&state)[kKeyStateSize]) {
    // The caller's array is left unwritten on this path.
    if (other_app_in_front_) return InputResult::NotAcquired;
    std::copy(std::begin(state_), std::end(state_), std::begin(state));
    return InputResult::Ok;
}

InputResult ScriptedKeyboardSource::get_records(KeyRecord* records, int32_t room, int32_t& count) {
    count = 0;
    if (other_app_in_front_) return InputResult::NotAcquired;
    // Records that do not fit stay queued for the next call. A room of zero or less takes nothing.
    while (count < room && !records_.empty()) {
        records[count++] = records_.front();
        records_.pop_front();
    }
    // The overflow is reported once, together with the records that were kept, and the flag is
    // cleared for the next call.
    const bool overflowed = overflowed_;
    overflowed_ = false;
    return overflowed ? InputResult::BufferOverflow : InputResult::Ok;
}

KeyText ScriptedKeyboardSource::translate(uint8_t scan_code) {
    KeyText text;
    // Dead keys are looked up first, so they hide the layout's own character on that scan code,
    // and they give the same spacing form with or without Shift.
    for (const auto& dead : dead_keys_) {
        if (dead.first != scan_code) continue;
        text.count = 2;
        text.units[0] = dead.second;
        text.units[1] = dead.second;
        return text;
    }
    // Only Shift picks the column: 0x1E gives 'a' alone and 'A' with 0x2A or 0x36 down. A key
    // missing from the table falls through with a count of 0.
    const bool shift = held(state_, 0x2A, 0x36);
    for (const LayoutKey& key : kUsLayout) {
        if (key.scan_code != scan_code) continue;
        text.count = 1;
        text.units[0] = shift ? key.shifted : key.plain;
        return text;
    }
    return text;
}

void ScriptedKeyboardSource::modifiers(bool& alt, bool& ctrl, bool& shift) {
    alt = held(state_, 0x38, 0xB8);
    ctrl = held(state_, 0x1D, 0x9D);
    shift = held(state_, 0x2A, 0x36);
}

void ScriptedKeyboardSource::press(uint8_t scan_code) {
    press(scan_code, false);
}

void ScriptedKeyboardSource::repeat(uint8_t scan_code) {
    press(scan_code, true);
}

void ScriptedKeyboardSource::press(uint8_t scan_code, bool repeat) {
    // Must come before the text and modifiers are read, as both look at this table: a press of
    // 0x2A then carries shift as true in its own record.
    state_[scan_code] = kKeyDownBit;
    KeyRecord record;
    record.scan_code = scan_code;
    record.down = true;
    record.repeat = repeat;
    record.text = translate(scan_code);
    modifiers(record.alt, record.ctrl, record.shift);
    // A full queue drops the newest record, but the state change above stands.
    if (static_cast<int>(records_.size()) < kKeyBufferSize) {
        records_.push_back(record);
    } else {
        overflowed_ = true;
    }
}

void ScriptedKeyboardSource::release(uint8_t scan_code) {
    // Cleared first, so the release of the only held Alt key carries alt as false.
    state_[scan_code] = 0;
    KeyRecord record;
    record.scan_code = scan_code;
    modifiers(record.alt, record.ctrl, record.shift);
    if (static_cast<int>(records_.size()) < kKeyBufferSize) {
        records_.push_back(record);
    } else {
        overflowed_ = true;
    }
}

void ScriptedKeyboardSource::set_key_silently(uint8_t scan_code, bool down) {
    state_[scan_code] = down ? kKeyDownBit : 0;
}

void ScriptedKeyboardSource::set_other_app_in_front(bool in_front) {
    // Held keys and queued records are kept, and presses still queue meanwhile; they can be read
    // once this is cleared.
    other_app_in_front_ = in_front;
}

void ScriptedKeyboardSource::add_dead_key(uint8_t scan_code, uint16_t spacing) {
    // Replaces an existing entry, since translate stops at the first match and would never reach a
    // second one.
    for (auto& dead : dead_keys_) {
        if (dead.first == scan_code) {
            dead.second = spacing;
            return;
        }
    }
    dead_keys_.emplace_back(scan_code, spacing);
}

bool ScriptedPadSource::get_state(uint32_t /*user*/, PadState& out) {
    // An unplugged pad reads as all zeros, whatever the test left in its state.
    out = connected ? state : PadState();
    return connected;
}

bool ScriptedPadSource::get_keystroke(uint32_t /*user*/, PadKeystroke& keystroke) {
    ++keystroke_reads;
    // Keystrokes queued while disconnected wait until the pad is connected again.
    if (!connected || keystrokes.empty()) return false;
    keystroke = keystrokes.front();
    keystrokes.pop_front();
    return true;
}

bool ScriptedPadSource::set_vibration(uint32_t /*user*/, uint16_t left, uint16_t right) {
    // Stored even when the pad is disconnected and the answer is false.
    left_motor = left;
    right_motor = right;
    return connected;
}

}  // namespace platform
