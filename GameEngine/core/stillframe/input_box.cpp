#include "core/stillframe/input_box.h"

void input_box_t::cancel() {}
void input_box_t::apply() {}
void input_box_t::delete_back() {}
void input_box_t::delete_forward() {}
void input_box_t::clear_text() {}
void input_box_t::delete_word_back() {}
void input_box_t::copy_to_clipboard() {}
void input_box_t::select_previous_helper() {}
void input_box_t::select_next_helper() {}
void input_box_t::select_first_helper() {}
void input_box_t::select_last_helper() {}
void input_box_t::cursor_left() {}
void input_box_t::cursor_right() {}
void input_box_t::cursor_home() {}
void input_box_t::cursor_end() {}
void input_box_t::insert_char(uint32_t) {}
