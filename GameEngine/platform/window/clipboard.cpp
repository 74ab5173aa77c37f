/*
 * Copies text between SDL's clipboard and std::string. Without running video, both calls set the
 * SDL error and return false.
 */
#include "platform/window/clipboard.h"

#include <SDL.h>

#include "platform/window/video.h"

namespace platform {

bool get_clipboard_text(std::string& text) {
    if (!video_started()) {
        SDL_SetError("video is not started");
        return false;
    }
    if (!SDL_HasClipboardText()) return false;
    char* held = SDL_GetClipboardText();
    if (!held) return false;
    text = held;
    // SDL hands over a copy that the caller owns, so it is freed here.
    SDL_free(held);
    return true;
}

bool set_clipboard_text(const std::string& text) {
    if (!video_started()) {
        SDL_SetError("video is not started");
        return false;
    }
    return SDL_SetClipboardText(text.c_str()) == 0;
}

}  // namespace platform
