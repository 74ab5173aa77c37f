/*
 * Checks the in-game console from typed characters to what the overlay holds: running commands,
 * showing the log, scrolling, editing, history, completion and the clipboard. Tests call the
 * console's methods directly and read the result from its line and cursor, the log, or the
 * overlay's items. ConsoleTest uses an overlay of plain records, while the layout and screen tests
 * use real still frames and fonts. The console shows the same log that it writes its own errors
 * to, so tests clear the log after loading or opening and before the entries they check.
 */
#include "core/stillframe/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/stillframe_settings.h"
#include "font_package/font_package.h"
#include "platform/window/clipboard.h"
#include "platform/window/video.h"
#include "support/font_screen_fixture.h"
#include "support/main_store.h"
#include "support/overlay_items_double.h"
#include "support/resource_content.h"
#include "support/scoped_environment.h"
#include "support/script_content.h"
#include "support/texture_doubles.h"

namespace console_test {

using Texts = std::vector<std::string>;

// The INI beside the executable that load() joins to the configuration.
const char* const kConsoleIni =
    "[commands]\n"
    "hello = \"said = 'hello from the ini'\"\n"
    "help = \"said = 'help'\"\n"
    "world = \"said = 'world'\"\n";

// A console over an overlay of plain item records, with the script engine,
// a main configuration store and the console settings as they start.
class ConsoleTest : public ScriptContentTest {
protected:
    // The console settings are shared by the whole process, so a test's changes are undone here
    // before the next test reads them.
    void TearDown() override {
        stillframe_settings().console = ConsoleSettings();
        ScriptContentTest::TearDown();
    }

    // The cast matters for bytes from 0x80 up: a signed char would reach insert_char() as a
    // negative number instead of 128 to 255.
    void type(const std::string& text) {
        for (char c : text) console.insert_char(static_cast<unsigned char>(c));
    }
    // Works on a closed console as well; some tests enter lines before open(), or without it.
    void enter(const std::string& text) {
        type(text);
        console.execute();
    }

    // Returns a reference, so the fallback is static to outlive the call. Its text differs from an
    // empty line, which keeps a missing item apart from an empty one.
    const std::string& shown() {
        ItemsOverlay::Item* input = overlay.item(Console::kInputItem);
        static const std::string none = "<no input item>";
        return input ? input->text : none;
    }
    ItemsOverlay::Item* line(int32_t k) {
        return overlay.item((Console::kLineItemPrefix + std::to_string(k)).c_str());
    }

