#include "core/character/camera/camera_auto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character_settings.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "support/camera_area_scene.h"
#include "support/log_capture.h"
#include "support/test_objects.h"
#include "support/wall_physics.h"

namespace {

using Texts = std::vector<std::string>;

class AreaGame : public CameraServices {
public:
    // The pointer leads into the member string and is good until the mask is next assigned.
    const char* camera_mask() override { return mask.c_str(); }
    WaypointData* scene_waypoints() override { return waypoints; }

    std::string mask = "auto";
    WaypointData* waypoints = nullptr;
};

class AreaWorld : public CameraControllerServices {
public:
    ObjectHandle main_character() override { return main; }
    PhysicsScene* physics_scene() override { return physics; }

    ObjectHandle main;
    // Null means that the flyer casts no ray against walls.
    PhysicsScene* physics = nullptr;
};

// The cursor ray runs straight down onto the floor point the test chooses;
// without a point it hits nothing.
class CursorServices : public SceneServices {
public:
    bool cursor_ray(Scene&, Vector3& origin, Vector3& direction) override {
        // The ray starts at height 10 and the hit below is reported at distance 10, so it ends on
        // the floor at height 0, right under the chosen point.
        origin = {cursor.x, 10, cursor.z};
        direction = {0, -1, 0};
        return true;
    }
    float raycast_closest(GameObject&, const Vector3&, const Vector3&, float maximum, uint32_t,
                          Vector3&) override {
        // Returning the full range stands for a ray that hit nothing.
        return has_cursor ? 10.0f : maximum;
    }

    Vector3 cursor = {};
    bool has_cursor = false;
};

float horizontal_distance(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

Vector3 flat_unit(const Vector3& v) {
    // The vector needs some horizontal length: a vertical one would divide by zero.
    const float length = std::hypot(v.x, v.z);
    return {v.x / length, 0, v.z / length};
}

class CameraAutoTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        // The settings are global, so they go back to their defaults here and again in TearDown; a
        // test may change them freely without touching the next.
        character_settings().camera = CameraSettings();
        hero = new TestObject("hero");
        hero->world = std::make_unique<Matrix4x3>(Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}});
        GameObject::get_handle(hero, world.main);
        game.waypoints = &scene.waypoints;
        new_camera();
    }
    void TearDown() override {
        // The camera goes first, while the services and the object repository it was made with are
        // still there.
        camera.reset();
        character_settings().camera = CameraSettings();
        ObjectRepositoryFixture::TearDown();
    }

    // Two areas side by side: the hall (0..10) with two cameras, the cellar
    // (20..30) with one.
    void two_areas() {
        scene.add_area("2d:hall#1", 0, 0, 10, 10);
        scene.add_area("2d:cellar", 20, 0, 30, 10);
        scene.add_camera("2d>hall.a", {2, 3, -5});
        scene.add_camera("2d>hall.b", {8, 3, -5});
        scene.add_camera("2d>cellar.a", {25, 3, -5});
    }

    // A scene camera as the scene's push leaves it: its automatic camera starts with a cut.
    void new_camera(Scene* scene_of_camera = nullptr) {
        camera = std::make_unique<SceneCamera>(scene_of_camera, "main");
        camera->auto_camera->reset();
    }

    void stand(float x, float z) { hero->world->position = {x, 0, z}; }
    Vector3 hero_at() const { return hero->world->position; }

    // One frame, a thirtieth of a second after the last.
    bool step() {
        seconds += 1.0 / 30.0;
        CurrentTime time(0.0);
        time.game.time = seconds;
        time.real.time = seconds;
        // The update works on a copy that starts from the camera's present pose, and only a
        // successful one is written back. After a failure the copy can still be compared with the
        // camera's pose.
        pose = camera->pose;
        const bool done = automatic().update(pose, time);
        if (done) camera->pose = pose;
        return done;
    }

    CameraAuto& automatic() { return *camera->auto_camera; }

    // The calls posted to the scripts since the last look.
    Texts posted() {
        Texts calls;
        // The test does not empty the queue; seen remembers how many entries earlier looks have
        // returned, so a second look without new calls gives an empty list.
        const ScriptEventQueue queue = scripts.engine().queue();
        for (; seen < queue.count(); ++seen) calls.push_back(queue[seen].function_name());
        return calls;
    }

    // Each service stands before the ScopedInstance that installs it. Members are destroyed in
    // reverse order, so the installation ends before the object it points to is gone.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    AreaGame game;
    ScopedInstance<CameraServices> game_installed{&game};
    AreaWorld world;
    ScopedInstance<CameraControllerServices> world_installed{&world};
    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> scripts_installed{&scripts};
    CameraAreaScene scene;
    TestObject* hero = nullptr;
    std::unique_ptr<SceneCamera> camera;
    Matrix4x3 pose = {};
    double seconds = 100;
    int32_t seen = 0;
};

