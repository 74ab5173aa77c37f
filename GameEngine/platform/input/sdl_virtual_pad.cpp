/*
 * Creates a game controller in software through SDL's virtual joystick interface and drives its
 * buttons and axes. attach starts SDL's controller support, registers the device and opens it; the
 * setters write to the open joystick and fail without one; detach undoes these steps. SDL holds a
 * pointer to the VirtualPad for its rumble callback, so the object must stay in place while
 * attached.
 */
#include "platform/input/sdl_virtual_pad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// SDL lays a virtual controller's buttons and axes out in its own button and
// axis order.
int button_index(PadButton button) {
    switch (button) {
        case kPadDpadUp:
            return SDL_CONTROLLER_BUTTON_DPAD_UP;
        case kPadDpadDown:
            return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
        case kPadDpadLeft:
            return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
        case kPadDpadRight:
            return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        case kPadStart:
            return SDL_CONTROLLER_BUTTON_START;
        case kPadBack:
            return SDL_CONTROLLER_BUTTON_BACK;
        case kPadLeftThumb:
            return SDL_CONTROLLER_BUTTON_LEFTSTICK;
        case kPadRightThumb:
            return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
        case kPadLeftShoulder:
            return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
        case kPadRightShoulder:
            return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
        case kPadA:
            return SDL_CONTROLLER_BUTTON_A;
        case kPadB:
            return SDL_CONTROLLER_BUTTON_B;
        case kPadX:
            return SDL_CONTROLLER_BUTTON_X;
        case kPadY:
            return SDL_CONTROLLER_BUTTON_Y;
    }
    // Reached by a value that is no single listed button, such as two bits combined; set_button
    // then returns false.
    return -1;
}

int axis_index(VirtualPadAxis axis) {
    switch (axis) {
        case VirtualPadAxis::LeftX:
            return SDL_CONTROLLER_AXIS_LEFTX;
        case VirtualPadAxis::LeftY:
            return SDL_CONTROLLER_AXIS_LEFTY;
        case VirtualPadAxis::RightX:
            return SDL_CONTROLLER_AXIS_RIGHTX;
        case VirtualPadAxis::RightY:
            return SDL_CONTROLLER_AXIS_RIGHTY;
        case VirtualPadAxis::LeftTrigger:
            return SDL_CONTROLLER_AXIS_TRIGGERLEFT;
        case VirtualPadAxis::RightTrigger:
            return SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    }
    return -1;
}

bool is_trigger(VirtualPadAxis axis) {
    return axis == VirtualPadAxis::LeftTrigger || axis == VirtualPadAxis::RightTrigger;
}

// A virtual trigger reports the joystick's whole range, which SDL spreads
// over the trigger's 0..32767.
Sint16 raw_trigger(int16_t value) {
    // Stretches 0..32767 over -32768..32767: 0 gives -32768, 16384 gives 1 and 32767 gives 32767.
    // Negative input counts as released.
    long raw = std::lround(std::max<int>(value, 0) * 65535.0 / 32767.0) - 32768;
    return static_cast<Sint16>(raw);
}

}  // namespace

VirtualPad::~VirtualPad() {
    detach();
}

// SDL passes back the userdata set in attach as self. Returning 0 reports success, so the sender
// takes the vibration as accepted.
int VirtualPad::rumble(void* self, uint16_t low, uint16_t high) {
    auto* pad = static_cast<VirtualPad*>(self);
    pad->motors_[0] = low;
    pad->motors_[1] = high;
    return 0;
}

bool VirtualPad::attach() {
    // A second attach takes no further start of the subsystem, which keeps attach and the single
    // quit in detach balanced.
    if (attached()) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Full button and axis counts make every index from button_index and axis_index exist on the
    // device.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual pad";
    desc.userdata = this;
    desc.Rumble = &VirtualPad::rumble;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    // Covers both failures, since joystick_ was null on entry: no device made, or one made that
    // does not open. Only the second leaves a device to remove.
    if (!joystick_) {
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        return false;
    }
    motors_[0] = motors_[1] = 0;
    // A raw 0 would be a half-pulled trigger; released is -32768, which set_axis works out. The
    // sticks need nothing, as their centre is 0.
    set_axis(VirtualPadAxis::LeftTrigger, 0);
    set_axis(VirtualPadAxis::RightTrigger, 0);
    return true;
}

void VirtualPad::detach() {
    if (!joystick_) return;
    // Read before closing, since the handle is not valid afterwards and the id is what finds the
    // device again.
    SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    // Devices plugged in since may have moved it to another index.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == id) {
            SDL_JoystickDetachVirtual(index);
            break;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool VirtualPad::set_button(PadButton button, bool down) {
    int index = button_index(button);
    if (!joystick_ || index < 0) return false;
    return SDL_JoystickSetVirtualButton(joystick_, index, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool VirtualPad::set_axis(VirtualPadAxis axis, int16_t value) {
    int index = axis_index(axis);
    if (!joystick_ || index < 0) return false;
    // Only triggers are converted; a stick value already has the raw range.
    Sint16 raw = is_trigger(axis) ? raw_trigger(value) : value;
    return SDL_JoystickSetVirtualAxis(joystick_, index, raw) == 0;
}

}  // namespace platform