    MainStore store;
    ItemsOverlay overlay;
    // Installed ahead of the console's construction and, as members are destroyed in reverse,
    // removed after the console is gone.
    ScopedInstance<RenderOverlay> overlay_installed{&overlay};
    Console console;
};

TEST_F(ConsoleTest, BackslashRunsTheNamedCommandOrItsOwnTextAndAPlainLineIsOnlyLogged) {
    // An entry without a value is no command.
    write_file("console.ini", std::string(kConsoleIni) + "bare =\n");
    ASSERT_TRUE(start("said = 'nothing'"));
    // load() reads console.ini, so the file is written before it. The added "bare =" falls into
    // [commands], the section kConsoleIni ends with.
    console.load();
    log.logger().clear();

    // The cases run in order and share the variable "said". It becomes "typed" in the second case
    // and must keep that value through the rest, which shows that none of them ran. "\hello" runs
    // the value from the INI; "\HELLO" matches no command, as names are case-sensitive, so its own
    // text goes to Lua and fails to parse.
    const struct Case {
        const char* line;
        const char* said;
        Texts logged;
    } cases[] = {
        {"\\hello", "hello from the ini", {}},
        {"\\said = 'typed'", "typed", {}},
        {"said = 'plain'", "typed", {">>> said = 'plain'"}},
        {"\\HELLO",
         "typed",
         {"Error execute Lua code:\r\nHELLO\r\n\r\n\r\n", "[string \"HELLO\"]:1: '=' expected near '<eof>'"}},
        {"\\", "typed", {"Can't execute NULL lua code string"}},
        {"\\bare",
         "typed",
         {"Error execute Lua code:\r\nbare\r\n\r\n\r\n", "[string \"bare\"]:1: '=' expected near '<eof>'"}},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        enter(c.line);
        EXPECT_EQ(global("said"), c.said) << c.line;
        EXPECT_EQ(log.texts(), c.logged) << c.line;
        // The line is emptied whether the command ran, failed or was merely logged.
        EXPECT_EQ(console.edit_line(), "");
        EXPECT_EQ(console.cursor(), 0);
    }
    // Kept as entered, backslash and all.
    EXPECT_EQ(console.history(),
              (Texts{"\\hello", "\\said = 'typed'", "said = 'plain'", "\\HELLO", "\\", "\\bare"}));
}

// A recalled command runs again rather than being echoed as a plain line.
TEST_F(ConsoleTest, ARecalledCommandRunsAgain) {
    ASSERT_TRUE(start("said = 'nothing'"));
    console.load();
    console.open();
    // The command's result depends on the last one: the first run turns "nothing" into "once", a
    // second turns "once" into "twice". A single run can thus be told from two.
    enter("\\said = (said == 'once') and 'twice' or 'once'");
    EXPECT_EQ(global("said"), "once");
    log.logger().clear();
    // The recalled line has to bring its backslash back, since without it execute() would log the
    // text as a plain line.
    console.history_previous();
    console.execute();
    EXPECT_EQ(global("said"), "twice");
    EXPECT_FALSE(log.contains(">>> said = (said == 'once') and 'twice' or 'once'"));
}

TEST_F(ConsoleTest, LoadJoinsTheIniLockedAndImportsTheBackgroundBesideTheExecutable) {
    write_file("console.ini", kConsoleIni);
    // The content is no picture; what the test looks at is the import message and the texture's
    // name.
    write_file("backdrop.png", "loose");
    ASSERT_TRUE(start(""));
    InstalledTextureManager textures{nullptr};
    // Set before load(), which imports the picture; TearDown puts the setting back.
    stillframe_settings().console.console_bg = "backdrop.png";

    console.load();
    EXPECT_TRUE(log.contains("Import external texture [backdrop.png]."));
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
    const IniVariable* hello = store.find("commands", "hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_STREQ(hello->value(), "said = 'hello from the ini'");
    // Variables joined from the INI are locked in the configuration store.
    EXPECT_TRUE(hello->locked());

    console.open();
    ItemsOverlay::Item* background = overlay.item(Console::kBackgroundItem);
    ASSERT_NE(background, nullptr);
    // The item refers to the imported texture by the file's name without its extension.
    EXPECT_EQ(background->texture.name.str(), "backdrop");
}

TEST_F(ConsoleTest, AMissingBackgroundOrIniIsOnlyLogged) {
    ASSERT_TRUE(start(""));
    InstalledTextureManager textures{nullptr};
    // Neither file was written, so load() tries the picture named by the default settings, logs
    // the failure and carries on without commands.
    console.load();
    EXPECT_TRUE(log.contains("Can't import texture [r:\\.shared\\console\\console_bg.jpg]"));
    EXPECT_EQ(store.find("commands", "hello"), nullptr);

    console.open();
    // A failed import does not keep the console from opening, and the background item is made all
    // the same.
    EXPECT_TRUE(console.visible());
    EXPECT_NE(overlay.item(Console::kBackgroundItem), nullptr);
}

TEST_F(ConsoleTest, OpenMakesItsItemsOnceAndReleaseDeletesThemButKeepsTheHistory) {
    // The limit is set before open(), which makes the line items from it.
    console.line_limit = 4;
    enter("first");
    // Typed while closed, to show that open() starts with an empty line: the input item below
    // shows just the cursor bar.
    type("ab");
    console.open();
    console.open();
    EXPECT_TRUE(console.visible());
    // The background, the input line and L + 1 lines.
    EXPECT_EQ(overlay.items.size(), 7u);
    ASSERT_NE(line(4), nullptr);
    EXPECT_EQ(line(5), nullptr);
    EXPECT_EQ(overlay.item(Console::kBackgroundItem)->texture.name.str(), "console_bg");
    EXPECT_EQ(overlay.item(Console::kInputItem)->font, "console");
    EXPECT_EQ(shown(), "|");

    type("xy");
    // Closing drops the items, the typed text and the cursor position, while lines already entered
    // stay in the history.
    console.release_frames();
    EXPECT_FALSE(console.visible());
    EXPECT_TRUE(overlay.items.empty());
    EXPECT_EQ(console.edit_line(), "");
    EXPECT_EQ(console.cursor(), 0);
    EXPECT_EQ(console.history(), Texts{"first"});
}

TEST_F(ConsoleTest, LinesShowTheNewestEntriesUpwardAndSpareLinesStayEmpty) {
    console.line_limit = 4;
    log.logger().clear();
    for (const char* text : {"one", "two", "three"})
        log.logger().add_entry(kLogGeneral, kSeverityInformation, text);
    console.open();

    // Index k is the line's number, so the newest entry comes first. Three entries for five lines
    // leave the top two empty.
    const Texts expected = {"three", "two", "one", "", ""};
    const float bottom = stillframe_settings().console.bottom_line;
    for (int32_t k = 0; k <= 4; ++k) {
        ASSERT_NE(line(k), nullptr);
        EXPECT_EQ(line(k)->text, expected[static_cast<size_t>(k)]) << k;
        // Spare lines are not laid out, and not seen.
        EXPECT_EQ(line(k)->font, k < 3 ? "console" : "") << k;
        EXPECT_EQ(line(k)->fields.color.alpha, k < 3 ? 1.0f : 0.0f) << k;
        // Each line sits on the one below it, the first 20 above the bottom line.
        EXPECT_FLOAT_EQ(line(k)->fields.y, bottom - 20.0f - 64.0f * static_cast<float>(k + 1)) << k;
    }

    // Laying out again follows the log.
    log.logger().add_entry(kLogGeneral, kSeverityInformation, "four");
    console.update();
    EXPECT_EQ(line(0)->text, "four");
    EXPECT_EQ(line(3)->text, "one");
}

TEST_F(ConsoleTest, OnStillFramesWithoutItsFontTheLinesAreLaidOutOnlyWhenTheLogChanges) {
    OverlayOwner owner;
    // Replaces the fixture's overlay for this test. The owner is a local and the console a member,
    // so the console has to release its items before the test ends and the owner goes.
    ScopedInstance<RenderOverlay> owner_installed{&owner};
    console.line_limit = 2;
    log.logger().clear();
    console.open();
    // The background, the input line and three lines for a limit of 2.
    EXPECT_EQ(owner.still_frames.count(), 5);
    EXPECT_TRUE(log.contains("Can`t find font [console]"));

    // Laying out without the font logs errors to the very log being shown. If those counted as
    // news, every update would lay out again and log more, without end.
    const size_t logged = log.texts().size();
    for (int frame = 0; frame < 10; ++frame) console.update();
    EXPECT_EQ(log.texts().size(), logged) << "its own font errors must not feed the layout";

    log.logger().add_entry(kLogGeneral, kSeverityInformation, "news");
    console.update();
    // One of the additional entries is "news" itself. More than that means the lines were laid out
    // again and the missing font was reported anew.
    EXPECT_GT(log.texts().size(), logged + 1) << "a new entry is laid out";

    console.release_frames();
    // Nothing remains of the five items made by open(), so the second release below has nothing to
    // delete and must not log an error.
    EXPECT_EQ(owner.still_frames.count(), 0);
    log.logger().clear();
    console.release_frames();
    EXPECT_TRUE(log.texts().empty()) << "releasing a closed console deletes nothing";
}

TEST_F(ConsoleTest, ClosingLeavesAScriptsItemsOfTheConsolesNames) {
    OverlayOwner owner;
    ScopedInstance<RenderOverlay> owner_installed{&owner};
    StillFrameData& frames = owner.still_frames;
    console.line_limit = 2;
    // One taken before the console opens, two put in place of its own.
    StillFrameScriptDataItem* input = frames.create(Console::kInputItem);
    console.open();
    // The console's own items are deleted behind its back and new ones made under the same names
    // in other letter case. Its later lookups by name can thus reach items it did not create.
    frames.delete_by_name(Console::kBackgroundItem);
    frames.delete_by_name("console_line_1");
    StillFrameScriptDataItem* background = frames.create("Console_BG");
    StillFrameScriptDataItem* line = frames.create("CONSOLE_LINE_1");
    // Positions and orders that a layout would overwrite, so any touch by the console shows in the
    // checks below.
    for (StillFrameScriptDataItem* item : {input, background, line}) {
        item->y = 5.0f;
        item->order = 7;
    }

    // A new log entry makes update() lay the lines out, and typing refreshes the input item; both
    // must pass over the script's items.
    log.logger().add_entry(kLogGeneral, kSeverityInformation, "news");
    console.update();
    type("typed");
    console.release_frames();
    ASSERT_EQ(frames.count(), 3);
    for (StillFrameScriptDataItem* item : {input, background, line}) {
        // Neither laid out nor shown on.
        EXPECT_TRUE(frames.contains(item)) << item->name.c_str();
        EXPECT_EQ(item->y, 5.0f) << item->name.c_str();
        EXPECT_EQ(item->order, 7) << item->name.c_str();
        EXPECT_STREQ(item->image.slot.texture.name.c_str(), "") << item->name.c_str();
    }
}

// The console on still frames, laying its lines out in the tests' console
// font: every glyph advances 8 and shows 7, a line is 18 high.
class ConsoleLayoutTest : public ResourceContentTest {
protected:
    // The font is added before build(), which packs it; the log is then cleared of what the set-up
    // wrote.
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".font4", "console", font_file_bytes(console_font()));
        ASSERT_TRUE(build());
        log.logger().clear();
    }
    // The order follows who uses what: the console gives up its items, the remaining frames go,
    // and then the fonts their texts were laid out in, before the content itself is torn down.
    void TearDown() override {
        console.release_frames();
        owner.still_frames.clear();
        core.font_data().release_all();
        ResourceContentTest::TearDown();
    }

