/*
 * Checks how the game core handles camera modes, the main character, scene services, scene
 * creation, screen signals and posted script events. Most tests arrange a recording scene, hand it
 * to the core through SaveGame, call one core method, then compare the shared call list, the state
 * flags and the captured log with literal values. Since call lists are compared whole, the order
 * of side effects is tested as well as their presence. Tests often write camera_mode and flags
 * straight into the core, so a case starts from a chosen state without running the switch that
 * would lead there. A second fixture starts a real script engine on a small written script and
 * follows an event from post to execution.
 */
#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_scene.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene_services.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "core/sound/sound.h"
#include "game/dialog.h"
#include "game/trigger.h"
#include "game/triggers_core.h"
#include "support/content_folder.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/log_capture.h"
#include "support/lua_text.h"
#include "support/variable_records.h"
#include "support/world_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// The engine's globals with a recording scene (not yet current) whose active
// camera records its activations.
class WorldTest : public EngineGlobalsTest {
protected:
    // The base SetUp runs first because the script variable store used below is reached through
    // the engine's globals. The log capture is made last, so that messages from this setup stay
    // out of the texts that tests compare. A failed assertion here makes gtest skip the test body
    // but still run TearDown, where resetting the empty pointers does no harm.
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        camera = std::make_unique<RecordingCamera>(calls);
        // The scene gets a raw pointer while the fixture keeps ownership, so the camera has to
        // outlive the scene; TearDown destroys the scene first. Index 0 picks this camera as the
        // active one, and tests write -1 to leave the scene without one.
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        // The globals a loaded game has; camera activation reads the model scales there.
        const std::string globals = variable_record_bytes(VariableRecord::array("root"));
        MemoryStream stream;
        stream.wrap(globals.data(), static_cast<int32_t>(globals.size()));
        ASSERT_GT(ScriptVariableStore::instance()->globals().read_single_file(stream, "globals", 0), 0);
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        // SaveGame was given a raw pointer to the scene, so it has to drop it before the scene is
        // destroyed, and before the base class takes the globals down.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        log.reset();
        EngineGlobalsTest::TearDown();
    }

    // Makes the scene current. Tests call it themselves, so that they can also check what the core
    // answers before any scene is loaded.
    void load_scene() { SaveGame::instance()->set_current_scene(scene.get()); }

    // A model in the scene, made the main character, steered by the recording character.
    RecordingModel& add_main_character(const char* name = "hero") {
        RecordingModel& model = scene->add(std::make_unique<RecordingModel>(name, calls), kObjectModel);
        model.controller = &character;
        // The handle is written directly and not through set_main_character, so this arrangement
        // adds no entry to the call list and sends no selection signal.
        scene->main_character_handle = ObjectHandle(&model);
        return model;
    }

    // Changes only the bits of the given flag and leaves the rest of state_flags as they were, so
    // several flags can be arranged one after another.
    void set_flag(uint32_t flag, bool on) {
        GameCore& root = core();
        root.state_flags = on ? (root.state_flags | flag) : (root.state_flags & ~flag);
    }

    static GameCore& core() { return game_core(); }
    static std::string range_error(int32_t mode) {
        return "Can't set game camera mode to invalid value [" + std::to_string(mode) +
               "]. Valid range is 0..12";
    }

    // Has to stay declared before the scene, the camera and the character: they are constructed
    // with it, and members are destroyed in reverse order, so the list is still there while they
    // go.
    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
    RecordingCharacter character{calls};
    std::unique_ptr<LogCapture> log;
};

using CameraModeTest = WorldTest;

