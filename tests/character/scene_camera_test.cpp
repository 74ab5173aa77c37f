/*
 * Tests the scene camera against a fake game and fake pose controllers, which the fixture installs
 * as the instances the camera asks. A test sets fields of the fakes, calls update or one camera
 * method, and reads the result from the camera or from what the fake game recorded: events, a clip
 * plane, focus values. The cases cover field of view and projection, the choice of pose by mode,
 * action and aim events, reflection, saving and loading, aim choice, focus and the far-object
 * test. Display size and settings are put in place before a camera is constructed, because the
 * constructor already uses them.
 */
#include "core/character/camera/scene_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_update.h"
#include "core/scene/sky_values.h"
#include "support/log_capture.h"
#include "support/main_store.h"

namespace {

// The game as the camera sees it: a mode, a display, an action screen, and
// what the camera sends back (events, clip planes).
class FakeGame : public CameraServices {
public:
    int32_t camera_mode() override { return mode; }
    bool camera_stack_playing() override { return stack_playing; }
    void display_size(int32_t& w, int32_t& h) override {
        w = width;
        h = height;
    }
    int32_t action_screen_index() override { return screen; }
    void fire_world_event(S_EVENT event) override { events.push_back(event); }
    // A null plane means clipping is off. clip then keeps its old numbers, so clip_set has to be
    // checked first.
    void set_clip_plane(const float* plane) override {
        clip_set = plane != nullptr;
        if (plane) std::memcpy(clip, plane, sizeof clip);
    }
    bool reflection_pass() override { return true; }
    bool depth_of_field_enabled() override { return true; }
    // The camera writes through this pointer, which is how the focus test can read the result from
    // game.focus.
    DepthOfFieldParams* depth_of_field() override { return &focus; }
    // Both model and element must match, and the first matching offer wins, so a test has to give
    // each offer its own pair.
    bool aim_point(Model& model, int32_t element, Vector3& out) override {
        for (const Offer& offer : offers) {
            if (offer.model == &model && offer.element == element) {
                out = offer.point;
                return true;
            }
        }
        return false;
    }
    // A handle is the position in models plus one, which leaves 0 for a model that is not listed.
    // With models {chest, door} the handles are 1 and 2, and model_of_handle undoes the step.
    uint32_t model_handle(Model& model) override {
        for (size_t i = 0; i < models.size(); ++i)
            if (models[i] == &model) return static_cast<uint32_t>(i + 1);
        return 0;
    }
    Model* model_of_handle(uint32_t handle) override {
        return handle >= 1 && handle <= models.size() ? models[handle - 1] : nullptr;
    }
    // The ray itself is ignored: wall is the hit distance for any ray, and a negative value
    // reports no hit.
    bool raycast(const Vector3&, const Vector3&, float, float& hit) override {
        hit = wall;
        return wall >= 0.0f;
    }

    int32_t mode = kCameraModeObserver;
    bool stack_playing = false;
    int32_t width = 1024;
    int32_t height = 768;
    int32_t screen = -1;
    std::vector<int32_t> events;
    bool clip_set = false;
    float clip[4] = {};
    DepthOfFieldParams focus;
    struct Offer {
        Model* model;
        int32_t element;
        Vector3 point;
    };
    std::vector<Offer> offers;
    std::vector<Model*> models;
    bool focus_target(const Matrix4x3&, Matrix4x3& out) override {
        out = target;
        return true;
    }
    Matrix4x3 target = {};
    // Where a ray meets a wall; negative for none.
    float wall = -1.0f;
};

class StandInModel : public Model {
public:
    explicit StandInModel(const char* name) : Model(name) {}
};

// The eye camera answers a pose that walks one unit along z each frame; the
// other controllers have nothing.
class FakeControllers : public CameraPoseSources {
public:
    // Each request for the eye pose moves it one unit along z, so a growing z in the camera shows
    // that the eye controller is still being asked. The fixed pose is returned unchanged until a
    // test edits it.
    bool controller_pose(CameraKind kind, SceneCamera&, const CurrentTime&, Matrix4x3& pose) override {
        if (kind == CAMERA_KIND_FIXED) {
            pose = fixed;
            return true;
        }
        if (kind != CAMERA_KIND_EYE) return false;
        eye.position.z += 1.0f;
        pose = eye;
        return true;
    }
    void reset_controller(CameraKind, const Matrix4x3&, const CurrentTime&) override {}

