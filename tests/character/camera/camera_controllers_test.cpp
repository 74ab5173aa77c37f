/*
 * Checks how the camera controllers turn keys, mouse input, character data and walls into camera
 * poses, and how their state survives saving and loading. The fixture installs a clock and stub
 * services; a test fills the stubs, calls an update function with a time from at(), and reads the
 * pose from out or the state from the controllers. Fly speeds, wheel steps and the kept wheel
 * remainder live in fly_state(), outside the fly camera object, so the fixture clears them around
 * each test. Walls come from a physics scene put into the services, and a null one means no
 * collision. The last test needs none of this and calls keep_feet_in_view directly.
 */
#include "core/character/camera/camera_controllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/character/camera/scene_camera.h"
#include "core/character/character_settings.h"
#include "core/character/model_controller.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_scene.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/stub_model_controller.h"
#include "support/test_objects.h"
#include "support/wall_physics.h"

namespace {

// Plays the main character's model controller by returning whatever the test stored in its fields,
// and counts the stop requests so that a test can tell whether a sync reached the character.
class StubController : public StubModelController {
public:
    float get_eye_height() override { return eye_height; }
    Vector3 get_head_point() override { return head_point; }
    // Adds to the position passed in instead of replacing it, so a pose that starts at the origin
    // ends at model_position. The axes are left alone.
    void add_model_position(Matrix4x3& pose) override {
        pose.position = {pose.position.x + model_position.x, pose.position.y + model_position.y,
                         pose.position.z + model_position.z};
    }
    void stop_running() override { ++running_stops; }

    float eye_height = 0;
    Vector3 head_point = {};
    Vector3 model_position = {};
    int running_stops = 0;
};

// Answers the controllers' questions about the scene from plain fields. The null defaults stand
// for no controller, no current camera and no physics scene, so a test sets just the ones it
// needs.
class StubServices : public CameraControllerServices {
public:
    bool scene_loaded() override { return loaded; }
    ObjectHandle main_character() override { return main; }
    ModelController* controller_of(GameObject& /*model*/) override { return controller; }
    SceneCamera* current_camera() override { return camera; }
    PhysicsScene* physics_scene() override { return physics; }
    // Joins the two names with a slash to look the pose up, so an empty bone name finds the entry
    // of the object itself. On a miss it returns false and leaves out untouched.
    bool get_pose(const char* object, const char* bone, Matrix4x3& out) override {
        const auto found = poses.find(std::string(object) + "/" + bone);
        if (found == poses.end()) return false;
        out = found->second;
        return true;
    }

    bool loaded = true;
    ObjectHandle main;
    ModelController* controller = nullptr;
    SceneCamera* camera = nullptr;
    PhysicsScene* physics = nullptr;
    // By "object/bone" ("object/" for the object itself).
    std::map<std::string, Matrix4x3> poses;
};

// Builds an unturned pose, one axis per row. A camera with this pose looks along -z, the opposite
// of the fly camera's start pose.
Matrix4x3 identity_at(const Vector3& position) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position};
}

// How far the view turned from the start pose's +z.
double heading_turn(const Matrix4x3& pose) {
    // The start pose has z axis (0, 0, -1), so for a level view -z_axis.z is the cosine of the
    // turn: 0.8776 gives 0.5 rad. The clamp matters because rounding can push that cosine slightly
    // past 1, where acos returns NaN. The result has no sign, so it does not tell left from right.
    return std::acos(std::min(1.0f, std::max(-1.0f, -pose.z_axis.z)));
}

float length_of(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float distance(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Shared setup for the camera tests: installed clock and services, one set of controllers, and
// helpers that step the fly camera by a hand-kept time.
class CameraControllersTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        // This state outlives a single test, so speeds or wheel steps left by one test would
        // otherwise change the distances measured in the next.
        fly_state() = FlyModuleState();
        // The expected distances from the anchor further down, such as 2.7, rest on the default
        // settings, so they are put back before each test.
        character_settings().gta_camera = GtaCameraSettings();
    }
    void TearDown() override {
        fly_state() = FlyModuleState();
        ObjectRepositoryFixture::TearDown();
    }

    // The clocks at the step: game and real time move together.
    CurrentTime at(double seconds) {
        CurrentTime time;
        // Sets just the two times. A test that also needs a frame length has to fill in game.delta
        // itself, as fly() does.
        time.game.time = seconds;
        time.real.time = seconds;
        return time;
    }

    // A main character at the position, facing +x; its controller the stub.
    void add_hero(const Vector3& position) {
        // The repository frees it at the end of the test.
        TestObject* hero = new TestObject("hero");
        hero->world = std::make_unique<Matrix4x3>(identity_at(position));
        GameObject::get_handle(hero, services.main);
        // The position goes both into the object's world pose and into the controller, so the two
        // agree on where the figure stands.
        controller.model_position = position;
        services.controller = &controller;
    }

    // Steps the fly camera at 100 Hz for the seconds with the keys held.
    void fly(double seconds, std::vector<FlyKey> keys, std::vector<float>* moves = nullptr) {
        // One event serves all steps, which is what makes the keys count as held for the whole
        // time.
        FlyKeyEvent event;
        for (FlyKey key : keys) event.down[key] = true;
        // Rounds instead of truncating, because a product such as 0.29 * 100 comes out just under
        // 29 in doubles and would lose a step.
        const int steps = static_cast<int>(std::lround(seconds * 100));
        for (int i = 0; i < steps; ++i) {
            // The clock moves on before the update, so each step sees a later time than the one
            // before it, including the update made by start_fly().
            seconds_now += 0.01;
            FlyCamera::handle_keys(event);
            // Read before the update, because the update moves the camera; the difference to out
            // is then the movement of this step alone.
            const Vector3 before = controllers.fly_camera.pose.position;
            CurrentTime time = at(seconds_now);
            // Must match the 0.01 added to seconds_now, since at() does not set the frame length.
            time.game.delta = 0.01;
            controllers.fly_camera.update(time, out);
            // Records the signed movement along world z. From the start pose forward is +z, so
            // forward steps are positive and backward ones negative.
            if (moves) moves->push_back(out.position.z - before.z);
        }
    }

    // The fly camera after a main character selection, its clock started.
    void start_fly() {
        // The argument is the distance behind the origin: 3 places the camera at z = -3. The reset
        // also rereads the stored speeds, so a test that wants its own speeds sets them after this
        // call.
        controllers.fly_camera.reset(3.0f);
        controllers.fly_camera.update(at(seconds_now), out);
    }

    TimeSystem clocks;
    // Members are destroyed in reverse order, so each installer must stay below the object it
    // points to: it is then gone before that object is.
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    StubServices services;
    ScopedInstance<CameraControllerServices> services_installed{&services};
    StubController controller;
    CameraControllers controllers;
    Matrix4x3 out = {};
    // Time in seconds for the steps. fly() advances it by 0.01 a step, and tests add to it
    // directly to leave a longer gap between two updates.
    double seconds_now = 10;
};

// ---- Fly camera

TEST_F(CameraControllersTest, FlyCameraStartsBehindTheOriginLookingAlongPlusZ) {
    start_fly();

    EXPECT_NEAR(out.position.z, -3, 1e-6);
    // A camera looks along the negative of its z axis, so a view along +z needs z axis -1. With y
    // still up, a right-handed set of axes then needs x axis -1 as well.
    EXPECT_NEAR(out.z_axis.z, -1, 1e-6);
    EXPECT_NEAR(out.x_axis.x, -1, 1e-6);
    EXPECT_TRUE(controllers.fly_camera.flags & FlyCamera::kFreeFlight);
}

