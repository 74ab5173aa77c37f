/*
 * Checks when a screen's action is available and topmost, how a screen is selected by name, and
 * how that selection is saved and loaded. The fixture puts a sample record into a resource build,
 * makes a state from it through the data manager and installs its own game services. Availability
 * comes from the quest table and, for sprite actions, also from the layers of the sprite that the
 * services return. Tests steer both from outside, then compare the answers, the number of screen
 * switches and the exact log texts. Counts and texts add up within a test, so later checks include
 * what earlier steps left.
 */
#include "game/screen_action_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "game/game_services.h"
#include "game/quest_logic.h"
#include "game/quest_object_state.h"
#include "game/scene_action_data_manager.h"
#include "screen_action_package/screen_action_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace screen_action_state_test {

namespace {

using Texts = std::vector<std::string>;

// The selected screen's sprite and the screen switches, as the game gives them.
class ScreenGameServices : public GameServices {
public:
    ObjectHandle find_sprite(const char* name) override {
        // A null name asks for the selected screen's sprite and is noted as "(selected)", since a
        // std::string can't be built from a null pointer.
        sprite_requests.push_back(name ? name : "(selected)");
        return sprite;
    }
    bool signal_screen_switched() override {
        // Counting the signals lets a test tell a real switch from a refused or cleared selection,
        // which must leave the number as it was.
        ++switches;
        return true;
    }

    ObjectHandle sprite;
    std::vector<std::string> sprite_requests;
    int switches = 0;
};

std::string written_bytes(MemoryStream& stream) {
    // The length is passed explicitly because a record holds zero bytes, at which a string built
    // from the bare pointer would end.
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The state of a scene "room" whose ".as" is the sample, with a quest
// run-time, an object repository and a sprite of the layers "lamp=on",
// "lamp=off" and "desk" that the game names as the selected screen's.
class ScreenActionStateTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".as", "room", screen_action_file_bytes(sample_screen_action_file()));
        ASSERT_TRUE(build());
        auto model = std::make_unique<X4ModelSprite>();
        model->items.resize_exact(3);
        model->items[0].id.assign("lamp=on");
        model->items[1].id.assign("lamp=off");
        model->items[2].id.assign("desk");
        sprite_record.entry.data = std::move(model);
        sprite = std::make_unique<Sprite>(sprite_record, nullptr, "window");
        // The elements come from the model's three items, so the model is in the record before the
        // sprite is made; show_layer() finds them by these names.
        sprite->build_elements();
        services.sprite = ObjectHandle(sprite.get());
        log = std::make_unique<LogCapture>();
        // The null argument makes a state without a scene, and the unique_ptr owns the instance
        // from here on.
        state.reset(manager.get_data("room")->create_instance(nullptr));
    }
    void TearDown() override {
        // The state was made from the manager's data, so it is destroyed before the manager
        // releases that data.
        state.reset();
        manager.release();
        log.reset();
        sprite.reset();
        ResourceContentTest::TearDown();
    }

    // The quest state of the object in the current quest's table, made when missing.
    QuestObjectState& quest_object(const char* name) {
        return *runtime.current_object_table().get_object(name);
    }
    void show_layer(const char* name, bool on) {
        sprite->set_element_visible(sprite->find_element(name), on);
    }
    // The first cell is set by default because topmost_available() samples it; false for the
    // corner makes an action that is passed over whatever its order.
    ScreenAction action_named(const char* name, int32_t order = 0, bool corner = true) {
        ScreenAction action;
        action.name.assign(name);
        action.order = order;
        action.grid.set(0, 0, corner);
        return action;
    }

    ObjectRepository repository;
    // Declared after the object it installs: members are destroyed in reverse order, so the
    // installation ends before the object does. The other pairs below keep the same order.
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    RenderObjectRegistry registry;
    X4SpriteData sprite_record{"window", registry};
    std::unique_ptr<Sprite> sprite;
    ScreenGameServices services;
    ScopedInstance<GameServices> installed_services{&services};
    QuestRuntime runtime;
    ScopedInstance<QuestRuntime> installed_runtime{&runtime};
    SceneActionDataManager manager;
    ScopedInstance<SceneActionDataManager> installed_manager{&manager};
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<ScreenActionState> state;
};

}  // namespace

