/*
 * Tests changes made to actors and shapes that are already in the scene: mass, damping, the
 * kinematic flag, shape sizes and gravity. Most tests set a value, read it back, and then run the
 * simulation to see that the solver uses it as well. Refused values must leave the old ones in
 * place and report an error each, which is why the error list is cleared before the bad calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

namespace {

// A floor and a crate of mass 2 (half size 0.5) resting on it.
class PhysicsActorSettingsTest : public PhysicsLayerTest {
protected:
    void SetUp() override {
        PhysicsLayerTest::SetUp();
        // The floor's top is at -0.5 + 0.5 = 0, and the crate's underside at 0.5 - 0.5 = 0, so
        // they touch without overlapping.
        floor = add_block({0.0f, -0.5f, 0.0f}, {20.0f, 0.5f, 20.0f}, 0);
        crate = add_block({0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}, 0, 2.0f);
        ASSERT_NE(floor, nullptr);
        ASSERT_NE(crate, nullptr);
    }

    phys::Actor* floor = nullptr;
    phys::Actor* crate = nullptr;
};

TEST_F(PhysicsActorSettingsTest, MassAndDampingAreSetOnALiveBodyAndBadValuesRefused) {
    crate->set_mass(5.0f);
    crate->set_linear_damping(0.25f);
    crate->set_angular_damping(0.5f);
    EXPECT_EQ(crate->get_mass(), 5.0f);
    EXPECT_FLOAT_EQ(crate->get_linear_damping(), 0.25f);
    EXPECT_FLOAT_EQ(crate->get_angular_damping(), 0.5f);

    output.errors.clear();
    crate->set_mass(0.0f);
    crate->set_linear_damping(-1.0f);
    crate->set_angular_damping(-1.0f);
    // A mass of zero and a negative damping are refused, not clamped: the earlier values remain.
    EXPECT_EQ(crate->get_mass(), 5.0f);
    EXPECT_FLOAT_EQ(crate->get_linear_damping(), 0.25f);
    EXPECT_FLOAT_EQ(crate->get_angular_damping(), 0.5f);
    EXPECT_EQ(output.errors.size(), 3u);

    // An impulse moves the heavier body less.
    crate->add_force_at_local_pos({10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, phys::NX_IMPULSE);
    // 10 / 5 = 2; with the mass of 2 it was created with, the crate would reach 5.
    EXPECT_NEAR(crate->get_linear_velocity().x, 2.0f, 1e-4f);
}

TEST_F(PhysicsActorSettingsTest, AKinematicBodySetFreeFallsWithItsMass) {
    phys::BoxShapeDesc shape;
    shape.dimensions = {0.5f, 0.5f, 0.5f};
    phys::BodyDesc body;
    body.mass = 3.0f;
    // Added to the flags the descriptor starts with, not put in their place.
    body.flags |= phys::NX_BF_KINEMATIC;
    phys::ActorDesc desc;
    desc.add_shape(shape);
    desc.body = &body;
    desc.global_pose.t = {5.0f, 10.0f, 0.0f};
    phys::Actor* lift = scene->create_actor(desc);
    ASSERT_NE(lift, nullptr);
    // The mass is kept while the body is kinematic and gravity has no hold on it, ready for when
    // it is set free.
    EXPECT_EQ(lift->get_mass(), 3.0f);
    run(0.25f);
    EXPECT_NEAR(lift->get_global_position().y, 10.0f, 1e-4f);

    lift->clear_body_flag(phys::NX_BF_KINEMATIC);
    run(0.5f);
    // Half a second of free fall: 1.23 below, less what the solver rounds.
    EXPECT_NEAR(lift->get_global_position().y, 10.0f - 0.5f * 9.81f * 0.25f, 0.1f);

    // Held again, it stays where it is.
    lift->raise_body_flag(phys::NX_BF_KINEMATIC);
    // Taken right after the flag is raised, while the body was still falling: the speed it had
    // must not carry it on.
    const float held = lift->get_global_position().y;
    run(0.25f);
    EXPECT_NEAR(lift->get_global_position().y, held, 1e-4f);
}

TEST_F(PhysicsActorSettingsTest, ShapesResizeInPlaceAndOtherKindsRefuse) {
    phys::Shape* box = crate->get_shapes()[0];
    box->set_dimensions({1.0f, 1.0f, 1.0f});
    const phys::Vec3 half = box->get_dimensions();
    EXPECT_NEAR(half.x, 1.0f, 1e-5f);
    EXPECT_NEAR(half.y, 1.0f, 1e-5f);
    // The crate's centre is at x = 0, so a half size of 1 puts the edge at 1. The bounds are right
    // before any step has run.
    EXPECT_NEAR(box->get_world_bounds().max.x, 1.0f, 1e-3f);
    // The grown crate is pushed out of the floor it now sinks into.
    run(1.0f);
    // Growing in place left the centre at 0.5 and the underside at -0.5, half a unit inside the
    // floor. At rest the centre is one half size above it.
    EXPECT_NEAR(crate->get_global_position().y, 1.0f, 0.05f);

    phys::SphereShapeDesc sphere_shape;
    sphere_shape.radius = 0.5f;
    phys::BodyDesc body;
    body.mass = 1.0f;
    phys::ActorDesc desc;
    desc.add_shape(sphere_shape);
    desc.body = &body;
    desc.global_pose.t = {5.0f, 3.0f, 0.0f};
    phys::Actor* ball = scene->create_actor(desc);
    ASSERT_NE(ball, nullptr);
    phys::Shape* sphere = ball->get_shapes()[0];
    sphere->set_radius(2.0f);
    EXPECT_FLOAT_EQ(sphere->get_radius(), 2.0f);
    // Centre at 3 less the new radius of 2.
    EXPECT_NEAR(sphere->get_world_bounds().min.y, 1.0f, 1e-3f);

    output.errors.clear();
    box->set_radius(2.0f);
    sphere->set_dimensions({1.0f, 1.0f, 1.0f});
    box->set_dimensions({0.0f, 1.0f, 1.0f});
    sphere->set_radius(-1.0f);
    // Two calls ask for a size the shape's kind does not have, and two pass a zero or negative
    // size; each adds one error. Reading a size of the wrong kind gives 0.
    EXPECT_EQ(output.errors.size(), 4u);
    EXPECT_EQ(sphere->get_dimensions().x, 0.0f);
    EXPECT_EQ(box->get_radius(), 0.0f);
    EXPECT_FLOAT_EQ(sphere->get_radius(), 2.0f);
    EXPECT_NEAR(box->get_dimensions().x, 1.0f, 1e-5f);
}

TEST_F(PhysicsActorSettingsTest, ANewGravityReachesSleepingBodies) {
    run(2.0f);
    crate->put_to_sleep();
    ASSERT_TRUE(crate->is_sleeping());
    // Gravity now points up. Half a second lifts the crate by about 0.5 * 9.81 * 0.25 = 1.23, from
    // 0.5 to well above 1.
    scene->set_gravity({0.0f, 9.81f, 0.0f});
    crate->wake_up(0.4f);
    run(0.5f);
    EXPECT_GT(crate->get_global_position().y, 1.0f);
}

}  // namespace
