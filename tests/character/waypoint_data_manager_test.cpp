#include "core/character/waypoint_data_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/pose_object_doubles.h"
#include "support/scoped_instance.h"

namespace {

using Texts = std::vector<std::string>;

std::unique_ptr<X4Pose> pose_at(const char* name, int32_t kind, float x, float z = 0) {
    std::unique_ptr<X4Pose> pose = create_pose(kind);
    pose->name.assign(name);
    pose->pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, z}};
    return pose;
}

// A set filled out of order: points, models, a camera and a light, with
// names that differ only in case.
class WaypointSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        set.add(pose_at("aim_shelf", X4Pose::kModel, 4));
        set.add(pose_at("exit", X4Pose::kPoint, 9));
        set.add(pose_at("aim_door", X4Pose::kPoint, 2));
        set.add(pose_at("aim_cam", X4Pose::kCamera, 0));
        set.add(pose_at("Aim_lamp", X4Pose::kLight, 1));
        set.add(pose_at("aim_box", X4Pose::kPoint, 0, 2));
    }
    std::string name_of(const X4Pose* pose) const { return pose ? pose->name.c_str() : "(none)"; }

    WaypointData set;
    LogCapture log;
};

TEST_F(WaypointSetTest, PosesStayInByteOrderOfTheirNames) {
    Texts names;
    for (const auto& pose : set.poses) names.push_back(pose->name.c_str());
    EXPECT_EQ(names, (Texts{"Aim_lamp", "aim_box", "aim_cam", "aim_door", "aim_shelf", "exit"}));
}

TEST_F(WaypointSetTest, LookupByNameFindsAnyKindAndNamesAMissByTheKindAsked) {
    const struct {
        int32_t kind;
        const char* name;
        bool log;
        std::string found;
        Texts logged;
    } cases[] = {
        {X4Pose::kModel, "aim_cam", true, "aim_cam", {}},
        {X4Pose::kTrigger, "Aim_lamp", true, "Aim_lamp", {}},
        {X4Pose::kModel, "aim_lamp", true, "(none)", {"Can't find [Model] with name [aim_lamp]"}},
        {X4Pose::kAny, "aim", true, "(none)", {"Can't find [((ANY))] with name [aim]"}},
        {X4Pose::kPoint, "zzz", false, "(none)", {}},
        {X4Pose::kPoint, "", true, "(none)", {"Can't find [Point] with name []"}},
        {X4Pose::kPoint, nullptr, false, "(none)", {}},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(name_of(WaypointDataManager::find_by_name(&set, c.kind, c.name, c.log)), c.found)
            << (c.name ? c.name : "null");
        EXPECT_EQ(capture.texts(), c.logged) << (c.name ? c.name : "null");
    }
    EXPECT_EQ(WaypointDataManager::find_by_name(nullptr, X4Pose::kPoint, "exit", false), nullptr);
}

TEST_F(WaypointSetTest, NearestTakesPointAndModelPosesWhoseNameStartsWithThePrefix) {
    const struct {
        const char* prefix;
        Vector3 position;
        std::string found;
    } cases[] = {
        // The camera at the origin and the light are never taken.
        {"aim_", {0.5f, 0, 0}, "aim_door"},
        {"aim_", {0, 0, 1.5f}, "aim_box"},
        {"aim_", {3.5f, 0, 0}, "aim_shelf"},
        // aim_door (2, 0, 0) and aim_box (0, 0, 2) lie equally far: the earlier one stays.
        {"aim_", {1, 0, 1}, "aim_box"},
        {"", {8, 0, 0}, "exit"},
        {nullptr, {8, 0, 0}, "exit"},
        {"aim_d", {9, 0, 0}, "aim_door"},
        {"Aim", {1, 0, 0}, "(none)"},
        {"aim_doors", {0, 0, 0}, "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_of(WaypointDataManager::find_nearest(&set, c.prefix, c.position)), c.found)
            << (c.prefix ? c.prefix : "null") << " " << c.position.x << "," << c.position.z;
    }
    EXPECT_EQ(WaypointDataManager::find_nearest(nullptr, nullptr, Vector3{0, 0, 0}), nullptr);
}

TEST(WaypointSetObjects, EveryPoseIsVisitedAndOneFailureFailsTheCreation) {
    RecordingPoseServices world;
    ScopedInstance<PoseObjectServices> installed{&world};
    LogCapture log;
    WaypointData set;
    for (const char* name : {"crate_1", "crate_2", "crate_3"}) {
        auto model = std::make_unique<X4Pose_Model>();
        model->name.assign(name);
        model->model_name.assign("crate");
        set.add(std::move(model));
    }
    set.add(pose_at("exit", X4Pose::kPoint, 9));
    world.refused_creations.insert("crate_2");

    EXPECT_FALSE(set.create_objects());
    EXPECT_NE(world.find(kObjectModel, "crate_1"), 0);
    EXPECT_NE(world.find(kObjectModel, "crate_3"), 0);
    EXPECT_EQ(world.objects.size(), 2u);

    // Pushed after a saved game: the handles are taken again by name; the
    // missing model is logged and does not fail the push.
    for (const auto& pose : set.poses) pose->forget();
    world.refused_creations.clear();
    EXPECT_TRUE(set.push_objects());
    Texts held;
    for (const auto& pose : set.poses)
        if (pose->is_created()) held.push_back(pose->name.c_str());
    EXPECT_EQ(held, (Texts{"crate_1", "crate_3"}));
    EXPECT_TRUE(log.contains(
        "Can't push WP object [crate_2] (model [crate]): Model NOT created. Waypoints changes after this save???"));

    set.release_objects();
    EXPECT_TRUE(world.objects.empty());
    for (const auto& pose : set.poses) EXPECT_FALSE(pose->is_created()) << pose->name.c_str();
}

}  // namespace
