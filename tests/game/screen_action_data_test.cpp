/*
 * Tests the screen action lists in their two forms, the compiled binary file and the text source,
 * and the grids and name lookups inside them. The binary tests read bytes into a list and write
 * them out again, expecting the same bytes; damaged input has to leave an empty list and one
 * message. The text tests import edited sources and compare names, grids and the exact log lines.
 * Lookups count on screens and actions standing in byte order of their names, so reading refuses
 * any other order and importing sorts.
 */
#include "game/screen_action_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "screen_action_package/screen_action_package.h"
#include "support/log_capture.h"
#include "support/process_memory.h"

namespace screen_action_data_test {

namespace {

using Texts = std::vector<std::string>;

std::string written_bytes(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// A stream to read the bytes from, at position 0.
void fill(MemoryStream& stream, const std::string& bytes) {
    // Writing moves the position to the end, so the rewind is needed before the code under test
    // can read.
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
}

std::string written(const ScreenActionList& list) {
    MemoryStream stream;
    EXPECT_GE(write_screen_actions(stream, list), 0);
    return written_bytes(stream);
}

// Drops the import's result on purpose: a text with errors can still give a partial list, and the
// tests judge that list and the log.
ScreenActionList imported(const std::string& text, const char* source = "room.txt") {
    MemoryStream stream;
    fill(stream, text);
    ScreenActionList list;
    import_screen_actions(list, stream, source);
    return list;
}

// Flattens the list into lines, with actions indented by two spaces under their screen, so one
// comparison covers nesting and order.
std::vector<std::string> names(const ScreenActionList& list) {
    std::vector<std::string> out;
    for (const ScreenActionScreen& screen : list.screens) {
        out.push_back(screen.name.str());
        for (const ScreenAction& action : screen.items) out.push_back("  " + action.name.str());
    }
    return out;
}

// The text of one action whose row `row` holds the given value.
std::string text_with_row(int row, const std::string& value) {
    // The filled block starts at column 0, row 0 and does not reach row 5, so a test can tell a
    // row it replaced from the cells that were there.
    ScreenActionFileAction action = screen_action("door", 3);
    action.fill(0, 0, 4, 4);
    std::string text = screen_action_text(screen_action_file({screen_action_screen("desk", {action})}));
    // Row 7 gives the key "d07 ". The replacement skips exactly four characters, so the row has to
    // be between 0 and 99 and present in the text.
    char key[8];
    std::snprintf(key, sizeof(key), "d%02i ", row);
    const size_t at = text.find(key);
    const size_t end = text.find("\r\n", at);
    return text.replace(at + 4, end - at - 4, value);
}

}  // namespace

TEST(ScreenActionGrid, CellsLiveInColumnBlocksOfRows) {
    struct Case {
        int32_t column;
        int32_t row;
        int32_t word;
        int32_t bit;
    };
    // The word is column / 32 * 192 + row and the bit is column % 32. Column 40, row 5 gives 1 *
    // 192 + 5 = 197 and bit 8; the last cell, column 255, row 191, gives 7 * 192 + 191 = 1535 and
    // bit 31.
    const Case cases[] = {
        {0, 0, 0, 0}, {40, 5, 197, 8}, {31, 0, 0, 31}, {32, 0, 192, 0}, {255, 191, 1535, 31}};
    for (const Case& c : cases) {
        ScreenActionGrid grid;
        grid.set(c.column, c.row, true);
        // Looks at all the words, not just the expected one, so a cell that also set a bit
        // elsewhere would be caught.
        for (int32_t i = 0; i < ScreenActionGrid::kWords; ++i)
            EXPECT_EQ(grid.words[i], i == c.word ? 1u << c.bit : 0u) << c.column << "," << c.row;
        EXPECT_TRUE(grid.get(c.column, c.row));
        grid.set(c.column, c.row, false);
        EXPECT_EQ(grid.words[c.word], 0u);
    }
}

TEST(ScreenActionFile, ReadsEveryFieldAndWritesTheSameBytes) {
    LogCapture log;
    const std::string bytes = screen_action_file_bytes(sample_screen_action_file());
    MemoryStream stream;
    fill(stream, bytes);
    ScreenActionList list;
    // The result is the number of bytes read, so equality with the file's size shows that nothing
    // was left over.
    EXPECT_EQ(read_screen_actions(stream, list), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(names(list), (Texts{"desk", "  book", "  door", "  pen", "window", "  spr:lamp=on"}));
    const ScreenAction& book = list.screens[0].items[0];
    EXPECT_EQ(book.order, 5);
    EXPECT_EQ(book.help_x, 100);
    EXPECT_EQ(book.help_y, 200);
    EXPECT_EQ(book.color[2], 0.75f);
    EXPECT_TRUE(book.grid.get(40, 5));
    EXPECT_EQ(book.grid.words[197], 1u << 8);
    EXPECT_EQ(list.screens[0].items[1].flags, ScreenAction::kHidden);
    EXPECT_EQ(written(list), bytes);
    EXPECT_TRUE(log.texts().empty());
}

TEST(ScreenActionFile, ScreenCountZeroIsAnEmptyList) {
    MemoryStream stream;
    fill(stream, screen_action_file_bytes(ScreenActionFile()));
    ScreenActionList list;
    // The leftover screen shows that reading replaces the list's content; the result 4 is the size
    // of the screen count, all that an empty file holds.
    list.screens.emplace_back("old");
    EXPECT_EQ(read_screen_actions(stream, list), 4);
    EXPECT_TRUE(list.screens.empty());
}

TEST(ScreenActionFile, DamagedFilesAreRefusedWhole) {
    struct Expected {
        const char* what;
        const char* logged;
    };
    // Entries stand in the same order as the damaged files and are paired by index. One grid of
    // 256 by 192 bits takes 6144 bytes, so with 6085 left even an action count of 1 is refused.
    // Names compare up to their first zero byte, which makes the two "pen" actions duplicates.
    // Upper case sorts before lower case, so "Window" can't follow "desk".
    const Expected expected[] = {
        {"screen name over 127", "Can't read screen actions screen name: length 128 is over 127"},
        {"action name length 65535", "Can't read screen actions action name: length 65535 is over 127"},
        {"screen count beyond the file", "Can't read screen actions screen count 2147483647: "},
        {"negative action count", "Can't read screen actions action count -1: "},
        {"action count beyond the file", "Can't read screen actions action count 5: "},
        {"cut in the last grid", "Can't read screen actions action count 1: 6085 bytes left"},
        {"screens out of name order",
         "Can't read screen actions: screen [desk] does not follow [window] in name order"},
        {"actions out of name order",
         "Can't read screen actions: action [door] of screen [desk] does not follow [pen] in name order"},
        {"one action twice",
         "Can't read screen actions: action [door] of screen [desk] does not follow [door] in name order"},
        {"names alike up to a zero byte",
         "Can't read screen actions: action [pen] of screen [desk] does not follow [pen] in name order"},
        {"upper case after lower case",
         "Can't read screen actions: screen [Window] does not follow [desk] in name order"},
    };
    const std::vector<DamagedScreenActionFile> files = damaged_screen_action_files();
    ASSERT_EQ(files.size(), std::size(expected));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].what);
        ASSERT_EQ(files[i].what, expected[i].what);
        LogCapture log;
        MemoryStream stream;
        fill(stream, files[i].bytes);
        ScreenActionList list;
        // The list starts with a screen to show that a refused file clears it as well: the caller
        // is left with neither old nor half-read content.
        list.screens.emplace_back("old");
        EXPECT_LT(read_screen_actions(stream, list), 0);
        EXPECT_TRUE(list.screens.empty());
        const Texts texts = log.texts();
        ASSERT_EQ(texts.size(), 1u);
        // Compares only the start of the message, as some expected texts stop before the part that
        // gives the details.
        EXPECT_EQ(texts[0].rfind(expected[i].logged, 0), 0u) << texts[0];
    }
}

