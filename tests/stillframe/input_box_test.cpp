#include "core/stillframe/input_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/foundation/code_page.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/string_helper.h"
#include "core/script/argb_color.h"
#include "core/script/script_variable.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/window/clipboard.h"
#include "support/headless_video.h"
#include "support/log_capture.h"

namespace input_box_test {

using Names = std::vector<std::string>;
using Action = std::function<void(input_box_t&)>;

// The current scene's objects, the same names for every kind.
class SceneNamesDouble : public StringHelper::SceneNames {
public:
    int32_t object_count(int32_t) override { return static_cast<int32_t>(names.size()); }
    std::string object_name(int32_t, int32_t index) override { return names[static_cast<size_t>(index)]; }
    void append_npc_randomization_names(NameList&) override {}

    // Picked for the matching tests: "old_bar" has "ba" away from its start, "$start" begins with
    // a symbol, and "crate" contains neither "ba" nor "rel".
    Names names = {"barrel", "crate", "barrel_big", "$start", "old_bar"};
};

// The installed overlay owner's input box over one item, a variable and
// counting handlers; the completion settings come back after each test.
class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        item = frames().create("name_edit");
        ASSERT_NE(item, nullptr);
        // The completion column is placed from these numbers: its first row starts at y 20 + 30 =
        // 50.
        item->x = 10;
        item->y = 20;
        item->width = 100;
        item->height = 30;
        box().set_validate_handler([this] { ++validated; });
        box().set_finish_handler([this] { ++finished; });
    }
    void TearDown() override { stillframe_settings().sf_helper = saved_settings_; }

    input_box_t& box() { return *owner.input_box; }
    StillFrameData& frames() { return owner.still_frames; }
    // What the variable holds: the shown line while editing.
    std::string shown() const { return to_narrow(variable.get_wide_string()); }
    // The box's own text, which has no caret; shown() reads the variable, which has one during an
    // edit.
    std::string typed() const { return to_narrow(owner.input_box->text); }
    void type(const char* text) {
        // Goes straight to insert_char. The cast stops a byte above 127 from becoming a negative
        // char and then a huge code.
        for (const char* c = text; *c; ++c) box().insert_char(static_cast<unsigned char>(*c));
    }
    // Starts on the item showing the text.
    void edit_text(const char* text) {
        // Set before the edit, because an edit that does not start empty reads its first text from
        // the item.
        item->text.text = text;
        ASSERT_TRUE(box().edit(item, &variable, false));
    }
    // Reads the rows as listed for the player, including the "..." row when the list is cut, as
    // strings that compare easily.
    Names helper_entries() const {
        Names entries;
        for (const Name128& name : owner.input_box->helper().shown) entries.push_back(name.c_str());
        return entries;
    }

    LogCapture log;
    OverlayOwner owner;
    ScriptVariable variable{"save_name"};
    StillFrameScriptDataItem* item = nullptr;
    int validated = 0;
    int finished = 0;
    SceneNamesDouble scene;

private:
    // These two come after owner and scene, so they are destroyed first and nothing stays
    // installed that points to a dead object.
    ScopedInstance<RenderOverlay> installed_owner_{&owner};
    ScopedInstance<StringHelper::SceneNames> installed_scene_{&scene};
    // Copied while the fixture is built, before a test body can change the shared settings.
    SfHelperSettings saved_settings_ = stillframe_settings().sf_helper;
};

TEST_F(InputBoxTest, TypingShowsTheCaretAndApplyLeavesThePlainText) {
    ASSERT_TRUE(box().edit(item, &variable, true));
    EXPECT_EQ(shown(), "|");
    type("abc");
    EXPECT_EQ(shown(), "abc|");
    // Moves the caret without touching the text: with the cursor at 2 of "abc" the line reads
    // "ab|c".
    box().cursor_left();
    EXPECT_EQ(shown(), "ab|c");

    box().apply();
    EXPECT_EQ(shown(), "abc");
    EXPECT_FALSE(box().editing);
    EXPECT_EQ(box().item_name, "");
    // A single apply calls each handler once.
    EXPECT_EQ(validated, 1);
    EXPECT_EQ(finished, 1);

    // Unbound, keys type nothing, and the next edit binds again.
    type("x");
    EXPECT_EQ(shown(), "abc");
    edit_text("abc");
    EXPECT_EQ(box().item_name, "name_edit");
    EXPECT_EQ(shown(), "abc|");
}

