/*
 * Polls one SDL game controller and turns it into pad state, keystrokes and vibration for user 0.
 * get_state and get_keystroke both run poll, which looks for a controller, fills the state, feeds
 * the keystroke queue and renews a running vibration. Nothing advances between calls: key repeats,
 * unplugging and rumble renewal are noticed only when a caller asks. The controller handle, the
 * held keys and the motor speeds are dropped together, so the next controller starts fresh.
 */
#include "platform/input/sdl_pad_source.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/system/layer_log.h"

namespace platform {

namespace {

// Keystrokes nobody reads are not kept forever.
constexpr size_t kKeystrokeQueueSize = 32;
// SDL ends a rumble after a duration of its own bound; a held vibration is
// asked for again well before it runs out.
constexpr uint32_t kRumbleDurationMs = 60000;
// Renewal happens only inside poll, so a vibration outlives its 60 seconds only if a poll falls in
// the second half of them.
constexpr uint64_t kRumbleRenewMs = 30000;

// Offsets from a stick's "up" key, in the order of the PadKey codes.
enum Direction : uint16_t { kUp, kDown, kRight, kLeft, kUpLeft, kUpRight, kDownRight, kDownLeft };

// The stick's key for its position (up positive); 0 inside the dead zone.
// Each direction covers 45 degrees around its axis or diagonal.
uint16_t stick_key(int x, int y, int dead_zone, uint16_t up_key) {
    // 64 bits because two axes at -32768 give a sum of squares of 2147483648, one more than an int
    // holds.
    int64_t x64 = x, y64 = y;
    if (x64 * x64 + y64 * y64 <= int64_t{dead_zone} * dead_zone) return 0;
    // tan(22.5 degrees) is about 0.4142.
    int64_t ax = std::abs(x64), ay = std::abs(y64);
    uint16_t direction;
    // Integer form of ay / ax <= 0.4142. With x = 20000, y = 5000 the test is 50000000 <=
    // 82840000, so the key is right; with y = 10000 neither this test nor the next holds and the
    // key is up-right.
    if (ay * 10000 <= ax * 4142) {
        direction = x > 0 ? kRight : kLeft;
    } else if (ax * 10000 <= ay * 4142) {
        direction = y > 0 ? kUp : kDown;
    } else if (y > 0) {
        direction = x > 0 ? kUpRight : kUpLeft;
    } else {
        direction = x > 0 ? kDownRight : kDownLeft;
    }
    // Needs the eight key codes of a stick to be consecutive in Direction order: up-right is
    // up_key + 5.
    return static_cast<uint16_t>(up_key + direction);
}

struct ButtonMapping {
    SDL_GameControllerButton sdl;
    uint16_t bit;
};

constexpr ButtonMapping kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kPadA},
    {SDL_CONTROLLER_BUTTON_B, kPadB},
    {SDL_CONTROLLER_BUTTON_X, kPadX},
    {SDL_CONTROLLER_BUTTON_Y, kPadY},
};

// SDL's triggers run 0..32767; the pad's 0..255.
uint8_t trigger_value(Sint16 value) {
    int clamped = std::clamp<int>(value, 0, 32767);
    // Adding half the divisor rounds to nearest: 64 gives 0, 65 gives 1 and 32767 gives 255.
    return static_cast<uint8_t>((clamped * 255 + 16383) / 32767);
}

// SDL's vertical axes grow downwards; the pad's upwards.
int16_t upward(Sint16 value) {
    // Negating -32768 gives 32768, which an int16_t cannot hold, so it becomes 32767.
    return static_cast<int16_t>(std::clamp(-static_cast<int>(value), -32768, 32767));
}

}  // namespace

// ---- PadKeystrokeQueue

void PadKeystrokeQueue::update(const PadState& state, uint64_t now_ms) {
    // Each input has its own slot, so a trigger and both sticks can be held and repeat
    // independently. A trigger at exactly the threshold of 30 still counts as released.
    follow(held_[0], state.left_trigger > kPadTriggerThreshold ? kPadKeyLeftTrigger : 0, now_ms);
    follow(held_[1], state.right_trigger > kPadTriggerThreshold ? kPadKeyRightTrigger : 0, now_ms);
    follow(held_[2], stick_key(state.thumb_lx, state.thumb_ly, kPadLeftThumbDeadZone, kPadKeyLThumbUp),
           now_ms);
    follow(held_[3], stick_key(state.thumb_rx, state.thumb_ry, kPadRightThumbDeadZone, kPadKeyRThumbUp),
           now_ms);
}

// Moves one slot to the key seen now, where 0 means nothing held. An unchanged key can only
// repeat; a changed one queues a release, a press or both.
void PadKeystrokeQueue::follow(Held& held, uint16_t key, uint64_t now_ms) {
    if (key == held.key) {
        if (key != 0 && now_ms >= held.next_repeat_ms) {
            push(key, kPadKeystrokeDown | kPadKeystrokeRepeat);
            // One repeat per look, however long since the last.
            held.next_repeat_ms = now_ms + kPadRepeatIntervalMs;
        }
        return;
    }
    // The release goes first: a stick rolled from up to up-right queues up released, then up-right
    // pressed.
    if (held.key != 0) push(held.key, kPadKeystrokeUp);
    held.key = key;
    if (key != 0) {
        push(key, kPadKeystrokeDown);
        // Pressed at 1000 ms, the key first repeats at 1400 ms; if that look comes only at 1450,
        // the next repeat is due at 1550.
        held.next_repeat_ms = now_ms + kPadRepeatDelayMs;
    }
}

