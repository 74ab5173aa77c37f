/*
 * Checks that a scene's cameras, triggers, screen actions and camera states survive being saved to
 * a stream and loaded again, and that the services used by scenes behave with real scene data. The
 * first tests call the save services part by part, which works because parts are read in the order
 * they were written. The later ones go through whole scenes: placing a model from scene data, and
 * keeping a screen action state that shares its record with the data manager.
 */
#include "app/services/game_scene_save_services.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/services/game_scene_services.h"
#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"
#include "core/scene/scene_data_block.h"
#include "core/scene/scene_save_services.h"
#include "core/scene/scene_services.h"
#include "game/scene_action_data_manager.h"
#include "game/screen_action_state.h"
#include "game/triggers_core.h"
#include "screen_action_package/screen_action_package.h"
#include "support/crate_scene_fixture.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/test_objects.h"

namespace {

using GameSceneSaveServicesTest = ObjectRepositoryFixture;

// Writes four parts one after another and reads them back into fresh objects. Save and load return
// the bytes they handled, or a value not above 0 on failure, so equal sums mean that no part read
// into its neighbour.
TEST_F(GameSceneSaveServicesTest, TheLaterFoldersPartsComeBackFromTheirOwnForms) {
    SceneSaveServices& parts = game_scene_save_services();
    CameraControllers& controllers = game_core().camera_controllers;
    SceneCamera camera(nullptr, "cam_hall");
    camera.kind = 9;
    camera.pose.position = Vector3{1, 2, 3};
    camera.collision_width = 0.8f;
    TriggersCore triggers;
    triggers.triggers.append(ObjectHandle(0x31u));
    triggers.triggers.append(ObjectHandle(0x32u));
    ScreenActionState actions;
    actions.flags = ScreenActionState::kShown;
    actions.cursor_id = 7;
    controllers.eye_camera.offset = Vector3{0, 0.5f, 0};
    controllers.fixed_camera.distance = 4.0f;
    controllers.gta_camera.eye_height = 1.7f;
    MemoryStream stream;
    int32_t written = 0;
    // A braced list is evaluated from left to right, so the parts are sure to enter the stream in
    // this order. The load list below has to name them in the same order.
    for (int32_t part : {parts.save_camera(stream, camera), parts.save_triggers(stream, &triggers),
                         parts.save_screen_actions(stream, &actions), parts.save_camera_states(stream)}) {
        ASSERT_GT(part, 0);
        written += part;
    }
    EXPECT_EQ(written, stream.size());
    // The camera states live in the global game core, not in an object of this test. Wiping them
    // makes sure that the values checked later came from the stream.
    controllers = CameraControllers();

    stream.set_position(0);
    SceneCamera read_camera(nullptr, "");
    TriggersCore read_triggers;
    ScreenActionState read_actions;
    int32_t read = 0;
    for (int32_t part :
         {parts.load_camera(stream, read_camera), parts.load_triggers(stream, &read_triggers),
          parts.load_screen_actions(stream, &read_actions), parts.load_camera_states(stream)}) {
        ASSERT_GT(part, 0);
        read += part;
    }

    EXPECT_EQ(read, written);
    EXPECT_STREQ(read_camera.name(), "cam_hall");
    EXPECT_EQ(read_camera.kind, 9);
    EXPECT_EQ(read_camera.pose.position.z, 3);
    EXPECT_EQ(read_camera.collision_width, 0.8f);
    ASSERT_EQ(read_triggers.triggers.count(), 2);
    EXPECT_EQ(read_triggers.triggers[1], ObjectHandle(0x32u));
    EXPECT_EQ(read_actions.flags, ScreenActionState::kShown);
    EXPECT_EQ(read_actions.cursor_id, 7);
    EXPECT_EQ(controllers.eye_camera.offset.y, 0.5f);
    EXPECT_EQ(controllers.fixed_camera.distance, 4.0f);
    EXPECT_EQ(controllers.gta_camera.eye_height, 1.7f);
    // Only the gta camera was given an eye height, so a 0 here shows that its 1.7 did not land in
    // the wrong controller.
    EXPECT_EQ(controllers.eye_camera.eye_height, 0.0f);
    // The game core outlives this test, so its controllers are put back to their defaults.
    controllers = CameraControllers();
}

TEST_F(GameSceneSaveServicesTest, CutOrOverlongPartsAreRefused) {
    SceneSaveServices& parts = game_scene_save_services();
    SceneCamera camera(nullptr, "cam_hall");
    MemoryStream whole;
    ASSERT_GT(parts.save_camera(whole, camera), 0);
    const std::string bytes(reinterpret_cast<const char*>(whole.buffer()), static_cast<size_t>(whole.size()));
    // Tries every proper prefix of the record, from 0 bytes to one short of the whole, so a
    // missing length check on any field would show as a load that succeeds.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        MemoryStream part;
        part.wrap(bytes.data(), static_cast<int32_t>(cut));
        SceneCamera read(nullptr, "kept");
        EXPECT_LT(parts.load_camera(part, read), 0) << cut;
    }

