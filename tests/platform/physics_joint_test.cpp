/*
 * Tests joints by building small scenes, stepping them and comparing where the bodies end up with
 * what the joint should allow. Most tests fill in a descriptor, through to_world when one side is
 * the world, create the joint from it, call run and then read positions back. Others check
 * descriptors that must be refused, what a joint keeps of its descriptor, and when joints
 * disappear along with their actors. Within a scene the bodies are set apart, so that one
 * simulation run can serve several independent cases.
 */
#include "platform/physics/physics_joint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

namespace {

float distance(const phys::Vec3& a, const phys::Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// Adds shorthand for a small dynamic box and for a joint to the world on top of the shared
// fixture.
class PhysicsJointTest : public PhysicsLayerTest {
protected:
    phys::Actor* crate(const phys::Vec3& at, float mass = 1.0f, uint32_t user_data = 0) {
        return add_block(at, {0.25f, 0.25f, 0.25f}, 3, mass, phys::NX_SF_VISUALIZATION, user_data);
    }

    // Joins the actor to the world at a world anchor and axis.
    phys::Joint* to_world(phys::JointDesc& desc, phys::Actor* actor, const phys::Vec3& anchor,
                          const phys::Vec3& axis) {
        desc.actors[0] = actor;
        desc.actors[1] = nullptr;
        desc.set_global_anchor(anchor);
        desc.set_global_axis(axis);
        return scene->create_joint(desc);
    }
};

TEST_F(PhysicsJointTest, AHingeToTheWorldHoldsABoxUnderGravity) {
    // The box starts level with the hinge and one unit to its side, so it swings down as a
    // pendulum of length 1 in the plane z = 0.
    phys::Actor* gate = crate({1.0f, 5.0f, 0.0f}, 2.0f);
    phys::RevoluteJointDesc desc;
    desc.name = "gate";
    phys::Joint* hinge = to_world(desc, gate, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_NE(hinge, nullptr);
    run(0.5f);
    const phys::Vec3 at = gate->get_global_position();
    EXPECT_LT(at.y, 4.5f);
    // Having dropped, the box must still be one unit from the anchor; a loose joint would let it
    // fall straight down and lengthen this distance.
    EXPECT_NEAR(distance(at, {0.0f, 5.0f, 0.0f}), 1.0f, 0.03f);
    EXPECT_NEAR(at.z, 0.0f, 0.01f);
    const phys::Vec3 anchor = hinge->get_global_anchor();
    EXPECT_NEAR(distance(anchor, {0.0f, 5.0f, 0.0f}), 0.0f, 0.03f);
    // Only the line of the axis matters here, so its sign is ignored.
    EXPECT_NEAR(std::fabs(hinge->get_global_axis().z), 1.0f, 1e-3f);
    EXPECT_FALSE(hinge->is_broken());
}

TEST_F(PhysicsJointTest, EveryKindKeepsItsConstraint) {
    struct Case {
        const char* name;
        std::function<phys::Joint*()> make;
        std::function<void()> check;
    };
    // Each case in its own place along z.
    const auto at = [](float x, float y, float z) { return phys::Vec3{x, y, z}; };
    // Shared by the lambdas below, which capture them by reference. Each make fills them in and
    // its check reads them, so the loops must reset them before a make and restore them before a
    // check.
    phys::Actor* a = nullptr;
    phys::Actor* b = nullptr;
    // Declared outside the lambdas so that the descriptors outlive the calls that use them.
    phys::SphericalJointDesc spherical;
    phys::PrismaticJointDesc prismatic;
    phys::CylindricalJointDesc cylindrical;
    phys::FixedJointDesc fixed;
    phys::PointInPlaneJointDesc plane;
    phys::PointOnLineJointDesc line;
    phys::DistanceJointDesc rope;
    phys::PulleyJointDesc pulley;
    // Cases lie 10 units apart along z so that the bodies cannot touch. Where a joint leaves x
    // free, the box starts at 1 unit per second and must have passed 0.5 after one second, which
    // shows that the joint does not simply freeze it. Its y must stay at 5 despite gravity.
    const Case cases[] = {
        {"spherical",
         [&] {
             a = crate(at(1, 5, 0));
             return to_world(spherical, a, at(0, 5, 0), at(1, 0, 0));
         },
         [&] { EXPECT_NEAR(distance(a->get_global_position(), at(0, 5, 0)), 1.0f, 0.03f); }},
        {"prismatic",
         [&] {
             a = crate(at(0, 5, 10));
             a->set_linear_velocity({1.0f, 0.0f, 0.0f});
             return to_world(prismatic, a, at(0, 5, 10), at(1, 0, 0));
         },
         [&] {
             EXPECT_NEAR(a->get_global_position().y, 5.0f, 0.02f);
             EXPECT_GT(a->get_global_position().x, 0.5f);
         }},
        {"cylindrical",
         [&] {
             a = crate(at(0, 5, 20));
             a->set_linear_velocity({1.0f, 0.0f, 0.0f});
             return to_world(cylindrical, a, at(0, 5, 20), at(1, 0, 0));
         },
         [&] {
             EXPECT_NEAR(a->get_global_position().y, 5.0f, 0.02f);
             EXPECT_GT(a->get_global_position().x, 0.5f);
         }},
        {"fixed",
         [&] {
             a = crate(at(0, 5, 30));
             return to_world(fixed, a, at(0, 5, 30), at(1, 0, 0));
         },
         [&] { EXPECT_NEAR(distance(a->get_global_position(), at(0, 5, 30)), 0.0f, 0.02f); }},
        {"point in plane",
         [&] {
             a = crate(at(0, 5, 40));
             a->set_linear_velocity({1.0f, 0.0f, 0.0f});
             return to_world(plane, a, at(0, 5, 40), at(0, 1, 0));
         },
         [&] {
             EXPECT_NEAR(a->get_global_position().y, 5.0f, 0.02f);
             EXPECT_GT(a->get_global_position().x, 0.5f);
         }},
        {"point on line",
         [&] {
             a = crate(at(0, 5, 50));
             // The push along z is the part that the line must cancel: x may grow, while z has to
             // stay at 50.
             a->set_linear_velocity({1.0f, 0.0f, 1.0f});
             return to_world(line, a, at(0, 5, 50), at(1, 0, 0));
         },
         [&] {
             EXPECT_NEAR(a->get_global_position().y, 5.0f, 0.02f);
             EXPECT_NEAR(a->get_global_position().z, 50.0f, 0.02f);
             EXPECT_GT(a->get_global_position().x, 0.5f);
         }},
        {"distance",
         [&] {
             a = crate(at(0, 5, 60));
             rope.max_distance = 1.5f;
             rope.min_distance = 0.5f;
             rope.flags = phys::NX_DJF_MAX_DISTANCE_ENABLED | phys::NX_DJF_MIN_DISTANCE_ENABLED;
             rope.actors[0] = nullptr;
             rope.actors[1] = a;
             // Side 0 is the world, so its local anchor is given in world coordinates. The box
             // starts 1 unit below it, between the two limits, and falls until the upper limit
             // stops it at y = 6 - 1.5 = 4.5.
             rope.local_anchor[0] = at(0, 6, 60);
             return scene->create_joint(rope);
         },
         [&] {
             EXPECT_NEAR(a->get_global_position().y, 6.0f - 1.5f, 0.03f);
             EXPECT_NEAR(a->get_global_position().x, 0.0f, 0.02f);
         }},
        {"pulley",
         [&] {
             a = crate(at(-1, 7, 70), 1.0f);
             b = crate(at(1, 7, 70), 3.0f);
             pulley.actors[0] = a;
             pulley.actors[1] = b;
             pulley.pulley[0] = at(-1, 10, 70);
             pulley.pulley[1] = at(1, 10, 70);
             // Both boxes hang 3 units below their pulley points, so the rope is already taut at 3
             // + 3 = 6.
             pulley.distance = 6.0f;
             pulley.flags = phys::NX_PJF_IS_RIGID;
             return scene->create_joint(pulley);
         },
         [&] {
             const float first = distance(a->get_global_position(), at(-1, 10, 70));
             const float second = distance(b->get_global_position(), at(1, 10, 70));
             // The rope's length is shared between the sides: if the heavy side reaches 3.5 or
             // more, the light side is left with about 2.5.
             EXPECT_NEAR(first + second, 6.0f, 0.1f);
             // The heavier side went down, pulling the other up.
             EXPECT_GT(second, 3.5f);
         }},
    };
    // Remembers the bodies of each case, because all joints are made before the single run and
    // checked only after it.
    std::vector<std::pair<const Case*, std::pair<phys::Actor*, phys::Actor*>>> made;
    for (const Case& c : cases) {
        a = b = nullptr;
        SCOPED_TRACE(c.name);
        // An assertion that fails here leaves the test before any check could use a missing body.
        ASSERT_NE(c.make(), nullptr);
        made.push_back({&c, {a, b}});
    }
    run(1.0f);
    for (const auto& entry : made) {
        SCOPED_TRACE(entry.first->name);
        a = entry.second.first;
        b = entry.second.second;
        entry.first->check();
    }
    EXPECT_EQ(scene->get_nb_joints(), 8u);
}

TEST_F(PhysicsJointTest, AJointPastItsBreakingLimitBreaks) {
    struct Case {
        float max_force;
        bool breaks;
    };
    // A limit of 1 is too weak to carry a crate of mass 1 against gravity, while 1000 and FLT_MAX
    // are ample.
    const Case cases[] = {{1.0f, true}, {FLT_MAX, false}, {1000.0f, false}};
    float z = 0.0f;
    std::vector<std::pair<phys::Joint*, phys::Actor*>> joints;
    for (const Case& c : cases) {
        phys::Actor* box = crate({0.0f, 5.0f, z});
        phys::FixedJointDesc desc;
        desc.max_force = c.max_force;
        phys::Joint* joint = to_world(desc, box, {0.0f, 5.0f, z}, {1.0f, 0.0f, 0.0f});
        ASSERT_NE(joint, nullptr);
        joints.push_back({joint, box});
        z += 5.0f;
    }
    run(0.5f);
    for (size_t i = 0; i < joints.size(); ++i) {
        SCOPED_TRACE(cases[i].max_force);
        EXPECT_EQ(joints[i].first->is_broken(), cases[i].breaks);
        // The box must fall exactly when its joint breaks, so this also catches a joint that
        // reports itself broken but still holds, or the reverse.
        EXPECT_EQ(joints[i].second->get_global_position().y < 4.5f, cases[i].breaks);
        float force = 0.0f, torque = 0.0f;
        joints[i].first->get_breakable(force, torque);
        // The limits read back unchanged even from a joint that has broken. The torque limit was
        // never set and so shows its default, FLT_MAX.
        EXPECT_EQ(force, cases[i].max_force);
        EXPECT_EQ(torque, FLT_MAX);
    }
}

TEST_F(PhysicsJointTest, TheCollisionFlagLetsTheJoinedBodiesMeet) {
    // Centred at y = -1 with a half-height of 1, the floor has its top at y = 0.
    phys::Actor* floor = add_block({0.0f, -1.0f, 0.0f}, {20.0f, 1.0f, 20.0f}, 0);
    const uint32_t flags[] = {phys::NX_JF_VISUALIZATION,
                              phys::NX_JF_VISUALIZATION | phys::NX_JF_COLLISION_ENABLED};
    std::vector<phys::Actor*> boxes;
    float x = -5.0f;
    for (uint32_t joint_flags : flags) {
        phys::Actor* box = crate({x, 1.0f, 0.0f});
        phys::DistanceJointDesc desc;
        desc.actors[0] = floor;
        desc.actors[1] = box;
        // The anchor is the box's own starting point, so the rope begins with length 0 and has its
        // fixed end at y = 1.
        desc.set_global_anchor({x, 1.0f, 0.0f});
        desc.max_distance = 3.0f;
        // These flags belong to the distance joint alone; joint_flags below are the ones shared by
        // all kinds, and the collision flag is among those.
        desc.flags = phys::NX_DJF_MAX_DISTANCE_ENABLED;
        desc.joint_flags = joint_flags;
        ASSERT_NE(scene->create_joint(desc), nullptr);
        boxes.push_back(box);
        x += 10.0f;
    }
    run(1.5f);
    // Without the flag the box falls through its floor down to the rope's end.
    EXPECT_NEAR(boxes[0]->get_global_position().y, 1.0f - 3.0f, 0.05f);
    // With the flag the box lands on the floor and rests with its centre one half-height, 0.25,
    // above the top.
    EXPECT_NEAR(boxes[1]->get_global_position().y, 0.25f, 0.05f);
}

TEST_F(PhysicsJointTest, InvalidDescriptorsAreRefused) {
    phys::Actor* box = crate({0.0f, 5.0f, 0.0f});
    phys::Actor* other = crate({2.0f, 5.0f, 0.0f});
    phys::Actor* wall = add_block({0.0f, 0.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 0);
    phys::Actor* post = add_block({3.0f, 0.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 0);
    phys::Actor* door = add_block({6.0f, 0.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 6, 0.0f,
                                  phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE);
    struct Case {
        const char* name;
        std::function<void(phys::RevoluteJointDesc&)> spoil;
    };
    // Each entry spoils one thing in a descriptor that is otherwise valid, so a refusal can be put
    // down to that change.
    const Case cases[] = {
        {"no actor", [&](phys::RevoluteJointDesc& d) { d.actors[0] = d.actors[1] = nullptr; }},
        {"one actor twice", [&](phys::RevoluteJointDesc& d) { d.actors[1] = box; }},
        {"two static actors", [&](phys::RevoluteJointDesc& d) { d.actors[0] = wall, d.actors[1] = post; }},
        {"static and world", [&](phys::RevoluteJointDesc& d) { d.actors[0] = wall, d.actors[1] = nullptr; }},
        {"a trigger", [&](phys::RevoluteJointDesc& d) { d.actors[1] = door; }},
        {"anchor not finite", [&](phys::RevoluteJointDesc& d) { d.local_anchor[1].x = NAN; }},
        {"axis not unit",
         [&](phys::RevoluteJointDesc& d) {
             d.local_axis[0] = {0.0f, 0.0f, 2.0f};
         }},
        {"normal zero",
         [&](phys::RevoluteJointDesc& d) {
             d.local_normal[1] = {0.0f, 0.0f, 0.0f};
         }},
        {"no breaking force", [&](phys::RevoluteJointDesc& d) { d.max_force = 0.0f; }},
        {"limits crossed", [&](phys::RevoluteJointDesc& d) { d.limit.low.value = 1.0f; }},
        {"restitution above 1", [&](phys::RevoluteJointDesc& d) { d.limit.high.restitution = 2.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phys::RevoluteJointDesc desc;
        desc.actors[0] = box;
        desc.actors[1] = other;
        // The limits run from -0.5 to 0.5, so the case that raises the low one to 1 makes them
        // cross.
        desc.limit.low.value = -0.5f;
        desc.limit.high.value = 0.5f;
        c.spoil(desc);
        // Errors pile up over the cases, so the count is compared with the one just before the
        // call: one refusal, one message.
        const size_t errors = output.errors.size();
        EXPECT_EQ(scene->create_joint(desc), nullptr);
        EXPECT_EQ(output.errors.size(), errors + 1);
    }
    phys::DistanceJointDesc crossed;
    // The other side stays unset and stands for the world.
    crossed.actors[0] = box;
    crossed.min_distance = 2.0f;
    crossed.max_distance = 1.0f;
    crossed.flags = phys::NX_DJF_MIN_DISTANCE_ENABLED | phys::NX_DJF_MAX_DISTANCE_ENABLED;
    EXPECT_FALSE(crossed.is_valid());
    // The distances still cross, 2 against 1, but a minimum that is not enabled is not compared.
    crossed.flags = phys::NX_DJF_MAX_DISTANCE_ENABLED;
    EXPECT_TRUE(crossed.is_valid());
    // None of the refused descriptors may have left a joint behind.
    EXPECT_EQ(scene->get_nb_joints(), 0u);
    // A static actor with a dynamic one is fine.
    phys::RevoluteJointDesc mixed;
    mixed.actors[0] = wall;
    mixed.actors[1] = box;
    EXPECT_NE(scene->create_joint(mixed), nullptr);
}

TEST_F(PhysicsJointTest, AJointKeepsItsDescriptorForReadingBack) {
    phys::Actor* box = crate({1.0f, 5.0f, 0.0f}, 1.0f, 11);
    phys::Actor* other = crate({3.0f, 5.0f, 0.0f}, 1.0f, 12);
    phys::RevoluteJointDesc desc;
    desc.actors[0] = box;
    desc.actors[1] = other;
    desc.set_global_anchor({2.0f, 5.0f, 0.0f});
    desc.set_global_axis({0.0f, 1.0f, 0.0f});
    desc.limit.low.value = -0.25f;
    desc.limit.high.value = 0.75f;
    desc.motor.vel_target = 2.0f;
    desc.motor.max_force = 10.0f;
    desc.flags = phys::NX_RJF_LIMIT_ENABLED | phys::NX_RJF_MOTOR_ENABLED;
    desc.projection_mode = phys::NX_JPM_POINT_MINDIST;
    desc.max_torque = 500.0f;
    desc.user_data = 0x05000003;
    std::string name = "hinge";
    // The descriptor only points into the string, which is overwritten after creation. The joint
    // must therefore have made its own copy of the name for the checks below to see "hinge".
    desc.name = name.c_str();
    phys::Joint* joint = scene->create_joint(desc);
    ASSERT_NE(joint, nullptr);
    name = "changed";

    EXPECT_EQ(joint->get_type(), phys::NX_JOINT_REVOLUTE);
    EXPECT_STREQ(joint->get_name(), "hinge");
    EXPECT_EQ(joint->get_user_data(), 0x05000003u);
    EXPECT_EQ(&joint->get_scene(), scene);
    phys::Actor* a0 = nullptr;
    phys::Actor* a1 = nullptr;
    joint->get_actors(&a0, &a1);
    EXPECT_EQ(a0, box);
    EXPECT_EQ(a1, other);
    // The cast below is unchecked, so the type has to be confirmed first.
    ASSERT_EQ(joint->desc().type, phys::NX_JOINT_REVOLUTE);
    const auto& kept = static_cast<const phys::RevoluteJointDesc&>(joint->desc());
    EXPECT_STREQ(kept.name, "hinge");
    EXPECT_FLOAT_EQ(kept.limit.high.value, 0.75f);
    EXPECT_FLOAT_EQ(kept.motor.max_force, 10.0f);
    EXPECT_EQ(kept.flags, desc.flags);
    EXPECT_EQ(kept.projection_mode, phys::NX_JPM_POINT_MINDIST);
    EXPECT_FLOAT_EQ(kept.max_torque, 500.0f);
    // The anchors in each side's frame: one unit either way along x.
    EXPECT_NEAR(kept.local_anchor[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(kept.local_anchor[1].x, -1.0f, 1e-5f);
    EXPECT_NEAR(kept.local_axis[0].y, 1.0f, 1e-5f);
    const phys::Vec3 global = joint->get_global_anchor();
    EXPECT_NEAR(global.x, 2.0f, 1e-4f);
    joint->set_user_data(9);
    // The setter also updates the kept descriptor, so the two ways of reading the user data agree.
    EXPECT_EQ(joint->desc().user_data, 9u);
}

TEST_F(PhysicsJointTest, ReleasingAnActorReleasesItsJoints) {
    phys::Actor* box = crate({0.0f, 5.0f, 0.0f});
    phys::Actor* other = crate({2.0f, 5.0f, 0.0f});
    phys::SphericalJointDesc first;
    first.actors[0] = box;
    first.actors[1] = other;
    phys::FixedJointDesc second;
    second.actors[0] = other;
    second.set_global_anchor({2.0f, 5.0f, 0.0f});
    // This joint ties the other box to the world and does not involve the first box, so it must
    // survive that box's release. It is created before the joint that goes away.
    phys::Joint* kept = scene->create_joint(second);
    ASSERT_NE(scene->create_joint(first), nullptr);
    ASSERT_NE(kept, nullptr);
    scene->release_actor(*box);
    ASSERT_EQ(scene->get_nb_joints(), 1u);
    EXPECT_EQ(scene->get_joints()[0], kept);
    // A static actor turned into a trigger has no body to hold any more.
    phys::Actor* post = add_block({0.0f, 0.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 0);
    phys::SphericalJointDesc to_post;
    to_post.actors[0] = post;
    to_post.actors[1] = other;
    ASSERT_NE(scene->create_joint(to_post), nullptr);
    // Changing the shape's flag is enough to release the joint to the post, and the count drops
    // from 2 back to 1.
    post->get_shapes()[0]->set_flag(phys::NX_TRIGGER_ON_ENTER, true);
    ASSERT_EQ(scene->get_nb_joints(), 1u);
    run(0.1f);
    // Still held by the remaining joint, the box does not fall until that one is released as well.
    EXPECT_NEAR(other->get_global_position().y, 5.0f, 0.02f);
    scene->release_joint(*kept);
    EXPECT_EQ(scene->get_nb_joints(), 0u);
    run(0.1f);
    EXPECT_LT(other->get_global_position().y, 4.97f);
}

TEST_F(PhysicsJointTest, JointCallsAreRecorded) {
    phys::Actor* box = crate({0.0f, 5.0f, 0.0f}, 1.0f, 4);
    // Started after the crate is made, so the expected lines contain only the joint calls.
    phys::ScopedCallLog log;
    phys::FixedJointDesc desc;
    desc.actors[1] = box;
    desc.user_data = 21;
    phys::Joint* joint = scene->create_joint(desc);
    ASSERT_NE(joint, nullptr);
    joint->set_breakable(100.0f, 200.0f);
    scene->release_joint(*joint);
    // The log names objects by their user data: 21 is the joint and 4 the box, while the side
    // without an actor appears as 0. The text must be exact, including the order of the calls.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"create_joint 21 8 0 4",
                                                     "joint_set_breakable 21 100 200", "release_joint 21"}));
}

TEST_F(PhysicsJointTest, HingeLimitsAndMotorsAct) {
    // A pendulum starting level, its swing held to 0.4 radians.
    phys::Actor* limited = crate({1.0f, 5.0f, 0.0f});
    phys::RevoluteJointDesc limit;
    // The limits are symmetric, so the result does not depend on which way round the axis counts
    // as positive.
    limit.limit.low.value = -0.4f;
    limit.limit.high.value = 0.4f;
    limit.flags = phys::NX_RJF_LIMIT_ENABLED;
    ASSERT_NE(to_world(limit, limited, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), nullptr);
    // A wheel turned by its motor about a horizontal axis through its centre.
    phys::Actor* wheel = crate({0.0f, 5.0f, 10.0f});
    phys::RevoluteJointDesc motor;
    motor.motor.vel_target = 2.0f;
    motor.motor.max_force = 100.0f;
    motor.flags = phys::NX_RJF_MOTOR_ENABLED;
    // Gravity has no lever arm about an axis through the centre, so the motor alone sets the spin
    // and the wheel's height stays put.
    ASSERT_NE(to_world(motor, wheel, {0.0f, 5.0f, 10.0f}, {0.0f, 0.0f, 1.0f}), nullptr);
    run(1.0f);
    const phys::Vec3 at = limited->get_global_position();
    // The arm is 1 long, so the height lost is the sine of the swing: 0.4 radians means y is about
    // 4.61. The min keeps a drop slightly above 1 from leaving the domain of asin and giving NaN.
    const float drop = std::asin(std::min(1.0f, (5.0f - at.y) / 1.0f));
    EXPECT_NEAR(drop, 0.4f, 0.05f);
    EXPECT_NEAR(std::fabs(wheel->get_angular_velocity().z), 2.0f, 0.05f);
    EXPECT_NEAR(wheel->get_global_position().y, 5.0f, 0.01f);
}