    Matrix4x3 eye = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}};
    Matrix4x3 fixed = {};
};

// A stack shot that zooms by its factor.
class ZoomingBlender : public CameraStackBlender {
public:
    explicit ZoomingBlender(float factor) : factor(factor) {}
    // Leaves the pose as it is, so zoom is the one thing this blender changes.
    bool update(Matrix4x3&, float& zoom, const CurrentTime&) override {
        zoom = factor;
        return true;
    }
    float factor;
};

class SceneCameraTest : public ::testing::Test {
protected:
    TimeSystem clocks;
    // Each ScopedInstance is declared after the object it points to and is therefore destroyed
    // before it.
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    FakeGame game;
    FakeControllers controllers;
    ScopedInstance<CameraServices> installed_game{&game};
    ScopedInstance<CameraPoseSources> installed_controllers{&controllers};
    const CurrentTime now = CurrentTime(-1.0);
};

// Up to 1.25 the aspect is held: 800 / 1000 is 0.8 and 1000 / 1000 is 1, and both give 1.25. The
// fov is horizontal: at 80 degrees scale_x is 1 / tan(40), about 1.19, and scale_y is 1.6 times
// that, about 1.91.
TEST_F(SceneCameraTest, TheDisplayModeGivesTheDefaultFovAndTheAspect) {
    const struct {
        int32_t width, height;
        float fov, aspect;
    } cases[] = {
        {1920, 1200, 80.0f, 1.6f},
        {1024, 768, 73.0f, 1024.0f / 768.0f},
        {800, 1000, 73.0f, 1.25f},
        {1000, 1000, 73.0f, 1.25f},
    };
    for (const auto& c : cases) {
        game.width = c.width;
        game.height = c.height;
        SceneCamera camera(nullptr, "default");
        EXPECT_EQ(camera.fov, c.fov) << c.width << "x" << c.height;
        EXPECT_NEAR(camera.scale_x, 1.0f / std::tan(c.fov / 2 * 3.14159265f / 180), 1e-5f);
        EXPECT_NEAR(camera.scale_y / camera.scale_x, c.aspect, 1e-5f) << c.width << "x" << c.height;
        EXPECT_NEAR(camera.projection.m[0][0], camera.scale_x, 1e-5f);
    }
}

// The camera starts at (-20, 0, 0), so the point at x = -40 lies 20 units behind it. Such a point
// must land far off the screen, since dividing by its depth alone would mirror it back into view.
TEST_F(SceneCameraTest, TheStartingPoseSeesTheOriginInTheScreenCentreAndPutsWhatIsBehindFarOff) {
    SceneCamera camera(nullptr, "default");
    Vector3 origin{0, 0, 0};
    camera.project_to_screen(origin);
    EXPECT_NEAR(origin.x, 512.0f, 1e-3f);
    EXPECT_NEAR(origin.y, 384.0f, 1e-3f);

    // Up and to the right of the origin, as the camera (looking along +x)
    // sees it: right and up on a screen whose y runs down.
    Vector3 up_right{0, 1, 1};
    // The call replaces the world position with screen coordinates, so each check needs a vector
    // of its own.
    camera.project_to_screen(up_right);
    EXPECT_GT(up_right.x, 512.0f);
    EXPECT_LT(up_right.y, 384.0f);

    Vector3 behind{-40, 0, 0};
    camera.project_to_screen(behind);
    EXPECT_GT(behind.x, 20000.0f);
    EXPECT_GT(behind.y, 20000.0f);

    // The view x projection takes the origin to the centre of clip space too.
    Vector4 clip;
    vec4_transform_matrix4(clip, camera.view_projection, 0, 0, 0, 1);
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-6f);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-6f);
    // Strictly between 0 and 1 means the origin lies between the near and the far plane.
    EXPECT_GT(clip.z / clip.w, 0.0f);
    EXPECT_LT(clip.z / clip.w, 1.0f);
}

