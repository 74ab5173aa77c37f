// Compiled alone: the X11 headers define names (None, Bool, Status, Window)
// that no other source of the layer may see.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/window/layer_state.h"

namespace platform::layer_state {

bool system_pointer(uint32_t window_id, int& x, int& y) {
    if (injected_cursor_position(x, y)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* window = SDL_GetWindowFromID(window_id);
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root = 0;
    ::Window child = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned int buttons = 0;
    return XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y,
                         &buttons) == True;
#else
    (void)window_id;
    return false;
#endif
}

}  // namespace platform::layer_state
