#include "platform/window/cursor.h"

#include <SDL.h>

#include "platform/window/layer_state.h"

namespace platform {

namespace {
int g_show_count = 0;
bool g_relative = false;

}  // namespace

int show_cursor(bool show) {
    g_show_count += show ? 1 : -1;
    SDL_ShowCursor(g_show_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_show_count;
}

int cursor_show_count() {
    return g_show_count;
}

void set_relative_mouse(bool on) {
    if (on == g_relative) return;
    g_relative = on;
    if (on) {
        SDL_SetRelativeMouseMode(SDL_TRUE);
        return;
    }
    // Leaving relative mode puts the pointer back where SDL's record stands;
    // the pointer stays where the system has it instead.
    // SDL may have let go of the mouse focus while the mode held the pointer.
    SDL_Window* window = SDL_GetMouseFocus();
    if (!window) window = SDL_GetKeyboardFocus();
    if (!window) window = SDL_GetWindowFromID(layer_state::target_window());
    int x = 0;
    int y = 0;
    const bool known = window && layer_state::system_pointer(SDL_GetWindowID(window), x, y);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    if (!known) return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    SDL_WarpMouseInWindow(window, x, y);
    layer_state::note_cursor_motion(x, y);
}

bool relative_mouse() {
    return g_relative;
}

void layer_state::reset_cursor_show_count() {
    g_show_count = 0;
    g_relative = false;
}

}  // namespace platform