// A field of view the camera cannot use is held to its range, with a line
// naming the key.
TEST_F(SceneCameraTest, AnUnusableConfiguredFovIsHeldToTheUsableRange) {
    const struct {
        const char* value;
        float fov;
        const char* logged;
    } cases[] = {
        {"0", 1.0f, "Setting [camera] fov = 0 is outside its range 1..179: 1 is used"},
        {"-20", 1.0f, "Setting [camera] fov = -20 is outside its range 1..179: 1 is used"},
        {"500", 179.0f, "Setting [camera] fov = 500 is outside its range 1..179: 179 is used"},
        {"90", 90.0f, nullptr},
    };
    // The store is parsed before the camera is constructed, as the constructor reads the setting.
    // A fov of 0 would make 1 / tan(fov / 2) infinite, which is why the scale is checked to be
    // finite and positive. Each case has its own LogCapture, so the last one can demand that no
    // warning was logged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        LogCapture log;
        MainStore store;
        store.parse(std::string("[camera]\r\nfov = ") + c.value + "\r\n");
        SceneCamera camera(nullptr, "default");
        EXPECT_EQ(camera.fov, c.fov);
        EXPECT_TRUE(std::isfinite(camera.scale_x));
        EXPECT_GT(camera.scale_x, 0.0f);
        if (c.logged) {
            EXPECT_GE(log.count(c.logged), 1u);
        } else {
            EXPECT_TRUE(log.texts_with(kSeverityWarning).empty());
        }
    }
}

TEST_F(SceneCameraTest, AStackZoomNarrowsTheViewUntilTheZoomEnds) {
    game.width = 1920;
    game.height = 1200;
    game.stack_playing = true;
    SceneCamera camera(nullptr, "default");
    // stack_blender takes the object over. The raw pointer is kept to change the factor later and
    // is valid as long as the camera holds the blender.
    auto* blender = new ZoomingBlender(2.0f);
    camera.stack_blender.reset(blender);

    camera.update(now);
    // The zoom divides the tangent of the half angle, not the angle: tan(40) is about 0.839, half
    // of it 0.42, and twice the arctangent of that about 45.5 degrees rather than 40.
    EXPECT_NEAR(camera.fov, 2.0f * std::atan(std::tan(40.0f * 3.14159265f / 180) / 2) * 180 / 3.14159265f,
                1e-3f);
    EXPECT_NEAR(camera.fov, 45.6f, 0.1f);

    // A factor of 0 ends the zoom even though the blender still answers true, and the default for
    // this display comes back exactly.
    blender->factor = 0.0f;
    camera.update(now);
    EXPECT_EQ(camera.fov, 80.0f);
}

TEST_F(SceneCameraTest, EffectNamesCompareInSmallLettersAndAnUnknownOneIsLoggedWithThePosition) {
    LogCapture log;
    SceneCamera camera(nullptr, "default");
    const Matrix4 plain = camera.projection;

    EXPECT_TRUE(camera.set_effect("CRAZY"));
    EXPECT_EQ(camera.effect, SceneCamera::kEffectCrazy);
    camera.update_projection(now);
    EXPECT_NE(camera.projection.m[0][1], 0.0f);  // the shear of the wobble

    // A refused name leaves the current effect in place. It writes two log lines, the first with
    // the position and the second with the names that are accepted.
    EXPECT_FALSE(camera.set_effect("blur"));
    EXPECT_EQ(camera.effect, SceneCamera::kEffectCrazy);
    const std::vector<std::string> texts = log.texts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind with position 0 looks at the start of the text alone, so this is a prefix check.
    EXPECT_EQ(texts[0].rfind("------------------", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("() at 0: "), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], "Can't set effect: invalid name: possible names is [none, crazy, ]");

    EXPECT_TRUE(camera.set_effect("None"));
    camera.update_projection(now);
    // Compared byte for byte: leaving the effect must rebuild the plain projection, with no trace
    // of the shear.
    EXPECT_EQ(std::memcmp(&camera.projection, &plain, sizeof plain), 0);
}

