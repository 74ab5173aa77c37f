/*
 * Controller targets turn names, objects and trajectories into an aim pose, a facing, a run flag
 * or a list of path points, and these tests check those results together with the log and the
 * saved bytes. The targets find the world through installed services, so the fixtures supply
 * scenes of hand-placed poses, objects by name and, for following, a path grid built from a text
 * map. A waypoint or trajectory target is pending until its first compute_aim or build_path uses
 * it up, whereas a follow target aims again as its time steps add up. Failures are often visible
 * just as a false answer and a log line, so both are compared.
 */
#include "core/character/controller_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/path_grid_data.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "grid_package/grid_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace controller_target_test {

namespace {

// The axes are those of the identity, so a pose made here faces along +x; the facing checks below
// read x_axis as the forward direction.
Matrix4x3 pose_at(const Vector3& position) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position};
}

// The value is a time step, not a clock reading: the follow test passes 1.0, 0.9 and 0.1 and gets
// its new aim once they add up to 2.
CurrentTime after(double seconds) {
    return CurrentTime(seconds);
}

// A tolerance of 0 demands exact equality, which the tests use where a pose must be copied or left
// alone rather than calculated.
void expect_near(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

std::vector<Vector3> listed(const DynamicArray<Vector3>& points) {
    return std::vector<Vector3>(points.begin(), points.end());
}

// A scene whose waypoints are the test's own poses.
class PosedScene : public Scene {
public:
    explicit PosedScene(const char* name) : Scene(name) {}

    // An unknown name gives null. The name itself must not be null, because the map lookup builds
    // a std::string from it.
    X4Pose* find_waypoint(const char* name) override {
        auto found = poses.find(name);
        return found == poses.end() ? nullptr : found->second.get();
    }
    // The map owns the pose, so the returned reference lasts as long as the entry. Adding a name a
    // second time destroys the pose stored before.
    X4Pose& add_point(const char* name, const Vector3& position) {
        auto pose = std::make_unique<X4Pose_Point>();
        pose->name = name;
        pose->pose = pose_at(position);
        return *(poses[name] = std::move(pose));
    }

    // Open to the tests so that they can also put in poses with a trajectory, which add_point does
    // not make.
    std::map<std::string, std::unique_ptr<X4Pose>> poses;
};

// The game above the targets: a current scene, objects by name and the
// scene's waypoints by name; "aim_" points answer the nearest lookups.
class TargetServices : public CharacterServices {
public:
    Scene* current_scene() override { return scene; }
    ObjectHandle find_object(const char* name, bool log) override {
        // Each lookup leaves its log flag here, so a test can tell both how many lookups were made
        // and whether they asked for a failure to be logged.
        logged_lookups.push_back(log);
        auto found = objects.find(name);
        return found == objects.end() ? ObjectHandle() : found->second;
    }
    X4Pose* find_waypoint_by_name(const char* name) override {
        return scene ? scene->find_waypoint(name) : nullptr;
    }
    // The position is ignored and the name must match exactly, so a test controls the answer just
    // by adding or leaving out a point such as "aim_door".
    X4Pose* find_nearest_waypoint(const char* name, const Vector3& /*position*/) override {
        return scene ? scene->find_waypoint(name) : nullptr;
    }

    // Null stands for a game without a scene; each lookup of a waypoint then answers null.
    PosedScene* scene = nullptr;
    std::map<std::string, ObjectHandle> objects;
    std::vector<bool> logged_lookups;
};

class ControllerTargetTest : public ::testing::Test {
protected:
    void SetUp() override { services.scene = &scene; }

    // Each service is declared before the ScopedInstance that installs it, so on destruction the
    // installation ends before the service does.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    LogCapture log;
    PosedScene scene{"hall"};
    TargetServices services;
    ScopedInstance<CharacterServices> installed_services{&services};
};

TEST_F(ControllerTargetTest, FactoryMakesEachKindWithItsDefaults) {
    for (int32_t type = 1; type <= 6; ++type) {
        std::unique_ptr<ControllerTarget> target(create_controller_target(type));
        ASSERT_NE(target, nullptr) << type;
        EXPECT_EQ(target->get_type(), type);
        EXPECT_FALSE(target->is_pending()) << type;
    }
    std::unique_ptr<ControllerTarget> follow(create_controller_target(ControllerTarget::kTypeFollow));
    auto& made = static_cast<ControllerTarget_FOLLOW&>(*follow);
    EXPECT_EQ(made.distance, 1.0f);
    EXPECT_EQ(made.range, 5.0f);
    // The follow timer starts at -1, and loading a saved target puts it back to the same value.
    EXPECT_EQ(made.timer, -1.0);
    EXPECT_TRUE(log.texts().empty());

    EXPECT_EQ(create_controller_target(0), nullptr);
    EXPECT_TRUE(log.texts().empty()) << "type 0 is no target, silently";
    // 7 is the first number past the six kinds; unlike 0 it is reported.
    EXPECT_EQ(create_controller_target(7), nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Can't create INVALID controller type 7"});
}

TEST_F(ControllerTargetTest, WaypointTextNamesTheActionOnArrival) {
    // An action is split off only when the whole text stands in braces, and the name keeps them:
    // "{door==put_up}" gives "{door}" and action 19. Upper and lower case are alike. An action
    // that is empty or not in the map gives kActionUnknown, and just the latter is logged. With a
    // brace missing, the text stays whole as the name and the action is 0.
    const struct {
        const char* text;
        const char* name;
        int32_t action;
        const char* logged;
    } cases[] = {
        {"{door==open}", "{door}", 1, nullptr},
        {"{door==OPEN}", "{door}", 1, nullptr},
        {"{door==put_up}", "{door}", 19, nullptr},
        {"{door==}", "{door}", ControllerTarget::kActionUnknown, nullptr},
        {"{door==dance}", "{door}", ControllerTarget::kActionUnknown, "Invalid AC_ACTION map name [dance]"},
        {"{==open}", "{}", 1, nullptr},
        {"{door}", "{door}", 0, nullptr},
        {"door==open", "door==open", 0, nullptr},
        {"{door==open", "{door==open", 0, nullptr},
        {"", "", 0, nullptr},
    };
    for (const auto& c : cases) {
        LogCapture local;
        // The name and action are already split by the constructor, so no scene point is needed
        // for these checks.
        ControllerTarget_WAYPOINT target(c.text);
        EXPECT_STREQ(target.get_name(), c.name) << c.text;
        EXPECT_STREQ(target.get_display_name(), c.text) << c.text;
        EXPECT_EQ(target.get_action(), c.action) << c.text;
        EXPECT_TRUE(target.is_pending()) << c.text;
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{};
        EXPECT_EQ(local.texts(), expected) << c.text;
    }
}

TEST_F(ControllerTargetTest, WaypointListAimsAtTheNearestEntryOnce) {
    // From the origin the squared distances are 25 for a, 4 for b and 64 for c, so b has to win
    // wherever it stands in the list.
    scene.add_point("a", {5, 0, 0});
    scene.add_point("b", {0, 0, 2});
    scene.add_point("c", {-8, 0, 0});
    const Matrix4x3 model = pose_at({0, 0, 0});
    // Semicolon, comma and newline all separate names, and empty entries, at the start, in the
    // middle or at the end, are skipped without a log line.
    for (const char* text : {"a;b,c", "c,b;a", ",a\nb;;c;"}) {
        ControllerTarget_WAYPOINT target(text);
        // The aim starts at a place no waypoint has, so a call that leaves it untouched cannot
        // pass for one that found b.
        Matrix4x3 aim = pose_at({99, 99, 99});
        EXPECT_TRUE(target.compute_aim(after(0), aim, model, model, false)) << text;
        expect_near(aim.position, {0, 0, 2}, 0.0f, text);
        EXPECT_FALSE(target.is_pending());

        aim = pose_at({99, 99, 99});
        EXPECT_FALSE(target.compute_aim(after(0), aim, model, model, false)) << "acts once: " << text;
        expect_near(aim.position, {99, 99, 99}, 0.0f, text);
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ControllerTargetTest, WaypointBeyondTheStartDistanceLeavesTheModelPose) {
    // Squared distances from 10000 on are never nearer than the start.
    scene.add_point("far", {100, 0, 0});
    ControllerTarget_WAYPOINT target("far");
    const Matrix4x3 model = pose_at({0, 0, 0});
    Matrix4x3 aim = pose_at({7, 7, 7});
    // 100 squared is exactly 10000, which is not below the start value, so no entry is taken. The
    // target still answers true and writes the model's pose over the 7s.
    EXPECT_TRUE(target.compute_aim(after(0), aim, model, model, false));
    expect_near(aim.position, {0, 0, 0}, 0.0f, "far");
}

TEST_F(ControllerTargetTest, MissingWaypointEndsTheSearchAndDisablesTheTarget) {
    scene.add_point("a", {5, 0, 0});
    scene.add_point("c", {1, 0, 0});
    // The entries are tried in order: a is found at squared distance 25, b is missing and stops
    // the search. c would be nearer, at 1, but the aim stays on a.
    ControllerTarget_WAYPOINT target("a;b,c");
    const Matrix4x3 model = pose_at({0, 0, 0});
    Matrix4x3 aim{};
    EXPECT_TRUE(target.compute_aim(after(0), aim, model, model, false));
    expect_near(aim.position, {5, 0, 0}, 0.0f, "c is never reached");
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"Can't find target waypoint with name [a;b,c]. Target DISABLED"});
    // Clearing the name is what disables the target; the display name keeps the text it was given.
    EXPECT_STREQ(target.get_name(), "");
    EXPECT_STREQ(target.get_display_name(), "a;b,c");

    services.scene = nullptr;
    LogCapture without_scene;
    ControllerTarget_WAYPOINT lost("a");
    // With no scene nothing can be found, so the aim falls back to the model's pose while the
    // answer is still true. The missing scene is logged ahead of the disabled target.
    EXPECT_TRUE(lost.compute_aim(after(0), aim, model, model, false));
    expect_near(aim.position, {0, 0, 0}, 0.0f, "the model pose");
    EXPECT_EQ(without_scene.texts(),
              (std::vector<std::string>{"Can't search waypoints: Create scene first",
                                        "Can't find target waypoint with name [a]. Target DISABLED"}));
}

TEST_F(ControllerTargetTest, BracedNamePrefersItsAimPoint) {
    scene.add_point("door", {3, 0, 0});
    const Matrix4x3 model = pose_at({0, 0, 0});

    // For a name in braces the point "aim_" plus the bare name is looked up first. There is none
    // yet, so the waypoint "door" is used and the target's name loses its braces, while the action
    // found earlier stays.
    ControllerTarget_WAYPOINT plain("{door==open}");
    Matrix4x3 aim{};
    EXPECT_TRUE(plain.compute_aim(after(0), aim, model, model, false));
    expect_near(aim.position, {3, 0, 0}, 0.0f, "without an aim point, the waypoint itself");
    EXPECT_STREQ(plain.get_name(), "door");
    EXPECT_EQ(plain.get_action(), 1);

    scene.add_point("aim_door", {2, 0, 1});
    ControllerTarget_WAYPOINT aimed("{door}");
    EXPECT_TRUE(aimed.compute_aim(after(0), aim, model, model, false));
    expect_near(aim.position, {2, 0, 1}, 0.0f, "the aim point");
    // When the aim point is found the braces stay in the name, unlike in the fallback above.
    EXPECT_STREQ(aimed.get_name(), "{door}");

    // An empty name has nothing to look for, so the answer is false and nothing is logged.
    ControllerTarget_WAYPOINT empty("");
    EXPECT_FALSE(empty.compute_aim(after(0), aim, model, model, false));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ControllerTargetTest, OnlyAnAimPointTargetKeepsTheModelFacing) {
    // The model is a quarter turn away from the axes of `end`, so it shows in x and z whether the
    // model's facing was copied.
    const Matrix4x3 model{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {1, 2, 3}};
    for (const char* name : {"aimPoint", "door"}) {
        ControllerTarget_WAYPOINT target(name);
        Matrix4x3 end = pose_at({5, 0, 5});
        // The answer is false for both names, even where the axes are changed, so the effect can
        // be seen only in `end`.
        EXPECT_FALSE(target.face_target(end, model, true));
        const bool kept = std::string(name) == "aimPoint";
        expect_near(end.x_axis, kept ? model.x_axis : Vector3{1, 0, 0}, 0.0f, name);
        expect_near(end.z_axis, kept ? model.z_axis : Vector3{0, 0, 1}, 0.0f, name);
        expect_near(end.position, {5, 0, 5}, 0.0f, "the position stays");
    }
}

// ---------------------------------------------------------------------------
// Following: a leader on a 20 x 20 grid of one-unit cells in the scene "yard".

// The scene's path grid record from the manager.
class SceneGrids : public SceneServices {
public:
    // Without an installed manager, or for a scene it has no grid for, the targets get no record
    // to search.
    void* path_grid_record(const char* scene_name, bool reload) override {
        PathGridDataManager* grids = PathGridDataManager::instance();
        return grids ? grids->get_grid(scene_name, reload) : nullptr;
    }
    // Wherever the scene has a path grid the ground is walkable, as it stands.
    bool probe_ground_point(void* /*grid_record*/, Vector3& /*position*/) override { return true; }
};

class FollowTargetTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_path_grid_services();
        // The map is 20 rows of 20 dots, filed under "grid_" plus the name of the scene, and it
        // has to be added before build() for the grid to be found.
        add(".grid", "grid_yard",
            grid_file_bytes(grid_from_map(std::vector<std::string>(20, std::string(20, '.')))));
        ASSERT_TRUE(build());
        // The defaults: a new aim every 2 s, running beyond 1.5 x range, turning within 0.1.
        character_settings().companion = CompanionSettings{};
        services.scene = &scene;
        leader.world = std::make_unique<Matrix4x3>(pose_at({10, 0, 10}));
        services.objects["leader"] = ObjectHandle(&leader);
    }

    // Returned by value, so each call gives a target with a fresh timer and its own lookup of the
    // leader.
    ControllerTarget_FOLLOW follower(float distance = 1.0f, float range = 5.0f) {
        return ControllerTarget_FOLLOW("leader", distance, range);
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    LogCapture log;
    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};
    SceneGrids scene_grids;
    ScopedInstance<SceneServices> installed_scene_grids{&scene_grids};
    PosedScene scene{"yard"};
    // The handle ties the leader to "yard", and the grid searched for a place is that of the
    // leader's scene; the test with the scene "bare" depends on this.
    TestObject leader{"leader", kObjectModel, ObjectHandle(&scene)};
    TargetServices services;
    ScopedInstance<CharacterServices> installed_services{&services};

