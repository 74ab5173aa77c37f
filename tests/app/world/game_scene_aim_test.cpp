/*
 * Runs the game core's aim point functions against a real Scene instead of a recording one. Aim
 * points are dynamic waypoints of the current scene: they are placed beside an object, or where a
 * ray from the current camera through the cursor hits the physics scene, and scripts then look
 * them up by name. The fixture supplies the models, static waypoints, camera and physics those
 * paths read. Static names are taken, so a dynamic point may not reuse one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "app/world/script_world.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/test_objects.h"

namespace game_scene_aim_test {

namespace {

using Texts = std::vector<std::string>;

Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// A physics scene that hits at a distance the test sets (none while negative).
class HitPhysics : public PhysicsScene {
public:
    // A miss is reported by returning the maximum unchanged, with the normal left as it was. Each
    // request is noted as text, for example "50 129" for a maximum of 50 and filter 129.
    float raycast_closest(const Vector3&, const Vector3&, Vector3& normal, float maximum,
                          uint32_t filter) override {
        asked.push_back(std::to_string(static_cast<int>(maximum)) + " " + std::to_string(filter));
        if (distance < 0) return maximum;
        normal = Vector3{0, 1, 0};
        return distance;
    }

    float distance = -1;
    Texts asked;
};

// A real scene "room", current, over the game's scene services: the main
// character "hero" at (1, 0, 1), the model "door" at (5, 0, 1), a waypoint set
// with the trigger "gate" and the point "aim_shelf", and a camera at
// (0, 10, 0) looking straight down with a 90-degree view.
class GameSceneAimTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<Scene>("room");
        hero = add_model("hero", at(1, 0, 1));
        add_model("door", at(5, 0, 1));
        scene->main_character_handle = ObjectHandle(hero);
        auto list = std::make_unique<WaypointData>();
        // The plain pointer stays good after the list moves into the record below, because the
        // move hands over the same object.
        waypoints = list.get();
        add_static("gate", X4Pose::kTrigger, at(9, 0, 9));
        add_static("aim_shelf", X4Pose::kPoint, at(0, 0, 9));
        record.set_data(std::move(list));
        // The scene comes with a waypoint set of its own, which has to be freed before the pointer
        // is replaced by the fixture's set.
        scene_services().delete_waypoint_set(scene->waypoint_set);
        scene->waypoint_set = &set;
        auto* camera = new SceneCamera(scene.get(), "main");
        // The camera looks along its -z row.
        camera->apply_pose(Matrix4x3{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 10, 0}}, CurrentTime());
        camera->set_fov(CurrentTime(), 90.0f);
        scene->cameras.append(camera);
        scene->current_camera = 0;
        physics = new HitPhysics();
        scene->physics_scene_handle = ObjectHandle(physics);
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        SaveGame::instance()->forget_scenes();
        // The set is a member of this fixture and was not allocated for the scene, so it is
        // detached before the scene releases what it holds.
        scene->waypoint_set = nullptr;
        scene->release();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    TestObject* add_model(const char* name, const Matrix4x3& world) {
        auto* model = new TestObject(name, kObjectModel);
        model->world = std::make_unique<Matrix4x3>(world);
        scene->models.append(ObjectHandle(model));
        return model;
    }
    void add_static(const char* name, int32_t kind, const Matrix4x3& pose) {
        std::unique_ptr<X4Pose> made = create_pose(kind);
        made->name.assign(name);
        made->pose = pose;
        waypoints->insert(std::move(made));
    }
    static GameCore& core() { return game_core(); }
    // Returns a default matrix when there is no such dynamic waypoint, so a test should first make
    // sure that the point was created.
    Matrix4x3 pose_of(const char* name) {
        X4Pose* pose = scene->find_dynamic_waypoint(name);
        return pose ? pose->pose : Matrix4x3{};
    }

    std::unique_ptr<Scene> scene;
    TestObject* hero = nullptr;
    HitPhysics* physics = nullptr;
    WaypointDataInstance record{"room"};
    WaypointSet set{&record, nullptr};
    WaypointData* waypoints = nullptr;
};

TEST_F(GameSceneAimTest, AligningPutsThePointBesideTheMainCharacterAndTheScriptsFindIt) {
    LogCapture log;
    // The hero is at x = 1 and the door at x = 5, both at z = 1. The point lands at (2, 0, 1), one
    // unit from the hero on the line towards the door.
    ASSERT_TRUE(core().align_aim_point("aim_door", "++~door"));
    const Matrix4x3 placed = pose_of("aim_door");
    EXPECT_FLOAT_EQ(placed.position.x, 2.0f);
    EXPECT_FLOAT_EQ(placed.position.z, 1.0f);
    EXPECT_FLOAT_EQ(placed.x_axis.x, -1.0f);

    // Both names belong to static waypoints, so both calls are refused with a log line and the
    // count below stays at the one point made above.
    EXPECT_FALSE(core().align_aim_point("gate", "door"));
    EXPECT_FALSE(core().move_aim_point("aim_shelf", "door", "hero"));
    EXPECT_EQ(scene->dynamic_waypoints.count(), 1);
    EXPECT_EQ(log.texts(),
              (Texts{"Can't create dynamic waypoint [gate]: Already used in static waypoints",
                     "Can't create dynamic waypoint [aim_shelf]: Already used in static waypoints"}));

    // The aim test lower-cases the name; the static set answers by prefix.
    ScriptWorld world;
    // Door is answered by the dynamic point aim_door made above and Shelf by the static aim_shelf;
    // Lamp has neither.
    EXPECT_TRUE(world.test_object_aim("Door"));
    EXPECT_TRUE(world.test_object_aim("Shelf"));
    EXPECT_FALSE(world.test_object_aim("Lamp"));
    // A lookup miss names the kind it was asked for.
    LogCapture misses;
    EXPECT_EQ(core().find_waypoint_by_name("lamp"), nullptr);
    EXPECT_EQ(misses.texts(), Texts{"Can't find [Model] with name [lamp]"});
}

TEST_F(GameSceneAimTest, CatchingTheAimFollowsTheCursorThroughTheCurrentCamera) {
    // The cursor is in the middle of a screen 1024 wide, so the ray goes straight down from (0,
    // 10, 0), and a hit at distance 10 lies at the origin.
    physics->distance = 10;
    core().cursor_x = 512;
    core().cursor_y = 384;
    ASSERT_TRUE(core().update_aim_point("aim"));
    Matrix4x3 placed = pose_of("aim");
    EXPECT_NEAR(placed.position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(placed.position.y, 0.0f, 1e-5f);
    // It faces away from the hero at (1, 0, 1).
    EXPECT_NEAR(placed.z_axis.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(placed.z_axis.z, -std::sqrt(0.5f), 1e-5f);
    // One update makes exactly one ray request, which also pins the reach and the filter.
    EXPECT_EQ(physics->asked, Texts{"50 129"});

    // The right edge of the screen looks 45 degrees aside.
    core().cursor_x = 1024;
    // At 45 degrees a ray of length 10 * sqrt(2) drops 10 and moves 10 aside, which puts the hit
    // at (10, 0, 0).
    physics->distance = 10 * std::sqrt(2.0f);
    ASSERT_TRUE(core().update_aim_point("aim"));
    placed = pose_of("aim");
    EXPECT_NEAR(placed.position.x, 10.0f, 1e-4f);
    EXPECT_NEAR(placed.position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(placed.position.z, 0.0f, 1e-4f);

    // Nothing within 50 units: false, and the point stays.
    physics->distance = -1;
    EXPECT_FALSE(core().update_aim_point("aim"));
    EXPECT_NEAR(pose_of("aim").position.x, 10.0f, 1e-4f);
    // Three updates under one name leave one waypoint: the point is moved, not added again.
    EXPECT_EQ(scene->dynamic_waypoints.count(), 1);
}

TEST_F(GameSceneAimTest, APhysicsSceneWithoutHitsAndASceneWithoutCameraCatchNothing) {
    ASSERT_TRUE(core().align_aim_point("aim", "door"));
    const float before = pose_of("aim").position.x;
    // The old physics scene is looked up before the handle is overwritten, since nothing else in
    // this test leads to it for the delete.
    GameObject* hitting = object_from_handle(scene->physics_scene_handle);
    scene->physics_scene_handle = ObjectHandle(new PhysicsScene("plain"));
    delete hitting;
    EXPECT_FALSE(core().update_aim_point("aim"));

    scene->current_camera = -1;
    EXPECT_FALSE(core().update_aim_point("aim"));
    // An exact comparison is right here, because a failed update must not write the pose at all.
    EXPECT_EQ(pose_of("aim").position.x, before);
}

}  // namespace

}  // namespace game_scene_aim_test