TEST_F(CameraControllersTest, HoldingWForASecondMovesTheSpeedIntegralNotTheMaxSpeed) {
    start_fly();
    fly(1.0, {kFlyKeyW});

    // Speed grows from 0 to about 1 during the second, so the distance is the area under that
    // ramp, 1 * 1 / 2 = 0.5, not 1. The tolerance covers summing in 100 steps, which gives 0.495
    // or 0.505 depending on whether the speed is raised after or before each move.
    EXPECT_NEAR(out.position.z - -3.0f, 0.5f, 0.02f);
    EXPECT_NEAR(out.position.x, 0, 1e-5);
    EXPECT_NEAR(fly_state().speed.speed, 1.0f, 0.02f);
}

TEST_F(CameraControllersTest, EachMoveKeyMovesAlongItsAxisOfTheCamera) {
    struct Case {
        FlyKey key;
        Vector3 direction;  // in the world, for the start pose
    };
    // From the start pose the camera's x axis points to world -x, so A, to the left, moves towards
    // +x and D towards -x.
    const Case cases[] = {
        {kFlyKeyW, {0, 0, 1}},  {kFlyKeyS, {0, 0, -1}}, {kFlyKeyA, {1, 0, 0}},
        {kFlyKeyD, {-1, 0, 0}}, {kFlyKeyO, {0, -1, 0}}, {kFlyKeyP, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        // Clears the speed gained with the previous key, which would otherwise carry into this
        // case and add movement along another axis.
        fly_state() = FlyModuleState();
        start_fly();
        const Vector3 start = out.position;
        fly(0.5, {c.key});
        const Vector3 moved = {out.position.x - start.x, out.position.y - start.y, out.position.z - start.z};
        // The part of the movement that lies along the expected direction. The last check compares
        // it with the full length; the two agree only if the camera did not drift sideways.
        const float along = moved.x * c.direction.x + moved.y * c.direction.y + moved.z * c.direction.z;
        EXPECT_GT(along, 0.1f);
        EXPECT_NEAR(distance(moved, {0, 0, 0}), along, 1e-4);
    }
}

TEST_F(CameraControllersTest, PressingSRightAfterWStopsBeforeMovingBack) {
    start_fly();
    std::vector<float> forward;
    fly(0.5, {kFlyKeyW}, &forward);
    std::vector<float> reverse;
    // S follows W in the very next step with no step between, so the camera still carries its
    // forward speed when the reversal begins.
    fly(2.0, {kFlyKeyS}, &reverse);

    ASSERT_GT(forward.back(), 0);
    // The first step with S still goes forward, only more slowly: the key works against the speed
    // and does not turn it round at once.
    EXPECT_GT(reverse.front(), 0);
    EXPECT_LT(reverse.front(), forward.back());
    // Finds the first step that no longer goes forward. That step has to be exactly 0, which shows
    // that braking ends at a standstill before the backward movement starts.
    size_t stop = 0;
    while (stop < reverse.size() && reverse[stop] > 0) ++stop;
    ASSERT_LT(stop, reverse.size());
    EXPECT_EQ(reverse[stop], 0);
    for (size_t i = stop + 1; i < reverse.size(); ++i) EXPECT_LE(reverse[i], 0) << i;
    EXPECT_LT(reverse.back(), 0);
}

TEST_F(CameraControllersTest, WheelAmountsTurnIntoWholeStepsOfTen) {
    struct Case {
        std::vector<float> amounts;
        int32_t steps;
        float kept;
    };
    // A step is taken only when the amount exceeds ten: 25 gives 2 steps and keeps 5, while
    // exactly 10 gives none and keeps 10. The remainder carries over: 3 then 8 makes 11, so 1 step
    // and 1 kept. With 15 then -30, the first gives 1 step and keeps 5, the sum -25 gives -2 and
    // keeps -5, and the total is -1.
    const Case cases[] = {
        {{25}, 2, 5}, {{-25}, -2, -5}, {{10}, 0, 10}, {{3, 8}, 1, 1}, {{15, -30}, -1, -5},
    };
    for (const Case& c : cases) {
        fly_state() = FlyModuleState();
        for (float amount : c.amounts) FlyCamera::add_wheel_delta(amount);
        EXPECT_EQ(fly_state().fly_forward_steps, c.steps) << c.amounts.front();
        EXPECT_FLOAT_EQ(fly_state().fly_wheel_accumulator, c.kept) << c.amounts.front();
    }
}

TEST_F(CameraControllersTest, SpeedKeysAdjustByATenthAndNeverGoBelowZero) {
    struct Case {
        FlyKey key;
        float start;
        float max_speed;
        float acceleration;
    };
    // Keys 9 and 0 raise and lower the top speed by 0.1, keys 7 and 8 the acceleration. With 0.05
    // left, key 0 changes nothing, since 0.05 - 0.1 would be negative; the value is not cut to 0
    // either.
    const Case cases[] = {
        {kFlyKey9, 1, 1.1f, 1}, {kFlyKey0, 1, 0.9f, 1}, {kFlyKey0, 0.05f, 0.05f, 1},
        {kFlyKey7, 1, 1, 1.1f}, {kFlyKey8, 1, 1, 0.9f},
    };
    for (const Case& c : cases) {
        fly_state().speed = FlySpeedState();
        // The start value goes into the field this key adjusts and the other field is set to 1, so
        // the checks also show that the other one stays as it was.
        fly_state().speed.max_speed = c.key == kFlyKey7 || c.key == kFlyKey8 ? 1 : c.start;
        fly_state().speed.acceleration = c.key == kFlyKey7 || c.key == kFlyKey8 ? c.start : 1;
        FlyKeyEvent event;
        event.down[c.key] = true;
        // A static call that works on fly_state() alone, so no camera has to be set up for it.
        FlyCamera::handle_keys(event);
        EXPECT_FLOAT_EQ(fly_state().speed.max_speed, c.max_speed) << static_cast<int>(c.key);
        EXPECT_FLOAT_EQ(fly_state().speed.acceleration, c.acceleration) << static_cast<int>(c.key);
    }
}

TEST_F(CameraControllersTest, KeysCountNothingWhileTheKeyboardIsInactive) {
    FlyKeyEvent event;
    // W is down in the event all the same, so this flag is the only thing that keeps the key from
    // having an effect.
    event.keyboard_active = false;
    event.down[kFlyKeyW] = true;

    FlyCamera::handle_keys(event);

    EXPECT_EQ(fly_state().fly_forward_steps, 0);
}

TEST_F(CameraControllersTest, EnterAndResetRereadTheSpeedsKeepingTheOldOnesForNegativeValues) {
    MainStore store;
    // Each value is judged by itself: -4 is refused and the 7 set below stays, while 2.5 from the
    // same section is taken.
    store.parse("[camera]\nfly_max_speed = -4\nfly_acceleration = 2.5\n");
    fly_state().speed.max_speed = 7;
    FlyKeyEvent event;
    event.down[kFlyKeyEnter] = true;

    FlyCamera::handle_keys(event);
    EXPECT_EQ(fly_state().speed.max_speed, 7);
    EXPECT_EQ(fly_state().speed.acceleration, 2.5f);

    store.parse("[camera]\nfly_max_speed = 20\n");
    // The reset rereads the settings without the Enter key, so the valid 20 now replaces the 7.
    controllers.fly_camera.reset(3);
    EXPECT_EQ(fly_state().speed.max_speed, 20);
}

TEST_F(CameraControllersTest, PitchStopsAtTheLimitHoweverFarTheMouseMoves) {
    // Positive pitch looks down: the view (-z) then points below the horizon.
    const struct {
        float mouse;
        double pitch;
    } cases[] = {{-100000, 1.56}, {100000, -1.56}, {-3000, 1.56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mouse);
        start_fly();
        controllers.fly_camera.add_look_delta(0, c.mouse, at(seconds_now));
        // A second without keys lets the smoothing settle, so that the drawn view has caught up
        // with the stored pitch when it is checked.
        fly(1.0, {});
        // The limit is just short of a quarter turn, 1.5708, so even the steepest view keeps a
        // small horizontal part that tells its heading.
        EXPECT_DOUBLE_EQ(controllers.fly_camera.pitch, c.pitch);
        EXPECT_NEAR(-out.z_axis.y, -std::sin(c.pitch), 1e-4);
    }
}

TEST_F(CameraControllersTest, MouseLookIsSmoothedBetweenCloseStepsAndAppliedAtOnceAfterAPause) {
    // Yaw -50 turns the heading by 0.5 rad.
    const struct {
        double interval;
        bool at_once;
    } cases[] = {{0.01, false}, {0.6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        // A new camera per case, so the smoothing does not start from samples left by the previous
        // one.
        controllers.fly_camera = FlyCamera();
        start_fly();
        // Ten updates at rest give the smoothing recent samples of the old heading; the turn that
        // follows has to work against them.
        fly(0.1, {});
        controllers.fly_camera.add_look_delta(-50, 0, at(seconds_now));
        // The length of this gap is the only difference between the cases: 0.01 s counts as a
        // running sequence, 0.6 s as a pause after which the old samples no longer hold the view
        // back.
        seconds_now += c.interval;
        controllers.fly_camera.update(at(seconds_now), out);
        const double turned = heading_turn(out);
        if (c.at_once) {
            EXPECT_NEAR(turned, 0.5, 1e-4);
        } else {
            // One close step shows part of the turn, neither none of it nor nearly all 0.5; after
            // another second of steps the rest has arrived.
            EXPECT_GT(turned, 0.01);
            EXPECT_LT(turned, 0.4);
            fly(1.0, {});
            EXPECT_NEAR(heading_turn(out), 0.5, 1e-3);
        }
    }
}

TEST_F(CameraControllersTest, SetPoseRestartsFromThePoseAtThePointOrItsOwnPosition) {
    const float s = std::sin(0.3f);
    const float c = std::cos(0.3f);
    // Looking along -z tilted down by 0.3, rolled: the roll is dropped.
    const Matrix4x3 pose = {{0.9f, 0.1f, 0}, {0, c, -s}, {0, s, c}, {1, 2, 3}};
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        start_fly();
        // The last argument decides two things together: whether the camera flies freely, and
        // whether it starts from the pose's own position (x = 1) or from the given point (x = 7).
        controllers.fly_camera.set_pose(pose, Vector3{7, 8, 9}, keep);
        EXPECT_EQ((controllers.fly_camera.flags & FlyCamera::kFreeFlight) != 0, keep);
        controllers.fly_camera.update(at(seconds_now), out);

        EXPECT_NEAR(controllers.fly_camera.pitch, 0.3, 1e-5);
        // The z row of the pose is (0, s, c), so the view, its negative, points down by 0.3. This
        // part survives, while the x axis comes back level although the pose had 0.1 there.
        EXPECT_NEAR(out.z_axis.y, s, 1e-5);
        EXPECT_NEAR(out.x_axis.y, 0, 1e-6);
        EXPECT_NEAR(out.position.x, keep ? 1 : 7, 1e-6);
    }
}

// ---- Controllers and the main character

TEST_F(CameraControllersTest, ResetForMainCharacterSyncsFlyAndFollowCamerasToTheActiveCamera) {
    add_hero({0, 0, 0});
    controller.eye_height = 1.6f;
    SceneCamera camera;
    const float half = std::sqrt(0.5f);
    // Turned 45 degrees about the vertical, so the identity rotation the follow cameras start with
    // cannot pass for a successful sync.
    camera.pose = Matrix4x3{{half, 0, -half}, {0, 1, 0}, {half, 0, half}, {4, 5, 6}};
    services.camera = &camera;

    controllers.reset_for_main_character(at(seconds_now));

    EXPECT_EQ(controller.running_stops, 1);
    EXPECT_EQ(controllers.fly_camera.sync_pose.position.x, 4);
    EXPECT_EQ(controllers.fly_camera.flags & FlyCamera::kFromSyncPose, 0u);
    // Both follow cameras must take the eye height at once. A blend_start of 0 is the mark that no
    // blend is running.
    for (FollowCameraState* follow : {&controllers.eye_camera, &controllers.gta_camera}) {
        EXPECT_EQ(follow->eye_height, 1.6f);
        EXPECT_EQ(follow->blend_start, 0);
        Matrix3x3 axes;
        // Compared as axes, not as quaternions, because q and -q describe the same rotation and
        // would differ in every component.
        quaternion_to_matrix3(follow->rotation_smoother.value, axes);
        EXPECT_NEAR(axes.m[0][0], half, 1e-5);
        EXPECT_NEAR(axes.m[0][2], -half, 1e-5);
    }
}

// The pose the GTA camera drew at a wall holds its turn round the figure and
// its tilt down, which its next frames add again: the reset right after a
// load keeps the orientation the save held, a later one takes the drawn pose.
TEST_F(CameraControllersTest, AfterALoadTheGtaCameraKeepsItsSavedOrientationAtTheFirstReset) {
    add_hero({0, 0, 0});
    const float half = std::sqrt(0.5f);
    // A quarter turn about the y axis, clearly different from the drawn pose below, so the checks
    // can tell which of the two the camera took.
    const Quaternion saved = {0, half, 0, half};
    FollowCameraState state;
    state.rotation_smoother.reset(saved, 3);
    MemoryStream stream;
    ASSERT_GT(state.save(stream), 0);
    // Turned about the figure and pitched down.
    const Matrix4x3 drawn = {{-1, 0, 0}, {0, half, half}, {0, half, -half}, {4, 5, 6}};
    SceneCamera camera;
    camera.pose = drawn;
    services.camera = &camera;
    // Set before the load to values other than zero, so the later checks for 0 prove that the turn
    // and tilt were dropped.
    controllers.gta_camera.wall_turn = {2.5f, 0.7f};
    // Returns the z row of the smoothed rotation, which can be compared directly with the z_axis
    // of a pose. The view itself points the other way.
    const auto forward = [](const FollowCameraState& follow) {
        Matrix3x3 axes;
        quaternion_to_matrix3(follow.rotation_smoother.value, axes);
        return Vector3{axes.m[2][0], axes.m[2][1], axes.m[2][2]};
    };
    Matrix3x3 saved_axes;
    quaternion_to_matrix3(saved, saved_axes);
    const Vector3 saved_forward = {saved_axes.m[2][0], saved_axes.m[2][1], saved_axes.m[2][2]};

    // Saving left the position at the end of the record, so it has to go back to the start before
    // loading.
    stream.set_position(0);
    ASSERT_GT(controllers.gta_camera.load(stream), 0);
    controllers.reset_for_main_character(at(seconds_now));

    EXPECT_LT(length_of(vec3_sub(forward(controllers.gta_camera), saved_forward)), 1e-4f);
    EXPECT_EQ(controllers.gta_camera.wall_turn.yaw, 0);
    EXPECT_EQ(controllers.gta_camera.wall_turn.pitch, 0);
    // The mouse turns on from the kept orientation.
    EXPECT_NEAR(controllers.gta_camera.rotation_smoother.rotation.m[2][1], saved_forward.y, 1e-4f);
    // The eye camera was not loaded, so the same reset gives it the drawn orientation straight
    // away.
    EXPECT_LT(length_of(vec3_sub(forward(controllers.eye_camera), drawn.z_axis)), 1e-4f);

    seconds_now += 1;
    // With no load just before it, this reset a second later takes the drawn pose like any other.
    controllers.reset_for_main_character(at(seconds_now));
    EXPECT_LT(length_of(vec3_sub(forward(controllers.gta_camera), drawn.z_axis)), 1e-4f);
}

TEST_F(CameraControllersTest, WithoutASceneTheFlySyncChangesNothing) {
    // Everything else a sync needs is in place, a character, its controller and a current camera,
    // so the unloaded scene is the one reason for it to do nothing.
    services.loaded = false;
    add_hero({0, 0, 0});
    SceneCamera camera;
    camera.pose.position = {4, 5, 6};
    services.camera = &camera;
    // Set beforehand because a sync that goes through clears this flag; finding it still set shows
    // that the sync stopped early.
    controllers.fly_camera.flags = FlyCamera::kFromSyncPose;

    controllers.sync_fly_camera();

    EXPECT_EQ(controller.running_stops, 0);
    EXPECT_EQ(controllers.fly_camera.flags, FlyCamera::kFromSyncPose);
}

TEST_F(CameraControllersTest, EyeCameraSitsAtTheHeadPointMovedAlongItsZByTheForwardOffset) {
    add_hero({0, 0, 0});
    controller.head_point = {1, 1.7f, 2};
    controller.eye_height = 1.6f;
    FollowCameraState& eye = controllers.eye_camera;
    eye.forward_offset = 0.5f;

    EXPECT_TRUE(eye_camera_update(eye, out, at(12)));

    EXPECT_NEAR(out.position.x, 1, 1e-6);
    // The camera's rotation is the identity here, so its z axis is world z and the head point's 2
    // becomes 2 + 0.5.
    EXPECT_NEAR(out.position.z, 2.5f, 1e-6);
    // A new eye height starts a blend; only the blend moves the height.
    EXPECT_EQ(eye.target_eye_height, 1.6f);
    EXPECT_EQ(eye.blend_start, 12);
    EXPECT_EQ(eye.eye_height, 0);
}

TEST_F(CameraControllersTest, EyeCameraWithoutAMainCharacterKeepsItsPosition) {
    out.position = {5, 6, 7};

    EXPECT_FALSE(eye_camera_update(controllers.eye_camera, out, at(12)));

    EXPECT_EQ(out.position.x, 5);
    EXPECT_EQ(out.z_axis.z, 1);
}

TEST_F(CameraControllersTest, EyeHeightBlendsOverItsDurationThenStops) {
    FollowCameraState& eye = controllers.eye_camera;
    eye.eye_height = 1;
    eye.blend_eye_height_to(2, at(10));
    // The blend runs from 1 to 2 in a straight line over 0.2 s from time 10. At 10.05 a quarter
    // has passed, giving 1.25, and at 10.1 half, giving 1.5. At 10.25 the end is behind, so the
    // height stays at exactly 2 and blend_start returns to 0.
    const struct {
        double time;
        float height;
        bool running;
    } cases[] = {{10.05, 1.25f, true}, {10.1, 1.5f, true}, {10.25, 2, false}, {11, 2, false}};
    for (const auto& c : cases) {
        eye.update_eye_height(at(c.time));
        EXPECT_NEAR(eye.eye_height, c.height, 1e-3) << c.time;
        EXPECT_EQ(eye.blend_start != 0, c.running) << c.time;
    }
}

// A wall nearer than the shortest distance wins over it: the camera stands
// in front of the wall, never behind it.
TEST_F(CameraControllersTest, GtaCameraKeepsItsDistanceFromTheAnchorButNeverStandsPastAWall) {
    // The ray is 3 long and the camera normally stops 0.3 short of what it meets: 3 - 0.3 = 2.7
    // with the wall far away, 2 - 0.3 = 1.7 for a wall at 2. Close to the figure the gap shrinks,
    // to 0.175 at 0.6 and 0.1 at 0.2, so the distance runs down to 0 and does not turn negative.
    const struct {
        float wall;
        float from_anchor;
    } cases[] = {{1000, 2.7f}, {2.0f, 1.7f}, {0.6f, 0.425f}, {0.2f, 0.1f}, {0, 0}};
    WallPhysics physics;
    services.physics = &physics;
    add_hero({10, 0, 20});
    controller.eye_height = 1.5f;
    // The anchor is the character's position raised by this height, so (10, 0, 20) becomes (10,
    // 1.5, 20), the origin expected for the ray.
    set_eye_height_from_controller(controllers.gta_camera, &controller);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wall);
        physics.wall = c.wall;
        physics.rays = 0;

        ASSERT_TRUE(gta_camera_update(controllers.gta_camera, out, at(12)));

        const Vector3 anchor = {10, 1.5f, 20};
        EXPECT_EQ(physics.ray_mask, 0xb3u);
        // The ray covers the full 3, gap included, so a wall a little beyond the camera's 2.7 is
        // still noticed.
        EXPECT_NEAR(physics.ray_maximum, 3, 1e-5);
        EXPECT_NEAR(distance(physics.ray_origin, anchor), 0, 1e-5);
        EXPECT_NEAR(distance(out.position, anchor), c.from_anchor, 1e-5);
        // Behind the anchor along the camera's z (it looks along -z).
        EXPECT_NEAR(out.position.z - anchor.z, c.from_anchor, 1e-5);
    }
}

