/*
 * Shows the log on screen above an editable command line, drawn with overlay items the console
 * creates and deletes itself. open() builds the items, update() fills them from the newest or
 * scrolled-to log entry upwards, and release_frames() takes them down. The editing methods change
 * the line and its cursor, then call show_edit_line() to redraw it. execute() runs a line that
 * starts with a backslash as Lua and logs other lines, so output and errors come back through the
 * log. Items are looked up again before use, because other code may have deleted or replaced them.
 */
#include "core/stillframe/console.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/foundation/code_page.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/utf8_text.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/script/argb_color.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/window/clipboard.h"

namespace {

// Above every still frame a script is likely to make.
constexpr int32_t kBackgroundOrder = 100000;
// One above the background, so the text is drawn over it.
constexpr int32_t kTextOrder = 100001;
constexpr float kTextLeft = 8.0f;
constexpr float kScreenWidth = 1024.0f;
// The lines and the input line wrap at the screen's right margin: a text item
// lays out at its own width, 64 when it is made.
constexpr float kTextWidth = kScreenWidth - 2.0f * kTextLeft;

const ConsoleSettings& console_settings() {
    return stillframe_settings().console;
}

// The colour of an entry by channel and severity (0 or 1, 2, 3); channels
// without a row of their own take the general one.
const char* entry_color(int32_t channel, int32_t severity) {
    // Indexed directly by channel number, so the rows must stay in the order of the channel
    // constants, with one for each channel below kLogChannelCount.
    static const char* const kColors[][3] = {
        {"ff0000", "ffff00", "ffffff"},  // general
        {"ff0000", "ffff00", "595151"},  // system
        {"ffb400", "ffb400", "ffb400"},  // resource
        {"ff0000", "ff0000", "ff0000"},  // error
        {"ff0000", "ffff00", "00ff00"},  // script
        {"ff0000", "ffff00", "ffb400"},  // quest
        {"ffb400", "ffb400", "ffb400"},  // dialog
        {"ff0000", "ffff00", "ffd46e"},  // without a name
        {"bbfef4", "bbfef4", "bbfef4"},  // Lua output
    };
    // The dialog row has one colour for all severities, so its errors are picked out here.
    if (channel == kLogDialog && severity == kSeverityError) return "ff0000";
    if (channel < 0 || channel >= kLogChannelCount) channel = kLogGeneral;
    // Severities 0 and 1 share the first column, a warning takes the second, and anything higher
    // the third.
    const int32_t column = severity <= kSeverityError ? 0 : severity == kSeverityWarning ? 1 : 2;
    return kColors[channel][column];
}

// The category of the main configuration store, looked up without adding it.
const IniCategory* find_category(const char* name) {
    // The match is case-sensitive. The result points into the store, so it should not be kept
    // while the store may change.
    const IniFile* store = IniFile::instance();
    if (!store) return nullptr;
    for (int32_t i = 0; i < store->category_count(); ++i) {
        if (std::strcmp(store->category(i).name(), name) == 0) return &store->category(i);
    }
    return nullptr;
}

// The value of a variable of "commands"; null without one, and for an entry
// written without a value ("name ="), which is no command.
const char* command_code(const std::string& name) {
    const IniCategory* commands = find_category("commands");
    if (!commands) return nullptr;
    for (int32_t i = 0; i < commands->variable_count(); ++i) {
        const IniVariable& variable = commands->variable(i);
        if (name != variable.name()) continue;
        const char* value = variable.value();
        // The first variable of that name decides: when its value is empty, the search does not go
        // on to a later duplicate.
        return value && *value ? value : nullptr;
    }
    return nullptr;
}

// The name a loose texture file is registered under: its file name without extension.
std::string texture_name(const std::string& path) {
    // The folder is cut off first, so a dot in a folder name is not taken for the extension:
    // "ui.v2\back.dds" gives "back", and a name without a dot stays whole.
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The item's texts are laid out across the console from now on.
void span_console(RenderOverlay& overlay, OverlayItem& item) {
    // Reads all fields and writes them back with only the width changed, to 1024 - 2 * 8 = 1008.
    // update() does this before it sets a text, because it reads the height of the laid-out text
    // right after.
    OverlayItemFields fields = overlay.item_fields(item);
    fields.width = kTextWidth;
    overlay.set_item_fields(item, fields);
}

// Spaces and tabs only, which the text layer refuses to lay out.
bool blank_text(const char* text) {
    // An empty string counts as blank too, since the loop finds nothing to reject.
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t') return false;
    }
    return true;
}

// An underscore ends a word here, while is_cursor_stop() passes over it and stops at parentheses
// instead.
bool is_word_separator(char c) {
    return c == ' ' || c == '.' || c == '_';
}

bool is_cursor_stop(char c) {
    return c == ' ' || c == '.' || c == '(' || c == ')';
}

}  // namespace

