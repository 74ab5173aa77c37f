#pragma once

// Screen-action data for tests, fuzz seeds and the demo: the compiled form
// (".as") written field by field, so that a test can put any value in any
// field, damaged ones included, and the text form (".txt") it is compiled
// from. Header only.
//
// ".as", little-endian, texts without terminators:
//   file    i32 screen count, the screens (in byte order of their names)
//   screen  u16 name length, name, i32 action count, the actions (in byte order)
//   action  u16 name length, name, i32 order, i32 help x, i32 help y, f32 red,
//           f32 green, f32 blue, 1536 u32 grid words, i32 flags
// The grid has 192 rows of 256 cells (4 x 4 pixels each of the 1024 x 768
// screen); the word of row r and column c is (c / 32) * 192 + r, bit c % 32.
//
// ".txt": "screen NAME" before each screen's actions; per action the lines
// "grid NAME", "order", "help.x", "help.y", "color.r", "color.g", "color.b",
// "flags" and "d00" to "d191", each row 256 characters of "X" (set) and ".".
//
//     ScreenActionFile file = screen_action_file({screen_action_screen("room",
//         {screen_action("door", 5).fill(0, 0, 10, 20)})});
//     std::string bytes = screen_action_file_bytes(file);
//     std::string text = screen_action_text(file);

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ScreenActionFileAction {
    static constexpr int kRows = 192;
    static constexpr int kColumns = 256;
    static constexpr int kWords = 1536;

    std::string name;
    int32_t order = 0;
    int32_t help_x = 0;
    int32_t help_y = 0;
    float color[3] = {0.0f, 0.0f, 0.0f};
    std::vector<uint32_t> words = std::vector<uint32_t>(kWords, 0u);
    int32_t flags = 0;
    // Written in place of the name's own length (damaged files).
    std::optional<uint16_t> name_length;

    static int word_index(int column, int row) { return (column / 32) * kRows + row; }
    bool cell(int column, int row) const { return (words[word_index(column, row)] >> (column % 32)) & 1u; }
    ScreenActionFileAction& set(int column, int row, bool on = true) {
        const uint32_t bit = 1u << (column % 32);
        uint32_t& word = words[word_index(column, row)];
        word = on ? (word | bit) : (word & ~bit);
        return *this;
    }
    // Sets the cells of columns [column, column + width) and rows [row, row + height).
    ScreenActionFileAction& fill(int column, int row, int width, int height) {
        for (int r = row; r < row + height && r < kRows; ++r)
            for (int c = column; c < column + width && c < kColumns; ++c) set(c, r);
        return *this;
    }
};

struct ScreenActionFileScreen {
    std::string name;
    std::vector<ScreenActionFileAction> actions;
    std::optional<uint16_t> name_length;
    std::optional<int32_t> action_count;
};

struct ScreenActionFile {
    std::vector<ScreenActionFileScreen> screens;
    std::optional<int32_t> screen_count;
};

inline ScreenActionFileAction screen_action(const std::string& name, int32_t order = 0, int32_t help_x = 0,
                                            int32_t help_y = 0) {
    ScreenActionFileAction action;
    action.name = name;
    action.order = order;
    action.help_x = help_x;
    action.help_y = help_y;
    return action;
}

inline ScreenActionFileScreen screen_action_screen(const std::string& name,
                                                   std::vector<ScreenActionFileAction> actions) {
    ScreenActionFileScreen screen;
    screen.name = name;
    screen.actions = std::move(actions);
    return screen;
}

inline ScreenActionFile screen_action_file(std::vector<ScreenActionFileScreen> screens) {
    ScreenActionFile file;
    file.screens = std::move(screens);
    return file;
}

namespace screen_action_package_detail {

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

inline void put_name(std::string& out, const std::string& name, const std::optional<uint16_t>& length) {
    put<uint16_t>(out, length ? *length : static_cast<uint16_t>(name.size()));
    out += name;
}

}  // namespace screen_action_package_detail

// The ".as" bytes, screens and actions in the order given.
inline std::string screen_action_file_bytes(const ScreenActionFile& file) {
    using namespace screen_action_package_detail;
    std::string out;
    put<int32_t>(out, file.screen_count ? *file.screen_count : static_cast<int32_t>(file.screens.size()));
    for (const ScreenActionFileScreen& screen : file.screens) {
        put_name(out, screen.name, screen.name_length);
        put<int32_t>(
            out, screen.action_count ? *screen.action_count : static_cast<int32_t>(screen.actions.size()));
        for (const ScreenActionFileAction& action : screen.actions) {
            put_name(out, action.name, action.name_length);
            put<int32_t>(out, action.order);
            put<int32_t>(out, action.help_x);
            put<int32_t>(out, action.help_y);
            for (float channel : action.color) put<float>(out, channel);
            for (uint32_t word : action.words) put<uint32_t>(out, word);
            put<int32_t>(out, action.flags);
        }
    }
    return out;
}

// The grid row as its text: "X" set, "." clear, column 0 first.
inline std::string screen_action_row_text(const ScreenActionFileAction& action, int row) {
    std::string text(ScreenActionFileAction::kColumns, '.');
    for (int c = 0; c < ScreenActionFileAction::kColumns; ++c)
        if (action.cell(c, row)) text[static_cast<size_t>(c)] = 'X';
    return text;
}

