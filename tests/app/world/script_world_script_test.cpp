/*
 * Drives the script global "world" and the objects it hands out, then checks script answers,
 * engine state, recorded calls and log lines. The fixture builds a scene with an active camera but
 * doesn't make it current, so a test can look at the behaviour with or without one. Recording
 * doubles write to one shared call list, which shows both what was reached and in which order. The
 * last test keeps script holds while their objects are destroyed, and runs long tables of calls
 * and assignments through them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "app/world/script_world.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/scene/light.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/test_objects.h"
#include "support/world_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// A model whose action list holds "open" at 1 and "look" at 2.
class ActionModel : public RecordingModel {
public:
    using RecordingModel::RecordingModel;
    // The number is an index into the table, so 0 is "use". A number outside 0 to 2 gives null,
    // which the action queries below must turn into an empty text.
    const char* action_name(int32_t number) const override {
        static const char* const kActions[] = {"use", "open", "look"};
        return number >= 0 && number < 3 ? kActions[number] : nullptr;
    }
};

// A character whose third-person checks the test sets.
class SelectingCharacter : public RecordingCharacter {
public:
    using RecordingCharacter::RecordingCharacter;
    // The answers come straight from the two fields below. Both start as false, so a test switches
    // on just the condition it wants to examine.
    bool is_selection_mode() override { return selection_mode; }
    bool is_idle() override { return idle; }
    bool selection_mode = false;
    bool idle = false;
};

class CameraWithEffects : public RecordingCamera {
public:
    using RecordingCamera::RecordingCamera;
    // Records the name and reports success, so a script sees true once the call has reached the
    // camera.
    bool set_effect(const char* name) override {
        calls.push_back("effect " + text_of(name));
        return true;
    }
};

// The engine's scripts with "World" registered, and a recording scene with
// an active camera that a test makes current.
class WorldScript : public EngineScriptTest {
protected:
    // The scene is left out of SaveGame here because several tests need the state before one is
    // loaded; the others call load_scene first.
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        camera = std::make_unique<CameraWithEffects>(calls);
        // The scene's list holds a plain pointer while the fixture owns the camera. The active
        // camera is an index into that list, so 0 selects this one.
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        ASSERT_TRUE(start(""));
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        log.reset();
        // Has to come before the scene is destroyed, or SaveGame would go on pointing to it.
        SaveGame::instance()->set_current_scene(nullptr);
        scene.reset();
        EngineScriptTest::TearDown();
    }

    // Takes whatever scene the fixture holds at that moment, so it must be called again after the
    // scene is replaced.
    void load_scene() { SaveGame::instance()->set_current_scene(scene.get()); }

    // The scene owns the model, and the returned reference is good for as long as that scene
    // lives.
    ActionModel& add_model(const char* name) {
        return scene->add(std::make_unique<ActionModel>(name, calls), kObjectModel);
    }

    // Makes "hero" the main character by handle and gives it the fixture's character as
    // controller. Tests then steer the third-person checks through the fields of that one
    // character.
    ActionModel& add_main_character() {
        ActionModel& model = add_model("hero");
        model.controller = &character;
        scene->main_character_handle = ObjectHandle(&model);
        return model;
    }

    // Declared before the members that record into it: the character takes it during construction,
    // and members are destroyed in reverse order.
    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<CameraWithEffects> camera;
    SelectingCharacter character{calls};
    std::unique_ptr<LogCapture> log;
};

TEST_F(WorldScript, RegistrationSetsTheEventNamesTheConstantsAndTheGlobal) {
    // Lua's ipairs counts from 1 while the event numbers start at 0, hence the i - 1. With 24
    // names, onMouseOver must be 0 and onScrollYLimitLeave 23. A missing global is nil and also
    // clears the flag.
    ASSERT_TRUE(run(
        "names = {'onMouseOver', 'onMouseOut', 'onMouseDown', 'onMouseUp', 'onMouse1Down', 'onMouse1Up',\n"
        "  'onAction', 'onActionOver', 'onActionOut', 'onActionLayerOver', 'onActionLayerOut',\n"
        "  'onPickerOver', 'onPickerOut', 'onPlay', 'onStop', 'onRelease', 'onScrollXShow', "
        "'onScrollXHide',\n"
        "  'onScrollYShow', 'onScrollYHide', 'onScrollXLimitEnter', 'onScrollXLimitLeave',\n"
        "  'onScrollYLimitEnter', 'onScrollYLimitLeave'}\n"
        "events_in_order = true\n"
        "for i, name in ipairs(names) do if _G[name] ~= i - 1 then events_in_order = false end end\n"
        "classes = world:classof() .. ' ' .. world.time:classof()\n"
        "constants = table.concat({World.OBJ_PARTICLE, World.OBJ_OBJECT, World.OBJ_LIGHT, World.OBJ_SPRITE,\n"
        "  World.OBJ_WAYPOINT, World.Observer, World.Stillframe, World.Editor, World.Sprite, World.Auto,\n"
        "  World.GTA, World.Clear, World.Fog, World.Morning, World.Night}, ' ')\n"));

    EXPECT_EQ(global("events_in_order"), "true");
    EXPECT_EQ(global("classes"), "World Time");
    // Numbers are unique within a group but not across groups: World.OBJ_LIGHT and World.Sprite
    // are both 9, and World.Clear and World.Morning are both 0.
    EXPECT_EQ(global("constants"), "0 1 9 11 14 0 6 7 9 10 11 0 3 0 3");
}

TEST_F(WorldScript, CameraAssignmentAppliesAValidNewModeOnly) {
    load_scene();
    struct Case {
        const char* code;
        int32_t mode_after;
        CallList calls;
        Texts logged;
    };
    // The cases form a chain, since the mode left by one is the start of the next: 1, 1, 1, 1, 4,
    // 5. Moving or removing a case changes what the later ones test.
    const Case cases[] = {
        // Leaving the observer mode resets the camera.
        {"world.camera = World.Game", 1, {"activate reset"}, {}},
        // The mode it already has: nothing at all.
        {"world.camera = 1", 1, {}, {}},
        {"world.camera = 13",
         1,
         {},
         {"Can't set game camera mode to invalid value [13]. Valid range is 0..12"}},
        {"world.camera = -1",
         1,
         {},
         {"Can't set game camera mode to invalid value [-1]. Valid range is 0..12"}},
        // Leaving "Game" keeps the camera unless a reset is asked for.
        {"world:cameraWithReset(World.Fixed, true)", 4, {"activate reset"}, {}},
        {"world:cameraWithReset(World.Movie, false)", 5, {"activate"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Calls and log are emptied for each case, but the camera mode is kept on purpose.
        calls.clear();
        log->logger().clear();

        ASSERT_TRUE(run(c.code));

        EXPECT_EQ(game_core().camera_mode, c.mode_after);
        // Reads the mode back through the script as well, so a refused value must not show up
        // there either.
        EXPECT_EQ(eval("world.camera"), std::to_string(c.mode_after));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(log->texts_with(kSeverityError), c.logged);
    }
}

TEST_F(WorldScript, WithoutASceneMembersAnswerNeutrally) {
    // The concatenation takes strings and numbers but fails on booleans and nil, hence the
    // tostring around some answers. The brackets around the action name make an empty text visible
    // as [].
    ASSERT_TRUE(run(
        "answers = table.concat({tostring(world:rain(true)), world.light, world.weather, "
        "tostring(world.sky),\n"
        "  world:getActionModel(), '[' .. world:getActionName() .. ']', world:getParsedModelThirdPerson(),\n"
        "  world:getIdCurrentModelThirdPerson(), world:getNbObjectsNearMainCharacter(),\n"
        "  world:enum_obj(World.OBJ_OBJECT), tostring(world:isShineIconAllowed()),\n"
        "  tostring(world:getHelpIcoVisibleOrHide()), world:getEffectSizeIcoLua(), world:getActionLayer(),\n"
        "  tostring(world:setLightSet('night', 1)), tostring(world:camera_effect('crazy')),\n"
        "  tostring(world:getCursorInCurrentArea())}, ' ')\n"));

    // Neutral doesn't mean zero everywhere: the light answers 1, and rain answers true although it
    // logs an error below.
    EXPECT_EQ(global("answers"), "true 1 0 false none [] none 0 0 0 false false 0 none false false false");
    // Three of the calls that try to change the scene log an error. The plain queries add none, so
    // scripts can ask before a scene is loaded without filling the log.
    EXPECT_EQ(log->texts_with(kSeverityError),
              (Texts{"Can't change rain visibility: load scene first",
                     "Can't set scene lightset: Create scene first",
                     "Can't set effect [crazy] to camera []: Effect NOT found"}));
}

// The assignment runs without a script error, but reading the property back still gives false.
TEST_F(WorldScript, PickerNeverEnables) {
    ASSERT_TRUE(run("world.picker_enable = true"));
    EXPECT_EQ(eval("world.picker_enable"), "false");
}

// Objects are numbered from 1 in the order they were added, which leaves 0 free to mean "not
// found". Passing that 0 on to enum_obj_name gives INVALID, as does a negative number.
TEST_F(WorldScript, ObjectEnumerationIsOneBased) {
    load_scene();
    add_model("door");
    add_model("chest");

    EXPECT_EQ(eval("world:enum_obj(World.OBJ_OBJECT)"), "2");
    EXPECT_EQ(eval("world:enum_obj_find(World.OBJ_OBJECT, 'door')"), "1");
    EXPECT_EQ(eval("world:enum_obj_find(World.OBJ_OBJECT, 'chest')"), "2");
    EXPECT_EQ(eval("world:enum_obj_find(World.OBJ_OBJECT, 'well')"), "0");
    EXPECT_EQ(eval("world:enum_obj_name(World.OBJ_OBJECT, 2)"), "chest");
    EXPECT_EQ(eval("world:enum_obj_name(World.OBJ_OBJECT, 0)"), "INVALID");
    EXPECT_EQ(eval("world:enum_obj_name(World.OBJ_OBJECT, -3)"), "INVALID");
}

TEST_F(WorldScript, ActionQueriesNameTheModelAndTheActionOfTheHandle) {
    load_scene();
    ActionModel& chest = add_model("chest");
    // A target carries the object's handle in its low bits and the action number from bit 24 up,
    // so 1u << 24 selects "open" and 2u << 24 selects "look".
    const uint32_t chest_open = ObjectHandle(&chest).value | (1u << 24);
    const uint32_t chest_look = ObjectHandle(&chest).value | (2u << 24);
    // Three places feed three pairs of queries: the camera's announced target, the zone event and
    // the zone selection. Different actions in the first two show that the queries don't read the
    // same place.
    camera->announced_target = chest_open;
    scene->action_zones.event.key = chest_look;
    scene->action_zones.selected.key = chest_open;
    add_main_character();

    EXPECT_EQ(eval("world:getActionModel() .. ':' .. world:getActionName()"), "chest:open");
    EXPECT_EQ(eval("world:getParsedModelThirdPerson() .. ':' .. world:getParsedNameThirdPerson()"),
              "chest:look");
    // The selection counts only while the main controller selects or idles.
    EXPECT_EQ(eval("world:getSelectedActionModelThirdPerson() .. ':' .. world:getActionNameThirdPerson()"),
              "none:");
    // Selection mode is still off, so being idle is enough by itself to let the selection count.
    character.idle = true;
    EXPECT_EQ(eval("world:getSelectedActionModelThirdPerson() .. ':' .. world:getActionNameThirdPerson()"),
              "chest:open");

    // An action number outside the list gives the empty text; no handle names nothing.
    camera->announced_target = ObjectHandle(&chest).value | (9u << 24);
    EXPECT_EQ(eval("world:getActionModel() .. ':' .. world:getActionName()"), "chest:");
    camera->announced_target = 0;
    EXPECT_EQ(eval("world:getActionModel() .. ':' .. world:getActionName()"), "none:");
}

// Walks through the rule step by step: nothing near gives false, one near object gives true, a
// second one gives false, and selection mode gives true again with both still near.
TEST_F(WorldScript, ShineIconFollowsTheNearObjectsAndTheSelectionMode) {
    load_scene();
    EXPECT_EQ(eval("world:isShineIconAllowed()"), "false");
    add_main_character();
    // A default record is enough, as the entry itself counts as a near object.
    scene->action_zones.near[1] = ActionZoneRecord();
    EXPECT_EQ(eval("world:isShineIconAllowed()"), "true");
    scene->action_zones.near[2] = ActionZoneRecord();
    EXPECT_EQ(eval("world:isShineIconAllowed()"), "false");
    character.selection_mode = true;
    EXPECT_EQ(eval("world:isShineIconAllowed()"), "true");
    EXPECT_EQ(eval("world:isSelectionMode()"), "true");
}

// Quitting and restarting both end with exit code 2, so relaunch_requested is what tells them
// apart. Comparing the whole log also checks that the reason comes before "Exit".
TEST_F(WorldScript, QuitStopsTheLoopWithExitCodeTwo) {
    ASSERT_TRUE(run("world:quitGame()"));

    EXPECT_EQ(game_core().exit_code, 2);
    EXPECT_FALSE(game_core().relaunch_requested);
    EXPECT_EQ(log->texts(), (Texts{"Called exit from script", "Exit"}));
}

TEST_F(WorldScript, RestartAlsoAsksForARelaunch) {
    ASSERT_TRUE(run("world:restartGame()"));

    EXPECT_EQ(game_core().exit_code, 2);
    EXPECT_TRUE(game_core().relaunch_requested);
    EXPECT_EQ(log->texts(), (Texts{"Called restart from script", "Exit"}));
}

// The two pauses are independent: world.pause sets a state flag on the game core, while
// world.time.pause stops the game clock.
TEST_F(WorldScript, PausesReachTheRootAndTheGameClock) {
    ASSERT_TRUE(run("world.pause = true"));
    EXPECT_TRUE(game_core().has_state_flag(GameCore::kGamePause));
    EXPECT_EQ(eval("world.pause"), "true");
    EXPECT_EQ(log->texts(), (Texts{"Pause [ON]"}));

    // Lifts one pause and sets the other in the same run, so the checks below would fail if the
    // two shared their state.
    ASSERT_TRUE(run("world.pause = false; world.time.pause = true"));
    EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
    EXPECT_EQ(eval("world.time.pause"), "true");
    EXPECT_FALSE(game_core().has_state_flag(GameCore::kGamePause));
}

// A second handler for the same event is refused and the first one stays. The script passes a
// number, 7 for onActionOver, but the error has to give the event by name along with both
// handlers.
TEST_F(WorldScript, EventTableKeepsTheFirstHandler) {
    ASSERT_TRUE(
        run("first = world:setEvent(onActionOver, 'on_over')\n"
            "second = world:setEvent(onActionOver, 'other')\n"
            "handler = world:getEvent(onActionOver)\n"));

    EXPECT_EQ(global("first"), "true");
    EXPECT_EQ(global("second"), "false");
    EXPECT_EQ(global("handler"), "on_over");
    EXPECT_EQ(
        log->texts_with(kSeverityError),
        (Texts{
            "Can't set event struct ScriptWorld::[world].onActionOver = [other]: Already assigned to [on_over]"}));
}

// The gate stands at (3, 4, 0). Measured against itself the distance is 0; an unknown name counts
// as the origin, which gives the square root of 9 + 16, that is 5, and a log line about the second
// argument.
TEST_F(WorldScript, DistanceUsesTheOriginForANameWithoutPose) {
    load_scene();
    X4Pose gate;
    gate.name.assign("gate");
    gate.pose.position = {3, 4, 0};
    scene->waypoints.push_back(gate);

    EXPECT_EQ(eval("world:distance2object('gate', 'gate')"), "0");
    EXPECT_EQ(eval("world:distance2object('gate', 'nowhere')"), "5");
    EXPECT_TRUE(log->contains("Invalid arg2 [nowhere]: enter correct value"));
}

TEST_F(WorldScript, SceneSwitchesReachTheCurrentScene) {
    load_scene();
    add_main_character();
    ASSERT_TRUE(
        run("world.sky = false\n"
            "world:setUpdateIconToShow(true)\n"
            "world:setZoomerMode(true)\n"
            "aim = world:testObjectAim('Door')\n"
            "effect = world:camera_effect('crazy')\n"
            "world:setPassedByLogo(true)\n"
            "world:set_fps_pose(1, 2, 3)\n"
            "world:set_fps_offset(4)\n"));

    // The switches that change plain state are checked on the scene itself, since they leave no
    // entry in the call list.
    EXPECT_FALSE(scene->sky().visible());
    EXPECT_EQ(eval("world.sky"), "false");
    EXPECT_EQ(scene->action_zones.reannounce, 1);
    EXPECT_TRUE(scene->zoomer_mode());
    // The aim test looks for a waypoint whose name is the lower-case object name behind "aim_", so
    // 'Door' becomes aim_door. The whole list is compared, so the other switches must not record a
    // call.
    EXPECT_EQ(calls, (CallList{"nearest waypoint aim_door 0", "effect crazy"}));
    EXPECT_EQ(eval("world:IsPassedByLogo()"), "true");
    EXPECT_EQ(eval("world:WaitScreenIsInit()"), "false");
    const FollowCameraState& eye = game_core().camera_controllers.eye_camera;
    // The pose is checked through its third value, which ends up as the height of the eye offset;
    // the separate offset call sets the forward distance.
    EXPECT_EQ(eye.offset.z, 3.0f);
    EXPECT_EQ(eye.forward_offset, 4.0f);
}

// A plain lookup answers nil, while linking and unlinking answer false and log the names involved,
// including the intended parent and bone.
TEST_F(WorldScript, ObjectLookupsAnswerNilWhenAbsent) {
    load_scene();
    EXPECT_EQ(eval("world:object('ghost')"), "nil");
    EXPECT_EQ(eval("world:link_objects('ghost', 'hero', 'hand')"), "false");
    EXPECT_TRUE(log->contains("Failed attach model [ghost] to [hero->hand]"));
    EXPECT_EQ(eval("world:unlink_object('ghost')"), "false");
    EXPECT_TRUE(log->contains("Failed deattach model [ghost]"));
}

TEST_F(WorldScript, GetLightAnswersTheScenesLightAsALight) {
    load_scene();
    X4LightData record("hall.lamp");
    // The test owns the lamp, and the scene's list gets a plain pointer to it.
    std::unique_ptr<Light> lamp(Light::create(&record, scene.get(), "hall.lamp01", false));
    ASSERT_NE(lamp, nullptr);
    scene->lights.push_back(lamp.get());
    // Listed among the lights, but not a light: it must not reach the scripts as one.
    TestObject impostor("hall.impostor", kObjectLight);
    scene->lights.push_back(&impostor);

    // Hiding through the script must clear the flag on the C++ lamp checked below, which shows
    // that the hold leads to this very object.
    ASSERT_TRUE(
        run("lamp = world:get_light('hall.lamp01')\n"
            "class_name = lamp:classof()\n"
            "lamp:hide(0)\n"
            "impostor = tostring(world:get_light('hall.impostor'))\n"
            "missing = tostring(world:get_light('hall.none'))\n"));
    EXPECT_EQ(global("class_name"), "Light");
    EXPECT_EQ(lamp->flags & Light::kShown, 0u);
    EXPECT_EQ(global("impostor"), "nil");
    EXPECT_EQ(global("missing"), "nil");
    // The lamp and the impostor are locals that die before TearDown releases the scene, so their
    // pointers must leave its list first.
    scene->lights.clear();
}

TEST_F(WorldScript, ImportedLooseTextureIsRegisteredOnce) {
    DXTextureManager textures;
    // Declared after the manager, so that the installation is undone before the manager itself is
    // destroyed.
    ScopedInstance<DXTextureManager> installed{&textures};
    // The content isn't a real image, and the import still has to succeed: registering the file
    // doesn't depend on decoding it.
    write_file("poster.png", "loose image bytes");

    EXPECT_EQ(eval("world:importExternalTexture('poster.png')"), "true");
    // The texture is registered without its extension, so poster.png is found as "poster".
    EXPECT_NE(textures.get_handler("poster", DXTextureManager::kKindAnyFile, false), nullptr);
    EXPECT_EQ(eval("world:importExternalTexture('poster.png')"), "false");
    EXPECT_EQ(eval("world:importExternalTexture('missing.png')"), "false");
    // Both failed imports answer false, but the duplicate is the one that logs an error; the
    // missing file adds none.
    EXPECT_EQ(log->texts_with(kSeverityError),
              Texts{"Can't register external texture [poster.png]: Texture already registered in game DB"});
    textures.destroy();
}

}  // namespace

namespace {

// Every script method of the four classes the world hands out, on the
// globals o ("Object"), s ("Sprite"), p ("Particle") and l ("Light"), and
// some of the model's "Controller" c.
const char* const kHeldObjectCalls[] = {
    "o:hide(0)",
    "o:show(0)",
    "o:hide_sprite('title')",
    "o:show_sprite('title')",
    "o:highlight(true)",
    "o:element_hide('arm', 0)",
    "o:element_show('arm', 0)",
    "o:element_visible('arm')",
    "o:control()",
    "o:add_control('walk')",
    "o:sequence('idle')",
    "o:face_sequence('smile')",
    "o:sequence_idle('idle')",
    "o:face_sequence_idle('smile')",
    "o:voice('hello')",
    "o:test_voice()",
    "o:stop_voice()",
    "o:test_open()",
    "o:anim_period()",
    "o:anim_position()",
    "o:anim_direction()",
    "o:anim_speed()",
    "o:teleport('door', 1)",
    "o:set_element_texture('arm', 1)",
    "o.texture",
    "o:unlink()",
    "o:link_object('lamp', 'hand')",
    "o.look_distance",
    "o.walk_distance",
    "o:action_count()",
    "o:action_name(0)",
    "o:action_index('open')",
    "o:element_count()",
    "o:element_name(0)",
    "o:element_triangles(0)",
    "o:element_materials(0)",
    "o:current_lightset()",
    "o:animation_count()",
    "o:animation_name(0)",
    "o:object_name()",
    "o:model_name()",
    "o:isOnPathGrid()",
    "o:isInCameraArea()",
    "o:get_action_distance(0)",
    "o:set_action_distance(0, 1)",
    "o:get_action_min_distance(0)",
    "o:set_action_min_distance(0, 1)",
    "o:get_action_distance2D(0)",
    "o:set_action_distance2D(0, 1)",
    "o:get_action_min_distance2D(0)",
    "o:set_action_min_distance2D(0, 1)",
    "o:get_action_size2D(0)",
    "o:set_action_size2D(0, 1)",
    "o:stop_force_animation_update()",
    "o.action_distance",
    "o.action_min_distance",
    "o.action_distance2D",
    "o.action_min_distance2D",
    "o.action_size2D",
    "o:action_valid()",
    "o:action_valid(1)",
    "s:hide(0)",
    "s:show(0)",
    "s:element_hide('door', 0)",
    "s:element_show('door', 0)",
    "s:element_visible('door')",
    "s:element_count()",
    "s:element_name(0)",
    "s:object_count()",
    "s:object_name(0)",
    "s:object_visible('hero', false)",
    "s:particle_count()",
    "s:particle_name(0)",
    "s:particle_visible('smoke', false)",
    "p.visible",
    "p.pause",
    "p:reset()",
    "p:teleport('door', 1)",
    "p:unlink()",
    "p:link_object('hero', 'hand')",
    "p:hide_sprite('title')",
    "p:show_sprite('title')",
    "l:hide(0)",
    "l:show(0)",
    "c:classof() == 'Controller' and c:isRun()",
    "c:stay()",
    "c:go2waypoint('door')",
    "c:setRun(true)",
};

// Assignments through the properties, which answer nothing.
const char* const kHeldObjectAssignments[] = {
    "o.look_distance = 2",       "o.walk_distance = 2",     "o.action_distance = 2",
    "o.action_min_distance = 2", "o.action_distance2D = 2", "o.action_min_distance2D = 2",
    "o.action_size2D = 2",       "p.visible = false",       "p.pause = true",
};

// One line for each object that the test below holds. The controller has no line of its own, so a
// call through it must log one of these four.
const char* const kGoneLines[] = {
    "Object [hero]: the object is gone",
    "Sprite [title]: the object is gone",
    "Particle [smoke]: the object is gone",
    "Light [hall.lamp01]: the object is gone",
};

// Adds up the four lines. Callers compare the total before and after a call, which shows that one
// line was added but not which of the four it was.
size_t gone_lines(const LogCapture& log) {
    size_t count = 0;
    for (const char* line : kGoneLines) count += log.count(line);
    return count;
}

}  // namespace

// The world hands the scripts holds on its objects, never the objects: a
// script that keeps them while the objects go (its scene released, or a
// restore that deletes them and makes others under the same handles and
// names) gets false, 0 or nil and one log line from every call, not a crash.
TEST_F(WorldScript, HeldObjectsThatWentAnswerNothingAndLog) {
    // The first pass leaves the handles unused after the release. The second fills them again with
    // objects of the same names, where a hold that checked just handle or name would wrongly reach
    // the new object.
    for (const bool made_again : {false, true}) {
        SCOPED_TRACE(made_again ? "restored" : "released");
        load_scene();
        X4LightData record("hall.lamp");
        std::unique_ptr<Light> lamp(Light::create(&record, scene.get(), "hall.lamp01", false));
        ASSERT_NE(lamp, nullptr);
        scene->lights.push_back(lamp.get());
        // The order matters: handles[0] to handles[3] are given back in this order when the
        // objects are made again.
        GameObject* objects[] = {
            &add_main_character(),
            &scene->add(std::make_unique<RecordingSprite>("title", calls), kObjectSprite),
            &scene->add(std::make_unique<RecordingParticle>("smoke", calls), kObjectParticle),
            lamp.get(),
        };
        // These script globals outlive the scene that is replaced below. The controller is fetched
        // through the object, so it depends on the same model.
        ASSERT_TRUE(
            run("o = world:object('hero') s = world:sprite('title') p = world:particle('smoke')\n"
                "l = world:get_light('hall.lamp01') c = o:control()\n"));
        // Confirms that the holds work while the objects live, since otherwise the empty answers
        // later would prove nothing.
        EXPECT_EQ(eval("o:object_name() .. ' ' .. s:classof() .. ' ' .. p:classof() .. ' ' .. l:classof()"),
                  "hero Sprite Particle Light");
        // The numbers are saved now because the pointers in objects dangle once the old scene and
        // the lamp are gone.
        uint32_t handles[4];
        for (size_t i = 0; i < 4; ++i) handles[i] = ObjectHandle(objects[i]).index_value();

        // The next scene first, so that it takes none of the freed handles.
        auto next_scene = std::make_unique<RecordingWorldScene>(calls);
        // The old scene stops being current and drops its pointer to the lamp before either of
        // them is destroyed.
        SaveGame::instance()->set_current_scene(nullptr);
        scene->lights.clear();
        lamp.reset();
        // Releases the old scene together with the hero, the sprite and the particle it owned.
        scene = std::move(next_scene);
        load_scene();
        if (made_again) {
            ObjectRepository& repository = *ObjectRepository::instance();
            // Set again before each creation, so that the object made next takes over the number
            // of the one it replaces.
            repository.set_next_handle(handles[0]);
            add_main_character();
            repository.set_next_handle(handles[1]);
            scene->add(std::make_unique<RecordingSprite>("title", calls), kObjectSprite);
            repository.set_next_handle(handles[2]);
            scene->add(std::make_unique<RecordingParticle>("smoke", calls), kObjectParticle);
            repository.set_next_handle(handles[3]);
            lamp.reset(Light::create(&record, scene.get(), "hall.lamp01", false));
            ASSERT_NE(lamp, nullptr);
            scene->lights.push_back(lamp.get());
            // Checks the premise of this pass: if the handles weren't reused, it would repeat the
            // first pass without anyone noticing.
            EXPECT_EQ(ObjectHandle(scene->find_model("hero")).index_value(), handles[0]);
            EXPECT_EQ(ObjectHandle(lamp.get()).index_value(), handles[3]);
        }
        // Drops what creating the objects may have recorded, so that an entry found later must
        // come from a held call.
        calls.clear();

        // A running total, as the log isn't emptied between the passes. The second pass starts
        // from the lines that the first one left.
        size_t logged = gone_lines(*log);
        for (const char* call : kHeldObjectCalls) {
            SCOPED_TRACE(call);
            // The inner parentheses turn a call that returns no value into nil; without them,
            // Lua's tostring would raise an error for the missing argument. They also cut several
            // results down to the first.
            const std::string answer = eval(std::string("tostring((") + call + "))");
            EXPECT_TRUE(answer == "nil" || answer == "false" || answer == "0") << answer;
            // The expected total rises by one per call, so both a silent call and one that logs
            // twice fail here.
            EXPECT_EQ(gone_lines(*log), ++logged);
        }
        // Assignments are statements in Lua and can't be evaluated for an answer, so here the
        // script has to run without an error and add its one line.
        for (const char* assignment : kHeldObjectAssignments) {
            SCOPED_TRACE(assignment);
            EXPECT_TRUE(run(assignment));
            EXPECT_EQ(gone_lines(*log), ++logged);
        }
        // Nothing reached the objects of the same names.
        EXPECT_TRUE(calls.empty());
        // The class name can still be read from a hold whose object is gone, so a script can tell
        // what kind of thing it was keeping.
        EXPECT_EQ(eval("o:classof() .. s:classof() .. p:classof() .. l:classof()"),
                  "ObjectSpriteParticleLight");

        // Releases this pass in the same order as above and leaves an empty scene, so the next
        // pass can build its objects from scratch and TearDown finds a scene with no pointer to
        // the freed lamp.
        SaveGame::instance()->set_current_scene(nullptr);
        scene->lights.clear();
        lamp.reset();
        scene = std::make_unique<RecordingWorldScene>(calls);
    }
}
