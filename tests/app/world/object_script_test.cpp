/*
 * Drives the object methods that game scripts call on a model and checks both the answers in Lua
 * and the effect on the C++ side. The fixture builds a crate model by hand, makes its scene
 * current and stores the crate in the script global m. A test then runs a script line or evaluates
 * an expression, and compares the result as text, the model's fields or the captured log. Much of
 * it covers misses, where the script gets a neutral answer and the reason goes to the log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/save/save_game.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/stub_model_controller.h"
#include "support/world_doubles.h"

namespace {

// The engine's scripts and a recording scene made current with a sprite
// "title", a recording model "hero" and "crate_1", a model of the writer's
// crate with a second element "lid" and the action zones "inspect" and "open",
// standing 10 ahead of the scene's active camera, which looks along -z with a
// 90 degree view through a scene without physics.
class ObjectScript : public EngineScriptTest {
protected:
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        ASSERT_TRUE(start(""));
        ModelFile file = crate_model();
        // The lid is a copy of the first element under another name, which gives the crate two
        // elements without a second mesh.
        ModelFileElement lid = file.elements[0];
        lid.name = "lid";
        file.elements.push_back(lid);
        record = std::make_unique<X4ModelData>("crate", registry);
        record->entry.data = read_model_file(file, "crate");
        // The data was put in by hand, so the record is also marked as loaded to match.
        record->entry.flags = kResourceHeaderLoaded;
        crate = &scene->add(std::make_unique<Model>(*record, *scene, "crate_1"), kObjectModel);
        crate->create_elements();
        crate->world_matrix.position = {0, 0, -10};
        crate->flags |= Model::kInView;
        // The items are brought in line with the model's action zones first; only then is the
        // count right for placing each one.
        ASSERT_TRUE(crate->action_items.sync());
        for (int32_t i = 0; i < crate->action_items.count(); ++i) ASSERT_TRUE(crate->action_items.place(i));
        scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        title = &scene->add(std::make_unique<RecordingSprite>("title", calls), kObjectSprite);

        const float near_distance = 0.1f, far_distance = 100.0f;
        camera.pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
        camera.projection = Matrix4{};
        // A scale of 1 on both axes is the 90 degree view, as the cotangent of half the angle, 45
        // degrees, is 1.
        camera.projection.m[0][0] = 1.0f;
        camera.projection.m[1][1] = 1.0f;
        // With 0.1 and 100 this is about -1.001, and the term in m[3][2] about -0.1001. A point on
        // the near plane, z = -0.1, thus gets 0.1001 - 0.1001 = 0 as its clip depth.
        camera.projection.m[2][2] = far_distance / (near_distance - far_distance);
        camera.projection.m[2][3] = -1.0f;
        camera.projection.m[3][2] = near_distance * far_distance / (near_distance - far_distance);
        // The scene gets the address of a fixture member, so it must not outlive the fixture.
        scene->cameras.push_back(&camera);
        scene->active_camera = 0;
        // Nothing stands between the camera and the crate.
        scene->with_physics = false;
        SaveGame::instance()->set_current_scene(scene.get());
        // Capturing starts after the set-up, so messages from building the crate do not count in
        // the tests.
        log = std::make_unique<LogCapture>();
        ASSERT_TRUE(run("m = world:object('crate_1')"));
    }
    void TearDown() override {
        log.reset();
        // The order matters: SaveGame drops its pointer before the scene dies, and the scene with
        // the crate goes before the record that the crate was built on.
        SaveGame::instance()->set_current_scene(nullptr);
        scene.reset();
        record.reset();
        EngineScriptTest::TearDown();
    }

    CallList calls;
    RenderObjectRegistry registry;
    std::unique_ptr<X4ModelData> record;
    std::unique_ptr<RecordingWorldScene> scene;
    SceneCamera camera;
    Model* crate = nullptr;
    RecordingSprite* title = nullptr;
    std::unique_ptr<LogCapture> log;
};

}  // namespace

TEST_F(ObjectScript, WorldHandsOutModelsAsObjectsWithTheirNeutralAnswers) {
    struct Case {
        const char* expression;
        const char* result;
    };
    // Indexes start at 0, so with two elements and two actions index 2 is the first one past the
    // end. Each query has its own answer for that: a text such as NOT LOADED or INVALID INDEX for
    // names, 0 for counts. The title does exist in the scene, but as a sprite, so it is not handed
    // out as an object.
    const Case cases[] = {
        {"m:classof()", "Object"},
        {"world:object('hero'):classof()", "Object"},
        {"world:object('title')", "nil"},
        {"m:object_name()", "crate_1"},
        {"m:model_name()", "crate"},
        {"m:control()", "nil"},
        {"m:element_count()", "2"},
        {"m:element_name(1)", "lid"},
        {"m:element_name(2)", "NOT LOADED"},
        {"m:element_triangles(0)", "12"},
        {"m:element_triangles(-1)", "0"},
        {"m:element_materials(5)", "0"},
        {"m:action_count()", "2"},
        {"m:action_name(1)", "open"},
        {"m:action_name(2)", "INVALID INDEX"},
        {"m:animation_count()", "0"},
        {"m:animation_name(0)", "INVALID"},
        {"m:anim_period()", "0"},
        {"m:anim_speed()", "0"},
        {"m:isInCameraArea()", "false"},
        {"m:isOnPathGrid()", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    // The message names the model data, crate, and not the object crate_1.
    EXPECT_TRUE(log->contains("Can't find grid [crate]"));
}

TEST_F(ObjectScript, ControlIsTheModelsControllerAsAControllerObject) {
    Model& hero = *scene->find_model("hero");
    // The controller lives on the stack and the model only points to it, so the pointer is cleared
    // again before the test ends.
    RecordingController controller(hero);
    hero.controller = &controller;
    ASSERT_TRUE(run("hero = world:object('hero')"));

    EXPECT_EQ(eval("hero:control():classof()"), "Controller");
    EXPECT_EQ(eval("hero:control():go2waypoint('wp1')"), "true");
    EXPECT_EQ(controller.calls, std::vector<std::string>{"go_to_waypoint wp1 plain"});

    // A controller kept by the scripts after the model let it go answers nothing.
    ASSERT_TRUE(run("kept = hero:control()"));
    // The controller itself is still alive here. What makes the kept script object refuse is that
    // the model no longer holds it.
    hero.controller = nullptr;
    EXPECT_EQ(eval("hero:control()"), "nil");
    EXPECT_EQ(eval("kept:go2waypoint('wp2')"), "false");
    EXPECT_EQ(log->count("Controller [hero]: the object is gone"), 1u);
    // Still the single entry from before, so the second order never reached the controller.
    EXPECT_EQ(controller.calls, std::vector<std::string>{"go_to_waypoint wp1 plain"});
}

TEST_F(ObjectScript, ElementsHideAndShowByName) {
    ASSERT_TRUE(
        run("hidden = m:element_hide('lid', 0)\n"
            "after_hide = m:element_visible('lid')\n"
            "shown = m:element_show('LID', 0.5)\n"
            "after_show = m:element_visible('lid')\n"
            "missing = m:element_show('door', 0)\n"
            "missing_visible = m:element_visible('door')\n"));
    EXPECT_EQ(global("hidden"), "true");
    EXPECT_EQ(global("after_hide"), "false");
    // The script asked for LID in capitals, so element names match in any case.
    EXPECT_EQ(global("shown"), "true");
    EXPECT_EQ(global("after_show"), "true");
    // Showing an unknown element still answers true. Only the log tells of the miss, while asking
    // for its visibility answers false.
    EXPECT_EQ(global("missing"), "true");
    EXPECT_EQ(global("missing_visible"), "false");
    EXPECT_TRUE(log->contains("Script call: Hide element [lid] for model [crate_1]"));
    EXPECT_TRUE(log->contains("ELEMENT_SHOW: Can't find element with name [door] in model [crate_1]"));
    EXPECT_TRUE(log->contains("ELEMENT_VISIBLE: Can't find element with name [door] in model [crate_1]"));
}

TEST_F(ObjectScript, TextureIsTheFirstElementsTextureSet) {
    EXPECT_EQ(eval("m.texture"), "0");
    // The lid is element 1, so its texture set must not show in the property; only the change to
    // element 0 below does.
    ASSERT_TRUE(run("m:set_element_texture(m:element_name(1), 5)"));
    EXPECT_EQ(eval("m.texture"), "0");
    ASSERT_TRUE(run("m:set_element_texture(m:element_name(0), 3)"));
    EXPECT_EQ(eval("m.texture"), "3");
}

TEST_F(ObjectScript, AddControlTakesNoneInAnyCaseAndRefusesAnEmptyKind) {
    EXPECT_EQ(eval("m:add_control('NONE')"), "true");
    EXPECT_EQ(eval("m:add_control('')"), "false");
    EXPECT_EQ(log->count("Unsupported controller type [] for object [crate_1]"), 1u);
    // True does not mean that a controller exists: the kind is accepted, yet the model's pointer
    // stays null.
    EXPECT_EQ(eval("m:add_control('boat')"), "true");
    EXPECT_EQ(crate->controller, nullptr) << "no controller is made for a boat";
}

TEST_F(ObjectScript, ActionIndexOfAMissingNameIsNegative) {
    EXPECT_EQ(eval("m:action_index('open')"), "1");
    EXPECT_EQ(eval("m:action_index('zzz') < 0"), "true");
    // The answer for a missing name is -3 and not the more usual -1, so scripts should test for a
    // value below zero.
    EXPECT_EQ(eval("m:action_index('zzz')"), "-3");
    EXPECT_TRUE(log->contains("Can't find model [crate_1] actions with name [zzz]"));
}

TEST_F(ObjectScript, HideSpriteStoresTheHandleOnce) {
    ASSERT_TRUE(
        run("first = m:hide_sprite('title')\n"
            "second = m:hide_sprite('title')\n"
            "missing = m:hide_sprite('menu')\n"));
    EXPECT_EQ(global("first"), "true");
    EXPECT_EQ(global("second"), "true");
    EXPECT_EQ(global("missing"), "false");
    // Both calls answered true, but the second found the crate already listed and added nothing.
    ASSERT_EQ(title->hidden_objects.count(), 1);
    EXPECT_EQ(title->hidden_objects[0], ObjectHandle(crate));
    EXPECT_EQ(eval("m:show_sprite('title')"), "true");
    EXPECT_EQ(eval("m:show_sprite('title')"), "true");
    EXPECT_EQ(title->hidden_objects.count(), 0);
    // The second show also answers true, though only the call that really removed the handle is
    // logged.
    EXPECT_EQ(log->count("Script call: Show object [crate_1] for sprite [title]"), 1u);
}

TEST_F(ObjectScript, ActionValidTestsTheFirstItemOrTheOneGiven) {
    // Item 1 is limited to 2D distances within 1, so only item 0 passes.
    ASSERT_TRUE(run("m:set_action_distance2D(1, 1)"));
    struct Case {
        const char* expression;
        const char* result;
    };
    // Without an argument the call answers as for item 0. Index 2 is past the last item and
    // answers false instead of raising an error.
    const Case cases[] = {
        {"m:action_valid()", "true"},   {"m:action_valid(0)", "true"},       {"m:action_valid(1)", "false"},
        {"m:action_valid(2)", "false"}, {"m:get_action_distance2D(1)", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;

    // The property reaches item 0.
    ASSERT_TRUE(run("m.action_distance2D = 1"));
    // Item 0 passed a moment ago, so the change to false shows that the property set the limit on
    // that item.
    EXPECT_EQ(eval("m:action_valid()"), "false");
    EXPECT_EQ(eval("m.action_distance2D"), "1");
}

TEST_F(ObjectScript, DistancesAreTheModelsFields) {
    ASSERT_TRUE(run("m.look_distance = 6.5\nm.walk_distance = 2"));
    // The script names differ from the fields behind them: look_distance is interest_distance and
    // walk_distance is follow_distance.
    EXPECT_EQ(crate->interest_distance, 6.5f);
    EXPECT_EQ(crate->follow_distance, 2.0f);
    EXPECT_EQ(eval("m.look_distance"), "6.5");
}

TEST_F(ObjectScript, LinksToModelsOfTheCurrentScene) {
    // The recording hero has no bones of its own, so the one named in the link is added here.
    static_cast<RecordingModel*>(scene->find_model("hero"))->bones = {{"hand", Matrix4x3{}}};
    EXPECT_EQ(eval("m:link_object('ghost', 'hand')"), "false");
    EXPECT_TRUE(log->contains("Object  [crate_1] link: Can't find parent object [ghost] to link"));
    EXPECT_EQ(eval("m:link_object('hero', 'hand')"), "true");
    // The link keeps a handle to the parent and the bone's name; unlinking empties the handle
    // again.
    EXPECT_EQ(crate->link().target(), ObjectHandle(scene->find_model("hero")));
    EXPECT_STREQ(crate->link().bone().c_str(), "hand");
    EXPECT_EQ(eval("m:unlink()"), "true");
    EXPECT_TRUE(crate->link().target().empty());
}

TEST_F(ObjectScript, CommandsReachTheModel) {
    struct Case {
        const char* expression;
        const char* result;
    };
    // No sequence parses before the animation code reads them.
    const Case cases[] = {
        {"m:sequence('[open ,1]')", "false"},
        {"m:face_sequence('[smile ,1]')", "false"},
        {"m:sequence_idle('[idle ,1]')", "false"},
        {"m:face_sequence_idle('[blink ,1]')", "false"},
        {"m:voice('hello')", "0"},
        {"m:test_voice()", "false"},
        {"m:test_open()", "false"},
        {"m:set_element_texture('LID', 2)", "true"},
        {"m:set_element_texture('door', 2)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    EXPECT_TRUE(log->contains("Fail to play animation sequence for object [crate_1]"));
    // The lid was addressed as LID, and the failed call for the door left its value alone.
    EXPECT_EQ(crate->elements[1].texture_set(), 2);

    // The flag is raised by hand so that the stop command below has something to clear.
    crate->flags |= Model::kForceAnimationUpdate;
    ASSERT_TRUE(run("m:hide(0)\nm:highlight(true)\nm:stop_force_animation_update()\nm:stop_voice()"));
    EXPECT_TRUE(crate->is_hidden());
    EXPECT_FALSE(crate->flags & Model::kForceAnimationUpdate);
    // Highlighting the object has to reach both elements, not just the first.
    for (const ModelElement& element : crate->elements)
        EXPECT_TRUE(element.flags & ModelElement::kHighlighted);
    ASSERT_TRUE(run("m:show(0.5)"));
    // No frame runs between the call and this check, so the object counts as shown at once, even
    // with 0.5 passed to show.
    EXPECT_FALSE(crate->is_hidden());
}