TEST_F(CameraModeTest, SwitchAppliesTheTablesOfTheModesLeftAndEntered) {
    struct Case {
        int32_t from;
        int32_t to;
        // The reset rule handed to the switch. It decides between "activate" and "activate reset":
        // 7 to 0 resets by the table, yet the same switch with kResetNever only activates.
        int32_t rule;
        // Planted before the switch so that setting, clearing and keeping the bit can be told
        // apart. The pair 2 to 3 runs with both values, and each comes out unchanged, which a mode
        // that set or cleared the bit could not give.
        bool flag_before;
        CallList calls;
        bool flag_after;
    };
    const Case cases[] = {
        // Leaving "Editor" resets by the table, not under rule 1; "Observer" clears bit 5.
        {7, 0, GameCore::kResetByTable, true, {"activate reset"}, false},
        {7, 0, GameCore::kResetNever, true, {"activate"}, false},
        // "Game" keeps the camera when left; "Movie" does not, and "Game" sets bit 5.
        {1, 5, GameCore::kResetByTable, true, {"activate"}, false},
        {5, 1, GameCore::kResetByTable, false, {"activate reset"}, true},
        // "DialogCursor" keeps bit 5 as it was.
        {2, 3, GameCore::kResetByTable, true, {"activate"}, true},
        {2, 3, GameCore::kResetByTable, false, {"activate"}, false},
        // Rule 2 and any unknown rule reset.
        {11, 4, GameCore::kResetAlways, false, {"activate reset"}, true},
        {1, 4, 7, false, {"activate reset"}, true},
        // The still-frame mode takes the sprites out of "2d" and gives them back when left.
        {9, 6, GameCore::kResetByTable, false, {"pop sprites", "activate reset"}, false},
        {6, 1, GameCore::kResetByTable, false, {"push sprites", "activate"}, true},
        {6, 9, GameCore::kResetByTable, false, {"push sprites", "activate"}, false},
    };
    load_scene();
    const CurrentTime now;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // The mode left is written into the field, so no earlier switch runs and cases do not
        // depend on their order in the table.
        core().camera_mode = c.from;
        set_flag(GameCore::kCameraModeFlag1, c.flag_before);
        calls.clear();

        EXPECT_TRUE(core().set_camera_mode(c.to, c.rule, now));

        EXPECT_EQ(core().camera_mode, c.to);
        // Comparing the whole list also fixes the order: sprites are popped or pushed before the
        // camera activates.
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(core().has_state_flag(GameCore::kCameraModeFlag1), c.flag_after);
    }
}

