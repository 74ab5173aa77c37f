/*
 * Exercises the physics scene wrapper against the SDK layer beneath it: creation, stepping,
 * registration, save and load, queries and controllers. The fixture builds and creates one scene
 * per test, and its helpers put actors straight into the SDK scene and advance time. Stepping is a
 * pair of calls, since a simulate must be followed by a fetch before the next one can step.
 * Results are read back from the scene itself, from a log of the SDK calls it made and from
 * captured log text. Load tests feed the scene records built byte by byte, so the stored layout is
 * pinned independently of the save code.
 */
#include "core/physics/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_reports.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/log_capture.h"
#include "support/test_objects.h"

namespace physics_scene_test {

namespace phys = platform::phys;

namespace {

using Texts = std::vector<std::string>;

// Wraps a time step in seconds as the argument that simulate and simulate_late take.
CurrentTime piece(double delta) {
    return CurrentTime(delta);
}

// Only the translation is set; the rotation stays as Mat34's constructor leaves it.
phys::Mat34 placed(float x, float y, float z) {
    phys::Mat34 pose;
    pose.t = phys::Vec3{x, y, z};
    return pose;
}

// A scene of its own over a real SDK, with a repository and a log.
class PhysicsSceneTest : public ::testing::Test {
protected:
    // A failed create here is fatal, so gtest skips the test body but still runs TearDown.
    void SetUp() override {
        scene = std::make_unique<PhysicsScene>("yard");
        ASSERT_TRUE(scene->create());
    }
    // The order matters: a registered scene is popped before its release, and the scene is gone
    // before the engine that holds the SDK is released. Tests may therefore leave the scene
    // pushed.
    void TearDown() override {
        if (scene) {
            if (scene->flags & PhysicsScene::kRegistered) scene->pop();
            scene->release();
            scene.reset();
        }
        engine.release();
    }

    // A box actor: static without a mass, dynamic with one.
    phys::Actor* add_box(uint16_t group, const phys::Vec3& half, const phys::Mat34& pose, float mass = 0.0f,
                         uint16_t material = 0) {
        // The dimensions are half extents, so a half height of 0.5 centred at y -0.5 puts the top
        // face at y 0. Most tests here build their floor that way.
        phys::BoxShapeDesc shape;
        shape.dimensions = half;
        shape.group = group;
        shape.material_index = material;
        phys::BodyDesc body;
        body.mass = mass;
        phys::ActorDesc actor;
        actor.add_shape(shape);
        // The body descriptor is a local, so its address is valid only until this function
        // returns; the actor is created before that. A null body is what makes the actor static.
        actor.body = mass > 0.0f ? &body : nullptr;
        actor.group = group;
        actor.global_pose = pose;
        return scene->sdk_scene()->create_actor(actor);
    }

    // Steps whole seconds through the scene's stepping, fetching each piece.
    void run(double seconds, double step = 0.02) {
        // Fetching after each piece is required, because a simulate with a fetch still pending
        // only adds to the accumulator. The scene advances in whole fixed steps, so up to about
        // one step of the requested time may still be waiting when the loop ends.
        for (double t = 0.0; t < seconds; t += step) {
            scene->simulate(piece(step));
            scene->fetch_results();
        }
    }

    // Asks the SDK how many fixed steps its latest simulate ran. The other three outputs are there
    // only because get_timing requires them.
    uint32_t last_sub_steps() {
        float max_timestep = 0.0f;
        uint32_t max_iter = 0;
        phys::TimeStepMethod method = phys::NX_TIMESTEP_FIXED;
        uint32_t steps = 0;
        scene->sdk_scene()->get_timing(max_timestep, max_iter, method, &steps);
        return steps;
    }

