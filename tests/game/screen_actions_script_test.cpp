/*
 * Drives the script object "actions" from Lua and checks what reaches the scene's screen-action
 * state, the game services and the log. The fixture writes a room record into a package, starts
 * the script content and makes a scene whose state comes from that record. Assigning
 * actions.screen goes through the game services to the state, which signals the switch back to
 * them; layer members then work on the selected screen. Refused calls answer a fallback such as
 * false, 0 or -1, and often log an error instead of raising one in the script.
 */
#include "game/screen_actions_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/sprite.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "game/game_services.h"
#include "game/quest_logic.h"
#include "game/scene_action_data_manager.h"
#include "game/screen_action_state.h"
#include "screen_action_package/screen_action_package.h"
#include "support/script_content.h"

namespace screen_actions_script_test {

using Texts = std::vector<std::string>;

// Each scene's screen-action state made from the scene's record, as the game makes it.
class ActionSceneServices : public SceneServices {
public:
    // The new state is handed to the scene and comes back through delete_screen_actions(), so this
    // pair has to agree on how it is allocated.
    ScreenActionState* create_screen_actions(Scene& scene) override {
        return SceneActionDataManager::instance()->get_data(scene.get_name())->create_instance(&scene);
    }
    void delete_screen_actions(ScreenActionState* actions) override { delete actions; }
};

// The test's scene as the current one; the game's screen switches go to its
// state, the editor's switches are noted.
class ScreenGameServices : public GameServices {
public:
    Scene* current_scene() override { return scene; }
    ObjectHandle find_sprite(const char* name) override {
        for (Sprite* sprite : sprites)
            if (sprite->own_name == name) return ObjectHandle(sprite);
        // An empty handle tells the caller that no listed sprite has the name.
        return ObjectHandle();
    }
    bool signal_screen_switched() override {
        // The name is read from the state, so "switched inv" also shows that the selection was
        // stored before the signal.
        calls.push_back("switched " + scene->screen_actions()->selected.str());
        return true;
    }
    bool show_actions_screen(bool on) override { return note(on ? "show" : "hide"); }
    bool select_actions_screen(const char* name) override {
        // Without a scene the answer is false before the state is touched.
        return scene && scene->screen_actions()->select_screen(name);
    }
    bool begin_action_draw(bool set_cells) override { return note(set_cells ? "draw set" : "draw clear"); }
    bool finish_action_draw() override { return note("draw end"); }
    bool set_screen_cursor(int32_t cursor_id) override { return note("cursor " + std::to_string(cursor_id)); }
    void set_show_cursor(bool show) override { note(show ? "show cursor" : "hide cursor"); }
    void video_mode_size(int32_t& width, int32_t& height) override {
        width = video_width;
        height = video_height;
    }

    // Keeps the calls in their order and returns true, so an override can note a call and report
    // success in one expression.
    bool note(const std::string& call) {
        calls.push_back(call);
        return true;
    }