// A game loaded into the still-frame mode pushed the sprites with its scene;
// leaving the mode pushes them only when the mode took them out.
TEST_F(CameraModeTest, LeavingTheStillFrameModePushesTheSpritesOnlyWhenTheyAreOut) {
    RecordingSprite& screen = scene->add(std::make_unique<RecordingSprite>("screen01", calls), kObjectSprite);
    // The handle goes into the scene's sprite list before the scene becomes current; the pushed
    // state of this sprite is all that differs between the two passes.
    scene->sprites.append(ObjectHandle(&screen));
    load_scene();
    const CurrentTime now;
    for (const bool pushed : {false, true}) {
        SCOPED_TRACE(pushed);
        screen.set_pushed(pushed);
        // Writing the field skips the entering step, which would pop the sprites and so disturb
        // the state planted on the line above.
        core().camera_mode = kCameraModeStillframe;
        calls.clear();
        EXPECT_TRUE(core().set_camera_mode(kCameraModeGame, GameCore::kResetByTable, now));
        const CallList expected = pushed ? CallList{"activate"} : CallList{"push sprites", "activate"};
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(CameraModeTest, SettingTheCurrentModeAgainDoesNothing) {
    load_scene();
    debug_flags() = kDebugCameraLog;
    // The rule that always resets and the camera log are both on, so a switch that really ran
    // would show up as a call or as a message. With mode 7 already in force the core returns true
    // before either happens.
    core().camera_mode = 7;

    EXPECT_TRUE(core().set_camera_mode(7, GameCore::kResetAlways, CurrentTime()));

    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log->texts().empty());
}

TEST_F(CameraModeTest, ModesOutsideTheRangeAreRefusedWithTheRange) {
    load_scene();
    core().camera_mode = 1;
    // 13 is the first value above the valid range 0..12, and INT_MIN is the far end of the
    // negative side. Each refusal must leave mode 1 in place and not touch the camera.
    for (int32_t mode : {13, 14, -1, -12, INT_MIN}) {
        LogCapture capture;

        EXPECT_FALSE(core().set_camera_mode(mode, GameCore::kResetByTable, CurrentTime()));

        EXPECT_EQ(capture.texts_with(kSeverityError), Texts{range_error(mode)});
        EXPECT_EQ(core().camera_mode, 1);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(CameraModeTest, CameraLogNamesTheModeAndTheModeInForce) {
    RecordingSprite& menu = scene->add(std::make_unique<RecordingSprite>("menu", calls), kObjectSprite);
    // The screen is found by name, so the scene holds the sprite's name and not a handle; entering
    // "2d" looks it up and reports the camera position assigned to it.
    scene->screen = menu.get_name();
    load_scene();
    const CurrentTime now;

    debug_flags() = 0;
    core().set_camera_mode(1, GameCore::kResetByTable, now);
    EXPECT_TRUE(log->texts().empty());

    debug_flags() = kDebugCameraLog;
    core().set_camera_mode(9, GameCore::kResetByTable, now);
    // While a camera stack plays, the mode in force differs from the mode stored. Setting mode 3
    // therefore logs "DialogCursor" as the mode asked for and "Player" as the one the camera is
    // in.
    set_flag(GameCore::kCameraStackPlaying, true);
    core().set_camera_mode(3, GameCore::kResetByTable, now);

    EXPECT_EQ(log->texts(),
              (Texts{"Set camera mode to [2d]. Now camera in [2d]", "Assign camera position to screen [menu]",
                     "Set camera mode to [DialogCursor]. Now camera in [Player]"}));
}

TEST_F(CameraModeTest, TwoDModeWithoutItsScreenSpriteReportsTheNullScreen) {
    // No sprite has this name. The lookup reports its failure first, then the camera step reports
    // the null screen it was given, so one missing sprite yields two errors in that order.
    scene->screen = "missing";
    load_scene();

    core().set_camera_mode(9, GameCore::kResetByTable, CurrentTime());

    EXPECT_EQ(log->texts_with(kSeverityError), (Texts{"Can't find game sprite with name [missing]",
                                                      "Fail assign camera position to NULL screen"}));
}

TEST_F(CameraModeTest, ScreenCameraBitFollowsTheModeAndTheCameraKind) {
    struct Case {
        int32_t mode;
        bool stack;
        int32_t kind;
        bool screen;
    };
    const Case cases[] = {
        {9, false, 0, true},                          // "2d" is a screen-camera mode
        {1, false, 7, true},                          // kind 7 is a screen camera
        {1, false, 3, false}, {1, false, 11, false},  // by mode: "Game" gives kind 4
        {6, false, 7, false},                         // "Stillframe" without a stack ignores the kind
        {6, true, 7, true},   {9, true, 11, false},   // a stack plays as "Player": kind 5, no screen mode
    };
    load_scene();
    scene->screen = "menu";
    scene->add(std::make_unique<RecordingSprite>("menu", calls), kObjectSprite);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " kind " + std::to_string(c.kind) + (c.stack ? " stack" : ""));
        core().camera_mode = c.mode;
        set_flag(GameCore::kCameraStackPlaying, c.stack);
        // The bit is planted as the opposite of the expected result, so a case passes only if
        // applying the mode really wrote it. For mode 9 without a stack it starts cleared and must
        // end set.
        set_flag(GameCore::kCameraModeFlag2, !c.screen);
        camera->kind = c.kind;

        // The first argument asks for a camera reset; false activates the camera without one.
        EXPECT_TRUE(core().apply_camera_mode(false, CurrentTime()));

        EXPECT_EQ(core().has_state_flag(GameCore::kCameraModeFlag2), c.screen);
    }

    // With index -1 there is no current camera. Mode 9 and the stack flag are left over from the
    // last case, the bit is planted on, and applying the mode must still clear it.
    scene->active_camera = -1;
    set_flag(GameCore::kCameraModeFlag2, true);
    core().apply_camera_mode(false, CurrentTime());
    EXPECT_FALSE(core().has_state_flag(GameCore::kCameraModeFlag2));
}

TEST_F(CameraModeTest, ApplyingStopsTheMainCharacterBeforeTheCameraActivates) {
    add_main_character();
    load_scene();

    core().apply_camera_mode(true, CurrentTime());

    // The fly camera's sync stops the run, then the camera mode clears the input.
    EXPECT_EQ(calls, (CallList{"stop_running", "reset_input", "activate reset"}));
}

TEST_F(CameraModeTest, EnteringThreeDModeSettlesTheCharactersAnimationControl) {
    // Before: stance, movement, direction, action, look.
    struct Case {
        int32_t stance;
        // Written in this order into the character's animation control. Only the look value must
        // survive the switch; movement, direction and action end at 0.
        int32_t before[5];
        int32_t stance_after;
        bool changed;
        Texts errors;
    };
    // The state counts as changed when the stance differs or when movement, direction or action
    // had to be cleared. In the first case stance 0 becomes 2 and movement 3 becomes 0, so it
    // changes. In the third only look is unusual, and look is kept, so it does not. In the last,
    // stance 4 is refused with an error and the control keeps its old stance 1.
    const Case cases[] = {
        {2, {0, 3, 0, 0, 1}, 2, true, {}},
        {1, {1, 0, 0, 0, 1}, 1, false, {}},
        {1, {1, 0, 0, 0, 2}, 1, false, {}},
        {0, {0, 0, 4, 0, 1}, 0, true, {}},
        {0, {0, 0, 0, 7, 1}, 0, true, {}},
        {4, {1, 0, 0, 0, 1}, 1, false, {"invalid animation state AC_STANCE value"}},
    };
    add_main_character();
    load_scene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stance);
        LogCapture capture;
        // Each pass has to start from another mode: setting mode 10 while it is already in force
        // returns at once and would settle nothing.
        core().camera_mode = 1;
        character.stance = c.stance;
        AnimCtrl& control = character.anim_ctrl();
        control.stance = c.before[0];
        control.movement = c.before[1];
        control.direction = c.before[2];
        control.action = c.before[3];
        control.look = c.before[4];
        // A pending walk-to-run blend is forgotten once the state changes.
        control.state_flags = AnimCtrl::kWalkToRun;
        // Planted so that the switch has to move the animator out of the disabled state into
        // orientation updates.
        character.animator().set_state(CharacterAnimator::kStateDisabled);
        calls.clear();

        core().set_camera_mode(10, GameCore::kResetNever, CurrentTime());

        EXPECT_EQ(calls, (CallList{"stop_running", "reset_input", "activate"}));
        EXPECT_EQ(character.animator().state(), CharacterAnimator::kStateUpdateOrientation);
        EXPECT_EQ(control.stance, c.stance_after);
        EXPECT_EQ(control.movement, 0);
        EXPECT_EQ(control.direction, 0);
        EXPECT_EQ(control.action, 0);
        EXPECT_EQ(control.look, c.before[4]);
        // Compares the complete flag word. A change leaves kStateChanged alone, with the blend
        // flag gone, while an unchanged control still has exactly the planted blend flag.
        EXPECT_EQ(control.state_flags,
                  c.changed ? AnimCtrl::kStateChanged : static_cast<uint32_t>(AnimCtrl::kWalkToRun));
        EXPECT_EQ(capture.texts_with(kSeverityError), c.errors);
    }
}