// ---- Areas and the camera choice

TEST_F(CameraAutoTest, LooksAtTheCharacterFromTheNearestCameraOfItsAreaKeepingTheDesignedPitch) {
    two_areas();
    // Measured on the floor, hall.b at (8, -5) is about 9.1 away and hall.a at (2, -5) about 10.5,
    // so hall.b is the nearest.
    stand(7.3f, 4.1f);

    ASSERT_TRUE(step());

    // The key is built from the volume name 2d:hall#1: the colon becomes > and the number after #
    // is dropped.
    EXPECT_STREQ(automatic().current_area.c_str(), "2d>hall");
    EXPECT_STREQ(automatic().current.camera.name.c_str(), "2d>hall.b");
    EXPECT_NEAR(pose.position.x, 8, 1e-5);
    EXPECT_NEAR(pose.position.z, -5, 1e-5);
    // The view (-z) turns horizontally toward the character and keeps the waypoint's pitch.
    const Vector3 view = {-pose.z_axis.x, -pose.z_axis.y, -pose.z_axis.z};
    const Vector3 toward = flat_unit(vec3_sub(hero_at(), Vector3{8, 3, -5}));
    const Vector3 flat = flat_unit(view);
    EXPECT_NEAR(flat.x, toward.x, 1e-4);
    EXPECT_NEAR(flat.z, toward.z, 1e-4);
    // The designed view (0, -0.3, 1) has a height of about -0.287 at unit length, and turning
    // toward the character must leave that number alone.
    EXPECT_NEAR(view.y, CameraAreaScene::unit({0, -0.3f, 1}).y, 1e-4);
    // A level x axis means the picture does not roll; the two dot products check that the axes are
    // still at right angles after the turn.
    EXPECT_NEAR(pose.x_axis.y, 0, 1e-5);
    EXPECT_NEAR(vec3_dot(pose.x_axis, pose.z_axis), 0, 1e-5);
    EXPECT_NEAR(vec3_dot(pose.y_axis, pose.z_axis), 0, 1e-5);
}

