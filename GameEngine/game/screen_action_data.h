#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/fixed_text.h"

class DataStream;

// One bit per 4 x 4 pixels of the 1024 x 768 virtual screen: 192 rows of 256
// columns, kept in eight column blocks of 192 words (word block * 192 + row,
// bit column % 32).
struct ScreenActionGrid {
    static constexpr int32_t kColumns = 256;
    static constexpr int32_t kRows = 192;
    static constexpr int32_t kWords = 1536;

    static int32_t word_index(int32_t column, int32_t row) { return (column / 32) * kRows + row; }
    bool get(int32_t column, int32_t row) const {
        return ((words[word_index(column, row)] >> (column % 32)) & 1u) != 0;
    }
    void set(int32_t column, int32_t row, bool on) {
        const uint32_t bit = 1u << (column % 32);
        uint32_t& word = words[word_index(column, row)];
        word = on ? (word | bit) : (word & ~bit);
    }

    uint32_t words[kWords] = {};
};

// A clickable area of a screen (a "layer" to the scripts). Its name may link
// it to a quest object ("<any>:<object>=<value>") and, beginning with "spr:",
// to layers of the screen's sprite.
struct ScreenAction {
    static constexpr int32_t kHidden = 1;

    // The quest state of the linked object allows it and, for "spr:" names,
    // the linked layers of the selected screen's sprite are shown.
    bool is_available() const;

    Name128 name;
    int32_t order = 0;
    int32_t help_x = 0;
    int32_t help_y = 0;
    float color[3] = {0, 0, 0};
    ScreenActionGrid grid;
    int32_t flags = 0;
};

// A name and the records it owns.
template <class T>
struct NamedBuffer {
    NamedBuffer() = default;
    explicit NamedBuffer(const char* buffer_name) : name(buffer_name) {}
    void clear() { items.clear(); }

    Name128 name;
    std::vector<T> items;
};

// One screen: named like the scene sprite that shows it; its actions sorted
// by name in byte order.
struct ScreenActionScreen : NamedBuffer<ScreenAction> {
    using NamedBuffer::NamedBuffer;

    // Binary search by name; -1 when missing.
    int32_t find_action(const char* action_name) const;
    // The action's name; none outside the list.
    const char* action_name(int32_t index) const;
    // The available action of the highest order whose cell (0, 0) is set,
    // the last winning ties; -1 when none.
    int32_t topmost_available() const { return topmost_available_at(0, 0); }
    // The same at the cell of that column and row; -1 outside the grid.
    int32_t topmost_available_at(int32_t column, int32_t row) const;
};

// The screens of a scene, sorted by name in byte order.
struct ScreenActionList {
    // Binary search by name; -1 when missing.
    int32_t find_screen(const char* screen_name) const;
    void clear() { screens.clear(); }

    std::vector<ScreenActionScreen> screens;
    int32_t reserved = 0;
};

// The ".as" form: bytes moved or a negative result (logged). A damaged file
// is refused whole: the list is left empty.
int32_t read_screen_actions(DataStream& stream, ScreenActionList& list);
int32_t write_screen_actions(DataStream& stream, const ScreenActionList& list);
// The ".txt" form: reads screens until one cannot be read; bad records are
// reported with their line under the source name and dropped.
void import_screen_actions(ScreenActionList& list, DataStream& text, const char* source_name);