private:
    ScopedInstance<GridDataServices> restored_{nullptr};
};

TEST_F(FollowTargetTest, FollowerWithoutItsObjectIsReported) {
    ControllerTarget_FOLLOW target("ghost", 2.0f, 3.0f);
    EXPECT_EQ(target.object_handle, 0);
    EXPECT_TRUE(log.contains("Expected object [ghost] for character target (follow mode)"));
    Matrix4x3 aim{};
    const Matrix4x3 model = pose_at({0, 0, 0});
    // Five seconds are more than the period of 2, so it is the missing object and not the timer
    // that makes this false.
    EXPECT_FALSE(target.compute_aim(after(5), aim, model, model, false));
    bool run = false;
    EXPECT_FALSE(target.update_run(model, run));
    EXPECT_FALSE(target.face_target(aim, model, true));

    EXPECT_NE(follower().object_handle, 0);
    // Two targets were built so far and each looked its object up once, in its constructor. The
    // three calls on the ghost target made no further lookup.
    EXPECT_EQ(services.logged_lookups, (std::vector<bool>{true, true})) << "a failed lookup is logged by it";

    // A null name is accepted and appears in the log as an empty one.
    ControllerTarget_FOLLOW unnamed(nullptr, 1.0f, 5.0f);
    EXPECT_EQ(unnamed.object_handle, 0);
    EXPECT_TRUE(log.contains("Expected object [] for character target (follow mode)"));
}