    // Declaration order is part of the setup: each object comes before the ScopedInstance that
    // takes its address, and the scene comes last. Members are destroyed in reverse, so a scene
    // that is still alive goes before the engine, repository and clocks.
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    ScopedInstance<SurfaceDataManager> installed_surfaces{&engine.surfaces()};
    std::unique_ptr<PhysicsScene> scene;
};

TEST_F(PhysicsSceneTest, ANewSceneAppliesBothGroupTablesOverTheUpperTriangles) {
    // SetUp has already created the scene, so it is released and created again with the call log
    // active to capture the setup calls.
    scene->release();
    phys::ScopedCallLog calls;
    ASSERT_TRUE(scene->create());
    const phys::CallLog& log_of_calls = phys::CallLog::instance();
    const Texts collisions = log_of_calls.lines_of("set_group_collision_flag");
    const Texts pairs = log_of_calls.lines_of("set_actor_group_pair_flags");
    // Eight groups give 8 * 9 / 2 = 36 cells when each pair is set once, diagonal included.
    ASSERT_EQ(collisions.size(), 36u);
    ASSERT_EQ(pairs.size(), 36u);
    // Row by row from the diagonal: the first, a crossing and the last cell of each table.
    EXPECT_EQ(collisions[0], "set_group_collision_flag 0 0 0");
    // Row 0 fills indices 0 to 7, so index 2 is the pair 0 and 2. The last number on the line is
    // the value taken from the table.
    EXPECT_EQ(collisions[2], "set_group_collision_flag 0 2 1");
    EXPECT_EQ(collisions[35], "set_group_collision_flag 7 7 0");
    EXPECT_EQ(pairs[6], "set_actor_group_pair_flags 0 6 6");
    EXPECT_EQ(pairs[35], "set_actor_group_pair_flags 7 7 0");
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            // Only the upper triangle reaches the SDK, so a lower cell that differed from its
            // mirror would silently have no effect.
            EXPECT_EQ(PhysicsScene::kGroupCollision[row][column], PhysicsScene::kGroupCollision[column][row]);
            EXPECT_EQ(PhysicsScene::kGroupPairFlags[row][column], PhysicsScene::kGroupPairFlags[column][row]);
        }
}

TEST_F(PhysicsSceneTest, GroupsZeroAndOnePassThroughEachOtherWhileTheCharacterGroupLandsOnBoth) {
    struct Case {
        uint16_t floor_group;
        uint16_t falling_group;
        bool lands;
    };
    // Both orders of 0 and 1 are tried, so the result can't depend on which group is the static
    // one.
    const std::vector<Case> cases = {{0, 1, false}, {1, 0, false}, {0, 2, true}, {1, 2, true}, {0, 4, true}};
    for (const Case& c : cases) {
        add_box(c.floor_group, phys::Vec3{5, 0.5f, 5}, placed(0, -0.5f, 0));
        // The box starts with its underside at 1.5, clear of the floor's top at 0. If it lands,
        // its centre rests at its half height, 0.5; if it passes through, it keeps falling below
        // the floor.
        phys::Actor* box = add_box(c.falling_group, phys::Vec3{0.5f, 0.5f, 0.5f}, placed(0, 2, 0), 10.0f);
        ASSERT_NE(box, nullptr);
        run(1.5);
        const float y = box->get_global_position().y;
        if (c.lands) {
            EXPECT_NEAR(y, 0.5f, 0.1f) << c.floor_group << " under " << c.falling_group;
        } else {
            EXPECT_LT(y, -1.0f) << c.floor_group << " under " << c.falling_group;
        }
        // A fresh SDK scene for each case keeps earlier floors and boxes out of the next one. The
        // actor pointer belongs to the old scene, which is why its height is read before this.
        scene->release();
        ASSERT_TRUE(scene->create());
    }
}

TEST_F(PhysicsSceneTest, PiecesOfTenMillisecondsRunFixedStepsAndKeepTheRest) {
    // One fixed step is 0.0125 s. The accumulator reaches 0.01 (no step), 0.02 (one step, 0.0075
    // left), 0.0175 (0.005 left), 0.015 (0.0025 left), then about 0.0125. That last total sits
    // right at the threshold and is expected not to step, so a change to the comparison or to the
    // precision of the step shows up here.
    const std::vector<uint32_t> expected = {0, 1, 1, 1, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
        scene->simulate(piece(0.01));
        // Read before the fetch, since the fetch clears this flag.
        const bool stepping = scene->flags & PhysicsScene::kSimulating;
        EXPECT_EQ(stepping, expected[i] > 0) << "piece " << i;
        scene->fetch_results();
        // Without a step in this piece there is no new SDK count to compare.
        if (stepping) {
            EXPECT_EQ(last_sub_steps(), expected[i]) << "piece " << i;
        }
        if (i == 1) {
            EXPECT_NEAR(scene->accumulator(), 0.0075, 1e-9);
        }
    }
}

TEST_F(PhysicsSceneTest, ALongPieceIsClampedToFourSteps) {
    // A full second would need 80 steps of 0.0125 s. Four run and just under one step stays in the
    // accumulator, so the remaining time is dropped instead of being caught up by later pieces.
    scene->simulate(piece(1.0));
    scene->fetch_results();
    EXPECT_EQ(last_sub_steps(), 4u);
    EXPECT_NEAR(scene->accumulator(), 0.01249999925, 1e-10);
    EXPECT_TRUE(scene->flags & PhysicsScene::kStepped);
}

TEST_F(PhysicsSceneTest, ASimulateBeforeTheFetchOnlyAccumulates) {
    phys::ScopedCallLog calls;
    // This piece runs one step and leaves 0.02 - 0.0125 = 0.0075. The second piece is long enough
    // for two steps, yet it is only added on top because the first has not been fetched.
    scene->simulate(piece(0.02));
    scene->simulate(piece(0.03));
    EXPECT_EQ(phys::CallLog::instance().count("simulate"), 1u);
    EXPECT_NEAR(scene->accumulator(), 0.0075 + 0.03, 1e-9);
    scene->fetch_results();
    EXPECT_FALSE(scene->flags & PhysicsScene::kSimulating);
}

TEST_F(PhysicsSceneTest, PushAndPopRegisterTheSceneAndSettleIt) {
    phys::ScopedCallLog calls;
    EXPECT_TRUE(scene->push());
    EXPECT_EQ(engine.scene_stack().count(), 1);
    // A second push is refused and leaves the first registration in place, which the successful
    // pop below relies on. The message shows the unlinked name, not "yard", because this scene has
    // no owner.
    EXPECT_FALSE(scene->push());
    EXPECT_TRUE(log.contains("Physics scene [Unlinked physics scene] already registered"));
    EXPECT_TRUE(scene->pop());
    EXPECT_TRUE(engine.scene_stack().empty());
    EXPECT_FALSE(scene->pop());
    EXPECT_TRUE(log.contains("Can't pop physics scene [Unlinked physics scene] from stack: register first"));
    // The layer names the scene by its user data, the scene's handle.
    const std::string settle =
        "simulate " + std::to_string(ObjectHandle(scene.get()).index_value()) + " 0.25";
    // Four calls were made but exactly two simulate lines are expected, so the refused push and
    // pop must not step the SDK scene.
    EXPECT_EQ(phys::CallLog::instance().lines_of("simulate"), (Texts{settle, settle}));
}

// A record: flags, accumulator, owner, the model and trigger handles, then
// the surface list with "default" at the material index given, or empty.
std::string scene_record(uint32_t flags, double accumulator, uint32_t owner, std::vector<uint32_t> models,
                         std::vector<uint32_t> triggers, int32_t default_material = -1) {
    // Fields are written in the order load reads them. Flags, accumulator and owner take 4 + 8 + 4
    // bytes, so the model count starts at offset 16; the damaged record test depends on that
    // offset.
    MemoryStream stream;
    write_value(stream, flags);
    write_value(stream, accumulator);
    write_value(stream, owner);
    for (const std::vector<uint32_t>* list : {&models, &triggers}) {
        write_value(stream, static_cast<uint32_t>(list->size()));
        for (uint32_t handle : *list) write_value(stream, handle);
    }
    // The surface count is a signed 32-bit value, unlike the unsigned counts of the two handle
    // lists, and at most one surface is written.
    write_value(stream, default_material < 0 ? int32_t{0} : int32_t{1});
    if (default_material >= 0) {
        write_text16(stream, "default");
        write_value(stream, static_cast<uint16_t>(default_material));
    }
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

TEST_F(PhysicsSceneTest, ASavedRecordComesBackWithoutTheRunningFlags) {
    // The owner must exist while the record is loaded and queried, because the loaded scene gets
    // its name through the stored handle.
    TestObject owner("hall", kObjectScene);
    const std::string bytes =
        scene_record(0x100000 | 0x400 | 0x4 | 0x2 | 0x1, 0.005, ObjectHandle(&owner).value, {7, 9}, {12}, 3);
    MemoryStream in;
    in.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so the stream is rewound before load reads it.
    in.set_position(0);
    std::unique_ptr<PhysicsScene> loaded(PhysicsScene::create_instance("hall"));
    EXPECT_EQ(loaded->load(in), static_cast<int32_t>(bytes.size()));
    // Of the five bits stored, 0x400, 0x4 and 0x2 are dropped on load, leaving 0x100000 and 0x1.
    EXPECT_EQ(loaded->flags, 0x100001u);
    EXPECT_EQ(loaded->accumulator(), 0.005);
    EXPECT_STREQ(loaded->get_name(), "hall");
    EXPECT_EQ(loaded->models().count(), 2);
    EXPECT_EQ(loaded->triggers()[0], 12u);
    ASSERT_NE(loaded->surfaces().find("default"), nullptr);
    EXPECT_EQ(loaded->surfaces().find("default")->material_index, 3);

    MemoryStream out;
    // Saving reproduces the record byte for byte except for the cleared flags, so the lengths
    // match.
    EXPECT_EQ(loaded->save(out), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.buffer()), static_cast<size_t>(out.size())),
              scene_record(0x100001, 0.005, ObjectHandle(&owner).value, {7, 9}, {12}, 3));

