/*
 * Plays short stacks of camera shots through a scene camera's blender, frame by frame, and checks
 * the pose, the zoom, the envelopes and the effects on the game, the overlay and the shared
 * cameras. The fixture installs doubles for the services before it builds the camera. A test hands
 * its shots over with play(), then moves its own clock with step() or run_to(), and each step
 * gives the new pose back to the camera, where a later stack can start from it. Further tests save
 * a playing stack, load it into another camera and compare, or damage the record and expect the
 * load to refuse it.
 */
#include "core/character/camera/camera_stack_blender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "support/camera_stack_doubles.h"
#include "support/log_capture.h"

namespace camera_stack_blender_test {

namespace {

constexpr float kNear = 1e-4f;

// A camera pose turned by the yaw about y, at the position.
Matrix4x3 yawed(float yaw, const Vector3& position) {
    // The rows of the turn matrix become the axis rows of the pose, so a yaw of 0 gives an
    // unturned camera.
    Matrix3x3 turn;
    matrix3_from_axis_angle(turn, yaw, 0, 1, 0);
    Matrix4x3 pose;
    pose.x_axis = {turn.m[0][0], turn.m[0][1], turn.m[0][2]};
    pose.y_axis = {turn.m[1][0], turn.m[1][1], turn.m[1][2]};
    pose.z_axis = {turn.m[2][0], turn.m[2][1], turn.m[2][2]};
    pose.position = position;
    return pose;
}

void expect_pose_near(const Matrix4x3& expected, const Matrix4x3& actual) {
    for (int32_t row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NEAR(expected.row(row).x, actual.row(row).x, kNear);
        EXPECT_NEAR(expected.row(row).y, actual.row(row).y, kNear);
        EXPECT_NEAR(expected.row(row).z, actual.row(row).z, kNear);
    }
}

// Makes a shot that follows its target. With a blend of zero or less the blend flag stays off and
// the blend time keeps its default, so a test that wants a negative blend must set both itself.
CameraCommand shot(const char* word, float duration, float blend = 0) {
    CameraCommand command;
    command.flags = CameraCommand::kFollowTargets;
    command.word.assign(word);
    command.duration = duration;
    if (blend > 0) {
        command.flags |= CameraCommand::kHasBlend;
        command.blend_time = blend;
    }
    return command;
}

// The command is taken by value and returned, so these helpers can be nested around shot() without
// changing a command the caller keeps.
CameraCommand with_fov(CameraCommand command, float fov) {
    command.flags |= CameraCommand::kHasFov;
    command.fov = fov;
    return command;
}

CameraCommand looking_at(CameraCommand command, const char* object) {
    command.flags |= CameraCommand::kHasTarget;
    command.target.object_name.assign(object);
    return command;
}

// Each controller kind gives a pose of its own: the kind's number along x.
class KindPoses : public CameraPoseSources {
public:
    bool controller_pose(CameraKind kind, SceneCamera& /*camera*/, const CurrentTime& /*time*/,
                         Matrix4x3& pose) override {
        // Only the position is written; the axes stay as the caller passed them. The kind's number
        // in x is enough to tell which controller was asked.
        pose.position = {static_cast<float>(kind), 0, 0};
        return true;
    }
    void reset_controller(CameraKind /*kind*/, const Matrix4x3& /*target*/,
                          const CurrentTime& /*time*/) override {}
};

class CameraStackBlenderTest : public ::testing::Test {
protected:
    // The body runs after the in-class initialisers below, so the doubles, the waypoint poses and
    // the camera already exist here.
    CameraStackBlenderTest() {
        game.add_camera("cam1", cam1);
        game.add_camera("cam2", cam2);
        camera.pose = start;
    }

    // Game time comes from the fixture's own clock, so a test decides exactly when a frame
    // happens. The delta is passed separately and is 0 for calls that are not frames.
    CurrentTime time_now(double delta = 0) {
        CurrentTime time(delta);
        time.game.time = now;
        return time;
    }

