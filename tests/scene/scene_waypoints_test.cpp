/*
 * Checks the named points a Scene places at run time (dynamic waypoints) and how lookups move on
 * from them to the static ones. create_dynamic_waypoint() places a point from a target text, and
 * update_aim_point() places one where the cursor ray hits or at the selected object. AimServices
 * supplies the static waypoints, camera mode, ray and hit, and notes the questions it gets, so a
 * test can see which path was taken. Poses are compared as rounded text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "support/test_objects.h"

namespace scene_waypoints_test {

namespace {

using Texts = std::vector<std::string>;

constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

// Unturned axes, with the position in the last row.
Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// Rounds to three decimals so that small float errors do not matter: 0.70711 prints as 0.707.
// Adding 0.0 turns a negative zero, as left by rounding -0.0004, into a plain 0, which %g would
// otherwise print as "-0".
std::string text(const Vector3& v) {
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "(%g, %g, %g)", std::round(v.x * 1000) / 1000 + 0.0,
                  std::round(v.y * 1000) / 1000 + 0.0, std::round(v.z * 1000) / 1000 + 0.0);
    return buffer;
}

std::string text(const Matrix4x3& m) {
    return text(m.x_axis) + " " + text(m.y_axis) + " " + text(m.z_axis) + " at " + text(m.position);
}

// The static waypoints, the main character, the camera mode, the cursor ray
// and the physics hit, all set by the test; each question is noted.
class AimServices : public SceneServices {
public:
    // Matches by name alone and ignores the kind, which is only noted. A Point such as "mark" is
    // therefore found even by a lookup for cameras.
    X4Pose* find_static_waypoint(WaypointSet*, int32_t kind, const char* name, bool log) override {
        asked.push_back("static " + std::to_string(kind) + " " + (name ? name : "null") +
                        (log ? " logged" : ""));
        for (const auto& pose : statics)
            if (name && pose->name.str() == name) return pose.get();
        return nullptr;
    }
    X4Pose* find_nearest_static_waypoint(WaypointSet*, const char* prefix, const Vector3& position) override {
        asked.push_back(std::string("nearest ") + (prefix ? prefix : "null") + " " + text(position));
        return nearest;
    }
    bool cursor_ray(Scene&, Vector3& origin, Vector3& direction) override {
        asked.push_back("cursor ray");
        origin = ray_origin;
        direction = ray_direction;
        return has_camera;
    }
    // A negative hit_distance means no hit: the result is then the maximum itself and the normal
    // is left alone. The caller can tell a miss only by comparing the result with the maximum it
    // passed.
    float raycast_closest(GameObject& physics, const Vector3&, const Vector3&, float maximum, uint32_t mask,
                          Vector3& normal) override {
        asked.push_back("raycast " + std::string(physics.get_name()) + " " +
                        std::to_string(maximum).substr(0, 4) + " " + std::to_string(mask));
        if (hit_distance < 0) return maximum;
        normal = hit_normal;
        return hit_distance;
    }
    int32_t camera_mode() override { return mode; }
    ObjectHandle main_character() override { return character; }

    // The returned pointer stays good when more waypoints are added, because the vector moves its
    // unique_ptrs and not the poses.
    X4Pose* add_static(const char* name, int32_t kind, const Matrix4x3& pose) {
        statics.push_back(create_pose(kind));
        statics.back()->name.assign(name);
        statics.back()->pose = pose;
        return statics.back().get();
    }

    Texts asked;
    std::vector<std::unique_ptr<X4Pose>> statics;
    X4Pose* nearest = nullptr;
    bool has_camera = true;
    Vector3 ray_origin = {0, 10, 0};
    Vector3 ray_direction = {0, -1, 0};
    float hit_distance = -1;
    Vector3 hit_normal = {0, 1, 0};
    int32_t mode = 1;
    ObjectHandle character;
};

// A scene "room" with the models "hero" (the main character) and "door", a
// static Point waypoint "mark" and a static Trigger "gate".
class SceneWaypointsTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        hero = add_model("hero", at(1, 2, 1));
        door = add_model("door", at(5, 7, 1));
        services.character = ObjectHandle(hero);
        services.add_static("mark", X4Pose::kPoint, at(1, 0, 4));
        services.add_static("gate", X4Pose::kTrigger, at(9, 0, 9));
    }
    void TearDown() override {
        scene->release();
        scene.reset();
        ObjectRepositoryFixture::TearDown();
    }

    TestObject* add_model(const char* name, const Matrix4x3& world) {
        auto* model = new TestObject(name, kObjectModel);
        model->world = std::make_unique<Matrix4x3>(world);
        scene->models.append(ObjectHandle(model));
        return model;
    }
    void add_physics() {
        // Only the name of this object matters; it shows up in the noted raycast.
        scene->physics_scene_handle = ObjectHandle(new TestObject("physics", kObjectPhysicsScene));
    }
    Texts dynamic_names() const {
        Texts names;
        for (const X4Pose* pose : scene->dynamic_waypoints) names.push_back(pose->name.str());
        return names;
    }
    // Reads the pose through the scene's own lookup, so "(none)" means that the name is not
    // listed.
    std::string pose_of(const char* name) {
        X4Pose* pose = scene->find_dynamic_waypoint(name);
        return pose ? text(pose->pose) : "(none)";
    }
    Texts errors() const { return log.texts_with(kSeverityError); }

    AimServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("room");
    TestObject* hero = nullptr;
    TestObject* door = nullptr;
};

TEST_F(SceneWaypointsTest, ANameOfAStaticWaypointIsRefusedAndTheListStaysAsItWas) {
    ASSERT_TRUE(scene->create_dynamic_waypoint("aim", "door", nullptr));
    // With a physics scene and a hit ready, the "catch" case would succeed but for its name, so
    // the refusal can be put down to the name alone.
    add_physics();
    services.hit_distance = 4;
    const struct {
        const char* operation;
        std::function<bool()> run;
        const char* logged;
    } cases[] = {
        {"align", [&] { return scene->create_dynamic_waypoint("gate", "door", nullptr); },
         "Can't create dynamic waypoint [gate]: Already used in static waypoints"},
        {"align from", [&] { return scene->create_dynamic_waypoint("mark", "door", "hero"); },
         "Can't create dynamic waypoint [mark]: Already used in static waypoints"},
        {"catch", [&] { return scene->update_aim_point("gate"); },
         "Can't create dynamic waypoint [gate]: Already used in static waypoints"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_FALSE(c.run()) << c.operation;
        // The refused name must not be left behind in the list, not even with an identity pose.
        EXPECT_EQ(dynamic_names(), Texts{"aim"}) << c.operation;
        EXPECT_EQ(capture.texts(), Texts{c.logged}) << c.operation;
    }
}

// A scene keeps as many aim points as its saved record reads back: a new
// name past them is refused, a kept one still moves, and all come back.
TEST_F(SceneWaypointsTest, AimPointsStopAtWhatASavedSceneReadsBack) {
    char name[16];
    for (uint32_t i = 0; i < Scene::kMaxDynamicWaypoints; ++i) {
        std::snprintf(name, sizeof(name), "aim%04u", i);
        ASSERT_TRUE(scene->create_dynamic_waypoint(name, "door", nullptr)) << name;
    }
    LogCapture capture;
    EXPECT_FALSE(scene->create_dynamic_waypoint("extra", "door", nullptr));
    EXPECT_EQ(capture.texts(),
              Texts{"Can't create dynamic waypoint [extra]: scene [room] holds 1024 already"});
    // A name already in the list is moved and not added, so the limit does not stand in its way.
    EXPECT_TRUE(scene->create_dynamic_waypoint("aim0007", "door", nullptr));
    EXPECT_EQ(static_cast<uint32_t>(scene->dynamic_waypoints.count()), Scene::kMaxDynamicWaypoints);

    MemoryStream record;
    ASSERT_GT(scene->save(record), 0);
    Scene loaded("copy");
    // The record was just written, so it has to be rewound before the copy can read it.
    record.set_position(0);
    ASSERT_GT(loaded.load(record), 0);
    EXPECT_EQ(static_cast<uint32_t>(loaded.dynamic_waypoints.count()), Scene::kMaxDynamicWaypoints);
    // TearDown looks after the fixture's scene only; the copy is released here.
    loaded.release();
}

TEST_F(SceneWaypointsTest, TheTargetTextMovesAndTurnsThePointOnTheGround) {
    // The hero stands at (1, 2, 1), the door 4 further along x and higher up,
    // the waypoint "mark" 3 further along z.
    const struct {
        const char* target;
        std::string pose;
    } cases[] = {
        {"door", "(1, 0, 0) (0, 1, 0) (0, 0, 1) at (1, 2, 1)"},
        {"++~door", "(-1, 0, 0) (0, 1, 0) (0, 0, -1) at (2, 2, 1)"},
        {"~door", "(-1, 0, 0) (0, 1, 0) (0, 0, -1) at (1, 2, 1)"},
        {"-door", "(1, 0, 0) (0, 1, 0) (0, 0, 1) at (0.5, 2, 1)"},
        {"+-+door", "(1, 0, 0) (0, 1, 0) (0, 0, 1) at (1.5, 2, 1)"},
        {"--~door", "(-1, 0, 0) (0, 1, 0) (0, 0, -1) at (0, 2, 1)"},
        {"+mark", "(0, 0, 1) (0, 1, 0) (-1, 0, 0) at (1, 2, 1.5)"},
    };
    for (const auto& c : cases) {
        // The same name is used throughout, and each case still starts from the hero: the earlier
        // place of the point does not add up.
        EXPECT_TRUE(scene->create_dynamic_waypoint("aim", c.target, nullptr)) << c.target;
        EXPECT_EQ(pose_of("aim"), c.pose) << c.target;
    }
    EXPECT_EQ(dynamic_names(), Texts{"aim"});
}

TEST_F(SceneWaypointsTest, TheLookFromOrTheOriginStandsInForTheMainCharacter) {
    // Seen from the door, the hero lies 4 back along x.
    EXPECT_TRUE(scene->create_dynamic_waypoint("aim", "+hero", "door"));
    // Starting at the door's x = 5, one step towards the hero gives 4.5; the height 7 is the
    // door's.
    EXPECT_EQ(pose_of("aim"), "(-1, 0, 0) (0, 1, 0) (0, 0, -1) at (4.5, 7, 1)");
    // Without a main character the point is seen from the origin.
    services.character = ObjectHandle();
    EXPECT_TRUE(scene->create_dynamic_waypoint("aim", "mark", nullptr));
    // From the origin to "mark" at (1, 0, 4) the distance is the square root of 17, about 4.123,
    // so the direction is 1 / 4.123 = 0.243 in x and 4 / 4.123 = 0.970 in z.
    EXPECT_EQ(pose_of("aim"),
              text(Matrix4x3{{0.243f, 0, 0.970f}, {0, 1, 0}, {-0.970f, 0, 0.243f}, {0, 0, 0}}));
}

TEST_F(SceneWaypointsTest, AMissingPoseOrNoDirectionAnswersFalseAndKeepsTheLastPose) {
    ASSERT_TRUE(scene->create_dynamic_waypoint("aim", "door", nullptr));
    const std::string placed = pose_of("aim");
    add_model("lamp", at(1, 9, 1));  // straight above the hero
    // Three causes of failure: a target or look-from that is not found, a text with signs but no
    // name, and a target straight above or at the viewer, which leaves no direction once height is
    // ignored.
    const struct {
        const char* target;
        const char* look_from;
    } cases[] = {
        {"nowhere", nullptr}, {"++~", nullptr}, {"door", "nowhere"}, {"lamp", nullptr}, {"hero", "hero"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(scene->create_dynamic_waypoint("aim", c.target, c.look_from)) << c.target;
        EXPECT_EQ(pose_of("aim"), placed) << c.target;
    }
    // A new name is listed with its identity pose even when its target is missing.
    EXPECT_FALSE(scene->create_dynamic_waypoint("fresh", "nowhere", nullptr));
    EXPECT_EQ(pose_of("fresh"), text(kIdentity));
}

TEST_F(SceneWaypointsTest, PointsMadeInAnyOrderAreKeptInByteOrderAndFoundByName) {
    for (const char* name : {"zeta", "beta", "alpha", "Alpha", "beta"})
        ASSERT_TRUE(scene->create_dynamic_waypoint(name, "door", nullptr)) << name;
    // In byte order capitals come before small letters, so "Alpha" leads. "beta" was made twice
    // and is listed once.
    EXPECT_EQ(dynamic_names(), (Texts{"Alpha", "alpha", "beta", "zeta"}));
    for (const char* name : {"zeta", "beta", "alpha", "Alpha"}) {
        services.asked.clear();
        X4Pose* pose = scene->find_dynamic_waypoint(name);
        ASSERT_NE(pose, nullptr) << name;
        EXPECT_EQ(pose->name.str(), name);
        EXPECT_EQ(scene->find_waypoint(name), pose) << name;
        EXPECT_EQ(scene->find_waypoint_of_kind(X4Pose::kPoint, name, true), pose) << name;
        EXPECT_EQ(scene->find_waypoint_of_kind(X4Pose::kAny, name, true), pose) << name;
        EXPECT_EQ(scene->find_nearest_waypoint(name, Vector3{0, 0, 0}), pose) << name;
        // Dynamic points are searched first, so a hit never gets as far as the static waypoints.
        // That holds for the nearest lookup too when it is given the full name, wherever the
        // position is.
        EXPECT_EQ(services.asked, Texts{}) << name;
    }
    EXPECT_EQ(scene->find_dynamic_waypoint(""), nullptr);
    EXPECT_EQ(scene->find_dynamic_waypoint(nullptr), nullptr);
    EXPECT_EQ(scene->find_dynamic_waypoint("gamma"), nullptr);
}

TEST_F(SceneWaypointsTest, LookupsPassToTheStaticWaypointsWithTheirKindAndLogFlag) {
    ASSERT_TRUE(scene->create_dynamic_waypoint("aim_door", "door", nullptr));
    X4Pose* aim = scene->find_dynamic_waypoint("aim_door");
    // The first static waypoint added in SetUp. It is also set as the nearest one, so an answer
    // from that path can be recognised.
    X4Pose* mark = services.statics[0].get();
    services.nearest = mark;
    // A plain lookup by name asks for kind 2 and wants logging, and an empty name is passed on
    // like any other. The nearest lookup treats "aim_" as a prefix: it is not the full name of
    // "aim_door", so the question goes to the static waypoints.
    const struct {
        const char* lookup;
        std::function<X4Pose*()> run;
        X4Pose* found;
        Texts asked;
    } cases[] = {
        {"by name", [&] { return scene->find_waypoint("mark"); }, mark, {"static 2 mark logged"}},
        {"missing", [&] { return scene->find_waypoint("none"); }, nullptr, {"static 2 none logged"}},
        {"empty", [&] { return scene->find_waypoint(""); }, nullptr, {"static 2  logged"}},
        // Only Point and "((ANY))" lookups see the aim points.
        {"trigger kind",
         [&] { return scene->find_waypoint_of_kind(X4Pose::kTrigger, "aim_door", false); },
         nullptr,
         {"static 1 aim_door"}},
        {"camera kind",
         [&] { return scene->find_waypoint_of_kind(X4Pose::kCamera, "mark", true); },
         mark,
         {"static 3 mark logged"}},
        {"point kind",
         [&] { return scene->find_waypoint_of_kind(X4Pose::kPoint, "aim_door", true); },
         aim,
         {}},
        {"nearest by prefix",
         [&] {
             return scene->find_nearest_waypoint("aim_", Vector3{1, 2, 3});
         },
         mark,
         {"nearest aim_ (1, 2, 3)"}},
        {"nearest of all",
         [&] {
             return scene->find_nearest_waypoint(nullptr, Vector3{0, 0, 0});
         },
         mark,
         {"nearest null (0, 0, 0)"}},
    };
    for (const auto& c : cases) {
        services.asked.clear();
        EXPECT_EQ(c.run(), c.found) << c.lookup;
        EXPECT_EQ(services.asked, c.asked) << c.lookup;
    }
}

TEST_F(SceneWaypointsTest, CatchingTheAimPlacesThePointAtTheHitFacingAwayFromTheCharacter) {
    add_physics();
    // The cursor ray runs down from (0, 10, 0) and hits the floor 8 below.
    services.hit_distance = 8;
    services.hit_normal = {0, 0, 1};
    hero->world = std::make_unique<Matrix4x3>(at(3, 0, 0));
    ASSERT_TRUE(scene->update_aim_point("aim"));
    // The ray from y = 10 travels 8 down, to (0, 2, 0). Seen from the hero at (3, 0, 0) that lies
    // along -x, and this direction becomes the z row. The hit's normal (0, 0, 1) does not tilt the
    // point: its y row stays upright.
    EXPECT_EQ(pose_of("aim"), "(0, 0, 1) (0, 1, 0) (-1, 0, 0) at (0, 2, 0)");
    // The static names are checked first, then the ray is asked for, and only then is it cast,
    // with a reach of 50.
    EXPECT_EQ(services.asked, (Texts{"static 7 aim", "cursor ray", "raycast physics 50.0 129"}));

    Matrix4x3 hit = at(5, 5, 5);
    EXPECT_TRUE(scene->cast_aim_ray(hit));
    // cast_aim_ray() writes just the y row, from the normal, and the position. The x and z rows
    // remain those of the matrix passed in, so the result need not be a proper rotation.
    EXPECT_EQ(text(hit), "(1, 0, 0) (0, 0, 1) (0, 0, 1) at (0, 2, 0)");
}

TEST_F(SceneWaypointsTest, WithoutAHitWithinReachCatchingFailsAndLeavesThePoint) {
    ASSERT_TRUE(scene->create_dynamic_waypoint("aim", "door", nullptr));
    const std::string placed = pose_of("aim");
    // A hit at exactly 50 equals the maximum the raycast returns for a miss, so it counts as none;
    // 49.9 is within reach. The rows depend on their order: a physics scene added by one stays
    // until a later row takes it away.
    const struct {
        const char* setting;
        bool camera;
        bool physics;
        float distance;
        bool caught;
    } cases[] = {
        {"no camera", false, true, 8, false},
        {"no physics scene", true, false, 8, false},
        {"nothing hit", true, true, -1, false},
        {"hit at the reach", true, true, 50, false},
        {"hit within the reach", true, true, 49.9f, true},
    };
    for (const auto& c : cases) {
        services.has_camera = c.camera;
        services.hit_distance = c.distance;
        if (c.physics && scene->physics_scene_handle.empty()) add_physics();
        if (!c.physics && !scene->physics_scene_handle.empty()) {
            GameObject* physics = object_from_handle(scene->physics_scene_handle);
            // Deleted by hand, so the handle is emptied right after and the next row that needs a
            // physics scene adds a new one.
            delete physics;
            scene->physics_scene_handle = ObjectHandle();
        }
        EXPECT_EQ(scene->update_aim_point("aim"), c.caught) << c.setting;
        if (!c.caught) {
            EXPECT_EQ(pose_of("aim"), placed) << c.setting;
        }
    }
    // The last row did catch the aim, so the point has finally moved. Without this the earlier
    // checks could pass on a point that never moves.
    EXPECT_NE(pose_of("aim"), placed);
}

TEST_F(SceneWaypointsTest, TheThirdPersonSelectionIsTheAimUnlessACameraStackPlays) {
    add_physics();
    services.hit_distance = 8;
    hero->world = std::make_unique<Matrix4x3>(at(1, 0, 1));
    // The selection's handle carries an action number in its top bits.
    scene->action_zones.selected.key = ObjectHandle(door).value | 0x03000000u;
    // In mode 11 the point takes the door's place (5, 7, 1) and faces +x, away from the hero at
    // (1, 0, 1), without any ray. In the other two modes the hit at (0, 2, 0) lies diagonally from
    // the hero, hence 1 / sqrt(2) = 0.707 in both x and z.
    const struct {
        int32_t mode;
        std::string pose;
        bool cursor;
    } cases[] = {
        {11, "(0, 0, -1) (0, 1, 0) (1, 0, 0) at (5, 7, 1)", false},
        {12, "(-0.707, 0, 0.707) (0, 1, 0) (-0.707, 0, -0.707) at (0, 2, 0)", true},
        {1, "(-0.707, 0, 0.707) (0, 1, 0) (-0.707, 0, -0.707) at (0, 2, 0)", true},
    };
    for (const auto& c : cases) {
        services.mode = c.mode;
        services.asked.clear();
        EXPECT_TRUE(scene->update_aim_point("aim")) << c.mode;
        EXPECT_EQ(pose_of("aim"), c.pose) << c.mode;
        // The first question is the check of the static names, so a ray would be the second. The
        // size is tested first because in mode 11 there may be no second entry.
        EXPECT_EQ(services.asked.size() > 1 && services.asked[1] == "cursor ray", c.cursor) << c.mode;
    }
}

TEST_F(SceneWaypointsTest, WithoutAMainCharacterThePointKeepsItsHeadingOrTurnsFromAnInvalidPose) {
    add_physics();
    services.hit_distance = 8;
    services.character = ObjectHandle();
    // The loop below writes through the result of find_dynamic_waypoint(), so the point has to
    // exist beforehand.
    ASSERT_TRUE(scene->create_dynamic_waypoint("aim", "mark", "hero"));
    const float nan = std::nanf("");
    // Without a character the old pose decides the facing. For "turned", the x row (0, 3, 2) loses
    // its height and is scaled to (0, 0, 1), which becomes the z row. For "invalid", the NaN
    // leaves no usable direction and the point faces along +x. In both cases the position is the
    // new hit, not the old place.
    const struct {
        const char* pose;
        Matrix4x3 before;
        std::string after;
    } cases[] = {
        // The x row, flattened, becomes the facing.
        {"turned", Matrix4x3{{0, 3, 2}, {0, 1, 0}, {1, 0, 0}, {4, 4, 4}},
         "(1, 0, 0) (0, 1, 0) (0, 0, 1) at (0, 2, 0)"},
        {"invalid", Matrix4x3{{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
         "(0, 0, -1) (0, 1, 0) (1, 0, 0) at (0, 2, 0)"},
    };
    for (const auto& c : cases) {
        scene->find_dynamic_waypoint("aim")->pose = c.before;
        EXPECT_TRUE(scene->update_aim_point("aim")) << c.pose;
        EXPECT_EQ(pose_of("aim"), c.after) << c.pose;
    }
}

}  // namespace

}  // namespace scene_waypoints_test
