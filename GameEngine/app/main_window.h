#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/singleton.h"

// The game's one top-level window: windowed or full screen as the render
// device's current display mode says. Its message handling drives the
// pauses, the close command and message, and raw mouse input.
class AppMainWindow {
public:
    AppMainWindow();
    virtual ~AppMainWindow();
    AppMainWindow(const AppMainWindow&) = delete;
    AppMainWindow& operator=(const AppMainWindow&) = delete;

    // True at once when the window exists.
    bool create();
    void destroy();
    bool exists() const;

    // The message pump: takes one waiting message and handles it; false when
    // none was waiting.
    bool pump_message();
    // Waits at most the given milliseconds for a message, without taking it.
    void wait_message(int32_t timeout_ms);

    bool active() const { return active_; }
    bool full_screen() const { return full_screen_; }
    void set_full_screen(bool full_screen) { full_screen_ = full_screen; }
    bool minimised() const { return minimised_; }

    // Confines the cursor to the client area, or releases it.
    void confine_cursor(bool confine);

protected:
    bool full_screen_ = false;
    bool minimised_ = false;
    bool active_ = true;
};

class ThisMainWindow : public AppMainWindow, public EngineSingleton<ThisMainWindow> {};