    Scene* scene = nullptr;
    // Raw pointers to sprites that the test body owns.
    std::vector<Sprite*> sprites;
    Texts calls;
    int32_t video_width = 1024;
    int32_t video_height = 768;
};

// The room: the sample's "desk" (book 5, door 9, pen 5) and "window", and
// "inv" with a, b and c of orders 5, 9 and 5.
ScreenActionFile room_file() {
    ScreenActionFile file = sample_screen_action_file();
    // Inserted at index 1 to keep the screens in name order: desk, inv, window. Scripts count from
    // 1, so this is screen 2.
    file.screens.insert(file.screens.begin() + 1,
                        screen_action_screen("inv", {screen_action("a", 5, 10, 20), screen_action("b", 9),
                                                     screen_action("c", 5)}));
    return file;
}

class ScreenActionsScriptTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        // The script registration and the room's record are in place before start() brings up the
        // content. The scene follows and must be named like the record, since its state is looked
        // up by that name.
        add_screen_actions_script_registration();
        PackageWriter::Package& actions = writer.package("[actions_#.bin]").mask("x.bin >> x");
        writer.add(actions, 0, ".as", "room", screen_action_file_bytes(room_file()));
        ASSERT_TRUE(start(""));
        scene = std::make_unique<Scene>("room");
        game.scene = scene.get();
    }
    void TearDown() override {
        // The script side is torn down first, while the scene it talks to still exists. The scene
        // then goes before the manager, from whose data its state was made.
        ScriptContentTest::TearDown();
        scene->release();
        scene.reset();
        manager.release();
        repository.release_all();
    }

    std::string eval(const std::string& expression) {
        // The value passes through a global, so results compare as text: booleans read "true" or
        // "false", and a script that fails gives "<error>", which sets it apart from a refused
        // call.
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }
    // Entries of other severities are left out, so notices don't disturb the comparison.
    Texts errors() const { return log.texts_with(kSeverityError); }
    ScreenActionState& state() { return *scene->screen_actions(); }
    ScreenAction& action(const char* screen, const char* name) {
        ScreenActionList& list = *state().screens();
        // The found positions go straight in as indexes, so both names have to exist. Fetch the
        // reference again after adding, renaming or deleting, since entries kept in name order can
        // move.
        ScreenActionScreen& found = list.screens[list.find_screen(screen)];
        return found.items[found.find_action(name)];
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    SceneActionDataManager manager;
    ScopedInstance<SceneActionDataManager> installed_manager{&manager};
    QuestRuntime quests;
    ScopedInstance<QuestRuntime> installed_quests{&quests};
    ActionSceneServices scene_services;
    ScopedInstance<SceneServices> installed_scene_services{&scene_services};
    ScreenGameServices game;
    ScopedInstance<GameServices> installed_game{&game};
    std::unique_ptr<Scene> scene;
};

TEST_F(ScreenActionsScriptTest, TheGlobalIsTheScreenActionsObject) {
    EXPECT_EQ(eval("actions:classof()"), "ScreenActions");
    EXPECT_EQ(eval("ScreenActions._3x4 .. ',' .. ScreenActions._16x9"), "0,1");
}

// The method "visible" is registered before the property of that name; the
// binding keeps the later one, so Lua reaches the layer's visibility.
TEST_F(ScreenActionsScriptTest, LuaReachesTheVisiblePropertyNotTheMethod) {
    EXPECT_EQ(eval("type(actions.visible)"), "boolean");
    EXPECT_EQ(eval("actions.visible"), "false");
    // The member is a boolean, so calling it as a method raises a script error, which pcall turns
    // into false; the game notes no call.
    EXPECT_EQ(eval("pcall(function() actions:visible(true) end)"), "false");
    EXPECT_TRUE(game.calls.empty());

    ASSERT_TRUE(run("actions.screen = 'inv'; actions.layer = 'a'"));
    EXPECT_EQ(eval("actions.visible"), "true");
    // Selecting the screen and the layer logs as well, so the log is emptied to leave the two grid
    // texts.
    log.logger().clear();
    ASSERT_TRUE(run("actions.visible = false"));
    EXPECT_EQ(action("inv", "a").flags, ScreenAction::kHidden);
    EXPECT_EQ(eval("actions.visible"), "false");
    ASSERT_TRUE(run("actions.visible = true"));
    EXPECT_EQ(action("inv", "a").flags, 0);
    EXPECT_EQ(log.texts(), (Texts{"Hide screen action grid [a]", "Show screen action grid [a]"}));

    ASSERT_TRUE(run("actions.layer = ''"));
    log.logger().clear();
    // The script still runs through: without a layer the assignment changes nothing and the
    // refusal is logged.
    ASSERT_TRUE(run("actions.visible = false"));
    EXPECT_EQ(errors(), (Texts{"To change action visibility select action first"}));
}