    const StillFrameScriptDataItem* item(const std::string& name) {
        return owner.still_frames.find(name.c_str());
    }

    // Declaration order matters: the core and the overlay are in place before the console is
    // constructed, and outlive it on destruction.
    LogCapture log;
    RenderCore core;
    ScopedInstance<RenderCore> installed_core{&core};
    OverlayOwner owner;
    ScopedInstance<RenderOverlay> installed_owner{&owner};
    Console console;
};

TEST_F(ConsoleLayoutTest, LinesSpanTheScreenBetweenItsMarginsAndWrapOnlyThere) {
    // 126 characters are 1007 wide and fill the 1008 between the margins.
    std::string fills;
    while (fills.size() < 126) fills += fills.empty() ? "abcdefg" : " abcdefg";
    // The loop adds whole words and ends at 7 + 15 * 8 = 127 characters; the cut leaves 126, whose
    // width is 126 * 8 - 1 = 1007 because the last glyph shows 7 of its 8.
    fills.resize(126);
    // Two more characters make 128 and no longer fit the 1008, so this text needs a second row.
    const std::string wraps = fills + " x";
    console.line_limit = 2;
    console.open();
    // What opening logged (there is no background here) goes.
    log.logger().clear();
    for (const std::string& text : {wraps, fills, std::string("short")})
        log.logger().add_entry(kLogGeneral, kSeverityInformation, text.c_str());
    console.update();

    const struct Case {
        const char* name;
        size_t characters;
        float height;
    } cases[] = {{"short", 5, 18.0f}, {"fills", 126, 18.0f}, {"wraps", 128, 36.0f}};
    // Starts at the top of the input line and moves up by each line's height: 18 for "short", 36
    // after "fills" and 72 after "wraps" with its two rows.
    float top = stillframe_settings().console.bottom_line - Console::kInputLineHeight;
    for (size_t k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        const StillFrameScriptDataItem* line = item(Console::kLineItemPrefix + std::to_string(k));
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(line->x, 8.0f) << c.name;
        EXPECT_EQ(line->width, 1008.0f) << c.name;
        // The count covers the whole text over all rows, so wrapping loses no character: 128 for
        // the text in two rows.
        EXPECT_EQ(line->text.elements->size(), c.characters) << c.name;
        EXPECT_EQ(line->height, c.height) << c.name;
        // Each line sits on the one below it, however many rows it took.
        top -= c.height;
        EXPECT_EQ(line->y, top) << c.name;
    }
    const StillFrameScriptDataItem* input = item(Console::kInputItem);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->width, 1008.0f);
    EXPECT_EQ(input->height, 18.0f);
}