TEST_F(CameraModeTest, CurrentCameraIsTheActiveOneExceptWhileAGameLoads) {
    EXPECT_EQ(core().get_current_camera(), nullptr);
    load_scene();
    EXPECT_EQ(core().get_current_camera(), camera.get());

    // Scene and camera stay in place here; the loading mark alone hides the camera. It is taken
    // back before the next step, so that the last null can only come from the index -1.
    SaveGame::instance()->set_loading(true);
    EXPECT_EQ(core().get_current_camera(), nullptr);
    SaveGame::instance()->set_loading(false);

    scene->active_camera = -1;
    EXPECT_EQ(core().get_current_camera(), nullptr);
}

TEST_F(CameraModeTest, CameraStackPlaysOnTheCurrentCamerasPlayer) {
    CameraStack stack;
    // Without a scene there is no current camera to play the stack on, so the call answers false.
    EXPECT_FALSE(core().play_camera_stack(stack, CurrentTime()));

    load_scene();
    // Given to the camera before the call, so that the play request ends in this recorder and
    // shows up as a single entry.
    camera->stack_blender = std::make_unique<RecordingBlender>(calls);
    EXPECT_TRUE(core().play_camera_stack(stack, CurrentTime()));
    EXPECT_EQ(calls, CallList{"play stack"});
}

TEST_F(CameraModeTest, CameraMaskIsStoredCutAndLoggedOnChange) {
    debug_flags() = kDebugCameraLog;

    EXPECT_TRUE(core().set_camera_mask("dialog"));
    // Repeating the mask in force succeeds but logs nothing, which is why three calls leave two
    // messages.
    EXPECT_TRUE(core().set_camera_mask("dialog"));
    // The mask keeps 127 characters: 200 go in, and both the stored text and the logged text end
    // up cut to that length.
    EXPECT_TRUE(core().set_camera_mask(std::string(200, 'm').c_str()));

    EXPECT_EQ(core().camera_mask.str(), std::string(127, 'm'));
    EXPECT_EQ(log->texts(),
              (Texts{"Set camera mask to [dialog]", "Set camera mask to [" + std::string(127, 'm') + "]"}));
}

