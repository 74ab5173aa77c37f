#pragma once

#include <cstdint>

#include "platform/input/input_sources.h"

struct _SDL_Joystick;

namespace platform {

enum class VirtualPadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };

// Test mode: a game controller made in software, which the pad source finds
// and reads as it would a real one, without any device on the machine.
class VirtualPad {
public:
    VirtualPad() = default;
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // Plugs the controller in, released and centred; false (SDL's reason in
    // SDL_GetError) when SDL cannot make one.
    bool attach();
    // Pulls it out.
    void detach();
    bool attached() const { return joystick_ != nullptr; }

    // The pad source sees a change on its next read.
    bool set_button(PadButton button, bool down);
    // In the controller's own units: sticks -32768..32767 with the vertical
    // axes growing downwards, triggers 0..32767.
    bool set_axis(VirtualPadAxis axis, int16_t value);

    // The motor speeds the controller was last asked for.
    uint16_t low_frequency_motor() const { return motors_[0]; }
    uint16_t high_frequency_motor() const { return motors_[1]; }

private:
    static int rumble(void* self, uint16_t low, uint16_t high);

    _SDL_Joystick* joystick_ = nullptr;
    uint16_t motors_[2] = {};
};

}  // namespace platform