TEST_F(ConsoleLayoutTest, BlankLinesKeepTheirPlaceUnseenInsteadOfTurningWhite) {
    console.line_limit = 4;
    console.open();
    log.logger().clear();
    // Both kinds of blank are covered, an empty text and one of white space alone.
    for (const char* text : {"one", "", " \t ", "two"})
        log.logger().add_entry(kLogGeneral, kSeverityInformation, text);
    console.update();

    // From the bottom: "two", two blank entries, "one", a line past the log's start.
    const struct Case {
        const char* name;
        bool shown;
    } cases[] = {{"two", true}, {"blank", false}, {"empty", false}, {"one", true}, {"past the start", false}};
    float top = stillframe_settings().console.bottom_line - Console::kInputLineHeight;
    for (size_t k = 0; k < 5; ++k) {
        const Case& c = cases[k];
        const StillFrameScriptDataItem* line = item(Console::kLineItemPrefix + std::to_string(k));
        ASSERT_NE(line, nullptr) << c.name;
        // Blank lines are hidden through alpha rather than removed, as the lines above still need
        // their height.
        EXPECT_EQ(line->color.alpha, c.shown ? 1.0f : 0.0f) << c.name;
        // With the white map as its texture, a line without glyphs would show as a white bar.
        EXPECT_STRNE(line->image.slot.texture.name.c_str(), "ProcWhiteMap") << c.name;
        // A line with nothing to show still takes one row of 18, so its neighbours keep their
        // distance.
        EXPECT_EQ(line->height, 18.0f) << c.name;
        top -= 18.0f;
        EXPECT_EQ(line->y, top) << c.name;
    }
    EXPECT_TRUE(log.texts_with(kSeverityError).empty()) << ::testing::PrintToString(log.texts());
}

