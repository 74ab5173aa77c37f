/*
 * Checks trigger shapes, which report bodies entering and leaving instead of holding them up. The
 * set-up adds a floor and a static trigger, the door, to the fixture's scene and registers the
 * report that collects the events. Tests then add bodies, step the scene and read report.events.
 * Simulating only finds the overlaps; the events arrive during the fetch, so they must be read
 * after it.
 */
#include <gtest/gtest.h>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

namespace {

constexpr uint32_t kTriggerFlags =
    phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE | phys::NX_SF_DISABLE_RAYCASTING;

}  // namespace

// A floor whose top is y = 0 and a trigger box spanning y = 2..4 above it.
class PhysicsTriggerTest : public PhysicsLayerTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, since it provides the scene used by the lines below.
        PhysicsLayerTest::SetUp();
        scene->set_user_trigger_report(&report);
        ASSERT_NE(add_block({0.0f, -1.0f, 0.0f}, {20.0f, 1.0f, 20.0f}, 0), nullptr);
        // Centre 3 with half height 1 gives the span 2..4. The mass of 0 makes the door static, so
        // it stays in the air.
        door = add_block({0.0f, 3.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 6, 0.0f, kTriggerFlags, 60);
        ASSERT_NE(door, nullptr);
    }

    phys::Shape* door_shape() const { return door->get_shapes()[0]; }

    physics_doubles::RecordingTriggerReport report;
    phys::Actor* door = nullptr;
};

