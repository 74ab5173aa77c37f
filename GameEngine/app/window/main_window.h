#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/singleton.h"
#include "core/render/device/render_device_hooks.h"
#include "platform/window/window.h"
#include "platform/window/window_events.h"

// A window's place and size: the client area, in screen pixels.
struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The game's one top-level window: windowed or full screen as the render
// device's current display mode says. Its message handling drives the
// pauses, the close command and message, and raw mouse input.
class AppMainWindow : public DeviceWindowHost {
public:
    // Raw mouse positions reach the input system on a screen of this size,
    // whatever the client area's.
    static constexpr float kVirtualWidth = 1024.0f;
    static constexpr float kVirtualHeight = 768.0f;

    AppMainWindow();
    ~AppMainWindow() override;
    AppMainWindow(const AppMainWindow&) = delete;
    AppMainWindow& operator=(const AppMainWindow&) = delete;

    // True at once when the window exists. Starts video when nothing has.
    bool create();
    // Also stops video when create() started it.
    void destroy();
    bool exists() const;

    // The message pump: takes one waiting message and handles it; false when
    // none was waiting.
    bool pump_message();
    // Waits at most the given milliseconds for a message, without taking it;
    // a negative time waits until one comes.
    void wait_message(int32_t timeout_ms);
    // The window procedure: what one message does to the window and the game.
    void handle_message(const platform::WindowEvent& message);

    bool active() const { return active_; }
    bool full_screen() const { return full_screen_; }
    void set_full_screen(bool full_screen) { full_screen_ = full_screen; }
    bool minimised() const { return minimised_; }
    // Minimised in either mode (minimised() keeps to the windowed one): the
    // window shows nothing until it is restored.
    bool iconic() const { return iconic_; }

    // Lets another program come to the front: the window is no longer the
    // active one and goes to the task bar.
    void step_aside();

    // Confines the cursor to the client area, or releases it.
    void confine_cursor(bool confine);
    // The camera owns the mouse while the window is active and shown, the
    // pointer is hidden, no line takes the keys (console, input box) and no
    // 2D screen or cursor dialog shows.
    bool camera_owns_mouse() const;
    // Relative motion while the camera owns the mouse, so that it turns on
    // past any edge; the absolute pointer otherwise. Every pass of the pump.
    void update_mouse_mode();

    // The place the current display mode asks for. A windowed mode larger
    // than the screen is shrunk to it.
    WindowRect get_window_rect();
    // Windowed only: keeps the window above the others and shows it.
    void place_on_desktop();

    // The close command's label from "system.mm_exit", the full-screen flag
    // from the display mode, then the title. Always true.
    bool apply_window_texts();
    // The title from "system.SF_ui_title".
    void set_window_title();
    void set_title(const std::u16string& title);
    const std::u16string& title() const { return title_; }
    void set_close_text(const std::u16string& text);
    const std::u16string& close_text() const { return close_text_; }

    // Moves the system cursor to a point of the virtual screen.
    void set_cursor_position(float x, float y);
    // Where the system cursor is now on the virtual screen, as a raw mouse
    // record would place it; false unless the window is active and shown
    // and the cursor is over its client area.
    bool pointer_place(float& x, float& y) const;

    // Applies a changed display mode: the window's style, full screen over the
    // whole display or the windowed place, and a reset of the graphics device.
    // False when the device cannot be reset.
    bool recreate_window();

    // The layer's window; InputSystem::window_handle points at it while it exists.
    platform::Window& window() { return window_; }

    // The render device's view of the window, installed while the window exists.
    platform::Window* device_window() override { return exists() ? &window_ : nullptr; }
    void pump_messages() override;
    // Into the root's previous-focus field.
    void remember_previous_focus(platform::Window* window) override;

protected:
    bool full_screen_ = false;
    bool minimised_ = false;
    bool active_ = true;

private:
    void on_activation(bool active);
    void on_close_command();
    void on_close_message();
    void on_minimise();
    void on_restore();
    void on_raw_mouse(const platform::RawMouseInput& input);
    // "game_window_ncactivate" with the active flag.
    void tell_scripts_activation();

    platform::Window window_;
    std::u16string title_;
    std::u16string close_text_;
    bool started_video_ = false;
    bool iconic_ = false;
    bool has_pending_ = false;
    platform::WindowEvent pending_;
};

class ThisMainWindow : public AppMainWindow, public EngineSingleton<ThisMainWindow> {
public:
    using EngineSingleton<ThisMainWindow>::instance;
    using EngineSingleton<ThisMainWindow>::set_instance;
};

// The clipboard's text in the engine's 8-bit code page; false when there is
// no clipboard or it holds no text.
bool get_clipboard_text(std::string& text);
// Replaces the clipboard's content; false when there is no clipboard.
bool set_clipboard_text(const std::string& text);
bool set_clipboard_wide_text(const std::u16string& text);