// The console open on the screen in the demo's font, its lines four times
// their size so that each texel of the glyphs covers a pixel or more.
TEST_F(FontScreenTest, TheOpenConsoleShowsItsLogLinesInTheFontsGlyphs) {
    // Set before open(), so the lines are laid out at this size from the start.
    stillframe_settings().console.font_size = 4.0f;
    owner.console.line_limit = 2;
    owner.console.open();
    // What opening logged (the demo's background is not here) goes.
    log.logger().clear();
    for (const char* text : {"Scene objects created", "Hello from the console", "Menu [menu] shown: true"})
        log.logger().add_entry(kLogGeneral, kSeverityInformation, text);
    owner.console.update();
    // Put back here because ConsoleTest's TearDown does not run for this fixture. The lines are
    // already laid out, so the frame drawn next still has the large size.
    stillframe_settings().console = ConsoleSettings();

    const Frame frame = draw_frame();
    // Newest first, the reverse of the order in which the entries were added.
    const Texts shown = {"Menu [menu] shown: true", "Hello from the console", "Scene objects created"};
    for (size_t k = 0; k < shown.size(); ++k) {
        const StillFrameScriptDataItem* line =
            owner.still_frames.find((Console::kLineItemPrefix + std::to_string(k)).c_str());
        ASSERT_NE(line, nullptr) << k;
        EXPECT_EQ(line->text.text, shown[k]);
        // Widens the characters one by one, which is right for these texts because they are plain
        // ASCII.
        EXPECT_TRUE(characters_shown(*line) == std::u32string(shown[k].begin(), shown[k].end())) << shown[k];
        EXPECT_TRUE(shows_font_glyphs(frame, *line)) << shown[k];
    }
}

