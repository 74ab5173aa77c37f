/*
 * Tests forces applied to an actor at a point in its own space: what each force mode does to the
 * velocity and when, how an off-centre push turns the body, and how sleeping, static and kinematic
 * actors react. The fixture's crate floats without gravity, so the velocities read back come from
 * the calls alone. The last test checks the call log.
 */
#include <gtest/gtest.h>

#include "platform/physics/physics_actor.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

// A crate of mass 20 (half size 0.5) floating without gravity.
class PhysicsActorForceTest : public PhysicsLayerTest {
protected:
    void SetUp() override {
        PhysicsLayerTest::SetUp();
        scene->set_gravity({0.0f, 0.0f, 0.0f});
        crate = add_block({0.0f, 5.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, 3, 20.0f, phys::NX_SF_VISUALIZATION, 7);
        ASSERT_NE(crate, nullptr);
    }

    phys::Actor* crate = nullptr;
};

TEST_F(PhysicsActorForceTest, ImpulsesAndVelocityChangesActAtOnceForcesOverTheStep) {
    struct Case {
        phys::ForceMode mode;
        float immediate;  // x velocity right after the call
        float stepped;    // x velocity after one step
    };
    // With a force of 2 and a mass of 20, an impulse gives 2 / 20 = 0.1 and a velocity change
    // gives 2 whatever the mass. Force and acceleration show nothing until a step has run, then
    // the same two values times kStep.
    const Case cases[] = {
        {phys::NX_IMPULSE, 0.1f, 0.1f},
        {phys::NX_SMOOTH_IMPULSE, 0.1f, 0.1f},
        {phys::NX_VELOCITY_CHANGE, 2.0f, 2.0f},
        {phys::NX_FORCE, 0.0f, 2.0f / 20.0f * kStep},
        {phys::NX_ACCELERATION, 0.0f, 2.0f * kStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // The cases share one crate, so each must start from rest.
        crate->set_linear_velocity({0.0f, 0.0f, 0.0f});
        crate->add_force_at_local_pos({2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, c.mode);
        EXPECT_NEAR(crate->get_linear_velocity().x, c.immediate, 1e-5f);
        run(kStep, 1);
        EXPECT_NEAR(crate->get_linear_velocity().x, c.stepped, 1e-5f);
        EXPECT_NEAR(crate->get_angular_velocity().z, 0.0f, 1e-5f);
    }
}

TEST_F(PhysicsActorForceTest, AnImpulseOffTheCentreTurnsTheBody) {
    crate->add_force_at_local_pos({2.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, phys::NX_IMPULSE);
    // The same 0.1 as for a push through the centre: the offset adds spin without taking from the
    // linear velocity.
    EXPECT_NEAR(crate->get_linear_velocity().x, 0.1f, 1e-5f);
    // Pushed along x above the centre: it turns about -z.
    EXPECT_LT(crate->get_angular_velocity().z, -0.1f);
}

TEST_F(PhysicsActorForceTest, ASleepingBodyWakesOnlyWhenAsked) {
    crate->put_to_sleep();
    ASSERT_TRUE(crate->is_sleeping());
    // The last argument says whether to wake the body.
    crate->add_force_at_local_pos({2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, phys::NX_IMPULSE, false);
    EXPECT_TRUE(crate->is_sleeping());
    crate->add_force_at_local_pos({2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, phys::NX_IMPULSE, true);
    EXPECT_FALSE(crate->is_sleeping());
}

TEST_F(PhysicsActorForceTest, StaticAndKinematicActorsIgnoreForces) {
    phys::Actor* wall = add_block({5.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0);
    // The wall was made without a mass and is static; the crate has a mass and is made kinematic
    // only here, so two different reasons for ignoring a force are covered.
    crate->raise_body_flag(phys::NX_BF_KINEMATIC);
    for (phys::Actor* actor : {wall, crate}) {
        actor->add_force_at_local_pos({100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, phys::NX_IMPULSE);
        EXPECT_FLOAT_EQ(actor->get_linear_velocity().x, 0.0f);
    }
    EXPECT_TRUE(crate->read_body_flag(phys::NX_BF_KINEMATIC));
}

TEST_F(PhysicsActorForceTest, ForcesAreRecorded) {
    phys::ScopedCallLog log;
    crate->add_force_at_local_pos({0.5f, 0.0f, -1.0f}, {0.0f, 0.25f, 0.0f}, phys::NX_IMPULSE);
    // The 7 is the number add_block received in SetUp; the force and then the position follow in
    // the order they were passed.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"add_force_at_local_pos 7 0.5 0 -1 0 0.25 0 1 1"}));
}
