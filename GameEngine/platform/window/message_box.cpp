/*
 * Reports an error, or asks for one of three answers, writing the text to stderr first so that it
 * is there even without a display. A question goes to the installed answer source, else gets
 * Ignore where there is no display, else opens an SDL box.
 */
#include "platform/window/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "platform/system/process.h"
#include "platform/window/video.h"

namespace platform {

namespace {

std::atomic<BoxAnswerSource> answer_source{nullptr};

}  // namespace

void show_error_box(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (!has_display()) return;
    // SDL shows the box from helper processes, which outlive this one when a
    // signal ends it: in a group of their own they end with the wait.
    run_in_own_process_group(
        [&]() { SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr); });
}

BoxAnswer ask_abort_retry_ignore(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    // Loaded once into a local, so a swap on another thread between test and call cannot leave a
    // null to be called.
    if (BoxAnswerSource source = answer_source.load()) return source(title, text);
    if (!has_display()) return BoxAnswer::Ignore;
    const SDL_MessageBoxButtonData buttons[] = {
        {0, static_cast<int>(BoxAnswer::Abort), "Abort"},
        {0, static_cast<int>(BoxAnswer::Retry), "Retry"},
        {0, static_cast<int>(BoxAnswer::Ignore), "Ignore"},
    };
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.title = title.c_str();
    box.message = text.c_str();
    box.numbuttons = 3;
    box.buttons = buttons;
    int pressed = -1;
    // A box that could not be shown gives Ignore, but once shown, a result matching neither Retry
    // nor Ignore gives Abort.
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return BoxAnswer::Ignore;
    if (pressed == static_cast<int>(BoxAnswer::Retry)) return BoxAnswer::Retry;
    if (pressed == static_cast<int>(BoxAnswer::Ignore)) return BoxAnswer::Ignore;
    return BoxAnswer::Abort;
}

// Returns the former source, so a caller can put it back later.
BoxAnswerSource set_box_answer_source(BoxAnswerSource source) {
    return answer_source.exchange(source);
}

}  // namespace platform