// On failure the returned record has a null item, which find_item() treats as nothing owned, so
// callers may store it as it is.
Console::OwnedItem Console::create_item(RenderOverlay& overlay, const std::string& name) {
    OwnedItem own;
    own.item = overlay.create_item(name.c_str());
    if (!own.item) {
        log_error("Can't create console item [%s]", name.c_str());
        return own;
    }
    own.name = name;
    // The serial is taken at creation so that find_item() can later tell this item from another
    // one made under the same name.
    own.serial = overlay.item_serial(*own.item);
    return own;
}

OverlayItem* Console::find_item(const OwnedItem& own) {
    RenderOverlay* overlay = RenderOverlay::instance();
    if (!overlay || !own.item) return nullptr;
    // Only a living item is asked for its serial; the address alone may be a newer item's.
    OverlayItem* found = overlay->find_item(own.name.c_str());
    return found == own.item && overlay->item_serial(*found) == own.serial ? found : nullptr;
}

// A missing texture or configuration file does not stop loading: the first is logged, the second
// is passed over.
void Console::load() {
    const std::string& background = console_settings().console_bg;
    DXTextureManager* textures = DXTextureManager::instance();
    if (!textures || !textures->register_external_texture(background.c_str()))
        log_error("Can't import texture [%s]", background.c_str());
    cursor_ = 0;
    history_position_ = 0;
    current_line_ = 0;
    const GamePaths* paths = GamePaths::instance();
    const char* ini = paths ? paths->get(GamePaths::kConsoleIni) : "";
    if (IniFile* store = IniFile::instance(); store && is_existing_file(ini)) store->read(ini, true);
}

void Console::open() {
    RenderOverlay* overlay = RenderOverlay::instance();
    if (!overlay) {
        log_error("Can't open console: no overlay");
        return;
    }
    // Takes down the items of an earlier opening first, so reopening does not leave a second set
    // behind. It also empties the edit line and clears the layout state.
    release_frames();
    const ConsoleSettings& s = console_settings();

    background_ = create_item(*overlay, kBackgroundItem);
    if (OverlayItem* background = background_.item) {
        const std::string name = texture_name(s.console_bg);
        if (!overlay->set_item_texture(*background, name.c_str()))
            log_error("Can't set console background texture [%s]", s.console_bg.c_str());
        OverlayItemFields fields = overlay->item_fields(*background);
        fields.x = 0.0f;
        fields.y = 0.0f;
        fields.width = kScreenWidth;
        fields.height = s.bottom_line;
        fields.order = kBackgroundOrder;
        overlay->set_item_fields(*background, fields);
    }

    input_ = create_item(*overlay, kInputItem);
    if (OverlayItem* input = input_.item) {
        span_console(*overlay, *input);
        // The empty line with its cursor; show_edit_line keeps it current.
        overlay->set_item_text(*input, s.font.c_str(), "|", s.font_size);
        OverlayItemFields fields = overlay->item_fields(*input);
        fields.x = kTextLeft;
        fields.y = s.bottom_line - kInputLineHeight;
        fields.order = kTextOrder;
        overlay->set_item_fields(*input, fields);
    }

    // The bound is inclusive, so up to line_limit + 1 lines are made. An item that fails is left
    // out, and the later ones move down one index.
    for (int32_t k = 0; k <= line_limit; ++k) {
        OwnedItem line = create_item(*overlay, kLineItemPrefix + std::to_string(k));
        if (!line.item) continue;
        OverlayItemFields fields = overlay->item_fields(*line.item);
        fields.x = kTextLeft;
        fields.order = kTextOrder;
        overlay->set_item_fields(*line.item, fields);
        line_items_.push_back(std::move(line));
    }

    // Must be set before update(), which returns at once while the console is hidden.
    // release_frames() has cleared laid_out_, so this first update does a full layout.
    visible_ = true;
    show_edit_line();
    update();
}

