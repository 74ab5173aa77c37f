// The game's companion teleport points and non-player variants as the models,
// the scene record and the console's name lists reach them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/services/game_scene_save_services.h"
#include "core/character/character_settings.h"
#include "core/character/teleport_points.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_helper.h"
#include "core/model/model_update.h"
#include "core/scene/scene_save_services.h"
#include "core/script/script_variable_store.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/test_objects.h"
#include "support/variable_records.h"
#include "support/world_doubles.h"

namespace {

using R = VariableRecord;
using Texts = std::vector<std::string>;

// The engine's globals with a current recording scene holding the model
// "hero" (resource "hero.mdl") and the particle "spark", and no active camera.
class GameCompanionServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        scene->add(std::make_unique<RecordingParticle>("spark", calls), kObjectParticle);
        scene->active_camera = -1;
        SaveGame::instance()->set_current_scene(scene.get());
        // Remembered so that TearDown can put it back; a list made inside a test is already gone
        // by then.
        own_points_ = scene->teleport_points;
    }
    void TearDown() override {
        // A test may have put a list of its own in place of the scene's.
        scene->teleport_points = own_points_;
        SaveGame::instance()->forget_scenes();
        scene.reset();
        character_settings().companion_teleport = CompanionTeleportSettings();
        EngineGlobalsTest::TearDown();
    }

    // The villagers group for the scene by its name and for no scene, at
    // daytime, with one variant for the model resource.
    void set_villagers(const std::string& model) {
        const R day = R::table("day", {R::array("anim", {R::string(model, "walk")}),
                                       R::array("texture", {R::number_value("t", -1)}),
                                       R::array("face-anim", {R::string("f", "smile")})});
        const R groups = R::array("villagers", {day});
        const std::string bytes = variable_record_bytes(R::array(
            "root",
            {R::array("npcrandomization", {R::array(scene->get_name(), {groups}), R::array("", {groups})})}));
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The read must return more than 0, or the tests would go on without the group.
        ASSERT_GT(ScriptVariableStore::instance()->globals().read_single_file(stream, "globals", 0), 0);
    }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    Model* hero = nullptr;
    TeleportPointList* own_points_ = nullptr;
};

// Goes through the reasons for refusal one at a time, changing one condition before each call, so
// that each false has a single cause: no list, an empty list, then a point whose box overlaps
// something.
TEST_F(GameCompanionServicesTest, ACompanionGoesToTheFreePointFacingAlongItsOffset) {
    Matrix4x3 out{};
    ModelFrameServices& services = *ModelFrameServices::instance();
    EXPECT_FALSE(services.free_teleport_point(*scene, Vector3{0.6f, 0, 0.8f}, out)) << "no list";

    TeleportPointList list;
    scene->teleport_points = &list;
    EXPECT_FALSE(services.free_teleport_point(*scene, Vector3{0.6f, 0, 0.8f}, out)) << "no points";
    TeleportPoint point;
    point.pose.position = Vector3{3, 0.5f, -2};
    list.points.append(point);
    EXPECT_FALSE(services.free_teleport_point(*scene, Vector3{0.6f, 0, 0.8f}, out)) << "blocked";
    // The recording physics reports an overlap until told otherwise, which is what blocked the
    // point above.
    scene->physics.box_overlaps = false;
    ASSERT_TRUE(services.free_teleport_point(*scene, Vector3{0.6f, 0, 0.8f}, out));
    EXPECT_EQ(out.position.x, 3);
    EXPECT_EQ(out.position.y, 0.5f);
    // The offset (0.6, 0, 0.8) already has length 1 and becomes the x axis. With y up, the z axis
    // is their cross product, (-0.8, 0, 0.6).
    EXPECT_EQ(out.x_axis.z, 0.8f);
    EXPECT_EQ(out.y_axis.y, 1);
    EXPECT_FLOAT_EQ(out.z_axis.x, -0.8f);
    EXPECT_FLOAT_EQ(out.z_axis.z, 0.6f);
}

TEST_F(GameCompanionServicesTest, TheSceneRecordKeepsTheListAndAListlessSceneWritesAnEmptyOne) {
    SceneSaveServices& parts = game_scene_save_services();
    TeleportPointList list;
    TeleportPoint point;
    point.time = 4.5;
    point.pose.position = Vector3{1, 2, 3};
    list.points.append(point);
    MemoryStream stream;
    ASSERT_EQ(parts.save_teleport_points(stream, &list), 4 + 64 + 8);
    // A missing list is written like an empty one, in 12 bytes; the one point above accounts for
    // the 64 more.
    ASSERT_EQ(parts.save_teleport_points(stream, nullptr), 4 + 8);

    // Records are read back in the order they were saved, and each load must consume exactly what
    // its save wrote.
    stream.set_position(0);
    TeleportPointList read;
    EXPECT_EQ(parts.load_teleport_points(stream, &read), 4 + 64 + 8);
    ASSERT_EQ(read.count(), 1);
    EXPECT_EQ(read.points[0].time, 4.5);
    EXPECT_EQ(read.points[0].pose.position.z, 3);
    // Loading without a list still steps over the 12 bytes, so whatever follows in a stream would
    // be read from the right place.
    EXPECT_EQ(parts.load_teleport_points(stream, nullptr), 4 + 8);
}

TEST_F(GameCompanionServicesTest, AGroupAnimationWithoutAVariantForTheModelLogsTheMappingFailure) {
    LogCapture log;
    // The group exists, but its one variant is for another resource than the hero's "hero.mdl", so
    // the failure is in the mapping and not in a missing group.
    set_villagers("farmer.mdl");
    hero->sequence("$villagers");
    EXPECT_TRUE(log.contains(
        "Can't map object [hero] model [hero.mdl] to group [$villagers]: Animation play failed"));

    set_villagers("hero.mdl");
    // Cleared so that the failure logged by the first attempt can't be taken for one from the
    // second.
    log.logger().clear();
    hero->sequence("$villagers");
    EXPECT_FALSE(log.contains(
        "Can't map object [hero] model [hero.mdl] to group [$villagers]: Animation play failed"));
}

TEST_F(GameCompanionServicesTest, TheConsoleListsTheScenesObjectsAndItsGroups) {
    set_villagers("farmer.mdl");
    NameList list;
    // Holds the list by reference, so each call reads the latest listing. The exact comparisons
    // also show that a new listing replaces the old one: "hero" is gone once the particles are
    // listed.
    auto names = [&list] {
        Texts out;
        for (const Name128& name : list) out.push_back(name.c_str());
        return out;
    };
    ASSERT_TRUE(StringHelper::list_names(StringHelper::kSceneModels, list));
    EXPECT_EQ(names(), Texts{"hero"});
    ASSERT_TRUE(StringHelper::list_names(StringHelper::kSceneParticles, list));
    EXPECT_EQ(names(), Texts{"spark"});
    ASSERT_TRUE(StringHelper::list_names(StringHelper::kModelResources, list));
    // Stops here if the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(list.empty());
    // Groups come after the model resources and are marked with a leading slash. Checking the last
    // name leaves open which resources are listed before it.
    EXPECT_EQ(names().back(), "/villagers");
}

}  // namespace