TEST_F(SceneCameraTest, StillframeKeepsTheEyeCameraAfterGameAndHoldsAfterAStack) {
    const struct {
        const char* before;
        int32_t mode;
        bool stack;
        bool keeps_moving;
    } cases[] = {
        {"game", kCameraModeGame, false, true},
        {"a camera stack", kCameraModeGame, true, false},
        {"the start", kCameraModeMovie, false, false},
    };
    // Each case gets a new camera, so what it remembers of the mode before does not leak into the
    // next. The fake eye pose does carry on between cases, and z is therefore compared with the
    // value just before stillframe.
    for (const auto& c : cases) {
        SceneCamera camera(nullptr, "default");
        game.mode = c.mode;
        game.stack_playing = c.stack;
        camera.update(now);
        const float before = camera.pose.position.z;

        game.mode = kCameraModeStillframe;
        game.stack_playing = false;
        camera.update(now);
        camera.update(now);
        EXPECT_EQ(camera.pose.position.z > before, c.keeps_moving) << "from " << c.before;
        EXPECT_EQ(camera.effective_kind() == CAMERA_KIND_EYE, c.keeps_moving) << "from " << c.before;
    }
}

TEST_F(SceneCameraTest, ActionScreensAndAimTargetsAreAnnouncedOutBeforeOver) {
    game.mode = kCameraModeDialogCursor;
    SceneCamera camera(nullptr, "default");
    // The low 24 bits hold the model handle and the top 8 the element: handle 7 with element 2
    // here, handle 9 with element 0 below.
    const uint32_t chest = 7u | (2u << 24);
    const uint32_t door = 9u;

    game.screen = 1;
    camera.aim_target = chest;
    camera.update(now);
    EXPECT_EQ(game.events, (std::vector<int32_t>{kOnActionLayerOver, kOnActionOver}));
    EXPECT_EQ(camera.announced_target, chest);
    // update uses up the offer. It has to be made again before each update, or the target counts
    // as lost, as the last step of this test shows.
    EXPECT_EQ(camera.aim_target, 0u);

    // The same screen and target offered again announce nothing.
    game.events.clear();
    camera.aim_target = chest;
    camera.update(now);
    EXPECT_TRUE(game.events.empty());

    game.events.clear();
    // Both the screen and the target change at once, which fixes the full order: the layer events
    // come before the action events, and within each pair the old one goes out before the new one
    // comes over.
    game.screen = 3;
    camera.aim_target = door;
    camera.update(now);
    EXPECT_EQ(game.events,
              (std::vector<int32_t>{kOnActionLayerOut, kOnActionLayerOver, kOnActionOut, kOnActionOver}));
    EXPECT_EQ(camera.action_screen, 3);

    // Nothing offered, no screen: both go out.
    game.events.clear();
    game.screen = -1;
    camera.update(now);
    EXPECT_EQ(game.events, (std::vector<int32_t>{kOnActionLayerOut, kOnActionOut}));
    EXPECT_EQ(camera.announced_target, 0u);
    EXPECT_EQ(camera.action_screen, -1);
}

// A screen is on offer, yet in game mode the camera neither announces nor remembers it.
TEST_F(SceneCameraTest, OutsideTheCursorModesActionScreensAreNotFollowed) {
    game.mode = kCameraModeGame;
    game.screen = 2;
    SceneCamera camera(nullptr, "default");
    camera.update(now);
    EXPECT_TRUE(game.events.empty());
    EXPECT_EQ(camera.action_screen, -1);
}

