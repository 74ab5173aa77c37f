/*
 * Converts screen-action lists between a binary layout, a keyed text source and vectors in memory,
 * and answers queries on them. Screens, and the actions inside each, stay in ascending byte order
 * of their names without duplicates, because lookups are binary searches: the binary reader
 * refuses data that breaks this, and the text import creates it by sorted insertion. A query for a
 * grid cell weighs the cell, the action's order and its availability, which depends on quest state
 * and, for some names, on sprite layers.
 */
#include "game/screen_action_data.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_lines.h"
#include "core/model/sprite.h"
#include "game/game_services.h"
#include "game/quest_logic.h"
#include "game/quest_object_state.h"

namespace {

// The smallest records of the file, by which counts are bounded before
// anything is sized.
constexpr int32_t kSmallestScreen = 2 + 4;
// Name length, three integers, three colour floats, the grid words and the flags: 2 + 12 + 12 + 4
// = 30 bytes plus 4 for each grid word, with an empty name. It has to change together with
// read_action, or the bound on counts no longer fits the records.
constexpr int32_t kSmallestScreenAction = 2 + 3 * 4 + 3 * 4 + ScreenActionGrid::kWords * 4 + 4;
constexpr const char kSpritePrefix[] = "spr:";
// sizeof also counts the closing zero, so 5 - 1 leaves the 4 characters of the prefix.
constexpr size_t kSpritePrefixLength = sizeof(kSpritePrefix) - 1;

// The order of screens and of actions: byte order of their names.
bool name_before(const char* a, const char* b) {
    // Case matters, and capitals come before small letters: "Zoo" sorts before "apple".
    return std::strcmp(a, b) < 0;
}

// Binary search over records kept in that order.
template <class T>
int32_t find_sorted(const std::vector<T>& items, const char* name, bool& found) {
    const char* wanted = text_or_empty(name);
    auto at = std::lower_bound(items.begin(), items.end(), wanted, [](const T& item, const char* key) {
        return name_before(item.name.c_str(), key);
    });
    // lower_bound gives the first name that is not before the wanted one, so equality still has to
    // be tested, after the test for the end. With the names a and c, looking for b gives place 1
    // and not found, c gives place 1 and found, and d gives place 2, the end.
    found = at != items.end() && std::strcmp(at->name.c_str(), wanted) == 0;
    return static_cast<int32_t>(at - items.begin());
}

template <class T>
int32_t find_index(const std::vector<T>& items, const char* name) {
    bool found = false;
    const int32_t at = find_sorted(items, name, found);
    return found ? at : -1;
}

// Inserts at the sorted place; a record whose name is listed already is dropped.
template <class T>
bool insert_sorted(std::vector<T>& items, T&& item) {
    bool found = false;
    const int32_t at = find_sorted(items, item.name.c_str(), found);
    // The first record of a name wins. The later one is not moved from and stays with the caller.
    if (found) return false;
    items.insert(items.begin() + at, std::move(item));
    return true;
}

// Reads the file's records field by field; the first failure stops it and
// leaves `total` negative.
class ScreenActionReader : public BoundedReader {
public:
    explicit ScreenActionReader(DataStream& stream) : BoundedReader(stream, "screen actions") {}

    bool list(ScreenActionList& out) {
        int32_t count = 0;
        if (!sized_count("screen", kSmallestScreen, count)) return false;
        // in_order looks at the last two elements of the vector, so it relies on the screen being
        // read here already standing at its end. The same holds for the actions in read_screen.
        return records(out.screens, count, [this, &out](ScreenActionScreen& screen) {
            return read_screen(screen) && in_order(out.screens, "screen", nullptr);
        });
    }

private:
    // A u16 length and that many bytes into the zeroed 128-byte field.
    bool u16_name(const char* what, Name128& out) {
        uint16_t length = 0;
        return value(length) && name(what, length, out);
    }

    bool read_screen(ScreenActionScreen& screen) {
        screen.clear();
        int32_t count = 0;
        if (!u16_name("screen", screen.name) || !sized_count("action", kSmallestScreenAction, count))
            return false;
        return records(screen.items, count, [this, &screen](ScreenAction& action) {
            return read_action(action) && in_order(screen.items, "action", screen.name.c_str());
        });
    }

