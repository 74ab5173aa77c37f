#pragma once

#include <cstdint>

namespace InputSystem {

// The developer console as its key handler drives it; the overlay's console
// implements it.
class ConsoleControl {
public:
    virtual ~ConsoleControl() = default;

    // Makes the console's items and shows it (attaching the "console" handler).
    virtual void open() = 0;
    virtual void release_frames() = 0;
    virtual void execute() = 0;
    virtual void complete_command() = 0;
    virtual void page_up() = 0;
    virtual void page_down() = 0;
    virtual void scroll_up_line() = 0;
    virtual void scroll_down_line() = 0;
    virtual void history_previous() = 0;
    virtual void history_next() = 0;
    virtual void word_left() = 0;
    virtual void word_right() = 0;
    virtual void cursor_left() = 0;
    virtual void cursor_right() = 0;
    virtual void cursor_home() = 0;
    virtual void cursor_end() = 0;
    virtual void copy_to_clipboard() = 0;
    virtual void paste() = 0;
    virtual void clear_line() = 0;
    virtual void delete_word_back() = 0;
    virtual void backspace() = 0;
    virtual void delete_char() = 0;
    // A UTF-16 unit of the key event; the console keeps the printable
    // characters of the engine's code page.
    virtual void insert_char(uint32_t character) = 0;
};

// The Unicode input box as its key handler drives it; the overlay's input
// box implements it.
class InputBoxControl {
public:
    virtual ~InputBoxControl() = default;

    virtual void cancel() = 0;
    virtual void apply() = 0;
    virtual void delete_back() = 0;
    virtual void delete_forward() = 0;
    virtual void clear_text() = 0;
    virtual void delete_word_back() = 0;
    virtual void copy_to_clipboard() = 0;
    virtual void select_previous_helper() = 0;
    virtual void select_next_helper() = 0;
    // The first / last completion entry; nothing without entries.
    virtual void select_first_helper() = 0;
    virtual void select_last_helper() = 0;
    // One character left / right (nothing at either end), or to 0 / the end.
    virtual void cursor_left() = 0;
    virtual void cursor_right() = 0;
    virtual void cursor_home() = 0;
    virtual void cursor_end() = 0;
    virtual void insert_char(uint32_t character) = 0;
};

}  // namespace InputSystem
