#include "platform/input/sdl_keyboard_source.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>

#include "platform/window/window_events.h"

namespace platform {

namespace {

struct KeyMapping {
    SDL_Scancode sdl;
    uint8_t key;
};

// Every key of the game's button table that SDL names. Some keys reach the
// game under more than one SDL name (the ISO hash key shares the backslash
// position; drivers report mute and the print key either way).
constexpr KeyMapping kKeyMappings[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    // The Japanese and Brazilian keys.
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_LANG3, 0x70},
    {SDL_SCANCODE_LANG4, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_SYSREQ, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_MENU, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// The key numbers the modifiers read.
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kLeftCtrl = 0x1D;
constexpr uint8_t kRightCtrl = 0x9D;
constexpr uint8_t kLeftAlt = 0x38;
constexpr uint8_t kRightAlt = 0xB8;

struct KeyTable {
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    KeyTable() {
        for (const KeyMapping& mapping : kKeyMappings) keys[mapping.sdl] = mapping.key;
    }
};

// The first code point of a UTF-8 text; false when the text does not start
// with a well-formed one.
bool first_code_point(const char* utf8, uint32_t& code_point) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
    unsigned char lead = bytes[0];
    int length = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        code_point = lead;
        return lead != 0;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return false;
        code_point = (code_point << 6) | (bytes[i] & 0x3F);
    }
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    return code_point >= min && code_point <= 0x10FFFF && !surrogate;
}

}  // namespace

uint8_t key_number_of_scan_code(int sdl_scan_code) {
    static const KeyTable table;
    if (sdl_scan_code <= 0 || sdl_scan_code >= SDL_NUM_SCANCODES) return 0;
    return table.keys[sdl_scan_code];
}

InputResult SdlKeyboardSource::acquire() {
    return inactive_ ? InputResult::OtherAppHasPriority : InputResult::Ok;
}

InputResult SdlKeyboardSource::get_state(uint8_t (&state)[kKeyStateSize]) {
    std::copy(std::begin(state_), std::end(state_), state);
    return inactive_ ? InputResult::NotAcquired : InputResult::Ok;
}

InputResult SdlKeyboardSource::get_records(KeyRecord* records, int32_t room, int32_t& count) {
    count = 0;
    if (inactive_) return InputResult::NotAcquired;
    count = std::min(std::max(room, 0), record_count_);
    std::copy(records_, records_ + count, records);
    if (overflow_) {
        // The records past the ones that fit are gone with the overflow.
        record_count_ = 0;
        overflow_ = false;
        text_target_ = -1;
        return InputResult::BufferOverflow;
    }
    std::copy(records_ + count, records_ + record_count_, records_);
    record_count_ -= count;
    text_target_ = text_target_ >= count ? text_target_ - count : -1;
    return InputResult::Ok;
}

KeyText SdlKeyboardSource::translate(uint8_t) {
    // SDL composes the characters itself, dead keys included, and hands them
    // over as text events after the press: no key has a character here.
    return KeyText();
}

void SdlKeyboardSource::modifiers(bool& alt, bool& ctrl, bool& shift) {
    alt = is_down(kLeftAlt) || is_down(kRightAlt);
    ctrl = is_down(kLeftCtrl) || is_down(kRightCtrl);
    shift = is_down(kLeftShift) || is_down(kRightShift);
}

void SdlKeyboardSource::feed(const WindowEvent& event) {
    switch (event.type) {
        case WindowEventType::KeyDown:
        case WindowEventType::KeyUp:
            on_key(event.scan_code, event.type == WindowEventType::KeyDown, event.repeat);
            break;
        case WindowEventType::TextInput:
            on_text(event.text);
            break;
        case WindowEventType::Deactivated:
            on_deactivated();
            break;
        case WindowEventType::Activated:
            inactive_ = false;
            break;
        default:
            break;
    }
}

void SdlKeyboardSource::on_key(int sdl_scan_code, bool down, bool repeat) {
    // Whatever comes next, a text no longer belongs to an earlier press.
    text_target_ = -1;
    if (inactive_) return;
    uint8_t key = key_number_of_scan_code(sdl_scan_code);
    if (key == 0) return;
    // A repeat of a key not known as held is its press: the first press came
    // while another window had the keyboard.
    repeat = down && repeat && is_down(key);
    state_[key] = down ? kKeyDownBit : 0;
    if (record_count_ == kKeyBufferSize) {
        overflow_ = true;
        return;
    }
    KeyRecord& record = records_[record_count_];
    record = KeyRecord();
    record.scan_code = key;
    record.down = down;
    record.repeat = repeat;
    modifiers(record.alt, record.ctrl, record.shift);
    if (down) text_target_ = record_count_;
    ++record_count_;
}

void SdlKeyboardSource::on_text(const char* utf8) {
    int32_t target = text_target_;
    text_target_ = -1;
    uint32_t code_point = 0;
    if (target < 0 || !first_code_point(utf8, code_point)) return;
    // One key makes one character; anything after the first (an input
    // method's whole word) has no key of its own and is not reported.
    KeyText& text = records_[target].text;
    if (code_point < 0x10000) {
        text.count = 1;
        text.units[0] = static_cast<uint16_t>(code_point);
        return;
    }
    // A character outside the basic plane takes two units, but a count of 2
    // says "dead key" to the reader: the units are kept and the count stays
    // 0, so the press reads as one without a character.
    code_point -= 0x10000;
    text.count = 0;
    text.units[0] = static_cast<uint16_t>(0xD800 + (code_point >> 10));
    text.units[1] = static_cast<uint16_t>(0xDC00 + (code_point & 0x3FF));
}

void SdlKeyboardSource::on_deactivated() {
    // While another application has the keyboard, no key can be known.
    inactive_ = true;
    std::fill(std::begin(state_), std::end(state_), 0);
    record_count_ = 0;
    overflow_ = false;
    text_target_ = -1;
}

}  // namespace platform
