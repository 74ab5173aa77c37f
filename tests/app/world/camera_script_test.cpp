// The scene camera's shots, areas and automatic camera as the scripts drive
// them through the game: "game:camera", "world.camera_mask",
// "world:getCursorInCurrentArea" and "Object:isInCameraArea".

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/character/camera/camera_auto.h"
#include "core/character/camera/camera_stack.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"
#include "support/world_doubles.h"

namespace {

constexpr double kFrame = 0.1;
constexpr float kNear = 1e-4f;

// A recording scene whose waypoint lookups go to its real waypoint set.
class WaypointScene : public RecordingWorldScene {
public:
    using RecordingWorldScene::RecordingWorldScene;
    X4Pose* find_waypoint_of_kind(int32_t kind, const char* name, bool log) override {
        return Scene::find_waypoint_of_kind(kind, name, log);
    }
};

Matrix4x3 rows(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& position) {
    Matrix4x3 pose;
    pose.x_axis = x;
    pose.y_axis = y;
    pose.z_axis = z;
    pose.position = position;
    return pose;
}

// A camera waypoint's pose looks along its z row; the scene camera along its -z row.
// "cam1" looks down -z with a doubled x row, "cam2" looks down -x.
const Matrix4x3 kCam1 = rows({2, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 2, 10});
const Matrix4x3 kCam2 = rows({0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, {6, 3, 4});

void add_camera(WaypointData& data, const char* name, const Matrix4x3& pose) {
    std::unique_ptr<X4Pose> camera = create_pose(X4Pose::kCamera);
    camera->name.assign(name);
    camera->pose = pose;
    ASSERT_TRUE(data.insert(std::move(camera)));
}

// A floor square of side 4 at height 0 from (x, 0, 0).
void add_area(WaypointData& data, const char* name, float x) {
    std::unique_ptr<X4Pose> made = create_pose(X4Pose::kVolume);
    auto& area = static_cast<X4Pose_Volume&>(*made);
    area.name.assign(name);
    area.pose = rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x + 2, 0, 2});
    for (const Vector3& corner :
         {Vector3{x, 0, 0}, Vector3{x + 4, 0, 0}, Vector3{x + 4, 0, 4}, Vector3{x, 0, 4}})
        area.points.append(corner);
    ASSERT_TRUE(data.insert(std::move(made)));
}

Vector3 turned(const Vector3& row, float angle, const Vector3& axis) {
    Matrix3x3 rotation;
    matrix3_from_axis_angle(rotation, angle, axis.x, axis.y, axis.z);
    Vector3 out = row;
    vec3_transform_matrix3(out, rotation);
    return out;
}

// The camera pose turned about its own position: yaw about its y row, then
// pitch (upward for a positive value) about its new x row.
Matrix4x3 yawed_and_pitched(Matrix4x3 pose, float yaw, float pitch) {
    const Vector3 up = pose.y_axis;
    for (Vector3* row : {&pose.x_axis, &pose.y_axis, &pose.z_axis}) *row = turned(*row, yaw, up);
    const Vector3 side = pose.x_axis;
    for (Vector3* row : {&pose.x_axis, &pose.y_axis, &pose.z_axis}) *row = turned(*row, -pitch, side);
    return pose;
}

void expect_pose_near(const Matrix4x3& actual, const Matrix4x3& expected, const char* what) {
    for (int32_t row = 0; row < 4; ++row) {
        const Vector3& a = actual.row(row);
        const Vector3& e = expected.row(row);
        EXPECT_NEAR(a.x, e.x, kNear) << what << " row " << row;
        EXPECT_NEAR(a.y, e.y, kNear) << what << " row " << row;
        EXPECT_NEAR(a.z, e.z, kNear) << what << " row " << row;
    }
}

// The engine's scripts over a current recording scene "scene" whose
// waypoints are the camera waypoints "cam1" and "cam2" and two floor areas
// "2d:hall" (x 0..4) and "2d:yard" (x 4..8), each with its camera. Its one
// camera is the active one; the model "hero" is the main character, standing
// in the hall. Every cursor ray meets the scene's physics 4 units out. The
// scripts count the area-camera signals.
class CameraScript : public EngineScriptTest {
protected:
    void SetUp() override {
        EngineScriptTest::SetUp();
        auto data = std::make_unique<WaypointData>();
        add_camera(*data, "cam1", kCam1);
        add_camera(*data, "cam2", kCam2);
        add_area(*data, "2d:hall", 0);
        add_area(*data, "2d:yard", 4);
        add_camera(*data, "2d>hall", rows({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {2, 3, 9}));
        add_camera(*data, "2d>yard", rows({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {6, 3, 9}));
        WaypointDataManager::instance()->find_or_create_instance("scene")->set_data(std::move(data));

        scene = std::make_unique<WaypointScene>(calls);
        camera = std::make_unique<SceneCamera>(scene.get(), "main");
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        scene->physics_scene_handle = ObjectHandle(&scene->physics);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        hero->scene = scene.get();
        hero->world = rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 2.5f});
        scene->main_character_handle = ObjectHandle(hero);
        game_core().cursor_x = 512;
        game_core().cursor_y = 384;
        debug_flags() = kDebugCameraLog;
        ASSERT_TRUE(
            start("area_cameras = 0\n"
                  "function signal_area_camera_changed() area_cameras = area_cameras + 1 end\n"
                  "function signal_cursor_hint_enter() end\n"
                  "function signal_cursor_hint_leave() end\n"));
        SaveGame::instance()->set_current_scene(scene.get());
        ASSERT_TRUE(run("hero = world:object('hero')"));
    }
    void TearDown() override {
        debug_flags() = 0;
        SaveGame::instance()->forget_scenes();
        camera.reset();
        scene.reset();
        EngineScriptTest::TearDown();
    }

