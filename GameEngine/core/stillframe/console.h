#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/input/event_handlers/overlay_controls.h"

class OverlayItem;
class RenderOverlay;

// The developer console: the newest log entries as coloured lines, one line
// of input, and commands run as Lua. Its items live in the installed
// overlay's item service; it keeps each one it made and touches only those, so
// items deleted behind its back are skipped and others of the same name are
// left alone.
class Console : public InputSystem::ConsoleControl {
public:
    // Lines shown are line_limit + 1; about what fits between the top of the
    // screen and the default bottom line at the default font size.
    static constexpr int32_t kDefaultLineLimit = 20;
    // The line items stack up from this far above the bottom line; the input
    // line sits in that gap.
    static constexpr float kInputLineHeight = 20.0f;
    static constexpr const char* kBackgroundItem = "console_bg";
    static constexpr const char* kInputItem = "console_input";
    // Line k is this followed by k.
    static constexpr const char* kLineItemPrefix = "console_line_";

    Console() = default;

    // Imports the background texture, resets the cursor and positions and
    // joins "console.ini" from the executable's folder to the configuration
    // store, forced.
    void load();
    // Lays out the visible lines; every frame, though only a change of the
    // log or of the scroll position lays them out again.
    void update();

    // Makes the background, the input line and line_limit + 1 line items
    // (releasing any from before) and shows the console.
    void open() override;
    // Deletes the items, empties the edit line and hides the console; the
    // history stays.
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
    // The edit line exactly as typed; an empty line is refused and logged.
    void copy_to_clipboard() override;
    void paste() override;
    void clear_line() override;
    void delete_word_back() override;
    void backspace() override;
    void delete_char() override;
    void insert_char(uint32_t character) override;

    const std::string& edit_line() const { return edit_line_; }
    int32_t cursor() const { return cursor_; }
    const std::vector<std::string>& history() const { return history_; }
    bool visible() const { return visible_; }
    bool scrolled() const { return scrolled_; }
    int32_t scroll_position() const { return scroll_position_; }

    // Taken by the next open.
    int32_t line_limit = kDefaultLineLimit;

private:
    // The edit line with "|" at the cursor, as the input line's text.
    void show_edit_line();
    // Scrolling starts from the newest entry.
    void begin_scroll();
    // An item the console made, known by its name and its overlay serial.
    struct OwnedItem {
        OverlayItem* item = nullptr;
        std::string name;
        uint32_t serial = 0;
    };
    // A new item of the name in the overlay, or none (logged).
    static OwnedItem create_item(RenderOverlay& overlay, const std::string& name);
    // The item while the installed overlay still holds that very one, or null.
    static OverlayItem* find_item(const OwnedItem& own);

    std::vector<std::string> history_;
    int32_t history_position_ = 0;
    OwnedItem background_;
    OwnedItem input_;
    std::vector<OwnedItem> line_items_;
    int32_t current_line_ = 0;
    float line_color_[3] = {1.0f, 1.0f, 1.0f};
    bool scrolled_ = false;
    int32_t scroll_position_ = 0;
    std::string edit_line_;
    int32_t cursor_ = 0;
    bool visible_ = false;
    // What the lines show now; a layout that would show the same is skipped,
    // so that one that logs (a missing font) does not feed itself every frame.
    bool laid_out_ = false;
    bool laid_out_scrolled_ = false;
    int32_t laid_out_position_ = 0;
    int32_t laid_out_count_ = 0;
};