TEST_F(CameraModeTest, FixedCameraTakesTheCameraWaypointAndTheDistance) {
    X4Pose waypoint;
    waypoint.name.assign("cam1");
    waypoint.kind = X4Pose::kCamera;
    waypoint.pose.position = {1, 2, 3};
    scene->waypoints.push_back(waypoint);
    load_scene();

    EXPECT_TRUE(core().set_fixed_camera_pose("cam1", 5));
    // A waypoint that is not found must leave the earlier setup alone: the distance stays 5 and
    // does not become 7, and the position is still that of "cam1".
    EXPECT_FALSE(core().set_fixed_camera_pose("cam2", 7));

    EXPECT_EQ(calls, (CallList{"find waypoint 3 cam1 logged", "find waypoint 3 cam2 logged"}));
    const FixedCameraState& fixed = core().camera_controllers.fixed_camera;
    EXPECT_EQ(fixed.distance, 5);
    EXPECT_EQ(fixed.position.z, 3);
    EXPECT_EQ(log->texts_with(kSeverityError),
              Texts{"Can't setup fixed camera position to camera waypoint [cam2]: Waypoint not found"});
}

using MainCharacterTest = WorldTest;

TEST_F(MainCharacterTest, WithoutASceneOnlyObserverAndStillframeModesStaySilent) {
    struct Case {
        int32_t mode;
        bool stack;
        bool logs;
    };
    // No scene is loaded, so each case returns an empty handle and only the error differs. Modes 0
    // and 6 are silent on their own, but a playing camera stack overrides the stored mode, and
    // then both report the error like mode 1.
    const Case cases[] = {
        {0, false, false}, {6, false, false}, {1, false, true}, {0, true, true}, {6, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.stack ? " stack" : ""));
        LogCapture capture;
        core().camera_mode = c.mode;
        set_flag(GameCore::kCameraStackPlaying, c.stack);

        EXPECT_TRUE(core().get_main_character().empty());

        EXPECT_EQ(capture.texts_with(kSeverityError),
                  c.logs ? Texts{"Can't get main character: load scene first"} : Texts{});
    }
}

TEST_F(MainCharacterTest, MainControllerIsTheMainCharactersModelController) {
    load_scene();
    // There is a scene but no main character yet, which counts as an error and is logged.
    EXPECT_EQ(core().get_main_controller(), nullptr);
    EXPECT_EQ(log->texts_with(kSeverityError), Texts{"Can't get main controller: Set main character first"});

    RecordingModel& model = add_main_character();
    EXPECT_EQ(core().get_main_character(), ObjectHandle(&model));
    EXPECT_EQ(core().get_main_controller(), &character);

    model.controller = nullptr;
    // Drops the error from the first step. A main character whose model has no controller gives
    // null without a message, so the log has to stay empty from here on.
    log->logger().clear();
    EXPECT_EQ(core().get_main_controller(), nullptr);
    EXPECT_TRUE(log->texts().empty());
}

TEST_F(MainCharacterTest, SettingGoesThroughTheSceneAndNeedsOne) {
    RecordingModel& model = scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
    // The recording scene writes down the numeric handle value, so the expected entry is built
    // from the same number.
    const std::string handle = std::to_string(ObjectHandle(&model).value);

    EXPECT_FALSE(core().set_main_character(ObjectHandle(&model)));
    EXPECT_EQ(log->texts_with(kSeverityError), Texts{"Can't set main character: load scene first"});

    load_scene();
    log->logger().clear();
    EXPECT_TRUE(core().set_main_character(ObjectHandle(&model)));
    // Setting by name finds the object and then takes the same way through the scene, so the call
    // list holds the same entry twice. An unknown name stops before the scene is asked and leaves
    // two errors, one from the lookup and one from the setter.
    EXPECT_TRUE(core().set_main_character_by_name("hero"));
    EXPECT_FALSE(core().set_main_character_by_name("nobody"));

    EXPECT_EQ(calls, (CallList{"set main character " + handle, "set main character " + handle}));
    EXPECT_EQ(log->texts_with(kSeverityError),
              (Texts{"Can't find game object with name [nobody]",
                     "Can't set main character to object [nobody]: Object NOT found"}));
}