TEST_F(ScreenActionStateTest, ActionWithoutQuestStateWaitsForTheQuest) {
    struct Case {
        const char* action;
        const char* object;
    };
    // The quest object's name is what follows the first colon, cut at an equals sign:
    // "use:hatch=open" gives "hatch" and "a:b:c" gives "b:c". A separator in first position stays
    // part of the name, so ":box" is kept whole and "look:=x" gives "=x".
    const Case cases[] = {{"door", "door"}, {"use:gate", "gate"}, {"use:hatch=open", "hatch"},
                          {":box", ":box"}, {"lid=", "lid"},      {"look:=x", "=x"},
                          {"a:b:c", "b:c"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const ScreenAction action = action_named(c.action);
        EXPECT_FALSE(action.is_available());
        // Asks find_object() and not quest_object(), which would make the missing state itself and
        // so prove nothing about is_available().
        const QuestObjectState* made = runtime.current_object_table().find_object(c.object);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->action, -1);
        // -1 keeps the action closed; 0 is the lowest value that opens it, and 3 shows that a
        // larger one does too.
        quest_object(c.object).action = 0;
        EXPECT_TRUE(action.is_available());
        quest_object(c.object).action = 3;
        EXPECT_TRUE(action.is_available());
    }
    // None of these names starts with "spr:", so no sprite is requested, and a missing quest
    // object isn't logged.
    EXPECT_TRUE(log->texts().empty());
    EXPECT_TRUE(services.sprite_requests.empty());
}