    // Frames of kFrame seconds until `seconds` have passed since the last call
    // to restart().
    void play_until(double seconds) {
        while (elapsed + kFrame / 2 < seconds) {
            camera->update(CurrentTime(kFrame));
            elapsed += kFrame;
        }
    }
    void restart() { elapsed = 0; }
    bool stack_playing() { return game_core().has_state_flag(GameCore::kCameraStackPlaying); }
    // The scene camera's pose for a camera waypoint: unit rows, the z row negated.
    static Matrix4x3 camera_pose_of(const Matrix4x3& waypoint) {
        const auto unit = [](const Vector3& v) { return vec3_scaled(v, 1.0f / vec3_length(v)); };
        return rows(unit(waypoint.x_axis), unit(waypoint.y_axis), vec3_scaled(unit(waypoint.z_axis), -1.0f),
                    waypoint.position);
    }
    // The cursor's ray from straight above the floor point meets the floor there.
    void cursor_over(float x, float z) {
        camera->apply_pose(rows({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {x, 4, z}), CurrentTime(0));
    }

    CallList calls;
    std::unique_ptr<WaypointScene> scene;
    std::unique_ptr<SceneCamera> camera;
    RecordingModel* hero = nullptr;
    double elapsed = 0;
};

TEST_F(CameraScript, TwoShotsHoldBlendIntoTheTurnedZoomedShotAndStopByThemselves) {
    LogCapture log;
    restart();
    EXPECT_EQ(eval("game:camera('[3 cam1] 2:0.5[3 .cam2 r10,5 f20]')"), "true");
    EXPECT_TRUE(stack_playing());
    EXPECT_TRUE(log.contains("Set camera mode to [Observer]. Now camera in [Player]"));

    // The first shot holds cam1 for 3 s.
    play_until(1.0);
    expect_pose_near(camera->pose, camera_pose_of(kCam1), "holding cam1");
    play_until(2.9);
    expect_pose_near(camera->pose, camera_pose_of(kCam1), "still cam1");

    // From 3 s to 5 s the camera moves along the line between the two shots.
    play_until(4.0);
    const Vector3 from = kCam1.position, to = kCam2.position;
    const Vector3 way = vec3_sub(to, from), done = vec3_sub(camera->pose.position, from);
    const float share = vec3_dot(done, way) / vec3_dot(way, way);
    EXPECT_GT(share, 0.01f);
    EXPECT_LT(share, 0.99f);
    EXPECT_NEAR(vec3_length(vec3_cross(done, way)), 0.0f, 1e-3f);

    // The blend is over at 5 s: cam2 turned 10 degrees and pitched 5, with the f shot's zoom.
    play_until(5.2);
    const Matrix4x3 turned_cam2 =
        yawed_and_pitched(camera_pose_of(kCam2), 10 * kCameraDegrees, 5 * kCameraDegrees);
    expect_pose_near(camera->pose, turned_cam2, "turned cam2");
    EXPECT_NEAR(camera->zoom, 1.2f, kNear);
    play_until(7.8);
    EXPECT_TRUE(stack_playing());
    expect_pose_near(camera->pose, turned_cam2, "turned cam2 held");

    // The second shot ends at 8 s: the stack stops and the mode is applied again.
    const char* const mode_back = "Set camera mode to [Observer]. Now camera in [Observer]";
    EXPECT_EQ(log.count(mode_back), 0u);
    play_until(8.5);
    EXPECT_FALSE(stack_playing());
    EXPECT_FALSE(camera->stack_blender->playing());
    EXPECT_EQ(log.count(mode_back), 1u);
}

TEST_F(CameraScript, AShotNamingNoCameraWaypointIsReported) {
    LogCapture log;
    EXPECT_EQ(eval("game:camera('[1 nowhere]')"), "true");
    play_until(kFrame);
    EXPECT_TRUE(log.contains("Can't find camera with name [nowhere]"));
}

TEST_F(CameraScript, PoppingTheSceneStopsItsCamerasStacks) {
    EXPECT_EQ(eval("game:camera('[3 cam1]')"), "true");
    play_until(1.0);
    ASSERT_TRUE(camera->stack_blender->playing());

    scene_services().stop_camera(*camera);

    EXPECT_FALSE(camera->stack_blender->playing());
    EXPECT_FALSE(stack_playing());
}

// The mask chooses the areas; the areas tell where the main character stands,
// whichever model asks. (Places on the lines from an area's middle to its
// corners are avoided: the floor's triangles need not hold their edges.)
TEST_F(CameraScript, TheCameraMaskAndTheMainCharactersPlaceDecideIsInCameraArea) {
    struct Case {
        const char* mask;
        Vector3 hero_at;
        const char* in_area;
    };
    const Case cases[] = {
        {"auto", {1, 0, 2.5f}, "true"},         // the hall
        {"auto", {6, 0, 3}, "true"},            // the yard
        {"auto", {20, 0, 20}, "false"},         // outside both
        {"auto", {1, 3, 2.5f}, "false"},        // above the hall's height window
        {"cellar", {1, 0, 2.5f}, "false"},      // only "2d+cellar:" areas take part
        {"cellar;auto", {1, 0, 2.5f}, "true"},  // "auto" among the entries takes all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ASSERT_TRUE(run(std::string("world.camera_mask = '") + c.mask + "'"));
        EXPECT_EQ(eval("world.camera_mask"), c.mask);
        hero->world.position = c.hero_at;
        EXPECT_EQ(eval("hero:isInCameraArea()"), c.in_area) << c.hero_at.x;
    }
}

// The hint is off while the cursor points into the character's area or at no
// area; into the other area it is on.
TEST_F(CameraScript, CursorInCurrentAreaUnlessItPointsIntoAnotherArea) {
    struct Case {
        float x, z;
        const char* in_current;
    };
    const Case cases[] = {
        {1.5f, 0.8f, "true"},   // the hall, where the hero stands
        {6.5f, 1.2f, "false"},  // the yard
        {30, 2, "true"},        // no area
    };
    ASSERT_TRUE(run("world.camera_mask = 'auto'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        cursor_over(c.x, c.z);
        EXPECT_EQ(eval("hero:isInCameraArea()"), "true");
        EXPECT_EQ(eval("world:getCursorInCurrentArea()"), c.in_current);
    }
}

TEST_F(CameraScript, TheAutomaticCameraSignalsTheScriptsWhenTheCharactersAreaCameraChanges) {
    ASSERT_TRUE(run("world.camera_mask = 'auto'; world.camera = World.Auto"));
    play_until(0.5);
    engine().process_events();
    EXPECT_EQ(global("area_cameras"), "1");

    hero->world.position = {6.5f, 0, 1.2f};
    play_until(1.0);
    engine().process_events();
    EXPECT_EQ(global("area_cameras"), "2");

    // Walking within the yard keeps its camera.
    hero->world.position = {7.2f, 0, 3.5f};
    play_until(1.5);
    engine().process_events();
    EXPECT_EQ(global("area_cameras"), "2");
}

// The whole camera record, with the automatic camera in the hall's camera and
// two shots blending, read back into the camera writes the same bytes. (The
// camera keeps its own projection and frustum on loading, so it reads back
// into itself, its shots and automatic camera emptied first.)
TEST_F(CameraScript, SaveLoadSaveOfTheCameraRecordIsByteIdenticalWhileAStackPlays) {
    ASSERT_TRUE(run("world.camera_mask = 'auto'; world.camera = World.Auto"));
    play_until(0.5);
    ASSERT_EQ(camera->auto_camera->flags & CameraAuto::kHasActive, CameraAuto::kHasActive);
    EXPECT_EQ(eval("game:camera('[3 cam1] 2:0.5[3 .cam2 r10,5 f20]')"), "true");
    restart();
    play_until(4.0);
    ASSERT_EQ(camera->stack_blender->items.count(), 2);

    MemoryStream first;
    const int32_t written = camera->save(first);
    ASSERT_GT(written, 0);
    ASSERT_EQ(written, first.size());
    camera->stack_blender->items.free();
    camera->auto_camera->reset();
    first.set_position(0);
    EXPECT_EQ(camera->load(first), written);
    MemoryStream second;
    EXPECT_EQ(camera->save(second), written);

    EXPECT_TRUE(bytes_of(second) == bytes_of(first));
    EXPECT_EQ(camera->stack_blender->items.count(), 2);
    EXPECT_STREQ(camera->auto_camera->current_area.c_str(), "2d>hall");
    EXPECT_STREQ(camera->auto_camera->last_area.c_str(), "2d>hall");
}

}  // namespace