// Flat walls, each a plane facing the room: a ray meets the nearest one it
// runs towards.
class PlanesPhysics : public PhysicsScene {
public:
    struct Plane {
        Vector3 point;
        Vector3 normal;
    };
    // Returns the distance to the nearest plane and writes its normal. With no hit it returns
    // maximum and leaves the normal as the caller passed it.
    float raycast_closest(const Vector3& origin, const Vector3& direction, Vector3& normal, float maximum,
                          uint32_t) override {
        float nearest = maximum;
        for (const Plane& plane : planes) {
            const float approach = vec3_dot(direction, plane.normal);
            // Skips planes the ray runs away from or alongside. This also keeps the division below
            // from having a zero divisor.
            if (approach >= 0) continue;
            // Distance along the ray to the plane, valid for a direction of length 1. From the
            // origin along +z to a plane at z = 2 facing -z it is (2 * -1) / -1 = 2.
            const float t = vec3_dot(vec3_sub(plane.point, origin), plane.normal) / approach;
            // A negative value means the plane lies behind the origin. The >= keeps the first of
            // two equally near planes and treats a hit at exactly maximum as none.
            if (t < 0 || t >= nearest) continue;
            nearest = t;
            normal = plane.normal;
        }
        return nearest;
    }
    std::vector<Plane> planes;
};

