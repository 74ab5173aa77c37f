#pragma once

#include "core/input/event_handlers/overlay_controls.h"

// The developer console: the newest log entries as coloured lines, one line
// of input, and commands run as Lua.
class Console : public InputSystem::ConsoleControl {
public:
    Console() = default;

    // The background texture and "console.ini".
    void load();
    // Lays out the visible lines; every frame.
    void update();

    void open() override;
    void release_frames() override;
    void execute() override;
    void complete_command() override;
    void page_up() override;
    void page_down() override;
    void scroll_up_line() override;
    void scroll_down_line() override;
    void history_previous() override;
    void history_next() override;
    void word_left() override;
    void word_right() override;
    void cursor_left() override;
    void cursor_right() override;
    void cursor_home() override;
    void cursor_end() override;
    void copy_to_clipboard() override;
    void paste() override;
    void clear_line() override;
    void delete_word_back() override;
    void backspace() override;
    void delete_char() override;
    void insert_char(uint32_t character) override;
};