    // Its lists must be emptied before a release; the destructor reports them.
    EXPECT_FALSE(loaded->release());
    EXPECT_TRUE(
        log.contains(" Can't release physics scene [hall]: Delete all physics models before scene release"));
    loaded.reset();
    EXPECT_TRUE(log.contains(" Not all physics models scene references deleted: Can't delete physics scene"));
    EXPECT_TRUE(
        log.contains(" Not all physics surfaces removed from physics scene: Can't delete physics scene"));
}

TEST_F(PhysicsSceneTest, PushAndPopStopAtAListedObjectThatIsGone) {
    struct Case {
        std::vector<uint32_t> models;
        std::vector<uint32_t> triggers;
        const char* push_line;
        const char* pop_line;
    };
    // The two ways a listed object can be missing: handle 999 has nothing behind it in the
    // repository, and handle 0 is the null handle. Each list is tested alone because the walk
    // stops at its first missing entry.
    const std::vector<Case> cases = {
        {{999},
         {},
         "Physics scene Push: Physics Model [0] in scene [Unlinked physics scene] has NULL ptr",
         "Physics scene Pop: Physics Model [0] in scene [Unlinked physics scene] has NULL ptr"},
        {{},
         {0},
         "Physics scene Push: Physics trigger [0] in scene [Unlinked physics scene] has NULL ptr",
         "Physics scene Pop: Physics trigger [0] in scene [Unlinked physics scene] has NULL ptr"},
    };
    for (const Case& c : cases) {
        const std::string bytes = scene_record(0, 0.0, 0, c.models, c.triggers);
        MemoryStream in;
        in.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        in.set_position(0);
        PhysicsScene listed("listed");
        ASSERT_GT(listed.load(in), 0);
        EXPECT_FALSE(listed.push());
        EXPECT_TRUE(log.contains(c.push_line)) << c.push_line;
        // Registered before the lists are walked, so the pop runs and stops the same way.
        EXPECT_FALSE(listed.pop());
        EXPECT_TRUE(log.contains(c.pop_line)) << c.pop_line;
        // The pop reports failure but has still taken the scene off the stack; otherwise the
        // engine would keep a pointer to a scene that dies at the end of this iteration.
        EXPECT_TRUE(engine.scene_stack().empty());
    }
}