TEST_F(MainCharacterTest, SelectionMarksTheModelEndsFollowModeAndSettlesItsController) {
    RecordingModel& model = add_main_character();
    // A walk distance of 3 stands for follow mode being on. Selection must switch it off by
    // writing -1 and say so in the log, because the main character does not follow another object.
    model.walk_distance = 3;
    load_scene();

    EXPECT_TRUE(core().signal_main_character_selected(CurrentTime()));

    EXPECT_NE(model.flags & Model::kMainCharacter, 0u);
    EXPECT_EQ(model.walk_distance, -1);
    // The camera controllers' reset for the new character stops its run once more.
    EXPECT_EQ(calls, (CallList{"stop_running", "stay", "stop_running", "stop_running"}));
    EXPECT_EQ(
        log->texts(),
        (Texts{
            "Select main character [hero]",
            "Disable follow mode for object [hero] before set to main character! (model.walk_distance = -1;)"}));

    // Cleared so that the single stop caused by the unselect signal is seen apart from the three
    // stops of the selection.
    calls.clear();
    EXPECT_TRUE(core().signal_main_character_unselected());
    EXPECT_EQ(model.flags & Model::kMainCharacter, 0u);
    EXPECT_EQ(calls, CallList{"stop_running"});
}

TEST_F(MainCharacterTest, SelectionWithoutAControllerIsReported) {
    RecordingModel& model = add_main_character();
    model.controller = nullptr;
    load_scene();

    EXPECT_FALSE(core().signal_main_character_selected(CurrentTime()));

    // The model is marked before its controller is looked at, so the mark stays set even though
    // the signal answers false.
    EXPECT_NE(model.flags & Model::kMainCharacter, 0u);
    EXPECT_EQ(log->texts(), (Texts{"Select main character [hero]",
                                   "Main character without controller: Attach conroller first"}));
}

TEST_F(MainCharacterTest, ASceneUnselectsTheOldCharacterThenSelectsTheNewThroughTheRootsSignals) {
    // A real scene is needed here: the recording one only writes the call down, while this one
    // signals the core about the old and the new character.
    Scene hall("hall");
    RecordingModel old_hero("old", calls);
    RecordingModel hero("hero", calls);
    hero.controller = &character;
    // Planted by hand, as an earlier selection would have left it, so that the unselect signal has
    // something to clear.
    old_hero.flags |= Model::kMainCharacter;
    hall.main_character_handle = ObjectHandle(&old_hero);
    SaveGame::instance()->set_current_scene(&hall);
    // The hall has no waypoint file; its warnings are not what this test reads.
    log.reset();
    // The old capture was destroyed on the line above; a plain assignment would build the new one
    // while the old one still existed.
    log = std::make_unique<LogCapture>();

    EXPECT_TRUE(core().set_main_character(ObjectHandle(&hero)));

    EXPECT_EQ(old_hero.flags & Model::kMainCharacter, 0u);
    EXPECT_NE(hero.flags & Model::kMainCharacter, 0u);
    EXPECT_EQ(hall.main_character(), ObjectHandle(&hero));
    EXPECT_EQ(log->texts(), Texts{"Select main character [hero]"});
    // The hall lives on this function's stack, so SaveGame must let go of its pointer before the
    // scene is released and goes out of scope.
    SaveGame::instance()->forget_scenes();
    hall.release();
}

TEST_F(WorldTest, TheRootsSceneServicesMakeNamedCamerasThatResetAndUpdate) {
    Scene hall("hall");
    SceneServices& services = scene_services();
    // The caller gets a raw pointer and gives it back through delete_camera of the same services
    // at the end.
    SceneCamera* made = services.create_camera(hall, "default");
    ASSERT_NE(made, nullptr);
    // Any kind other than the expected one would do; the update has to replace it with the kind
    // that belongs to the camera mode.
    made->kind = CAMERA_KIND_HOLD + 1;
    made->pose.position = Vector3{4, 5, 6};

    EXPECT_TRUE(services.reset_camera(*made));
    services.mark_camera_changed(*made);
    EXPECT_EQ(made->auto_camera->flags & CameraAuto::kChanged, CameraAuto::kChanged);
    EXPECT_TRUE(services.update_camera(*made, CurrentTime()));

    EXPECT_EQ(made->scene, &hall);
    EXPECT_STREQ(made->name(), "default");
    // The mode's kind takes over; without controllers the pose holds.
    EXPECT_EQ(made->kind, CAMERA_KIND_FOLLOW_MODE);
    EXPECT_EQ(made->pose.position.x, 4);
    services.delete_camera(made);
    // A camera made without scene, name or controllers still answers true to a reset.
    EXPECT_TRUE(SceneCamera().reset());
}