TEST_F(CameraAutoTest, TheChoiceSkipsRailPartnersAndCamerasAtTheCharacterAmongSeveral) {
    // This local hides the fixture's object of the same name; stand still moves the object. At x 5
    // the cameras at x 2 and x 8 are both exactly 3 to the side, which makes the tie of the first
    // case.
    const Vector3 hero = {5, 0, 4.1f};
    // The skipping rules hold while there are several cameras: a rail partner or a camera at
    // distance 0 is still taken when it is the area's only one. The area key is compared as a
    // plain prefix, so 2d>hall also matches 2d>hallway.b, while 2d>cellar.b at the same spot does
    // not count.
    const struct Case {
        const char* what;
        std::vector<std::pair<const char*, Vector3>> cameras;
        const char* chosen;
    } cases[] = {
        {"ties keep the earlier", {{"2d>hall.a", {2, 3, -5}}, {"2d>hall.b", {8, 3, -5}}}, "2d>hall.a"},
        {"nearest wins", {{"2d>hall.a", {2, 3, -5}}, {"2d>hall.b", {6, 3, -5}}}, "2d>hall.b"},
        {"a rail partner is never chosen",
         {{"2d>hall.a", {2, 3, -9}}, {"2d>hall.b.pair", {5, 1, 4}}},
         "2d>hall.a"},
        {"distance 0 is never chosen", {{"2d>hall.a", {2, 3, -9}}, {"2d>hall.b", hero}}, "2d>hall.a"},
        {"a lone camera at the character serves", {{"2d>hall.a", hero}}, "2d>hall.a"},
        {"a lone rail partner serves", {{"2d>hall.a.pair", {2, 3, -5}}}, "2d>hall.a.pair"},
        {"cameras of other areas do not count",
         {{"2d>hall.a", {2, 3, -9}}, {"2d>cellar.b", {5, 1, 3}}},
         "2d>hall.a"},
        {"the area key is a plain prefix",
         {{"2d>hall.a", {2, 3, -9}}, {"2d>hallway.b", {5, 1, 3}}},
         "2d>hallway.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraAreaScene local;
        local.add_area("2d:hall", 0, 0, 10, 10);
        for (const auto& entry : c.cameras) local.add_camera(entry.first, entry.second);
        // The waypoints belong to this case, so the game is pointed at them before the step, and a
        // new camera starts without the choice of the case before.
        game.waypoints = &local.waypoints;
        new_camera();
        stand(hero.x, hero.z);

        ASSERT_TRUE(step());
        EXPECT_STREQ(automatic().current.camera.name.c_str(), c.chosen);
    }
}

TEST_F(CameraAutoTest, WalkingIntoTheSecondAreaChangesTheCameraAndTellsTheScripts) {
    two_areas();
    stand(7.3f, 4.1f);
    ASSERT_TRUE(step());
    EXPECT_EQ(posted(), Texts{"signal_area_camera_changed"});
    ASSERT_TRUE(step());
    // Without a scene the cursor points at nothing: the hint's leave report, one frame late.
    EXPECT_EQ(posted(), Texts{"signal_cursor_hint_leave"});

    // This point lies in the cellar, whose x range is 20 to 30, so the next step changes both area
    // and camera.
    stand(24.1f, 3.2f);
    ASSERT_TRUE(step());

    EXPECT_EQ(posted(), Texts{"signal_area_camera_changed"});
    EXPECT_STREQ(automatic().current_area.c_str(), "2d>cellar");
    EXPECT_STREQ(automatic().current.camera.name.c_str(), "2d>cellar.a");
    EXPECT_NEAR(pose.position.x, 25, 1e-5);
    ASSERT_TRUE(step());
    // The change is reported once, on the frame it happens; standing still posts nothing more.
    EXPECT_EQ(posted(), Texts{});
}

TEST_F(CameraAutoTest, OverlappingAreasKeepTheCurrentOneAndLeavingAllKeepsTheLast) {
    scene.add_area("2d:hall", 0, 0, 10, 10);
    scene.add_area("2d:annex", 8, 0, 18, 10);
    scene.add_camera("2d>hall.a", {2, 3, -5});
    scene.add_camera("2d>annex.a", {15, 3, -5});
    // The hall covers x 0 to 10 and the annex 8 to 18, so x 9.2 lies in both. Coming from the hall
    // it stays the hall, coming back from x 14.1 it stays the annex. At x 40 the character is in
    // neither: the answer is false, but the annex and its camera are kept.
    const struct Step {
        Vector3 at;
        const char* area;
        bool inside;
    } walk[] = {
        {{3, 0, 4.1f}, "2d>hall", true},      {{9.2f, 0, 3.3f}, "2d>hall", true},
        {{14.1f, 0, 3.3f}, "2d>annex", true}, {{9.2f, 0, 3.3f}, "2d>annex", true},
        {{40, 0, 41}, "2d>annex", false},
    };
    for (const Step& s : walk) {
        SCOPED_TRACE(std::to_string(s.at.x));
        stand(s.at.x, s.at.z);
        CurrentTime time(0.0);
        // The scripts' area question runs the same update on a scratch pose.
        EXPECT_EQ(camera->test_area(*hero->world, time), s.inside);
        EXPECT_STREQ(automatic().current_area.c_str(), s.area);
        EXPECT_STREQ(automatic().last_area.c_str(), s.area);
        EXPECT_STREQ(automatic().current.camera.name.c_str(), (std::string(s.area) + ".a").c_str());
    }
}

TEST_F(CameraAutoTest, TheMaskChoosesTheVolumesThatCount) {
    scene.add_area("2d:hall", 0, 0, 10, 10);
    scene.add_area("2d+cellar:stairs#a", 20, 0, 30, 10);
    scene.add_area("2d+roof:top", 40, 0, 50, 10);
    scene.add_camera("2d>hall.a", {2, 3, -5});
    scene.add_camera("2d>cellar:stairs.a", {22, 3, -5});
    scene.add_camera("2d>roof:top.a", {42, 3, -5});
    const Vector3 hall = {3, 0, 4.1f}, cellar = {23, 0, 4.1f}, roof = {43, 0, 4.1f};
    // With auto, volumes that have no +name before the colon count; any other entry picks the
    // volumes with that name. Entries are split by semicolons, and an empty entry ends the list:
    // cellar;;roof finds the cellar but not the roof.
    const struct Case {
        const char* mask;
        Vector3 at;
        const char* area;  // empty: the character is in no counted area
    } cases[] = {
        {"auto", hall, "2d>hall"},
        {"auto", cellar, ""},
        {"cellar", cellar, "2d>cellar:stairs"},
        {"cellar", hall, ""},
        {"cellar;roof", roof, "2d>roof:top"},
        {"cellar;;roof", cellar, "2d>cellar:stairs"},
        {"cellar;;roof", roof, ""},
        {"cellar;auto", cellar, "2d>cellar:stairs"},
        {"cellar;auto", hall, "2d>hall"},
        {"cellar;auto", roof, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.at.x));
        // An old camera would keep its last area when the character is in none, so the empty keys
        // expected here need a new one.
        new_camera();
        game.mask = c.mask;
        stand(c.at.x, c.at.z);

        EXPECT_EQ(step(), *c.area != '\0');
        EXPECT_EQ((automatic().flags & CameraAuto::kInArea) != 0, *c.area != '\0');
        EXPECT_STREQ(automatic().current_area.c_str(), c.area);
    }
}