// Whichever way the wall the ray meets faces and however the camera is
// tilted, the camera and the four corners of its near plane (0.15 ahead, a
// 90-degree view both ways without a scene camera) stay in front of the wall.
TEST_F(CameraControllersTest, GtaCameraKeepsItsNearPlaneInFrontOfTheWallTheRayMeets) {
    // Cosine and sine of 30 degrees, the tilt used by the tilted cases.
    const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    const float half = std::sqrt(0.5f);
    const struct {
        const char* name;
        float pitch_sin;  // the camera looks down this much
        float wall;
        Vector3 normal;
    } cases[] = {
        {"square behind", 0, 0.3f, {0, 0, -1}},      {"square behind, tilted", s30, 0.3f, {0, 0, -1}},
        {"to the side", 0, 0.5f, {-half, 0, -half}}, {"to the side, tilted", s30, 0.5f, {-half, 0, -half}},
        {"ceiling", s30, 0.4f, {0, -1, 0}},          {"grazing", 0, 1.5f, {-0.995f, 0, -0.0998f}},
    };
    PlanesPhysics physics;
    services.physics = &physics;
    add_hero({0, 0, 0});
    controller.eye_height = 1.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float pc = c.pitch_sin == 0 ? 1.0f : c30;
        // The z row is (0, sin, cos), so the camera looks down by the tilt and stands above and
        // behind the anchor, its ray rising as it goes back.
        const Matrix4x3 view = {{1, 0, 0}, {0, pc, -c.pitch_sin}, {0, c.pitch_sin, pc}, {}};
        controllers.gta_camera.reset_to_pose(view, at(12));
        // Drops a turn the previous case may have left at its wall, so each case starts from the
        // plain view.
        controllers.gta_camera.wall_turn = {};
        const Vector3 anchor = {0, 1.5f, 0};
        // The wall the camera's ray (its z row) meets that far out.
        const Vector3 hit = vec3_add(anchor, vec3_scaled(view.z_axis, c.wall));
        // The normal is brought to length 1, since the case values are rounded and both the ray
        // test and the distances below should come out in plain units.
        physics.planes = {{hit, vec3_normalized(c.normal)}};

        ASSERT_TRUE(gta_camera_update(controllers.gta_camera, out, at(12)));

        // Signed distance from the wall, positive on the side of the room.
        const auto in_front = [&](const Vector3& p) {
            return vec3_dot(vec3_sub(p, hit), vec3_normalized(c.normal));
        };
        EXPECT_GT(in_front(out.position), 0);
        for (float sx : {-1.0f, 1.0f}) {
            for (float sy : {-1.0f, 1.0f}) {
                // One corner of the near plane: 0.15 ahead along -z, then 0.15 to each side and up
                // or down, because half of a 90-degree view is 45 degrees and its tangent is 1.
                const Vector3 corner = {
                    out.position.x - 0.15f * out.z_axis.x + 0.15f * (sx * out.x_axis.x + sy * out.y_axis.x),
                    out.position.y - 0.15f * out.z_axis.y + 0.15f * (sx * out.x_axis.y + sy * out.y_axis.y),
                    out.position.z - 0.15f * out.z_axis.z + 0.15f * (sx * out.x_axis.z + sy * out.y_axis.z)};
                EXPECT_GT(in_front(corner), 0) << sx << " " << sy;
            }
        }
    }
}

