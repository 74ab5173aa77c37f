/*
 * Drives the game core's scene, object, pose and sound operations against recording doubles and
 * compares three things: the answer, the log and the calls that reached the doubles. Large groups
 * of operations are rows of a table that one shared loop runs; tests that depend on state carried
 * from step to step are written out one by one. The fixture builds a full scene but leaves it out
 * of play until a test makes it current, so the same operations can be checked with and without a
 * scene. The doubles write into one shared call list, which makes the order of work across scene,
 * sound device and waypoint manager testable. A derived fixture adds a recording sound device for
 * the sounds that do not belong to a scene.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/scoped_instance.h"
#include "core/sound/sound_device.h"
#include "support/engine_doubles.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/test_objects.h"
#include "support/world_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// These overloads let operations with different return types share one table, since the compiler
// picks the overload from the type of the answer. A pointer to an object goes to the const void*
// overload rather than to this one, because C++ ranks that conversion above pointer to bool; it
// therefore reads "some" and not "true".
std::string text(bool value) {
    return value ? "true" : "false";
}
// Writes the handle's number in decimal, so a lookup that finds nothing reads "0". Rows that
// expect a real object build their text from a handle to that object, as its number is not known
// beforehand.
std::string text(ObjectHandle handle) {
    return std::to_string(handle.value);
}
std::string text(int32_t value) {
    return std::to_string(value);
}
// Whole values are expected without a decimal part: a ray length of 9 must read "9" in the tables.
std::string text(float value) {
    return number_text(value);
}
// The pointer must not be null, because a std::string is built straight from it.
std::string text(const char* value) {
    return value;
}
std::string text(const Name128& value) {
    return value.str();
}
// Tells only whether there is a pointer, not which object it points to. Where the target matters,
// a row has to show it through the recorded calls or a separate test has to check it.
std::string text(const void* value) {
    return value ? "some" : "none";
}

// One world operation, its answer written as text, and what it should answer,
// log (every entry, in order) and ask of the doubles.
struct Operation {
    // Used as the trace label, so a failed comparison inside the shared loop can be matched to its
    // row.
    const char* name;
    // Deferred so that the loop can clear the call list and open a fresh log before the operation
    // runs. The lambdas capture the test's locals by reference, so the table must not outlive the
    // test body that holds them.
    std::function<std::string()> run;
    std::string result;
    // Compared as a whole, so an empty list is a claim too: the operation must log nothing.
    Texts logged;
    // Left out in many rows, which then require that the operation asks nothing that the doubles
    // record.
    CallList calls = {};
};

// Each source of a pose gets its own x, so reading position.x afterwards tells which one answered:
// in the fixture 1 is the hero, 2 its bone, 3 the waypoint "spot" and 4 the camera. The axes stay
// at unit length, which is why particles made from such a pose are expected at scale 1,1,1.
Matrix4x3 at(float x) {
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1);
    pose.position = {x, 0, 0};
    return pose;
}

// The engine's globals with a recording scene holding a model "hero" (the
// main character, world x 1, bone "head" x 2), a second model, a particle
// behind an empty slot, the screen sprite "menu", a light, a sound in group
// 2, a camera (x 4) and two waypoints ("spot" x 3).
class SceneOpsTest : public EngineGlobalsTest {
protected:
    // Builds the scene without making it current, so a test can still change the doubles first or
    // run with no scene at all. The log capture is made last and so does not hold what the set-up
    // itself may log.
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        // The scene takes ownership and hands back a reference, so the pointer kept here is good
        // only while the scene lives.
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        hero->world = at(1);
        hero->bones.push_back({"head", at(2)});
        // One hidden and one shown element, to tell a real change from a needless one: showing
        // "hat" must reach the model, while showing "cape" must succeed without any call.
        hero->element_states = {{"hat", false}, {"cape", true}};
        scene->add(std::make_unique<RecordingModel>("guard_1", calls), kObjectModel);
        // Takes index 0 of the particle list, which puts "spark" at index 1. Index searches must
        // step over the hole, and asking for the name at index 0 must give "NULL" instead of
        // failing.
        scene->add_empty_slot(kObjectParticle);
        spark = &scene->add(std::make_unique<RecordingParticle>("spark", calls), kObjectParticle);
        menu = &scene->add(std::make_unique<RecordingSprite>("menu", calls), kObjectSprite);
        // Equal to the sprite's name on purpose: looking up a sprite without giving a name goes
        // through the scene's screen name and has to end at this sprite.
        scene->screen = "menu";
        lamp = std::make_unique<TestObject>("lamp", kObjectLight);
        // The scene gets a bare pointer here, as it does for the sound and the camera; the fixture
        // stays the owner of all three.
        scene->lights.push_back(lamp.get());
        wind = std::make_unique<RecordingSoundObject>("wind", calls);
        scene->sounds[2].push_back(wind.get());
        camera = std::make_unique<RecordingCamera>(calls);
        camera->pose = at(4);
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        scene->waypoints.push_back(waypoint("spot", X4Pose::kPoint, 3));
        // Sits at index 1 of the waypoints, and the last test addresses it by that index. Its kind
        // is the 1 seen in recorded lookups such as "find waypoint 1 area".
        scene->waypoints.push_back(waypoint("area", X4Pose::kTrigger, 5));
        scene->main_character_handle = ObjectHandle(hero);
        log = std::make_unique<LogCapture>();
    }
    // The order follows the bare pointers. The save game is told to forget the scene before the
    // scene is destroyed, and the scene goes before the light and the sound it lists. The camera
    // is released later still, together with the fixture's members. The base class comes last,
    // because the steps above still use the engine's globals.
    void TearDown() override {
        SaveGame::instance()->forget_scenes();
        scene.reset();
        lamp.reset();
        wind.reset();
        log.reset();
        EngineGlobalsTest::TearDown();
    }

    static X4Pose waypoint(const char* name, int32_t kind, float x) {
        X4Pose result;
        result.name.assign(name);
        result.kind = kind;
        result.pose = at(x);
        return result;
    }

    // Call this after preparing the doubles that the test needs from the start. Several tests
    // compare the full call list without clearing it first, so they rely on this step recording
    // nothing.
    void load_scene() { SaveGame::instance()->set_current_scene(scene.get()); }

    // Runs each operation on a fresh log and call list.
    void check(const std::vector<Operation>& operations) {
        // Only the log and the call list start fresh for a row; the scene and the core keep
        // whatever earlier rows did to them, so the order of rows can matter. The checks are
        // non-fatal: after a failed row the remaining ones still run.
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            LogCapture capture;
            calls.clear();
            EXPECT_EQ(operation.run(), operation.result);
            EXPECT_EQ(capture.texts(), operation.logged);
            EXPECT_EQ(calls, operation.calls);
        }
    }

    static GameCore& core() { return game_core(); }

    // Shared by the doubles, which receive it when they are made. It is declared before them, so
    // C++ destroys it after them and they never outlive the list they write to.
    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    // This pointer and the two below it borrow objects that the scene owns; after TearDown has
    // reset the scene they must not be used.
    RecordingModel* hero = nullptr;
    RecordingParticle* spark = nullptr;
    RecordingSprite* menu = nullptr;
    std::unique_ptr<TestObject> lamp;
    std::unique_ptr<RecordingSoundObject> wind;
    std::unique_ptr<RecordingCamera> camera;
    std::unique_ptr<LogCapture> log;
};

// The scene is never made current here, although the fixture has built it and the hero exists.
// Neutral answers differ by operation, and callers see those differences: a ray reports its full
// length of 9, an index search gives -1, an object counts as outside the screen, and playing a
// scene sound even succeeds, since nothing could have been heard. Some operations refuse silently,
// so the empty log lists are part of the check.
TEST_F(SceneOpsTest, WithoutASceneEachOperationRefusesWithItsOwnMessage) {
    GameCore& c = core();
    X4Pose trigger = waypoint("t1", X4Pose::kTrigger, 0);
    Matrix4x3 pose = at(0);
    // Has to be declared outside the table because the ray row's lambda binds to it and runs only
    // when the table is checked.
    Vector3 hit{};
    const Vector3 origin{0, 0, 0};
    const std::vector<Operation> operations = {
        {"find_object logged",
         [&] { return text(c.find_object("x", true)); },
         "0",
         {"Can't find game object with name [x]"}},
        {"find_object quiet", [&] { return text(c.find_object("x", false)); }, "0", {}},
        {"find_particle", [&] { return text(c.find_particle("x", false)); }, "0", {""}},
        {"find_light",
         [&] { return text(c.find_light("x", true)); },
         "0",
         {"Can't find game light with name [x]"}},
        {"find_sprite",
         [&] { return text(c.find_sprite("x")); },
         "0",
         {"Can't find game sprite with name [x]"}},
        {"find_trigger", [&] { return text(c.find_trigger("gate")); }, "0", {}},
        {"make_model_trigger_name", [&] { return text(c.make_model_trigger_name("door")); }, "", {}},
        {"create_trigger", [&] { return text(c.create_trigger(trigger)); }, "none", {}},
        {"create_model_trigger", [&] { return text(c.create_model_trigger(trigger)); }, "none", {}},
        {"get_object_list", [&] { return text(c.get_object_list(kObjectModel)); }, "none", {}},
        {"find_object_index", [&] { return text(c.find_object_index("hero", kObjectModel)); }, "-1", {}},
        {"get_object_name",
         [&] { return text(c.get_object_name(kObjectModel, 3)); },
         "INVALID",
         {"Can't enum  obj name for index [3]"}},
        {"find_waypoint",
         [&] { return text(c.find_waypoint(X4Pose::kPoint, "spot", true)); },
         "none",
         {"Can't search waypoints: Create scene first"}},
        {"find_waypoint_by_name",
         [&] { return text(c.find_waypoint_by_name("spot")); },
         "none",
         {"Can't search waypoints: Create scene first"}},
        {"find_nearest_waypoint",
         [&] { return text(c.find_nearest_waypoint("aim", origin)); },
         "none",
         {"Can't search nearest waypoints: Create scene first"}},
        {"get_scene_waypoints", [&] { return text(c.get_scene_waypoints()); }, "none", {}},
        {"get_current_screen_name", [&] { return text(c.get_current_screen_name()); }, "", {}},
        {"is_scene_loaded", [&] { return text(c.is_scene_loaded()); }, "false", {}},
        {"get_physics_scene", [&] { return text(c.get_physics_scene()); }, "none", {}},
        {"get_scene_timers",
         [&] { return text(c.get_scene_timers()); },
         "none",
         {"Can't get timers interface: Create scene first"}},
        {"is_dialog_running", [&] { return text(c.is_dialog_running()); }, "false", {}},
        {"play_particle_3d",
         [&] { return text(c.play_particle_3d("fire", pose)); },
         "false",
         {"Can't play 3d particle [fire]: scene not loaded"}},
        {"create_particle", [&] { return text(c.create_particle("fire", "f1", pose)); }, "none", {}},
        {"create_model", [&] { return text(c.create_model("m", "m1", pose, false)); }, "none", {}},
        {"add_light", [&] { return text(c.add_light("res", "l1", pose)); }, "none", {}},
        {"create_scene_sound",
         [&] { return text(c.create_scene_sound(0, "s", "alias")); },
         "none",
         {"Can't create sound [s]: Create scene first"}},
        {"delete_scene_sound",
         [&] { return text(c.delete_scene_sound("s", 0)); },
         "false",
         {"Can't delete sound [s]: Create scene first"}},
        // The engine's sound device has no output, so nothing could have been heard.
        {"play_scene_sound",
         [&] { return text(c.play_scene_sound("alias", 0, "s")); },
         "true",
         {"Can't create sound [s]: Create scene first"}},
        {"find_scene_sound",
         [&] { return text(c.find_scene_sound(2, "wind")); },
         "none",
         {"Can't search scene sounds: Create scene first"}},
        {"get_scene_sound",
         [&] { return text(c.get_scene_sound(2, 0)); },
         "none",
         {"Can't search scene sounds: Create scene first"}},
        {"get_scene_sound_count",
         [&] { return text(c.get_scene_sound_count(2)); },
         "0",
         {"Can't search scene sounds: Create scene first"}},
        {"generate_rain_map",
         [&] { return text(c.generate_rain_map()); },
         "false",
         {"Can't generate rain map: load scene first"}},
        {"begin_action_draw",
         [&] { return text(c.begin_action_draw(true)); },
         "false",
         {"Can't begin action draw: load scene first"}},
        {"finish_action_draw",
         [&] { return text(c.finish_action_draw()); },
         "false",
         {"Can't finish action draw: load scene first"}},
        {"set_screen_cursor",
         [&] { return text(c.set_screen_cursor(2)); },
         "false",
         {"Can't set screen cursor: load scene first"}},
        {"show_actions_screen",
         [&] { return text(c.show_actions_screen(true)); },
         "false",
         {"Can't show actions screen: load scene first"}},
        {"select_actions_screen",
         [&] { return text(c.select_actions_screen("inv")); },
         "false",
         {"Can't select actions screen: load scene first"}},
        {"get_current_actions_screen", [&] { return text(c.get_current_actions_screen()); }, "none", {}},
        {"get_current_actions_screen_index",
         [&] { return text(c.get_current_actions_screen_index()); },
         "-1",
         {}},
        {"intersect_scene",
         [&] {
             // The capsule and the box are separate overloads, and both must refuse with the same
             // message before the shape plays any part.
             return text(c.intersect_scene(Capsule{origin, origin, 1}));
         },
         "false",
         {"Can't intersect in scene: Create scene first"}},
        {"intersect_scene box",
         [&] {
             return text(c.intersect_scene(PhysicsBox{origin, {origin, origin, origin}, origin}));
         },
         "false",
         {"Can't intersect in scene: Create scene first"}},
        {"raycast_scene", [&] { return text(c.raycast_scene(origin, origin, 9, 0, hit)); }, "9", {}},
        {"set_physics_elements_visible",
         [&] { return text(c.set_physics_elements_visible("door", true)); },
         "false",
         {"Can't change scene physics elements visibility: Create scene first"}},
        {"set_sky_weather",
         [&] { return text(c.set_sky_weather(2)); },
         "false",
         {"Can't set sky weather: load scene first"}},
        {"set_sky_light_mode",
         [&] { return text(c.set_sky_light_mode(3)); },
         "false",
         {"Can't set sky light mode: load scene first"}},
        {"is_sky_enabled", [&] { return text(c.is_sky_enabled()); }, "false", {}},
        {"get_sky_light_mode", [&] { return text(c.get_sky_light_mode()); }, "1", {}},
        {"set_scene_light_set",
         [&] { return text(c.set_scene_light_set("night", 0, nullptr)); },
         "false",
         {"Can't set scene lightset: Create scene first"}},
        {"move_aim_point",
         [&] { return text(c.move_aim_point("aim", "hero", "eye")); },
         "false",
         {"Can't move current scene aim point: load scene first"}},
        {"align_aim_point",
         [&] { return text(c.align_aim_point("aim", "hero")); },
         "false",
         {"Can't align current scene aim point: load scene first"}},
        {"update_aim_point",
         [&] { return text(c.update_aim_point("aim")); },
         "false",
         {"Can't update current scene aim point: load scene first"}},
        {"query_scene_view_targets",
         [&] { return text(c.query_scene_view_targets(pose, ObjectHandle(hero))); },
         "false",
         {}},
        {"resolve_dialog_alias", [&] { return text(c.resolve_dialog_alias("guide")); }, "0", {}},
        {"prepare_scene_render", [&] { return text(c.prepare_scene_render(CurrentTime())); }, "false", {}},
        {"is_object_outside_screen", [&] { return text(c.is_object_outside_screen(hero)); }, "true", {}},
    };
    check(operations);
}

// Most rows come in pairs, a hit and a miss, because only the miss may log. The light set rows
// show a three-way choice: no place name gives the default set, a name found among the waypoints
// of kind 1 gives an area set, and a name not found there is taken as a camera's. Index searches
// lower the name first, so "GUARD_1" finds "guard_1" at 1, and kind 14 searches the waypoints
// instead of an object list.
TEST_F(SceneOpsTest, WithASceneOperationsForwardToIt) {
    load_scene();
    GameCore& c = core();
    X4Pose trigger = waypoint("t1", X4Pose::kTrigger, 0);
    Matrix4x3 pose = at(0);
    Vector3 hit{};
    // The 7 marks this point, so it can be recognised where it arrives: in the recorded "nearest
    // waypoint aim 7" and as the x of the ray's hit.
    const Vector3 origin{7, 0, 0};
    const std::vector<Operation> operations = {
        {"find_object", [&] { return text(c.find_object("hero", true)); }, text(ObjectHandle(hero)), {}},
        {"find_object missing quiet", [&] { return text(c.find_object("x", false)); }, "0", {}},
        {"find_object missing logged",
         [&] { return text(c.find_object("x", true)); },
         "0",
         {"Can't find game object with name [x]"}},
        {"find_particle",
         [&] { return text(c.find_particle("spark", true)); },
         text(ObjectHandle(spark)),
         {}},
        {"find_particle missing",
         [&] { return text(c.find_particle("x", true)); },
         "0",
         {"Can't find particle with name [x]"}},
        {"find_light", [&] { return text(c.find_light("lamp", true)); }, text(ObjectHandle(lamp.get())), {}},
        {"find_light missing",
         [&] { return text(c.find_light("x", true)); },
         "0",
         {"Can't find game light with name [x]"}},
        {"find_sprite of the screen", [&] { return text(c.find_sprite()); }, text(ObjectHandle(menu)), {}},
        {"find_sprite empty name", [&] { return text(c.find_sprite("")); }, "0", {}},
        {"find_sprite missing",
         [&] { return text(c.find_sprite("x")); },
         "0",
         {"Can't find game sprite with name [x]"}},
        {"find_trigger", [&] { return text(c.find_trigger("gate")); }, "101", {}},
        {"find_trigger missing", [&] { return text(c.find_trigger("x")); }, "0", {}},
        {"make_model_trigger_name", [&] { return text(c.make_model_trigger_name("door")); }, "^door", {}},
        {"create_trigger", [&] { return text(c.create_trigger(trigger)); }, "none", {}, {"add trigger t1"}},
        {"create_model_trigger",
         [&] { return text(c.create_model_trigger(trigger)); },
         "none",
         {},
         {"add model trigger t1"}},
        {"get_object_list models", [&] { return text(c.get_object_list(kObjectModel)->count()); }, "2", {}},
        {"get_object_list lights", [&] { return text(c.get_object_list(kObjectLight)); }, "none", {}},
        {"find_object_index lowers the name",
         [&] { return text(c.find_object_index("GUARD_1", kObjectModel)); },
         "1",
         {}},
        {"find_object_index past an empty slot",
         [&] { return text(c.find_object_index("spark", 0)); },
         "1",
         {}},
        {"find_object_index missing", [&] { return text(c.find_object_index("x", kObjectModel)); }, "-1", {}},
        {"find_object_index waypoint", [&] { return text(c.find_object_index("Spot", 14)); }, "0", {}},
        {"find_object_index no waypoint", [&] { return text(c.find_object_index("x", 14)); }, "-1", {}},
        {"get_object_name", [&] { return text(c.get_object_name(kObjectModel, 0)); }, "hero", {}},
        {"get_object_name empty slot",
         [&] { return text(c.get_object_name(kObjectParticle, 0)); },
         "NULL",
         {}},
        {"get_object_name past the end",
         [&] { return text(c.get_object_name(kObjectModel, 2)); },
         "INVALID",
         {"Can't enum  obj name for index [2]: INDEX IS INVALID"}},
        {"get_object_name negative",
         [&] { return text(c.get_object_name(kObjectModel, -1)); },
         "INVALID",
         {"Can't enum  obj name for index [-1]: INDEX IS INVALID"}},
        {"find_waypoint",
         [&] { return text(c.find_waypoint(X4Pose::kTrigger, "area", false)); },
         "some",
         {},
         {"find waypoint 1 area"}},
        {"find_waypoint_by_name", [&] { return text(c.find_waypoint_by_name("spot")); }, "some", {}},
        {"find_nearest_waypoint",
         [&] { return text(c.find_nearest_waypoint("aim", origin)); },
         "none",
         {},
         {"nearest waypoint aim 7"}},
        {"get_current_screen_name", [&] { return text(c.get_current_screen_name()); }, "menu", {}},
        {"is_scene_loaded", [&] { return text(c.is_scene_loaded()); }, "true", {}},
        {"get_physics_scene", [&] { return text(c.get_physics_scene()); }, "some", {}},
        {"create_model",
         [&] { return text(c.create_model("m", "m1", pose, true)); },
         "none",
         {},
         {"create model m m1 hidden"}},
        {"add_light", [&] { return text(c.add_light("res", "l1", pose)); }, "none", {}, {"add light res l1"}},
        {"create_scene_sound",
         [&] { return text(c.create_scene_sound(1, "s", "alias")); },
         "none",
         {},
         {"add sound 1 s alias"}},
        {"delete_scene_sound",
         [&] { return text(c.delete_scene_sound("s", 1)); },
         "true",
         {},
         {"delete sound s 1"}},
        {"find_scene_sound", [&] { return text(c.find_scene_sound(2, "wind")); }, "some", {}},
        {"find_scene_sound missing", [&] { return text(c.find_scene_sound(2, "x")); }, "none", {}},
        {"get_scene_sound", [&] { return text(c.get_scene_sound(2, 0)); }, "some", {}},
        {"get_scene_sound group 5",
         [&] { return text(c.get_scene_sound(5, 0)); },
         "none",
         {"INVALID SOUND INDEX"}},
        {"get_scene_sound_count", [&] { return text(c.get_scene_sound_count(2)); }, "1", {}},
        {"get_scene_sound_count group 5",
         [&] { return text(c.get_scene_sound_count(5)); },
         "-1",
         {"INVALID SOUND INDEX"}},
        {"get_scene_sound_count group -1",
         [&] { return text(c.get_scene_sound_count(-1)); },
         "-1",
         {"INVALID SOUND INDEX"}},
        {"generate_rain_map", [&] { return text(c.generate_rain_map()); }, "true", {}, {"rain map"}},
        {"select_actions_screen",
         [&] { return text(c.select_actions_screen("inv")); },
         "true",
         {},
         {"select screen inv"}},
        {"get_current_actions_screen_index",
         [&] { return text(c.get_current_actions_screen_index()); },
         "2",
         {}},
        {"intersect_scene",
         [&] {
             // The radius is what the double records, so 0.5 in the call list shows that the
             // capsule got through unchanged.
             return text(c.intersect_scene(Capsule{origin, origin, 0.5f}));
         },
         "true",
         {},
         {"overlap 0.5"}},
        {"intersect_scene box",
         [&] {
             // The last vector has its 2 only in y, and the recorded "overlap box 2" shows that
             // this component reaches the scene's physics.
             return text(c.intersect_scene(PhysicsBox{origin, {origin, origin, origin}, {1, 2, 1}}));
         },
         "true",
         {},
         {"overlap box 2"}},
        {"raycast_scene",
         [&] {
             // The ray is cast in a statement of its own because it fills the hit point; C++ does
             // not fix the order in which the parts of the sum below are evaluated. The double
             // answers a distance of 4, so from (7,0,0) along (0,-1,0) the hit lies at (7,-4,0),
             // well inside the allowed length of 9.
             const float distance = c.raycast_scene(origin, Vector3{0, -1, 0}, 9, 3, hit);
             return text(distance) + " at " + text(hit.x) + "," + text(hit.y) + "," + text(hit.z);
         },
         "4 at 7,-4,0",
         {},
         {"raycast 9 3"}},
        {"set_physics_elements_visible",
         [&] { return text(c.set_physics_elements_visible("door", true)); },
         "true",
         {},
         {"physics elements door on"}},
        {"set_scene_light_set default",
         [&] { return text(c.set_scene_light_set("night", 1, nullptr)); },
         "true",
         {},
         {"default light set night 1"}},
        {"set_scene_light_set area",
         [&] { return text(c.set_scene_light_set("night", 1, "area")); },
         "true",
         {},
         {"find waypoint 1 area logged", "area light set area night 1"}},
        {"set_scene_light_set camera",
         [&] { return text(c.set_scene_light_set("night", 1, "cam")); },
         "true",
         {},
         {"find waypoint 1 cam logged", "camera light set cam night 1"}},
        {"move_aim_point",
         [&] { return text(c.move_aim_point("aim", "hero", "eye")); },
         "true",
         {},
         {"aim point aim hero eye"}},
        {"align_aim_point",
         [&] { return text(c.align_aim_point("aim", "hero")); },
         "true",
         {},
         {"aim point aim hero (none)"}},
        {"update_aim_point",
         [&] { return text(c.update_aim_point("aim")); },
         "true",
         {},
         {"update aim point aim"}},
        {"query_scene_view_targets",
         [&] { return text(c.query_scene_view_targets(pose, ObjectHandle(7u))); },
         "true",
         {},
         {"view targets 7"}},
        {"prepare_scene_render",
         [&] { return text(c.prepare_scene_render(CurrentTime())); },
         "true",
         {},
         {"prepare render 0"}},
    };
    check(operations);
}

// A scene can be current and still have no physics. Overlap tests then answer false and the ray
// gives back its full length of 9, both without a word in the log; only the visibility change and
// the rain map report their failure.
TEST_F(SceneOpsTest, QueriesWithoutTheScenesPhysicsGiveNeutralAnswers) {
    // Both switches act on the scene double and are set before it becomes current.
    scene->with_physics = false;
    scene->rain_map_builds = false;
    load_scene();
    const Vector3 origin{0, 0, 0};
    Vector3 hit{};

    EXPECT_FALSE(core().intersect_scene(Capsule{origin, origin, 1}));
    EXPECT_EQ(core().raycast_scene(origin, origin, 9, 0, hit), 9);
    EXPECT_FALSE(core().set_physics_elements_visible(nullptr, false));
    EXPECT_FALSE(core().generate_rain_map());

    // Exactly two messages for four operations: the overlap and the ray must stay quiet, as
    // finding nothing is an ordinary answer for them.
    EXPECT_EQ(log->texts(),
              (Texts{"Can't change scene physics elements visibility: Create scene physics model first",
                     "Fail to generate rain map"}));
}

// One command takes a handle to any object and chooses its action by the object's kind. Each
// command is tried on kinds it serves, on a kind it must refuse by type and name, and on an empty
// handle, which has its own message. What is passed on differs too: the model and the particle
// receive the teleport's number 2, while the sound receives only the place.
TEST_F(SceneOpsTest, ObjectCommandsGoByTheObjectsKind) {
    load_scene();
    GameCore& c = core();
    const ObjectHandle none;
    const ObjectHandle model(hero);
    const ObjectHandle particle(spark);
    const ObjectHandle light(lamp.get());
    const ObjectHandle sound(wind.get());
    // The message holds the light's handle as eight hex digits, known only at run time, so the
    // expected text has to be built here. It comes to 53 characters and a terminator, which fits
    // the 64 bytes. An empty handle prints as 00000000, so the rows without an object can spell
    // their message out.
    char lamp_link[64];
    std::snprintf(lamp_link, sizeof lamp_link, "object_voice: Can't find model link [%08X] object",
                  light.value);
    const std::vector<Operation> operations = {
        {"teleport model",
         [&] { return text(c.teleport_object("dock", model, 2)); },
         "true",
         {},
         {"teleport dock 2"}},
        {"teleport particle",
         [&] { return text(c.teleport_object("dock", particle, 2)); },
         "true",
         {},
         {"particle teleport dock 2"}},
        {"teleport sound",
         [&] { return text(c.teleport_object("dock", sound, 2)); },
         "true",
         {},
         {"sound teleport dock"}},
        {"teleport light",
         [&] { return text(c.teleport_object("dock", light, 2)); },
         "false",
         {"Object type [light] (lamp) not support teleport command"}},
        {"teleport nothing",
         [&] { return text(c.teleport_object("dock", none, 2)); },
         "false",
         {"Can't teleport zero object"}},
        {"customize particle",
         [&] { return text(c.customize_object(particle, false)); },
         "true",
         {},
         {"hide particle"}},
        {"customize sprite",
         [&] { return text(c.customize_object(ObjectHandle(menu), true)); },
         "true",
         {},
         {"show sprite menu"}},
        {"customize model",
         [&] { return text(c.customize_object(model, true)); },
         "true",
         {},
         {"show model"}},
        {"customize light",
         [&] { return text(c.customize_object(light, true)); },
         "false",
         {"Object type [light] (lamp) not support customize command"}},
        {"customize nothing",
         [&] { return text(c.customize_object(none, true)); },
         "false",
         {"Can't customize zero object"}},
        {"show a hidden element",
         [&] { return text(c.customize_object(model, true, "hat")); },
         "true",
         {},
         {"show element hat"}},
        {"show a shown element", [&] { return text(c.customize_object(model, true, "cape")); }, "true", {}},
        {"hide an element",
         [&] { return text(c.customize_object(model, false, "cape")); },
         "true",
         {},
         {"hide element cape"}},
        {"missing element",
         [&] { return text(c.customize_object(model, true, "wing")); },
         "false",
         {"Can't find element with name [wing] in model [hero.mdl] object [hero]"}},
        {"reset particle", [&] { return text(c.reset_object(particle)); }, "true", {}, {"reset particle"}},
        {"reset model",
         [&] { return text(c.reset_object(model)); },
         "false",
         {"Object type [model] (hero) not support reset command"}},
        {"reset nothing", [&] { return text(c.reset_object(none)); }, "false", {"Can't reset zero object"}},
        {"pause particle",
         [&] { return text(c.set_object_play(particle, false)); },
         "true",
         {},
         {"pause particle"}},
        {"play model",
         [&] { return text(c.set_object_play(model, true)); },
         "false",
         {"Object type [model] (hero) not support customize command"}},
        {"play nothing",
         [&] { return text(c.set_object_play(none, true)); },
         "false",
         {"Can't change play for zero object"}},
        {"voice", [&] { return text(object_voice(model, "hello")); }, "true", {}, {"voice hello"}},
        {"test voice", [&] { return text(test_voice(model)); }, "true", {}},
        {"stop voice", [&] { return text(stop_voice(model)); }, "true", {}, {"stop voice"}},
        {"voice of a light", [&] { return text(object_voice(light, "hello")); }, "false", {lamp_link}},
        {"test voice of nothing",
         [&] { return text(test_voice(none)); },
         "false",
         {"test_voice: Can't find model link [00000000] object"}},
        {"stop voice of nothing",
         [&] { return text(stop_voice(none)); },
         "false",
         {"stop_voice: Can't find model link [00000000] object"}},
    };
    check(operations);
}

TEST_F(SceneOpsTest, ElementChangesLeaveTheModelFlagsToTheModel) {
    load_scene();

    core().customize_object(ObjectHandle(hero), true, "hat");
    core().customize_object(ObjectHandle(hero), false, "cape");

    EXPECT_EQ(calls, (CallList{"show element hat", "hide element cape"}));
    // The two element calls must be all that happens to the model. A flag set here would mean that
    // changing a single element had also marked the model as a whole.
    EXPECT_EQ(hero->flags, 0u);
}

// The part is looked for inside each name: of "hero", "guard_1" and "guard_2" two contain "guard",
// hence two hide calls. Lights have no object list to go through, so asking for them fails even
// though the scene has a lamp of that name.
TEST_F(SceneOpsTest, GroupVisibilityCustomizesEveryListedObjectWhoseNameHasThePart) {
    scene->add(std::make_unique<RecordingModel>("guard_2", calls), kObjectModel);
    load_scene();

    EXPECT_TRUE(core().set_group_visibility(kObjectModel, "guard", false));
    EXPECT_FALSE(core().set_group_visibility(kObjectLight, "lamp", false));

    EXPECT_EQ(calls, (CallList{"hide model", "hide model"}));
}

TEST_F(SceneOpsTest, LinkingTakesTheMasterOrClearsTheLink) {
    load_scene();
    // The cast holds because the fixture added this object as a recording model, and the lookup is
    // dereferenced unchecked because SetUp always adds "guard_1".
    RecordingModel& guard = static_cast<RecordingModel&>(*scene->find_model("guard_1"));

    EXPECT_TRUE(core().link_objects(ObjectHandle(&guard), ObjectHandle(hero)));
    EXPECT_EQ(guard.link().target(), ObjectHandle(hero));
    EXPECT_TRUE(guard.link().bone().empty());

    // An empty master is a valid request that removes the link, while an empty slave, tried below,
    // is an error. The single log entry at the end proves that only the latter is reported.
    EXPECT_TRUE(core().link_objects(ObjectHandle(&guard), ObjectHandle()));
    EXPECT_TRUE(guard.link().target().empty());

    EXPECT_FALSE(core().link_objects(ObjectHandle(), ObjectHandle(hero)));
    EXPECT_EQ(log->texts(), Texts{"Can't link game objects: set slave model first"});
}

// The caller gets back only a bool and no particle to release, so the operation has to mark the
// new particle as releasing itself.
TEST_F(SceneOpsTest, ThreeDParticleIsCreatedAtUnitScaleAndReleasesItself) {
    RecordingParticle fire("fire", calls);
    scene->created_particle = &fire;
    load_scene();

    EXPECT_TRUE(core().play_particle_3d("fire", at(1)));
    EXPECT_NE(fire.flags & Particle::kSelfReleasing, 0u);

    // With nothing to hand out, the scene double lets creation fail, and playing must answer
    // false. The request still reaches the scene, so two create calls are expected. It also drops
    // the scene's pointer to the local particle, which dies before the scene does.
    scene->created_particle = nullptr;
    EXPECT_FALSE(core().play_particle_3d("smoke", at(1)));
    EXPECT_EQ(calls, (CallList{"create particle fire (none) scale 1,1,1",
                               "create particle smoke (none) scale 1,1,1"}));
}

// The steps build on each other, so their order matters. Starting at no-draw, begin(true) swaps it
// for draw and begin(false) swaps it back; showing adds its own flag beside it; finishing removes
// no-draw and leaves shown; hiding then brings the flags to 0.
TEST_F(SceneOpsTest, ActionScreenFlagsAndCursor) {
    load_scene();
    // A reference into the scene, so each check below reads the live state and not an earlier
    // copy.
    ScreenActionState& screens = scene->screen_state();
    screens.flags = ScreenActionState::kNoDraw;

    EXPECT_TRUE(core().begin_action_draw(true));
    EXPECT_EQ(screens.flags, ScreenActionState::kDraw);
    EXPECT_TRUE(core().begin_action_draw(false));
    EXPECT_EQ(screens.flags, ScreenActionState::kNoDraw);
    EXPECT_TRUE(core().show_actions_screen(true));
    EXPECT_EQ(screens.flags, ScreenActionState::kNoDraw | ScreenActionState::kShown);
    EXPECT_TRUE(core().finish_action_draw());
    EXPECT_EQ(screens.flags, ScreenActionState::kShown);
    EXPECT_TRUE(core().show_actions_screen(false));
    EXPECT_EQ(screens.flags, 0u);
    EXPECT_TRUE(core().set_screen_cursor(3));
    EXPECT_EQ(screens.cursor_id, 3);
}

TEST_F(SceneOpsTest, SkySettingsReachTheScenesSkyAndLighting) {
    RecordingWaypoints waypoints(calls);
    // Puts the recording manager in the place of the global one for this test. It is declared
    // after the double, so C++ undoes the installation before the double is destroyed.
    ScopedInstance<WaypointDataManager> installed_waypoints(&waypoints);
    // A recognisable clock reading, expected again below as the scene's start time.
    TimeSystem::instance()->game_clock.time = 42;
    load_scene();

    EXPECT_TRUE(core().set_sky_weather(SceneSky::kRain));
    EXPECT_TRUE(core().set_sky_light_mode(SceneSky::kNight));

    EXPECT_EQ(scene->sky().weather, SceneSky::kRain);
    EXPECT_EQ(core().get_sky_light_mode(), SceneSky::kNight);
    EXPECT_EQ(scene->scene_flags, Scene::kTimeOfDayChanged);
    EXPECT_EQ(scene->start_time, 42);
    // The weather accounts for the first lightmap update alone. The light mode causes the other
    // three calls, and in this order: lightmaps, light set, then the refresh through the waypoint
    // manager.
    EXPECT_EQ(calls,
              (CallList{"update lightmaps", "update lightmaps", "update lightset", "npc refresh a b"}));

    EXPECT_TRUE(core().is_sky_enabled());
    scene->sky().set_visible(false);
    EXPECT_FALSE(core().is_sky_enabled());
}

// Tries a value below the range, the first refused one above it and one far beyond. A refusal has
// to come before any change: weather and time of day keep their values, the change flag stays
// clear and no update is requested.
TEST_F(SceneOpsTest, SkyValuesOutsideTheTableAreRefused) {
    load_scene();
    calls.clear();
    for (int32_t value : {-1, 4, 1000}) {
        EXPECT_FALSE(core().set_sky_weather(value)) << value;
        EXPECT_FALSE(core().set_sky_light_mode(value)) << value;
    }
    EXPECT_EQ(scene->sky().weather, SceneSky::kClear);
    EXPECT_EQ(scene->sky().time_of_day, SceneSky::kDay);
    // Masked, unlike the exact comparison in the test before, because only this flag matters here.
    EXPECT_EQ(scene->scene_flags & Scene::kTimeOfDayChanged, 0u);
    EXPECT_TRUE(calls.empty());
}

// With this core flag set, the miss is recorded as "find waypoint 1 cam", without the "logged"
// that the same request has in the forwarding table. The name is still taken as a camera's
// afterwards, so only the log request changes.
TEST_F(SceneOpsTest, AreaLightSetWaypointMissIsQuietOnAScreenCamera) {
    load_scene();
    core().state_flags |= GameCore::kCameraModeFlag2;

    core().set_scene_light_set("night", 0, "cam");

    EXPECT_EQ(calls, (CallList{"find waypoint 1 cam", "camera light set cam night 0"}));
    // The test set this flag on the game core by hand and takes it back itself. The check above is
    // non-fatal, so this line is reached even when it fails.
    core().state_flags &= ~GameCore::kCameraModeFlag2;
}

TEST_F(SceneOpsTest, MainDialogRunsWhileItsPhraseIndexIsSetAndResolvesAliases) {
    RecordingDialog dialog("talk", calls);
    dialog.aliases["guide"] = ObjectHandle(hero);
    scene->dialog = ObjectHandle(&dialog);
    load_scene();

    EXPECT_FALSE(core().is_dialog_running());
    // Phrase 0 already counts as running; a check for a nonzero index would miss the first phrase.
    // A dialog attached to the scene is not enough, as the answer before this line shows.
    dialog.current_phrase_index = 0;
    EXPECT_TRUE(core().is_dialog_running());
    EXPECT_EQ(core().resolve_dialog_alias("guide"), ObjectHandle(hero));
    EXPECT_TRUE(core().resolve_dialog_alias("stranger").empty());
}

TEST_F(SceneOpsTest, ObjectIsOutsideTheScreenUnlessTheScreenSpriteListsIt) {
    load_scene();
    menu->objects.push_back(hero);

    EXPECT_FALSE(core().is_object_outside_screen(hero));
    EXPECT_TRUE(core().is_object_outside_screen(spark));
    EXPECT_TRUE(core().is_object_outside_screen(lamp.get()));
    // The sprite still lists the hero, but the scene no longer names that sprite as its screen, so
    // the list does not count any more.
    scene->screen = "";
    EXPECT_TRUE(core().is_object_outside_screen(hero));
}

TEST_F(SceneOpsTest, PlaySceneSoundStartsTheCreatedSound) {
    RecordingSoundObject rain("rain", calls);
    scene->added_sound = &rain;
    load_scene();

    // The scene records group, name and alias, while the call takes alias, group and name, which
    // is why "rain" and "amb" appear swapped in the list.
    EXPECT_TRUE(core().play_scene_sound("amb", 0, "rain"));
    // The sound is still created but refuses to start, and that refusal must become the
    // operation's answer.
    rain.plays = false;
    EXPECT_FALSE(core().play_scene_sound("amb", 0, "rain"));

    EXPECT_EQ(calls, (CallList{"add sound 0 rain amb", "play rain", "add sound 0 rain amb", "play rain"}));
}

// A name may carry its bone after a colon, as in "hero:head". Names are matched without regard to
// case, and the special camera name, objects and waypoints can all answer.
TEST_F(SceneOpsTest, PosesComeFromTheCameraAnObjectItsBoneOrAWaypoint) {
    struct Case {
        const char* name;
        // Null means that no bone is given apart from the name.
        const char* bone;
        uint32_t flags;
        bool found;
        float x;
        Texts logged;
    };
    // A separate bone beats the one in the name, so "hero:head" with "tail" fails on the tail,
    // unless the keep flag makes the name's bone win and gives x 2. A missing bone normally fails
    // with a message; one flag gives the object's own pose instead, x 1, and adding the second
    // flag turns that into a failure without a message.
    const Case cases[] = {
        {"%CAMERA%", nullptr, 0, true, 4, {}},
        {"Hero", nullptr, 0, true, 1, {}},
        {"hero:head", nullptr, 0, true, 2, {}},
        {"hero", "head", 0, true, 2, {}},
        {"hero:head", "tail", GameCore::kPoseKeepNameBone, true, 2, {}},
        {"hero:tail", nullptr, 0, false, 0, {"get_pose: Can't find bone [tail] in model [hero]"}},
        {"hero:head", "tail", 0, false, 0, {"get_pose: Can't find bone [tail] in model [hero]"}},
        {"hero:tail", nullptr, GameCore::kPoseMissingBoneGivesObject, true, 1, {}},
        {"hero:tail",
         nullptr,
         GameCore::kPoseMissingBoneGivesObject | GameCore::kPoseMissingBoneFails,
         false,
         0,
         {}},
        {"SPOT", nullptr, 0, true, 3, {}},
        {"nowhere", nullptr, 0, false, 0, {"Can't find object or waypoint position with name [nowhere]"}},
        {"", nullptr, 0, false, 0, {"Can't map entity pose []"}},
    };
    load_scene();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + text_of(c.bone));
        LogCapture capture;
        Matrix4x3 pose = {};

        EXPECT_EQ(get_pose(c.name, pose, c.bone, c.flags), c.found);

        // A failed lookup makes no promise about the pose, so its position is compared only after
        // success.
        if (c.found) {
            EXPECT_EQ(pose.position.x, c.x);
        }
        EXPECT_EQ(capture.texts(), c.logged);
    }
}

// The bone has plain unit axes, so the turn can be read off directly: x stays, the new y is the
// old z negated, (0,0,-1), and the new z is the old y, (0,1,0). The mark flag passed along must
// leave its trace on the model that owns the bone.
TEST_F(SceneOpsTest, BonePoseIsTurnedIntoALookingPose) {
    load_scene();
    Matrix4x3 pose = {};

    ASSERT_TRUE(get_pose("hero:head", pose, nullptr, GameCore::kPoseMarkModel));

    EXPECT_EQ(pose.y_axis.z, -1);
    EXPECT_EQ(pose.z_axis.y, 1);
    EXPECT_EQ(pose.x_axis.x, 1);
    EXPECT_EQ(hero->flags, Model::kLightsetDirty);
}

// While a phrase is active, names are looked up as the dialog's aliases and no longer as object
// names. "Guide" is matched in lower case and leads to the hero at x 1, whereas the hero's own
// name finds nothing.
TEST_F(SceneOpsTest, WhileADialogRunsPosesNameItsAliases) {
    RecordingDialog dialog("talk", calls);
    dialog.aliases["guide"] = ObjectHandle(hero);
    dialog.current_phrase_index = 0;
    scene->dialog = ObjectHandle(&dialog);
    load_scene();
    Matrix4x3 pose = {};

    EXPECT_TRUE(get_pose("Guide", pose, nullptr, 0));
    EXPECT_EQ(pose.position.x, 1);
    EXPECT_FALSE(get_pose("hero", pose, nullptr, 0));
}

// Extends the scene fixture with a recording sound device installed as the global one, so a test
// can set the volume heard, the sound that gets created and whether deletions work. The device
// writes into the same call list as the scene, which lets a test check the order between them. It
// is installed after the base fixture has set up the engine's globals and is uninstalled before it
// is destroyed.
class GlobalSoundTest : public SceneOpsTest {
protected:
    void SetUp() override {
        SceneOpsTest::SetUp();
        device = std::make_unique<RecordingSoundDevice>(calls);
        installed_device_.emplace(device.get());
    }
    void TearDown() override {
        installed_device_.reset();
        device.reset();
        SceneOpsTest::TearDown();
    }

    std::unique_ptr<RecordingSoundDevice> device;

private:
    // Optional, so that installing and removing happen at chosen points of SetUp and TearDown
    // instead of following the fixture's own lifetime.
    std::optional<ScopedInstance<SoundDevice>> installed_device_;
};

TEST_F(GlobalSoundTest, AutoSoundIsNamedAfterItsChannelAndReleasesItself) {
    RecordingSoundObject sound("AUTO", calls);
    device->created = &sound;

    EXPECT_TRUE(core().create_auto_sound("amb/wind", 2));

    // The last eight characters cannot be predicted, so the name is read back and only its form is
    // checked: 13 characters of prefix, then eight upper-case hex digits, 21 in all. The size is
    // asserted first because the cuts at 13 depend on it.
    const std::string name = sound.get_name();
    ASSERT_EQ(name.size(), std::string("AUTO-ambient-").size() + 8);
    EXPECT_EQ(name.substr(0, 13), "AUTO-ambient-");
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 13), std::string::npos);
    // The sound is created as "AUTO" but appended under its final name, so the renaming has to
    // happen between those two steps.
    EXPECT_EQ(calls, (CallList{"resolve amb/wind", "create sound AUTO", "append 2 " + name, "fade 2 0"}));
    EXPECT_NE(sound.flags & Sound::kAutoreleaseAsked, 0u);
}

TEST_F(GlobalSoundTest, AutoSoundOfAnUnknownAliasIsNotCreated) {
    EXPECT_FALSE(core().create_auto_sound("amb/none", 2));
    // An alias that does not resolve ends the work at once; no sound may be created for it.
    EXPECT_EQ(calls, CallList{"resolve amb/none"});
}

TEST_F(GlobalSoundTest, DeletingGlobalSoundsRemovesEachOfTheNameAndStopsAtAFailure) {
    device->globals = {"rain", "wind", "rain"};
    EXPECT_TRUE(core().delete_global_sounds("rain"));
    // Both entries named "rain" are gone although another sound stood between them, so the search
    // must go on after the first deletion.
    EXPECT_EQ(device->globals, (std::vector<std::string>{"wind"}));

    device->deletes = false;
    calls.clear();
    EXPECT_FALSE(core().delete_global_sounds("wind"));
    // Deletion goes by index, and "wind" is now the only entry, at 0. Since a failed deletion
    // leaves it in the list, the single recorded attempt matters: the operation gives up instead
    // of finding the same entry again.
    EXPECT_EQ(calls, CallList{"delete 0"});
}

TEST_F(GlobalSoundTest, GlobalSoundAtAPlaceIsSkippedWhenItWouldNotBeHeard) {
    RecordingSoundObject bell("bell", calls);
    const Vector3 place{6, 0, 0};

    // A volume of 0 at that place counts as success, and the device is not even asked to create
    // the sound.
    device->volume = 0;
    EXPECT_TRUE(core().play_global_sound_at(place, "bell", "b1"));
    EXPECT_TRUE(calls.empty());

    device->volume = 0.5f;
    // Audible now, but the device has no sound to give, so this one is a real failure. It leaves
    // the first of the two equal requests in the list; the second belongs to the successful call,
    // which places the sound before starting it.
    EXPECT_FALSE(core().play_global_sound_at(place, "bell", "b1"));
    device->created = &bell;
    EXPECT_TRUE(core().play_global_sound_at(place, "bell", "b1"));
    EXPECT_EQ(calls,
              (CallList{"global sound bell b1 0 9", "global sound bell b1 0 9", "place at 6", "play bell"}));
}

// A sound of a silenced channel is made but not played: there is no
// playback for it, and that is no failure.
TEST_F(GlobalSoundTest, SceneSoundOfASilencedChannelIsMadeButNotPlayed) {
    RecordingSoundObject voice("talk.line01", calls);
    scene->added_sound = &voice;
    load_scene();
    // Silences the voice channel alone. The same sound object played on the effect channel below
    // must still start, which shows that the channel decides and not the sound.
    device->volume_settings().channels[kSoundVoice].level = 0.0f;

    EXPECT_TRUE(core().play_scene_sound("pkg\\line01", kSoundVoice, "talk.line01"));
    EXPECT_TRUE(core().play_scene_sound("amb", kSoundEffect, "talk.line01"));
    EXPECT_EQ(calls, (CallList{"add sound 1 talk.line01 pkg\\line01", "add sound 0 talk.line01 amb",
                               "play talk.line01"}));
}

TEST_F(GlobalSoundTest, SceneSoundThatCouldBeHeardButWasNotCreatedIsAnError) {
    load_scene();

    // The scene double has no sound to hand out, and the device's initial volume is audible, so
    // the missing sound is reported. With the volume at 0 the same miss counts as success, and the
    // log must still hold just the one message.
    EXPECT_FALSE(core().play_scene_sound("amb", 0, "rain"));
    device->volume = 0;
    EXPECT_TRUE(core().play_scene_sound("amb", 0, "rain"));

    EXPECT_EQ(log->texts(), Texts{"can't play sound [rain]: Sound not created"});
}

TEST_F(SceneOpsTest, TimeOfDayMovesTheTriggerAreasBeforeTheLightSetRefresh) {
    RecordingWaypoints waypoints(calls);
    ScopedInstance<WaypointDataManager> installed_waypoints(&waypoints);
    load_scene();
    scene->light_sets().set_area_light_set(scene->waypoints[1], "night", SceneSky::kDay);
    // Moves the waypoint from x 5 to 9 after its light set was made. The change of the time of day
    // has to look the waypoint up again by name and bring the area to 9 before the light set is
    // refreshed, or the refresh would work with the old place.
    scene->waypoints[1].pose = at(9);
    // Drops whatever making the area's light set recorded, so the list below holds only the
    // effects of changing the time of day.
    calls.clear();

    EXPECT_TRUE(core().set_sky_light_mode(SceneSky::kEvening));

    EXPECT_EQ(calls,
              (CallList{"update lightmaps", "find waypoint 1 area", "update lightset", "npc refresh a b"}));
    EXPECT_EQ(scene->light_sets().area(0)->volume.pose.position.x, 9.0f);
    scene->light_sets().clear();
}

}  // namespace