TEST_F(InputBoxTest, EditWhileEditingKeepsTheBinding) {
    edit_text("one");
    // Moves the caret off its starting place at the end, so a second edit that started over would
    // show up as a cursor other than 0.
    box().cursor_home();
    StillFrameScriptDataItem* other = frames().create("other");
    ScriptVariable other_variable("other");
    // Returns true although nothing is rebound: the item, the variable, the text and the caret
    // stay those of the first edit.
    EXPECT_TRUE(box().edit(other, &other_variable, true));
    EXPECT_EQ(box().item_name, "name_edit");
    EXPECT_EQ(box().variable, &variable);
    EXPECT_EQ(typed(), "one");
    EXPECT_EQ(box().cursor, 0);
}

TEST_F(InputBoxTest, EditWithoutItemOrVariableIsRefusedAndLeavesTheBoxIdle) {
    struct Case {
        bool has_item;
        bool has_variable;
        const char* logged;
    };
    // With both missing, the variable is the one reported, so it is checked before the item.
    const Case cases[] = {
        {false, true, "Unicode Input box receive a NULL ptr to stillframe."},
        {true, false, "Unicode Input box receive a NULL ptr to destination variable."},
        {false, false, "Unicode Input box receive a NULL ptr to destination variable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        log.logger().clear();
        EXPECT_FALSE(box().edit(c.has_item ? item : nullptr, c.has_variable ? &variable : nullptr, true));
        // Compares the whole log, so a refusal has to write exactly one line.
        EXPECT_EQ(log.texts(), Names{c.logged});
        EXPECT_FALSE(box().editing);
        EXPECT_EQ(box().variable, nullptr);
    }
}

TEST_F(InputBoxTest, TheLengthLimitStopsTypingAndCutsTheShownLine) {
    struct Case {
        const char* start;
        int32_t max_length;
        // Runs between the start of the edit and the typing, to move the caret.
        Action before;
        const char* keys;
        const char* text;
        int32_t cursor;
        const char* line;
    };
    // Does nothing, but has to exist, since calling an empty std::function throws.
    const Action none = [](input_box_t&) {};
    // The limit holds the caret too. "abcd" with limit 2 puts it at 2 instead of 4, so the full
    // line would be "ab|cd", and losing the last character leaves "ab|c". The text itself keeps
    // its four characters. A limit of -1 means no limit.
    const Case cases[] = {
        {"abc", 3, none, "d", "abc", 3, "abc|"},
        {"abc", 3, [](input_box_t& b) { b.cursor_left(); }, "d", "abc", 2, "ab|c"},
        {"", -1, none, "a long save name", "a long save name", 16, "a long save name|"},
        // A limit below the length stops typing and drops the line's last character.
        {"abcd", 2, none, "e", "abcd", 2, "ab|c"},
        {"abc", 2, [](input_box_t& b) { b.cursor_home(); }, "", "abc", 0, "|ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " max " + std::to_string(c.max_length));
        box().max_length = c.max_length;
        edit_text(c.start);
        c.before(box());
        type(c.keys);
        EXPECT_EQ(typed(), c.text);
        EXPECT_EQ(box().cursor, c.cursor);
        EXPECT_EQ(shown(), c.line);
        // Frees the box; otherwise the next row's edit would keep this binding and text.
        box().cancel();
    }
}

TEST_F(InputBoxTest, ControlCharactersAndDisabledSymbolsAreNotTyped) {
    // A set of single characters, not a word: "#" and the backslash are refused separately.
    box().disabled_symbols = "#\\";
    // No edit has started yet, so these keys are dropped.
    type("ab");
    EXPECT_EQ(typed(), "");
    edit_text("");
    // 31 is the last code below the space, and the "a b" typed afterwards shows that the space,
    // 32, is accepted.
    for (uint32_t refused : {10u, 31u, static_cast<uint32_t>('#'), static_cast<uint32_t>('\\')})
        box().insert_char(refused);
    type("a b");
    EXPECT_EQ(typed(), "a b");
}

TEST_F(InputBoxTest, EditingKeysChangeTheTextAtTheCaret) {
    struct Case {
        const char* start;
        Action keys;
        const char* text;
        int32_t cursor;
    };
    // Each edit starts with the caret at the end. Deleting or moving past either end changes
    // nothing, and clear_text empties the text wherever the caret is. delete_word_back stops at a
    // dot and keeps it, but first takes a dot right before the caret: "a.b.c" becomes "a.b.", and
    // "a.b." becomes "a.". Without a dot the whole text goes.
    const Case cases[] = {
        {"abc", [](input_box_t& b) { b.delete_back(); }, "ab", 2},
        {"abc", [](input_box_t& b) { b.cursor_home(), b.delete_back(); }, "abc", 0},
        {"abc", [](input_box_t& b) { b.cursor_home(), b.delete_forward(); }, "bc", 0},
        {"abc", [](input_box_t& b) { b.delete_forward(); }, "abc", 3},
        {"abc", [](input_box_t& b) { b.cursor_left(), b.clear_text(); }, "", 0},
        {"", [](input_box_t& b) { b.clear_text(); }, "", 0},
        {"a.b.c", [](input_box_t& b) { b.delete_word_back(); }, "a.b.", 4},
        {"a.b.", [](input_box_t& b) { b.delete_word_back(); }, "a.", 2},
        {"abc", [](input_box_t& b) { b.delete_word_back(); }, "", 0},
        {"ab", [](input_box_t& b) { b.cursor_right(); }, "ab", 2},
        {"ab", [](input_box_t& b) { b.cursor_home(), b.cursor_left(); }, "ab", 0},
        {"ab", [](input_box_t& b) { b.cursor_home(), b.cursor_right(), b.cursor_end(); }, "ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        edit_text(c.start);
        c.keys(box());
        EXPECT_EQ(typed(), c.text);
        EXPECT_EQ(box().cursor, c.cursor);
        box().cancel();
    }
}

TEST_F(InputBoxTest, CancelRestoresTheTextFromBeforeTheEdit) {
    // Cancel goes back to the text the edit began with. Starting empty therefore ends with an
    // empty variable, even though it held "old" before the edit.
    for (bool start_empty : {false, true}) {
        SCOPED_TRACE(start_empty);
        finished = 0;
        item->text.text = "old";
        variable.set_wide_string(u"old");
        ASSERT_TRUE(box().edit(item, &variable, start_empty));
        EXPECT_EQ(shown(), start_empty ? "|" : "old|");
        type("new");
        box().cancel();
        EXPECT_EQ(shown(), start_empty ? "" : "old");
        EXPECT_FALSE(box().editing);
        EXPECT_EQ(finished, 1);
    }
    // Not reset between the rounds, so zero covers both: cancel calls the finish handler but not
    // the validator.
    EXPECT_EQ(validated, 0);
}

TEST_F(InputBoxTest, EndingAnEditThatLostItsItemOrVariableStillFreesTheBox) {
    struct Case {
        bool apply;
        bool delete_item;
        const char* logged;
    };
    // Pairs both ways of ending an edit with both kinds of loss. A deleted item is reported by its
    // name, while a lost variable has none to give.
    const Case cases[] = {
        {true, true,
         "Unicode Input Box pointed to deleted sf [name_edit]. Exit from UnicodeInputBox before releasing"},
        {false, true,
         "Unicode Input Box pointed to deleted sf [name_edit]. Exit from UnicodeInputBox before releasing"},
        {true, false, "Unicode Input Box pointed to NULL variable"},
        {false, false, "Unicode Input Box pointed to NULL variable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged + std::string(c.apply ? " apply" : " cancel"));
        finished = 0;
        box().set_text(u"");
        ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
        type("ba");
        // Completion rows must be on screen at this point, or the later check that they are
        // removed would prove nothing.
        ASSERT_FALSE(box().helper().text_items.empty());
        if (c.delete_item) {
            frames().delete_item(item);
        } else {
            // Sets the box's pointer to null directly; the variable object lives on and is used
            // again below.
            box().variable = nullptr;
        }
        c.apply ? box().apply() : box().cancel();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(box().editing);
        EXPECT_EQ(box().item_name, "");
        EXPECT_TRUE(box().helper().names.empty());
        // Shows that the completion frames went too: what remains is the edited item, or nothing
        // if that was deleted.
        EXPECT_EQ(frames().count(), c.delete_item ? 0 : 1);
        // The finish handler is skipped when the item or the variable was lost.
        EXPECT_EQ(finished, 0);

        // A new edit binds again.
        if (c.delete_item) item = frames().create("name_edit");
        EXPECT_TRUE(box().edit(item, &variable, true));
        EXPECT_EQ(box().item_name, "name_edit");
        box().cancel();
        // The handlers survive the broken edit: this ordinary cancel reports once again.
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(InputBoxTest, AKeyAfterTheItemWentEndsTheEditAndTheNextEditBindsAgain) {
    ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
    type("ba");
    frames().delete_item(item);
    // The full log is compared below, so earlier lines must be gone.
    log.logger().clear();
    // The key itself brings the loss to light: the box looks its item up by name, does not find
    // it, and ends the edit without typing the "x".
    type("x");
    // The manager's lookup logs the missing item first.
    EXPECT_EQ(
        log.texts(),
        (Names{" stillframe:get(name_edit) -> Can't find stillframe",
               "Unicode Input Box pointed to deleted sf [name_edit]. Exit from input box before releasing"}));
    EXPECT_FALSE(box().editing);
    EXPECT_EQ(box().item_name, "");
    EXPECT_TRUE(box().helper().names.empty());
    EXPECT_EQ(frames().count(), 0);
    // Like apply or cancel on a lost item, the edit ends without calling the finish handler.
    EXPECT_EQ(finished, 0);

    // What the player types into the next field reaches its variable.
    item = frames().create("name_edit");
    ASSERT_TRUE(box().edit(item, &variable, true));
    EXPECT_EQ(box().item_name, "name_edit");
    type("ok");
    box().apply();
    EXPECT_EQ(shown(), "ok");
    EXPECT_EQ(finished, 1);
}

TEST_F(InputBoxTest, CompletionsMatchTheNameAfterALeadingCount) {
    struct Case {
        const char* keys;
        Names entries;
    };
    // Leading digits are taken as a count and left out of the match, so "12ba" looks for "ba" and
    // finds it anywhere in a name, in scene order. "123" leaves nothing to look for. One letter
    // such as "b" is too short to list anything, although "$" alone is enough.
    const Case cases[] = {
        {"12ba", {"barrel", "barrel_big", "old_bar"}},
        {"rel", {"barrel", "barrel_big"}},
        {"b", {}},
        {"$", {"$start"}},
        {"123", {}},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
        type(c.keys);
        EXPECT_EQ(helper_entries(), c.entries);
        EXPECT_EQ(box().helper().text_items.size(), c.entries.size());
        // Each entry takes two frames, its text and a background. Three entries give 1 + 2 * 3 =
        // 7, the 1 being the edited item.
        EXPECT_EQ(frames().count(), static_cast<int32_t>(1 + 2 * c.entries.size()));
        box().cancel();
        // Cancel removes both frames of each entry and leaves the edited item.
        EXPECT_EQ(frames().count(), 1);
    }
}

TEST_F(InputBoxTest, TheCompletionColumnLiesUnderTheItem) {
    SfHelperSettings& settings = stillframe_settings().sf_helper;
    // Set before typing, because the rows are laid out while the text is typed. The offset is the
    // gap between rows, and the border widens the background to the left.
    settings.sf_helper_bg_offset = 3;
    settings.sf_helper_borders = 5.0f;
    ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
    type("bar");
    ASSERT_EQ(box().helper().text_items.size(), 3u);
    const StillFrameScriptDataItem* first = frames().find("sf_helper_item_0");
    const StillFrameScriptDataItem* second = frames().find("sf_helper_item_1");
    const StillFrameScriptDataItem* background = frames().find("sf_helper_item_bg_1");
    ASSERT_TRUE(first && second && background);
    // The text starts at the item's x of 10, right below its bottom edge.
    EXPECT_EQ(first->x, 10.0f);
    EXPECT_EQ(first->y, 50.0f);
    // The offset of 3 is added after the first row's own height.
    EXPECT_EQ(second->y, first->y + first->height + 3.0f);
    EXPECT_EQ(second->order, 99999999);
    // One below its text's order, so that the two have a fixed place relative to each other.
    EXPECT_EQ(background->order, 99999998);
    // The item's x of 10 less the border of 5.
    EXPECT_EQ(background->x, 5.0f);
    EXPECT_EQ(background->y, second->y);
    EXPECT_EQ(background->height, second->height);

    // An item beyond any integer's reach keeps its column at the edge of the range.
    box().cancel();
    // 1e10 is beyond what int32_t holds, and converting such a float directly would be undefined
    // behaviour. The expected positions show that it is clamped to the nearest limit instead.
    item->x = 1e10f;
    item->y = -1e10f;
    ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
    type("bar");
    first = frames().find("sf_helper_item_0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, static_cast<float>(INT32_MAX));
    EXPECT_EQ(first->y, static_cast<float>(INT32_MIN));
}

TEST_F(InputBoxTest, SelectionWrapsRecoloursAndApplyTakesTheChosenEntry) {
    // Lower than the three names that match "bar", so that the list is cut.
    stillframe_settings().sf_helper.sf_helper_def_count = 2;
    ARGBColor plain{};
    ARGBColor chosen{};
    // Both colours are read from the settings, so the test does not depend on particular values.
    ASSERT_TRUE(parse_color_string(stillframe_settings().sf_helper.sf_helper_text_color.c_str(), plain));
    ASSERT_TRUE(parse_color_string(stillframe_settings().sf_helper.sf_helper_text_color2.c_str(), chosen));

    struct Step {
        Action key;
        int32_t selected;
    };
    // Nothing is selected at first, so the first step back lands on row 0. From there it wraps to
    // row 2, the "..." row, and a step forward wraps to 0 again. The steps end on row 1, which the
    // apply below then takes.
    const Step steps[] = {
        {[](input_box_t& b) { b.select_previous_helper(); }, 0},
        {[](input_box_t& b) { b.select_previous_helper(); }, 2},
        {[](input_box_t& b) { b.select_next_helper(); }, 0},
        {[](input_box_t& b) { b.select_next_helper(); }, 1},
        {[](input_box_t& b) { b.select_last_helper(); }, 2},
        {[](input_box_t& b) { b.select_first_helper(); }, 0},
        {[](input_box_t& b) { b.select_next_helper(); }, 1},
    };
    ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
    type("bar");
    // Three matches cut to two, with "..." for the rest.
    EXPECT_EQ(helper_entries(), (Names{"barrel", "barrel_big", "..."}));
    for (const Step& step : steps) {
        step.key(box());
        ASSERT_EQ(box().helper().selected, step.selected);
        for (size_t i = 0; i < box().helper().text_items.size(); ++i) {
            // Checked for all rows after each step, so a row that loses the selection must get its
            // plain colour back.
            const ARGBColor expected = static_cast<int32_t>(i) == step.selected ? chosen : plain;
            EXPECT_EQ(box().helper().text_items[i]->color.alpha, expected.alpha) << i;
        }
    }
    box().apply();
    // The chosen row replaces the typed "bar" as a whole.
    EXPECT_EQ(shown(), "barrel_big");
    EXPECT_EQ(frames().count(), 1);

    // "..." is an entry like the others.
    ASSERT_TRUE(box().edit_with_helper(item, &variable, true, StringHelper::kSceneModels));
    type("bar");
    box().select_last_helper();
    box().apply();
    EXPECT_EQ(shown(), "...");
}

TEST_F(InputBoxTest, WithoutEntriesSelectionDoesNothing) {
    ASSERT_TRUE(box().edit(item, &variable, true));
    type("bar");
    // The edit was started without completions, so the keys find no rows, and selected stays at
    // -1, which means none. Apply then keeps what was typed.
    for (const Action& key : std::vector<Action>{[](input_box_t& b) { b.select_next_helper(); },
                                                 [](input_box_t& b) { b.select_previous_helper(); },
                                                 [](input_box_t& b) { b.select_first_helper(); },
                                                 [](input_box_t& b) { b.select_last_helper(); }}) {
        key(box());
        EXPECT_EQ(box().helper().selected, -1);
    }
    box().apply();
    EXPECT_EQ(shown(), "bar");
}

// The clipboard needs the window layer's video, headless here.
class InputBoxClipboardTest : public HeadlessVideoTest {
protected:
    LogCapture log;
    OverlayOwner owner;
    ScopedInstance<RenderOverlay> installed_owner{&owner};
    ScriptVariable variable{"line"};
};

TEST_F(InputBoxClipboardTest, CopyTakesTheTextAsTypedWithoutTheCaret) {
    input_box_t& box = *owner.input_box;
    ASSERT_TRUE(box.edit(owner.still_frames.create("line"), &variable, true));
    // The typed "|" is the same character as the caret. Two steps left put the caret between "a"
    // and the typed bar, which shows as "a||b", so the copy has to come from the box's text and
    // not from the shown line.
    for (char c : std::string("a|b")) box.insert_char(static_cast<unsigned char>(c));
    box.cursor_left();
    box.cursor_left();
    ASSERT_EQ(to_narrow(variable.get_wide_string()), "a||b");

    // Some machines have no clipboard, in which case the test is skipped. The "before" text also
    // makes sure that what is read back later was put there by the copy.
    if (!platform::set_clipboard_text("before"))
        GTEST_SKIP() << "no clipboard: " << platform::window_error_text();
    box.copy_to_clipboard();
    std::string copied;
    ASSERT_TRUE(platform::get_clipboard_text(copied));
    EXPECT_EQ(copied, "a|b");
    // Copying leaves the edited text as it was.
    EXPECT_EQ(to_narrow(box.text), "a|b");
}

}  // namespace input_box_test
