/*
 * Edits one line of text on a still-frame item and mirrors it into a script variable, with an
 * optional column of name completions below. edit binds the item by name and the variable by
 * pointer and serial. Typing and caret calls then change text or cursor and go through set_text,
 * which checks both bindings, writes the line with a "|" caret and rebuilds the column. The plain
 * line stays in text, apart from the drawn caret. apply and cancel write the final text without a
 * caret, call the finish handler and close through end_edit.
 */
#include "core/stillframe/input_box.h"

#include <algorithm>

#include "core/foundation/code_page.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_helper.h"
#include "core/foundation/utf8_text.h"
#include "core/script/argb_color.h"
#include "core/script/script_variable.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/window/clipboard.h"

namespace {

constexpr int32_t kHelperOrder = 99999999;
constexpr const char* kHelperBackground = "procWhiteMap";
constexpr const char* kMoreMatches = "...";

// The four completion colours of the "tools" settings; a colour text that
// does not parse leaves white.
struct HelperColors {
    ARGBColor text;
    ARGBColor background;
    // This pair colours the entry at completions.selected; the pair above colours the rest.
    ARGBColor selected_text;
    ARGBColor selected_background;
};

// Parses the settings on each call, so changed colours show at the next build or selection.
HelperColors helper_colors() {
    const SfHelperSettings& settings = stillframe_settings().sf_helper;
    HelperColors colors;
    for (ARGBColor* color :
         {&colors.text, &colors.background, &colors.selected_text, &colors.selected_background})
        *color = {1.0f, 1.0f, 1.0f, 1.0f};
    parse_color_string(settings.sf_helper_text_color.c_str(), colors.text);
    parse_color_string(settings.sf_helper_bg_color.c_str(), colors.background);
    parse_color_string(settings.sf_helper_text_color2.c_str(), colors.selected_text);
    parse_color_string(settings.sf_helper_bg_color2.c_str(), colors.selected_background);
    return colors;
}

// Whether the item is still one of the manager's: a script or a load may
// have deleted a completion item behind the box's back.
StillFrameScriptDataItem* living(StillFrameData* frames, StillFrameScriptDataItem* item) {
    return frames && frames->contains(item) ? item : nullptr;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// ---- Binding and ending

bool input_box_t::edit(StillFrameScriptDataItem* item, ScriptVariable* bound, bool start_empty) {
    // A running edit keeps its item, variable and text, so true does not prove that these
    // arguments were bound.
    if (editing) return true;
    // Dropped before the argument checks, so a refused call leaves no variable from an earlier
    // edit bound.
    variable = nullptr;
    if (!item && bound) return log_script_error("Unicode Input box receive a NULL ptr to stillframe.");
    if (!item || !bound)
        return log_script_error("Unicode Input box receive a NULL ptr to destination variable.");
    variable = bound;
    variable_serial = ScriptVariable::serial_of(bound);
    item_name = item->name.c_str();
    text.clear();
    if (!start_empty) text = to_wide(item->text.text);
    // Taken after start_empty is honoured, so cancelling such an edit writes an empty line.
    saved_text = text;
    cursor = static_cast<int32_t>(text.size());
    // Set before set_text, which draws the caret only while editing is true.
    editing = true;
    set_text(text);
    return true;
}

// The names are loaded before edit because edit ends in set_text, which builds the column only
// when there are names.
bool input_box_t::edit_with_helper(StillFrameScriptDataItem* item, ScriptVariable* bound, bool start_empty,
                                   int32_t group) {
    clear_helper();
    completions.names.free();
    StringHelper::list_names(group, completions.names);
    return edit(item, bound, start_empty);
}

void input_box_t::apply() {
    // The validator may run a script that deletes the item or ends the edit, so the name and the
    // item are fetched after it.
    if (validate_) validate_();
    // Copied because find_item clears item_name when the item is missing, and can_finish still has
    // to log the name.
    const std::string name = item_name;
    StillFrameScriptDataItem* item = find_item();
    if (!can_finish(item, name)) return end_edit();
    // A chosen entry replaces the whole typed line: with "12ab" typed and "abbey" chosen, the
    // result is "abbey" without the 12.
    if (completions.selected >= 0 && completions.selected < completions.shown.count()) {
        const Name128 chosen = completions.shown[completions.selected];
        completions.selected = -1;
        if (!chosen.empty()) text = to_wide(chosen.c_str());
    }
    // Written directly, since set_text would add the caret while editing is still true.
    write(*item, text);
    // Cleared before the finish handler runs, so the handler finds the edit already closed.
    item_name.clear();
    editing = false;
    if (finish_) finish_();
    end_edit();
}

// Puts saved_text back into the variable and the item; the member text keeps what was typed.
void input_box_t::cancel() {
    const std::string name = item_name;
    StillFrameScriptDataItem* item = find_item();
    if (!can_finish(item, name)) return end_edit();
    write(*item, saved_text);
    if (finish_) finish_();
    end_edit();
}

bool input_box_t::can_finish(StillFrameScriptDataItem* item, const std::string& name) {
    if (!item) {
        log_warning(
            "Unicode Input Box pointed to deleted sf [%s]. Exit from UnicodeInputBox before releasing",
            name.c_str());
        return false;
    }
    if (variable_gone()) return false;
    if (!variable) return log_error("Unicode Input Box pointed to NULL variable");
    return true;
}

// The pointer alone cannot show that the node was freed, so its current serial is compared with
// the one taken in edit. A null variable counts as not gone: can_finish logs that case, and write
// falls back to the item's own text.
bool input_box_t::variable_gone() {
    if (!variable || ScriptVariable::serial_of(variable) == variable_serial) return false;
    log_error("Unicode Input Box pointed to deleted variable. Exit from input box before releasing");
    variable = nullptr;
    end_edit();
    return true;
}

// Leaves text as it is, so get_text still answers after the edit. A second call finds the lists
// empty and changes nothing more.
void input_box_t::end_edit() {
    editing = false;
    item_name.clear();
    clear_helper();
    completions.names.free();
}

StillFrameScriptDataItem* input_box_t::find_item() {
    if (item_name.empty()) {
        log_warning("Can't set Unicode text: initialize input box first");
        return nullptr;
    }
    StillFrameData* frames = script_still_frames();
    if (StillFrameScriptDataItem* item = frames ? frames->get(item_name.c_str()) : nullptr) return item;
    // Logged before end_edit, which clears the name printed here.
    log_error("Unicode Input Box pointed to deleted sf [%s]. Exit from input box before releasing",
              item_name.c_str());
    // The edit ends as apply and cancel end it; otherwise every later edit
    // would answer true and bind nothing.
    end_edit();
    return nullptr;
}

// ---- Showing

void input_box_t::write(StillFrameScriptDataItem& item, const std::u16string& value) {
    if (!variable) {
        item.text.set_text(nullptr, to_narrow(value).c_str(), -1.0f, nullptr);
        return;
    }
    // The variable is set first, because the item then takes its text from it.
    variable->set_wide_string(value);
    item.text.set_from_variable_narrow(variable, -1.0f);
}

void input_box_t::set_text(const std::u16string& value) {
    // Callers that changed text in place pass text itself, which needs no copy.
    if (&value != &text) text = value;
    StillFrameScriptDataItem* item = find_item();
    if (!item || variable_gone()) return;
    if (editing) {
        std::u16string shown = text;
        const int32_t length = static_cast<int32_t>(text.size());
        // The unsigned compare catches a negative cursor as well as one past the end. With "abc"
        // and cursor 7 the cursor becomes 2 and "ab|c" is shown; with an empty line and cursor 3
        // it becomes -1, then 0, and no caret is drawn.
        if (static_cast<uint32_t>(cursor) > static_cast<uint32_t>(length)) cursor = length - 1;
        if (cursor < 0) {
            cursor = 0;
        } else {
            shown.insert(static_cast<size_t>(cursor), 1, u'|');
            // One extra place is allowed for the caret. With max_length 3, "abc|" has 4 characters
            // and stays whole, while "a|bcd" has 5 and is shown as "a|bc"; text itself is not cut.
            // The 64-bit sum cannot overflow at the largest limit.
            if (max_length != -1 && static_cast<int64_t>(shown.size()) > static_cast<int64_t>(max_length) + 1)
                shown.pop_back();
        }
        write(*item, shown);
    } else {
        write(*item, text);
    }
    // Matching uses text, not the shown copy, so the caret does not disturb it. The rebuild resets
    // the selection, so typing or moving the caret drops a chosen completion.
    if (!completions.names.empty()) {
        build_helper(to_narrow(text), static_cast<float>(truncate_to_int(item->x)),
                     static_cast<float>(truncate_to_int(item->y + item->height)));
    }
}

// ---- Typing

void input_box_t::insert_char(uint32_t character) {
    if (!editing || character < 32) return;
    const char16_t unit = static_cast<char16_t>(character);
    for (char symbol : disabled_symbols) {
        // Each 8-bit symbol is taken as signed, so only ASCII ones match reliably.
        if (static_cast<char16_t>(static_cast<signed char>(symbol)) == unit) return;
    }
    std::u16string copy = text;
    const int32_t old = cursor;
    cursor = old + 1;
    // As unsigned, a max_length of -1 becomes the largest 32-bit value, which leaves typing
    // unlimited.
    if (static_cast<uint32_t>(copy.size()) < static_cast<uint32_t>(max_length)) {
        // Clamped because insert throws on a position past the end.
        const size_t at = static_cast<size_t>(std::clamp(old, 0, static_cast<int32_t>(copy.size())));
        copy.insert(at, 1, unit);
    } else {
        // Nothing is inserted at the limit. With max_length 3 and "abc", a caret at 1 or 3 stays;
        // in a longer line, a caret beyond 3 is pulled back to 3.
        cursor = old + 1 > max_length ? max_length : old;
    }
    set_text(copy);
}

void input_box_t::delete_back() {
    if (text.empty() || cursor <= 0) return;
    // Stepping back first makes the cursor name the character to remove, and it is then already
    // right for the redraw.
    --cursor;
    if (static_cast<size_t>(cursor) < text.size()) text.erase(static_cast<size_t>(cursor), 1);
    set_text(text);
}

void input_box_t::delete_forward() {
    if (text.empty() || cursor == static_cast<int32_t>(text.size())) return;
    if (cursor >= 0 && static_cast<size_t>(cursor) < text.size()) text.erase(static_cast<size_t>(cursor), 1);
    set_text(text);
}

void input_box_t::clear_text() {
    // Reset before set_text, since a cursor past the end of an empty line would draw no caret.
    cursor = 0;
    set_text(std::u16string());
}

// Cuts from the end of the text wherever the caret stands. "a.b.c" becomes "a.b."; the next call
// drops the trailing dot, finds the one before it and leaves "a.", and a third call empties the
// line.
void input_box_t::delete_word_back() {
    size_t point = text.rfind(u'.');
    if (point != std::u16string::npos && point + 1 == text.size()) {
        text.erase(point);
        point = text.rfind(u'.');
    }
    const size_t kept = point == std::u16string::npos ? 0 : point + 1;
    text.erase(kept);
    cursor = static_cast<int32_t>(kept);
    set_text(text);
}

// Redraws at the left edge too, so the binding checks run even when the caret does not move.
void input_box_t::cursor_left() {
    if (cursor > 0) --cursor;
    set_text(text);
}

void input_box_t::cursor_right() {
    if (cursor < static_cast<int32_t>(text.size())) ++cursor;
    set_text(text);
}

void input_box_t::cursor_home() {
    cursor = 0;
    set_text(text);
}

void input_box_t::cursor_end() {
    cursor = static_cast<int32_t>(text.size());
    set_text(text);
}

// The caret only ever stands in the shown copy, so `text` goes as typed: a
// "|" the player typed stays.
void input_box_t::copy_to_clipboard() {
    if (!find_item()) return;
    if (!platform::set_clipboard_text(utf8_from_wide(text)))
        log_warning("Unicode Input Box: can't put the text on the clipboard");
}

// ---- Completions

void input_box_t::clear_helper() {
    // The names are kept, because the next set_text matches against them again.
    completions.selected = -1;
    StillFrameData* frames = script_still_frames();
    for (auto* list : {&completions.text_items, &completions.background_items}) {
        for (StillFrameScriptDataItem* item : *list) {
            if (living(frames, item)) frames->delete_item(item);
        }
        list->clear();
    }
    completions.shown.free();
}

void input_box_t::build_helper(const std::string& typed, float x, float y) {
    clear_helper();
    // A leading count ("12ab") is not part of the name looked for.
    const std::string key = typed.substr(
        static_cast<size_t>(std::find_if_not(typed.begin(), typed.end(), is_digit) - typed.begin()));
    if (key.empty()) return;
    // A single character shows no matches unless it is "$"; "12a" is reduced to "a" and so shows
    // none either.
    if (key.size() < 2 && key[0] != '$') return;
    StillFrameData* frames = script_still_frames();
    if (!frames) return;

    const SfHelperSettings& settings = stillframe_settings().sf_helper;
    const HelperColors colors = helper_colors();
    NameList matches;
    StringHelper::find_matching_names(completions.names, matches, key.c_str(), 0);
    const int32_t limit = settings.sf_helper_def_count;
    // A limit of 0 or less shows every match. With limit 10, 12 matches give ten names and "...",
    // while exactly 10 matches give no "...".
    for (int32_t i = 0; i < matches.count() && (limit <= 0 || i < limit); ++i)
        completions.shown.append(matches[i]);
    if (limit > 0 && matches.count() > limit) {
        Name128 more;
        more.assign(kMoreMatches);
        completions.shown.append(more);
    }

    float widest = 0.0f;
    StillFrameScriptDataItem* previous = nullptr;
    for (int32_t i = 0; i < completions.shown.count(); ++i) {
        Name128 text_name;
        Name128 background_name;
        text_name.format("sf_helper_item_%i", i);
        background_name.format("sf_helper_item_bg_%i", i);
        StillFrameScriptDataItem* entry = frames->create(text_name.c_str());
        StillFrameScriptDataItem* background = frames->create(background_name.c_str());
        // Stored before the check below, so that clear_helper also deletes an item whose partner
        // could not be created.
        if (entry) completions.text_items.push_back(entry);
        if (background) completions.background_items.push_back(background);
        // A taken name was logged by the manager; the column ends there.
        if (!entry || !background) break;

        entry->x = x;
        entry->y =
            previous ? previous->y + previous->height + static_cast<float>(settings.sf_helper_bg_offset) : y;
        entry->width = 0.0f;
        entry->height = 0.0f;
        entry->order = kHelperOrder;
        entry->text.set_text(nullptr, completions.shown[i].c_str(), settings.sf_helper_text_size, nullptr);
        entry->color = colors.text;
        entry->shadow_color = {0.0f, 0.0f, 0.0f, 0.5f};

        background->image.set_texture(*background, kHelperBackground);
        background->color = colors.background;
        StillFramePlacement placement;
        placement.companion = background;
        StillFrameScriptDataItem::place_companion(entry, placement);
        background->x = placement.x;
        background->y = placement.y;
        background->width = placement.width;
        background->height = placement.height;
        widest = std::max(widest, background->width);
        previous = entry;
    }
    // A second pass, because widest is known only after the last entry has been placed.
    for (StillFrameScriptDataItem* background : completions.background_items) {
        background->x -= settings.sf_helper_borders;
        background->width += widest + 2.0f * settings.sf_helper_borders;
    }
}

// A selection of -1 equals no index, so the column then gets its plain colours.
void input_box_t::recolor_helper() {
    StillFrameData* frames = script_still_frames();
    const HelperColors colors = helper_colors();
    const int32_t selected = completions.selected;
    for (size_t i = 0; i < completions.text_items.size(); ++i) {
        const bool chosen = static_cast<int32_t>(i) == selected;
        if (StillFrameScriptDataItem* item = living(frames, completions.text_items[i]))
            item->color = chosen ? colors.selected_text : colors.text;
        // The lists differ in length when the column ended on a half-made pair.
        if (i >= completions.background_items.size()) continue;
        if (StillFrameScriptDataItem* item = living(frames, completions.background_items[i]))
            item->color = chosen ? colors.selected_background : colors.background;
    }
}

// Changes the index and the colours only; the typed text is replaced in apply.
void input_box_t::select_helper(int32_t index) {
    completions.selected = index;
    recolor_helper();
}

// With four entries, 0 wraps to 3 and 3 goes to 2; with none chosen it starts at 0.
void input_box_t::select_previous_helper() {
    const int32_t count = static_cast<int32_t>(completions.text_items.size());
    if (count == 0) return;
    const int32_t selected = completions.selected;
    select_helper(selected < 0 ? 0 : (selected == 0 ? count - 1 : selected - 1));
}

// With four entries, 3 wraps to 0; with none chosen it also starts at 0.
void input_box_t::select_next_helper() {
    const int32_t count = static_cast<int32_t>(completions.text_items.size());
    if (count == 0) return;
    const int32_t selected = completions.selected;
    select_helper(selected < 0 ? 0 : (selected >= count - 1 ? 0 : selected + 1));
}

void input_box_t::select_first_helper() {
    if (!completions.text_items.empty()) select_helper(0);
}

void input_box_t::select_last_helper() {
    if (!completions.text_items.empty())
        select_helper(static_cast<int32_t>(completions.text_items.size()) - 1);
}