TEST_F(FollowTargetTest, NewAimBesideTheLeaderFacingItAtMostEveryPeriod) {
    ControllerTarget_FOLLOW target = follower();
    const Matrix4x3 model = pose_at({10, 0, 2});
    const Matrix4x3 far_end = pose_at({0, 0, 0});
    Matrix4x3 aim{};
    // The leader stands at (10, 0, 10), so distance 1 along its z axis gives (10, 0, 11), and the
    // way back to it is -z. The position may be off by 0.75, less than one grid cell.
    EXPECT_TRUE(target.compute_aim(after(2.0), aim, model, far_end, false));
    // The first place on the circle is straight behind the leader's z axis.
    expect_near(aim.position, {10, 0, 11}, 0.75f, "beside the leader");
    expect_near(aim.x_axis, {0, 0, -1}, 0.3f, "facing the leader");
    expect_near(aim.y_axis, {0, 1, 0}, 0.0f, "upright");
    EXPECT_NEAR(vec3_dot(aim.x_axis, aim.z_axis), 0.0f, 1e-5f);

    // The steps add up to 1.0 and then 1.9, both short of 2; the last 0.1 completes the period. A
    // new aim therefore depends on the time since the last one, not on the size of a single step.
    EXPECT_FALSE(target.compute_aim(after(1.0), aim, model, far_end, false)) << "within the period";
    EXPECT_FALSE(target.compute_aim(after(0.9), aim, model, far_end, false)) << "still within";
    EXPECT_TRUE(target.compute_aim(after(0.1), aim, model, far_end, false)) << "the period reached";
}

