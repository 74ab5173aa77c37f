#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/input/input_sources.h"

struct _SDL_GameController;

namespace platform {

// Trigger and stick thresholds of the keystroke queue, in the pad state's
// units.
constexpr uint8_t kPadTriggerThreshold = 30;
constexpr int kPadLeftThumbDeadZone = 7849;
constexpr int kPadRightThumbDeadZone = 8689;
// A held trigger or stick direction repeats after the first delay, then at
// the interval.
constexpr uint64_t kPadRepeatDelayMs = 400;
constexpr uint64_t kPadRepeatIntervalMs = 100;

// Turns successive pad states into keystrokes: trigger presses, and the
// eight directions of each stick, with their repeats while held.
class PadKeystrokeQueue {
public:
    // Compares with the state seen last and queues what changed.
    void update(const PadState& state, uint64_t now_ms);
    bool pop(PadKeystroke& keystroke);
    // Forgets every held key and queued keystroke, without releases.
    void reset();

private:
    struct Held {
        uint16_t key = 0;  // 0 when nothing is held
        uint64_t next_repeat_ms = 0;
    };
    void follow(Held& held, uint16_t key, uint64_t now_ms);
    void push(uint16_t key, uint16_t flags);

    // Left trigger, right trigger, left stick, right stick.
    Held held_[4];
    std::deque<PadKeystroke> queue_;
};

// The first game controller SDL knows, as pad user 0.
class SdlPadSource : public PadSource {
public:
    using Clock = std::function<uint64_t()>;
    // Milliseconds of a monotonic clock; SDL's tick count when empty.
    explicit SdlPadSource(Clock clock = Clock());
    ~SdlPadSource() override;
    SdlPadSource(const SdlPadSource&) = delete;
    SdlPadSource& operator=(const SdlPadSource&) = delete;

    // Starts SDL's game controller support and opens a controller present.
    void start() override;
    bool get_state(uint32_t user, PadState& state) override;
    bool get_keystroke(uint32_t user, PadKeystroke& keystroke) override;
    bool set_vibration(uint32_t user, uint16_t left, uint16_t right) override;

    // Stops the motors, closes the controller and lets go of SDL's game
    // controller support; the next call starts again.
    void shut_down();

private:
    // Reads the controller into `state` and feeds the keystroke queue; false
    // and a zero state without a controller.
    bool poll(PadState& state);
    bool find_controller();
    void forget_controller();
    uint64_t now_ms() const;

    Clock clock_;
    bool started_ = false;
    bool start_failed_ = false;
    _SDL_GameController* controller_ = nullptr;
    PadKeystrokeQueue keystrokes_;
    uint16_t motor_left_ = 0;
    uint16_t motor_right_ = 0;
    uint64_t motors_issued_ms_ = 0;
};

}  // namespace platform
