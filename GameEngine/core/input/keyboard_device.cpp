#include <algorithm>
#include <stdexcept>

#include "core/input/input_devices.h"
#include "platform/input/input_sources.h"

namespace InputSystem {

namespace {

using platform::InputResult;

// While the keyboard reports lost input, Acquire is tried at most this often
// in one poll.
constexpr int32_t kAcquireTries = 16;

constexpr uint8_t kLeftControl = 0x1D;
constexpr uint8_t kRightControl = 0x9D;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kLeftAlt = 0x38;
constexpr uint8_t kRightAlt = 0xB8;

// The combining mark a dead key's spacing form stands for.
uint16_t combining_form(uint16_t spacing) {
    switch (spacing) {
        case 0x005E:
            return 0x0302;
        case 0x0060:
            return 0x0300;
        case 0x00A8:
            return 0x0308;
        case 0x00B4:
            return 0x0301;
        case 0x00B8:
            return 0x0327;
        default:
            return spacing;
    }
}

// The keypad types its digits whatever the Num Lock state.
uint32_t keypad_digit(uint8_t scan_code) {
    switch (scan_code) {
        case 0x47:
            return '7';
        case 0x48:
            return '8';
        case 0x49:
            return '9';
        case 0x4B:
            return '4';
        case 0x4C:
            return '5';
        case 0x4D:
            return '6';
        case 0x4F:
            return '1';
        case 0x50:
            return '2';
        case 0x51:
            return '3';
        case 0x52:
            return '0';
        default:
            return 0;
    }
}

}  // namespace

class keyboard_platform_t {
public:
    explicit keyboard_platform_t(platform::KeyboardSource& source) : source(source) {}

    // Reads the key states and recomputes the modifier word from them.
    void snapshot() {
        // A refused read leaves what the source wrote, or the last states
        // when it wrote nothing.
        uint8_t fresh[platform::kKeyStateSize];
        std::copy(state.begin(), state.end(), std::begin(fresh));
        const InputResult result = source.get_state(fresh);
        if (result == InputResult::InputLost || result == InputResult::NotAcquired) {
            source.acquire();
            source.get_state(fresh);
        }
        std::copy(std::begin(fresh), std::end(fresh), state.begin());
        const auto down = [this](uint8_t code) { return (state[code] & platform::kKeyDownBit) != 0; };
        modifiers = 0;
        if (down(kLeftControl) || down(kRightControl)) modifiers |= kModifierCtrl;
        if (down(kLeftShift) || down(kRightShift)) modifiers |= kModifierShift;
        if (down(kLeftAlt) || down(kRightAlt)) modifiers |= kModifierAlt;
    }

    // The character of what the layout made of a key; a dead key waits for
    // the next key that types one.
    uint32_t character_of(const platform::KeyText& text, uint8_t scan_code) {
        switch (text.count) {
            case 0:
                return keypad_digit(scan_code);
            case 1: {
                if (pending_dead_key == 0) return text.units[0];
                const uint16_t combining = pending_dead_key;
                pending_dead_key = 0;
                return platform::compose_precomposed(text.units[0], combining);
            }
            case 2:
                pending_dead_key = combining_form(text.units[0]);
                return 0;
            default:
                return 0;
        }
    }

    platform::KeyboardSource& source;
    bool focus_lost = false;
    std::array<uint8_t, 256> state = {};
    // Whether the listeners last heard of each key as down.
    std::array<bool, 256> delivered = {};
    uint16_t pending_dead_key = 0;
    uint32_t modifiers = 0;
    std::array<std::shared_ptr<keyboard_t::key_listener_t>, kListenerSlots> listeners;
};

keyboard_t::keyboard_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<keyboard_platform_t>(platform::keyboard_source())) {
    platform_->source.acquire();
}

keyboard_t::~keyboard_t() = default;