void Console::release_frames() {
    if (RenderOverlay* overlay = RenderOverlay::instance()) {
        // Only what it made and is still there: the console may never have
        // opened, and a script's item may carry one of its names.
        for (const OwnedItem* own : {&input_, &background_}) {
            if (OverlayItem* item = find_item(*own)) overlay->delete_item(item);
        }
        for (const OwnedItem& own : line_items_) {
            if (OverlayItem* item = find_item(own)) overlay->delete_item(item);
        }
    }
    // The records are reset even without an overlay, so no stale pointer outlives this call. The
    // command history is not touched and is still there at the next opening.
    input_ = OwnedItem();
    background_ = OwnedItem();
    line_items_.clear();
    laid_out_ = false;
    edit_line_.clear();
    visible_ = false;
    scrolled_ = false;
    cursor_ = 0;
}

void Console::update() {
    if (!visible_) return;
    RenderOverlay* overlay = RenderOverlay::instance();
    const Logger* log = Logger::instance();
    if (!overlay) return;
    const ConsoleSettings& s = console_settings();
    const int32_t count = log ? log->entry_count() : 0;
    // Skips the work when nothing visible changed. While scrolled only the position counts, so new
    // entries do not move the view; otherwise a changed entry count calls for a new layout.
    if (laid_out_ && laid_out_scrolled_ == scrolled_ &&
        (scrolled_ ? laid_out_position_ == scroll_position_ : laid_out_count_ == count))
        return;
    // Lines are stacked upwards from the input line: y is the top of the line placed last, and
    // each next line ends there.
    float y = s.bottom_line - kInputLineHeight;
    // A blank line keeps the place of one line, unseen: laid out, it would be
    // refused and show as a white box.
    const OverlayItem* input = find_item(input_);
    const float blank_height = input ? overlay->item_fields(*input).height : kInputLineHeight;
    current_line_ = scrolled_ ? scroll_position_ : count - 1;
    // The entry index goes down with each item, also when a deleted item is skipped by continue,
    // so item k always stands for the start entry minus k.
    for (size_t k = 0; k < line_items_.size() && static_cast<int32_t>(k) <= line_limit;
         ++k, --current_line_) {
        OverlayItem* line = find_item(line_items_[k]);
        if (!line) continue;
        // Lines past either end of the log stay empty.
        const bool in_log = log && current_line_ >= 0 && current_line_ < count;
        const LogEntry* entry = in_log ? &log->entry(current_line_) : nullptr;
        ARGBColor color;
        parse_rgb_hex(entry ? entry_color(entry->channel, entry->severity)
                            : entry_color(kLogGeneral, kSeverityInformation),
                      color);
        line_color_[0] = color.red;
        line_color_[1] = color.green;
        line_color_[2] = color.blue;
        span_console(*overlay, *line);
        const char* text = entry && entry->text ? entry->text : "";
        const bool blank = blank_text(text);
        if (!blank) overlay->set_item_text(*line, s.font.c_str(), text, s.font_size);
        OverlayItemFields fields = overlay->item_fields(*line);
        // A blank line is made invisible through its alpha. The item may still hold the text of an
        // earlier layout, because no new text was set.
        fields.color = {line_color_[0], line_color_[1], line_color_[2], blank ? 0.0f : 1.0f};
        if (blank) fields.height = blank_height;
        // The height is known only after the text is set, as a wrapped entry takes more room. With
        // y at 300 and a height of 40, the line starts at 260 and the next one ends there.
        fields.y = y - fields.height;
        y = fields.y;
        overlay->set_item_fields(*line, fields);
    }
    laid_out_ = true;
    laid_out_scrolled_ = scrolled_;
    laid_out_position_ = scroll_position_;
    // What this layout logged itself counts as seen.
    laid_out_count_ = log ? log->entry_count() : 0;
}

// Draws a copy of the line with the caret put in, so edit_line_ itself stays free of it: "ab" with
// the cursor at 1 shows as "a|b". A cursor beyond the end is drawn before the last character.
void Console::show_edit_line() {
    RenderOverlay* overlay = RenderOverlay::instance();
    OverlayItem* input = find_item(input_);
    if (!overlay || !input) return;
    std::string shown = edit_line_;
    const size_t at = cursor_ <= static_cast<int32_t>(shown.size()) ? static_cast<size_t>(cursor_)
                                                                    : std::max<size_t>(shown.size(), 1) - 1;
    shown.insert(at, 1, '|');
    overlay->set_item_text(*input, console_settings().font.c_str(), shown.c_str());
}