// The plane is y = 1, so the height 5 becomes 2 * 1 - 5 = -3. The z row's y turns from -0.6 to
// 0.6, so a camera that looked up now looks down. The first pose must come back bit for bit when
// the reflection ends.
TEST_F(SceneCameraTest, AReflectionMirrorsInTheHorizontalPlaneAndSetsAClipPlaneUntilItEnds) {
    SceneCamera camera(nullptr, "default");
    const Matrix4x3 looking_up{{1, 0, 0}, {0, 0.8f, 0.6f}, {0, -0.6f, 0.8f}, {3, 5, 4}};
    camera.apply_pose(looking_up, now);

    const Vector3 water{0, 1, 0};
    camera.begin_reflection(water, Vector3{0, 1, 0}, now);
    EXPECT_NEAR(camera.pose.position.y, -3.0f, 1e-5f);
    EXPECT_NEAR(camera.pose.z_axis.y, 0.6f, 1e-5f);
    EXPECT_NEAR(camera.pose.y_axis.y, 0.8f, 1e-5f);  // still upright
    ASSERT_TRUE(game.clip_set);

    // A point on the water plane lies on the clip plane in clip space; one
    // above it on the positive side.
    const auto clip_side = [&](const Vector3& p) {
        Vector4 c;
        vec4_transform_matrix4(c, camera.view_projection, p.x, p.y, p.z, 1);
        // A plain dot product with the clip coordinates, without dividing by w: its sign tells the
        // side of the plane. It uses the view_projection of the mirrored pose, so it is valid
        // until end_reflection.
        return game.clip[0] * c.x + game.clip[1] * c.y + game.clip[2] * c.z + game.clip[3] * c.w;
    };
    EXPECT_NEAR(clip_side(Vector3{3, 1, -2}), 0.0f, 1e-3f);
    EXPECT_GT(clip_side(Vector3{3, 2, -2}), 0.0f);
    EXPECT_LT(clip_side(Vector3{3, 0, -2}), 0.0f);

    camera.end_reflection(now);
    EXPECT_EQ(std::memcmp(&camera.pose, &looking_up, sizeof looking_up), 0);
    EXPECT_FALSE(game.clip_set);
}

// Where the records of the saved projection and frustum lie in a camera record.
struct DiscardedRanges {
    int32_t projection_at, frustum_at, frustum_size;
};

// The nested volumes are saved to a scratch stream just to learn their sizes, so the offsets
// follow if those records grow. The fixed part in front of the projection adds up to 352 bytes,
// and the frustum starts at 484 plus the box and sphere records. A change to the order or size of
// the camera's saved fields has to be repeated here.
DiscardedRanges discarded_ranges(const SceneCamera& camera) {
    MemoryStream sizes;
    const int32_t box = camera.collision_volume.save(sizes);
    const int32_t sphere = camera.view_sphere.save(sizes);
    const int32_t frustum = camera.frustum.save(sizes);
    const int32_t projection_at = 128 + 48 + 48 + 64 + 64;
    return {projection_at, projection_at + 64 + 64 + 4 + box + sphere, frustum};
}