TEST_F(CameraAutoTest, AreaKeysTakeTheVolumeNameUpToALaterHash) {
    // The longest name leaves 124 characters after "2d:", so the key always fits.
    const std::string long_part(124, 'x');
    // The name is cut at the first # that is not its very first character: a#b#c gives a, but
    // #hall stays whole. The long case makes a key of 3 + 124 = 127 characters, and logged is
    // false in all rows, so the buffer message must not appear.
    const struct Case {
        std::string volume;
        std::string key;
        bool logged;
    } cases[] = {
        {"2d:hall#1", "2d>hall", false},
        {"2d:a#b#c", "2d>a", false},
        {"2d:#hall", "2d>#hall", false},
        {"2d:hall", "2d>hall", false},
        {"2d:" + long_part, "2d>" + long_part, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        CameraAreaScene local;
        local.add_area(c.volume.c_str(), 0, 0, 10, 10);
        game.waypoints = &local.waypoints;
        new_camera();
        // The log runs on over the cases, so just the messages added by this step are counted.
        const size_t before = log.count("Can't add string to start : Out of pre-allocated buffer size");
        stand(3, 4.1f);

        // No camera waypoint is placed and the result of the step is not checked; the key is what
        // matters here.
        step();
        EXPECT_EQ(automatic().current_area.str(), c.key);
        EXPECT_EQ(log.count("Can't add string to start : Out of pre-allocated buffer size") - before,
                  c.logged ? 1u : 0u);
    }
}

TEST_F(CameraAutoTest, AnEmptyMaskAndMissingWaypointsAreReportedOnceUntilAListIsBuilt) {
    two_areas();
    stand(7.3f, 4.1f);
    const char* empty_mask = "AutoCamera mask MUST be defined. NOW MASK IS EMPTY.";
    const char* no_waypoints = "CameraAuto: Waypoint not loaded. Fail to build current camera's list";

    game.mask = "";
    // An empty mask fails on both frames but is logged on the first alone, so a lasting fault does
    // not fill the log.
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
    EXPECT_EQ(log.count(empty_mask), 1u);

    game.mask = "auto";
    // This step succeeds and builds a list, after which a new failure may be reported again, also
    // just once.
    ASSERT_TRUE(step());
    game.waypoints = nullptr;
    const Matrix4x3 before = camera->pose;
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
    EXPECT_EQ(log.count(no_waypoints), 1u);
    EXPECT_EQ(std::memcmp(&pose, &before, sizeof(pose)), 0) << "a failed update leaves the pose";
    // Two errors over four failed steps: one for the mask and one for the waypoints.
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 2u);
}

TEST_F(CameraAutoTest, WithoutAMainCharacterThereIsNoPose) {
    two_areas();
    // An empty handle stands for a game without a main character; the update must fail and leave
    // the in-area flag unset.
    world.main = ObjectHandle();
    EXPECT_FALSE(step());
    EXPECT_EQ(automatic().flags & CameraAuto::kInArea, 0u);
}

// ---- The cursor hint

TEST_F(CameraAutoTest, CursorHintSignalsFollowTheCursorOneUpdateLate) {
    CursorServices cursor;
    ScopedInstance<SceneServices> cursor_installed{&cursor};
    Scene room("room");
    room.physics_scene_handle = ObjectHandle(new TestObject("physics", kObjectPhysicsScene));
    new_camera(&room);
    two_areas();
    stand(7.3f, 4.1f);

    // The flag read by cursor_in_current_area changes in the same frame as the cursor, the signal
    // follows a frame later: the cursor reaches the cellar in the third frame and enter is posted
    // in the fourth. The flag is also true when the cursor hits nothing or lies outside all areas,
    // so moving to (50, 50) in the last frame posts nothing.
    const struct Frame {
        bool has_cursor;
        Vector3 cursor;
        Texts hints;
        bool no_hint_after;
    } frames[] = {
        {true, {3, 0, 4.1f}, {}, true},
        {true, {3, 0, 4.1f}, {"signal_cursor_hint_leave"}, true},
        {true, {23, 0, 4.1f}, {}, false},
        {true, {23, 0, 4.1f}, {"signal_cursor_hint_enter"}, false},
        {true, {23, 0, 4.1f}, {}, false},
        {false, {}, {}, true},
        {false, {}, {"signal_cursor_hint_leave"}, true},
        {true, {50, 0, 50}, {}, true},
    };
    int32_t index = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(index++);
        cursor.has_cursor = f.has_cursor;
        cursor.cursor = f.cursor;
        ASSERT_TRUE(step());
        Texts hints;
        // The first step also reports the choice of a camera, which is left out so that the hints
        // can be compared alone.
        for (const std::string& call : posted())
            if (call != "signal_area_camera_changed") hints.push_back(call);
        EXPECT_EQ(hints, f.hints);
        EXPECT_EQ(camera->cursor_in_current_area(), f.no_hint_after);
    }
    // The camera was made with a pointer to the room, a local that is gone before TearDown runs,
    // so the camera has to go first.
    camera.reset();
    room.release();
}

