#include "platform/physics/physics_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

class PhysicsControllerTest : public PhysicsLayerTest {
protected:
    void SetUp() override {
        PhysicsLayerTest::SetUp();
        manager = phys::create_controller_manager(&allocator);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        phys::release_controller_manager(manager);
        PhysicsLayerTest::TearDown();
    }

    phys::CapsuleController* add_capsule(const phys::ExtendedVec3& position, uint32_t user_data) {
        phys::CapsuleControllerDesc desc;
        desc.position = position;
        desc.radius = 0.3f;
        desc.height = 1.2f;
        desc.user_data = user_data;
        desc.interaction_flag = phys::NXIF_INTERACTION_USE_FILTER;
        return static_cast<phys::CapsuleController*>(manager->create_controller(scene, desc));
    }

    phys::ControllerManager* manager = nullptr;
};

TEST_F(PhysicsControllerTest, ControllersAreCreatedCountedPlacedAndResized) {
    phys::CapsuleController* capsule = add_capsule({1.0, 2.0, 3.0}, 0x01000005);
    ASSERT_NE(capsule, nullptr);
    phys::BoxControllerDesc box_desc;
    box_desc.position = {-4.0, 1.0, 0.0};
    box_desc.extents = {0.4f, 0.9f, 0.4f};
    auto* box = static_cast<phys::BoxController*>(manager->create_controller(scene, box_desc));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(manager->get_nb_controllers(), 2u);
    EXPECT_EQ(manager->get_controller(0), capsule);
    EXPECT_EQ(capsule->get_type(), phys::NX_CONTROLLER_CAPSULE);
    EXPECT_EQ(box->get_type(), phys::NX_CONTROLLER_BOX);
    EXPECT_EQ(capsule->get_user_data(), 0x01000005u);
    EXPECT_EQ(capsule->get_interaction(), phys::NXIF_INTERACTION_USE_FILTER);

    // Its actor carries the shape in the scene, where queries find it.
    phys::Actor* actor = capsule->get_actor();
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->get_nb_shapes(), 1u);
    actor->set_group(3);
    actor->get_shapes()[0]->set_group(3);
    phys::RaycastHit hit;
    EXPECT_EQ(
        scene->raycast_closest_shape({{1.0f, 10.0f, 3.0f}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit, 1u << 3),
        actor->get_shapes()[0]);
    EXPECT_NEAR(hit.distance, 10.0f - (2.0f + 0.6f + 0.3f), 1e-3f);

    ASSERT_TRUE(capsule->set_position({1.0, 5.0, 3.0}));
    EXPECT_DOUBLE_EQ(capsule->get_position().y, 5.0);
    EXPECT_DOUBLE_EQ(capsule->get_filtered_position().y, 5.0);
    EXPECT_NEAR(actor->get_global_position().y, 5.0f, 1e-5f);

    ASSERT_TRUE(capsule->set_height(2.0f));
    ASSERT_TRUE(capsule->set_radius(0.5f));
    EXPECT_FALSE(capsule->set_radius(0.0f));
    EXPECT_FLOAT_EQ(capsule->get_radius(), 0.5f);
    EXPECT_EQ(
        scene->raycast_closest_shape({{1.0f, 10.0f, 3.0f}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit, 1u << 3),
        actor->get_shapes()[0]);
    EXPECT_NEAR(hit.distance, 10.0f - (5.0f + 1.0f + 0.5f), 1e-3f);
    ASSERT_TRUE(box->set_extents({1.0f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(box->get_extents().x, 1.0f);

    manager->release_controller(*box);
    EXPECT_EQ(manager->get_nb_controllers(), 1u);
    manager->purge_controllers();
    EXPECT_EQ(manager->get_nb_controllers(), 0u);
    EXPECT_EQ(scene->raycast_closest_shape({{1.0f, 10.0f, 3.0f}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit),
              nullptr);
}

TEST_F(PhysicsControllerTest, DynamicBodiesMeetAControllerAsAnObstacle) {
    ASSERT_NE(add_capsule({0.0, 0.9, 0.0}, 1), nullptr);
    phys::Actor* box = add_box({0.0f, 3.0f, 0.0f}, 0.2f, 4, true);
    ASSERT_NE(box, nullptr);
    run(1.0f);
    // Capsule top at 0.9 + 0.6 + 0.3 = 1.8.
    EXPECT_NEAR(box->get_global_position().y, 2.0f, 0.1f);
}

TEST_F(PhysicsControllerTest, InvalidDescriptorsAndReleasedScenesLeaveNoController) {
    phys::CapsuleControllerDesc flat;
    flat.radius = 0.3f;
    flat.height = 0.0f;
    EXPECT_EQ(manager->create_controller(scene, flat), nullptr);
    phys::BoxControllerDesc box;
    EXPECT_EQ(manager->create_controller(nullptr, box), nullptr);
    EXPECT_EQ(output.errors.size(), 2u);
    ASSERT_NE(add_capsule({0.0, 1.0, 0.0}, 1), nullptr);
    // The scene's release takes its controllers out of the manager.
    sdk->release_scene(*scene);
    scene = nullptr;
    EXPECT_EQ(manager->get_nb_controllers(), 0u);
}

TEST_F(PhysicsControllerTest, ControllerCallsAreRecorded) {
    phys::CapsuleController* capsule = add_capsule({0.0, 1.0, 0.0}, 1);
    ASSERT_NE(capsule, nullptr);
    phys::ScopedCallLog log;
    manager->update_controllers();
    capsule->report_scene_changed();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"update_controllers 1", "controller_report_scene_changed 1"}));
}

// Moves: a capsule of radius 0.3 and height 1.2 (centre 0.9 above its feet),
// skin width 0.1, step offset 0.5, over a box floor whose top is y = 0.
class PhysicsControllerMoveTest : public PhysicsControllerTest {
protected:
    static constexpr double kStanding = 0.9 + 0.1;

    void SetUp() override {
        PhysicsControllerTest::SetUp();
        floor = add_block({0.0f, -1.0f, 0.0f}, {20.0f, 1.0f, 20.0f}, 0);
        ASSERT_NE(floor, nullptr);
    }

    phys::Controller* add_walker(const phys::ExtendedVec3& position, uint32_t user_data = 1) {
        phys::CapsuleControllerDesc desc;
        desc.position = position;
        desc.radius = 0.3f;
        desc.height = 1.2f;
        desc.skin_width = 0.1f;
        desc.step_offset = 0.5f;
        desc.callback = &hits;
        desc.user_data = user_data;
        return manager->create_controller(scene, desc);
    }

    // Moves by step count times, answering the flags of the last move.
    uint32_t walk(phys::Controller& controller, const phys::Vec3& step, int count,
                  uint32_t groups = 0xffffffff) {
        uint32_t flags = 0;
        for (int i = 0; i < count; ++i) controller.move(step, groups, 0.001f, flags);
        return flags;
    }

    phys::Actor* floor = nullptr;
    physics_doubles::RecordingHitReport hits;
};

TEST_F(PhysicsControllerMoveTest, AFallingControllerLandsOnTheFloorAndStaysThere) {
    phys::Controller* hero = add_walker({0.0, 5.0, 0.0});
    ASSERT_NE(hero, nullptr);
    uint32_t flags = 0;
    hero->move({0.0f, -1.0f, 0.0f}, 0xffffffff, 0.001f, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(hero->get_position().y, 4.0, 1e-5);
    flags = walk(*hero, {0.0f, -1.0f, 0.0f}, 5);
    EXPECT_EQ(flags, uint32_t(phys::NXCC_COLLISION_DOWN));
    EXPECT_NEAR(hero->get_position().y, kStanding, 0.02);
    // Standing still under gravity keeps it on the floor, touching it.
    flags = walk(*hero, {0.0f, -0.16f, 0.0f}, 10);
    EXPECT_EQ(flags, uint32_t(phys::NXCC_COLLISION_DOWN));
    EXPECT_NEAR(hero->get_position().y, kStanding, 0.02);
    // Its actor follows.
    EXPECT_NEAR(hero->get_actor()->get_global_position().y, hero->get_position().y, 1e-4);
    // Walking on the floor with gravity stays grounded.
    flags = walk(*hero, {0.1f, -0.16f, 0.0f}, 10);
    EXPECT_EQ(flags, uint32_t(phys::NXCC_COLLISION_DOWN));
    EXPECT_NEAR(hero->get_position().x, 1.0, 1e-3);
    EXPECT_NEAR(hero->get_position().y, kStanding, 0.02);
}

TEST_F(PhysicsControllerMoveTest, AWallStopsTheMotionIntoItAndKeepsTheMotionAlongIt) {
    // Wall face at x = 1.
    ASSERT_NE(add_block({1.5f, 2.0f, 0.0f}, {0.5f, 2.0f, 10.0f}, 0), nullptr);
    phys::Controller* hero = add_walker({0.0, kStanding, 0.0});
    ASSERT_NE(hero, nullptr);
    const uint32_t flags = walk(*hero, {0.25f, -0.1f, 0.25f}, 8);
    EXPECT_EQ(flags, uint32_t(phys::NXCC_COLLISION_SIDES | phys::NXCC_COLLISION_DOWN));
    EXPECT_NEAR(hero->get_position().x, 1.0 - 0.3 - 0.1, 0.03);
    EXPECT_NEAR(hero->get_position().z, 2.0, 0.03);
    EXPECT_NEAR(hero->get_position().y, kStanding, 0.02);
}

TEST_F(PhysicsControllerMoveTest, ControllersClimbStepsUpToTheStepOffset) {
    struct Case {
        float top;
        bool climbs;
    };
    const Case cases[] = {{0.3f, true}, {0.45f, true}, {1.0f, false}};
    float z = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        // A block whose face is at x = 1, in its own lane.
        ASSERT_NE(add_block({3.0f, c.top * 0.5f, z}, {2.0f, c.top * 0.5f, 1.0f}, 0), nullptr);
        phys::Controller* hero = add_walker({0.0, kStanding, double(z)});
        ASSERT_NE(hero, nullptr);
        walk(*hero, {0.1f, -0.16f, 0.0f}, 20);
        if (c.climbs) {
            EXPECT_NEAR(hero->get_position().x, 2.0, 1e-3);
            EXPECT_NEAR(hero->get_position().y, c.top + kStanding, 0.02);
        } else {
            EXPECT_NEAR(hero->get_position().x, 1.0 - 0.3 - 0.1, 0.03);
            EXPECT_NEAR(hero->get_position().y, kStanding, 0.02);
        }
        z += 5.0f;
    }
}

TEST_F(PhysicsControllerMoveTest, OnlyShapesOfTheActiveGroupsBlock) {
    struct Case {
        uint16_t group;
        uint32_t shape_flags;
        uint32_t active_groups;
        bool blocks;
    };
    const Case cases[] = {
        {5, phys::NX_SF_VISUALIZATION, 0xffffffff, true},
        {5, phys::NX_SF_VISUALIZATION, ~(1u << 5), false},
        {5, phys::NX_SF_VISUALIZATION, 1u << 5 | 1u, true},
        {6, phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE, 0xffffffff, false},
    };
    float z = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active_groups);
        ASSERT_NE(add_block({1.5f, 2.0f, z}, {0.5f, 2.0f, 1.0f}, c.group, 0.0f, c.shape_flags), nullptr);
        phys::Controller* hero = add_walker({0.0, kStanding, double(z)});
        ASSERT_NE(hero, nullptr);
        walk(*hero, {0.25f, 0.0f, 0.0f}, 12, c.active_groups | 1u);
        EXPECT_NEAR(hero->get_position().x, c.blocks ? 0.6 : 3.0, 0.03);
        z += 5.0f;
    }
}

