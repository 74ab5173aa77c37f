#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/input/input_sources.h"

namespace platform {

// A keyboard played by a test: key changes queue as records (kKeyBufferSize
// fit between two polls; more overflow), the layout is a small US table with the dead
// keys '^', '`', '"' (diaeresis), '\'' (acute) and ',' (cedilla) on their
// own scan codes, and the answers of acquire can be forced.
class ScriptedKeyboardSource : public KeyboardSource {
public:
    InputResult acquire() override;
    InputResult get_state(uint8_t (&state)[kKeyStateSize]) override;
    InputResult get_records(KeyRecord* records, int32_t room, int32_t& count) override;
    KeyText translate(uint8_t scan_code) override;
    void modifiers(bool& alt, bool& ctrl, bool& shift) override;

    // A press or release now: the state changes and a record queues (its
    // text translated with the modifiers held at that moment).
    void press(uint8_t scan_code);
    void release(uint8_t scan_code);
    // The system's repeat of a held key's press, with its text.
    void repeat(uint8_t scan_code);
    // The state changes with no record, as keys change while another
    // application has the keyboard.
    void set_key_silently(uint8_t scan_code, bool down);
    // Until cleared, acquire answers OtherAppHasPriority and the records
    // NotAcquired.
    void set_other_app_in_front(bool in_front);
    // Dead keys of the table: the scan code's key gives the spacing form.
    void add_dead_key(uint8_t scan_code, uint16_t spacing);

    int32_t acquire_calls = 0;

private:
    void press(uint8_t scan_code, bool repeat);

    uint8_t state_[kKeyStateSize] = {};
    std::deque<KeyRecord> records_;
    bool overflowed_ = false;
    bool other_app_in_front_ = false;
    std::vector<std::pair<uint8_t, uint16_t>> dead_keys_;
};

// A pad played by a test: its state, a keystroke queue and the vibration
// last set.
class ScriptedPadSource : public PadSource {
public:
    void start() override { ++starts; }
    bool get_state(uint32_t user, PadState& state) override;
    bool get_keystroke(uint32_t user, PadKeystroke& keystroke) override;
    bool set_vibration(uint32_t user, uint16_t left, uint16_t right) override;

    bool connected = true;
    PadState state;
    std::deque<PadKeystroke> keystrokes;
    uint16_t left_motor = 0;
    uint16_t right_motor = 0;
    int32_t keystroke_reads = 0;
    int32_t starts = 0;
};

}  // namespace platform