TEST_F(SceneCameraTest, SaveLoadSaveGivesTheSameBytesButTheDiscardedProjectionAndFrustum) {
    SceneCamera camera(nullptr, "hall camera");
    // The fields get unusual values before the first save, so that one which is skipped or swapped
    // on loading shows up in the second save.
    camera.set_effect("crazy");
    camera.apply_pose(Matrix4x3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 2, -7}}, now);
    camera.aim_target = 4u | (1u << 24);
    camera.announced_target = 6u;
    camera.kind = CAMERA_KIND_FIXED;
    camera.mode_kind = CAMERA_KIND_EYE;
    camera.collision_length = 2.5f;
    camera.refresh_collision_volume();
    MemoryStream first;
    const int32_t written = camera.save(first);
    ASSERT_GT(written, 0);
    ASSERT_EQ(written, first.size());

    SceneCamera loaded(nullptr, "");
    // Saving left the stream at its end, and loading has to start at the first byte.
    first.set_position(0);
    EXPECT_EQ(loaded.load(first), written);
    EXPECT_STREQ(loaded.name(), "hall camera");
    EXPECT_EQ(loaded.effect, SceneCamera::kEffectCrazy);
    EXPECT_EQ(loaded.kind, CAMERA_KIND_FIXED);
    EXPECT_EQ(loaded.pose.position.z, -7.0f);

    MemoryStream second;
    ASSERT_EQ(loaded.save(second), written);
    const DiscardedRanges skip = discarded_ranges(camera);
    std::vector<uint8_t> a(first.buffer(), first.buffer() + written);
    std::vector<uint8_t> b(second.buffer(), second.buffer() + written);
    // The loading camera kept its own projection and frustum.
    EXPECT_NE(std::memcmp(&a[skip.projection_at], &b[skip.projection_at], 64), 0);
    // Both ranges are zeroed in both copies, and the rest must then match byte for byte.
    for (int32_t i = 0; i < 64; ++i) a[skip.projection_at + i] = b[skip.projection_at + i] = 0;
    for (int32_t i = 0; i < skip.frustum_size; ++i) a[skip.frustum_at + i] = b[skip.frustum_at + i] = 0;
    EXPECT_EQ(a, b);
}

TEST_F(SceneCameraTest, ALoadCutShortAnswersTheFailure) {
    SceneCamera camera(nullptr, "hall camera");
    MemoryStream saved;
    const int32_t written = camera.save(saved);
    // The cuts run from an empty stream to one that lacks just the last two bytes, so even a
    // failure at the very end must come back as a negative result.
    for (const int32_t cut : {0, 100, 200, written - 2}) {
        MemoryStream part;
        part.write(saved.buffer(), cut);
        part.set_position(0);
        SceneCamera loaded(nullptr, "");
        EXPECT_LT(loaded.load(part), 0) << "cut at " << cut;
    }
}

TEST_F(SceneCameraTest, TheAimGoesToTheOfferNearestTheScreenCentreInViewAndNotBehindAWall) {
    StandInModel chest("chest"), door("door");
    game.models = {&chest, &door};
    game.mode = kCameraModeGame;
    SceneCamera camera(nullptr, "default");  // at (-20, 0, 0) looking along +x
    const struct {
        const char* offer;
        Model* model;
        int32_t element;
        Vector3 point;
        float wall;
        uint32_t aim_after;
    } steps[] = {
        {"off centre", &chest, 1, {0, 0, 2}, -1.0f, 1u | (1u << 24)},
        {"nearer the centre", &door, 0, {0, 0, 1}, -1.0f, 2u},
        {"further off", &chest, 3, {0, 0, -4}, -1.0f, 2u},
        {"as near, later: a tie replaces", &chest, 2, {0, 0, -1}, -1.0f, 1u | (2u << 24)},
        {"dead centre behind a wall", &door, 4, {0, 0, 0}, 5.0f, 1u | (2u << 24)},
        {"dead centre, the wall just before it", &door, 5, {0, 0, 0}, 19.8f, 2u | (5u << 24)},
        {"behind the camera", &chest, 6, {-30, 0, 0}, -1.0f, 2u | (5u << 24)},
    };
    // The steps build on each other: no update runs in between, so aim_target keeps the best offer
    // so far. The distances from the centre are 2, 1, 4, 1 and 0, and the fourth replaces the
    // second because a tie goes to the later one. The centre point is 20 units away: a wall at 5
    // blocks it, while one at 19.8 is close enough to count as the target's own surface.
    for (const auto& step : steps) {
        game.offers.push_back({step.model, step.element, step.point});
        game.wall = step.wall;
        camera.test_aim_target(*step.model, step.element);
        EXPECT_EQ(camera.aim_target, step.aim_after) << step.offer;
    }
}

