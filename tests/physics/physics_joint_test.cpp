/*
 * Feeds joint records to the reader, the factory and the builder, and checks what comes out at
 * each of the three stages. Records are either written as bytes and read back with
 * read_joint_record, or made by create_physics_joint and filled in by hand. The scene tests then
 * pass such a record to create_joint and inspect the SDK joint it returns, or the null and the log
 * line of a refusal. They share a fixture whose actor array gives meaning to the indexes in a
 * record, so the order in which actors are appended matters.
 */
#include "core/physics/physics_joint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/physics/physics_model_data.h"
#include "physics_package/physics_model_writer.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/physics_layer_fixture.h"

namespace {

namespace phys = platform::phys;

// The bytes of the shared part of a joint record past magic and type: an empty
// name, flags, two actors, two limits.
constexpr int32_t kSharedBytes = 1 + 4 + 2 * 40 + 4 + 4;

// 32-bit words 1, 2, 3... as floats: the kind fields of a record, each one
// telling which word it was read from.
std::string numbered_words(int32_t count) {
    // Word i sits at byte 4 * (i - 1) and holds the value i, so the value 8 in a field shows that
    // it was read from bytes 28 to 31.
    ByteWriter out;
    for (int32_t i = 1; i <= count; ++i) {
        const float value = static_cast<float>(i);
        uint32_t bits = 0;
        // The bits are copied, not converted: a cast would write the integer 1 where the reader
        // expects the float 1.0.
        std::memcpy(&bits, &value, sizeof(bits));
        out.u32(bits);
    }
    return out.str();
}

// Writes a one-record header, drops its two leading counts and reads the rest as a joint record.
// The result is the number of bytes consumed, or a negative value when the record is cut short;
// joint is replaced either way, with null on failure.
int32_t read_record(const PhysicsJointFixture& record, std::unique_ptr<X4PhysicsDataJoint>& joint) {
    PhysicsModelWriter writer;
    writer.joints.push_back(record);
    // The header starts with the rigit and joint counts.
    const std::string bytes = writer.header().substr(8);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return read_joint_record(stream, joint);
}

// Zero is not the construction value of every field: hardness starts at 1 and a motor's velocity
// target at FLT_MAX, so a factory that only cleared memory would fail here.
TEST(PhysicsJointFactory, EveryTypeGivesItsKindWithConstructionValues) {
    for (int32_t type = 0; type < kJointTypeCount; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<X4PhysicsDataJoint> joint = create_physics_joint(type);
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->type(), type);
        EXPECT_TRUE(joint->name.empty());
    }
    const auto spherical = create_physics_joint(kJointSpherical);
    const auto& s = static_cast<const X4PhysicsDataJoint_SPHERICAL&>(*spherical);
    EXPECT_EQ(s.twist_limit_low.hardness, 1.0f);
    EXPECT_EQ(s.swing_limit.hardness, 1.0f);
    EXPECT_EQ(s.joint_spring.spring, 0.0f);
    const auto revolute = create_physics_joint(kJointRevolute);
    const auto& r = static_cast<const X4PhysicsDataJoint_REVOLUTE&>(*revolute);
    EXPECT_EQ(r.limit_high.hardness, 1.0f);
    EXPECT_EQ(r.motor.vel_target, FLT_MAX);
    EXPECT_EQ(r.motor.max_force, 0.0f);
    EXPECT_EQ(r.motor.free_spin, 0u);
    const auto pulley = create_physics_joint(kJointPulley);
    EXPECT_EQ(static_cast<const X4PhysicsDataJoint_PULLEY&>(*pulley).motor.vel_target, FLT_MAX);
}

TEST(PhysicsJointFactory, AnUnknownTypeIsRefusedWithItsLine) {
    LogCapture log;
    // 9 is the first number past the nine kinds and -1 lies below them, so both ends of the range
    // check are covered.
    for (int32_t type : {9, -1}) {
        EXPECT_EQ(create_physics_joint(type), nullptr);
        EXPECT_TRUE(log.contains(" Invalid physics joint type " + std::to_string(type) + "."));
    }
}