TEST_F(WorldTest, TheRootsSceneServicesMakeThePhysicsSceneOfAScene) {
    Scene hall("hall");
    SceneServices& services = scene_services();
    // The service returns the new object to the caller, who owns it. It is made in two steps:
    // created() is false until create_physics_scene has run.
    std::unique_ptr<GameObject> made(services.new_physics_scene(hall));
    ASSERT_NE(made, nullptr);

    PhysicsScene* physics = services.as_physics_scene(made.get());
    ASSERT_NE(physics, nullptr);
    EXPECT_FALSE(physics->created());
    EXPECT_TRUE(services.create_physics_scene(*made));
    EXPECT_TRUE(physics->created());
    EXPECT_EQ(made->get_type(), kObjectPhysicsScene);
    EXPECT_STREQ(made->get_name(), "hall");
    EXPECT_EQ(made->get_scene_handle(), ObjectHandle(&hall));
    // The conversion checks the object's type and answers null for a scene, so callers can try it
    // on any game object.
    EXPECT_EQ(services.as_physics_scene(&hall), nullptr);
    made->release();

    // The load factory for physics scenes is looked up by object type, and the lookup comes after
    // the registration.
    register_save_object_factories();
    ObjectLoadFactory factory = object_factory(kObjectPhysicsScene);
    ASSERT_NE(factory, nullptr);
    // The name and the scene handle passed in do not show on the result: it carries a placeholder
    // name and an empty scene handle instead of "yard" and the hall.
    std::unique_ptr<GameObject> loaded(factory("yard", ObjectHandle(&hall), 0));
    ASSERT_NE(loaded, nullptr);
    // The owner comes with the saved record, the SDK scene with the restore.
    EXPECT_STREQ(loaded->get_name(), "Unlinked physics scene");
    EXPECT_EQ(loaded->get_scene_handle(), ObjectHandle());
    PhysicsScene* loaded_physics = services.as_physics_scene(loaded.get());
    ASSERT_NE(loaded_physics, nullptr);
    EXPECT_FALSE(loaded_physics->created());
    loaded->release();
}

TEST_F(WorldTest, TheRootsSceneServicesReadSoundAndDialogMarksAndRunTheTriggers) {
    Scene hall("hall");
    SceneServices& services = scene_services();
    RecordingSoundObject sound("rain", calls);
    sound.flags = Sound::kConnected | Sound::kReleased;
    RecordingDialog talk("talk", calls);
    // Neither a sound nor a dialog. The services answer 0 flags and "not pushed" for it instead of
    // failing.
    RecordingModel stranger("crate", calls);

    EXPECT_EQ(services.sound_flags(sound), Sound::kConnected | Sound::kReleased);
    EXPECT_EQ(services.sound_flags(stranger), 0u);
    EXPECT_FALSE(services.dialog_pushed(talk));
    talk.state |= Dialog::kPushed;
    EXPECT_TRUE(services.dialog_pushed(talk));
    EXPECT_FALSE(services.dialog_pushed(stranger));

    TriggersCore* triggers = services.create_triggers(hall);
    ASSERT_NE(triggers, nullptr);
    EXPECT_EQ(triggers->owner_scene, ObjectHandle(&hall));
    // The release deletes the trigger it holds.
    auto* gate = new Trigger("gate", Matrix4x3{}, Vector3{1, 1, 1}, ObjectHandle(&hall));
    triggers->triggers.append(ObjectHandle(gate));
    // The steps run in the order of a scene's life: push, pop, release, delete. Release empties
    // the handle list, and the container itself goes only with delete_triggers.
    EXPECT_TRUE(services.push_triggers(*triggers));
    EXPECT_TRUE(services.pop_triggers(*triggers));
    services.release_triggers(*triggers);
    EXPECT_TRUE(triggers->triggers.empty());
    services.delete_triggers(triggers);
}

TEST_F(WorldTest, TheResourceCreatorMakesADebugSceneForANameWithoutSceneData) {
    ResourceSceneCreator creator;

    std::unique_ptr<Scene> made(creator.create_scene("cellar"));

    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->get_name(), "cellar");
    ASSERT_NE(made->scene_data(), nullptr);
    // The scene does not keep private data: its pointer is the very entry that the render core's
    // repository holds under the scene's name.
    EXPECT_EQ(made->scene_data(), RenderCore::instance()->scene_data().find("cellar"));
    EXPECT_TRUE(made->scene_data()->entry.has(Scene::kRecordDebugScene));
    EXPECT_TRUE(log->contains("Can't find resource for scene [cellar]. Create debug scene"));
    made->release();
}