TEST_F(SceneCameraTest, TheFocusFollowsTheTargetSmoothlyAndRestartsAfterAJump) {
    game.mode = kCameraModeFixed;
    SceneCamera camera(nullptr, "default");  // at (-20, 0, 0) looking along +x
    // The fixed controller starts at the camera's own pose, so the first update is not a jump.
    controllers.fixed = camera.pose;
    const auto focus_on = [&](const Vector3& target) {
        game.target = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, target};
        camera.update(now);
        return game.focus.focus;
    };
    EXPECT_FLOAT_EQ(focus_on({-10, 0, 0}), 10.0f);
    // Nearer in the same frame time: the smoother holds the focus back.
    EXPECT_FLOAT_EQ(focus_on({-15, 0, 0}), 10.0f);
    // A camera jump of 2 restarts the smoothing at the new distance.
    controllers.fixed.position.z += 2.0f;
    // The camera is now at (-20, 0, 2): 5 along x and 2 along z give the square root of 29, about
    // 5.39. Without the restart the focus would still be held near 10.
    EXPECT_NEAR(focus_on({-15, 0, 0}), std::sqrt(29.0f), 1e-5f);
    // A target behind the camera keeps the focus where it was.
    EXPECT_NEAR(focus_on({-25, 0, 2}), std::sqrt(29.0f), 1e-5f);
    // After another jump, a far target is clamped to the maximal distance.
    controllers.fixed.position.z += 2.0f;
    // The target is 60 units away, three times the limit.
    EXPECT_FLOAT_EQ(focus_on({40, 0, 4}), 20.0f);
    // The eye camera focuses at 20 whatever it sees.
    game.mode = kCameraModeGame;
    EXPECT_FLOAT_EQ(focus_on({-19, 0, 0}), 20.0f);
}

}  // namespace

// An object is near when its distance less its radius is below the view distance. With a radius of
// 60 at 3050 the sphere reaches in to 2990, which is near. At a sky distance of 50, a centre 60
// away with radius 10 gives exactly 50 and is already far, while 59.9 gives 49.9 and is near. The
// grid cases stay near at any distance tried.
TEST_F(SceneCameraTest, OnlyMeshAndSpriteModelsBeyondTheSkysViewDistanceAreFar) {
    SceneCamera camera(nullptr, "default");
    camera.pose.position = {10, 0, 0};
    struct Case {
        const char* what;
        int32_t kind;
        Vector3 centre;
        float radius;
        float sky_distance;  // 0: no sky set it
        bool near;
    };
    const Case cases[] = {
        {"a mesh model within the 3000 no sky has changed", 0, {10, 0, 2900}, 1, 0, true},
        {"a mesh model beyond them", 0, {10, 0, 3100}, 1, 0, false},
        {"a sprite model beyond them", 1, {10, 3100, 0}, 1, 0, false},
        {"a sprite model whose sphere reaches within them", 1, {10, 0, 3050}, 60, 0, true},
        {"a grid model far beyond them", 2, {10, 0, 90000}, 1, 0, true},
        {"a mesh model within a sky's 50", 0, {10, 30, 0}, 25, 50, true},
        {"a mesh model whose sphere ends at a sky's 50", 0, {70, 0, 0}, 10, 50, false},
        {"a mesh model just within a sky's 50", 0, {69.9f, 0, 0}, 10, 50, true},
        {"a grid model beyond a sky's 50", 2, {200, 0, 0}, 1, 50, true},
    };
    for (const Case& c : cases) {
        // The sky values are shared by the whole program, so each case starts from the defaults
        // and the last line restores them for later tests.
        sky_values() = SkyValues();
        if (c.sky_distance > 0) sky_values().distances[1] = c.sky_distance;
        EXPECT_EQ(is_object_near_camera(camera, c.kind, c.centre, c.radius), c.near) << c.what;
    }
    sky_values() = SkyValues();
}
