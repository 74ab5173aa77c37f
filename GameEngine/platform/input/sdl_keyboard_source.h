#pragma once

#include <cstdint>

#include "platform/input/input_sources.h"

namespace platform {

// The engine's key number of an SDL scan code; 0 for a key the game does not
// know.
uint8_t key_number_of_scan_code(int sdl_scan_code);

// The system keyboard, fed with the window's events: key changes, the text
// they produce and the window's activation. Its key state is what it was
// fed, so a key held before the window had the focus reads as up.
class SdlKeyboardSource : public KeyboardSource {
public:
    InputResult acquire() override;
    InputResult get_state(uint8_t (&state)[kKeyStateSize]) override;
    InputResult get_records(KeyRecord* records, int32_t room, int32_t& count) override;
    KeyText translate(uint8_t scan_code) override;
    void modifiers(bool& alt, bool& ctrl, bool& shift) override;

    void feed(const WindowEvent& event);

private:
    void on_key(int sdl_scan_code, bool down, bool repeat);
    void on_text(const char* utf8);
    void on_deactivated();
    bool is_down(uint8_t key) const { return (state_[key] & kKeyDownBit) != 0; }

    uint8_t state_[kKeyStateSize] = {};
    KeyRecord records_[kKeyBufferSize];
    int32_t record_count_ = 0;
    bool overflow_ = false;
    // The record a text event right now would belong to; -1 when none.
    int32_t text_target_ = -1;
    bool inactive_ = false;
};

}  // namespace platform