TEST_F(PhysicsTriggerTest, ABoxFallingThroughGivesOneEnterThenOneLeave) {
    phys::Actor* crate = add_block({0.0f, 6.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 20.0f);
    ASSERT_NE(crate, nullptr);
    // A static box inside the trigger raises nothing.
    ASSERT_NE(add_block({0.5f, 3.0f, 0.5f}, {0.2f, 0.2f, 0.2f}, 3), nullptr);
    // The crate needs about 1.1 s to fall from 6.0 to its resting height of 0.25, so it has left
    // the trigger and landed well within the run.
    run(2.0f);
    EXPECT_NEAR(crate->get_global_position().y, 0.25f, 0.05f);
    ASSERT_EQ(report.events.size(), 2u);
    EXPECT_EQ(report.events[0].trigger, door_shape());
    EXPECT_EQ(report.events[0].other, crate->get_shapes()[0]);
    EXPECT_EQ(report.events[0].status, uint32_t(phys::NX_TRIGGER_ON_ENTER));
    EXPECT_EQ(report.events[1].other, crate->get_shapes()[0]);
    EXPECT_EQ(report.events[1].status, uint32_t(phys::NX_TRIGGER_ON_LEAVE));
}

TEST_F(PhysicsTriggerTest, EventsAreDeliveredInsideTheFetch) {
    // The block starts inside the trigger, so the first step is enough to produce an enter.
    ASSERT_NE(add_block({0.0f, 3.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 1.0f), nullptr);
    scene->simulate(kStep);
    EXPECT_TRUE(report.events.empty());
    scene->fetch_results(phys::NX_RIGID_BODY_FINISHED, true);
    ASSERT_EQ(report.events.size(), 1u);
    EXPECT_EQ(report.events[0].status, uint32_t(phys::NX_TRIGGER_ON_ENTER));
}

TEST_F(PhysicsTriggerTest, TheFlagsSayWhichEventsAreReported) {
    // The enter flag stays set, so the door is still a trigger and only the leave goes unreported.
    door_shape()->set_flag(phys::NX_TRIGGER_ON_LEAVE, false);
    EXPECT_TRUE(door_shape()->get_flag(phys::NX_TRIGGER_ON_ENTER));
    EXPECT_FALSE(door_shape()->get_flag(phys::NX_TRIGGER_ON_LEAVE));
    ASSERT_NE(add_block({0.0f, 6.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 1.0f), nullptr);
    run(2.0f);
    ASSERT_EQ(report.events.size(), 1u);
    EXPECT_EQ(report.events[0].status, uint32_t(phys::NX_TRIGGER_ON_ENTER));
}

TEST_F(PhysicsTriggerTest, AControllerWalkingThroughEntersAndLeaves) {
    phys::ControllerManager* manager = phys::create_controller_manager(&allocator);
    phys::CapsuleControllerDesc desc;
    desc.position = {-3.0, 3.0, 0.0};
    desc.radius = 0.3f;
    desc.height = 1.2f;
    phys::Controller* hero = manager->create_controller(scene, desc);
    ASSERT_NE(hero, nullptr);
    hero->get_actor()->get_shapes()[0]->set_group(2);
    // Twelve moves of 0.5 take the controller from x = -3 to 3. With radius 0.3 it overlaps the
    // door while its centre is within 1.3 of 0, so it enters on the fourth move, at -1.0, and
    // leaves on the ninth, at 1.5. Stepping after each move lets the scene see every position.
    for (int i = 0; i < 12; ++i) {
        uint32_t flags = 0;
        hero->move({0.5f, 0.0f, 0.0f}, 0xffffffff, 0.001f, flags);
        run(kStep, 1);
    }
    // Arriving at the full distance shows that the trigger did not block the controller.
    EXPECT_NEAR(hero->get_position().x, 3.0, 1e-3);
    ASSERT_EQ(report.events.size(), 2u);
    EXPECT_EQ(report.events[0].other, hero->get_actor()->get_shapes()[0]);
    EXPECT_EQ(report.events[0].status, uint32_t(phys::NX_TRIGGER_ON_ENTER));
    EXPECT_EQ(report.events[1].status, uint32_t(phys::NX_TRIGGER_ON_LEAVE));
    phys::release_controller_manager(manager);
}

TEST_F(PhysicsTriggerTest, GroupsThatDoNotCollideRaiseNothing) {
    // The group table applies to triggers as it does to contacts: 6 is the door's group and 3 the
    // crate's.
    scene->set_group_collision_flag(6, 3, false);
    ASSERT_NE(add_block({0.0f, 6.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 1.0f), nullptr);
    run(2.0f);
    EXPECT_TRUE(report.events.empty());
}

TEST_F(PhysicsTriggerTest, SettingTheFlagsTurnsAShapeIntoATriggerAndBack) {
    phys::Actor* shelf = add_block({5.0f, 2.0f, 0.0f}, {1.0f, 0.1f, 1.0f}, 0);
    phys::Actor* crate = add_block({5.0f, 2.4f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 1.0f);
    ASSERT_NE(crate, nullptr);
    run(0.5f);
    // The shelf's top is at 2.1 and the crate's half height is 0.25, which puts its resting centre
    // at 2.35.
    EXPECT_NEAR(crate->get_global_position().y, 2.35f, 0.05f);
    EXPECT_TRUE(report.events.empty());

    phys::Shape* shelf_shape = shelf->get_shapes()[0];
    // The crate is already resting on the shelf, so the change must reach a settled contact too.
    // It then falls 2.1 m in about 0.65 s, within the next run.
    shelf_shape->set_flag(phys::NX_TRIGGER_ON_ENTER, true);
    shelf_shape->set_flag(phys::NX_TRIGGER_ON_LEAVE, true);
    run(1.0f);
    // It no longer holds the crate, and reported it passing.
    EXPECT_NEAR(crate->get_global_position().y, 0.25f, 0.05f);
    ASSERT_EQ(report.events.size(), 2u);
    EXPECT_EQ(report.events[0].trigger, shelf_shape);
    EXPECT_EQ(report.events[1].status, uint32_t(phys::NX_TRIGGER_ON_LEAVE));

    // Solid again: a new crate stays on it.
    shelf_shape->set_flag(phys::NX_TRIGGER_ON_ENTER, false);
    shelf_shape->set_flag(phys::NX_TRIGGER_ON_LEAVE, false);
    // The first crate now lies on the floor at 0.25, well below the shelf, so it cannot hold up
    // this one.
    phys::Actor* second = add_block({5.0f, 2.4f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 1.0f);
    run(0.5f);
    EXPECT_NEAR(second->get_global_position().y, 2.35f, 0.05f);
    EXPECT_EQ(report.events.size(), 2u);
}

TEST_F(PhysicsTriggerTest, AReleasedActorLeavesNoEvent) {
    phys::Actor* crate = add_block({0.0f, 3.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 3, 1.0f);
    scene->simulate(kStep);
    // The release falls between the step that found the overlap and the fetch that would report
    // it. The waiting enter must be dropped, or the report would be handed a shape that is gone.
    scene->release_actor(*crate);
    scene->fetch_results(phys::NX_RIGID_BODY_FINISHED, true);
    // Further steps show that no late leave is raised for the released crate.
    run(0.1f);
    EXPECT_TRUE(report.events.empty());
}