TEST_F(MainCharacterTest, SignalsWithoutAMainCharacterDoNothing) {
    load_scene();

    // Having no main character is no failure: both signals answer true and stay silent, unlike a
    // main character without a controller, which answers false.
    EXPECT_TRUE(core().signal_main_character_selected(CurrentTime()));
    EXPECT_TRUE(core().signal_main_character_unselected());

    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log->texts().empty());
}

TEST_F(WorldTest, ScreenSwitchIsLoggedAndNeedsAScene) {
    scene->screen = "map";

    // Called before load_scene on purpose. The refusal is logged as the first message, and the
    // same call succeeds once the scene is current.
    EXPECT_FALSE(core().signal_screen_switched());
    load_scene();
    EXPECT_TRUE(core().signal_screen_switched());

    EXPECT_EQ(log->texts(), (Texts{"Invalid screen switch signal", "Switch current screen to [map]"}));
}

// The engine's globals running a content folder whose script receives posted events.
class ScriptEventTest : public EngineGlobalsTest {
protected:
    // The order matters: the script has to be on disk and the paths have to point at it before the
    // file resources and then the engine start. Each step is asserted, so a broken setup stops
    // here and not inside a test.
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        std::string error;
        ASSERT_TRUE(write_game_content(folder(),
                                       "function f(a, b) received = a .. '+' .. b end\n"
                                       "function system_script_precompilation() end\n"
                                       "function system_reset() end\n",
                                       error))
            << error;
        set_content_paths(*GamePaths::instance(), engine_path());
        ASSERT_TRUE(FileResources::instance()->initialize());
        ASSERT_TRUE(engine().initialize());
    }

    ScriptEngine& engine() { return ScriptSystem::instance()->engine(); }

    std::string global(const char* name) { return lua_global_text(engine().state(), name); }
};

TEST_F(ScriptEventTest, PostedEventIsLoggedAndItsFunctionRunsOnTheNextIdlePass) {
    LogCapture log;
    ScriptEvent event;
    // The first text is the function's name and the others are its arguments, as the logged call
    // f('a', 'b') shows.
    event.init3("f", "a", "b");

    EXPECT_TRUE(game_core().add_script_event(event, "sender"));

    ASSERT_EQ(log.logger().entry_count(), 1);
    EXPECT_STREQ(log.logger().entry(0).text, "sender: Add script event f('a', 'b');");
    EXPECT_EQ(log.logger().entry(0).channel, kLogGeneral);
    // Still nil, because posting only queues the event. The function runs inside process_events,
    // which joins the arguments to "a+b".
    EXPECT_EQ(global("received"), "nil");

    engine().process_events();

    EXPECT_EQ(global("received"), "a+b");
}

TEST_F(ScriptEventTest, CallTextShowsEveryArgumentQuoted) {
    struct Case {
        std::vector<const char*> texts;
        const char* logged;
    };
    // Covers the edges of the text: an event without texts prints NULL, a name alone gets empty
    // brackets, and an empty argument still appears as a pair of quotes. The events are never
    // processed here, so it does not matter that the script defines no function g.
    const Case cases[] = {
        {{}, "input: Add script event NULL"},
        {{"f"}, "input: Add script event f();"},
        {{"g", "x", "y z", ""}, "input: Add script event g('x', 'y z', '');"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ScriptEvent event;
        for (const char* text : c.texts) event.add_text(text);

        game_core().add_script_event(event, "input");

        EXPECT_EQ(log.texts().front(), c.logged);
    }
}

TEST_F(ScriptEventTest, DisabledScriptsRefuseThePostButTheCallStillAnswersTrue) {
    ScriptSystem::instance()->set_disabled(true);
    ScriptEvent event;
    event.init3("f", "a", "b");

    // The result does not tell whether the event was taken, so the empty queue is the actual
    // evidence that it was refused.
    EXPECT_TRUE(game_core().add_script_event(event, "sender"));

    EXPECT_EQ(engine().queue().count(), 0);
    // The switch sits on the shared script system and not on this fixture, so the test puts it
    // back itself.
    ScriptSystem::instance()->set_disabled(false);
}

}  // namespace