// The figure stands 0.335 from a wall and the camera looks along it, its ray
// drifting slowly towards the wall: the ray meets the wall only beyond the
// camera's distance, yet standing there the camera would be nearer the wall
// than its near plane is wide, and the view would show what lies behind the
// wall. It comes in along its ray until every corner of its near plane (0.15
// ahead, a 90-degree view both ways) is in front of every wall, and no
// farther than that needs; nothing beside it, it keeps its distance.
TEST_F(CameraControllersTest, GtaCameraKeepsItsNearPlaneInFrontOfTheWallsBesideIt) {
    // Sideways movement for each unit back. With the wall 0.335 away the ray meets it only after
    // about 3.37, beyond its length of 3. At 2.7 the camera would have drifted 0.27 and stand 0.07
    // from the wall, less than the 0.15 its near plane reaches to the side.
    const float drift = 0.1f;
    const struct {
        const char* name;
        float side;  // the ray drifts towards -x (1) or +x (-1)
        std::vector<PlanesPhysics::Plane> walls;
        float least;    // the camera stays at least this far from the anchor
        bool drawn_in;  // by the wall beside it, just as far as it needs
    } cases[] = {
        {"nothing near", 1, {{{-5, 0, 0}, {1, 0, 0}}}, 2.7f, false},
        {"wall on the left", 1, {{{-0.335f, 0, 0}, {1, 0, 0}}}, 1.0f, true},
        {"wall on the right", -1, {{{0.335f, 0, 0}, {-1, 0, 0}}}, 1.0f, true},
        {"corner behind", 1, {{{-0.335f, 0, 0}, {1, 0, 0}}, {{0, 0, 1.2f}, {0, 0, -1}}}, 0.5f, false},
    };
    PlanesPhysics physics;
    services.physics = &physics;
    add_hero({0, 0, 0});
    controller.eye_height = 1.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 back = vec3_normalized({-c.side * drift, 0, 1});
        // Builds the x row from the z row by swapping its parts and negating one, which keeps the
        // two at right angles and y straight up.
        const Matrix4x3 view = {{back.z, 0, -back.x}, {0, 1, 0}, back, {}};
        controllers.gta_camera.reset_to_pose(view, at(12));
        physics.planes = c.walls;

        ASSERT_TRUE(gta_camera_update(controllers.gta_camera, out, at(12)));

        const Vector3 anchor = {0, 1.5f, 0};
        const float from_anchor = distance(out.position, anchor);
        EXPECT_GE(from_anchor, c.least);
        EXPECT_LE(from_anchor, 2.7f + 1e-4f);
        // On its ray.
        EXPECT_NEAR(vec3_dot(vec3_sub(out.position, anchor), back), from_anchor, 1e-4f);
        // Starts larger than any distance in these cases, so the first corner replaces it.
        float nearest_corner = 1000;
        for (const PlanesPhysics::Plane& wall : c.walls) {
            for (float sx : {-1.0f, 1.0f}) {
                for (float sy : {-1.0f, 1.0f}) {
                    const Vector3 corner =
                        vec3_add(out.position, vec3_add(vec3_scaled(out.z_axis, -0.15f),
                                                        vec3_add(vec3_scaled(out.x_axis, 0.15f * sx),
                                                                 vec3_scaled(out.y_axis, 0.15f * sy))));
                    const float in_front = vec3_dot(vec3_sub(corner, wall.point), wall.normal);
                    EXPECT_GT(in_front, 0) << sx << " " << sy;
                    nearest_corner = std::min(nearest_corner, in_front);
                }
            }
        }
        // No farther in than the gap kept for the depth buffer needs.
        if (c.drawn_in) {
            // The upper bound catches a camera that comes in much too far, which the checks for
            // being in front of the wall would let through.
            EXPECT_LT(nearest_corner, 0.11f);
        }
    }
}

// The fly camera steps by the game clock: after the loop stood still for
// 5 s (no frames), the first frame with W held moves it no further than any
// frame before.
TEST_F(CameraControllersTest, FlyCameraMovesNoFurtherInTheFirstFrameAfterAPause) {
    // A counter moved by hand. At 1000 ticks a second, adding 10 to ms makes a frame of 10 ms, and
    // adding 5000 makes a pause of 5 s.
    class HandCounter : public PerformanceCounter {
    public:
        int64_t counter() override { return ms; }
        int64_t frequency() override { return 1000; }
        int64_t ms = 1000;
    } counter;
    clocks.set_counter(&counter);
    clocks.advance();
    start_fly();
    FlyKeyEvent keys;
    keys.down[kFlyKeyW] = true;
    // Runs one frame of 10 ms with W held and returns how far the camera moved in it. A pause
    // added to the counter beforehand becomes part of the same clock advance.
    const auto frame = [&] {
        counter.ms += 10;
        clocks.advance();
        FlyCamera::handle_keys(keys);
        const Vector3 before = controllers.fly_camera.pose.position;
        // The time comes from the installed clock here and not from seconds_now, so the way the
        // clock treats a long gap is part of what is tested.
        controllers.fly_camera.update(CurrentTime(), out);
        return distance(out.position, before);
    };
    float longest = 0;
    // Three seconds of flight, so the speed has built up before the pause. The check after it
    // makes sure the limit is a real movement and not close to zero.
    for (int i = 0; i < 300; ++i) longest = std::max(longest, frame());
    ASSERT_GT(longest, 0.02f);
    for (int64_t pause : {5000, 30000}) {
        SCOPED_TRACE(pause);
        counter.ms += pause;
        EXPECT_LE(frame(), longest + 1e-4f);
        // The speed may still be growing, so ordinary frames after the pause raise the limit
        // before the next, longer pause is tried.
        for (int i = 0; i < 10; ++i) longest = std::max(longest, frame());
    }
    // The counter is local to this test while the clock belongs to the fixture and outlives it, so
    // it has to be taken out before it goes out of scope.
    clocks.set_counter(nullptr);
}