void Console::execute() {
    // The history keeps the line as entered, so a recalled command runs again.
    const std::string line = edit_line_;
    std::string entered = line;
    // The backslash marks a command. "\name" runs the value of "name" from the "commands"
    // category, or "name" itself as Lua code when no such value exists.
    if (!entered.empty() && entered[0] == '\\') {
        entered.erase(0, 1);
        const char* named = command_code(entered);
        // Copied into a string of its own, so the pointer into the configuration store is not
        // needed while the code runs.
        const std::string code = named ? named : entered;
        ScriptSystem* scripts = ScriptSystem::instance();
        if (code.empty()) {
            log_error("Can't execute NULL lua code string");
        } else if (!scripts) {
            log_error("Can't execute Lua code: no script system");
        } else {
            // The engine's report names the code only; the reason follows it.
            std::string reason;
            if (!scripts->engine().execute_code(code.c_str(), &reason) && !reason.empty())
                log_error("%s", reason.c_str());
        }
    } else {
        log_message(">>> %s", entered.c_str());
    }
    // Lines are kept whether they ran, failed or were only logged, and empty ones and repeats are
    // kept too.
    history_.push_back(line);
    // One past the newest entry, so the next history_previous() recalls the line just entered:
    // with three entries the position is 3, and it steps back to 2.
    history_position_ = static_cast<int32_t>(history_.size());
    cursor_ = 0;
    edit_line_.clear();
    show_edit_line();
}

// Lists the commands that begin with the typed text in the log, and fills in the line when just
// one fits. With "reload" and "restart" defined, "\re" lists both and stays as typed, while "\rel"
// becomes "\reload".
void Console::complete_command() {
    if (edit_line_.empty() || edit_line_[0] != '\\') edit_line_.insert(0, 1, '\\');
    cursor_ = static_cast<int32_t>(edit_line_.size());

    std::vector<std::string> candidates;
    const IniCategory* commands = find_category("commands");
    // A second backslash means the line is no plain command name, so nothing is proposed.
    if (commands && std::count(edit_line_.begin(), edit_line_.end(), '\\') == 1) {
        std::string typed = edit_line_;
        typed.erase(std::remove(typed.begin(), typed.end(), '\\'), typed.end());
        for (int32_t i = 0; i < commands->variable_count(); ++i) {
            const std::string name = commands->variable(i).name();
            // A prefix test: a name shorter than the typed text does not match, and a lone
            // backslash matches every command.
            if (name.compare(0, typed.size(), typed) == 0) candidates.push_back(name);
        }
    }
    if (!candidates.empty()) {
        log_message("%s", "");
        for (const std::string& name : candidates) log_message("\\%s", name.c_str());
        log_message("%s", "");
        if (candidates.size() == 1) {
            edit_line_ = "\\" + candidates.front();
            cursor_ = static_cast<int32_t>(edit_line_.size());
        }
    }
    show_edit_line();
}

// Starts from the newest entry, the one already at the bottom, so the first step moves on from
// what is shown. It does nothing when already scrolled and so keeps the position.
void Console::begin_scroll() {
    if (scrolled_) return;
    const Logger* log = Logger::instance();
    scroll_position_ = (log ? log->entry_count() : 0) - 1;
    scrolled_ = true;
}

void Console::scroll_up_line() {
    begin_scroll();
    // The position is the entry at the bottom. At line_limit the topmost line shows entry 0, so
    // going further up would only bring in empty lines.
    scroll_position_ = std::max(scroll_position_ - 1, line_limit);
    update();
}

void Console::scroll_down_line() {
    begin_scroll();
    const Logger* log = Logger::instance();
    // Stepping past the newest entry ends scrolling, and the view follows the log again. With 100
    // entries, a step from 98 gives 99 and stays scrolled; the next gives 100 and ends it.
    if (++scroll_position_ >= (log ? log->entry_count() : 0)) scrolled_ = false;
    update();
}

void Console::page_up() {
    begin_scroll();
    // Moves by one less than the number of lines, so one entry stays in view: with a limit of 20,
    // entries 99 to 79 are followed by 79 to 59.
    scroll_position_ = std::max(scroll_position_ - line_limit, line_limit);
    update();
}

void Console::page_down() {
    begin_scroll();
    const Logger* log = Logger::instance();
    // The same step as page_up(), but passing the newest entry ends scrolling rather than stopping
    // at it.
    scroll_position_ += line_limit;
    if (scroll_position_ >= (log ? log->entry_count() : 0)) scrolled_ = false;
    update();
}

void Console::history_previous() {
    if (history_.empty()) return;
    // Stays on the oldest entry once it is reached. The recalled line replaces what was being
    // typed, which is not saved.
    history_position_ = std::max(history_position_ - 1, 0);
    edit_line_ = history_[static_cast<size_t>(history_position_)];
    cursor_ = static_cast<int32_t>(edit_line_.size());
    show_edit_line();
}

