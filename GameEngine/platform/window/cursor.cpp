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
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

bool relative_mouse() {
    return g_relative;
}

void layer_state::reset_cursor_show_count() {
    g_show_count = 0;
    g_relative = false;
}

}  // namespace platform