    // Starts a new stack at the current time without moving the clock. The local stack is cleared
    // and destroyed on the way out, so later frames can rely only on what the blender took over
    // during the call.
    void play(const std::vector<CameraCommand>& shots) {
        CameraStack stack;
        for (const CameraCommand& command : shots) stack.commands.append(command);
        EXPECT_TRUE(blender.play(stack, time_now()));
        stack.clear();
    }

    // One frame of the given length, its pose given to the camera as the
    // scene camera does; the update's result.
    bool step(double delta = 0.25) {
        // The clock moves before the update, so the first frame after a play() at 0 is seen at
        // 0.25. The pose goes to the camera even when the update fails.
        now += delta;
        const bool ok = blender.update(pose, zoom, time_now(delta));
        camera.pose = pose;
        return ok;
    }

    // Frames of a quarter second up to the time.
    void run_to(double time) {
        while (now + 1e-9 < time) step();
    }

    // The order of these members matters. Each double stands before the guard that installs it,
    // and the camera comes after them all, so it is built while the services are installed and
    // destroyed before they are taken away.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    CameraStackGame game;
    ScopedInstance<CameraServices> installed_game{&game};
    RecordingOverlay overlay;
    ScopedInstance<RenderOverlay> installed_overlay{&overlay};
    CameraStackControllers controllers;
    ScopedInstance<CameraControllerServices> installed_controllers{&controllers};
    LogCapture log;