void PadKeystrokeQueue::push(uint16_t key, uint16_t flags) {
    // When 32 keystrokes wait, the new one is dropped and the older ones stay. The slot in follow
    // still moves on.
    if (queue_.size() >= kKeystrokeQueueSize) return;
    queue_.push_back(PadKeystroke{key, flags});
}

bool PadKeystrokeQueue::pop(PadKeystroke& keystroke) {
    if (queue_.empty()) return false;
    keystroke = queue_.front();
    queue_.pop_front();
    return true;
}

void PadKeystrokeQueue::reset() {
    for (Held& held : held_) held = Held();
    queue_.clear();
}

// ---- SdlPadSource

SdlPadSource::SdlPadSource(Clock clock) : clock_(std::move(clock)) {}

SdlPadSource::~SdlPadSource() {
    shut_down();
}

uint64_t SdlPadSource::now_ms() const {
    return clock_ ? clock_() : SDL_GetTicks64();
}

void SdlPadSource::shut_down() {
    // Has to come before forget_controller, which closes the handle and zeroes the speeds tested
    // here.
    if (controller_ && (motor_left_ != 0 || motor_right_ != 0))
        SDL_GameControllerRumble(controller_, 0, 0, 0);
    forget_controller();
    // SDL counts subsystem starts, so this gives back only the one start find_controller made.
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
    start_failed_ = false;
}

// Resetting the queue and the speeds keeps a later controller from inheriting held keys or a
// renewed vibration.
void SdlPadSource::forget_controller() {
    if (controller_) SDL_GameControllerClose(controller_);
    controller_ = nullptr;
    keystrokes_.reset();
    motor_left_ = motor_right_ = 0;
}

bool SdlPadSource::find_controller() {
    if (!started_) {
        // A machine without game controller support asks once, says so once.
        if (start_failed_) return false;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            start_failed_ = true;
            layer_log("Pad: game controllers are not available: %s", SDL_GetError());
            return false;
        }
        started_ = true;
    }
    // Reads the devices and notices those added and removed.
    SDL_GameControllerUpdate();
    // Checked after the update, which is what notices a removal. The search below then runs in the
    // same call, so another controller can take over at once.
    if (controller_ && !SDL_GameControllerGetAttached(controller_)) forget_controller();
    if (controller_) return true;
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // Joysticks SDL has no controller mapping for are passed over.
        if (!SDL_IsGameController(index)) continue;
        controller_ = SDL_GameControllerOpen(index);
        if (controller_) {
            // A controller just opened reads its triggers as released until
            // SDL's next look at the device.
            SDL_GameControllerUpdate();
            return true;
        }
        layer_log("Pad: game controller %d does not open: %s", index, SDL_GetError());
    }
    return false;
}

bool SdlPadSource::poll(PadState& state) {
    state = PadState();
    if (!find_controller()) return false;
    for (const ButtonMapping& button : kButtons) {
        if (SDL_GameControllerGetButton(controller_, button.sdl)) state.buttons |= button.bit;
    }
    state.left_trigger =
        trigger_value(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.right_trigger =
        trigger_value(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.thumb_lx = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX);
    state.thumb_ly = upward(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
    state.thumb_rx = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX);
    state.thumb_ry = upward(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY));

    uint64_t now = now_ms();
    keystrokes_.update(state, now);
    // A vibration issued at 5000 ms is sent again by the first poll at or after 35000 ms.
    if ((motor_left_ != 0 || motor_right_ != 0) && now - motors_issued_ms_ >= kRumbleRenewMs) {
        SDL_GameControllerRumble(controller_, motor_left_, motor_right_, kRumbleDurationMs);
        motors_issued_ms_ = now;
    }
    return true;
}

void SdlPadSource::start() {
    find_controller();
}

bool SdlPadSource::get_state(uint32_t user, PadState& state) {
    state = PadState();
    return user == 0 && poll(state);
}

// Polls before popping, so a key pressed just now can be returned by this same call. One call
// hands out one keystroke, oldest first.
bool SdlPadSource::get_keystroke(uint32_t user, PadKeystroke& keystroke) {
    keystroke = PadKeystroke();
    PadState state;
    if (user != 0 || !poll(state)) return false;
    return keystrokes_.pop(keystroke);
}

bool SdlPadSource::set_vibration(uint32_t user, uint16_t left, uint16_t right) {
    if (user != 0 || !find_controller()) return false;
    // The left motor is the heavy, low-frequency one.
    if (SDL_GameControllerRumble(controller_, left, right, kRumbleDurationMs) != 0) return false;
    // Remembered only once SDL has accepted them, so a refused request is not renewed. Two zero
    // speeds end the renewal.
    motor_left_ = left;
    motor_right_ = right;
    motors_issued_ms_ = now_ms();
    return true;
}

}  // namespace platform
