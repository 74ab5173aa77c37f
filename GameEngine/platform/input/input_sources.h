#pragma once

#include <cstdint>
#include <memory>

namespace platform {

struct WindowEvent;

// What a call on an input source answered, in the terms the input devices
// expect of a keyboard or pad service.
enum class InputResult : uint8_t {
    Ok,
    // Records were lost; the ones returned are the first that fit.
    BufferOverflow,
    // The device must be acquired again.
    InputLost,
    NotAcquired,
    // Another application is in front: the device cannot be acquired now.
    OtherAppHasPriority,
    Failed,
};

// ---- Keyboard: scan codes are the engine's key numbers (PC set 1 with the
// extended keys at 0x80 + code, as the button table reads them).

constexpr int kKeyStateSize = 256;
// Bit 7 of a key's state byte is set while the key is down.
constexpr uint8_t kKeyDownBit = 0x80;
// Room for buffered key records between two polls: enough for everything
// typed fast while one slow frame runs, so no key and no character is lost.
constexpr int kKeyBufferSize = 256;

// What a key produces in the current layout: 0 units (none), 1 (a
// character) or 2 (a dead key, the first unit its spacing form).
struct KeyText {
    int32_t count = 0;
    uint16_t units[3] = {};
};

struct KeyRecord {
    uint8_t scan_code = 0;
    bool down = false;
    // A press the system repeats while the key is held (its text again).
    bool repeat = false;
    // What the press produced; empty for releases.
    KeyText text;
    // The modifiers held just after the change, so a burst of keys read in
    // one poll keeps each key's own (Alt+Enter with Alt let go in the same
    // frame is still Alt+Enter).
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

class KeyboardSource {
public:
    virtual ~KeyboardSource() = default;
    // Takes the device for the game; OtherAppHasPriority while the window is
    // not in front.
    virtual InputResult acquire() = 0;
    // The state byte of every key now.
    virtual InputResult get_state(uint8_t (&state)[kKeyStateSize]) = 0;
    // The key changes since the last call, oldest first, at most `room`;
    // `count` receives how many were written.
    virtual InputResult get_records(KeyRecord* records, int32_t room, int32_t& count) = 0;
    // What the key produces in the current layout and modifier state, for
    // keys reported without a record.
    virtual KeyText translate(uint8_t scan_code) = 0;
    // The system's own view of the modifiers.
    virtual void modifiers(bool& alt, bool& ctrl, bool& shift) = 0;
};

// The precomposed form of a letter and a combining mark (U+0300..U+036F);
// 0 when the two do not compose.
uint16_t compose_precomposed(uint16_t letter, uint16_t combining);

// ---- Pad: the first game controller, in the layout of the pad service the
// devices read.

enum PadButton : uint16_t {
    kPadDpadUp = 0x0001,
    kPadDpadDown = 0x0002,
    kPadDpadLeft = 0x0004,
    kPadDpadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

struct PadState {
    uint16_t buttons = 0;
    uint8_t left_trigger = 0;
    uint8_t right_trigger = 0;
    // Up and right are positive.
    int16_t thumb_lx = 0;
    int16_t thumb_ly = 0;
    int16_t thumb_rx = 0;
    int16_t thumb_ry = 0;
};

// Virtual keys of the keystroke queue.
enum PadKey : uint16_t {
    kPadKeyLeftTrigger = 0x5806,
    kPadKeyRightTrigger = 0x5807,
    kPadKeyLThumbUp = 0x5820,
    kPadKeyLThumbDown = 0x5821,
    kPadKeyLThumbRight = 0x5822,
    kPadKeyLThumbLeft = 0x5823,
    kPadKeyLThumbUpLeft = 0x5824,
    kPadKeyLThumbUpRight = 0x5825,
    kPadKeyLThumbDownRight = 0x5826,
    kPadKeyLThumbDownLeft = 0x5827,
    kPadKeyRThumbUp = 0x5830,
    kPadKeyRThumbDown = 0x5831,
    kPadKeyRThumbRight = 0x5832,
    kPadKeyRThumbLeft = 0x5833,
    kPadKeyRThumbUpLeft = 0x5834,
    kPadKeyRThumbUpRight = 0x5835,
    kPadKeyRThumbDownRight = 0x5836,
    kPadKeyRThumbDownLeft = 0x5837,
};

enum PadKeystrokeFlag : uint16_t {
    kPadKeystrokeDown = 0x1,
    kPadKeystrokeUp = 0x2,
    kPadKeystrokeRepeat = 0x4,
};

struct PadKeystroke {
    uint16_t virtual_key = 0;
    uint16_t flags = 0;
};

class PadSource {
public:
    virtual ~PadSource() = default;
    // Readies the device support ahead of the first read, so that the first
    // frame does not pay for it.
    virtual void start() {}
    // False when no pad answers for the user index.
    virtual bool get_state(uint32_t user, PadState& state) = 0;
    // The next queued keystroke; false when none is queued.
    virtual bool get_keystroke(uint32_t user, PadKeystroke& keystroke) = 0;
    // Motor speeds 0..65535, held until the next call.
    virtual bool set_vibration(uint32_t user, uint16_t left, uint16_t right) = 0;
};

// ---- The sources the game reads: the system's, unless a test installed its
// own (null puts the system's back). Not owned.
KeyboardSource& keyboard_source();
void install_keyboard_source(KeyboardSource* source);
PadSource& pad_source();
void install_pad_source(PadSource* source);

// Stops the system pad's motors and lets go of the controller and of SDL's
// game controller support, for the end of the session; using the pad again
// starts over.
void shut_down_system_pad();

// The window's events that the system keyboard needs: key changes, text,
// activation. Other events are ignored.
void feed_keyboard_event(const WindowEvent& event);

}  // namespace platform
