/*
 * Checks what the lights learn from the game: the camera's position, the sky's time of day and a
 * model's light set, then that scripts can see the light class. The scene is built in SetUp but
 * becomes current only through load_scene, so a test can compare the answers before and after.
 */
#include "app/services/game_light_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/scene/light.h"
#include "support/engine_globals.h"
#include "support/engine_script.h"
#include "support/test_objects.h"
#include "support/world_doubles.h"

namespace {

// The engine's globals; the recording scene with a model "hero" and a camera
// at (4, 1, 0) becomes current only where a test loads it.
class GameLightServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        camera = std::make_unique<RecordingCamera>(calls);
        camera->pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, 0}};
        // The scene keeps a plain pointer, while the fixture owns the camera.
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
    }
    void TearDown() override {
        // The save game must let go of the scene before it is destroyed, and while the engine's
        // globals still exist. Resetting the scene first would leave it pointing at a dead object.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    void load_scene() { SaveGame::instance()->set_current_scene(scene.get()); }
    LightServices& services() { return *LightServices::instance(); }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
    RecordingModel* hero = nullptr;
};

TEST_F(GameLightServicesTest, AreTheLightsServicesWhileTheGlobalsLive) {
    EXPECT_EQ(LightServices::instance(), &game_light_services());
}

TEST_F(GameLightServicesTest, TheCameraAndTheSkyAreTheCurrentScenes) {
    Vector3 position{};
    // Without a scene the two requests differ: the camera position is refused, while the sky still
    // answers with day.
    EXPECT_FALSE(services().camera_position(position));
    EXPECT_EQ(services().sky_light_mode(), SceneSky::kDay);

    load_scene();
    // Night differs from the answer given without a scene, so the check below proves that the
    // scene's sky was read.
    scene->sky().time_of_day = SceneSky::kNight;
    ASSERT_TRUE(services().camera_position(position));
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_EQ(services().sky_light_mode(), SceneSky::kNight);
}

TEST_F(GameLightServicesTest, OnlyAModelTargetGivesItsLightSet) {
    hero->light_set.assign("dusk_set");
    TestObject lamp("lamp", kObjectLight);

    const char* name = services().model_light_set(*hero);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "dusk_set");
    // An object that is no model gives a null pointer and not an empty name, so callers have to
    // test for it.
    EXPECT_EQ(services().model_light_set(lamp), nullptr);
}

// The engine's start-up registers the script class of the lights.
class GameLightScriptTest : public EngineScriptTest {};

TEST_F(GameLightScriptTest, TheScriptsKnowTheLightClass) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(eval("Light ~= nil"), "true");
    // The unknown name is the counter-check: it shows that the expression turns false for a
    // missing global, so the "true" above means something.
    EXPECT_EQ(eval("Unknown ~= nil"), "false");
}

}  // namespace
