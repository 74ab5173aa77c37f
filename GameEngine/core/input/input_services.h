#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"

class CurrentTime;
class ModelController;

namespace InputSystem {
class ConsoleControl;
class InputBoxControl;
}  // namespace InputSystem
struct ScriptEvent;

namespace InputSystem {

// What the input system asks of the game beyond the camera services. The
// application installs the real one; without one the settings keep their
// defaults, no script event is posted and the camera mode stays.
class InputServices : public EngineSingleton<InputServices> {
public:
    virtual ~InputServices() = default;

    // The settings' input type: 1 gamepad, 2 mouse and keyboard.
    virtual int32_t stored_input_type() { return 2; }
    virtual void store_input_type(int32_t /*type*/) {}
    // "mouse" and "camera" of section "sense" (0.01 stored back when 0 or
    // less); "invert_camera_x", "invert_camera_y" of section "camera".
    virtual float mouse_sensitivity() { return 0.01f; }
    virtual float camera_sensitivity() { return 0.01f; }
    virtual bool invert_camera_x() { return false; }
    virtual bool invert_camera_y() { return false; }
    // As the root switches its camera mode.
    virtual void set_camera_mode(int32_t /*mode*/, const CurrentTime& /*time*/) {}
    // Logs the call under the label and queues it for the next idle pass.
    virtual bool add_script_event(ScriptEvent& /*event*/, const char* /*label*/) { return false; }
    // Moves the system cursor to the point of the 1024x768 virtual screen.
    virtual void set_cursor_position(float /*x*/, float /*y*/) {}
    // Where the system's pointer is now, on the 1024x768 virtual screen,
    // whatever motion was reported; false when the window cannot say (none,
    // not active, or the pointer outside its client area).
    virtual bool pointer_place(float& /*x*/, float& /*y*/) { return false; }
};

// The installed services, else ones that keep the defaults described above.
InputServices& input_services();

// What the input system asks of the 2D overlay; installed by the overlay
// owner. Without one the pointer buttons reach no still frame and the console
// and input-box keys act on nothing.
class InputOverlayHooks : public EngineSingleton<InputOverlayHooks> {
public:
    virtual ~InputOverlayHooks() = default;
    virtual void on_primary_button(bool /*pressed*/) {}
    virtual void on_secondary_button(bool /*pressed*/) {}
    virtual ConsoleControl* console() { return nullptr; }
    virtual InputBoxControl* input_box() { return nullptr; }
};

// The main character's controller: none without a main character or when
// its model has none; a handle that names no object logs "Can't get main
// controller: Set main character first".
ModelController* main_controller();

}  // namespace InputSystem