TEST_F(PhysicsSceneTest, ADamagedRecordFailsWithoutReadingPastItsEnd) {
    const std::string whole = scene_record(0, 0.0, 0, {1, 2, 3}, {4});
    std::string huge_count = whole;
    const uint32_t count = 0x40000000;
    // Overwrites the model count. At four bytes per handle, 0x40000000 entries come to 2^32 bytes,
    // which wraps to 0 in 32-bit arithmetic, so a length check done that way would let this count
    // through.
    huge_count.replace(16, 4, reinterpret_cast<const char*>(&count), 4);
    // The cuts fall inside the accumulator (byte 10), inside the first model handle (bytes 20 to
    // 23) and inside the trigger count (bytes 32 to 35).
    for (const std::string& bytes :
         {whole.substr(0, 10), whole.substr(0, 22), whole.substr(0, 33), huge_count}) {
        MemoryStream in;
        in.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        in.set_position(0);
        PhysicsScene loaded("damaged");
        EXPECT_LT(loaded.load(in), 0) << bytes.size();
    }
}

TEST_F(PhysicsSceneTest, RaysAnswerTheClosestHitWithItsNormalOrTheMaximum) {
    add_box(0, phys::Vec3{5, 0.5f, 5}, placed(0, -0.5f, 0));
    add_box(1, phys::Vec3{1, 0.5f, 1}, placed(0, 3.5f, 0));
    struct Case {
        Vector3 origin;
        uint32_t mask;
        float distance;
    };
    // The upper box's top is at 4 and the floor's at 0, so rays starting at 10 travel 6 and 10. A
    // miss returns the maximum distance passed in, 50.
    const std::vector<Case> cases = {
        {{0, 10, 0}, 0xffffffff, 6.0f},  // the upper box first
        {{0, 10, 0}, 1u << 0, 10.0f},    // masked down to the floor
        {{20, 10, 0}, 0xffffffff, 50.0f},
    };
    for (const Case& c : cases) {
        // A value no unit normal can have, so an untouched output is recognisable after a miss.
        Vector3 normal{7, 7, 7};
        const float distance = scene->raycast_closest(c.origin, Vector3{0, -1, 0}, normal, 50.0f, c.mask);
        EXPECT_NEAR(distance, c.distance, 1e-3f) << c.origin.x << " mask " << c.mask;
        if (distance < 50.0f) {
            EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
        } else {
            EXPECT_EQ(normal.x, 7.0f) << "a miss leaves the normal alone";
        }
    }
}