// However fast and long it flies at a wall, ahead or to its side, the fly
// camera stops with its near plane (0.15 ahead, a 90-degree view both ways)
// in front of the wall.
TEST_F(CameraControllersTest, FlyCameraStopsWithItsNearPlaneBeforeAWall) {
    const struct {
        const char* name;
        FlyKey key;
        PlanesPhysics::Plane wall;
    } cases[] = {
        {"ahead", kFlyKeyW, {{0, 0, 2}, {0, 0, -1}}},
        {"at its side", kFlyKeyA, {{1, 0, 0}, {-1, 0, 0}}},
        {"ahead, slanting", kFlyKeyW, {{0, 0, 2}, vec3_normalized({0.3f, 0, -1})}},
    };
    PlanesPhysics physics;
    services.physics = &physics;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fly_state() = FlyModuleState();
        physics.planes = {c.wall};
        start_fly();
        // Set after start_fly(), whose reset rereads the speeds. From 5 away the camera reaches
        // the wall ahead after about 0.7 s at roughly 14 a second, which is 0.14 in one step,
        // close to the whole depth of its near plane.
        fly_state().speed.acceleration = 20;
        fly_state().speed.max_speed = 40;
        fly(5.0, {c.key});
        const Vector3 start = {0, 0, -3};
        // Rules out a camera that passes by not moving. The nearest wall is 1 away at the side and
        // the near plane takes 0.15 of that, so 0.7 can be reached in each case.
        EXPECT_GT(distance(out.position, start), 0.7f);
        for (float sx : {-1.0f, 1.0f}) {
            for (float sy : {-1.0f, 1.0f}) {
                const Vector3 corner = vec3_add(
                    out.position,
                    vec3_add(vec3_scaled(out.z_axis, -0.15f), vec3_add(vec3_scaled(out.x_axis, 0.15f * sx),
                                                                       vec3_scaled(out.y_axis, 0.15f * sy))));
                EXPECT_GT(vec3_dot(vec3_sub(corner, c.wall.point), c.wall.normal), 0) << sx << " " << sy;
            }
        }
    }
}

TEST_F(CameraControllersTest, GtaCameraWithoutAPhysicsSceneStopsShortByTheCollisionOffset) {
    add_hero({0, 0, 0});

    ASSERT_TRUE(gta_camera_update(controllers.gta_camera, out, at(12)));

    // Without a physics scene the result is the same as with a wall far away: the full distance of
    // 3 less the offset of 0.3.
    EXPECT_NEAR(out.position.z, 2.7f, 1e-5);
}

TEST_F(CameraControllersTest, GtaCameraWithoutAMainCharacterKeepsItsPreviousPose) {
    const Matrix4x3 previous = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {3, 4, 5}};
    struct Case {
        const char* name;
        bool dead_handle;
        size_t errors;
    };
    // The silent case comes first because the log is not cleared between the two; in the other
    // order its expected count of 0 would fail.
    for (const Case& c : {Case{"none", false, 0}, Case{"dead", true, 1}}) {
        SCOPED_TRACE(c.name);
        services.main = ObjectHandle();
        if (c.dead_handle) {
            // The object dies at the end of this block while the handle to it remains, so the
            // handle is not empty yet leads to nothing.
            TestObject gone("gone");
            GameObject::get_handle(&gone, services.main);
        }
        out = previous;

        EXPECT_FALSE(gta_camera_update(controllers.gta_camera, out, at(12)));

        // Compares the whole pose byte by byte, so a change in any axis or in the position would
        // show.
        EXPECT_EQ(std::memcmp(&out, &previous, sizeof(out)), 0);
        EXPECT_EQ(log.count("Can't get main controller: Set main character first"), c.errors);
    }
}

TEST_F(CameraControllersTest, FixedCameraLooksAlongTheWaypointsViewFromItsDistanceBack) {
    FixedCameraState& fixed = controllers.fixed_camera;
    // A camera waypoint's z row is its view direction.
    const Matrix4x3 waypoint = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 2, 3}};
    // The waypoint looks along its z row, a camera along the negative of its own, so the -1 given
    // here comes out as +1.
    fixed.set_pose(waypoint, at(12));
    fixed.distance = 2;

    EXPECT_TRUE(fixed_camera_update(at(12), out, fixed));

    EXPECT_NEAR(out.x_axis.x, 1, 1e-5);
    EXPECT_NEAR(out.z_axis.z, 1, 1e-5);
    // The waypoint's point is (1, 2, 3); standing 2 back from it, against the view along -z, puts
    // the camera at z = 5.
    EXPECT_NEAR(distance(out.position, {1, 2, 5}), 0, 1e-5);
}