    // The searches find only names in ascending byte order, each once: the
    // last record read must follow the one before it.
    template <class T>
    bool in_order(const std::vector<T>& items, const char* what, const char* screen_name) {
        const size_t count = items.size();
        if (count < 2) return true;
        const char* before = items[count - 2].name.c_str();
        const char* last = items[count - 1].name.c_str();
        // The comparison is strict, so a repeated name is refused as well as a lower one: after
        // "door", both "door" and "dog" stop the read.
        if (name_before(before, last)) return true;
        if (screen_name) {
            log_error(
                "Can't read screen actions: action [%s] of screen [%s] does not follow [%s] in name order",
                last, screen_name, before);
        } else {
            log_error("Can't read screen actions: screen [%s] does not follow [%s] in name order", last,
                      before);
        }
        return refuse();
    }

    // The fields carry no tags, so their meaning rests on their order alone.
    // ScreenActionWriter::write_action has to keep the same order and the same types.
    bool read_action(ScreenAction& action) {
        if (!u16_name("action", action.name) || !value(action.order) || !value(action.help_x) ||
            !value(action.help_y))
            return false;
        for (float& channel : action.color)
            if (!value(channel)) return false;
        for (uint32_t& word : action.grid.words)
            if (!value(word)) return false;
        return value(action.flags);
    }
};

class ScreenActionWriter {
public:
    explicit ScreenActionWriter(DataStream& stream) : stream_(stream) {}

    bool list(const ScreenActionList& list) {
        if (!value(static_cast<int32_t>(list.screens.size()))) return false;
        for (const ScreenActionScreen& screen : list.screens) {
            if (!name(screen.name) || !value(static_cast<int32_t>(screen.items.size()))) return false;
            for (const ScreenAction& action : screen.items)
                if (!write_action(action)) return false;
        }
        return true;
    }

    // The bytes written so far, or a negative result after a failed write. write_screen_actions
    // returns this and ignores the bool from list().
    int32_t total = 0;

private:
    template <class T>
    bool value(const T& in) {
        return add_count(total, write_value(stream_, in));
    }

    bool name(const Name128& text) {
        // The cast loses nothing, since the name lives in a 128-byte field.
        const uint16_t length = static_cast<uint16_t>(text.length());
        if (!value(length)) return false;
        return length == 0 || add_count(total, stream_.write(text.c_str(), length));
    }

    bool write_action(const ScreenAction& action) {
        if (!name(action.name) || !value(action.order) || !value(action.help_x) || !value(action.help_y))
            return false;
        for (float channel : action.color)
            if (!value(channel)) return false;
        for (uint32_t word : action.grid.words)
            if (!value(word)) return false;
        return value(action.flags);
    }

    DataStream& stream_;
};

// The ".txt" form one keyed line at a time.
class ScreenActionTextReader {
public:
    ScreenActionTextReader(DataStream& text, const char* source_name) : text_(text), source_(source_name) {}

    // The next "screen" line; false at the end of the text or another line.
    bool screen(ScreenActionScreen& out) {
        if (!line("screen", nullptr, true)) return false;
        out = ScreenActionScreen(value_);
        return true;
    }

    // The next complete action of the screen; false when none can be read.
    bool action(ScreenAction& out) {
        // A "screen" line ends the actions of the current screen; import_screen_actions then goes
        // back to screen().
        if (!line("grid", "screen", true)) return false;
        out = ScreenAction();
        // The name is copied out now because the next line() call writes into the same value_
        // buffer.
        out.name.assign(value_);
        // These fields are expected in this order. One that can't be read keeps the value of a new
        // ScreenAction and does not end the action, while a missing grid row does.
        integer("order", out.order);
        integer("help.x", out.help_x);
        integer("help.y", out.help_y);
        decimal("color.r", out.color[0]);
        decimal("color.g", out.color[1]);
        decimal("color.b", out.color[2]);
        integer("flags", out.flags);
        for (int32_t row = 0; row < ScreenActionGrid::kRows; ++row)
            if (!grid_row(out.grid, row)) return false;
        return true;
    }

private:
    // Turns the zero that readValidData gives for a usable line into true. The text after the key
    // is left in value_; the consumed count is required by the call but not used.
    bool line(const char* key, const char* end_key, bool allow_empty_lines) {
        int32_t consumed = 0;
        return readValidData(text_, key, end_key, &consumed, value_, kTextLineBufferSize, source_,
                             allow_empty_lines) == 0;
    }