TEST_F(PhysicsSceneTest, TheGroundSurfaceIsTheSceneSurfaceOfTheStaticShapeBelow) {
    // Ties an SDK material to a named scene surface; its material index is the link the lookup
    // follows back from the shape that was hit.
    SceneSurface* wood = scene->surfaces().find_or_create("wood", scene->sdk_scene(), false);
    ASSERT_NE(wood, nullptr);
    add_box(0, phys::Vec3{1, 0.5f, 1}, placed(0, -0.5f, 0), 0.0f, wood->material_index);
    add_box(0, phys::Vec3{1, 0.5f, 1}, placed(5, -0.5f, 0));
    // No step runs in this test, so the dynamic box stays where it was placed and the ray does
    // meet it.
    add_box(4, phys::Vec3{1, 0.5f, 1}, placed(10, -0.5f, 0), 10.0f, wood->material_index);
    struct Case {
        Vector3 point;
        float distance;
        const char* surface;  // null: none
    };
    const std::vector<Case> cases = {
        {{0, 1, 0}, 3.0f, "wood"},
        {{0, 1, 0}, 1.0f, nullptr},   // the floor lies 1.5 below the ray's start
        {{5, 1, 0}, 3.0f, nullptr},   // a material without a scene surface
        {{10, 1, 0}, 3.0f, nullptr},  // dynamic shapes are not ground
    };
    for (const Case& c : cases) {
        SceneSurface* found = scene->find_ground_surface(c.point, c.distance);
        if (c.surface) {
            ASSERT_NE(found, nullptr) << c.point.x;
            EXPECT_STREQ(found->name.c_str(), c.surface);
        } else {
            EXPECT_EQ(found, nullptr) << c.point.x << " within " << c.distance;
        }
    }
}

TEST_F(PhysicsSceneTest, OverlapsTestTheCharacterGroupsWithAHalvedVerticalBoxSize) {
    // A static block whose underside is 0.75 above the box centre: inside a
    // half height of 1, outside the 0.5 the test uses.
    add_box(0, phys::Vec3{0.5f, 0.5f, 0.5f}, placed(0, 1.25f, 0));
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // With the vertical size halved, this box reaches up to y 0.5 and misses the underside at
    // 0.75. Raised by 0.4 in the next check, it reaches 0.9 and touches.
    EXPECT_FALSE(
        scene->check_overlap_box(PhysicsBox{{0, 0, 0}, {axes[0], axes[1], axes[2]}, {0.7f, 1, 0.7f}}));
    EXPECT_TRUE(
        scene->check_overlap_box(PhysicsBox{{0, 0.4f, 0}, {axes[0], axes[1], axes[2]}, {0.7f, 1, 0.7f}}));

    // Groups outside 157 are not seen.
    add_box(1, phys::Vec3{0.5f, 0.5f, 0.5f}, placed(10, 0, 0));
    add_box(7, phys::Vec3{0.5f, 0.5f, 0.5f}, placed(-10, 0, 0));
    EXPECT_FALSE(scene->check_overlap_capsule(Capsule{{10, -1, 0}, {10, 1, 0}, 0.3f}));
    EXPECT_TRUE(scene->check_overlap_capsule(Capsule{{-10, -1, 0}, {-10, 1, 0}, 0.3f}));
}