TEST_F(ConsoleTest, EntryColoursFollowChannelAndSeverity) {
    console.line_limit = 0;
    console.open();
    // Channel and severity are plain numbers so that the table can hold 12, a channel without a
    // colour. The script output channel keeps its colour even for an error, while an error on the
    // dialog channel turns red. A system error is orange on the resource and dialog channels but
    // red on 12, which takes the general colours.
    const struct Case {
        int32_t channel;
        int32_t severity;
        float red, green, blue;
    } cases[] = {
        {kLogGeneral, kSeverityInformation, 1.0f, 1.0f, 1.0f},
        {kLogGeneral, kSeverityWarning, 1.0f, 1.0f, 0.0f},
        {kLogSystem, kSeverityInformation, 0x59 / 255.0f, 0x51 / 255.0f, 0x51 / 255.0f},
        {kLogResource, kSeveritySystemError, 1.0f, 0xb4 / 255.0f, 0.0f},
        {kLogScript, kSeverityInformation, 0.0f, 1.0f, 0.0f},
        {kLogDialog, kSeverityError, 1.0f, 0.0f, 0.0f},
        {kLogDialog, kSeveritySystemError, 1.0f, 0xb4 / 255.0f, 0.0f},
        {kLogUnused, kSeverityInformation, 1.0f, 0xd4 / 255.0f, 0x6e / 255.0f},
        {kLogScriptOutput, kSeverityError, 0xbb / 255.0f, 0xfe / 255.0f, 0xf4 / 255.0f},
        // Channels without a colour of their own take the general ones.
        {12, kSeveritySystemError, 1.0f, 0.0f, 0.0f},
        {12, kSeverityInformation, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        log.logger().add_entry(static_cast<LogChannel>(c.channel), static_cast<LogSeverity>(c.severity), "x");
        console.update();
        const ARGBColor& color = line(0)->fields.color;
        EXPECT_FLOAT_EQ(color.red, c.red) << c.channel << "/" << c.severity;
        EXPECT_FLOAT_EQ(color.green, c.green) << c.channel << "/" << c.severity;
        EXPECT_FLOAT_EQ(color.blue, c.blue) << c.channel << "/" << c.severity;
        EXPECT_EQ(color.alpha, 1.0f);
    }
}

TEST_F(ConsoleTest, ScrollingMovesThroughTheLogAndFollowsTheNewestAgainAtTheEnd) {
    // Eleven lines are shown, 0 to 10, and a page moves by 10.
    console.line_limit = 10;
    using Step = void (Console::*)();
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        bool scrolled;
        int32_t position;
    } cases[] = {
        {"page up", {&Console::page_up}, true, 989},
        {"line up", {&Console::scroll_up_line}, true, 998},
        {"line down from the newest", {&Console::scroll_down_line}, false, 0},
        {"page up, page down", {&Console::page_up, &Console::page_down}, true, 999},
        {"page up, two pages down", {&Console::page_up, &Console::page_down, &Console::page_down}, false, 0},
        {"page up, line down", {&Console::page_up, &Console::scroll_down_line}, true, 990},
        {"page up past the start", std::vector<Step>(120, &Console::page_up), true, 10},
        {"line up past the start", std::vector<Step>(1200, &Console::scroll_up_line), true, 10},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        // Each entry's text is its own index, so the text on a line tells which entry it shows.
        for (int32_t i = 0; i < 1000; ++i)
            log.logger().add_entry(kLogGeneral, kSeverityInformation, std::to_string(i).c_str());
        // Cases must not inherit the scroll position of the one before, so the console is closed
        // and opened afresh over the new log.
        console.release_frames();
        console.open();
        for (Step step : c.steps) (console.*step)();
        EXPECT_EQ(console.scrolled(), c.scrolled) << c.name;
        // The position has a meaning only while scrolled; the table's 0 in the other cases is a
        // filler.
        if (c.scrolled) {
            EXPECT_EQ(console.scroll_position(), c.position) << c.name;
        }
        // The bottom line shows the scroll position, or the newest entry.
        const int32_t bottom = c.scrolled ? c.position : 999;
        EXPECT_EQ(line(0)->text, std::to_string(bottom)) << c.name;
        EXPECT_EQ(line(10)->text, std::to_string(bottom - 10)) << c.name;
    }
}