// ---- Poses

TEST_F(CameraAutoTest, TheScaleAfterEqualsPullsALookAtCameraBackAlongItsView) {
    const Vector3 at = {2, 3, -5};
    // The number after = is a distance, and a comma serves as the decimal point, so 0,5 means a
    // half. The camera moves away from the character along the line between them: at 2.5 the line
    // is about 10.95 long, and x goes from 2 to 2 - 2.5 * 5.3 / 10.95, about 0.79.
    const struct Case {
        const char* name;
        float back;
    } cases[] = {{"2d>hall.a", 0}, {"2d>hall.a=2.5", 2.5f}, {"2d>hall.a=0,5", 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraAreaScene local;
        local.add_area("2d:hall", 0, 0, 10, 10);
        local.add_camera(c.name, at);
        game.waypoints = &local.waypoints;
        new_camera();
        stand(7.3f, 4.1f);

        ASSERT_TRUE(step());
        const Vector3 away = CameraAreaScene::unit(vec3_sub(at, hero_at()));
        EXPECT_NEAR(pose.position.x, at.x + c.back * away.x, 1e-4);
        EXPECT_NEAR(pose.position.y, at.y + c.back * away.y, 1e-4);
        EXPECT_NEAR(pose.position.z, at.z + c.back * away.z, 1e-4);
    }
}

TEST_F(CameraAutoTest, TheLookTargetRunsAheadOfTheCharacterWithTheCameraDistance) {
    const Vector3 at = {2, 3, -5};
    const float distance = std::hypot(7.3f - 2, 4.1f + 5);
    // The lead is the coefficient times the camera's floor distance less 1, with the distance
    // capped at the range. The distance is about 10.5, so a half gives about 4.8; capped at 5 it
    // gives 0.5 * 4 = 2. A range of 0.5 would make the lead negative, and it stays at 0 instead.
    const struct Case {
        float coefficient;
        float max_range;
        float ahead;
    } cases[] = {
        {0, 25, 0},
        {0.5f, 25, 0.5f * (distance - 1)},
        {0.5f, 5, 0.5f * (5 - 1)},
        {0.5f, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.coefficient) + " " + std::to_string(c.max_range));
        character_settings().camera.eye_offset_coeff = c.coefficient;
        character_settings().camera.eye_offset_max_range = c.max_range;
        CameraAreaScene local;
        local.add_area("2d:hall", 0, 0, 10, 10);
        local.add_camera("2d>hall.a", at);
        game.waypoints = &local.waypoints;
        new_camera();
        stand(7.3f, 4.1f);
        // The character faces +x.
        ASSERT_TRUE(step());

        EXPECT_NEAR(automatic().look_target.x, 7.3f + c.ahead, 1e-4);
        EXPECT_NEAR(automatic().look_target.z, 4.1f, 1e-4);
        // The view must aim at the shifted target and not at the character, so the direction is
        // taken from look_target. Both sides are flattened, since the pitch comes from the
        // waypoint.
        const Vector3 toward = flat_unit(vec3_sub(automatic().look_target, at));
        const Vector3 view = flat_unit({-pose.z_axis.x, 0, -pose.z_axis.z});
        EXPECT_NEAR(view.x, toward.x, 1e-4);
        EXPECT_NEAR(view.z, toward.z, 1e-4);
    }
}

TEST_F(CameraAutoTest, AFixedCameraKeepsItsPlaceAndLooksAlongItsReversedZRow) {
    scene.add_area("2d:hall", 0, 0, 10, 10);
    // The waypoint looks along +x while the character stands elsewhere. The view runs along -z, so
    // a z axis of x -1 shows that the camera was not turned toward the character.
    X4Pose_Camera* fixed = scene.add_camera("2d>hall.a.fixed", {2, 3, -5}, {1, 0, 0});
    stand(7.3f, 4.1f);

    ASSERT_TRUE(step());
    EXPECT_NEAR(pose.position.x, 2, 1e-6);
    EXPECT_NEAR(pose.z_axis.x, -1, 1e-6);
    EXPECT_NEAR(pose.x_axis.z, fixed->pose.x_axis.z, 1e-6);
}