TEST_F(CameraControllersTest, SceneCamerasTakeEachKindsPoseFromItsController) {
    CameraControllerPoses poses(controllers);
    SceneCamera camera;
    controllers.fixed_camera.position = {1, 2, 3};
    controllers.fly_camera.reset(5);
    // Only the fly and fixed kinds are answered here. For the others the call returns false, and
    // the 9s put in beforehand show that the pose was not touched.
    const struct {
        CameraKind kind;
        bool given;
        Vector3 position;
    } cases[] = {
        {CAMERA_KIND_FLY, true, {0, 0, -5}},    {CAMERA_KIND_FIXED, true, {1, 2, 3}},
        {CAMERA_KIND_EYE, false, {9, 9, 9}},    {CAMERA_KIND_GTA, false, {9, 9, 9}},
        {CAMERA_KIND_SCREEN, false, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        Matrix4x3 pose = identity_at({9, 9, 9});
        EXPECT_EQ(poses.controller_pose(c.kind, camera, at(12), pose), c.given) << c.kind;
        EXPECT_NEAR(distance(pose.position, c.position), 0, 1e-5) << c.kind;
    }

    const float half = std::sqrt(0.5f);
    poses.reset_controller(CAMERA_KIND_GTA, Matrix4x3{{half, 0, -half}, {0, 1, 0}, {half, 0, half}, {}},
                           at(12));
    // A 45-degree turn about y has the sine of half that angle, 22.5 degrees or 0.3926991 rad, as
    // its quaternion's y.
    EXPECT_NEAR(controllers.gta_camera.rotation_smoother.value.y, std::sin(0.3926991f), 1e-5);
    // Resetting one kind must not reach the others: the eye camera still has the identity
    // rotation, whose w is 1.
    EXPECT_NEAR(controllers.eye_camera.rotation_smoother.value.w, 1, 1e-6);
}

TEST_F(CameraControllersTest, AFlyCameraNeverSyncedStartsFromTheCameraItServes) {
    CameraControllerPoses poses(controllers);
    SceneCamera camera;
    // Looking straight down: no heading to keep, so the default one is taken,
    // and the pitch stops at its limit.
    const struct {
        Matrix4x3 pose;
        Vector3 view;
    } cases[] = {
        {identity_at({4, 5, 6}), {0, 0, -1}},
        {Matrix4x3{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {4, 5, 6}}, {0, -std::sin(1.56f), -std::cos(1.56f)}},
    };
    for (const auto& c : cases) {
        // A new object has not been synced yet; one kept from the previous case would already have
        // a pose of its own.
        controllers.fly_camera = FlyCamera();
        camera.pose = c.pose;
        Matrix4x3 pose = {};

        EXPECT_TRUE(poses.controller_pose(CAMERA_KIND_FLY, camera, at(12), pose));

        EXPECT_NEAR(distance(pose.position, {4, 5, 6}), 0, 1e-5);
        EXPECT_NEAR(distance(Vector3{-pose.z_axis.x, -pose.z_axis.y, -pose.z_axis.z}, c.view), 0, 1e-4);
        // Seen straight down, the view has no horizontal part to build a level axis from, so a
        // length of 1 shows that a proper axis was still found.
        EXPECT_NEAR(length_of(pose.x_axis), 1, 1e-5);
    }
}

// ---- Save and load

TEST_F(CameraControllersTest, FollowAndFixedCamerasComeBackFromTheirRecords) {
    FollowCameraState& eye = controllers.eye_camera;
    eye.offset = {1, 2, 3};
    eye.forward_offset = 0.5f;
    eye.rotation_smoother.reset(Quaternion{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)}, 3);
    eye.eye_height = 1.2f;
    // Starting a blend stores the current height, 1.2, as the previous one, the new height as the
    // target and the time 4 as the start; eye_height itself does not move until an update.
    eye.blend_eye_height_to(1.6f, at(4));
    FixedCameraState& fixed = controllers.fixed_camera;
    fixed.set_pose(identity_at({7, 8, 9}), at(3));
    fixed.distance = 4;
    MemoryStream stream;
    const int32_t written = eye.save(stream) + fixed.save(stream);
    // The returned sizes must add up to what the stream holds, because a reader uses the same
    // numbers to tell where the next record begins.
    ASSERT_EQ(written, stream.size());

    // A separate set of controllers, so each value checked below can only have come from the
    // stream.
    CameraControllers read;
    stream.set_position(0);
    EXPECT_EQ(read.eye_camera.load(stream) + read.fixed_camera.load(stream), written);

    EXPECT_TRUE(vec3_equal(read.eye_camera.offset, eye.offset));
    EXPECT_EQ(read.eye_camera.forward_offset, 0.5f);
    EXPECT_EQ(read.eye_camera.eye_height, 1.2f);
    EXPECT_EQ(read.eye_camera.previous_eye_height, 1.2f);
    EXPECT_EQ(read.eye_camera.target_eye_height, 1.6f);
    EXPECT_EQ(read.eye_camera.blend_start, 4);
    EXPECT_EQ(read.eye_camera.blend_duration, 0.2f);
    EXPECT_NEAR(read.eye_camera.rotation_smoother.value.y, std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(read.eye_camera.rotation_smoother.samples.count(), 3);
    EXPECT_EQ(read.fixed_camera.distance, 4);
    EXPECT_EQ(read.fixed_camera.position.z, 9);
    Matrix4x3 pose = {};
    fixed_camera_update(at(5), pose, read.fixed_camera);
    EXPECT_NEAR(distance(pose.position, {7, 8, 13}), 0, 1e-5);
}

TEST_F(CameraControllersTest, CutRecordsFailAndLeaveTheCamerasAsTheyWere) {
    MemoryStream saved;
    FollowCameraState follow;
    follow.forward_offset = 9;
    FixedCameraState fixed;
    fixed.distance = 9;
    const int32_t follow_size = follow.save(saved);
    const int32_t fixed_size = fixed.save(saved);
    // Cut inside the smoother and inside the fields after it.
    for (int32_t cut : {4, follow_size - 2}) {
        SCOPED_TRACE(cut);
        MemoryStream stream;
        stream.wrap(saved.buffer(), cut);
        FollowCameraState target;
        // Differs from the saved 9, so a load that wrote some fields before noticing the cut would
        // be caught.
        target.forward_offset = 1;
        EXPECT_LT(target.load(stream), 0);
        EXPECT_EQ(target.forward_offset, 1);
        // The smoother comes first in the record and may have been read in full before the later
        // cut; its samples must be unchanged all the same.
        EXPECT_EQ(target.rotation_smoother.samples.count(), 3);
    }
    MemoryStream stream;
    // The fixed camera's record starts where the follow camera's ends, and here it is given one
    // byte too few.
    stream.wrap(saved.buffer() + follow_size, fixed_size - 1);
    FixedCameraState target;
    EXPECT_LT(target.load(stream), 0);
    EXPECT_EQ(target.distance, 0);
    EXPECT_EQ(target.rotation_smoother.samples.count(), 4);
}

// A record whose eye heights or blend are no numbers, or whose blend has no
// length, would make the eye height NaN at the next update: it is refused.
TEST_F(CameraControllersTest, FollowRecordsWithHeightsOrBlendsThatAreNoNumbersAreRefused) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float eye_height, blend_start, blend_duration;
    };
    const Case cases[] = {
        {"blend of no length starting later", 1.5f, 20, 0},
        {"negative blend", 1.5f, 4, -0.2f},
        {"height not a number", nan, 0, 0.2f},
        {"height infinite", inf, 0, 0.2f},
        {"blend start not a number", 1.5f, nan, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowCameraState saved;
        // The previous height takes the same bad value, since the blend works from it as well as
        // from the current height.
        saved.eye_height = saved.previous_eye_height = c.eye_height;
        saved.target_eye_height = 1.7f;
        saved.blend_start = c.blend_start;
        saved.blend_duration = c.blend_duration;
        MemoryStream stream;
        saved.save(stream);
        stream.set_position(0);
        // Hides the fixture's log inside the loop, so the count of one error belongs to this load
        // alone.
        LogCapture log;
        FollowCameraState loaded;
        // A good value that differs from the saved ones, to show that a refused record does not
        // overwrite what the camera had.
        loaded.eye_height = 1.2f;
        EXPECT_LT(loaded.load(stream), 0);
        EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
        EXPECT_EQ(loaded.eye_height, 1.2f);
        EXPECT_EQ(loaded.blend_duration, 0.2f);
        // Running an update after the refusal checks the consequence: the height must still be a
        // finite number.
        loaded.update_eye_height(at(10));
        EXPECT_TRUE(std::isfinite(loaded.eye_height));
    }
    FixedCameraState fixed;
    // One bad coordinate is enough to refuse the fixed camera's record, and the position then
    // stays at its default.
    fixed.position = {1, nan, 3};
    MemoryStream stream;
    fixed.save(stream);
    stream.set_position(0);
    LogCapture log;
    FixedCameraState loaded;
    EXPECT_LT(loaded.load(stream), 0);
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
    EXPECT_EQ(loaded.position.y, 0);
}

// ---- Camera targets

TEST_F(CameraControllersTest, CameraTargetsFindTheirPoseRaisedByTheOffset) {
    // The key ends in a slash because the bone name is empty: this is the pose of the door itself.
    services.poses["door/"] = identity_at({1, 2, 3});
    services.poses["hero/head"] = identity_at({4, 5, 6});
    struct Case {
        const char* object;
        const char* bone;
        Vector3 point;
    };
    for (const Case& c : {Case{"door", "", {1, 2.5f, 3}}, Case{"hero", "head", {4, 5.5f, 6}}}) {
        CameraTarget target;
        target.object_name.assign(c.object);
        target.bone_name.assign(c.bone);
        // The offset lifts the result along world y, so the door's 2 becomes 2.5 in both the pose
        // and the point.
        target.offset = 0.5f;
        Matrix4x3 pose = {};
        Vector3 point = {};

        EXPECT_TRUE(camera_target_pose(target, pose)) << c.object;
        EXPECT_TRUE(camera_target_point(target, point, identity_at({0, 0, 0}))) << c.object;

        EXPECT_TRUE(vec3_equal(pose.position, c.point)) << c.object;
        EXPECT_TRUE(vec3_equal(point, c.point)) << c.object;
    }
}