TEST_F(ScreenActionsScriptTest, LayerSetPaintsTheCellOfTheCurrentLayer) {
    ASSERT_TRUE(run("actions.screen = 'inv'"));
    EXPECT_EQ(game.calls, (Texts{"switched inv"}));
    EXPECT_EQ(eval("actions.screen"), "inv");
    log.logger().clear();
    ASSERT_TRUE(run("actions.layer = 'a'"));
    // Two spaces stand between "from" and "to" because the previous layer name is empty.
    EXPECT_EQ(log.texts(), (Texts{"Select screen inv action from  to a"}));
    EXPECT_EQ(eval("actions.layer"), "a");

    EXPECT_EQ(eval("actions:layer_set(40, 5, true)"), "true");
    // One reference serves the checks below because layer_set changes the grid in place and moves
    // no layer.
    const ScreenActionGrid& grid = action("inv", "a").grid;
    // A word holds 32 columns of one row, and the 192 rows of a 32-column strip lie together.
    // Column 40 is in strip 1, so the word is 1 * 192 + 5 = 197 and the bit is 40 - 32 = 8.
    EXPECT_EQ(grid.words[197], 1u << 8);
    EXPECT_EQ(eval("actions:layer_set(40, 5, false)"), "true");
    EXPECT_EQ(grid.words[197], 0u);
    EXPECT_EQ(eval("actions:layer_set(255, 191, true)"), "true");
    EXPECT_TRUE(grid.get(255, 191));

    // The refused cells lie just outside the grid, whose columns run from 0 to 255 and rows from 0
    // to 191.
    for (const char* refused : {"actions:layer_set(256, 0, true)", "actions:layer_set(0, 192, true)",
                                "actions:layer_set(-1, 0, true)"}) {
        log.logger().clear();
        EXPECT_EQ(eval(refused), "false") << refused;
        EXPECT_EQ(errors(), (Texts{"s_setActionValue: Invalid x,y values: Out of bounds"})) << refused;
    }
    // An unknown layer name is accepted on assignment; the refusal comes when the layer is used.
    ASSERT_TRUE(run("actions.layer = 'ghost'"));
    log.logger().clear();
    EXPECT_EQ(eval("actions:layer_set(1, 1, true)"), "false");
    EXPECT_EQ(errors(), (Texts{"Select action first"}));
}

TEST_F(ScreenActionsScriptTest, SortedNamesGoByOrderThenByName) {
    ASSERT_TRUE(run("actions.screen = 'inv'"));
    EXPECT_EQ(eval("actions:layer_count()"), "3");
    EXPECT_EQ(eval("actions:layer_name(1) .. actions:layer_name(2) .. actions:layer_name(3)"), "abc");
    // The highest order comes first, so b with 9 leads; a and c share 5 and fall back to name
    // order.
    EXPECT_EQ(
        eval("actions:layer_sorted_name(1) .. actions:layer_sorted_name(2) .. actions:layer_sorted_name(3)"),
        "bac");
    log.logger().clear();
    // Positions count from 1, so with three layers both 4 and 0 are outside; the call answers a
    // marker text and logs the valid range.
    EXPECT_EQ(eval("actions:layer_sorted_name(4)"), "INVALID_INDEX");
    EXPECT_EQ(eval("actions:layer_name(0)"), "INVALID_INDEX");
    EXPECT_EQ(errors(), (Texts{"Invalid action index 4 (1..3)", "Invalid action index 0 (1..3)"}));
}

TEST_F(ScreenActionsScriptTest, NewLayersTakeThePaletteInTurn) {
    // Seventeen layers go one past the palette of 16 colours, so that its wrap shows.
    ASSERT_TRUE(
        run("actions:screen_add('many'); actions.screen = 'many'\n"
            "for i = 1, 17 do actions:layer_add(string.format('l%02i', i)) end"));
    EXPECT_EQ(eval("actions:layer_count()"), "17");
    EXPECT_EQ(eval("actions:layer_add('z')"), "true");
    // Adding a layer doesn't select it.
    EXPECT_EQ(eval("actions.layer"), "");

    // The colour goes by the place in which a layer was added, counted from 0, modulo 16: l17 is
    // number 16 and takes the colour of l01, and z is number 17 and takes that of l02.
    const struct {
        const char* name;
        int red, green, blue;
    } cases[] = {{"l01", 235, 26, 41},
                 {"l02", 205, 49, 150},
                 {"l16", 198, 178, 246},
                 {"l17", 235, 26, 41},
                 {"z", 205, 49, 150}};
    for (const auto& c : cases) {
        const ScreenAction& made = action("many", c.name);
        EXPECT_FLOAT_EQ(made.color[0], c.red / 255.0f) << c.name;
        EXPECT_FLOAT_EQ(made.color[1], c.green / 255.0f) << c.name;
        EXPECT_FLOAT_EQ(made.color[2], c.blue / 255.0f) << c.name;
        EXPECT_EQ(made.order, 0) << c.name;
        EXPECT_EQ(made.flags, 0) << c.name;
    }
    // Rounding to the nearest whole number hides the small error of 49 / 255 kept as a float.
    EXPECT_EQ(eval("math.floor(actions:get_layer_colorG('z') * 255 + 0.5)"), "49");

    log.logger().clear();
    EXPECT_EQ(eval("actions:layer_add('z')"), "false");
    ASSERT_TRUE(run("actions.screen = ''"));
    EXPECT_EQ(eval("actions:layer_add('y')"), "false");
    EXPECT_EQ(errors(), (Texts{"s_addAction: can't add new screen: name already used",
                               "s_addAction: Can't access to current screen: Select screen first"}));
}