TEST_F(CameraAutoTest, TheRailPartnerNeedsALongEnoughNameAndACameraWaypoint) {
    // A camera named .line looks for its rail end under the same name with .pair in place of the
    // ending. A point waypoint of that name is not taken, which leaves rail_end empty, though the
    // choice is still of the rail kind.
    const struct Case {
        const char* what;
        const char* rail;
        const char* partner;  // a camera waypoint, null for none
        const char* point;    // a point waypoint, null for none
        const char* rail_end;
    } cases[] = {
        {"camera partner", "2d>hall.line", "2d>hall.pair", nullptr, "2d>hall.pair"},
        {"point partner", "2d>hall.line", nullptr, "2d>hall.pair", ""},
        // Its scale text "1.line" is no number: only the missing rail is checked.
        {"name up to '=' shorter than the kind ending", "2d>=1.line", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraAreaScene local;
        // The bare volume name gives the key 2d>, a prefix of all the camera names in the table,
        // so one area serves the three cases.
        local.add_area("2d:", 0, 0, 10, 10);
        local.add_camera(c.rail, {0, 3, -5});
        if (c.partner) local.add_camera(c.partner, {10, 3, -5});
        if (c.point) local.add_point(c.point, {10, 3, -5});
        game.waypoints = &local.waypoints;
        new_camera();
        stand(7.3f, 4.1f);

        ASSERT_TRUE(step());
        EXPECT_STREQ(automatic().current.camera.name.c_str(), c.rail);
        EXPECT_EQ(automatic().current.kind, CameraChoice::kRail);
        EXPECT_STREQ(automatic().current.rail_end.name.c_str(), c.rail_end);
        if (std::strchr(c.rail, '=')) continue;
        if (*c.rail_end) {
            // The rail runs from x 0 to x 10 at z -5, so its nearest point to a character at x 7.3
            // is at x 7.3 as well.
            EXPECT_NEAR(pose.position.x, 7.3f, 1e-4) << "the rail point nearest the character";
        } else {
            // No rail: a look-at camera from the waypoint itself.
            EXPECT_NEAR(pose.position.x, 0, 1e-6);
            EXPECT_NEAR(pose.position.z, -5, 1e-6);
            const Vector3 toward = flat_unit(vec3_sub(hero_at(), Vector3{0, 3, -5}));
            EXPECT_NEAR(-pose.z_axis.x / std::hypot(pose.z_axis.x, pose.z_axis.z), toward.x, 1e-4);
        }
    }
}

TEST_F(CameraAutoTest, ARailCameraTrailsTheCharacterByTheRopeAndStopsAtTheRailEnds) {
    scene.add_area("2d:hall", 0, 0, 30, 10);
    X4Pose_Camera* rail = scene.add_camera("2d>hall.line", {0, 3, -5});
    // Its own end pose: the rail runs to x 10.
    rail->pose2 = CameraAreaScene::frame({10, 3, -5}, {0, 0, 1});
    stand(4.1f, 3.3f);
    // The first update is a cut: the camera appears beside the character at x 4.1 without
    // trailing. The distance includes the height: 3 up and 3.3 + 5 = 8.3 across.
    ASSERT_TRUE(step());
    EXPECT_NEAR(pose.position.x, 4.1f, 1e-4);
    EXPECT_STREQ(automatic().current.rail_end.name.c_str(), "2d>hall.line");
    EXPECT_NEAR(automatic().current.distance, std::hypot(3.0f, 8.3f), 1e-4);

    stand(7.6f, 3.3f);
    // 600 frames are 20 seconds, time enough to settle. The rope is 1 long, so the camera comes to
    // rest at 7.6 - 1 = 6.6.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(step());
    EXPECT_NEAR(pose.position.x, 6.6f, 1e-3) << "one rope length behind";

    // A rope length behind the character would be x 19.3, far past the rail, so the camera stops
    // at its end, x 10.
    stand(20.3f, 3.3f);
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(step());
    EXPECT_NEAR(pose.position.x, 10, 1e-4);
}

TEST_F(CameraAutoTest, AnAreaWithoutCamerasUsesTheFlyerWithinItsDistanceBand) {
    scene.add_area("2d:field", -100, -100, 100, 100);
    stand(3, 4.1f);
    ASSERT_TRUE(step());
    EXPECT_STREQ(automatic().current.camera.name.c_str(), "flyer_camera");
    EXPECT_EQ(automatic().current.kind, CameraChoice::kFlyer);
    EXPECT_EQ(automatic().current.scale, 1.0f);
    // It starts behind the character (facing +x) at the far limit.
    EXPECT_NEAR(automatic().active_camera.pose.position.x, 3 - 1.5f, 1e-5);

    // Stand, walk away, turn, then walk back through the flyer.
    const struct Leg {
        int frames;
        Vector3 step;
    } legs[] = {
        {20, {0, 0, 0}}, {100, {0.05f, 0, 0}}, {100, {0, 0, 0.05f}}, {100, {-0.05f, 0, 0}}, {60, {0, 0, 0}}};
    for (const Leg& leg : legs) {
        for (int i = 0; i < leg.frames; ++i) {
            const Vector3 at = vec3_add(hero_at(), leg.step);
            stand(at.x, at.z);
            ASSERT_TRUE(step());
            // Measured from active_camera, as the resulting pose is pulled back by the scale of 1
            // and would lie outside the band. The band is 0.8 to 1.5, with one walking step of
            // 0.05 allowed on either side.
            const float distance = horizontal_distance(automatic().active_camera.pose.position, hero_at());
            ASSERT_GE(distance, 0.8f - 0.05f) << "frame " << i;
            ASSERT_LE(distance, 1.5f + 0.05f) << "frame " << i;
        }
    }
    EXPECT_STREQ(automatic().current.camera.name.c_str(), "flyer_camera");
}

TEST_F(CameraAutoTest, TheFlyersWallRayKeepsItOffTheWallItHits) {
    character_settings().camera.flyer_physics_test = true;
    scene.add_area("2d:field", -100, -100, 100, 100);
    // The flyer starts 1.5 behind the character (facing +x), pulled back 1 more
    // before the ray: 2.5 from the character, the ray reaching 0.5 further.
    // Without an offset it still stays off the wall behind it by a small gap.
    const struct Case {
        const char* what;
        bool physics;
        float wall;
        float x;
        float offset;
    } cases[] = {
        {"no physics scene", false, 0, 0.5f, 0.5f},
        {"nothing hit", true, 1000, 0.5f, 0.5f},
        {"a wall within reach", true, 1.2f, 2.3f, 0.5f},
        {"a wall nearer than the offset", true, 0.3f, 3, 0.5f},
        {"no offset", true, 1.2f, 1.9f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        character_settings().camera.flyer_physics_offset = c.offset;
        WallPhysics wall;
        wall.wall = c.wall;
        world.physics = c.physics ? &wall : nullptr;
        new_camera();
        stand(3, 4.1f);

        ASSERT_TRUE(step());
        EXPECT_NEAR(pose.position.x, c.x, 1e-4);
        EXPECT_NEAR(pose.position.z, 4.1f, 1e-4);
        if (c.physics) {
            // The ray runs from the character out to the camera, along -x. It reaches past the
            // camera by the offset, so a wall close behind the camera is found too.
            EXPECT_NEAR(wall.ray_origin.x, 3, 1e-5);
            EXPECT_NEAR(wall.ray_direction.x, -1, 1e-5);
            EXPECT_NEAR(wall.ray_maximum, 2.5f + c.offset, 1e-5);
            EXPECT_EQ(wall.ray_mask, 129u);
        }
        // The wall lives for one pass of the loop, so its pointer is taken back before it goes.
        world.physics = nullptr;
    }
}

// ---- Saves

TEST_F(CameraAutoTest, SaveLoadSaveGivesTheSameBytes) {
    two_areas();
    stand(7.3f, 4.1f);
    // Several frames and a change of area come before saving, so the record holds values that a
    // fresh camera does not have.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(step());
    stand(24.1f, 3.2f);
    ASSERT_TRUE(step());

    MemoryStream first;
    const int32_t written = automatic().save(first);
    ASSERT_GT(written, 0);
    ASSERT_EQ(written, first.size());

    CameraAuto loaded;
    // The stream stands at its end after writing and is rewound for the load, which must read
    // exactly as many bytes as were written.
    first.set_position(0);
    ASSERT_EQ(loaded.load(first), written);
    EXPECT_EQ(loaded.flags, automatic().flags);
    EXPECT_STREQ(loaded.current_area.c_str(), "2d>cellar");
    EXPECT_STREQ(loaded.last_area.c_str(), "2d>cellar");
    EXPECT_EQ(loaded.current.index, automatic().current.index);

    MemoryStream second;
    ASSERT_EQ(loaded.save(second), written);
    // Comparing the bytes of a second save covers the stored fields that are not compared one by
    // one above.
    EXPECT_EQ(std::memcmp(first.buffer(), second.buffer(), static_cast<size_t>(written)), 0);
}

// A saved automatic camera whose numbers no update could have made is refused
// whole, nothing of it kept.
TEST_F(CameraAutoTest, LoadRefusesRecordsWithImpossibleValues) {
    const float nan = std::nanf("");
    // Each row spoils one value of a camera that was loaded whole and names the one error expected
    // for it. Saving does not check the values, so the damage reaches the stream and the load has
    // to find it.
    const struct {
        const char* label;
        std::function<void(CameraAuto&)> damage;
        const char* logged;
    } cases[] = {
        {"camera limits", [&](CameraAuto& c) { c.active_camera.limits[1][2] = nan; },
         "Can't load the automatic camera: a camera holds values that are not numbers"},
        {"rail end range", [&](CameraAuto& c) { c.active_rail_end.max_range = INFINITY; },
         "Can't load the automatic camera: a camera holds values that are not numbers"},
        {"second pose", [&](CameraAuto& c) { c.current.camera.pose2.position.x = nan; },
         "Can't load the automatic camera: a camera holds values that are not numbers"},
        {"last position", [&](CameraAuto& c) { c.last_position.y = nan; },
         "Can't load the automatic camera: the chosen camera's place holds values that are not numbers"},
        {"distance", [&](CameraAuto& c) { c.current.distance = nan; },
         "Can't load the automatic camera: the chosen camera's place holds values that are not numbers"},
        {"kind", [&](CameraAuto& c) { c.current.kind = 9; },
         "Can't load the automatic camera: the chosen camera is of no kind"},
        {"index", [&](CameraAuto& c) { c.current.index = -5; },
         "Can't load the automatic camera: the chosen camera has no place in the list"},
    };
    two_areas();
    stand(7.3f, 4.1f);
    ASSERT_TRUE(step());
    MemoryStream sound;
    ASSERT_GT(automatic().save(sound), 0);
    // This capture hides the fixture's own and is cleared before each load, so the list must hold
    // exactly the one message of the case.
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CameraAuto source;
        // Loading moves the position forward, so the same good record is rewound for each case.
        sound.set_position(0);
        ASSERT_GT(source.load(sound), 0);
        c.damage(source);
        MemoryStream damaged;
        ASSERT_GT(source.save(damaged), 0);
        damaged.set_position(0);
        log.logger().clear();

        CameraAuto loaded;
        EXPECT_LT(loaded.load(damaged), 0);
        EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{c.logged});
        // These are the values of a fresh camera. They are checked in all cases, whichever field
        // was spoiled, since a refused load must leave nothing behind.
        EXPECT_EQ(loaded.current.index, -1);
        EXPECT_TRUE(std::isfinite(loaded.last_position.y));
        EXPECT_TRUE(std::isfinite(loaded.active_camera.limits[1][2]));
    }
}