TEST_F(PhysicsControllerMoveTest, AHitReportsTheShapeContactAndThePassMotion) {
    phys::Actor* crate = add_block({1.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}, 4, 20.0f);
    ASSERT_NE(crate, nullptr);
    phys::Controller* hero = add_walker({0.0, kStanding, 0.0});
    ASSERT_NE(hero, nullptr);
    uint32_t flags = 0;
    hero->move({0.3f, 0.0f, 0.0f}, 0xffffffff, 0.001f, flags);
    EXPECT_EQ(hits.shape_hits.size(), 0u);
    hero->move({0.5f, 0.0f, 0.0f}, 0xffffffff, 0.001f, flags);
    ASSERT_FALSE(hits.shape_hits.empty());
    const phys::ControllerShapeHit& hit = hits.shape_hits.front();
    EXPECT_EQ(hit.controller, hero);
    EXPECT_EQ(hit.shape, crate->get_shapes()[0]);
    EXPECT_NEAR(hit.dir.x, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.dir.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hit.length, 0.5f, 1e-5f);
    EXPECT_NEAR(hit.world_normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(hit.world_pos.x, 1.0, 0.05);
    EXPECT_TRUE(flags & phys::NXCC_COLLISION_SIDES);
    EXPECT_NEAR(hero->get_position().x, 0.6, 0.03);
    // The floor's hits, under the down pass, come after and point down.
    EXPECT_EQ(hits.shape_hits.back().shape, floor->get_shapes()[0]);
    EXPECT_NEAR(hits.shape_hits.back().dir.y, -1.0f, 1e-5f);
}

TEST_F(PhysicsControllerMoveTest, AnotherControllerIsReportedAsAControllerHit) {
    phys::Controller* hero = add_walker({0.0, kStanding, 0.0}, 1);
    phys::Controller* other = add_walker({1.5, kStanding, 0.0}, 2);
    ASSERT_NE(other, nullptr);
    other->get_actor()->get_shapes()[0]->set_group(2);
    walk(*hero, {0.25f, 0.0f, 0.0f}, 4);
    ASSERT_FALSE(hits.controller_hits.empty());
    EXPECT_EQ(hits.controller_hits[0].controller, hero);
    EXPECT_EQ(hits.controller_hits[0].other, other);
    EXPECT_NEAR(hero->get_position().x, 1.5 - 0.6 - 0.1, 0.03);
}

TEST_F(PhysicsControllerMoveTest, MovesShorterThanTheMinimalDistanceOrNotFiniteDoNothing) {
    phys::Controller* hero = add_walker({0.0, 3.0, 0.0});
    ASSERT_NE(hero, nullptr);
    const phys::Vec3 requests[] = {{0.0f, -0.005f, 0.0f}, {NAN, 0.0f, 0.0f}, {0.0f, -INFINITY, 0.0f}};
    for (const phys::Vec3& request : requests) {
        uint32_t flags = 99;
        hero->move(request, 0xffffffff, 0.01f, flags);
        EXPECT_EQ(flags, 0u);
        EXPECT_DOUBLE_EQ(hero->get_position().y, 3.0);
    }
}

TEST_F(PhysicsControllerMoveTest, AControllerWithoutCollisionPassesThroughEverything) {
    ASSERT_NE(add_block({1.5f, 2.0f, 0.0f}, {0.5f, 2.0f, 10.0f}, 0), nullptr);
    phys::Controller* ghost = add_walker({0.0, kStanding, 0.0});
    ASSERT_NE(ghost, nullptr);
    ghost->set_collision(false);
    const uint32_t flags = walk(*ghost, {0.5f, -0.5f, 0.0f}, 6);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(ghost->get_position().x, 3.0, 1e-4);
    EXPECT_NEAR(ghost->get_position().y, kStanding - 3.0, 1e-4);
    EXPECT_TRUE(hits.shape_hits.empty());
}

TEST_F(PhysicsControllerMoveTest, MovesAreRecorded) {
    phys::Controller* hero = add_walker({0.0, 3.0, 0.0}, 9);
    ASSERT_NE(hero, nullptr);
    phys::ScopedCallLog log;
    uint32_t flags = 0;
    hero->move({0.5f, -1.0f, 0.0f}, 191, 0.01f, flags);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"controller_move 9 0.5 -1 0 000000BF 0.01 1"}));
}