TEST_F(CameraControllersTest, TargetWithAMissingBoneFailsOnceThenAimsAtItsObject) {
    services.poses["hero/"] = identity_at({4, 5, 6});
    for (bool pose_form : {true, false}) {
        SCOPED_TRACE(pose_form);
        CameraTarget target;
        target.object_name.assign("hero");
        target.bone_name.assign("tail");
        target.offset = 0.5f;
        Matrix4x3 pose = {};
        Vector3 point = {};
        // Runs whichever of the two functions this pass tests, on the same target, since the first
        // call changes the target for the second.
        const auto aim = [&] {
            return pose_form ? camera_target_pose(target, pose) : camera_target_point(target, point, pose);
        };

        EXPECT_FALSE(aim());
        EXPECT_TRUE(log.contains("Camera target: Can't find bone [tail] in model [hero]"));
        EXPECT_TRUE(log.contains("Remove bone link from this camera target"));
        EXPECT_TRUE(target.bone_name.empty());
        // The pose form drops the offset with the bone; the point form keeps it.
        EXPECT_EQ(target.offset, pose_form ? 0 : 0.5f);
        // The bone name is now empty, so the second attempt looks up the object itself and
        // succeeds.
        EXPECT_TRUE(aim());
        EXPECT_EQ(pose_form ? pose.position.y : point.y, pose_form ? 5 : 5.5f);
    }
}

TEST_F(CameraControllersTest, TargetWithoutAnObjectOffsetsAheadOfTheReferenceOrFails) {
    CameraTarget target;
    target.offset = 2;
    const Matrix4x3 reference = identity_at({1, 1, 1});
    Vector3 point = reference.position;

    EXPECT_TRUE(camera_target_point(target, point, reference));
    // Ahead is the view direction, the negative z axis of the reference, so an offset of 2 takes z
    // from 1 to -1.
    EXPECT_TRUE(vec3_equal(point, Vector3{1, 1, -1}));

    Matrix4x3 pose = {};
    // The pose form has no reference to fall back on, so without an object name it reports an
    // error and fails.
    EXPECT_FALSE(camera_target_pose(target, pose));
    EXPECT_TRUE(log.contains("Expected object name for camera target"));
}

// ---- Facing pose

TEST_F(CameraControllersTest, FacingPoseIsTheWorldPoseTurnedAQuarterAboutItsYAxis) {
    TestObject model("model");
    // Nine different numbers instead of a real rotation, so each value in the result can be traced
    // to its source: x takes the old z row, z the negated old x row, and y stays.
    model.world = std::make_unique<Matrix4x3>(Matrix4x3{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    Matrix4x3 facing = {};

    ASSERT_TRUE(get_model_facing_pose(model, facing));

    EXPECT_TRUE(vec3_equal(facing.x_axis, Vector3{7, 8, 9}));
    EXPECT_TRUE(vec3_equal(facing.y_axis, Vector3{4, 5, 6}));
    EXPECT_TRUE(vec3_equal(facing.z_axis, Vector3{-1, -2, -3}));
    EXPECT_TRUE(vec3_equal(facing.position, Vector3{10, 11, 12}));
}

TEST_F(CameraControllersTest, ModelWithoutAWorldPoseHasNoFacingPose) {
    TestObject model("model");
    Matrix4x3 facing = {};
    // Set beforehand to show that a failed call does not write to the result.
    facing.position = {5, 5, 5};

    EXPECT_FALSE(get_model_facing_pose(model, facing));
    EXPECT_EQ(facing.position.x, 5);
}

// A camera level at the eyes (1.6 up) looking along -z, its view 30 degrees
// above and below the axis, the figure ahead: far enough, the view stays;
// nearer, it tilts down until the nearest foot (a stride, 0.5, nearer than
// the figure's place) stands a tenth of the half view inside the bottom
// edge; nearer still, only as far as keeps the head (0.25 above the eyes) as
// far inside the top. The camera stays where it stands.
TEST(KeepFeetInView, TheViewTiltsDownUntilTheFeetShowButKeepsTheHead) {
    constexpr float kDegree = 3.14159265f / 180.0f;
    const CameraNearPlane near = {1.0f, std::tan(40 * kDegree), std::tan(30 * kDegree)};
    // The feet may come down to 27 degrees, the 30 of the half view less a tenth. At 4.2 the near
    // foot is 3.7 away and atan(1.6 / 3.7) = 23.4 degrees below, so nothing changes. At 2.4 it is
    // 40.1 below and the view tilts by 13.1, leaving the head at 19.1. At 1.6 the foot would need
    // 28.5, but the head starts 8.9 up and allows just 18.1.
    const struct Case {
        float distance;  // of the figure ahead
        bool tilted;
        bool whole;  // both ends inside their margins
    } cases[] = {
        {4.2f, false, true},
        {2.4f, true, true},
        {1.6f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Matrix4x3 pose = {};
        pose.x_axis = {1, 0, 0};
        pose.y_axis = {0, 1, 0};
        pose.z_axis = {0, 0, 1};
        pose.position = {0, 1.6f, 0};
        const Vector3 feet = {0, 0, -c.distance};
        const Vector3 anchor = {0, 1.6f, -c.distance};
        // The result is above zero exactly when the view was tilted, and the pose is changed in
        // place, so the angles below are measured in the tilted view.
        EXPECT_EQ(keep_feet_in_view(pose, feet, anchor, near) > 0, c.tilted);
        // Angle in degrees by which a point lies below the view axis, measured in the camera's own
        // axes. The z part is negated because the view runs along -z.
        const auto below = [&](const Vector3& point) {
            const Vector3 to = vec3_sub(point, pose.position);
            return std::atan2(-vec3_dot(to, pose.y_axis), -vec3_dot(to, pose.z_axis)) / kDegree;
        };
        // The figure stands towards -z, so adding 0.5 brings this foot nearer to the camera, where
        // it appears lowest.
        const float foot = below(Vector3{0, 0, -c.distance + 0.5f});
        // Negated, so this is the angle above the view axis; it grows as the view tilts down.
        const float head = -below(vec3_add(anchor, Vector3{0, 0.25f, 0}));
        // The z part of the axis is the cosine of the tilt, so this counts a turn of more than
        // about 0.8 degrees as tilted.
        EXPECT_EQ(pose.z_axis.z < 0.9999f, c.tilted);
        if (c.whole) {
            EXPECT_LE(foot, 27.0f + 0.05f);
            EXPECT_LE(head, 27.0f + 0.05f);
        } else {
            // Too near for both: the head keeps its margin.
            EXPECT_GT(foot, 27.0f);
            EXPECT_NEAR(head, 27.0f, 0.05f);
        }
        if (c.tilted && c.whole) EXPECT_NEAR(foot, 27.0f, 0.05f);
        // Still a turn: unit axes at right angles, the level axis unchanged.
        EXPECT_NEAR(vec3_length(pose.z_axis), 1.0f, 1e-5f);
        EXPECT_NEAR(vec3_dot(pose.y_axis, pose.z_axis), 0.0f, 1e-5f);
        EXPECT_TRUE(vec3_equal(pose.x_axis, Vector3{1, 0, 0}));
        EXPECT_TRUE(vec3_equal(pose.position, Vector3{0, 1.6f, 0}));
    }
}

}  // namespace
