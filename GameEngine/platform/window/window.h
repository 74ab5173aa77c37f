#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class WindowStyle {
    Captioned,  // border, caption, system menu and minimise button
    Popup,      // borderless, for full screen
};

// The game's top-level window. Positions and sizes are those of the client
// area; the window manager adds the frame around it. Texts are UTF-8.
class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window hidden; show() makes it visible. True at once when
    // it exists. False when video does not run or the system refuses
    // (window_error_text() says why).
    bool create(const std::string& title, int x, int y, int width, int height, WindowStyle style,
                bool topmost);
    void destroy();
    bool exists() const;

    bool set_title(const std::string& title);
    std::string title() const;

    // The label of the close command. Only kept: these windows have no
    // system menu of their own to show it in.
    void set_close_text(const std::string& text) { close_text_ = text; }
    const std::string& close_text() const { return close_text_; }

    void show();
    void hide();
    // Shows the window and brings it back from minimised.
    void show_normal();
    // Minimises the window to the task bar.
    void minimise();
    bool visible() const;

    // Brings the window in front of the others.
    void raise();
    // Gives the window the input focus; answers the window of this program
    // that had it before, null when none did. The headless driver has no
    // focus of its own, so there the layer keeps it: the window that took it
    // last has it.
    Window* take_focus();
    // The window of this program that has the input focus; null when none does.
    static Window* focus_window();

    bool set_style(WindowStyle style);
    WindowStyle style() const { return style_; }

    // Full screen fills the display the window is on, at the display's own
    // mode, with or without a window manager; the window's place and size
    // come back when it ends. full_screen() is the state last taken.
    bool set_full_screen(bool on);
    bool full_screen() const;

    bool move_resize(int x, int y, int width, int height);
    bool position(int& x, int& y) const;
    bool client_size(int& width, int& height) const;

    // Keeps the window above all others, or lets it go. There is no way to
    // push a window to the bottom of the stacking order here; dropping the
    // topmost state is the nearest. topmost() is the state last asked for,
    // which a window manager may ignore.
    bool set_topmost(bool on);
    bool topmost() const { return topmost_; }

    // The pointer in client coordinates; it may lie outside the client area.
    bool cursor_position(int& x, int& y) const;
    bool warp_cursor(int x, int y);

    // Keeps the pointer inside the client area while the window has the
    // focus, or frees it. Cheap to repeat with the same request.
    bool confine_cursor(bool on);
    bool cursor_confined() const;

    // The window system's id of the window, 0 when there is none: the OpenGL
    // context finds the window it draws in by it.
    uint32_t native_id() const { return id_; }

private:
    // The window's place and size from before full screen.
    struct Place {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    uint32_t id_ = 0;
    WindowStyle style_ = WindowStyle::Captioned;
    bool topmost_ = false;
    std::string close_text_;
    Place windowed_;
};

}  // namespace platform
