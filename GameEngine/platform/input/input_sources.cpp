#include "platform/input/input_sources.h"

namespace platform {

namespace {

// Placeholder system sources: no keys, no pad.
class NoKeyboard : public KeyboardSource {
public:
    InputResult acquire() override { return InputResult::Ok; }
    InputResult get_state(uint8_t (&state)[kKeyStateSize]) override {
        for (uint8_t& byte : state) byte = 0;
        return InputResult::Ok;
    }
    InputResult get_records(KeyRecord*, int32_t, int32_t& count) override {
        count = 0;
        return InputResult::Ok;
    }
    KeyText translate(uint8_t) override { return KeyText(); }
    void modifiers(bool& alt, bool& ctrl, bool& shift) override { alt = ctrl = shift = false; }
};

class NoPad : public PadSource {
public:
    bool get_state(uint32_t, PadState&) override { return false; }
    bool get_keystroke(uint32_t, PadKeystroke&) override { return false; }
    bool set_vibration(uint32_t, uint16_t, uint16_t) override { return false; }
};

KeyboardSource* g_keyboard = nullptr;
PadSource* g_pad = nullptr;

}  // namespace

uint16_t compose_precomposed(uint16_t, uint16_t) {
    return 0;
}

KeyboardSource& keyboard_source() {
    static NoKeyboard none;
    return g_keyboard ? *g_keyboard : none;
}

void install_keyboard_source(KeyboardSource* source) {
    g_keyboard = source;
}

PadSource& pad_source() {
    static NoPad none;
    return g_pad ? *g_pad : none;
}

void install_pad_source(PadSource* source) {
    g_pad = source;
}

void feed_keyboard_event(const WindowEvent&) {}

}  // namespace platform