TEST_F(ScreenActionsScriptTest, AspectRatioAndSizeComeFromTheVideoMode) {
    // Ratios near 4:3 count as 3x4 and the others here as 16x9: 1280 / 1024 = 1.25 is still
    // inside, while 1.2 and 1.4 fall outside. A size of 0 by 0 answers 16x9 too.
    const struct {
        int32_t width, height;
        const char* ratio;
    } modes[] = {{1024, 768, "_3x4"},   {1280, 1024, "_3x4"},  {1920, 1080, "_16x9"},
                 {1200, 1000, "_16x9"}, {1400, 1000, "_16x9"}, {0, 0, "_16x9"}};
    for (const auto& mode : modes) {
        game.video_width = mode.width;
        game.video_height = mode.height;
        const std::string expected = std::string("ScreenActions.") + mode.ratio;
        // Comparing with the named constant inside the script keeps the test independent of its
        // number.
        EXPECT_EQ(eval("actions:getAspectRatio() == " + expected), "true")
            << mode.width << "x" << mode.height;
        EXPECT_EQ(eval("actions:get_screen_width() .. 'x' .. actions:get_screen_height()"),
                  std::to_string(mode.width) + "x" + std::to_string(mode.height));
    }
}

TEST_F(ScreenActionsScriptTest, HelpPointsReachUpTo1024) {
    ASSERT_TRUE(run("actions.screen = 'inv'; actions.layer = 'a'"));
    EXPECT_EQ(eval("actions:layer_getX() .. ',' .. actions:layer_getY()"), "10,20");
    // The upper limit is inclusive: a help point may be 1024, while 1025 and -1 are refused. Cells
    // are stricter, as their columns stop at 255.
    EXPECT_EQ(eval("actions:layer_setXY(1024, 1024)"), "true");
    EXPECT_EQ(eval("actions:layer_getX() .. ',' .. actions:layer_getY()"), "1024,1024");
    EXPECT_EQ(eval("actions:get_layer_x('a') .. ',' .. actions:get_layer_y('a')"), "1024,1024");
    for (const char* refused :
         {"actions:layer_setXY(1025, 0)", "actions:layer_setXY(-1, 0)", "actions:layer_setXY(0, 1025)"}) {
        log.logger().clear();
        EXPECT_EQ(eval(refused), "false") << refused;
        EXPECT_EQ(errors(), (Texts{"s_setActionHelpXY: Invalid x,y values: Out of bounds"})) << refused;
    }
    // The refused calls left the earlier point in place.
    EXPECT_EQ(action("inv", "a").help_x, 1024);
}