TEST_F(FollowTargetTest, FollowerCloseEnoughOrAlreadyHeadingThereGetsNoAim) {
    // distance 1 and range 5: a follower within 3.6 stays.
    const struct {
        const char* what;
        Vector3 model;
        Vector3 path_end;
        bool recompute;
        bool aims;
    } cases[] = {
        {"far away", {10, 0, 2}, {0, 0, 0}, false, true},
        {"just within the keep distance", {10, 0, 13.5f}, {0, 0, 0}, false, false},
        {"recomputing within the range", {10, 0, 14.5f}, {0, 0, 0}, true, false},
        {"beyond the keep distance", {10, 0, 14.5f}, {0, 0, 0}, false, true},
        {"path already ends by the leader", {10, 0, 2}, {10, 0, 12}, false, false},
        {"recomputing although the path ends there", {10, 0, 2}, {10, 0, 12}, true, true},
    };
    for (const auto& c : cases) {
        // A new target for each row, since the timer of one that has just aimed would hold back
        // the next.
        ControllerTarget_FOLLOW target = follower();
        Matrix4x3 aim{};
        EXPECT_EQ(target.compute_aim(after(2.0), aim, pose_at(c.model), pose_at(c.path_end), c.recompute),
                  c.aims)
            << c.what;
    }
}

TEST_F(FollowTargetTest, PlaceBesideTheLeaderTurnsWithIt) {
    // The leader faces -z: its z axis points along +x.
    *leader.world = Matrix4x3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 10}};
    // The place is 10 + 2 x 1 = 12 on x. A target that used the world's z axis instead of the
    // leader's would end up at z 12.
    ControllerTarget_FOLLOW target = follower(2.0f, 5.0f);
    const Matrix4x3 model = pose_at({2, 0, 2});
    Matrix4x3 aim{};
    ASSERT_TRUE(target.compute_aim(after(2.0), aim, model, model, false));
    expect_near(aim.position, {12, 0, 10}, 0.75f, "two units along the leader's z axis");
    expect_near(aim.x_axis, {-1, 0, 0}, 0.3f, "facing the leader");
}