TEST_F(CameraAutoTest, LoadRefusesStoredAreasLongerThanTheField) {
    two_areas();
    stand(7.3f, 4.1f);
    ASSERT_TRUE(step());
    MemoryStream saved;
    ASSERT_GT(automatic().save(saved), 0);
    // The current area's length follows the flags and the two camera records.
    MemoryStream probe;
    // The flags take 4 bytes, and a scratch save of one camera record tells its size, so the
    // offset follows the record's layout.
    const int32_t area_at = 4 + 2 * automatic().active_camera.save_data(probe);
    std::string bytes(reinterpret_cast<const char*>(saved.buffer()), static_cast<size_t>(saved.size()));
    // The two bytes are the length of 2d>hall, 7, with the low byte first. This confirms the
    // offset before bytes are replaced there.
    ASSERT_EQ(bytes.substr(static_cast<size_t>(area_at), 2), std::string("\x07\x00", 2));

    // 127 is the longest text the field takes, 128 is one too many, and 600 needs both length
    // bytes: 0x58 and then 0x02.
    for (const uint16_t length : {uint16_t(127), uint16_t(128), uint16_t(600)}) {
        SCOPED_TRACE(length);
        std::string damaged = bytes.substr(0, static_cast<size_t>(area_at));
        damaged += static_cast<char>(length & 0xff);
        damaged += static_cast<char>(length >> 8);
        damaged += std::string(length, 'k');
        // Goes on after the old length of 2 bytes and its 7 characters, so the rest of the record
        // is unchanged and the area's text is all that can make the load fail.
        damaged += bytes.substr(static_cast<size_t>(area_at) + 2 + 7);
        MemoryStream stream;
        stream.wrap(damaged.data(), static_cast<int32_t>(damaged.size()));
        CameraAuto loaded;
        const int32_t read = loaded.load(stream);
        if (length <= 127) {
            // The longest allowed text must be read to the end of the record and not be cut short.
            EXPECT_EQ(read, static_cast<int32_t>(damaged.size()));
            EXPECT_EQ(loaded.current_area.length(), 127u);
        } else {
            EXPECT_LT(read, 0);
            EXPECT_TRUE(loaded.current_area.empty());
        }
    }
}

}  // namespace