TEST_F(PhysicsSceneTest, AnOrientedBoxLiesAlongItsOwnAxes) {
    // A long thin box turned 30 degrees about y, and a small block near its far end.
    const float c = std::cos(0.5235988f);
    const float s = std::sin(0.5235988f);
    const Vector3 x_axis{c, 0, -s};
    const Vector3 z_axis{s, 0, c};
    // The block sits 2.7 along the box's own x axis, inside its half length of 3. The box is only
    // 0.1 thick to each side, so applying the rotation the wrong way round swings it clear of the
    // block.
    add_box(0, phys::Vec3{0.2f, 0.2f, 0.2f}, placed(2.7f * x_axis.x, 0, 2.7f * x_axis.z));
    EXPECT_TRUE(scene->check_overlap_box(PhysicsBox{{0, 0, 0}, {x_axis, {0, 1, 0}, z_axis}, {3, 1, 0.1f}}));
    // Its mirror image along the inverse rotation misses the block.
    EXPECT_FALSE(
        scene->check_overlap_box(PhysicsBox{{0, 0, 0}, {{c, 0, s}, {0, 1, 0}, {-s, 0, c}}, {3, 1, 0.1f}}));
}

TEST_F(PhysicsSceneTest, NamesFollowTheOwnerScene) {
    TestObject owner("hall", kObjectScene);
    std::unique_ptr<PhysicsScene> owned(PhysicsScene::create_for_scene(owner));
    EXPECT_STREQ(owned->get_name(), "hall");
    EXPECT_EQ(owned->get_scene_handle(), ObjectHandle(&owner));
    // The name passed in is not what get_name returns: it comes from the owner, and this scene has
    // none.
    std::unique_ptr<PhysicsScene> loaded(PhysicsScene::create_instance("hall"));
    EXPECT_STREQ(loaded->get_name(), "Unlinked physics scene");
}

TEST_F(PhysicsSceneTest, TheLatePassNeedsTheSdkSceneAndADestroyedSceneReportsOneLeftOver) {
    // Never created, so it has no SDK scene. It also stays alive past the count below, so its
    // destructor can't add to it.
    PhysicsScene bare("bare");
    EXPECT_FALSE(bare.simulate_late(piece(0.1), 0));
    // A zero-length piece still counts as success; only the absence of an SDK scene makes the late
    // pass fail.
    EXPECT_TRUE(scene->simulate_late(piece(0.0), 0));
    EXPECT_TRUE(scene->simulate_late(piece(0.1), 0));

    // The SDK scene stays in the SDK until the engine's release drops it.
    {
        // The inner block makes the destructor run before the log is counted. This scene is
        // destroyed without a release, which is what triggers the report.
        PhysicsScene forgotten("forgotten");
        ASSERT_TRUE(forgotten.create());
    }
    EXPECT_EQ(log.count(" Physics NxScene not deleted: Can't delete physics scene"), 1u);
}

TEST_F(PhysicsSceneTest, ControllersNeedTheSceneAndOneManager) {
    EXPECT_TRUE(scene->create_controller_manager());
    EXPECT_FALSE(scene->create_controller_manager());
    EXPECT_TRUE(log.contains("Can't create physics controller manager: already exist"));

    phys::CapsuleControllerDesc desc;
    desc.position = phys::ExtendedVec3{0, 2, 0};
    desc.radius = 0.3f;
    desc.height = 1.2f;
    phys::Controller* controller = scene->create_controller(desc);
    ASSERT_NE(controller, nullptr);
    // The descriptor is filled in by the call itself, so the caller's copy shows the filter flag,
    // the engine's hit report and the step offset afterwards.
    EXPECT_EQ(desc.interaction_flag, phys::NXIF_INTERACTION_USE_FILTER);
    EXPECT_EQ(desc.callback, static_cast<phys::UserControllerHitReport*>(engine.controller_report()));
    EXPECT_FLOAT_EQ(desc.step_offset, 0.4f);
    EXPECT_EQ(scene->controller_manager()->get_nb_controllers(), 1u);

    PhysicsScene bare("bare");
    // The same valid descriptor is reused, so the missing SDK scene is what makes this call return
    // null.
    EXPECT_EQ(bare.create_controller(desc), nullptr);
    EXPECT_TRUE(log.contains("Can't create physics controller: create scene first"));
}

}  // namespace

}  // namespace physics_scene_test
