#pragma once

#include "core/foundation/singleton.h"

namespace platform {
class Window;
}

// What the render device needs of the save core: the script events around a
// rebuild of the device's resources. The save core installs itself here.
class DeviceReloadEvents : public EngineSingleton<DeviceReloadEvents> {
public:
    virtual ~DeviceReloadEvents() = default;
    // Progress to 0 and "game.onStartReload".
    virtual void signal_start_reload() = 0;
    // "game.onFinishReload".
    virtual void signal_finish_reload() = 0;
};

// What the render device needs of the main window: the window it draws into,
// its messages handled while the device is being created, and a place for the
// window that had the input focus before the device's window took it. The
// main window installs itself here.
class DeviceWindowHost : public EngineSingleton<DeviceWindowHost> {
public:
    virtual ~DeviceWindowHost() = default;
    // Null while the window does not exist.
    virtual platform::Window* device_window() = 0;
    // Handles every waiting message.
    virtual void pump_messages() = 0;
    // Keeps the window that had the input focus (null for none).
    virtual void remember_previous_focus(platform::Window* /*window*/) {}
};