void Console::history_next() {
    if (history_.empty()) return;
    // Stops at the newest entry, so going forward does not lead back to an empty line;
    // clear_line() does that.
    history_position_ = std::min(history_position_ + 1, static_cast<int32_t>(history_.size()) - 1);
    edit_line_ = history_[static_cast<size_t>(history_position_)];
    cursor_ = static_cast<int32_t>(edit_line_.size());
    show_edit_line();
}

void Console::word_left() {
    // Starts one to the left, so a cursor resting on a stop character moves off it. In "a.bc" the
    // cursor goes from 4 to 1, on the dot, and then to 0.
    int32_t i = cursor_ - 1;
    while (i > 0 && !is_cursor_stop(edit_line_[static_cast<size_t>(i)])) --i;
    cursor_ = std::max(i, 0);
    show_edit_line();
}

void Console::word_right() {
    const int32_t length = static_cast<int32_t>(edit_line_.size());
    // Starts one to the right for the same reason: in "a.bc" the cursor goes from 0 to 1 and then
    // to 4, the end. At the end i is already past the length, and the min below holds it there.
    int32_t i = cursor_ + 1;
    while (i < length && !is_cursor_stop(edit_line_[static_cast<size_t>(i)])) ++i;
    cursor_ = std::min(i, length);
    show_edit_line();
}

void Console::cursor_left() {
    cursor_ = std::max(cursor_ - 1, 0);
    show_edit_line();
}

void Console::cursor_right() {
    // The cursor may stand at the length itself, behind the last character, where new text is
    // appended.
    cursor_ = std::min(cursor_ + 1, static_cast<int32_t>(edit_line_.size()));
    show_edit_line();
}

void Console::cursor_home() {
    cursor_ = 0;
    show_edit_line();
}

void Console::cursor_end() {
    cursor_ = static_cast<int32_t>(edit_line_.size());
    show_edit_line();
}

void Console::copy_to_clipboard() {
    // An empty line is reported and leaves the clipboard as it was.
    if (edit_line_.empty()) {
        log_error("Can't copy text to clipboard: initialize console first");
        return;
    }
    // The caret is only in the shown copy: a "|" in the line was typed.
    platform::set_clipboard_text(utf8_from_narrow(edit_line_));
}

void Console::paste() {
    std::string utf8;
    if (!platform::get_clipboard_text(utf8)) return;
    const std::string text = narrow_from_utf8(utf8);
    // Insertion needs a cursor from 0 to the line's length, which the cursor methods keep;
    // std::string throws for a position beyond the end. The cursor then moves by the converted
    // text's size, not by that of the UTF-8 text.
    edit_line_.insert(static_cast<size_t>(cursor_), text);
    cursor_ += static_cast<int32_t>(text.size());
    show_edit_line();
}

// Drops the line without adding it to the history.
void Console::clear_line() {
    cursor_ = 0;
    edit_line_.clear();
    show_edit_line();
}

void Console::delete_word_back() {
    int32_t i = cursor_ - 1;
    while (i >= 1 && !is_word_separator(edit_line_[static_cast<size_t>(i)])) --i;
    cursor_ = std::max(i, 0);
    edit_line_.erase(static_cast<size_t>(cursor_));
    show_edit_line();
}

void Console::backspace() {
    // Removes the character before the cursor: "abc" with the cursor at 2 becomes "ac" with the
    // cursor at 1. At the start of the line nothing is removed.
    if (!edit_line_.empty() && cursor_ > 0) {
        --cursor_;
        edit_line_.erase(static_cast<size_t>(cursor_), 1);
    }
    show_edit_line();
}

void Console::delete_char() {
    // Removes the character under the cursor, which stays where it is, so repeated calls eat the
    // text to its right. At the end there is nothing to remove.
    if (!edit_line_.empty() && cursor_ < static_cast<int32_t>(edit_line_.size()))
        edit_line_.erase(static_cast<size_t>(cursor_), 1);
    show_edit_line();
}

void Console::insert_char(uint32_t character) {
    // Any character of the code page the line is kept in, so the letters of
    // its layouts can be typed; control characters and the rest are not.
    if (character < 32 || (character >= 0x80 && character < 0xA0) || character > 0xFFFF) return;
    const std::string narrow = to_narrow(std::u16string(1, static_cast<char16_t>(character)));
    // A "?" that was not typed as one is taken as the conversion's substitute and refused. Only
    // single-byte results pass, which is why the cursor moves by exactly one.
    if (narrow.size() != 1 || (narrow[0] == '?' && character != '?')) return;
    edit_line_.insert(static_cast<size_t>(cursor_), narrow);
    ++cursor_;
    show_edit_line();
}