TEST_F(ScreenActionsScriptTest, ScreensAreAddedRenamedAndDeletedInNameOrder) {
    EXPECT_EQ(eval("actions:screen_count()"), "3");
    EXPECT_EQ(eval("actions:screen_add('box')"), "true");
    // "box" sorts before "desk" and so becomes screen 1, which moves the later screens up by one.
    EXPECT_EQ(eval("actions:screen_name(1) .. ',' .. actions:screen_name(2)"), "box,desk");
    EXPECT_EQ(eval("actions.screen"), "");
    EXPECT_EQ(eval("actions:screen_test('box')"), "true");

    log.logger().clear();
    EXPECT_EQ(eval("actions:screen_add('box')"), "false");
    EXPECT_EQ(eval("actions:screen_rename('attic')"), "false");
    EXPECT_EQ(eval("actions:screen_del()"), "false");
    // Four screens exist now, so 5 is the first position outside.
    EXPECT_EQ(eval("actions:screen_name(5)"), "INVALID_INDEX");
    EXPECT_EQ(errors(), (Texts{"s_addScreen: can't add new screen: name already used",
                               "s_changeScreenName: Can't rename screen: Select screen first",
                               "s_delScreen: Can't delete screen: Select screen first",
                               "Fail get screen name: Invalid screen index 5"}));

    // The renamed screen keeps its actions and stays selected.
    ASSERT_TRUE(run("actions.screen = 'inv'"));
    log.logger().clear();
    // A screen's own name is accepted without a log entry, while the name of another screen is
    // refused as already used.
    EXPECT_EQ(eval("actions:screen_rename('inv')"), "true");
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(eval("actions:screen_rename('desk')"), "false");
    EXPECT_EQ(errors(), (Texts{"can't rename screen: name already used"}));
    EXPECT_EQ(eval("actions:screen_rename('attic')"), "true");
    // Sorting by name moves the renamed screen from position 3 to position 1, ahead of "box".
    EXPECT_EQ(eval("actions.screen .. ',' .. actions:screen_name(1) .. ',' .. actions:layer_count()"),
              "attic,attic,3");
    EXPECT_EQ(eval("actions:screen_test('inv')"), "false");

    // Deleting also clears the selection; the three screens left are box, desk and window.
    EXPECT_EQ(eval("actions:screen_del()"), "true");
    EXPECT_EQ(eval("actions.screen .. ',' .. actions:screen_count() .. ',' .. actions:screen_name(1)"),
              ",3,box");
}

TEST_F(ScreenActionsScriptTest, LayersAreRenamedOrderedAndDeleted) {
    ASSERT_TRUE(run("actions.screen = 'inv'; actions.layer = 'c'"));
    EXPECT_EQ(eval("actions:layer_rename('c')"), "true");
    EXPECT_EQ(eval("actions:layer_rename('aa')"), "true");
    // "aa" sorts between a and b, so the layer moves from position 3 to 2. The selection follows
    // the new name, and the order of 5 stays.
    EXPECT_EQ(eval("actions.layer .. ',' .. actions:layer_name(2) .. ',' .. actions:layer_getOrder()"),
              "aa,aa,5");
    EXPECT_EQ(eval("actions:layer_test('c')"), "false");

    log.logger().clear();
    EXPECT_EQ(eval("actions:layer_rename('b')"), "false");
    EXPECT_EQ(eval("actions:layer_setOrder(-1)"), "false");
    EXPECT_EQ(eval("actions:layer_setOrder(9)"), "false");
    EXPECT_EQ(errors(), (Texts{"Can't rename action [aa] to [b]: Name already used",
                               "Can't set negative action order value",
                               "Can't set action [aa] order to [9], already used by action [b]"}));
    // 5 is accepted although a has it as well, because it is this layer's present value. 9 was
    // refused since b holds it, and 7 is free.
    EXPECT_EQ(eval("actions:layer_setOrder(5)"), "true");
    EXPECT_EQ(eval("actions:layer_setOrder(7)"), "true");
    EXPECT_EQ(eval("actions:get_layer_order('aa')"), "7");

    EXPECT_EQ(eval("actions:layer_del()"), "true");
    EXPECT_EQ(eval("actions.layer .. ',' .. actions:layer_count()"), ",2");
    log.logger().clear();
    // Deleting emptied the selection, so both calls refuse. A name that matches no layer, such as
    // "gone", is told apart from an empty one by its texts.
    EXPECT_EQ(eval("actions:layer_getOrder()"), "-1");
    EXPECT_EQ(eval("actions:layer_del()"), "false");
    ASSERT_TRUE(run("actions.layer = 'gone'"));
    EXPECT_EQ(eval("actions:layer_del()"), "false");
    EXPECT_EQ(eval("actions:layer_rename('x')"), "false");
    EXPECT_EQ(errors(), (Texts{"Select action first", "s_delAction: select action before delete",
                               "s_delAction: current action NOT FOUND",
                               "s_changeActionName: Can't get current action data"}));
}

