/*
 * Exercises the services through which a scene's environment code reaches the current scene, its
 * cameras, models and sounds. The fixture makes a recording scene current, and the tests call the
 * services with objects of the right and the wrong kind, then read the objects, the listener's
 * counter or the shared call list. The last test goes the long way round: script variables are
 * loaded, the camera mode is switched, and the scales arrive at the model.
 */
#include "app/services/game_scene_environment_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/character/model_controller.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene_environment.h"
#include "core/script/script_variable_store.h"
#include "core/sound/sound.h"
#include "support/engine_globals.h"
#include "support/stub_model_controller.h"
#include "support/variable_records.h"
#include "support/world_doubles.h"

namespace game_scene_environment_services_test {

namespace {

// Gives an unrotated pose at the position, so a distance can be worked out from the coordinates
// alone.
Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// Counts scale_changed() calls, so a test can tell that a model's controller was told of a new
// scale and how often.
class ScaleListener : public StubModelController {
public:
    void scale_changed() override { ++changes; }
    int changes = 0;
};

// The engine's globals with a current recording scene "room" holding the
// model "crate" (with a controller) and one camera.
class GameSceneEnvironmentServicesTest : public EngineGlobalsTest {
protected:
    // The scene is made current last, once its model, controller and camera are in place. The raw
    // camera pointer in scene->cameras refers to the object that the fixture's own unique_ptr
    // keeps.
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        crate = &scene->add(std::make_unique<RecordingModel>("crate", calls), kObjectModel);
        crate->controller = &listener;
        ASSERT_TRUE(scene->models.append(ObjectHandle(crate)));
        camera = std::make_unique<RecordingCamera>(calls);
        camera->pose = at(4, 1, 0);
        scene->cameras = {camera.get()};
        scene->active_camera = 0;
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        // SaveGame holds a plain pointer to the scene, so it has to forget it before the scene is
        // destroyed. The reset happens here, while the listener that the crate points to is still
        // alive.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    EnvironmentServices& services() { return *EnvironmentServices::instance(); }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
    RecordingModel* crate = nullptr;
    ScaleListener listener;
};

}  // namespace

TEST_F(GameSceneEnvironmentServicesTest, AreTheEnvironmentServicesWhileTheGlobalsLive) {
    EXPECT_EQ(EnvironmentServices::instance(), &game_scene_environment_services());
    EXPECT_EQ(services().current_scene(), scene.get());
    SaveGame::instance()->scene = "village";
    EXPECT_STREQ(services().game_scene_text(), "village");
}

TEST_F(GameSceneEnvironmentServicesTest, CameraPositionsComeFromTheScenesCameras) {
    Vector3 position{};
    ASSERT_TRUE(services().camera_position(*scene, 0, position));
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_EQ(position.y, 1.0f);
    // There is one camera, so index 1 is past the end and is refused.
    EXPECT_FALSE(services().camera_position(*scene, 1, position));
    // The camera stands at (4, 1, 0), so the point (4, 1, 3) is 3 away along z. With no cameras
    // the distance is 0, not some large value, so a caller can't tell that case from standing at
    // the camera.
    EXPECT_FLOAT_EQ(scene->distance_to_first_camera({4, 1, 3}), 3.0f);
    scene->cameras.clear();
    EXPECT_EQ(scene->distance_to_first_camera({4, 1, 3}), 0.0f);
}

TEST_F(GameSceneEnvironmentServicesTest, AModelScaleIsUniformAndTellsTheController) {
    services().set_model_scale(*crate, 2.0f);
    EXPECT_EQ(crate->scale.x, 2.0f);
    EXPECT_EQ(crate->scale.y, 2.0f);
    EXPECT_EQ(crate->scale.z, 2.0f);
    EXPECT_EQ(services().model_scale_x(*crate), 2.0f);
    // The three axes are set in one call, and the controller hears of it once, not once per axis.
    EXPECT_EQ(listener.changes, 1);

    scene->mark_models_elements_dirty();
    EXPECT_NE(crate->flags & Model::kElementsDirty, 0u);
}

TEST_F(GameSceneEnvironmentServicesTest, ObjectsOfOtherKindsAreLeftAlone) {
    // A sound is neither a sprite nor a model, so the queries answer with neutral values: no
    // elements, no flags, an empty name, and a scale of 1, which changes nothing when multiplied
    // in. The setter is called as well, to show that it copes with such an object.
    RecordingSoundObject sound("wind", calls);
    EXPECT_EQ(services().sprite_element_count(sound), 0);
    EXPECT_EQ(services().sprite_element_flags(sound, 0), 0u);
    EXPECT_STREQ(services().sprite_element_item(sound, 0), "");
    EXPECT_FALSE(services().sprite_shown(sound));
    EXPECT_FALSE(services().set_model_texture_set(sound, 2));
    EXPECT_EQ(services().model_scale_x(sound), 1.0f);
    services().set_model_scale(sound, 3.0f);

    services().add_sound_flags(sound, kAmbientSoundSelfReleasing);
    services().add_sound_flags(sound, kAmbientSoundFading);
    // The second call keeps the flag of the first: flags are added, not replaced.
    EXPECT_EQ(sound.flags, kAmbientSoundSelfReleasing | kAmbientSoundFading);
    // The crate has a flags field of its own where the same bit may mean something else, so a
    // sound flag must not reach a model.
    services().add_sound_flags(*crate, kAmbientSoundSelfReleasing);
    EXPECT_EQ(crate->flags & kAmbientSoundSelfReleasing, 0u);
}

// The scene hands the fade's start first and its length second; the sound
// takes the length first.
TEST_F(GameSceneEnvironmentServicesTest, AnAmbientSoundsFadeStartsAtTheScenesFirstValue) {
    RecordingSoundObject sound("wind", calls);
    // Clears what was recorded before, so the list holds just the fade calls. The crate is no
    // sound and adds no entry, which leaves the single "fade 7 1": length 7, start 1.
    calls.clear();
    services().set_sound_fade(sound, 1.0f, 7.0f);
    services().set_sound_fade(*crate, 1.0f, 7.0f);
    EXPECT_EQ(calls, CallList{"fade 7 1"});
}

TEST_F(GameSceneEnvironmentServicesTest, CameraActivationAppliesTheScenesModelScales) {
    // The scales are looked up by scene name and then by model name, so the record nests as root,
    // "scale", the scene's name, "crate" = 1.5.
    const std::string bytes = variable_record_bytes(VariableRecord::array(
        "root", {VariableRecord::array(
                    "scale", {VariableRecord::array(scene->get_name(),
                                                    {VariableRecord::number_value("crate", 1.5f)})})}));
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_GT(ScriptVariableStore::instance()->globals().read_single_file(stream, "globals", 0), 0);

    const CurrentTime time{0.0};
    ASSERT_TRUE(game_core().set_camera_mode(kCameraMode3d, 0, time));
    EXPECT_EQ(crate->scale.x, 1.5f);
    // Switching to the game mode puts the scale back to 1.0. Each of the two switches changed it
    // once, hence two notices to the controller.
    ASSERT_TRUE(game_core().set_camera_mode(kCameraModeGame, 0, time));
    EXPECT_EQ(crate->scale.x, 1.0f);
    EXPECT_EQ(listener.changes, 2);
}

}  // namespace game_scene_environment_services_test