TEST_F(ConsoleTest, EditingMovesTheCursorAndShowsItAsABar) {
    console.open();
    using Step = std::function<void(Console&)>;
    const Step home = [](Console& c) { c.cursor_home(); };
    const Step end = [](Console& c) { c.cursor_end(); };
    const Step left = [](Console& c) { c.cursor_left(); };
    const Step right = [](Console& c) { c.cursor_right(); };
    const Step word_left = [](Console& c) { c.word_left(); };
    const Step word_right = [](Console& c) { c.word_right(); };
    const Step backspace = [](Console& c) { c.backspace(); };
    const Step del = [](Console& c) { c.delete_char(); };
    const Step word_back = [](Console& c) { c.delete_word_back(); };
    const Step clear = [](Console& c) { c.clear_line(); };
    // insert_char() takes a character's code. 200 is an accented Latin letter that the Cyrillic
    // code page lacks, and 9 and 0x85 are control characters; all three are ignored.
    const Step accented = [](Console& c) { c.insert_char(200); };
    const Step control = [](Console& c) { c.insert_char(9); };
    const Step c1_control = [](Console& c) { c.insert_char(0x85); };
    // Letters of the code page, kept in it: Cyrillic Pe and small Io.
    const Step cyrillic = [](Console& c) {
        // Stored as single bytes of the code page, 0xCF and 0xB8, so the cursor advances by one
        // for each letter.
        c.insert_char(0x041F);
        c.insert_char(0x0451);
    };
    // Deleting a word back removes its separator too: "abc.def" becomes "abc", and the underscore
    // separates as well, so "abc def_x" becomes "abc def". Text after the cursor goes with it: two
    // steps left in "abc.def" still leave "abc". The word moves stop in front of a separator: in
    // "f(x).y" they go from the end to 4 and then 3, and from the start to 1 and then 3.
    const struct Case {
        const char* typed;
        std::vector<Step> steps;
        // In the Cyrillic case the literal is split before its b, because a hex escape would take
        // the b as a further digit.
        const char* line;
        int32_t cursor;
        // The bar is put into the shown text, not into the line. A typed bar is an ordinary
        // character, so "a|b" with the cursor at 2 shows "a||b".
        const char* shown;
    } cases[] = {
        {"abc.def", {word_back}, "abc", 3, "abc|"},
        {"abc def_x", {word_back}, "abc def", 7, "abc def|"},
        {"abcdef", {word_back}, "", 0, "|"},
        {"abc.def", {left, left, word_back}, "abc", 3, "abc|"},
        {"abc", {home, word_back}, "", 0, "|"},
        {"ab", {backspace}, "a", 1, "a|"},
        {"ab", {home, backspace}, "ab", 0, "|ab"},
        {"ab", {del}, "ab", 2, "ab|"},
        {"ab", {home, del}, "b", 0, "|b"},
        {"ab", {left, left, left}, "ab", 0, "|ab"},
        {"ab", {right}, "ab", 2, "ab|"},
        {"ab", {home, right}, "ab", 1, "a|b"},
        {"f(x).y", {word_left}, "f(x).y", 4, "f(x)|.y"},
        {"f(x).y", {word_left, word_left}, "f(x).y", 3, "f(x|).y"},
        {"f(x).y", {home, word_right}, "f(x).y", 1, "f|(x).y"},
        {"f(x).y", {home, word_right, word_right}, "f(x).y", 3, "f(x|).y"},
        {"say", {word_right}, "say", 3, "say|"},
        {"say it", {home, end}, "say it", 6, "say it|"},
        {"ab", {clear}, "", 0, "|"},
        {"ab", {accented, control, c1_control}, "ab", 2, "ab|"},
        {"ab",
         {left, cyrillic},
         "a\xCF\xB8"
         "b",
         3,
         "a\xCF\xB8|b"},
        {"a|b", {left}, "a|b", 2, "a||b"},
    };
    for (const Case& c : cases) {
        // The console stays open across the cases, so the line is emptied before each.
        console.clear_line();
        type(c.typed);
        for (const Step& step : c.steps) step(console);
        EXPECT_EQ(console.edit_line(), c.line) << c.typed;
        EXPECT_EQ(console.cursor(), c.cursor) << c.typed;
        EXPECT_EQ(shown(), c.shown) << c.typed;
    }
}

TEST_F(ConsoleTest, HistoryRecallsEnteredLinesAndStopsAtEitherEnd) {
    console.open();
    // With nothing entered yet, recalling leaves the line empty.
    console.history_previous();
    EXPECT_EQ(console.edit_line(), "");

    for (const char* text : {"one", "two", "three"}) enter(text);
    // The steps follow one another, each starting from where the last one stopped. Beyond "one"
    // and beyond "three" the same entry stays, with neither a wrap to the other end nor an empty
    // line.
    const struct Step {
        void (Console::*move)();
        const char* line;
    } steps[] = {
        {&Console::history_previous, "three"}, {&Console::history_previous, "two"},
        {&Console::history_previous, "one"},   {&Console::history_previous, "one"},
        {&Console::history_next, "two"},       {&Console::history_next, "three"},
        {&Console::history_next, "three"},
    };
    for (const Step& step : steps) {
        (console.*step.move)();
        EXPECT_EQ(console.edit_line(), step.line);
        // The cursor goes to the end of the recalled text, ready for typing on.
        EXPECT_EQ(console.cursor(), static_cast<int32_t>(std::string(step.line).size()));
    }
}