TEST_F(ScreenActionsScriptTest, ByNameMembersReadAndWriteTheNamedLayer) {
    ASSERT_TRUE(run("actions.screen = 'desk'"));
    EXPECT_EQ(eval("actions:get_layer_order('door')"), "9");
    // Setting the order by name accepts 5 although book and pen have it; layer_setOrder refuses an
    // order held by another layer.
    EXPECT_EQ(eval("actions:set_layer_order('door', 5)"), "true");
    EXPECT_EQ(action("desk", "door").order, 5);
    EXPECT_EQ(eval("actions:get_layer_colorB('book')"), "0.75");
    EXPECT_EQ(eval("actions:get_layer_visible('door')"), "false");
    EXPECT_EQ(eval("actions:set_layer_visible('door', true)"), "true");
    EXPECT_EQ(eval("actions:get_layer_visible('door')"), "true");
    ASSERT_TRUE(run("actions.layer = 'pen'"));
    // These fractions are exact in binary, so they read back as the same text.
    EXPECT_EQ(eval("actions:layer_setColor(0.5, 0.25, 1)"), "true");
    EXPECT_EQ(eval("actions:layer_getColorR() .. ',' .. actions:layer_getColorG() .. ',' .. "
                   "actions:layer_getColorB()"),
              "0.5,0.25,1");

    // For a missing layer the order reads 0 here, whereas layer_getOrder() without a selected
    // layer reads -1. Setters answer false, and each call logs the name once.
    const struct {
        const char* expression;
        const char* result;
    } absent[] = {{"actions:get_layer_order('x')", "0"},
                  {"actions:set_layer_order('x', 1)", "false"},
                  {"actions:get_layer_colorR('x')", "0"},
                  {"actions:get_layer_visible('x')", "false"},
                  {"actions:set_layer_visible('x', true)", "false"},
                  {"actions:get_layer_x('x')", "0"}};
    for (const auto& c : absent) {
        log.logger().clear();
        EXPECT_EQ(eval(c.expression), c.result) << c.expression;
        EXPECT_EQ(errors(), (Texts{"Can't find action [x]"})) << c.expression;
    }
    ASSERT_TRUE(run("actions.screen = ''"));
    log.logger().clear();
    EXPECT_EQ(eval("actions:get_layer_y('door')"), "0");
    EXPECT_EQ(errors(), (Texts{"Can't access to current screen: Select screen first"}));
}

TEST_F(ScreenActionsScriptTest, WithoutASceneTheMembersRefuse) {
    // The fixture still owns the scene and just the game's pointer to it is cleared, so TearDown()
    // can release it as usual.
    game.scene = nullptr;
    // The texts are compared exactly, including the space that some have after the colon and
    // others lack. An empty list states that the call refuses without logging an error.
    const struct {
        const char* expression;
        const char* result;
        Texts errors;
    } refusals[] = {
        {"actions.screen", "", {}},
        {"actions:screen_count()", "-1", {}},
        {"actions:screen_name(1)",
         "INVALID",
         {"s_getScreenName:Can't operate with screens: load scene first"}},
        {"actions:screen_test('desk')", "false", {}},
        {"actions:screen_add('x')", "false", {"s_addScreen: Can't operate with screens: load scene first"}},
        {"actions:screen_rename('x')",
         "false",
         {"s_changeScreenName:Can't operate with screens: load scene first"}},
        {"actions:screen_del()", "false", {"s_delScreen: Can't operate with screens: load scene first"}},
        {"actions:layer_count()", "-1", {"Can't access to current screen: Select screen first"}},
        {"actions:layer_name(1)", "INVALID", {"Can't access to current screen: Select screen first"}},
        {"actions:layer_test('a')", "false", {"Can't access to current screen: Select screen first"}},
        {"actions:layer_getOrder()", "-1", {"Select action first"}},
        {"actions:test()", "0", {}},
        {"actions:export()", "false", {}},
    };
    for (const auto& refusal : refusals) {
        log.logger().clear();
        EXPECT_EQ(eval(refusal.expression), refusal.result) << refusal.expression;
        EXPECT_EQ(errors(), refusal.errors) << refusal.expression;
    }
    // The log is cleared before each row, so it holds the texts of the last one alone; the export
    // row therefore has to stay at the end.
    EXPECT_TRUE(log.contains("Export scene actions"));
}

