#pragma once

#include <cstdint>

// The animation control's action values by name, from 0 "none".
inline constexpr const char* kAcActionNames[] = {
    "none",       "open",      "knock",     "glass",      "pick",       "greeting",  "sign",
    "look",       "speak",     "listen",    "take_floor", "take_table", "take_wall", "take_up",
    "take_front", "open_door", "put_floor", "put_table",  "put_wall",   "put_up",
};

// What the animation control matches its rules against.
struct AnimCtrlState {
    int32_t stance = 0;
    int32_t values[2] = {0, 0};
    // Set whenever a value changes, so the next update picks new rules.
    bool changed = false;
};

// A character's animation control. Its rules come with the animation code;
// until then switching and updating do nothing.
class AnimCtrl {
public:
    // Stances at or above this are not animation states.
    static constexpr int32_t kStanceCount = 4;

    virtual ~AnimCtrl() = default;

    // Switches the control on or off.
    virtual void enable(bool /*on*/) {}
    // Chooses the rules that match the state and queues their sequences.
    virtual void update() {}

    AnimCtrlState state;
};
