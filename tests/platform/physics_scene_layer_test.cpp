/*
 * Builds small worlds in a physics scene, steps them, and checks what comes out: resting heights,
 * pair filtering, sub-step counts, bounce, kinematic moves and refused input. The helpers
 * add_floor, add_box and run work on the fixture's current scene pointer, so a test that swaps
 * that pointer redirects them all. Time advances by a simulate followed by a fetch, and a second
 * simulate before the fetch is an error. Refused calls are checked through their null or false
 * result and through the number of messages in output.errors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

TEST_F(PhysicsLayerTest, DynamicBoxFallsOntoTheStaticMeshAndRests) {
    ASSERT_NE(add_floor(0.0f, 5.0f, 7, 0, 0), nullptr);
    // Inside one triangle, across a diagonal, and on the edge between the halves.
    const phys::Vec3 drops[] = {
        {1.5f, 2.0f, 0.5f}, {-3.5f, 3.0f, -3.5f}, {-2.5f, 2.5f, 0.0f}, {0.5f, 2.0f, 2.5f}};
    phys::Actor* boxes[4];
    for (int i = 0; i < 4; ++i) {
        boxes[i] = add_box(drops[i], 0.5f, 4, true);
        ASSERT_NE(boxes[i], nullptr);
    }
    // The longest fall is from y = 3.0 to 0.5. At 9.81 m/s² that takes about 0.71 s, so more than
    // half of the run is left for settling.
    run(1.5f);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const phys::Vec3 position = boxes[i]->get_global_position();
        // The box's half height is 0.5 and the floor lies at y = 0, so 0.5 is the height of a
        // resting centre.
        EXPECT_NEAR(position.y, 0.5f, 0.02f);
        // Catching on the edge shared by two triangles would push a box sideways, so x and z must
        // stay where it was dropped.
        EXPECT_NEAR(position.x, drops[i].x, 0.05f);
        EXPECT_NEAR(position.z, drops[i].z, 0.05f);
        // The right height alone could be a box just passing by; a vertical speed near zero shows
        // that it rests.
        EXPECT_LT(std::fabs(boxes[i]->get_linear_velocity().y), 0.05f);
    }
}

TEST_F(PhysicsLayerTest, PairsLeftOutByTheGroupTableOrTheMaskFilterPassThrough) {
    struct Case {
        const char* name;
        bool group_flag;
        bool mask_filter_keeps;
        bool rests;
    };
    const Case cases[] = {
        {"table and filter allow", true, true, true},
        {"group pair off", false, true, false},
        {"mask filter refuses", true, false, false},
    };
    // Group flags and filter settings belong to a scene, so each case gets a new one and nothing
    // carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phys::SceneDesc desc;
        desc.gravity = {0.0f, -9.81f, 0.0f};
        desc.max_timestep = kStep;
        phys::Scene* own = sdk->create_scene(desc);
        ASSERT_NE(own, nullptr);
        // After this swap the helpers build and step the case's scene, while own holds the
        // fixture's scene until the swap back.
        std::swap(scene, own);
        scene->set_group_collision_flag(4, 7, c.group_flag);
        // (mask op AND constant) OR (mask op AND constant), kept when non-zero:
        // the box's mask decides.
        scene->set_filter_ops(phys::NX_FILTEROP_AND, phys::NX_FILTEROP_AND, phys::NX_FILTEROP_OR);
        scene->set_filter_constant0({1, 0, 0, 0});
        scene->set_filter_constant1({1, 0, 0, 0});
        scene->set_filter_bool(true);
        ASSERT_NE(add_floor(0.0f, 5.0f, 7, 0, 0), nullptr);
        phys::BoxShapeDesc shape;
        shape.dimensions = {0.5f, 0.5f, 0.5f};
        shape.group = 4;
        // With bits0 = 1 the box's term is 1 AND 1 = 1, so the OR is non-zero and the pair is
        // kept. With 0 its term is 0, and the pair is dropped as long as the floor's term is 0
        // too.
        shape.groups_mask.bits0 = c.mask_filter_keeps ? 1 : 0;
        phys::BodyDesc body;
        body.mass = 1.0f;
        phys::ActorDesc actor_desc;
        actor_desc.add_shape(shape);
        actor_desc.body = &body;
        actor_desc.global_pose.t = {0.5f, 1.0f, 0.5f};
        phys::Actor* box = scene->create_actor(actor_desc);
        ASSERT_NE(box, nullptr);
        run(1.0f);
        // A resting box has its centre at 0.5. One that passes through falls about 4.9 m in the
        // second, to near y = -3.9, so 0.4 separates the two outcomes clearly.
        EXPECT_EQ(box->get_global_position().y > 0.4f, c.rests) << box->get_global_position().y;
        // Swapping back first puts the fixture's scene in its place again and leaves own naming
        // the case's scene, the one to release.
        std::swap(scene, own);
        sdk->release_scene(*own);
    }
}

TEST_F(PhysicsLayerTest, SimulateRunsWholeFixedStepsAndKeepsTheRest) {
    struct Call {
        float elapsed;
        uint32_t sub_steps;
    };
    // 0.01 + 0.01 makes one step and keeps 0.0075; 1 s is capped at max_iter (32).
    const Call calls[] = {{kStep * 4, 4}, {0.01f, 0}, {0.01f, 1}, {0.005f, 1}, {1.0f, 32}, {0.0f, 0}};
    // The calls share one scene, so their order matters. The fourth adds 0.005 to the kept 0.0075
    // and makes exactly one 0.0125 step. One second would be 80 steps; the final call with 0 s
    // shows that the time beyond the cap is dropped and not owed to later calls.
    for (const Call& call : calls) {
        SCOPED_TRACE(call.elapsed);
        scene->simulate(call.elapsed);
        // The outputs start with values the checks would reject, so a call that fails to write
        // them cannot pass by accident.
        uint32_t error = 1;
        EXPECT_TRUE(scene->fetch_results(phys::NX_RIGID_BODY_FINISHED, true, &error));
        EXPECT_EQ(error, 0u);
        float max_timestep = 0.0f;
        uint32_t max_iter = 0;
        phys::TimeStepMethod method = phys::NX_TIMESTEP_VARIABLE;
        uint32_t sub_steps = 99;
        scene->get_timing(max_timestep, max_iter, method, &sub_steps);
        EXPECT_EQ(sub_steps, call.sub_steps);
        EXPECT_FLOAT_EQ(max_timestep, kStep);
        EXPECT_EQ(method, phys::NX_TIMESTEP_FIXED);
    }
}

TEST_F(PhysicsLayerTest, SimulateBeforeTheFetchIsRefused) {
    scene->simulate(kStep);
    scene->simulate(kStep);
    // Only the second simulate complains. The sub-step count of 1 and the successful fetch below
    // show that the first one was left intact.
    EXPECT_EQ(output.errors.size(), 1u);
    uint32_t sub_steps = 0;
    float max_timestep;
    uint32_t max_iter;
    phys::TimeStepMethod method;
    scene->get_timing(max_timestep, max_iter, method, &sub_steps);
    EXPECT_EQ(sub_steps, 1u);
    EXPECT_TRUE(scene->fetch_results(phys::NX_RIGID_BODY_FINISHED, true, nullptr));
}

// A ball dropped on either half of a floor whose halves carry their own
// material: the per-triangle material and the combine modes decide the bounce.
TEST_F(PhysicsLayerTest, ContactsCombineTheMaterialsOfTheTriangleHit) {
    phys::MaterialDesc bouncy;
    bouncy.dynamic_friction = bouncy.static_friction = 0.5f;
    bouncy.restitution = 0.9f;
    // MAX keeps the combined restitution at 0.9 or more whatever the ball carries, and MIN with 0
    // on the other material keeps it from rising above 0.
    bouncy.restitution_combine_mode = phys::NX_CM_MAX;
    phys::MaterialDesc dead;
    dead.dynamic_friction = dead.static_friction = 0.5f;
    dead.restitution = 0.0f;
    dead.restitution_combine_mode = phys::NX_CM_MIN;
    phys::Material* bouncy_material = scene->create_material(bouncy);
    phys::Material* dead_material = scene->create_material(dead);
    ASSERT_NE(bouncy_material, nullptr);
    ASSERT_NE(dead_material, nullptr);
    // Index 0 belongs to the default material, so a created one must get another index.
    EXPECT_NE(bouncy_material->get_material_index(), 0);
    ASSERT_NE(
        add_floor(0.0f, 5.0f, 7, bouncy_material->get_material_index(), dead_material->get_material_index()),
        nullptr);
    struct Case {
        float x;
        bool bounces;
    };
    const Case cases[] = {{-2.5f, true}, {2.5f, false}};
    phys::Actor* balls[2];
    for (int i = 0; i < 2; ++i) {
        phys::SphereShapeDesc sphere;
        sphere.radius = 0.25f;
        sphere.group = 4;
        phys::BodyDesc body;
        body.mass = 1.0f;
        phys::ActorDesc desc;
        desc.add_shape(sphere);
        desc.body = &body;
        desc.global_pose.t = {cases[i].x, 2.0f, 0.0f};
        balls[i] = scene->create_actor(desc);
        ASSERT_NE(balls[i], nullptr);
    }
    // Heights count only after the first touch; otherwise the starting height of 2.0 would pass
    // for a bounce.
    float highest_after_bounce[2] = {0.0f, 0.0f};
    bool touched[2] = {false, false};
    for (int frame = 0; frame < 160; ++frame) {
        run(kStep, 1);
        for (int i = 0; i < 2; ++i) {
            const float y = balls[i]->get_global_position().y;
            // The radius is 0.25, so a centre below 0.3 means the ball has reached the floor.
            if (y < 0.3f) touched[i] = true;
            if (touched[i]) highest_after_bounce[i] = std::max(highest_after_bounce[i], y);
        }
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].x);
        EXPECT_TRUE(touched[i]);
        // The centre falls 1.75 m. Restitution 0.9 returns 0.81 of that, about 1.42 m, for a peak
        // near 1.67; the dead ball stays near 0.25. The limit of 1.0 lies between them.
        EXPECT_EQ(highest_after_bounce[i] > 1.0f, cases[i].bounces) << highest_after_bounce[i];
    }
}

TEST_F(PhysicsLayerTest, MaterialsAreIndexedAndTheDefaultStays) {
    EXPECT_NE(scene->get_material_from_index(0), nullptr);
    phys::MaterialDesc desc;
    desc.dynamic_friction = 0.3f;
    phys::Material* first = scene->create_material(desc);
    phys::Material* second = scene->create_material(desc);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scene->get_material_from_index(second->get_material_index()), second);
    const uint16_t freed = first->get_material_index();
    scene->release_material(*first);
    // A freed index answers null until it is given out again, and asking for it is not an error.
    EXPECT_EQ(scene->get_material_from_index(freed), nullptr);
    // A freed index is given again; the default one cannot be released.
    phys::Material* third = scene->create_material(desc);
    EXPECT_EQ(third->get_material_index(), freed);
    scene->release_material(*scene->get_material_from_index(0));
    EXPECT_NE(scene->get_material_from_index(0), nullptr);
    desc.restitution = 2.0f;
    EXPECT_EQ(scene->create_material(desc), nullptr);
    // One message is for releasing the default material and one for the restitution of 2.0;
    // releasing an ordinary material adds none.
    EXPECT_EQ(output.errors.size(), 2u);
}

TEST_F(PhysicsLayerTest, KinematicActorFollowsItsMovesAndCarriesUserData) {
    phys::BoxShapeDesc shape;
    shape.dimensions = {0.5f, 0.5f, 0.5f};
    shape.group = 3;
    phys::BodyDesc body;
    // The flags are or-ed in so that those the descriptor sets by default stay.
    body.flags |= phys::NX_BF_KINEMATIC | phys::NX_BF_DISABLE_GRAVITY;
    phys::ActorDesc desc;
    desc.add_shape(shape);
    desc.body = &body;
    desc.group = 3;
    desc.user_data = 0x05000012;
    desc.name = "crate";
    phys::Actor* actor = scene->create_actor(desc);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->read_body_flag(phys::NX_BF_KINEMATIC));
    EXPECT_EQ(actor->get_user_data(), 0x05000012u);
    EXPECT_STREQ(actor->get_name(), "crate");
    EXPECT_EQ(actor->get_group(), 3);
    ASSERT_EQ(actor->get_nb_shapes(), 1u);
    EXPECT_EQ(&actor->get_shapes()[0]->get_actor(), actor);
    phys::Mat34 target;
    target.t = {1.0f, 2.0f, 3.0f};
    // This gives a target for the simulation to reach, so the position is read only after the run.
    actor->move_global_pose(target);
    run(0.25f);
    const phys::Vec3 position = actor->get_global_position();
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(position.y, 2.0f);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    scene->release_actor(*actor);
    EXPECT_EQ(scene->get_nb_actors(), 0u);
}

TEST_F(PhysicsLayerTest, InvalidActorsAreRefused) {
    phys::TriangleMesh* mesh = cook_mesh({0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2});
    ASSERT_NE(mesh, nullptr);
    phys::TriangleMeshShapeDesc mesh_shape;
    mesh_shape.mesh_data = mesh;
    phys::BoxShapeDesc bad_group;
    bad_group.group = 40;
    // This mesh is released while its pointer is kept, so that create_actor can be given a mesh
    // the SDK no longer holds.
    phys::TriangleMesh* released = cook_mesh({0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2});
    ASSERT_TRUE(sdk->release_triangle_mesh(*released));
    phys::TriangleMeshShapeDesc stale_mesh;
    stale_mesh.mesh_data = released;
    phys::BodyDesc body;
    body.mass = 1.0f;
    struct Case {
        const char* name;
        const phys::ShapeDesc* shape;
        const phys::BodyDesc* body;
    };
    const Case cases[] = {
        {"no shape", nullptr, nullptr},
        {"dynamic mesh", &mesh_shape, &body},
        {"group out of range", &bad_group, nullptr},
        {"released mesh", &stale_mesh, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phys::ActorDesc desc;
        if (c.shape) desc.add_shape(*c.shape);
        desc.body = c.body;
        EXPECT_EQ(scene->create_actor(desc), nullptr);
    }
    EXPECT_EQ(scene->get_nb_actors(), 0u);
    // Each refused case reports exactly one error and leaves no half-made actor in the count. A
    // refused actor must also drop its hold on the mesh, or the release below would fail.
    EXPECT_EQ(output.errors.size(), 4u);
    // The mesh is free again and can go.
    EXPECT_TRUE(sdk->release_triangle_mesh(*mesh));
}

TEST_F(PhysicsLayerTest, MeshInUseIsKeptUntilItsActorGoes) {
    phys::Actor* floor = add_floor(0.0f, 1.0f, 7, 0, 0);
    ASSERT_NE(floor, nullptr);
    phys::TriangleMesh* mesh = floor->get_shapes()[0]->get_triangle_mesh();
    ASSERT_NE(mesh, nullptr);
    // The floor's shape holds the one reference. While it does, releasing the mesh answers false
    // and leaves it usable; releasing the actor gives the reference back.
    EXPECT_EQ(mesh->get_reference_count(), 1u);
    EXPECT_FALSE(sdk->release_triangle_mesh(*mesh));
    scene->release_actor(*floor);
    EXPECT_TRUE(sdk->release_triangle_mesh(*mesh));
    EXPECT_EQ(sdk->get_nb_triangle_meshes(), 0u);
}