TEST_F(ScreenActionsScriptTest, EditorSwitchesGoToTheGame) {
    // None of these calls needs a selected screen. Each is passed on to the game, where the flag
    // picks the wording that is noted.
    ASSERT_TRUE(
        run("actions:beginDraw(true); actions:beginDraw(false); actions:endDraw()\n"
            "actions:setCursor(3); actions:showCursor(true); actions:showCursor(false)"));
    EXPECT_EQ(game.calls,
              (Texts{"draw set", "draw clear", "draw end", "cursor 3", "show cursor", "hide cursor"}));
}

// "test" is 1 + the topmost available action whose first cell is set: an
// action is available once its quest object's action is 0 or more.
TEST_F(ScreenActionsScriptTest, TestAnswersTheTopmostAvailableAction) {
    // No screen is selected yet; the missing pick counts as index -1, and 1 + -1 gives 0.
    EXPECT_EQ(eval("actions:test()"), "0");
    ASSERT_TRUE(run("actions.screen = 'desk'"));
    EXPECT_EQ(eval("actions:test()"), "0");
    quests.current_object_table().get_object("book")->action = 0;
    // "book" is at index 0, which gives 1. "door" at index 1 has the higher order, so the answer
    // becomes 2 once its quest state allows it.
    EXPECT_EQ(eval("actions:test()"), "1");
    quests.current_object_table().get_object("door")->action = 0;
    EXPECT_EQ(eval("actions:test()"), "2");
    quests.current_object_table().get_object("pen")->action = 0;
    // The pen's order of 5 doesn't beat the door's 9, so the answer stays 2.
    EXPECT_EQ(eval("actions:test()"), "2");
}

// "test" with a point of the virtual screen samples the cell under it, where
// the pointer is: the desk's door (order 9) covers the book at the corner,
// the book alone has its cell (40, 5), the pen lies at the bottom right.
TEST_F(ScreenActionsScriptTest, TestAtAPointAnswersTheTopmostAvailableActionUnderIt) {
    EXPECT_EQ(eval("actions:test(2, 2)"), "0");
    ASSERT_TRUE(run("actions.screen = 'desk'"));
    for (const char* object : {"book", "door", "pen"})
        quests.current_object_table().get_object(object)->action = 0;
    struct Case {
        const char* point;
        const char* result;
    };
    // A cell covers 4 by 4 units, from 1024 / 256 and 768 / 192: (161, 21) lands in cell (40, 5),
    // and so does (160.5, 23.9). 1024 and 768 are already outside. -0.5 answers 0 and isn't cut to
    // column 0, where the door would give 2.
    const Case cases[] = {
        {"2, 2", "2"},     {"161, 21", "1"}, {"160.5, 23.9", "1"}, {"900, 700", "3"}, {"1023.9, 767.9", "3"},
        {"600, 100", "0"}, {"-1, 5", "0"},   {"1024, 700", "0"},   {"900, 768", "0"}, {"-0.5, 0", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(std::string("actions:test(") + c.point + ")"), c.result) << c.point;
    // Without a point the corner cell is sampled, wherever the pointer is.
    EXPECT_EQ(eval("actions:test()"), "2");
    EXPECT_TRUE(errors().empty());
}

TEST_F(ScreenActionsScriptTest, ScreenPositionsAreTheScreenSpritesPlacement) {
    Sprite desk("desk");
    desk.world.position = Vector3{12, 34, 0};
    game.sprites.push_back(&desk);
    // The position is reached through the name: screen 1 is "desk", find_sprite() matches that
    // own_name, and the sprite's world position supplies x and y.
    EXPECT_EQ(eval("actions:get_screen_x(1) .. ',' .. actions:get_screen_y(1)"), "12,34");
    // Screen 2 is "inv", for which the list has no sprite, so its position reads 0.
    EXPECT_EQ(eval("actions:get_screen_x(2)"), "0");
    log.logger().clear();
    // The index is turned into a screen name first, so a wrong one is logged as a failure to get
    // the name.
    EXPECT_EQ(eval("actions:get_screen_y(9)"), "0");
    EXPECT_EQ(errors(), (Texts{"Fail get screen name: Invalid screen index 9"}));
}

}  // namespace screen_actions_script_test