    // The record claims 0x40000000 triggers but holds one. At four bytes each that is 2^32 bytes,
    // which wraps to 0 in 32-bit arithmetic, so a size check on such a product would let it pass.
    // The load has to refuse before it adds any trigger.
    const uint32_t claimed[] = {0x40000000u, 0x31u};
    MemoryStream triggers;
    triggers.wrap(claimed, static_cast<int32_t>(sizeof(claimed)));
    TriggersCore read;
    EXPECT_LT(parts.load_triggers(triggers, &read), 0);
    EXPECT_TRUE(log.contains("Can't read 1073741824 triggers: record too short"));
    EXPECT_TRUE(read.triggers.empty());
}

}  // namespace

namespace {

// The game's scene services over the crate fixture's render core.
class GameSceneDataTest : public CrateSceneTest {
protected:
    void SetUp() override {
        CrateSceneTest::SetUp();
        // Installed after the base SetUp and taken out before the base TearDown; the optional lets
        // the scope begin and end inside these methods.
        installed_game_.emplace(&game_scene_services());
    }
    void TearDown() override {
        // The placed model is removed while the services it was made with are still installed. A
        // test that failed before placing it finds none here.
        if (Model* made = scene.find_model("crate01")) scene.remove_model(made);
        installed_game_.reset();
        CrateSceneTest::TearDown();
    }

private:
    std::optional<ScopedInstance<SceneServices>> installed_game_;
};

TEST_F(GameSceneDataTest, APlacedModelOfTheSceneDataCarriesTheSceneDataBit) {
    SceneObjectRecord record;
    record.name.assign("crate01");
    record.resource.assign("crate");
    record.matrix = kIdentityPose;

    ASSERT_TRUE(scene.create_object_from_data(record));

    Model* made = scene.find_model("crate01");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->flags & Model::kFromSceneData, Model::kFromSceneData);
    // Pins the bit's number as well as its name, so moving the flag to another bit fails here.
    EXPECT_EQ(Model::kFromSceneData, 0x40000000u);
}

}  // namespace

namespace {

// Scenes made with the game's scene services over a package holding the
// room's screen actions: each scene keeps a state of its own record.
class GameSceneScreenActionsTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".as", "room", screen_action_file_bytes(sample_screen_action_file()));
        ASSERT_TRUE(build());
    }
    // The manager lets go of its records before the base fixture takes down the content they came
    // from.
    void TearDown() override {
        manager.release();
        ResourceContentTest::TearDown();
    }

    // Each object is declared ahead of the ScopedInstance that installs it. Members are destroyed
    // in reverse, so an instance is uninstalled before the object behind it goes.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    SceneActionDataManager manager;
    ScopedInstance<SceneActionDataManager> installed_manager{&manager};
    ScopedInstance<SceneServices> installed_services{&game_scene_services()};
    ScopedInstance<SceneSaveServices> installed_parts{&game_scene_save_services()};
    LogCapture log;
};

TEST_F(GameSceneScreenActionsTest, TheSceneNamesTheScreenItsStateSelects) {
    Scene scene("room");
    ScreenActionState* state = scene.screen_actions();
    ASSERT_NE(state, nullptr);
    // The state points at the manager's own record, so scenes of the same name share the data
    // while each keeps its own selection, flags and cursor.
    EXPECT_EQ(state->data, manager.get_data("room"));
    EXPECT_EQ(state->owner, &scene);
    // Until a screen is selected the name is an empty string, not null.
    EXPECT_STREQ(scene.current_screen_name(), "");
    auto* list = static_cast<ScreenActionList*>(scene.get_screen_action_data());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->screens.size(), 2u);
    EXPECT_TRUE(state->select_screen("window"));
    EXPECT_STREQ(scene.current_screen_name(), "window");
    scene.release();
}

// A scene still pushed on its record is popped (logged) when it goes.
TEST_F(GameSceneScreenActionsTest, AStatePushedAtTheScenesEndIsPoppedFromItsRecord) {
    X4SceneActionData* room = manager.get_data("room");
    {
        Scene scene("room");
        ASSERT_TRUE(room->push_instance(*scene.screen_actions()));
        // The push adds the scene's state to the record's reference list. The inner block then
        // ends the scene, destructor included, so the count read after it shows whether the state
        // was taken off.
        EXPECT_EQ(room->references.list.count(), 1);
        scene.release();
    }
    EXPECT_EQ(room->references.list.count(), 0);
    EXPECT_TRUE(log.contains("Found unreleased scene action data [room]"));
}

TEST_F(GameSceneScreenActionsTest, ASceneSavedWithTheScreenShownRestoresItAndTheCursor) {
    MemoryStream stream;
    {
        Scene scene("room");
        ScreenActionState& state = *scene.screen_actions();
        ASSERT_TRUE(state.select_screen("desk"));
        // Both flags are set when the scene is saved, but kShown alone is expected back: a push
        // belongs to the running record and isn't restored from a save.
        state.flags = ScreenActionState::kShown | ScreenActionState::kPushed;
        state.cursor_id = 5;
        ASSERT_GT(scene.save(stream), 0);
        // kPushed was set by hand with no push_instance() behind it, so the flags are cleared
        // before the scene is released.
        state.flags = 0;
        scene.release();
    }
    stream.set_position(0);
    Scene restored("room");
    // The result equals the stream's size when the load consumed exactly what save() wrote.
    ASSERT_EQ(restored.load(stream), stream.size());
    const ScreenActionState& state = *restored.screen_actions();
    EXPECT_EQ(state.flags, ScreenActionState::kShown);
    EXPECT_EQ(state.cursor_id, 5);
    EXPECT_STREQ(restored.current_screen_name(), "desk");
    restored.release();
}

}  // namespace
