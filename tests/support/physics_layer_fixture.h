/*
 * Brings up an SDK, the cooking library and a scene before each test, then takes them down and
 * checks the allocator's books. Tests add actors through the helpers, advance time with run() and
 * look at the scene or the recorded output. Meshes go through cook_mesh(), which cooks into a
 * memory stream and loads the result from it. The helpers return raw pointers that the test does
 * not own: releasing the SDK has to free whatever was built on it, or the check for live blocks
 * fails.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_doubles.h"

// A test with a live physics SDK (over the counting allocator) and one scene
// stepped in fixed 0.0125 s steps, every group colliding; helpers build
// cooked meshes, a two-material floor and boxes. All is released after.
class PhysicsLayerTest : public ::testing::Test {
protected:
    static constexpr float kStep = 0.0125f;

    void SetUp() override {
        // Starts at a value other than success, so the check below passes only if create_sdk
        // really wrote its result.
        int32_t error = -1;
        sdk = platform::phys::create_sdk(platform::phys::kSdkVersion, {}, &allocator, &output, {}, &error);
        ASSERT_NE(sdk, nullptr);
        ASSERT_EQ(error, platform::phys::NXCE_NO_ERROR);
        ASSERT_TRUE(platform::phys::init_cooking(&allocator, &output));
        platform::phys::SceneDesc desc;
        desc.gravity = {0.0f, -9.81f, 0.0f};
        // 32 iterations of 0.0125 s leave room for 0.4 s in one simulate call; run() asks for 0.05
        // s by default.
        desc.max_timestep = kStep;
        desc.max_iter = 32;
        desc.user_data = 77;
        scene = sdk->create_scene(desc);
        ASSERT_NE(scene, nullptr);
    }

    void TearDown() override {
        // Also runs when SetUp stopped at a failed assertion, so the SDK may be null here.
        if (sdk) {
            platform::phys::release_sdk(sdk);
            platform::phys::close_cooking();
        }
        // Must follow the releases above, as until then the SDK still holds blocks.
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.unknown_frees, 0);
    }

    // Runs whole steps the way the engine does: one simulate, one fetch.
    void run(float seconds, uint32_t steps_per_call = 4) {
        // Rounds to the nearest whole number of calls: 1 s at 4 steps is 1 / 0.05 = 20 calls,
        // while 0.02 s gives 0.4 + 0.5, cut to 0, and nothing runs.
        const int calls = int(seconds / (kStep * steps_per_call) + 0.5f);
        for (int i = 0; i < calls; ++i) {
            scene->simulate(kStep * float(steps_per_call));
            scene->flush_stream();
            uint32_t error = 0;
            // Waits for the step to finish before the next one starts. A failure leaves run() but
            // not the test that called it.
            ASSERT_TRUE(scene->fetch_results(platform::phys::NX_RIGID_BODY_FINISHED, true, &error));
        }
    }

    platform::phys::TriangleMesh* cook_mesh(const std::vector<float>& points,
                                            const std::vector<uint32_t>& triangles,
                                            const std::vector<uint16_t>& materials = {}) {
        platform::phys::TriangleMeshDesc desc;
        // Both lists are flat, three numbers to a vertex and three indices to a triangle, hence
        // the strides of 12 bytes.
        desc.num_vertices = uint32_t(points.size() / 3);
        desc.num_triangles = uint32_t(triangles.size() / 3);
        desc.point_stride_bytes = 12;
        desc.triangle_stride_bytes = 12;
        desc.points = points.data();
        desc.triangles = triangles.data();
        // Materials hold one 16-bit index per triangle, in triangle order; without them the
        // description keeps its defaults.
        if (!materials.empty()) {
            desc.material_indices = materials.data();
            desc.material_index_stride = 2;
        }
        physics_doubles::VectorStream stream;
        if (!platform::phys::cook_triangle_mesh(desc, stream)) return nullptr;
        // The stream has not been read yet, so loading begins at the first cooked byte.
        return sdk->create_triangle_mesh(stream);
    }

    // A static floor at height y over x, z in -size..size: the half x < 0 of
    // material left, the half x > 0 of material right.
    platform::phys::Actor* add_floor(float y, float size, uint16_t group, uint16_t left, uint16_t right) {
        // Vertices 0 to 2 run along z = -size and 3 to 5 along z = size, with 1 and 4 on the seam
        // at x = 0.
        const std::vector<float> points = {-size, y, -size, 0, y, -size, size, y, -size,
                                           -size, y, size,  0, y, size,  size, y, size};
        // The first two triangles cover x < 0 and the last two x > 0, matching the material order
        // below. They are wound so that their normals point up: 0, 3, 1 gives +y.
        const std::vector<uint32_t> triangles = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
        platform::phys::TriangleMesh* mesh = cook_mesh(points, triangles, {left, left, right, right});
        if (!mesh) return nullptr;
        platform::phys::TriangleMeshShapeDesc shape;
        shape.mesh_data = mesh;
        shape.group = group;
        // Added to the default flags, not put in their place.
        shape.shape_flags |= platform::phys::NX_SF_FEATURE_INDICES;
        platform::phys::ActorDesc actor;
        actor.add_shape(shape);
        actor.group = group;
        return scene->create_actor(actor);
    }

    platform::phys::Actor* add_box(const platform::phys::Vec3& position, float half, uint16_t group,
                                   bool dynamic, uint32_t user_data = 0) {
        platform::phys::BoxShapeDesc shape;
        shape.dimensions = {half, half, half};
        shape.group = group;
        shape.user_data = user_data;
        platform::phys::BodyDesc body;
        body.mass = 1.0f;
        platform::phys::ActorDesc actor;
        actor.add_shape(shape);
        // The body is a local passed by pointer, so it has to live until create_actor returns.
        // Null makes the box static, and its mass is then unused.
        actor.body = dynamic ? &body : nullptr;
        actor.group = group;
        actor.user_data = user_data;
        actor.global_pose.t = position;
        return scene->create_actor(actor);
    }

    // A box of any half sizes: static without mass, else dynamic with it.
    platform::phys::Actor* add_block(const platform::phys::Vec3& center, const platform::phys::Vec3& half,
                                     uint16_t group, float mass = 0.0f,
                                     uint32_t shape_flags = platform::phys::NX_SF_VISUALIZATION,
                                     uint32_t user_data = 0) {
        platform::phys::BoxShapeDesc shape;
        shape.dimensions = half;
        shape.group = group;
        // Replaces the default flags entirely, so a caller wanting several must pass them
        // combined.
        shape.shape_flags = shape_flags;
        shape.user_data = user_data;
        platform::phys::BodyDesc body;
        body.mass = mass;
        platform::phys::ActorDesc actor;
        actor.add_shape(shape);
        // A mass of 2 gives a dynamic block of mass 2; zero or less gives a static one.
        actor.body = mass > 0.0f ? &body : nullptr;
        actor.group = group;
        actor.user_data = user_data;
        actor.global_pose.t = center;
        return scene->create_actor(actor);
    }

    physics_doubles::CountingAllocator allocator;
    physics_doubles::RecordingOutput output;
    platform::phys::Sdk* sdk = nullptr;
    platform::phys::Scene* scene = nullptr;
};