    const Matrix4x3 start = yawed(0.0f, {0, 1, 10});
    const Matrix4x3 cam1 = yawed(0.7f, {1, 2, 3});
    const Matrix4x3 cam2 = yawed(0.7f, {5, 2, 3});
    SceneCamera camera{nullptr, "main"};
    // Refers to the blender owned by the camera above, so it must be declared after it.
    CameraStackBlender& blender = *camera.stack_blender;
    double now = 0;
    Matrix4x3 pose = {};
    float zoom = 0;
};

TEST_F(CameraStackBlenderTest, SingleShotHoldsTheWaypointPoseThenStopsItself) {
    play({shot("cam1", 3)});
    EXPECT_TRUE(game.stack_playing);
    EXPECT_EQ(1, game.mode_applications);
    EXPECT_EQ(1, game.view_style);

    // The last pass steps to 2.75, one frame before the shot's 3 seconds are over. The small
    // margin keeps rounding in the clock from adding a frame.
    while (now < 2.75 - 1e-9) {
        SCOPED_TRACE(now);
        ASSERT_TRUE(step());
        expect_pose_near(cam1, pose);
        EXPECT_TRUE(blender.playing());
    }
    // The frame that reaches 3.0 still succeeds and still gives the shot's pose, although the
    // stack ends in it. The mode is then applied a second time, after the one at the start.
    EXPECT_TRUE(step());
    EXPECT_FALSE(blender.playing());
    EXPECT_FALSE(game.stack_playing);
    EXPECT_EQ(2, game.mode_applications);
    expect_pose_near(cam1, pose);
}

TEST_F(CameraStackBlenderTest, StackStartsFromThePoseOfTheCamerasOwnKind) {
    KindPoses kinds;
    ScopedInstance<CameraPoseSources> installed{&kinds};
    // An expected x of start.position.x means that the camera's own pose was kept; a kind's number
    // means that this controller was asked. Kind 3 goes to the eye controller, while the follow
    // kind is resolved through the game mode and so gives two different answers.
    const struct {
        int32_t kind;
        int32_t mode;
        float x;
    } cases[] = {
        {CAMERA_KIND_HOLD, kCameraModeObserver, start.position.x},
        {CAMERA_KIND_PREVIOUS, kCameraModeObserver, start.position.x},
        {3, kCameraModeObserver, CAMERA_KIND_EYE},
        {CAMERA_KIND_FIXED, kCameraModeObserver, CAMERA_KIND_FIXED},
        {CAMERA_KIND_STACK, kCameraModeObserver, start.position.x},
        {CAMERA_KIND_FOLLOW_MODE, kCameraModeGta, CAMERA_KIND_GTA},
        {CAMERA_KIND_FOLLOW_MODE, kCameraModeFixed, CAMERA_KIND_FIXED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The step of the case before left a controller's pose in the camera, which would
        // otherwise become this case's start.
        camera.pose = start;
        camera.kind = c.kind;
        game.mode = c.mode;
        play({shot("current", 2)});
        EXPECT_EQ(c.x, blender.start_pose.position.x);
        step();
        EXPECT_EQ(c.x, pose.position.x);
        blender.stop(time_now());
    }
    EXPECT_FALSE(log.contains("INVALID CAMERA BLENDER STATE: STACK IS EMPTY AT UPDATE START"));
}

TEST_F(CameraStackBlenderTest, StopChoosesTheViewStyleByTheActiveListener) {
    // Listeners 0 and 4 share style 2, so the style is chosen by case and is not computed from the
    // listener's number.
    const struct {
        int32_t listener;
        int32_t style;
    } cases[] = {{1, 0}, {0, 2}, {4, 2}, {-1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listener);
        game.listener = c.listener;
        play({shot("cam1", 3)});
        blender.stop(time_now());
        EXPECT_EQ(c.style, game.view_style);
        EXPECT_FALSE(blender.playing());
        EXPECT_FALSE(game.stack_playing);
    }
}

TEST_F(CameraStackBlenderTest, SecondShotBlendsInWhenTheFirstEndsWhileTheFirstFadesOut) {
    // The second shot starts to blend in at 3.0 and needs 2 seconds, so its value is (time - 3) /
    // 2 and x is 1 + 4 * value. At 3.25 that gives 0.125 and 1.5, and the first shot's value is
    // the rest up to 1.
    play({shot("cam1", 3), shot("cam2", 3, 2)});
    // cam2 stands 4 units along x from cam1, both turned alike.
    const struct {
        double time;
        float x;
        float first_value;
        float second_value;
    } frames[] = {
        {2.75, 1, 1, 0},
        {3.0, 1, 1, 0},
        {3.25, 1.5f, 0.875f, 0.125f},
        {4.0, 3, 0.5f, 0.5f},
        {4.75, 4.5f, 0.125f, 0.875f},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        run_to(f.time);
        ASSERT_EQ(2, blender.items.count());
        EXPECT_NEAR(f.x, pose.position.x, kNear);
        EXPECT_NEAR(f.first_value, blender.items[0].envelope.value, kNear);
        EXPECT_NEAR(f.second_value, blender.items[1].envelope.value, kNear);
    }
    // At 5.0 the blend is complete and the first shot leaves the list, so index 0 now means the
    // second one.
    run_to(5.0);
    ASSERT_EQ(1, blender.items.count());
    EXPECT_STREQ("cam2", blender.items[0].command.word.c_str());
    expect_pose_near(cam2, pose);
    // By now the first 3 seconds, the 2 of the blend and the 3 of the second shot have passed, so
    // nothing is left to play.
    run_to(8.0);
    EXPECT_FALSE(blender.playing());
    EXPECT_FALSE(game.stack_playing);
}

TEST_F(CameraStackBlenderTest, FirstShotBlendsInFromTheStartPoseWhileTheNextWaits) {
    // Halfway through the 2 second blend the pose lies midway between start and cam1: x is 0.5 and
    // z is 0.5 * 10 + 0.5 * 3 = 6.5. The second shot is already listed but adds nothing, and
    // without a field of view in either shot the zoom stays 0.
    play({shot("cam1", 2, 2), shot("cam2", 2, 1)});
    run_to(1.0);
    ASSERT_EQ(2, blender.items.count());
    EXPECT_NEAR(0.5f * start.position.x + 0.5f * cam1.position.x, pose.position.x, kNear);
    EXPECT_NEAR(0.5f * start.position.z + 0.5f * cam1.position.z, pose.position.z, kNear);
    EXPECT_NEAR(0, zoom, kNear);
}

TEST_F(CameraStackBlenderTest, NewStackKeepsTheLastShotOnlyWhenItBlendsIn) {
    // Two items mean that the old shot was kept in front of the new one. A screen blend drops it
    // even with a blend time, since a screenshot does the fading there.
    const struct {
        const char* name;
        float blend;
        int32_t screen_blend;
        int32_t items;
    } cases[] = {{"blend", 1, 0, 2}, {"no blend", 0, 0, 1}, {"screen blend", 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play({shot("cam1", 3)});
        // The clock is not reset between the cases, so the second of play is counted from wherever
        // it stands.
        run_to(now + 1.0);
        CameraCommand next = shot("cam2", 2, c.blend);
        next.screen_blend = c.screen_blend;
        play({next});
        ASSERT_EQ(c.items, blender.items.count());
        EXPECT_STREQ(c.items == 2 ? "cam1" : "cam2", blender.items[0].command.word.c_str());
        blender.stop(time_now());
    }
}

TEST_F(CameraStackBlenderTest, KeptShotHoldsUntilItsEndThenTheNewShotBlendsIn) {
    // The new stack arrives at 1.0, but the kept shot runs on to its own end at 3.0. The blend
    // then takes 1 second, so at 3.5 x is halfway between 1 and 5.
    play({shot("cam1", 3)});
    run_to(1.0);
    play({shot("cam2", 2, 1)});
    run_to(3.0);
    expect_pose_near(cam1, pose);
    run_to(3.5);
    EXPECT_NEAR(3.0f, pose.position.x, kNear);
    run_to(4.0);
    expect_pose_near(cam2, pose);
    EXPECT_EQ(1, blender.items.count());
    run_to(6.0);
    EXPECT_FALSE(blender.playing());
}

TEST_F(CameraStackBlenderTest, DotShotIsPosedOnceOthersFollowTheirTarget) {
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow);
        // The hero stands 10 units along -z from cam1, so the view row, which points from the
        // target to the camera, is (0, 0, 1).
        controllers.poses["hero"] = yawed(0, {1, 2, -7});
        CameraCommand command = looking_at(shot("cam1", 5), "hero");
        // shot() sets the follow flag, so the other case has to clear it.
        if (!follow) command.flags &= ~CameraCommand::kFollowTargets;
        play({command});
        step();
        const Vector3 first_view = pose.z_axis;
        EXPECT_NEAR(0, first_view.x, kNear);
        EXPECT_NEAR(1, first_view.z, kNear);

        // The hero is now 10 units along +x from the camera. A following shot turns its view row
        // to (-1, 0, 0), while the other keeps the view of its first frame.
        controllers.poses["hero"] = yawed(0, {11, 2, 3});
        step();
        if (follow) {
            EXPECT_NEAR(-1, pose.z_axis.x, kNear);
            EXPECT_NEAR(0, pose.z_axis.z, kNear);
        } else {
            EXPECT_NEAR(first_view.x, pose.z_axis.x, kNear);
            EXPECT_NEAR(first_view.z, pose.z_axis.z, kNear);
        }
        blender.stop(time_now());
    }
}

TEST_F(CameraStackBlenderTest, MissingWaypointLogsAndTheUpdateFails) {
    play({shot("nowhere", 2)});
    EXPECT_FALSE(step());
    EXPECT_TRUE(log.contains("Can't find camera with name [nowhere]"));
    // The fixture's pose was all zero before, so the update wrote the start pose even though it
    // reported failure.
    expect_pose_near(start, pose);
}

TEST_F(CameraStackBlenderTest, TraceOrLinkShotWithoutTargetHoldsTheStartPose) {
    for (const char* word : {"trace", "link"}) {
        SCOPED_TRACE(word);
        // Puts back the pose that the start is taken from, so both words are tested from the same
        // place.
        camera.pose = start;
        play({shot(word, 2)});
        EXPECT_TRUE(step());
        expect_pose_near(start, pose);
        blender.stop(time_now());
    }
}

TEST_F(CameraStackBlenderTest, ScreenBlendFadesTheScreenshotFromFullToNothing) {
    CameraCommand command = shot("cam1", 5, 2);
    command.screen_blend = 1;
    play({command});
    step();
    const RecordingOverlay::Item* image = overlay.item("camera_blend");
    ASSERT_NE(nullptr, image);
    EXPECT_STREQ("procScreenShot", image->texture.name.c_str());
    EXPECT_EQ(0, image->fields.x);
    EXPECT_EQ(0, image->fields.y);
    EXPECT_EQ(1024, image->fields.width);
    EXPECT_EQ(768, image->fields.height);
    // The shot itself is in at once: the screenshot is what fades.
    expect_pose_near(cam1, pose);

    // From 1.0 on the alpha is 1 - (time - 0.25) / 2, counted from the first frame at 0.25: at 1.5
    // that is 0.375. The frame at 0.5 still shows the full image.
    const struct {
        double time;
        float alpha;
    } frames[] = {{0.5, 1}, {1.0, 0.625f}, {1.5, 0.375f}, {2.0, 0.125f}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        run_to(f.time);
        // The pointer must stay the same: the fade changes the existing item and does not make a
        // new one each frame.
        ASSERT_EQ(image, overlay.item("camera_blend"));
        EXPECT_NEAR(f.alpha, image->fields.color.alpha, kNear);
        EXPECT_NEAR(f.alpha / 2, image->fields.color.red, kNear);
        EXPECT_NEAR(f.alpha / 2, image->fields.color.blue, kNear);
    }
    // Two seconds after the first frame the fade is over, and the item must have been deleted
    // exactly once.
    run_to(2.25);
    EXPECT_EQ(nullptr, overlay.find_item("camera_blend"));
    EXPECT_EQ(std::vector<std::string>{"camera_blend"}, overlay.deleted);
}

TEST_F(CameraStackBlenderTest, StoppingDuringTheScreenBlendRemovesTheScreenshot) {
    CameraCommand command = shot("cam1", 5, 2);
    command.screen_blend = 1;
    play({command});
    // One frame is enough to put the screenshot up, and its fade is far from over when the stack
    // is stopped.
    step();
    ASSERT_NE(nullptr, overlay.find_item("camera_blend"));
    blender.stop(time_now());
    EXPECT_EQ(nullptr, overlay.find_item("camera_blend"));
}

TEST_F(CameraStackBlenderTest, SingleShotZoomGrowsWithItsBlendIn) {
    // The full zoom is 1 + 0.2 = 1.2, scaled by the blend value. At 0.25 that value is 0.25 / 2 =
    // 0.125, which gives 0.15; from 2.0 on the zoom stays at 1.2.
    play({with_fov(shot("cam1", 3, 2), 0.2f)});
    const struct {
        double time;
        float zoom;
    } frames[] = {{0.25, 0.125f * 1.2f}, {1.0, 0.6f}, {2.0, 1.2f}, {2.5, 1.2f}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        run_to(f.time);
        EXPECT_NEAR(f.zoom, zoom, kNear);
    }
}

TEST_F(CameraStackBlenderTest, ZoomBetweenTwoShotsBlendsTheirFov) {
    // The second shot blends in from 1.0 to 3.0, so its weight is 0.25 at 1.5 and the zoom is 0.15
    // + 0.15 + 1 = 1.3. At 2.0 both weigh half, which gives 0.4 + 1.
    play({with_fov(shot("cam1", 1), 0.2f), with_fov(shot("cam2", 2, 2), 0.6f)});
    run_to(1.5);
    EXPECT_NEAR(0.75f * 0.2f + 0.25f * 0.6f + 1, zoom, kNear);
    run_to(2.0);
    EXPECT_NEAR(1.4f, zoom, kNear);
}

TEST_F(CameraStackBlenderTest, UpdateOfAnEmptyStackLogsAndFails) {
    EXPECT_FALSE(step());
    EXPECT_TRUE(log.contains("INVALID CAMERA BLENDER STATE: STACK IS EMPTY AT UPDATE START"));
}

TEST_F(CameraStackBlenderTest, ApplyShotHandsItsPoseToTheSharedCameras) {
    FlyCamera& fly = controllers.shared.fly_camera;
    // Starts from a flag other than the expected one, so that the check below sees the change.
    fly.flags = FlyCamera::kFromSyncPose;
    CameraCommand command = shot("cam1", 3);
    command.flags |= CameraCommand::kApplyToCameras;
    play({command});
    step();
    EXPECT_EQ(FlyCamera::kFreeFlight, fly.flags);
    expect_pose_near(cam1, fly.sync_pose);
    // The blender's own start pose is replaced as well, so it no longer holds the pose from which
    // the camera began.
    expect_pose_near(cam1, blender.start_pose);
    EXPECT_NEAR(cam1.position.x, controllers.shared.fixed_camera.position.x, kNear);
    EXPECT_NEAR(cam1.position.z, controllers.shared.fixed_camera.position.z, kNear);
}

TEST_F(CameraStackBlenderTest, SaveLoadSaveIsByteIdenticalWhileAStackPlays) {
    controllers.poses["hero"] = yawed(0, {1, 2, -7});
    CameraCommand second = looking_at(with_fov(shot("cam2", 3, 2), 0.4f), "hero");
    second.flags |= CameraCommand::kHasRotation;
    second.rotation[0] = 0.2f;
    play({shot("cam1", 2), second});
    // The first shot ended at 2.0 and the blend lasts until 4.0, so the record is taken with both
    // shots alive and their envelopes half way.
    run_to(3.0);
    ASSERT_EQ(2, blender.items.count());

    MemoryStream saved;
    const int32_t size = blender.save(saved);
    ASSERT_GT(size, 0);
    saved.set_position(0);
    SceneCamera other{nullptr, "other"};
    CameraStackBlender& loaded = *other.stack_blender;
    // The load must read exactly as many bytes as were written, or whatever follows in a larger
    // record would be read from the wrong place.
    EXPECT_EQ(size, loaded.load(saved));
    MemoryStream again;
    ASSERT_EQ(size, loaded.save(again));
    // Comparing bytes and not fields also catches padding that was written without being set.
    EXPECT_EQ(0, std::memcmp(saved.buffer(), again.buffer(), static_cast<size_t>(size)));

    // The loaded stack goes on as the saved one does.
    Matrix4x3 next = {};
    float next_zoom = zoom;
    // This runs before step() moves the clock, so the two blenders see different game times but
    // the same delta of 0.25, and they must still agree.
    loaded.update(next, next_zoom, time_now(0.25));
    step();
    expect_pose_near(pose, next);
    EXPECT_NEAR(zoom, next_zoom, kNear);
}

TEST_F(CameraStackBlenderTest, SceneCameraRecordWithAPlayingStackSavesAgainAsItLoaded) {
    play({shot("cam1", 2), shot("cam2", 3, 2)});
    // Half a second into the blend, so that the camera's record contains two live shots.
    run_to(2.5);
    MemoryStream saved;
    const int32_t size = camera.save(saved);
    ASSERT_GT(size, 0);
    saved.set_position(0);
    SceneCamera other{nullptr, "main"};
    ASSERT_EQ(size, other.load(saved));
    EXPECT_EQ(2, other.stack_blender->items.count());
    MemoryStream again;
    ASSERT_EQ(size, other.save(again));
    EXPECT_EQ(0, std::memcmp(saved.buffer(), again.buffer(), static_cast<size_t>(size)));
}

TEST_F(CameraStackBlenderTest, LoadRefusesMoreItemsThanTheBytesHold) {
    play({shot("cam1", 2)});
    MemoryStream one;
    const int32_t size = blender.save(one);
    ASSERT_GT(size, 0);
    // The record really holds one item: 2 is just one too many, 1000000 is far beyond the bytes,
    // and -1 is no count at all.
    for (const int32_t count : {2, 1000000, -1}) {
        SCOPED_TRACE(count);
        // Each case damages a fresh copy of the good record. A pose is 12 floats or 48 bytes, so
        // the two poses fill bytes 0 to 95 and the count starts at 96.
        MemoryStream damaged;
        damaged.write(one.buffer(), size);
        // The count follows the two poses.
        damaged.write_at(96, &count, 4);
        damaged.set_position(0);
        SceneCamera other{nullptr, "other"};
        EXPECT_LT(other.stack_blender->load(damaged), 0);
        // A refused load must not leave some of the items behind.
        EXPECT_EQ(0, other.stack_blender->items.count());
        EXPECT_TRUE(log.contains("Camera stack of " + std::to_string(count) + " items can't be loaded"));
    }
}

// Shots made without the command text (whose parser refuses them) with a
// negative length or blend time still end, and the stack with them.
TEST_F(CameraStackBlenderTest, ShotsOfNegativeTimesEndAndTheStackStops) {
    CameraCommand backwards_blend = shot("cam2", 1);
    // shot() ignores a blend that is not positive, so the flag and the negative time are set by
    // hand.
    backwards_blend.flags |= CameraCommand::kHasBlend;
    backwards_blend.blend_time = -2;
    const struct {
        const char* label;
        std::vector<CameraCommand> shots;
    } cases[] = {
        {"negative length", {shot("cam1", -1)}},
        {"not a number", {shot("cam1", std::nanf(""))}},
        {"negative blend", {shot("cam1", 1), backwards_blend}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        play(c.shots);
        // Forty frames are 10 seconds, far more than these shots need; the limit turns a stack
        // that never ends into a failed check and not an endless loop. The length that is not a
        // number is the hard case, since every ordered comparison with it is false.
        for (int32_t frame = 0; frame < 40 && blender.playing(); ++frame) step();
        EXPECT_FALSE(blender.playing());
        EXPECT_FALSE(game.stack_playing);
        EXPECT_TRUE(pose_finite(pose));
    }
}

// A saved stack whose numbers a player could never have made is refused whole.
TEST_F(CameraStackBlenderTest, LoadRefusesRecordsWithImpossibleValues) {
    const float nan = std::nanf("");
    // Each case breaks one value in a loaded blender, which is then saved to make the damaged
    // record, so the bytes around that value stay well formed.
    const struct {
        const char* label;
        std::function<void(CameraStackBlender&)> damage;
        const char* logged;
    } cases[] = {
        {"start pose", [&](CameraStackBlender& b) { b.start_pose.position.y = nan; },
         "Can't load camera stack: its poses hold values that are not numbers"},
        {"current pose", [&](CameraStackBlender& b) { b.current_pose.x_axis.z = INFINITY; },
         "Can't load camera stack: its poses hold values that are not numbers"},
        {"envelope time", [&](CameraStackBlender& b) { b.items[0].envelope.elapsed = nan; },
         "Can't load camera shot [cam1]: its envelope holds values that are not numbers or never ends"},
        {"envelope without end", [&](CameraStackBlender& b) { b.items[1].envelope.end = -1.0; },
         "Can't load camera shot [cam2]: its envelope holds values that are not numbers or never ends"},
        {"fade rate", [&](CameraStackBlender& b) { b.items[1].envelope.fade_in.rate = nan; },
         "Can't load camera shot [cam2]: its envelope holds values that are not numbers or never ends"},
        {"screenshot fade", [&](CameraStackBlender& b) { b.items[0].screen_envelope.value = nan; },
         "Can't load camera shot [cam1]: its screenshot fade holds values that are not numbers"},
        {"screenshot frame", [&](CameraStackBlender& b) { b.items[0].screen_frame.assign("menu"); },
         "Can't load camera shot [cam1]: its screenshot frame is not the shot's own"},
        {"negative length", [&](CameraStackBlender& b) { b.items[1].command.duration = -1.0f; },
         "Can't load camera shot [cam2]: the shot holds a negative time or a value that is not a number"},
        {"zoom", [&](CameraStackBlender& b) { b.items[1].command.zoom = nan; },
         "Can't load camera shot [cam2]: the shot holds a negative time or a value that is not a number"},
        {"zero rotation",
         [&](CameraStackBlender& b) {
             // Four zeros have no length, so they can't be scaled to a unit rotation, although
             // each of them is a finite number.
             b.items[0].rotation = {0, 0, 0, 0};
         },
         "Can't load camera shot [cam1]: its rotation is no rotation"},
        {"position", [&](CameraStackBlender& b) { b.items[0].position.x = nan; },
         "Can't load camera shot [cam1]: its poses hold values that are not numbers"},
        {"look pose", [&](CameraStackBlender& b) { b.items[1].look_pose.position.z = nan; },
         "Can't load camera shot [cam2]: its poses hold values that are not numbers"},
    };
    // Stopping at 1.0 keeps both shots in the list, so the cases can damage either item and the
    // message must name the right one.
    play({shot("cam1", 2), shot("cam2", 3, 1)});
    run_to(1.0);
    ASSERT_EQ(2, blender.items.count());
    MemoryStream sound;
    ASSERT_GT(blender.save(sound), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SceneCamera source{nullptr, "source"};
        sound.set_position(0);
        // The undamaged record has to load first, which ties the refusal below to the one value
        // that was changed.
        ASSERT_GT(source.stack_blender->load(sound), 0);
        c.damage(*source.stack_blender);
        MemoryStream damaged;
        ASSERT_GT(source.stack_blender->save(damaged), 0);
        damaged.set_position(0);
        // Drops the messages so far, because the check below compares the complete list of errors
        // and allows just the one for this case.
        log.logger().clear();

        SceneCamera other{nullptr, "other"};
        EXPECT_LT(other.stack_blender->load(damaged), 0);
        EXPECT_EQ(0, other.stack_blender->items.count());
        // The broken poses must not reach the blender either, not even when the poses themselves
        // were the reason for the refusal.
        EXPECT_TRUE(pose_finite(other.stack_blender->start_pose));
        EXPECT_TRUE(pose_finite(other.stack_blender->current_pose));
        EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{c.logged});
        source.stack_blender->items.free();
    }
}

TEST(CameraStackBlenderMemoryForm, EnvelopeTakesNinetySixBytesWithZeroPadding) {
    // The numbers differ within each group of fields, so a swapped pair would show up after
    // loading.
    BlenderHeader envelope;
    envelope.value = 0.5f;
    envelope.active = true;
    envelope.fade_in = {0.5, 2.0f, 0.25f, 1.0f};
    envelope.fade_out = {-1.0, 1.0f, 0.0f, 0.75f};
    envelope.start = 1.5;
    envelope.end = 4.0;
    envelope.elapsed = 2.25;
    envelope.low = 0.125f;
    envelope.high = 0.875f;
    envelope.coefficient = 3.0f;

    MemoryStream stream;
    ASSERT_EQ(96, write_blender_memory_form(stream, envelope));
    const uint8_t* bytes = stream.buffer();
    // The gaps follow from aligning doubles to 8 bytes: 3 after the flag at 4, 4 after each 20
    // byte fade, which start at 8 and 32, and 4 at the end, since the last float stops at 92.
    for (const int32_t padding : {5, 6, 7, 28, 29, 30, 31, 52, 53, 54, 55, 92, 93, 94, 95}) {
        SCOPED_TRACE(padding);
        EXPECT_EQ(0, bytes[padding]);
    }
    // The end time follows the second fade, padded up to 56, and the 8 bytes of the start time,
    // which puts it at 64.
    double end = 0;
    std::memcpy(&end, bytes + 64, sizeof(end));
    EXPECT_EQ(4.0, end);

    stream.set_position(0);
    BlenderHeader loaded;
    ASSERT_EQ(96, read_blender_memory_form(stream, loaded));
    EXPECT_EQ(envelope.value, loaded.value);
    EXPECT_TRUE(loaded.active);
    EXPECT_EQ(envelope.fade_in.rate, loaded.fade_in.rate);
    EXPECT_EQ(envelope.fade_in.from, loaded.fade_in.from);
    EXPECT_EQ(envelope.fade_out.to, loaded.fade_out.to);
    EXPECT_EQ(envelope.elapsed, loaded.elapsed);
    EXPECT_EQ(envelope.high, loaded.high);
    EXPECT_EQ(envelope.coefficient, loaded.coefficient);

    MemoryStream cut;
    // Ninety bytes stop in the middle of the last float, at 88 to 91, so the read has to fail even
    // though nearly every field is there.
    cut.write(stream.buffer(), 90);
    cut.set_position(0);
    EXPECT_LT(read_blender_memory_form(cut, loaded), 0);
}

}  // namespace

}  // namespace camera_stack_blender_test
