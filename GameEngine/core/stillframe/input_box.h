#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/foundation/file_path.h"
#include "core/input/event_handlers/overlay_controls.h"

class ScriptVariable;
class StillFrameData;
class StillFrameScriptDataItem;

// The completion column under the edited item: the names of one group, the
// matches shown as still-frame items "sf_helper_item_%i" over their
// backgrounds "sf_helper_item_bg_%i", and the chosen entry.
struct input_helper_list_t {
    // Filled from a name group; empty means no completion.
    NameList names;
    // The entries shown, "..." last when the matches were cut.
    NameList shown;
    std::vector<StillFrameScriptDataItem*> text_items;
    std::vector<StillFrameScriptDataItem*> background_items;
    int32_t selected = -1;
    int32_t unused = 0;
};

// The Unicode input box: edits a still-frame item's text into a script
// variable, with optional name completion. While editing, the variable holds
// the shown line, caret "|" included; apply leaves the plain text there.
// Items are looked up by name on every use, so a deleted item ends the edit
// at the next key instead of being touched.
class input_box_t : public InputSystem::InputBoxControl {
public:
    using handler_t = std::function<void()>;

    input_box_t() = default;

    // Binds the item and the variable and starts with the item's text (or
    // an empty line). True without a change while an edit runs; false,
    // logged, without an item or a variable.
    bool edit(StillFrameScriptDataItem* item, ScriptVariable* variable, bool start_empty);
    // The same with completions from a name group of StringHelper::list_names.
    bool edit_with_helper(StillFrameScriptDataItem* item, ScriptVariable* variable, bool start_empty,
                          int32_t group);

    // Both end the edit on every path, also when the item went or no variable
    // is bound (logged): editing cleared, unbound, completions removed.
    // Apply runs the validator first (it never stops the apply) and leaves the
    // text, or the chosen completion, in the variable; cancel the text from
    // before the edit. Both then tell the finish handler, unless there was
    // nothing to write to.
    void apply() override;
    void cancel() override;

    void delete_back() override;
    void delete_forward() override;
    // Also when the text is already empty.
    void clear_text() override;
    // Up to and with the last "." that is not the last character.
    void delete_word_back() override;
    // The text as typed, without the caret.
    void copy_to_clipboard() override;
    void select_previous_helper() override;
    void select_next_helper() override;
    void select_first_helper() override;
    void select_last_helper() override;
    void cursor_left() override;
    void cursor_right() override;
    void cursor_home() override;
    void cursor_end() override;
    // Refused while not editing, below 32, for a disabled symbol; at the
    // length limit the line and the caret stay.
    void insert_char(uint32_t character) override;

    // Replaces the text and shows it: with the caret while editing, the
    // completions rebuilt from it when there are names.
    void set_text(const std::u16string& value);

    void set_validate_handler(handler_t handler) { validate_ = std::move(handler); }
    void set_finish_handler(handler_t handler) { finish_ = std::move(handler); }

    const std::u16string& get_text() const { return text; }
    const input_helper_list_t& helper() const { return completions; }

    std::string item_name;
    std::string disabled_symbols;
    // Kept for the scripts; the item's text keeps its own font.
    std::string font = "console";
    std::u16string text;
    std::u16string saved_text;
    // Reached only while the node still has the number it had when bound: a
    // script or a load may free it while the player types.
    ScriptVariable* variable = nullptr;
    uint64_t variable_serial = 0;
    input_helper_list_t completions;
    bool editing = false;
    int32_t cursor = 0;
    // -1: no limit (compared unsigned when typing).
    int32_t max_length = -1;

private:
    // The bound item, or none (logged): an unbound box, or an item that went,
    // which also ends the edit (unbound, completions removed, editing cleared).
    StillFrameScriptDataItem* find_item();
    // The variable takes the text, the item shows the variable.
    void write(StillFrameScriptDataItem& item, const std::u16string& value);
    // Logged when the item went or no variable is bound.
    bool can_finish(StillFrameScriptDataItem* item, const std::string& name);
    // True, logged, with the edit ended and the variable unbound, when the
    // bound node was freed.
    bool variable_gone();
    void end_edit();

    void clear_helper();
    void build_helper(const std::string& typed, float x, float y);
    void recolor_helper();
    void select_helper(int32_t index);

    handler_t validate_;
    handler_t finish_;
};