TEST_F(FollowTargetTest, FollowerAtNoDistanceKeepsAValidFacing) {
    ControllerTarget_FOLLOW target = follower(0.0f, 5.0f);
    const Matrix4x3 model = pose_at({2, 0, 2});
    // At distance 0 the place is the leader's own, so there is no direction to face. The aim
    // therefore comes in with a facing of its own, a quarter turn from the identity, which must
    // survive while the position is replaced.
    Matrix4x3 aim = Matrix4x3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(target.compute_aim(after(2.0), aim, model, model, false));
    expect_near(aim.position, {10, 0, 10}, 0.75f, "on the leader");
    expect_near(aim.x_axis, {0, 0, 1}, 0.0f, "the facing it had");
    expect_near(aim.z_axis, {-1, 0, 0}, 0.0f, "the facing it had");
}

TEST_F(FollowTargetTest, LeaderWithoutPathGridGivesNoAim) {
    PosedScene bare("bare");
    TestObject lonely("lonely", kObjectModel, ObjectHandle(&bare));
    lonely.world = std::make_unique<Matrix4x3>(pose_at({10, 0, 10}));
    services.objects["lonely"] = ObjectHandle(&lonely);
    ControllerTarget_FOLLOW target("lonely", 1.0f, 5.0f);
    Matrix4x3 aim = pose_at({7, 7, 7});
    const Matrix4x3 model = pose_at({0, 0, 0});
    // No grid was built for "bare", so no place can be found. The time step is long enough for an
    // aim, and the pose passed in must be left as it was.
    EXPECT_FALSE(target.compute_aim(after(2.0), aim, model, model, false));
    expect_near(aim.position, {7, 7, 7}, 0.0f, "the aim stays");
}

TEST_F(FollowTargetTest, FacingTurnsOnlyWhenTheCharacterIsSideOnUnlessForced) {
    ControllerTarget_FOLLOW target = follower();
    // The leader lies along +z from the model, so the forward vector's z is the cosine of the
    // angle to it. 0 and 0.0998 are within 0.1 and turn, 1 does not unless forced.
    const struct {
        const char* what;
        Vector3 forward;
        bool force;
        bool turned;
    } cases[] = {
        {"side on", {1, 0, 0}, false, true},
        {"nearly side on", {0.995f, 0, 0.0998f}, false, true},
        {"facing it", {0, 0, 1}, false, false},
        {"facing it, forced", {0, 0, 1}, true, true},
    };
    for (const auto& c : cases) {
        Matrix4x3 model = pose_at({10, 0, 2});
        model.x_axis = c.forward;
        // The end is 5 above the leader, yet the turned axes stay level: the height difference
        // must not tilt the character.
        Matrix4x3 end = pose_at({10, 5, 4});
        EXPECT_EQ(target.face_target(end, model, c.force), c.turned) << c.what;
        expect_near(end.x_axis, c.turned ? Vector3{0, 0, 1} : Vector3{1, 0, 0}, 1e-6f, c.what);
        expect_near(end.z_axis, c.turned ? Vector3{-1, 0, 0} : Vector3{0, 0, 1}, 1e-6f, c.what);
        expect_near(end.position, {10, 5, 4}, 0.0f, c.what);
    }
}

TEST_F(FollowTargetTest, RunningStartsFarAndStopsWithinRange) {
    // range 5, distance_run_companion_coeff 1.5.
    const struct {
        bool running;
        float distance;
        bool after;
    } cases[] = {
        {true, 4.9f, false}, {true, 6.0f, true},   {false, 7.4f, false},
        {false, 7.6f, true}, {false, 1.0f, false}, {true, 5.1f, true},
    };
    ControllerTarget_FOLLOW target = follower();
    for (const auto& c : cases) {
        bool run = c.running;
        // The answer is true whether or not the flag changed; it tells that the target has an
        // object to measure against.
        EXPECT_TRUE(target.update_run(pose_at({10, 0, 10 + c.distance}), run));
        EXPECT_EQ(run, c.after) << c.running << " at " << c.distance;
    }
}

// ---------------------------------------------------------------------------
// Trajectories: the model waypoint "route" at the origin with ten points
// (1, 0, 0) ... (10, 0, 0).

class TrajectoryTargetTest : public ControllerTargetTest {
protected:
    void SetUp() override {
        ControllerTargetTest::SetUp();
        auto route = std::make_unique<X4Pose_Model>();
        route->name = "route";
        route->pose = pose_at({0, 0, 0});
        // The waypoint's own position comes before these points, so the line to walk has eleven
        // corners, from 0 to 10.
        for (int32_t i = 1; i <= 10; ++i) route->trajectory.append(Vector3{static_cast<float>(i), 0, 0});
        scene.poses["route"] = std::move(route);
        auto bare = std::make_unique<X4Pose_Model>();
        // This one has the right type but no points, while "spot" below is a plain point; the two
        // lead to different log lines.
        bare->name = "bare";
        scene.poses["bare"] = std::move(bare);
        scene.add_point("spot", {4, 0, 4});
    }