void keyboard_t::update() {
    keyboard_platform_t& keyboard = *platform_;
    keyboard.snapshot();
    platform::KeyRecord records[platform::kKeyBufferSize];
    int32_t count = 0;
    const InputResult result = keyboard.source.get_records(records, platform::kKeyBufferSize, count);
    if (result != InputResult::Ok && result != InputResult::BufferOverflow) {
        InputResult acquired = keyboard.source.acquire();
        if (acquired == InputResult::OtherAppHasPriority) {
            keyboard.focus_lost = true;
            return;
        }
        for (int32_t tries = 1; acquired == InputResult::InputLost && tries < kAcquireTries; ++tries)
            acquired = keyboard.source.acquire();
        return;
    }

    count = std::clamp(count, 0, platform::kKeyBufferSize);
    for (int32_t i = 0; i < count; ++i) {
        const platform::KeyRecord& record = records[i];
        const uint32_t held = (record.alt ? kModifierAlt : 0) | (record.ctrl ? kModifierCtrl : 0) |
                              (record.shift ? kModifierShift : 0);
        deliver(record.scan_code, keyboard.character_of(record.text, record.scan_code), record.down, held,
                record.repeat);
    }
    // Lost records or keys changed while another application had the
    // keyboard: the fresh states tell what the listeners missed.
    if (result == InputResult::BufferOverflow || keyboard.focus_lost) {
        resynchronise();
        keyboard.focus_lost = false;
    }
}

void keyboard_t::resynchronise() {
    keyboard_platform_t& keyboard = *platform_;
    keyboard.snapshot();
    for (int32_t code = 0; code < platform::kKeyStateSize; ++code) {
        const uint8_t scan_code = static_cast<uint8_t>(code);
        const bool down = (keyboard.state[code] & platform::kKeyDownBit) != 0;
        if (down == keyboard.delivered[code]) continue;
        bool alt = false;
        bool ctrl = false;
        bool shift = false;
        keyboard.source.modifiers(alt, ctrl, shift);
        const uint32_t held =
            (alt ? kModifierAlt : 0) | (ctrl ? kModifierCtrl : 0) | (shift ? kModifierShift : 0);
        deliver(scan_code, keyboard.character_of(keyboard.source.translate(scan_code), scan_code), down,
                held);
    }
}

void keyboard_t::release_keys() {
    keyboard_platform_t& keyboard = *platform_;
    for (int32_t code = 0; code < platform::kKeyStateSize; ++code) {
        if (keyboard.delivered[code]) deliver(static_cast<uint8_t>(code), 0, false, 0);
    }
    // A release a disabled keyboard dropped is gone with the focus as well.
    keyboard.delivered.fill(false);
    keyboard.state.fill(0);
    keyboard.modifiers = 0;
    keyboard.pending_dead_key = 0;
    keyboard.focus_lost = true;
}

void keyboard_t::deliver(uint8_t scan_code, uint32_t character, bool press, uint32_t held, bool repeat) {
    // A release never switches the input type.
    if (press ? !accepts_event(device_kind_t::keyboard) : !is_enabled()) return;
    keyboard_platform_t& keyboard = *platform_;
    key_event_t event;
    event.scan_code = scan_code;
    event.character = character;
    event.alt = (held & kModifierAlt) != 0;
    event.ctrl = (held & kModifierCtrl) != 0;
    event.shift = (held & kModifierShift) != 0;
    // The repeat of a key the listeners did not hear pressed is its press.
    event.repeat = press && repeat && keyboard.delivered[scan_code];
    if (press) {
        keyboard.modifiers |= held;
    } else {
        keyboard.modifiers &= held | ~(kModifierAlt | kModifierCtrl | kModifierShift);
    }
    keyboard.delivered[scan_code] = press;
    // The key goes to the listeners attached when it came: one that a listener
    // attaches while it is called hears the keys after it. So the key that
    // opens the console does not also reach the console and close it again.
    const auto listeners = keyboard.listeners;
    for (const std::shared_ptr<key_listener_t>& listener : listeners) {
        if (!listener) continue;
        if (press) {
            listener->on_key_pressed(event);
        } else {
            listener->on_key_released(event);
        }
    }
}

void keyboard_t::set_listener(int32_t slot, std::shared_ptr<key_listener_t> listener) {
    if (slot < 0 || slot >= kListenerSlots) throw std::logic_error("InputSystem::keyboard_t::set_listener");
    platform_->listeners[slot] = std::move(listener);
}

uint32_t keyboard_t::get_modifiers() const {
    return platform_->modifiers;
}

const std::array<uint8_t, 256>& keyboard_t::key_state() const {
    return platform_->state;
}

}  // namespace InputSystem
