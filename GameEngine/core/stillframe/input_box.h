#pragma once

#include "core/input/event_handlers/overlay_controls.h"

// The Unicode input box: edits a still-frame item's text into a script
// variable, with optional name completion.
class input_box_t : public InputSystem::InputBoxControl {
public:
    input_box_t() = default;

    void cancel() override;
    void apply() override;
    void delete_back() override;
    void delete_forward() override;
    void clear_text() override;
    void delete_word_back() override;
    void copy_to_clipboard() override;
    void select_previous_helper() override;
    void select_next_helper() override;
    void select_first_helper() override;
    void select_last_helper() override;
    void cursor_left() override;
    void cursor_right() override;
    void cursor_home() override;
    void cursor_end() override;
    void insert_char(uint32_t character) override;
};
