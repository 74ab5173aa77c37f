#include "platform/window/message_box.h"

#include <SDL.h>

#include <cstdio>

#include "platform/window/video.h"

namespace platform {

void show_error_box(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (has_display()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
    }
}

}  // namespace platform