    void integer(const char* key, int32_t& out) {
        if (line(key, nullptr, false)) out = parse_int(value_);
    }

    void decimal(const char* key, float& out) {
        if (line(key, nullptr, false)) out = std::strtof(value_, nullptr);
    }

    bool grid_row(ScreenActionGrid& grid, int32_t row) {
        char key[8];
        // Two digits with a leading zero: row 3 is looked up as "d03".
        std::snprintf(key, sizeof(key), "d%02i", row);
        if (!line(key, nullptr, false))
            return report_text_error(text_, source_,
                                     "broken screen action image character. Expected data field [%s]", key);
        const int32_t length = static_cast<int32_t>(std::strlen(value_));
        // A short row is reported but does not end the action: its cells stay as they are in a new
        // grid. A longer row passes, and the characters past the last column are ignored.
        if (length < ScreenActionGrid::kColumns) {
            report_text_error(text_, source_,
                              "broken screen action image character. Expected line len %i, but found %i",
                              ScreenActionGrid::kColumns, length);
            return true;
        }
        for (int32_t column = 0; column < ScreenActionGrid::kColumns; ++column) {
            const char c = value_[column];
            if (c != 'X' && c != '.') {
                // The character is shown as a signed value in hex, so a comma prints as 2C, while
                // a byte of E9 is sign-extended and prints as FFFFFFE9.
                return report_text_error(
                    text_, source_,
                    "broken screen action image character. Expected [X] or [.], but found [%02X]",
                    static_cast<int>(static_cast<signed char>(c)));
            }
            grid.set(column, row, c == 'X');
        }
        return true;
    }

    DataStream& text_;
    const char* source_;
    char value_[kTextLineBufferSize] = {};
};

// The selected screen's sprite, as the game names it.
Sprite* selected_screen_sprite() {
    GameObject* object = object_from_handle(game_services().find_sprite(nullptr));
    // The type is tested before the cast because static_cast checks nothing. A handle without an
    // object and an object of another type both give null.
    return object && object->get_type() == kObjectSprite ? static_cast<Sprite*>(object) : nullptr;
}

// The element has to be an index that find_element returned as zero or more; the callers deal with
// negative results first.
bool element_shown(const Sprite& sprite, int32_t element) {
    return (sprite.elements[static_cast<size_t>(element)]->flags & SpriteElement::kShown) != 0;
}

// "spr:" names: the linked layers of the selected screen's sprite.
bool sprite_layers_shown(const char* action_name, const std::string& link, bool has_value) {
    const Sprite* sprite = selected_screen_sprite();
    if (!sprite) return false;
    // Points into the action's name, past the prefix that is_available has already checked:
    // "spr:door=open" gives "door=open".
    const char* linked = action_name + kSpritePrefixLength;
    // A name with a value stands for exactly one layer, and that layer has to exist.
    if (has_value) {
        const int32_t element = sprite->find_element(linked);
        if (element < 0)
            return log_error("Expected full 1:1 linked sprite [%s] for layer [%s]", linked, action_name);
        return element_shown(*sprite, element);
    }
    // Without a value, "spr:door" first looks for a layer called "door". If there is none, one
    // shown layer whose name begins with "door=" is enough.
    const int32_t element = sprite->find_element(link.c_str());
    if (element >= 0) return element_shown(*sprite, element);
    const std::string prefix = to_lower_ascii(link + "=");
    const int32_t shown = sprite->any_element_shown(prefix.c_str());
    // A negative answer means that no layer fits the prefix, which is logged; zero means that
    // layers fit but none is shown.
    if (shown < 0) return log_error("Expected 1:N linked sprite with name [%s???]", prefix.c_str());
    return shown > 0;
}

}  // namespace