TEST_F(ConsoleTest, CompletionListsTheMatchingCommandsAndTakesAnOnlyOne) {
    // The commands go straight into the store, so this test needs neither a file nor load().
    store.parse(kConsoleIni);
    console.open();
    // Several matches are listed between two empty entries and leave the text as typed: "he"
    // matches "hello" and "help". A single match also replaces the line, so "\wo" becomes
    // "\world". The line gets its leading backslash even without a match, nothing is logged then,
    // and case counts. Only the leading backslash is set aside: in "\he\" the second one belongs
    // to the name, so nothing matches.
    const struct Case {
        const char* typed;
        Texts logged;
        const char* line;
    } cases[] = {
        {"he", {"", "\\hello", "\\help", ""}, "\\he"},
        {"\\wo", {"", "\\world", ""}, "\\world"},
        {"", {"", "\\hello", "\\help", "\\world", ""}, "\\"},
        {"HE", {}, "\\HE"},
        {"x", {}, "\\x"},
        {"\\he\\", {}, "\\he\\"},
    };
    for (const Case& c : cases) {
        console.clear_line();
        type(c.typed);
        // Moved away from the end, so that finding the cursor there afterwards is the completion's
        // doing.
        console.cursor_home();
        log.logger().clear();
        console.complete_command();
        EXPECT_EQ(log.texts(), c.logged) << c.typed;
        EXPECT_EQ(console.edit_line(), c.line) << c.typed;
        EXPECT_EQ(console.cursor(), static_cast<int32_t>(std::string(c.line).size())) << c.typed;
    }
}

// The console with the window layer's video running headless, so that the
// clipboard works where the machine allows it.
class ConsoleClipboardTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_TRUE(platform::start_video()) << platform::window_error_text();
    }
    // Undone in the reverse order of SetUp: the video stops before the fixture below it is torn
    // down.
    void TearDown() override {
        platform::stop_video();
        ConsoleTest::TearDown();
    }

private:
    // A member is set during construction, before SetUp() starts the video, and lasts until after
    // TearDown() has stopped it.
    ScopedEnvironment driver_{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(ConsoleClipboardTest, CopyTakesTheLineAsTypedAndPasteInsertsAtTheCursor) {
    console.open();
    type("a|b");
    // Two steps left put the cursor at 1, between the "a" and the typed bar, where the paste goes
    // in.
    console.cursor_left();
    console.cursor_left();
    // Finds out whether the machine has a clipboard, and empties it so that the text read back
    // must come from the console.
    if (!platform::set_clipboard_text("")) GTEST_SKIP() << "no clipboard: " << platform::window_error_text();
    console.copy_to_clipboard();
    std::string copied;
    ASSERT_TRUE(platform::get_clipboard_text(copied));
    // The copy takes the line itself, without the cursor's bar that the input item shows.
    EXPECT_EQ(copied, "a|b");
    EXPECT_EQ(console.edit_line(), "a|b");
    EXPECT_EQ(shown(), "a||b");

    // "Ж" arrives in the engine's code page.
    ASSERT_TRUE(platform::set_clipboard_text("x\xd0\x96"));
    console.paste();
    EXPECT_EQ(console.edit_line(), "ax\xc6|b");
    EXPECT_EQ(console.cursor(), 3);

    console.clear_line();
    log.logger().clear();
    // Copying an empty line is logged and leaves the clipboard alone, so it still holds the text
    // set for the paste.
    console.copy_to_clipboard();
    EXPECT_EQ(log.texts(), Texts{"Can't copy text to clipboard: initialize console first"});
    ASSERT_TRUE(platform::get_clipboard_text(copied));
    EXPECT_EQ(copied, "x\xd0\x96");
}

}  // namespace console_test