    // Builds a path as if none existed yet, with count and index 0, and leaves the end pose in
    // `aim`. That pose is first set to 99s, so a check on it cannot be met by an earlier walk.
    std::vector<Vector3> walk(ControllerTarget& target, const Vector3& from, bool expected = true) {
        DynamicArray<Vector3> points;
        aim = pose_at({99, 99, 99});
        EXPECT_EQ(target.build_path(points, pose_at(from), Vector3{}, aim, 0, 0), expected);
        return listed(points);
    }

    Matrix4x3 aim{};
};

// Exact comparison is possible because the path holds the start position and stored points, not
// calculated ones. Sizes are compared first, so b is not read past its end.
bool same_points(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

TEST_F(TrajectoryTargetTest, WalksOnFromTheNearestSegmentTowardsTheNearerEnd) {
    {
        ControllerTarget_TRAJECTORY target("route", false);
        // x 5.5 lies on the segment from 5 to 6, past the middle, and the walk goes down to 0. The
        // path starts with the character's own position, then takes the lower end of that segment.
        const std::vector<Vector3> points = walk(target, {5.5f, 0, 0.2f});
        EXPECT_TRUE(same_points(
            points, {{5.5f, 0, 0.2f}, {5, 0, 0}, {4, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}))
            << "from the middle, back to the waypoint itself";
        expect_near(aim.position, {0, 0, 0}, 0.0f, "the waypoint");
        expect_near(aim.x_axis, {1, 0, 0}, 0.0f, "no rotation");
        EXPECT_FALSE(target.is_pending());
    }
    {
        ControllerTarget_TRAJECTORY target("route", false);
        // From x 2.5, before the middle, the walk goes up instead: the next corner is 3 and the
        // end is 10.
        const std::vector<Vector3> points = walk(target, {2.5f, 0, -0.3f});
        EXPECT_TRUE(same_points(points, {{2.5f, 0, -0.3f},
                                         {3, 0, 0},
                                         {4, 0, 0},
                                         {5, 0, 0},
                                         {6, 0, 0},
                                         {7, 0, 0},
                                         {8, 0, 0},
                                         {9, 0, 0},
                                         {10, 0, 0}}))
            << "from the first half, on to the last point";
        expect_near(aim.position, {10, 0, 0}, 0.0f, "the last point");
    }
    {
        ControllerTarget_TRAJECTORY target("route", false);
        // The segment from the waypoint to the first point counts too. The next corner is 1, and
        // the waypoint at 0 is not visited.
        const std::vector<Vector3> points = walk(target, {0.5f, 0, 0.5f});
        EXPECT_TRUE(same_points(points, {{0.5f, 0, 0.5f},
                                         {1, 0, 0},
                                         {2, 0, 0},
                                         {3, 0, 0},
                                         {4, 0, 0},
                                         {5, 0, 0},
                                         {6, 0, 0},
                                         {7, 0, 0},
                                         {8, 0, 0},
                                         {9, 0, 0},
                                         {10, 0, 0}}))
            << "the first segment starts at the waypoint";
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(TrajectoryTargetTest, BuildsAgainWhenTheRemainingPathIsShort) {
    // (path_lock_lookup 2 + 4) x path_details 5 = 30 points.
    PathfindSettings& pathfind = character_settings().pathfind;
    const int32_t kept_lookup = pathfind.path_lock_lookup, kept_details = pathfind.path_details;
    pathfind.path_lock_lookup = 2;
    pathfind.path_details = 5;
    const struct {
        int32_t count;
        int32_t index;
        bool builds;
    } cases[] = {{100, 71, true}, {100, 70, false}, {31, 0, false}, {29, 0, true}, {0, 0, false}};
    for (const auto& c : cases) {
        ControllerTarget_TRAJECTORY target("route", false);
        // The first walk uses up the pending state, so a second build can only come from the short
        // remainder.
        walk(target, {5.5f, 0, 0.2f});
        DynamicArray<Vector3> points;
        EXPECT_EQ(target.build_path(points, pose_at({5.5f, 0, 0.2f}), Vector3{}, aim, c.count, c.index),
                  c.builds)
            << c.count << " / " << c.index;
        // The start position and the corners 5 down to 0 make 7 points; a refused build adds none.
        EXPECT_EQ(points.count(), c.builds ? 7 : 0);
        EXPECT_FALSE(target.is_pending());
    }
    // The settings are shared with other tests. The checks above do not leave the function early,
    // so this is reached even when one fails; an ASSERT in the loop would skip it.
    pathfind.path_lock_lookup = kept_lookup;
    pathfind.path_details = kept_details;
}

TEST_F(TrajectoryTargetTest, WaypointWithoutTrajectoryOrOutOfReachIsReported) {
    // An empty name fails silently. A missing waypoint and one that is a plain point give the same
    // message, and one without points has its own. The last two rows find the trajectory but start
    // before its beginning or far to its side.
    const struct {
        const char* name;
        Vector3 from;
        const char* logged;
    } cases[] = {
        {"", {1, 0, 0}, nullptr},
        {"nowhere", {1, 0, 0}, "Trajectory target: expected waypoint [nowhere] with trajectory"},
        {"spot", {1, 0, 0}, "Trajectory target: expected waypoint [spot] with trajectory"},
        {"bare", {1, 0, 0}, "Trajectory target: expected trajectory on waypoint [bare]"},
        {"route", {-5, 0, 0}, "controller [route] out of trajectory"},
        {"route", {5, 0, 1000}, "controller [route] out of trajectory"},
    };
    for (const auto& c : cases) {
        LogCapture local;
        ControllerTarget_TRAJECTORY target(c.name, false);
        EXPECT_TRUE(walk(target, c.from, false).empty()) << c.name;
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{};
        EXPECT_EQ(local.texts(), expected) << c.name;
        // A failure uses the target up as well, so the same message is not logged again on the
        // next call.
        EXPECT_FALSE(target.is_pending()) << "tried once: " << c.name;
    }
}

TEST_F(TrajectoryTargetTest, RandomStartMayTurnTheWalkOnceAndOnlyInsideTheTrajectory) {
    std::set<float> ends;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        // A fixed seed for each round makes the draws repeatable; 24 of them are enough to see
        // both directions.
        random_int15_seed(seed);
        ControllerTarget_TRAJECTORY target("route", true);
        walk(target, {5.5f, 0, 0.2f});
        ends.insert(aim.position.x);
        EXPECT_GE(target.random_index, 0);
        EXPECT_LT(target.random_index, 10);
        // The due flag is cleared by the first walk, so the direction is not drawn again, while
        // the flag for the option itself stays set.
        EXPECT_EQ(target.flags & ControllerTarget_TRAJECTORY::kRandomStartDue, 0u);
        EXPECT_NE(target.flags & ControllerTarget_TRAJECTORY::kRandomStart, 0u);
    }
    EXPECT_EQ(ends, (std::set<float>{0.0f, 10.0f})) << "both directions occur";

    // Near an end of the trajectory the direction is never drawn.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        random_int15_seed(seed);
        ControllerTarget_TRAJECTORY target("route", true);
        // From x 1.5 no draw takes place: random_index stays 0 and each seed ends at 10.
        walk(target, {1.5f, 0, 0.2f});
        EXPECT_EQ(aim.position.x, 10.0f) << seed;
        EXPECT_EQ(target.random_index, 0) << seed;
    }
}

TEST_F(TrajectoryTargetTest, DirectWaypointIsWalkedToOnce) {
    ControllerTarget_DIRECT_WAYPOINT target("spot");
    EXPECT_TRUE(target.is_pending());
    EXPECT_EQ(target.get_action(), ControllerTarget::kActionWaypointSequence);
    // The path is a straight line of two points, the character's position and the waypoint, with
    // no grid or trajectory involved.
    EXPECT_TRUE(same_points(walk(target, {1, 0, 1}), {{1, 0, 1}, {4, 0, 4}}));
    expect_near(aim.position, {4, 0, 4}, 0.0f, "the waypoint's pose");
    EXPECT_FALSE(target.is_pending());
    EXPECT_TRUE(walk(target, {1, 0, 1}, false).empty()) << "acts once";

    ControllerTarget_DIRECT_WAYPOINT missing("gone");
    // The missing waypoint is noticed when the path is built, not in the constructor, and is
    // logged once.
    EXPECT_TRUE(walk(missing, {1, 0, 1}, false).empty());
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Direct waypoint target: expected waypoint [gone]"});
}

// ---------------------------------------------------------------------------
// Records.

std::vector<std::unique_ptr<ControllerTarget>> every_kind() {
    // The fields are given values unlike the defaults, so one that save or load left out would
    // change the bytes or the name in the tests below.
    std::vector<std::unique_ptr<ControllerTarget>> made;
    auto waypoint = std::make_unique<ControllerTarget_WAYPOINT>("{door==knock}");
    made.push_back(std::move(waypoint));
    auto world = std::make_unique<ControllerTarget_WORLD>();
    world->pose = Matrix4x3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {1.5f, -2, 3}};
    made.push_back(std::move(world));
    auto local = std::make_unique<ControllerTarget_LOCAL>();
    local->value = -7;
    local->pose = Matrix4x3{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {4, 5, 6}};
    made.push_back(std::move(local));
    auto follow = std::make_unique<ControllerTarget_FOLLOW>();
    // The handle need not belong to a live object, because saving and loading carry just its
    // number.
    follow->object_handle = 0x1000023;
    follow->distance = 2.5f;
    follow->range = 8.0f;
    follow->timer = 1.25;
    made.push_back(std::move(follow));
    made.push_back(std::make_unique<ControllerTarget_TRAJECTORY>("route", true));
    // No path is built here, so the index a walk would draw is set by hand.
    static_cast<ControllerTarget_TRAJECTORY&>(*made.back()).random_index = 6;
    // 511 characters are the longest name a record may hold, so this covers the upper limit.
    made.push_back(std::make_unique<ControllerTarget_DIRECT_WAYPOINT>(std::string(511, 'w').c_str()));
    return made;
}

TEST_F(ControllerTargetTest, EveryKindSavesLoadsAndSavesTheSameBytes) {
    for (auto& target : every_kind()) {
        MemoryStream first;
        const int32_t written = target->save(first);
        ASSERT_GT(written, 4);
        ASSERT_EQ(written, first.size());

        // The record starts with the type in 4 bytes. The reader takes it first to choose the
        // class, and load then reads the rest, which is why it answers written - 4.
        first.set_position(0);
        int32_t type = 0;
        ASSERT_EQ(read_value(first, type), 4);
        EXPECT_EQ(type, target->get_type());
        std::unique_ptr<ControllerTarget> loaded(create_controller_target(type));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->load(first), written - 4) << type;

        MemoryStream second;
        // Saving the loaded target again compares the saved fields of each kind without naming
        // them; what is not saved, such as the display name, cannot be seen this way.
        EXPECT_EQ(loaded->save(second), written);
        EXPECT_EQ(bytes_of(second), bytes_of(first)) << type;
        EXPECT_STREQ(loaded->get_name(), target->get_name());
        EXPECT_EQ(loaded->is_pending(), target->is_pending());
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ControllerTargetTest, LoadedTargetsKeepNoRunTimeState) {
    ControllerTarget_WAYPOINT saved("{door==knock}");
    MemoryStream stream;
    saved.save(stream);
    // Skips the type, which load expects its caller to have read.
    stream.set_position(4);
    // The target starts with other text, so the checks show that load replaces the name and the
    // action and also empties the display name.
    ControllerTarget_WAYPOINT loaded("leftover==text");
    ASSERT_GT(loaded.load(stream), 0);
    EXPECT_STREQ(loaded.get_name(), "{door}");
    EXPECT_STREQ(loaded.get_display_name(), "") << "the display name is not saved";
    EXPECT_EQ(loaded.get_action(), 2);

    ControllerTarget_FOLLOW follow;
    follow.timer = 3.0;
    follow.object_handle = 5;
    MemoryStream record;
    follow.save(record);
    record.set_position(4);
    ControllerTarget_FOLLOW restored;
    restored.timer = 1.0;
    // The 12 bytes do not include the timer. Load sets it to -1, so neither the 3.0 of the saved
    // target nor the 1.0 this one had remains.
    ASSERT_EQ(restored.load(record), 12);
    EXPECT_EQ(restored.timer, -1.0);
    EXPECT_EQ(restored.object_handle, 5);
}

TEST_F(ControllerTargetTest, CutRecordsAnswerTheStreamFailure) {
    for (auto& target : every_kind()) {
        MemoryStream whole;
        target->save(whole);
        const std::string bytes = bytes_of(whole);
        // Each round keeps the first cut - 4 bytes after the type, from none up to all but the
        // last one. A record that ends inside a field must give a negative answer at each of these
        // places.
        for (size_t cut = 4; cut < bytes.size(); ++cut) {
            MemoryStream stream;
            stream.write(bytes.data() + 4, static_cast<int32_t>(cut - 4));
            stream.set_position(0);
            std::unique_ptr<ControllerTarget> loaded(create_controller_target(target->get_type()));
            EXPECT_LT(loaded->load(stream), 0) << target->get_type() << " cut at " << cut;
        }
    }
}

TEST_F(ControllerTargetTest, SavedNameLongerThanItsBufferIsRefused) {
    for (int32_t type : {ControllerTarget::kTypeWaypoint, ControllerTarget::kTypeTrajectory,
                         ControllerTarget::kTypeDirectWaypoint}) {
        LogCapture local;
        MemoryStream stream;
        // One character more than the longest name allowed, written by hand because a target
        // cannot hold it.
        const std::string name(512, 'n');
        write_value(stream, static_cast<uint16_t>(name.size()));
        stream.write(name.data(), static_cast<int32_t>(name.size()));
        // The two numbers after the name keep the stream from ending there, so the refusal comes
        // from the length and not from missing bytes.
        write_value(stream, int32_t{0});
        write_value(stream, int32_t{0});
        stream.set_position(0);
        std::unique_ptr<ControllerTarget> loaded(create_controller_target(type));
        EXPECT_LT(loaded->load(stream), 0) << type;
        // The refused name is not cut to fit: the target stays without one.
        EXPECT_STREQ(loaded->get_name(), "") << type;
        EXPECT_EQ(
            local.texts(),
            std::vector<std::string>{"Saved controller target name of 512 characters is longer than 511"})
            << type;
    }
}

}  // namespace

}  // namespace controller_target_test