bool ScreenAction::is_available() const {
    // The link: after a colon past the first character, cut at an "=" past
    // its own first character.
    std::string link = name.str();
    // For "spr:door=open" the colon is at 3, so the link becomes "door=open"; its "=" is at 4,
    // which cuts it to "door" and sets has_value. A plain "door" stays whole. A colon in first
    // place is not a separator, since the search starts at 1.
    const size_t colon = link.find(':', 1);
    if (colon != std::string::npos) link = link.substr(colon + 1);
    const size_t equals = link.find('=', 1);
    const bool has_value = equals != std::string::npos;
    if (has_value) link.resize(equals);

    QuestRuntime* runtime = QuestRuntime::instance();
    if (!runtime) return false;
    const QuestObjectState* state = runtime->current_object_table().get_object(link.c_str());
    // The linked object needs a quest record whose action is zero or more; without one the sprite
    // is not even looked at.
    if (!state || state->action < 0) return false;
    // Names without the prefix are decided by quest state alone.
    if (!starts_with(name.c_str(), kSpritePrefix)) return true;
    return sprite_layers_shown(name.c_str(), link, has_value);
}

int32_t ScreenActionScreen::find_action(const char* action_name) const {
    return find_index(items, action_name);
}

// The pointer leads into the items, so it holds only until the list is changed or cleared.
const char* ScreenActionScreen::action_name(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(items.size()) ? items[index].name.c_str() : nullptr;
}

int32_t ScreenActionScreen::topmost_available_at(int32_t column, int32_t row) const {
    // Keeps grid.get within its range; a cell outside the grid answers the same as a cell without
    // an action.
    if (column < 0 || column >= ScreenActionGrid::kColumns || row < 0 || row >= ScreenActionGrid::kRows)
        return -1;
    int32_t best = -1;
    int32_t best_order = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) {
        const ScreenAction& action = items[static_cast<size_t>(i)];
        if (!action.grid.get(column, row)) continue;
        // Only a strictly lower order is skipped, so among equal orders the later name wins:
        // orders 5, 3 and 5 at one cell, all available, give index 2. While the best so far has a
        // negative order, nothing is skipped and the next available action replaces it.
        if (best >= 0 && best_order >= 0 && action.order < best_order) continue;
        // Tested last because it searches the quest table and perhaps the sprite, while the grid
        // and order tests are cheap.
        if (!action.is_available()) continue;
        best = i;
        best_order = action.order;
    }
    return best;
}

int32_t ScreenActionList::find_screen(const char* screen_name) const {
    return find_index(screens, screen_name);
}

int32_t read_screen_actions(DataStream& stream, ScreenActionList& list) {
    ScreenActionList read;
    ScreenActionReader reader(stream);
    if (!reader.list(read)) {
        // A failed read empties the caller's list instead of keeping its old contents; the partly
        // read one is dropped with the local.
        list.clear();
        list.reserved = 0;
        // Callers recognise failure by a negative result, so a count that is not negative is
        // replaced by -1.
        return reader.total < 0 ? reader.total : -1;
    }
    list = std::move(read);
    list.reserved = 0;
    return reader.total;
}

int32_t write_screen_actions(DataStream& stream, const ScreenActionList& list) {
    ScreenActionWriter writer(stream);
    writer.list(list);
    return writer.total;
}

// There is no result: reading ends at the first place where no "screen" line can be read, and what
// was collected up to there stays in the list.
void import_screen_actions(ScreenActionList& list, DataStream& text, const char* source_name) {
    list.clear();
    ScreenActionTextReader reader(text, source_name);
    ScreenActionScreen screen;
    while (reader.screen(screen)) {
        // An action broken off in its grid is dropped and ends this screen's list, but the actions
        // read before it are kept.
        ScreenAction action;
        while (reader.action(action)) insert_sorted(screen.items, std::move(action));
        // A second screen of the same name is dropped with all its actions, not merged into the
        // first. The moved-from screen can be used again because reader.screen() assigns it a new
        // value.
        insert_sorted(list.screens, std::move(screen));
    }
}
