#include "core/stillframe/console.h"

void Console::load() {}
void Console::update() {}
void Console::open() {}
void Console::release_frames() {}
void Console::execute() {}
void Console::complete_command() {}
void Console::page_up() {}
void Console::page_down() {}
void Console::scroll_up_line() {}
void Console::scroll_down_line() {}
void Console::history_previous() {}
void Console::history_next() {}
void Console::word_left() {}
void Console::word_right() {}
void Console::cursor_left() {}
void Console::cursor_right() {}
void Console::cursor_home() {}
void Console::cursor_end() {}
void Console::copy_to_clipboard() {}
void Console::paste() {}
void Console::clear_line() {}
void Console::delete_word_back() {}
void Console::backspace() {}
void Console::delete_char() {}
void Console::insert_char(uint32_t) {}