// Order is by byte value, so "Desk" comes before "desk", and a name comes before a longer one it
// begins, as "door" before "door2". The lookups need that same order to find each name.
TEST(ScreenActionFile, NamesInByteOrderAreFoundAfterReading) {
    const std::string bytes = screen_action_file_bytes(screen_action_file(
        {screen_action_screen("Desk", {screen_action("Door"), screen_action("door"), screen_action("door2")}),
         screen_action_screen("desk", {screen_action("spr:a=1")})}));
    MemoryStream stream;
    fill(stream, bytes);
    ScreenActionList list;
    ASSERT_EQ(read_screen_actions(stream, list), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(list.find_screen("Desk"), 0);
    EXPECT_EQ(list.find_screen("desk"), 1);
    EXPECT_EQ(list.screens[0].find_action("Door"), 0);
    EXPECT_EQ(list.screens[0].find_action("door"), 1);
    EXPECT_EQ(list.screens[0].find_action("door2"), 2);
}

// A screen count is bounded by the smallest screen record, 6 bytes, while a
// screen takes far more in memory: the screens are made as they are read.
TEST(ScreenActionFile, ScreensClaimedByADamagedFileCostLittleBeforeItIsRefused) {
    // 8 MiB of filler divided by 6 claims 1398101 screens, which passes the bound on the count.
    // The first name length then reads as 0xFFFF, 65535, and ends the read. Spread over the
    // claimed screens, 48 MiB would be only 36 bytes each, so making them all in advance would not
    // fit.
    constexpr int32_t kFiller = 8 << 20;
    std::string bytes;
    screen_action_package_detail::put<int32_t>(bytes, kFiller / 6);
    bytes.append(kFiller, '\xFF');
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The filler is built before this call, so the function run under the limit only makes a list
    // and reads. It returns true if the file is accepted, the outcome the test rules out.
    EXPECT_TRUE(
        refused_within_address_space(int64_t{48} << 20,
                                     [&stream]() {
                                         ScreenActionList list;
                                         return read_screen_actions(stream, list) >= 0;
                                     },
                                     {"Can't read screen actions screen name: length 65535 is over 127"}));
}

TEST(ScreenActionText, ImportThenExportGivesTheCompiledBytes) {
    LogCapture log;
    const ScreenActionFile file = sample_screen_action_file();
    const ScreenActionList list = imported(screen_action_text(file));
    // Both forms come from one sample, so the imported text has to produce the same bytes as the
    // compiled file, order and grids included.
    EXPECT_EQ(written(list), screen_action_file_bytes(file));
    EXPECT_TRUE(log.texts().empty());
}

TEST(ScreenActionText, ImportSortsAndKeepsTheFirstOfEachName) {
    LogCapture log;
    ScreenActionFileAction first = screen_action("door", 1);
    ScreenActionFileAction second = screen_action("door", 2);
    ScreenActionFileAction alpha = screen_action("alpha", 3);
    // The names are unsorted and repeated. The first "door", with order 1, wins over the second,
    // and the later "zoo" is dropped with its action "other" instead of being merged. None of this
    // is logged.
    const std::string text = screen_action_text(screen_action_file(
        {screen_action_screen("zoo", {first, second, alpha}), screen_action_screen("empty", {}),
         screen_action_screen("zoo", {screen_action("other")})}));
    const ScreenActionList list = imported(text);
    EXPECT_EQ(names(list), (Texts{"empty", "zoo", "  alpha", "  door"}));
    EXPECT_EQ(list.screens[1].items[1].order, 1);
    EXPECT_TRUE(log.texts().empty());
}

TEST(ScreenActionText, BadRowsAreReportedWithTheirLine) {
    // The first row of the action is line 12 of the text: two blank lines,
    // the screen and the eight lines of the action's head. A failed row read
    // reports the line before the one it stopped on.
    struct Case {
        const char* what;
        std::string text;
        bool action_kept;
        Texts logged;
    };
    // 2 + 254 + 44 = 300 characters. The first 256 are valid, and the Qs beyond them would be an
    // error if they were looked at.
    const std::string long_row = std::string("XX") + std::string(254, '.') + std::string(44, 'Q');
    // 100 + 1 + 155 = 256 characters, so the row passes the length check and fails on the one odd
    // byte. The message shows it as FFFFFFE9 because 0xE9 is negative as a signed char and is
    // widened with its sign.
    const std::string bad_row = std::string(100, '.') + "\xE9" + std::string(155, '.');
    // Changing the key from d07 to e07 keeps the line count the same, so the reported line is
    // still 12 + 7 = 19.
    std::string missing_row = text_with_row(7, "");
    missing_row.replace(missing_row.find("d07"), 3, "e07");
    // A short row costs only that row, and the action is kept. A wrong character or key drops the
    // whole action; the import then looks for a screen at the next unread line, finds a row
    // instead and adds its own message.
    const Case cases[] = {
        {"300 characters use the first 256", text_with_row(5, long_row), true, {}},
        {"255 characters leave the row clear",
         text_with_row(5, std::string(255, 'X')),
         true,
         {"[room.txt] line 17: broken screen action image character. Expected line len 256, but found 255"}},
        {"another character drops the action",
         text_with_row(2, bad_row),
         false,
         {"[room.txt] line 14: broken screen action image character. Expected [X] or [.], but found "
          "[FFFFFFE9]",
          "[room.txt] line 15: readValidData: Expected [screen] field, but found [d03]."}},
        {"a missing row key drops the action",
         missing_row,
         false,
         {"[room.txt] line 19: readValidData: Expected [d07] field, but found [e07].",
          "[room.txt] line 18: broken screen action image character. Expected data field [d07]",
          "[room.txt] line 19: readValidData: Expected [screen] field, but found [e07]."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const ScreenActionList list = imported(c.text);
        ASSERT_EQ(list.screens.size(), 1u);
        ASSERT_EQ(list.screens[0].items.size(), c.action_kept ? 1u : 0u);
        EXPECT_EQ(log.texts(), c.logged);
        if (!c.action_kept) continue;
        const ScreenActionGrid& grid = list.screens[0].items[0].grid;
        EXPECT_TRUE(grid.get(0, 0));
        // Row 5 is set only in the case that logs nothing: there columns 0 and 1 hold the two Xs
        // and column 2 a dot. The row of 255 Xs leaves all three clear.
        EXPECT_EQ(grid.get(0, 5), c.logged.empty());
        EXPECT_EQ(grid.get(1, 5), c.logged.empty());
        EXPECT_FALSE(grid.get(2, 5));
    }
}

TEST(ScreenActionText, MissingNumberLineIsReportedAndKeepsZero) {
    LogCapture log;
    std::string text = screen_action_text(
        screen_action_file({screen_action_screen("desk", {screen_action("door", 7, 11, 12)})}));
    // Removes the whole help.x line. The reader does not consume a line whose key doesn't match,
    // so help.y is still there for the next field and gets its 12.
    text.erase(text.find("help.x"), text.find("help.y") - text.find("help.x"));
    const ScreenActionList list = imported(text);
    ASSERT_EQ(list.screens.size(), 1u);
    ASSERT_EQ(list.screens[0].items.size(), 1u);
    const ScreenAction& door = list.screens[0].items[0];
    EXPECT_EQ(door.order, 7);
    EXPECT_EQ(door.help_x, 0);
    EXPECT_EQ(door.help_y, 12);
    EXPECT_EQ(log.texts(),
              (Texts{"[room.txt] line 6: readValidData: Expected [help.x] field, but found [help.y]."}));
}

TEST(ScreenActionText, EmptyLineInAnActionEndsTheImport) {
    LogCapture log;
    std::string text = screen_action_text(
        screen_action_file({screen_action_screen("desk", {screen_action("door", 7, 11, 12)})}));
    const size_t green = text.find("color.g");
    text.replace(green, text.find("\r\n", green) - green, "");
    const ScreenActionList list = imported(text);
    EXPECT_EQ(names(list), (Texts{"desk"}));
    EXPECT_EQ(log.texts(),
              (Texts{"[room.txt] line 9: readValidData: Unexpected empty line. Expected field [color.g]",
                     "[room.txt] line 9: readValidData: Unexpected empty line. Expected field [color.b]",
                     "[room.txt] line 9: readValidData: Unexpected empty line. Expected field [flags]",
                     "[room.txt] line 9: readValidData: Unexpected empty line. Expected field [d00]",
                     "[room.txt] line 8: broken screen action image character. Expected data field [d00]",
                     "[room.txt] line 10: readValidData: Expected [screen] field, but found [color.b]."}));
}

TEST(ScreenActionText, TextThatIsNoScreenEndsTheImport) {
    LogCapture log;
    // A screen may be followed directly by another, so "a" ends without a message. "what" fits
    // neither an action nor a screen and is reported for both; the import stops there and never
    // reaches "screen c".
    const ScreenActionList list = imported("\r\nscreen a\r\nscreen b\r\nwhat x\r\nscreen c\r\n");
    EXPECT_EQ(names(list), (Texts{"a", "b"}));
    EXPECT_EQ(log.texts(),
              (Texts{"[room.txt] line 4: readValidData: Expected [grid] field, but found [what].",
                     "[room.txt] line 4: readValidData: Expected [screen] field, but found [what]."}));
}

TEST(ScreenActionScreen, FindsByNameInByteOrder) {
    const ScreenActionList list = imported(screen_action_text(sample_screen_action_file()));
    EXPECT_EQ(list.find_screen("desk"), 0);
    EXPECT_EQ(list.find_screen("window"), 1);
    EXPECT_EQ(list.find_screen("Desk"), -1);
    // A null name is answered like an unknown one, with -1.
    EXPECT_EQ(list.find_screen(nullptr), -1);
    const ScreenActionScreen& desk = list.screens[0];
    EXPECT_EQ(desk.find_action("pen"), 2);
    EXPECT_EQ(desk.find_action("book"), 0);
    // Sharing the beginning "book" isn't enough: the whole name has to match.
    EXPECT_EQ(desk.find_action("bookcase"), -1);
    EXPECT_STREQ(desk.action_name(1), "door");
    // The desk has three actions, so 3 is the first index past the end; it and the negative index
    // give null, not an empty name.
    EXPECT_EQ(desk.action_name(3), nullptr);
    EXPECT_EQ(desk.action_name(-1), nullptr);
}

}  // namespace screen_action_data_test
