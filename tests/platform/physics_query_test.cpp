/*
 * Tests the scene's ray casts and overlap checks against shapes whose positions make the right
 * answer easy to work out by hand. Each query narrows its candidates by kind (static, dynamic or
 * all) and by a mask of groups, and the tables vary one of these at a time. The scene is never
 * stepped here, so dynamic bodies stay exactly where they were placed.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

namespace {

// Bit n of a mask lets group n take part, so this lets in all 32.
constexpr uint32_t kAllGroups = 0xffffffff;

// The direction has unit length, so a hit's distance is simply the height fallen.
phys::Ray down_from(float x, float y, float z) {
    return phys::Ray{{x, y, z}, {0.0f, -1.0f, 0.0f}};
}

}  // namespace

TEST_F(PhysicsLayerTest, RayDownHitsTheFloorWithDistanceNormalAndTriangleMaterial) {
    phys::MaterialDesc desc;
    desc.dynamic_friction = 0.4f;
    // Both materials share one description, so only the index can tell them apart in a hit.
    const uint16_t wood = scene->create_material(desc)->get_material_index();
    const uint16_t stone = scene->create_material(desc)->get_material_index();
    ASSERT_NE(add_floor(1.0f, 5.0f, 7, wood, stone), nullptr);
    struct Case {
        float x;
        uint16_t material;
    };
    // The floor changes material at x = 0, and the cases at -0.1 and 0.1 lie just either side of
    // that seam.
    const Case cases[] = {{-2.0f, wood}, {-0.1f, wood}, {0.1f, stone}, {4.0f, stone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        phys::RaycastHit hit;
        phys::Shape* shape = scene->raycast_closest_shape(down_from(c.x, 3.5f, 0.3f), phys::NX_STATIC_SHAPES,
                                                          hit, kAllGroups, 10.0f);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(hit.shape, shape);
        // From y = 3.5 down to the floor at y = 1.
        EXPECT_NEAR(hit.distance, 2.5f, 1e-4f);
        EXPECT_NEAR(hit.world_normal.y, 1.0f, 1e-4f);
        EXPECT_NEAR(hit.world_impact.y, 1.0f, 1e-4f);
        EXPECT_EQ(hit.material_index, c.material);
    }
    // Beyond the maximal distance, or beside the floor: no hit.
    phys::RaycastHit hit;
    // The floor is 2.5 away, just past the limit of 2.
    EXPECT_EQ(
        scene->raycast_closest_shape(down_from(0.0f, 3.5f, 0.0f), phys::NX_ALL_SHAPES, hit, kAllGroups, 2.0f),
        nullptr);
    // The floor reaches only to x = 5. Groups and distance are left at their defaults here.
    EXPECT_EQ(scene->raycast_closest_shape(down_from(9.0f, 3.5f, 0.0f), phys::NX_ALL_SHAPES, hit), nullptr);
}

TEST_F(PhysicsLayerTest, RaysSkipWhatTheirKindGroupsOrShapeFlagsLeaveOut) {
    ASSERT_NE(add_floor(0.0f, 5.0f, 7, 0, 0), nullptr);
    phys::Actor* box = add_box({0.0f, 2.0f, 0.0f}, 0.5f, 4, true, 41);
    ASSERT_NE(box, nullptr);
    phys::BoxShapeDesc trigger;
    trigger.dimensions = {1.0f, 0.2f, 1.0f};
    trigger.group = 6;
    trigger.shape_flags =
        phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE | phys::NX_SF_DISABLE_RAYCASTING;
    phys::ActorDesc trigger_actor;
    trigger_actor.add_shape(trigger);
    trigger_actor.group = 6;
    trigger_actor.flags = phys::NX_AF_DISABLE_COLLISION;
    // The trigger hangs in the ray's path above the box. If it counted, it would be hit at 5 - 4.2
    // = 0.8, before everything else.
    trigger_actor.global_pose.t = {0.0f, 4.0f, 0.0f};
    ASSERT_NE(scene->create_actor(trigger_actor), nullptr);
    struct Case {
        const char* name;
        phys::ShapesType type;
        uint32_t groups;
        float distance;  // from y = 5; 5 = the floor, 2.5 = the box top
    };
    // The box is centred at y = 2 with a half-size of 0.5, so its top is at 2.5. A distance of -1
    // marks a case in which nothing may be hit.
    const Case cases[] = {
        {"all shapes hit the box first", phys::NX_ALL_SHAPES, kAllGroups, 2.5f},
        {"static shapes only: the floor", phys::NX_STATIC_SHAPES, kAllGroups, 5.0f},
        {"dynamic shapes only: the box", phys::NX_DYNAMIC_SHAPES, kAllGroups, 2.5f},
        {"group 4 masked out", phys::NX_ALL_SHAPES, kAllGroups & ~(1u << 4), 5.0f},
        {"only group 6: the trigger is not hit", phys::NX_ALL_SHAPES, 1u << 6, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phys::RaycastHit hit;
        phys::Shape* shape =
            scene->raycast_closest_shape(down_from(0.0f, 5.0f, 0.0f), c.type, hit, c.groups, 20.0f);
        if (c.distance < 0.0f) {
            EXPECT_EQ(shape, nullptr);
            continue;
        }
        ASSERT_NE(shape, nullptr);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
        // Only the box carries user data 41 and only its distance is below 3, so this checks that
        // the shape returned fits the distance.
        EXPECT_EQ(shape->get_actor().get_user_data() == 41, c.distance < 3.0f);
    }
}

TEST_F(PhysicsLayerTest, OverlapsFindShapesOfTheAskedKindsAndGroups) {
    ASSERT_NE(add_box({0.0f, 0.0f, 0.0f}, 1.0f, 0, false), nullptr);
    phys::CapsuleShapeDesc capsule;
    capsule.radius = 0.3f;
    capsule.height = 1.0f;
    capsule.group = 3;
    phys::BodyDesc body;
    body.mass = 70.0f;
    body.flags |= phys::NX_BF_DISABLE_GRAVITY;
    phys::ActorDesc capsule_actor;
    capsule_actor.add_shape(capsule);
    // The descriptor keeps a pointer, so the body has to live until the actor is created.
    capsule_actor.body = &body;
    capsule_actor.group = 3;
    capsule_actor.global_pose.t = {5.0f, 0.0f, 0.0f};
    ASSERT_NE(scene->create_actor(capsule_actor), nullptr);

    // A thin box long along z beside the cube: turned 45 degrees about y its
    // end swings into the cube.
    phys::Box turned;
    turned.extents = {0.1f, 0.2f, 1.0f};
    turned.center = {1.6f, 0.0f, 0.0f};
    // Copied before the rotation is set, so this one stays aligned with the axes.
    phys::Box straight = turned;
    const float c = 0.70710678f;
    // Only the entries that a turn about y changes are written. The turned box reaches (0.1 + 1.0)
    // * 0.7071 = 0.78 to each side in x, so down to 0.82 and into the cube that ends at 1. The
    // straight one stops at 1.5.
    turned.rot.m[0][0] = c;
    turned.rot.m[0][2] = c;
    turned.rot.m[2][0] = -c;
    turned.rot.m[2][2] = c;
    phys::Box near_capsule;
    near_capsule.extents = {0.2f, 0.2f, 0.2f};
    // The nearest edge is at y = 0.5, z = 0.2, which is 0.2 from the end of the capsule's core and
    // within its radius of 0.3.
    near_capsule.center = {5.0f, 0.7f, 0.4f};

    struct BoxCase {
        const char* name;
        const phys::Box* box;
        phys::ShapesType type;
        uint32_t groups;
        bool overlaps;
    };
    // The cube is in group 0 and the capsule in group 3, so ~1u and ~(1u << 3) leave out just one
    // of them.
    const BoxCase box_cases[] = {
        {"straight box clear of the cube", &straight, phys::NX_ALL_SHAPES, kAllGroups, false},
        {"turned box reaches the cube", &turned, phys::NX_ALL_SHAPES, kAllGroups, true},
        {"static cube left out by kind", &turned, phys::NX_DYNAMIC_SHAPES, kAllGroups, false},
        {"static cube left out by group", &turned, phys::NX_ALL_SHAPES, ~1u, false},
        {"capsule's side", &near_capsule, phys::NX_ALL_SHAPES, 1u << 3, true},
        {"capsule left out by group", &near_capsule, phys::NX_ALL_SHAPES, ~(1u << 3), false},
    };
    for (const BoxCase& b : box_cases) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(scene->check_overlap_obb(*b.box, b.type, b.groups), b.overlaps);
    }

    struct CapsuleCase {
        const char* name;
        phys::Capsule capsule;
        bool overlaps;
    };
    // The lying capsules reach down to 1.2 - 0.3 = 0.9 and 1.5 - 0.3 = 1.2, against the cube's top
    // at 1. The slanted ones start 0.87 and 0.52 from the corner at (1, 1, 1), against radii of
    // 0.3 and 0.6.
    const CapsuleCase capsule_cases[] = {
        {"lying capsule touching the cube's top", {{{-2.0f, 1.2f, 0.0f}, {2.0f, 1.2f, 0.0f}}, 0.3f}, true},
        {"lying capsule above the cube", {{{-2.0f, 1.5f, 0.0f}, {2.0f, 1.5f, 0.0f}}, 0.3f}, false},
        {"slanted capsule into a corner", {{{1.5f, 1.5f, 1.5f}, {3.0f, 3.0f, 3.0f}}, 0.3f}, false},
        {"slanted capsule into a corner, thick", {{{1.3f, 1.3f, 1.3f}, {3.0f, 3.0f, 3.0f}}, 0.6f}, true},
    };
    for (const CapsuleCase& k : capsule_cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(scene->check_overlap_capsule(k.capsule, phys::NX_ALL_SHAPES, kAllGroups), k.overlaps);
    }
    phys::Bounds3 around;
    // Overlaps the cube by 0.1 in x and stays well away from the capsule, so only the static kind
    // can answer.
    around.min = {0.9f, -0.1f, -0.1f};
    around.max = {1.5f, 0.1f, 0.1f};
    EXPECT_TRUE(scene->check_overlap_aabb(around, phys::NX_STATIC_SHAPES));
    EXPECT_FALSE(scene->check_overlap_aabb(around, phys::NX_DYNAMIC_SHAPES));
}