// The ".txt" text, CR LF line ends and a blank line before every screen and
// action; colours with enough digits to read back exactly.
inline std::string screen_action_text(const ScreenActionFile& file) {
    std::string out;
    char line[64];
    for (const ScreenActionFileScreen& screen : file.screens) {
        out += "\r\nscreen " + screen.name + "\r\n";
        for (const ScreenActionFileAction& action : screen.actions) {
            out += "\r\ngrid " + action.name + "\r\n";
            out += "order " + std::to_string(action.order) + "\r\n";
            out += "help.x " + std::to_string(action.help_x) + "\r\n";
            out += "help.y " + std::to_string(action.help_y) + "\r\n";
            const char* const keys[3] = {"color.r", "color.g", "color.b"};
            for (int i = 0; i < 3; ++i) {
                std::snprintf(line, sizeof(line), "%s %.9g\r\n", keys[i],
                              static_cast<double>(action.color[i]));
                out += line;
            }
            out += "flags " + std::to_string(action.flags) + "\r\n";
            for (int row = 0; row < ScreenActionFileAction::kRows; ++row) {
                std::snprintf(line, sizeof(line), "d%02i ", row);
                out += line + screen_action_row_text(action, row) + "\r\n";
            }
        }
    }
    return out;
}

// A room of two screens: "desk" with three actions of orders 5, 9 and 5
// over the top-left corner, and "window" with a "spr:" action.
inline ScreenActionFile sample_screen_action_file() {
    ScreenActionFileAction lamp = screen_action("spr:lamp=on", 2, 40, 60);
    lamp.fill(0, 0, 8, 8);
    lamp.color[0] = 1.0f;
    lamp.color[1] = 0.25f;
    ScreenActionFileAction book = screen_action("book", 5, 100, 200);
    book.fill(0, 0, 16, 4).set(40, 5);
    book.color[2] = 0.75f;
    ScreenActionFileAction door = screen_action("door", 9, 512, 384);
    door.fill(0, 0, 32, 32);
    door.flags = 1;
    ScreenActionFileAction pen = screen_action("pen", 5, 1024, 768);
    pen.fill(200, 150, 56, 42);
    pen.color[0] = 0.1f;
    return screen_action_file(
        {screen_action_screen("desk", {book, door, pen}), screen_action_screen("window", {lamp})});
}

// Damaged ".as" files, each with what it damages.
struct DamagedScreenActionFile {
    std::string what;
    std::string bytes;
};

inline std::vector<DamagedScreenActionFile> damaged_screen_action_files() {
    std::vector<DamagedScreenActionFile> damaged;
    ScreenActionFile file = sample_screen_action_file();
    ScreenActionFile long_screen = file;
    long_screen.screens[0].name_length = 128;
    long_screen.screens[0].name.resize(128, 'x');
    damaged.push_back({"screen name over 127", screen_action_file_bytes(long_screen)});
    ScreenActionFile long_action = file;
    long_action.screens[1].actions[0].name_length = 0xFFFF;
    damaged.push_back({"action name length 65535", screen_action_file_bytes(long_action)});
    ScreenActionFile many_screens = file;
    many_screens.screen_count = 0x7FFFFFFF;
    damaged.push_back({"screen count beyond the file", screen_action_file_bytes(many_screens)});
    ScreenActionFile negative = file;
    negative.screens[0].action_count = -1;
    damaged.push_back({"negative action count", screen_action_file_bytes(negative)});
    ScreenActionFile many_actions = file;
    many_actions.screens[0].action_count = 5;
    damaged.push_back({"action count beyond the file", screen_action_file_bytes(many_actions)});
    const std::string whole = screen_action_file_bytes(file);
    damaged.push_back({"cut in the last grid", whole.substr(0, whole.size() - 100)});
    // Lists a search by name cannot serve.
    ScreenActionFile screens_swapped = file;
    std::swap(screens_swapped.screens[0], screens_swapped.screens[1]);
    damaged.push_back({"screens out of name order", screen_action_file_bytes(screens_swapped)});
    ScreenActionFile actions_swapped = file;
    std::swap(actions_swapped.screens[0].actions[1], actions_swapped.screens[0].actions[2]);
    damaged.push_back({"actions out of name order", screen_action_file_bytes(actions_swapped)});
    ScreenActionFile action_twice = file;
    action_twice.screens[0].actions.insert(action_twice.screens[0].actions.begin() + 1,
                                           action_twice.screens[0].actions[1]);
    damaged.push_back({"one action twice", screen_action_file_bytes(action_twice)});
    ScreenActionFile cut_names = file;
    cut_names.screens[0].actions.push_back(screen_action(std::string("pen\0cil", 7)));
    damaged.push_back({"names alike up to a zero byte", screen_action_file_bytes(cut_names)});
    ScreenActionFile upper_case = file;
    upper_case.screens[1].name = "Window";
    damaged.push_back({"upper case after lower case", screen_action_file_bytes(upper_case)});
    return damaged;
}