// Each kind's block is filled with numbered words, so a field's value proves its place in the
// stored order. The byte count returned must then match the shared part plus that block exactly:
// for a revolute joint 8 + 93 + 56 = 157.
TEST(PhysicsJointRecord, EachKindReadsItsOwnBlockInStoredOrder) {
    struct Case {
        int32_t type;
        int32_t kind_bytes;
        void (*check)(const X4PhysicsDataJoint&);
    };
    const Case cases[] = {
        {kJointSpherical, 88,
         [](const X4PhysicsDataJoint& joint) {
             // 22 words: the axis takes 1 to 3, the projection distance 4, three limits of three
             // words follow from 5 to 13, and three springs from 14 to 22. The last check
             // therefore lands on the last word of the block.
             const auto& j = static_cast<const X4PhysicsDataJoint_SPHERICAL&>(joint);
             EXPECT_EQ(j.swing_axis.x, 1.0f);
             EXPECT_EQ(j.projection_distance, 4.0f);
             EXPECT_EQ(j.twist_limit_high.value, 8.0f);
             EXPECT_EQ(j.swing_limit.hardness, 13.0f);
             EXPECT_EQ(j.swing_spring.spring, 17.0f);
             EXPECT_EQ(j.joint_spring.target_value, 22.0f);
         }},
        {kJointRevolute, 56,
         [](const X4PhysicsDataJoint& joint) {
             const auto& j = static_cast<const X4PhysicsDataJoint_REVOLUTE&>(joint);
             EXPECT_EQ(j.limit_low.value, 1.0f);
             EXPECT_EQ(j.limit_high.hardness, 6.0f);
             EXPECT_EQ(j.motor.vel_target, 7.0f);
             // free_spin is an integer field, so the float word 9.0 arrives as a raw bit pattern;
             // only its being nonzero is of use here.
             EXPECT_NE(j.motor.free_spin, 0u);
             EXPECT_EQ(j.spring.damper, 11.0f);
             EXPECT_EQ(j.projection_distance, 13.0f);
             EXPECT_EQ(j.projection_angle, 14.0f);
         }},
        {kJointPrismatic, 0, nullptr},
        {kJointCylindrical, 0, nullptr},
        {kJointFixed, 0, nullptr},
        {kJointDistance, 20,
         [](const X4PhysicsDataJoint& joint) {
             const auto& j = static_cast<const X4PhysicsDataJoint_DISTANCE&>(joint);
             EXPECT_EQ(j.max_distance, 1.0f);
             EXPECT_EQ(j.min_distance, 2.0f);
             EXPECT_EQ(j.spring.target_value, 5.0f);
         }},
        {kJointPointOnPlane, 0, nullptr},
        {kJointPointOnLine, 0, nullptr},
        {kJointPulley, 48,
         [](const X4PhysicsDataJoint& joint) {
             const auto& j = static_cast<const X4PhysicsDataJoint_PULLEY&>(joint);
             EXPECT_EQ(j.pulley[0].x, 1.0f);
             EXPECT_EQ(j.pulley[1].z, 6.0f);
             EXPECT_EQ(j.distance, 7.0f);
             EXPECT_EQ(j.ratio, 9.0f);
             EXPECT_EQ(j.motor.max_force, 11.0f);
             EXPECT_NE(j.motor.free_spin, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PhysicsJointFixture record;
        record.type = c.type;
        // One word more than the kind's block: it must be left unread.
        record.kind_bytes = numbered_words(c.kind_bytes / 4 + 1);
        std::unique_ptr<X4PhysicsDataJoint> joint;
        // The 8 stands for the magic and the type, which kSharedBytes leaves out. A reader that
        // ran on into the spare word would return 4 more.
        EXPECT_EQ(read_record(record, joint), 8 + kSharedBytes + c.kind_bytes);
        ASSERT_NE(joint, nullptr);
        if (c.check) c.check(*joint);

        // A kind without a block has nothing to cut short: its record would still read in full and
        // the failure checks below would not hold.
        if (c.kind_bytes == 0) continue;
        record.kind_bytes = numbered_words(c.kind_bytes / 4 - 1);
        // One word is missing from the block now. joint still holds the object of the successful
        // read, so the null check proves that a failed read clears it.
        EXPECT_LT(read_record(record, joint), 0);
        EXPECT_EQ(joint, nullptr);
    }
}

// The kind's own flags of a created joint's descriptor.
uint32_t kind_flags(const phys::JointDesc& desc) {
    // The descriptor's type names its concrete class, which is what makes each cast valid. The
    // five kinds handled by default report 0, and the flag table below lists none of them.
    switch (desc.type) {
        case phys::NX_JOINT_SPHERICAL:
            return static_cast<const phys::SphericalJointDesc&>(desc).flags;
        case phys::NX_JOINT_REVOLUTE:
            return static_cast<const phys::RevoluteJointDesc&>(desc).flags;
        case phys::NX_JOINT_DISTANCE:
            return static_cast<const phys::DistanceJointDesc&>(desc).flags;
        case phys::NX_JOINT_PULLEY:
            return static_cast<const phys::PulleyJointDesc&>(desc).flags;
        default:
            return 0;
    }
}

// Two dynamic boxes (elements 0 and 1) and a static box turned a quarter about
// y (element 2) in a live scene; joints built from records with unit frames.
class PhysicsJointTest : public PhysicsLayerTest {
protected:
    void SetUp() override {
        PhysicsLayerTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so its failure is tested
        // here before the scene is used.
        ASSERT_FALSE(HasFatalFailure());
        dynamic_a = add_box({0.0f, 2.0f, 0.0f}, 0.5f, 1, true);
        dynamic_b = add_box({2.0f, 2.0f, 0.0f}, 0.5f, 1, true);
        phys::BoxShapeDesc shape;
        shape.dimensions = {0.5f, 0.5f, 0.5f};
        phys::ActorDesc desc;
        desc.add_shape(shape);
        // A quarter turn about y: local x goes to world -z, local z to world x.
        desc.global_pose.m.m[0][0] = 0.0f;
        desc.global_pose.m.m[0][2] = 1.0f;
        desc.global_pose.m.m[2][0] = -1.0f;
        desc.global_pose.m.m[2][2] = 0.0f;
        desc.global_pose.t = {5.0f, 1.0f, 0.0f};
        fixed = scene->create_actor(desc);
        ASSERT_NE(dynamic_a, nullptr);
        ASSERT_NE(dynamic_b, nullptr);
        ASSERT_NE(fixed, nullptr);
        // A record names its actors by position in this array, so the order fixes dynamic_a as 0,
        // dynamic_b as 1 and the static box as 2.
        for (phys::Actor* actor : {dynamic_a, dynamic_b, fixed}) ASSERT_TRUE(actors.append(actor));
    }

    // Builds a record that create_joint accepts as it stands: perpendicular unit normal and axis
    // on both sides, and limits at FLT_MAX so that nothing breaks. A test then changes just the
    // part it is about. The name is fixed because the refusal lines quote it.
    std::unique_ptr<X4PhysicsDataJoint> joint(int32_t type, int32_t first, int32_t second) {
        std::unique_ptr<X4PhysicsDataJoint> out = create_physics_joint(type);
        out->name = "gate";
        out->actors[0].rigit = first;
        out->actors[1].rigit = second;
        for (JointActorData& side : out->actors) {
            side.normal = {0.0f, 1.0f, 0.0f};
            side.axis = {0.0f, 0.0f, 1.0f};
        }
        out->max_force = FLT_MAX;
        out->max_torque = FLT_MAX;
        if (type == kJointSpherical) static_cast<X4PhysicsDataJoint_SPHERICAL&>(*out).swing_axis = {0, 0, 1};
        if (type == kJointPulley) {
            auto& pulley = static_cast<X4PhysicsDataJoint_PULLEY&>(*out);
            pulley.stiffness = 1.0f;
            pulley.ratio = 1.0f;
        }
        return out;
    }

    phys::Joint* create(const X4PhysicsDataJoint& record, uint32_t link = 0) {
        return record.create_joint(link, *scene, Matrix4x3{}, actors);
    }

    LogCapture log;
    phys::Actor* dynamic_a = nullptr;
    phys::Actor* dynamic_b = nullptr;
    phys::Actor* fixed = nullptr;
    DynamicArray<phys::Actor*> actors;
};

TEST_F(PhysicsJointTest, EveryKindBuildsItsSdkJointBetweenTwoDynamicActors) {
    // Indexed by the stored type number, so the order here must follow that of the kJoint
    // constants.
    const phys::JointType expected[kJointTypeCount] = {
        phys::NX_JOINT_SPHERICAL,      phys::NX_JOINT_REVOLUTE,      phys::NX_JOINT_PRISMATIC,
        phys::NX_JOINT_CYLINDRICAL,    phys::NX_JOINT_FIXED,         phys::NX_JOINT_DISTANCE,
        phys::NX_JOINT_POINT_IN_PLANE, phys::NX_JOINT_POINT_ON_LINE, phys::NX_JOINT_PULLEY,
    };
    for (int32_t type = 0; type < kJointTypeCount; ++type) {
        SCOPED_TRACE(type);
        phys::Joint* built = create(*joint(type, 0, 1));
        ASSERT_NE(built, nullptr) << (log.texts().empty() ? "" : log.texts().back());
        EXPECT_EQ(built->get_type(), expected[type]);
        phys::Actor* a0 = nullptr;
        phys::Actor* a1 = nullptr;
        built->get_actors(&a0, &a1);
        EXPECT_EQ(a0, dynamic_a);
        EXPECT_EQ(a1, dynamic_b);
    }
    EXPECT_EQ(scene->get_nb_joints(), static_cast<uint32_t>(kJointTypeCount));
}

TEST_F(PhysicsJointTest, StoredFlagsTurnOnTheKindsOwnFlagsAndProjection) {
    struct Case {
        int32_t type;
        uint32_t stored;
        uint32_t kind;
        phys::JointProjectionMode projection;  // spherical and revolute only
    };
    const uint32_t no_spherical_bit = kJointLimitEnabled | kJointMotorEnabled | kJointBreakable |
                                      kJointCollisionEnable | kJointMinDistanceEnable |
                                      kJointMaxDistanceEnable;
    // The meaning of a stored bit depends on the kind: the minimum-distance bit limits a distance
    // joint but makes a pulley rigid. Projection differs too. A spherical joint gets it from the
    // projection bit, while a revolute one gets it with the limit, motor or spring bit and not
    // from the rest of the low twelve bits.
    const Case cases[] = {
        {kJointSpherical, kJointTwistLimitEnabled, phys::NX_SJF_TWIST_LIMIT_ENABLED, phys::NX_JPM_NONE},
        {kJointSpherical, kJointSwingLimitEnabled, phys::NX_SJF_SWING_LIMIT_ENABLED, phys::NX_JPM_NONE},
        {kJointSpherical, kJointTwistSpringEnabled, phys::NX_SJF_TWIST_SPRING_ENABLED, phys::NX_JPM_NONE},
        {kJointSpherical, kJointSwingSpringEnabled, phys::NX_SJF_SWING_SPRING_ENABLED, phys::NX_JPM_NONE},
        {kJointSpherical, kJointSpringEnabled, phys::NX_SJF_JOINT_SPRING_ENABLED, phys::NX_JPM_NONE},
        {kJointSpherical, no_spherical_bit, 0, phys::NX_JPM_NONE},
        {kJointSpherical, kJointProjectionEnable, 0, phys::NX_JPM_POINT_MINDIST},
        {kJointRevolute, kJointLimitEnabled, phys::NX_RJF_LIMIT_ENABLED, phys::NX_JPM_POINT_MINDIST},
        {kJointRevolute, kJointMotorEnabled, phys::NX_RJF_MOTOR_ENABLED, phys::NX_JPM_POINT_MINDIST},
        {kJointRevolute, kJointSpringEnabled, phys::NX_RJF_SPRING_ENABLED, phys::NX_JPM_POINT_MINDIST},
        {kJointRevolute, 0xFFFu & ~(kJointLimitEnabled | kJointMotorEnabled | kJointSpringEnabled), 0,
         phys::NX_JPM_NONE},
        {kJointDistance, kJointMaxDistanceEnable, phys::NX_DJF_MAX_DISTANCE_ENABLED, phys::NX_JPM_NONE},
        {kJointDistance, kJointMinDistanceEnable, phys::NX_DJF_MIN_DISTANCE_ENABLED, phys::NX_JPM_NONE},
        {kJointDistance, kJointSpringEnabled, phys::NX_DJF_SPRING_ENABLED, phys::NX_JPM_NONE},
        {kJointDistance, kJointLimitEnabled | kJointMotorEnabled | kJointProjectionEnable, 0,
         phys::NX_JPM_NONE},
        {kJointPulley, kJointMinDistanceEnable, phys::NX_PJF_IS_RIGID, phys::NX_JPM_NONE},
        {kJointPulley, kJointMotorEnabled, phys::NX_PJF_MOTOR_ENABLED, phys::NX_JPM_NONE},
        {kJointPulley, kJointSpringEnabled | kJointMaxDistanceEnable | kJointLimitEnabled, 0,
         phys::NX_JPM_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " stored 0x" << std::hex << c.stored);
        std::unique_ptr<X4PhysicsDataJoint> record = joint(c.type, 0, 1);
        record->flags = c.stored;
        if (c.type == kJointDistance) static_cast<X4PhysicsDataJoint_DISTANCE&>(*record).max_distance = 2.0f;
        phys::Joint* built = create(*record);
        ASSERT_NE(built, nullptr) << (log.texts().empty() ? "" : log.texts().back());
        const phys::JointDesc& desc = built->desc();
        EXPECT_EQ(kind_flags(desc), c.kind);
        if (c.type == kJointSpherical) {
            EXPECT_EQ(static_cast<const phys::SphericalJointDesc&>(desc).projection_mode, c.projection);
        }
        if (c.type == kJointRevolute) {
            EXPECT_EQ(static_cast<const phys::RevoluteJointDesc&>(desc).projection_mode, c.projection);
        }
        // Released so that each row has the two boxes to itself, without the joints of earlier
        // rows.
        scene->release_joint(*built);
    }
}

TEST_F(PhysicsJointTest, AStaticSideIsFixedToTheWorldAtItsActorsPose) {
    std::unique_ptr<X4PhysicsDataJoint> record = joint(kJointRevolute, 0, 2);
    record->actors[1].anchor = {1.0f, 0.0f, 0.0f};
    record->flags = kJointCollisionEnable | kJointBreakable;
    record->max_force = 40.0f;
    record->max_torque = 7.0f;
    // Both the top byte and the low bits are set, giving 0x03001234, so a link cut to 16 or 24
    // bits would be noticed.
    const uint32_t link = (3u << 24) | 0x1234u;
    phys::Joint* built = create(*record, link);
    ASSERT_NE(built, nullptr) << (log.texts().empty() ? "" : log.texts().back());

    phys::Actor* a0 = nullptr;
    // Each pointer starts with a value other than the expected one, so a call that wrote nothing
    // would fail the checks.
    phys::Actor* a1 = fixed;
    built->get_actors(&a0, &a1);
    EXPECT_EQ(a0, dynamic_a);
    EXPECT_EQ(a1, nullptr);
    // The static box's pose turns the anchor (1, 0, 0) to (0, 0, -1) and the
    // axis (0, 0, 1) to (1, 0, 0), then moves the anchor by (5, 1, 0).
    const phys::Vec3 anchor = built->get_global_anchor();
    EXPECT_NEAR(anchor.x, 5.0f, 1e-5f);
    EXPECT_NEAR(anchor.y, 1.0f, 1e-5f);
    EXPECT_NEAR(anchor.z, -1.0f, 1e-5f);
    const phys::Vec3 axis = built->get_global_axis();
    EXPECT_NEAR(axis.x, 1.0f, 1e-5f);
    EXPECT_NEAR(axis.y, 0.0f, 1e-5f);
    EXPECT_NEAR(axis.z, 0.0f, 1e-5f);

    EXPECT_EQ(built->get_user_data(), link);
    EXPECT_STREQ(built->get_name(), "gate");
    float force = 0.0f;
    float torque = 0.0f;
    built->get_breakable(force, torque);
    EXPECT_EQ(force, 40.0f);
    EXPECT_EQ(torque, 7.0f);
    EXPECT_NE(built->desc().joint_flags & phys::NX_JF_COLLISION_ENABLED, 0u);
}

TEST_F(PhysicsJointTest, LimitsApplyWhateverTheBreakableBitAndCollisionNeedsItsBit) {
    // The static side comes first this time, and the test sets no flags: the limits must reach the
    // joint without the breakable bit.
    std::unique_ptr<X4PhysicsDataJoint> record = joint(kJointFixed, 2, 1);
    record->max_force = 3.0f;
    record->max_torque = 4.0f;
    phys::Joint* limited = create(*record);
    ASSERT_NE(limited, nullptr);
    float force = 0.0f;
    float torque = 0.0f;
    limited->get_breakable(force, torque);
    EXPECT_EQ(force, 3.0f);
    EXPECT_EQ(torque, 4.0f);
    EXPECT_EQ(limited->desc().joint_flags & phys::NX_JF_COLLISION_ENABLED, 0u);
    phys::Actor* a0 = fixed;
    phys::Actor* a1 = nullptr;
    limited->get_actors(&a0, &a1);
    EXPECT_EQ(a0, nullptr);
    EXPECT_EQ(a1, dynamic_b);

    // The largest float never breaks, even under the "breakable" bit.
    record = joint(kJointFixed, 0, 1);
    record->flags = kJointBreakable;
    phys::Joint* unbreakable = create(*record);
    ASSERT_NE(unbreakable, nullptr);
    // joint() has left both limits at FLT_MAX. Ten impulses of 1e6 are put on one of the boxes
    // before the scene runs, a load far above limits such as the 3 and 4 used earlier.
    for (int i = 0; i < 10; ++i) dynamic_a->add_force_at_local_pos({0.0f, 1e6f, 0.0f}, {}, phys::NX_IMPULSE);
    run(0.2f);
    EXPECT_FALSE(unbreakable->is_broken());
}

TEST_F(PhysicsJointTest, RefusedJointsLogTheirLineAndBuildNothing) {
    // An element with no actor, as a cloth's.
    ASSERT_TRUE(actors.append(nullptr));
    struct Case {
        const char* what;
        int32_t first;
        int32_t second;
        const char* line;
    };
    // With the null appended there are four elements, 0 to 3, which makes 4 the first index out of
    // range. Element 3 gets the static refusal beside static box 2, but its own line beside
    // dynamic box 0. The pair 1, 1 passes the index and static checks and is refused only as a
    // descriptor.
    const Case cases[] = {
        {"first index equal to the count", 4, 1, " Invalid joint actor[0] [gate] index = 4"},
        {"second index equal to the count", 0, 4, " Invalid joint actor[1] [gate] index = 4"},
        {"negative index", -1, 1, " Invalid joint actor[0] [gate] index = -1"},
        {"two static actors", 2, 2, " Both actors in joint [gate] cant be STATIC"},
        {"static and no actor", 2, 3, " Both actors in joint [gate] cant be STATIC"},
        {"no actor to fix to the world", 0, 3,
         " Cannot fix joint [gate] actor[1] index = 3 to the world: the element has no actor"},
        {"the same actor twice", 1, 1, " Cannot create joint [gate]. Invalid descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two rows expect the same line, so one left over from the row before would hide a missing
        // one.
        log.logger().clear();
        EXPECT_EQ(create(*joint(kJointRevolute, c.first, c.second)), nullptr);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_EQ(scene->get_nb_joints(), 0u);
    }
}

}  // namespace
