/*
 * Checks how a scene gets its waypoint set by its own name, and how pushing that set through the
 * scene services counts references on the shared data. One scene has data in memory and goes
 * through a push and its cleanup; the other has none and still gets a usable, empty set.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/character/waypoint_data_manager.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"

namespace {

using Texts = std::vector<std::string>;

// The game's scene services over the engine's waypoint resources, with the
// poses of the scene "room" in memory and none for any other scene.
class GameSceneWaypointsTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        auto list = std::make_unique<WaypointData>();
        std::unique_ptr<X4Pose> point = create_pose(X4Pose::kPoint);
        point->name.assign("wp1");
        list->insert(std::move(point));
        // The data is stored under the scene's name, so it must be there before a test makes the
        // scene "room".
        room = WaypointDataManager::instance()->find_or_create_instance("room");
        room->set_data(std::move(list));
    }

    WaypointDataInstance* room = nullptr;
};

TEST_F(GameSceneWaypointsTest, ASceneFindsItsWaypointsAndADestroyedPushedSetIsPoppedAndReported) {
    LogCapture log;
    auto scene = std::make_unique<Scene>("room");
    ASSERT_NE(scene->waypoint_set, nullptr);
    EXPECT_EQ(scene->waypoint_set->instance, room);
    EXPECT_EQ(scene->waypoint_set->owner, scene.get());
    ASSERT_NE(scene->find_waypoint("wp1"), nullptr);

    ASSERT_TRUE(scene_services().push_waypoints(*scene->waypoint_set));
    EXPECT_EQ(room->references.count(), 1);
    // The set is still pushed here. Destroying the scene reports it and also gives the reference
    // back, so the count falls from 1 to 0.
    scene->release();
    scene.reset();
    EXPECT_TRUE(log.contains("Found unreleased waypoint data [room]"));
    EXPECT_EQ(room->references.count(), 0);
}

TEST_F(GameSceneWaypointsTest, ASceneWithoutWaypointsGetsAnEmptySetAndItsPushFails) {
    LogCapture log;
    auto scene = std::make_unique<Scene>("hall");
    // A set without data is still not null, so the lookup below gives null for "wp1" and the push
    // answers false.
    ASSERT_NE(scene->waypoint_set, nullptr);
    EXPECT_TRUE(log.contains("Can't crate waypoint resources [hall]"));
    EXPECT_FALSE(scene_services().push_waypoints(*scene->waypoint_set));
    EXPECT_FALSE(scene_services().waypoints_pushed(*scene->waypoint_set));
    EXPECT_TRUE(log.contains("Waypoints PUSH: Can't load WP [hall] data"));
    EXPECT_EQ(scene->find_waypoint_of_kind(X4Pose::kPoint, "wp1", false), nullptr);
    scene->release();
}

}  // namespace