TEST_F(ScreenActionStateTest, SpriteActionsFollowTheirLayers) {
    // Quest objects are named as written; layers are looked up lower-cased.
    for (const char* object : {"lamp", "LAMP", "desk", "chair"}) quest_object(object).action = 0;
    struct Step {
        const char* shown;  // the layer shown before the checks, the others hidden
        bool lamp_on;
        bool lamp_any;
        bool desk;
    };
    // A name with an equals sign needs that exact layer shown, while "spr:lamp" is satisfied by
    // either lamp layer: with "lamp=off" shown, "spr:lamp=on" is unavailable but "spr:lamp" is
    // available.
    const Step steps[] = {{"", false, false, false},
                          {"lamp=on", true, true, false},
                          {"lamp=off", false, true, false},
                          {"desk", false, false, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        // Sets all three layers in each step, so that a layer shown by the previous step can't
        // carry over.
        for (const char* layer : {"lamp=on", "lamp=off", "desk"})
            show_layer(layer, std::strcmp(layer, step.shown) == 0);
        EXPECT_EQ(action_named("spr:lamp=on").is_available(), step.lamp_on);
        EXPECT_EQ(action_named("spr:LAMP=ON").is_available(), step.lamp_on);
        EXPECT_EQ(action_named("spr:lamp").is_available(), step.lamp_any);
        EXPECT_EQ(action_named("spr:desk").is_available(), step.desk);
    }
    EXPECT_EQ(services.sprite_requests.front(), "(selected)");

    show_layer("lamp=on", true);
    // The layer is shown here, so the refusal comes from the quest state alone: a sprite action
    // needs both.
    quest_object("lamp").action = -1;
    EXPECT_FALSE(action_named("spr:lamp=on").is_available());

    // A missing layer is logged in one of two wordings, depending on whether the name has an
    // equals sign. With no sprite at all the action is unavailable and nothing is logged, hence
    // two texts for three refusals.
    LogCapture missing;
    EXPECT_FALSE(action_named("spr:chair=up").is_available());
    EXPECT_FALSE(action_named("spr:chair").is_available());
    services.sprite = ObjectHandle();
    EXPECT_FALSE(action_named("spr:desk").is_available());
    EXPECT_EQ(missing.texts(), (Texts{"Expected full 1:1 linked sprite [chair=up] for layer [spr:chair=up]",
                                      "Expected 1:N linked sprite with name [chair=???]"}));
}

TEST_F(ScreenActionStateTest, TopmostAvailableSamplesTheFirstCell) {
    for (const char* object : {"a", "b", "c", "d"}) quest_object(object).action = 0;
    struct Case {
        const char* what;
        std::vector<ScreenAction> actions;
        int32_t topmost;
    };
    // Order decides first, and at equal orders the later action wins. While the order picked so
    // far is negative, the next available action replaces it even with a lower one: -3 is picked,
    // then -5 takes its place, giving index 1. "locked" has no quest state set, so its order
    // doesn't count.
    const Case cases[] = {
        {"highest order wins", {action_named("a", 5), action_named("b", 9), action_named("c", 5)}, 1},
        {"ties go to the last", {action_named("a", 5), action_named("b", 5), action_named("c", 2)}, 1},
        {"the cell must be set", {action_named("a", 5), action_named("b", 9, false)}, 0},
        {"unavailable actions are passed over", {action_named("a", 5), action_named("locked", 9)}, 0},
        {"a negative pick lets any order in", {action_named("a", -3), action_named("b", -5)}, 1},
        {"none", {action_named("a", 5, false), action_named("locked", 2)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenActionScreen screen("desk");
        screen.items = c.actions;
        EXPECT_EQ(screen.topmost_available(), c.topmost);
    }
}

TEST_F(ScreenActionStateTest, TopmostAvailableAtACellSamplesThatCellOnly) {
    for (const char* object : {"a", "b"}) quest_object(object).action = 0;
    ScreenActionScreen screen("desk");
    screen.items = {action_named("a", 5), action_named("b", 9, false)};
    // Column 255 and row 191 are the last cell of the 256 by 192 grid. Both actions have it set,
    // so the order of 9 decides there, while the first cell belongs to "a" alone.
    screen.items[1].grid.set(255, 191, true);
    screen.items[0].grid.set(255, 191, true);
    struct Case {
        int32_t column;
        int32_t row;
        int32_t topmost;
    };
    // Cells outside the grid answer -1, just as the empty cell (1, 0) does.
    const Case cases[] = {{0, 0, 0},    {255, 191, 1}, {1, 0, -1}, {-1, 0, -1},
                          {256, 0, -1}, {0, 192, -1},  {0, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(screen.topmost_available_at(c.column, c.row), c.topmost) << c.column << ", " << c.row;
}

TEST_F(ScreenActionStateTest, SelectsListedScreensOnly) {
    EXPECT_EQ(state->get_selected_screen(), nullptr);
    ASSERT_TRUE(state->select_screen("window"));
    EXPECT_EQ(services.switches, 1);
    ASSERT_NE(state->get_selected_screen(), nullptr);
    EXPECT_EQ(state->get_selected_screen()->name, "window");
    // A refused name is logged and leaves the earlier selection and the switch count untouched.
    EXPECT_FALSE(state->select_screen("attic"));
    EXPECT_EQ(state->selected, "window");
    EXPECT_EQ(services.switches, 1);
    EXPECT_EQ(log->texts(), (Texts{"Can't select screen [attic]: screen with specified name NOT exist"}));

    // An empty name clears the selection and succeeds, yet signals no switch and logs nothing, so
    // the count stays 1.
    ASSERT_TRUE(state->select_screen(""));
    EXPECT_TRUE(state->selected.empty());
    EXPECT_EQ(state->get_selected_screen(), nullptr);
    EXPECT_EQ(state->selected_index(), -1);
    EXPECT_EQ(services.switches, 1);
    EXPECT_EQ(log->texts().size(), 1u);
}

TEST_F(ScreenActionStateTest, SelectedIndexIsTheTopmostAvailableAction) {
    ASSERT_TRUE(state->select_screen("desk"));
    EXPECT_EQ(state->selected_index(), -1);
    quest_object("book").action = 0;
    EXPECT_EQ(state->selected_index(), 0);
    // "door" is at index 1 and has the higher order, so it takes over from "book" as soon as it
    // becomes available.
    quest_object("door").action = 0;
    EXPECT_EQ(state->selected_index(), 1);
}

TEST_F(ScreenActionStateTest, RenamedScreenMakesTheSelectionInvalid) {
    ASSERT_TRUE(state->select_screen("desk"));
    // The selection is kept as a name and looked up again by each query, so renaming the screen
    // directly in the data leaves it without a match. The two queries below log the same text once
    // each.
    state->screens()->screens[0].name.assign("bureau");
    EXPECT_EQ(state->get_selected_screen(), nullptr);
    EXPECT_EQ(state->selected_index(), -1);
    const std::string invalid = "Current selected screen is invalid: Maybe screens structure changed?";
    EXPECT_EQ(log->texts(), (Texts{invalid, invalid}));
    ASSERT_TRUE(state->select_screen("bureau"));
    EXPECT_NE(state->get_selected_screen(), nullptr);
    EXPECT_EQ(log->texts().size(), 2u);
}

TEST_F(ScreenActionStateTest, LoadsItsDataOnceAndReportsMissingData) {
    EXPECT_TRUE(state->load_data());
    EXPECT_TRUE(state->data->entry.has(kResourceHeaderLoaded));
    EXPECT_TRUE(state->load_data());
    EXPECT_TRUE(log->texts().empty());

    std::unique_ptr<ScreenActionState> ghost(manager.get_data("ghost")->create_instance(nullptr));
    // load_data() answers true although the file is missing; the failure shows when a screen is
    // looked up.
    EXPECT_TRUE(ghost->load_data());
    EXPECT_FALSE(ghost->select_screen("desk"));
    // Set directly because select_screen() refuses. With an empty name the query would return null
    // without logging anything about the data source.
    ghost->selected.assign("desk");
    EXPECT_EQ(ghost->get_selected_screen(), nullptr);
    ScreenActionState unlinked;
    EXPECT_FALSE(unlinked.select_screen("desk"));
    // The first two texts concern the missing file; the last three match the three refused
    // lookups, two on the ghost and one on a state without data.
    EXPECT_EQ(log->texts(),
              (Texts{"Fail while create actions data [ghost]: Resource file [ghost.as] not found",
                     "Can't create screen actions resources [ghost]", "Can't load screen data source",
                     "Can't load screen data source", "Can't load screen data source"}));
}

TEST_F(ScreenActionStateTest, SavedRecordRestoresShownScreenAndCursor) {
    ASSERT_TRUE(state->select_screen("desk"));
    // Pushing sets kPushed, which save() writes with the other flags and load() drops, so the
    // loaded state has kShown alone.
    ASSERT_TRUE(manager.get_data("room")->push_instance(*state));
    state->flags |= ScreenActionState::kShown;
    state->cursor_id = 7;
    state->reserved[0] = 3;
    state->reserved[1] = 4;
    MemoryStream stream;
    // Two bytes of name length, the four letters of "desk" and four 32-bit words make 22 bytes.
    EXPECT_EQ(state->save(stream), 2 + 4 + 4 * 4);
    const std::string bytes = written_bytes(stream);
    int32_t words[4];
    // Copied out, since offset 6 isn't aligned for reading 32-bit words through a pointer.
    std::memcpy(words, bytes.data() + 6, sizeof(words));
    // The literal is split because a hex escape runs on over the hex digits that follow: joined,
    // \x00 would swallow the "de" of "desk".
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x04\x00"
                                              "desk",
                                              6));
    EXPECT_EQ(words[0], static_cast<int32_t>(ScreenActionState::kShown | ScreenActionState::kPushed));
    EXPECT_EQ(words[1], 7);
    // The reserved words are stored in reverse: index 1 with its 4 comes before index 0 with its
    // 3.
    EXPECT_EQ(words[2], 4);
    EXPECT_EQ(words[3], 3);

    ScreenActionState loaded;
    stream.set_position(0);
    EXPECT_EQ(loaded.load(stream), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(loaded.selected, "desk");
    EXPECT_EQ(loaded.flags, ScreenActionState::kShown);
    EXPECT_EQ(loaded.cursor_id, 7);
    EXPECT_EQ(loaded.reserved[0], 3);
    EXPECT_EQ(loaded.reserved[1], 4);
    EXPECT_TRUE(log->texts().empty());
    // Pairs the push above before TearDown() destroys the state.
    ASSERT_TRUE(manager.get_data("room")->pop_instance(*state));
}

TEST_F(ScreenActionStateTest, DamagedRecordsLeaveTheStateAsItWas) {
    struct Case {
        const char* what;
        std::string bytes;
        Texts logged;
    };
    const std::string tail(16, '\x01');
    // Lengths are passed explicitly so that the zero bytes stay in the strings. In the first case
    // 128 name bytes and 16 of tail make the 144 left; the third has an empty name and 14 bytes,
    // so reading breaks off inside the last of the four words.
    const Case cases[] = {
        {"name over 127",
         std::string("\x80\x00", 2) + std::string(128, 'n') + tail,
         {"Can't read screen action state name of 128 bytes: at most 127, 144 bytes left"}},
        {"name beyond the record",
         std::string("\x20\x00", 2) + "desk",
         {"Can't read screen action state name of 32 bytes: at most 127, 4 bytes left"}},
        {"cut in the reserved words", std::string("\x00\x00", 2) + tail.substr(0, 14), {}},
        {"no length", std::string("\x04", 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logged;
        ScreenActionState target;
        // These values differ from those in the records, so a field overwritten before the failure
        // would show. The third case has a complete name, flags and cursor, so load() must assign
        // nothing until the whole record is read.
        target.selected.assign("window");
        target.flags = ScreenActionState::kDraw;
        target.cursor_id = 2;
        MemoryStream stream;
        stream.write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        stream.set_position(0);
        EXPECT_LT(target.load(stream), 0);
        EXPECT_EQ(target.selected, "window");
        EXPECT_EQ(target.flags, ScreenActionState::kDraw);
        EXPECT_EQ(target.cursor_id, 2);
        EXPECT_EQ(target.reserved[0], -1);
        EXPECT_EQ(logged.texts(), c.logged);
    }
}

}  // namespace screen_action_state_test
