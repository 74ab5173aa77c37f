#include "platform/window/video.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/system/layer_log.h"
#include "platform/window/layer_state.h"

namespace platform {

namespace {

bool g_started = false;
bool g_opengl_windows = false;
WindowDestroyHook g_destroy_hook = nullptr;

bool variable_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The drivers that show nothing: "dummy", and "offscreen", which SDL takes by
// itself when no display answers.
bool is_headless_driver(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

bool headless_asked() {
    return is_headless_driver(std::getenv("SDL_VIDEODRIVER"));
}

bool display_named() {
    return variable_set("DISPLAY") || variable_set("WAYLAND_DISPLAY");
}

bool start_headless() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

int display_io_error(void*) {
    end_for_lost_display();
}

// SDL's X11 driver loads Xlib itself; the handler goes in through the library
// it loaded, so nothing here links against X.
void watch_for_lost_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using IoErrorHandler = int (*)(void*);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    auto set_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set_handler) set_handler(display_io_error);
    dlclose(xlib);
}

}  // namespace

void end_for_lost_display() {
    layer_log("Lost the display: its connection broke; the game ends without releasing");
    // No destructor may run: they would wait on the display that is gone.
    _exit(kDisplayLostExitCode);
}

bool start_video() {
    if (g_started) return true;
    // SIGINT and SIGTERM must end the session through the quit event.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "0", SDL_HINT_OVERRIDE);
    // The close button only asks the scripts; it must not end the session by itself.
    SDL_SetHintWithPriority(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0", SDL_HINT_OVERRIDE);
    // Without the poll sentinel a queued event is never held back for a pass.
    SDL_SetHintWithPriority(SDL_HINT_POLL_SENTINEL, "0", SDL_HINT_OVERRIDE);
    // A headless run before must not decide this one.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    bool driver_asked = variable_set("SDL_VIDEODRIVER");
    if (!driver_asked && !display_named()) {
        if (!start_headless()) return false;
    } else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // The display named could not be reached.
        if (!start_headless()) return false;
    } else if (!driver_asked && is_headless_driver(SDL_GetCurrentVideoDriver())) {
        // SDL's own last resort; the same headless driver serves every such run.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!start_headless()) return false;
    }
    watch_for_lost_display();
    g_started = true;
    return true;
}

void stop_video() {
    if (!g_started) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL also lets go of what SDL keeps for itself, such as
    // its connection to the session bus.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    g_started = false;
    layer_state::reset_injection();
    layer_state::reset_cursor_show_count();
    layer_state::reset_focus();
}

bool video_started() {
    return g_started;
}

bool video_headless() {
    if (!g_started) return false;
    return is_headless_driver(SDL_GetCurrentVideoDriver());
}

bool has_display() {
    if (g_started) return !video_headless();
    return display_named() && !headless_asked();
}

void set_opengl_windows(bool on) {
    g_opengl_windows = on;
}

bool opengl_windows() {
    return g_opengl_windows;
}

void set_window_destroy_hook(WindowDestroyHook hook) {
    g_destroy_hook = hook;
}

void layer_state::before_window_destroyed(uint32_t window_id) {
    if (g_destroy_hook) g_destroy_hook(window_id);
}

std::string window_error_text() {
    return SDL_GetError();
}

bool desktop_size(int& width, int& height) {
    if (layer_state::injected_desktop_size(width, height)) return true;
    if (!g_started) {
        SDL_SetError("video is not started");
        return false;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

}  // namespace platform
