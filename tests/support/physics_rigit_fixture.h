#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/foundation/vector_math.h"
#include "core/physics/physics_rigit.h"

// Rigits built in code, as a physics model's files would give them.

inline Matrix4x3 placed(float x, float y, float z) {
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1);
    pose.position = {x, y, z};
    return pose;
}

const Vector3 kUnitScale{1.0f, 1.0f, 1.0f};

// A rigit of the kind with its frame at its parent's origin.
template <class Kind>
std::unique_ptr<Kind> rigit(const char* name, int32_t group = kGroupDynamic, float mass = 1.0f) {
    auto made = std::make_unique<Kind>();
    made->name.assign(name);
    made->collision_group = group;
    made->mass = mass;
    made->rigit2parent = placed(0.0f, 0.0f, 0.0f);
    made->parent2rigit = placed(0.0f, 0.0f, 0.0f);
    return made;
}

inline std::unique_ptr<X4PhysicsRigit_BOX> box_rigit(const char* name, const Vector3& half,
                                                     int32_t group = kGroupDynamic, float mass = 1.0f) {
    auto box = rigit<X4PhysicsRigit_BOX>(name, group, mass);
    box->size = half;
    return box;
}

inline void add_materials(X4PhysicsRigit& r, const std::vector<const char*>& names) {
    for (const char* name : names) ASSERT_TRUE(r.materials.append(Name128(name)));
}

// A static flat square of two triangles at height y, 2 × half wide; the
// triangle where x > z takes the first slot given, the other the second.
inline std::unique_ptr<X4PhysicsRigit_MESH> floor_rigit(const char* name, float half, float y, int32_t group,
                                                        int32_t slot0 = 0, int32_t slot1 = 1) {
    auto mesh = rigit<X4PhysicsRigit_MESH>(name, group, 0.0f);
    mesh->flags = kRigitStatic;
    for (const Vector3& v :
         {Vector3{-half, y, -half}, Vector3{half, y, -half}, Vector3{half, y, half}, Vector3{-half, y, half}})
        EXPECT_TRUE(mesh->vertices.append(v));
    EXPECT_TRUE(mesh->triangles.append(RigitTriangle{{0, 2, 1}, slot0, 0}));
    EXPECT_TRUE(mesh->triangles.append(RigitTriangle{{0, 3, 2}, slot1, 0}));
    return mesh;
}

// A cloth rigit of a rows × columns grid of vertices one unit apart in the
// x-z plane (vertex i carries i % columns as its first render value), with
// two triangles per cell for the first `cells` cells but the one skipped.
inline std::unique_ptr<X4PhysicsRigit_CLOTH> cloth_rigit(const char* name, int32_t rows, int32_t columns,
                                                         int32_t cells, int32_t skip = -1) {
    auto cloth = rigit<X4PhysicsRigit_CLOTH>(name, kGroupStatic, 0.0f);
    cloth->flags = kRigitCloth;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            RigitClothVertex vertex{};
            vertex.position = {static_cast<float>(c), 0.0f, static_cast<float>(r)};
            vertex.render[0] = static_cast<float>(c);
            EXPECT_TRUE(cloth->cloth_vertices.append(vertex));
        }
    }
    for (int32_t cell = 0; cell < cells; ++cell) {
        if (cell == skip) continue;
        const uint32_t r = static_cast<uint32_t>(cell / (columns - 1));
        const uint32_t c = static_cast<uint32_t>(cell % (columns - 1));
        const uint32_t a = r * static_cast<uint32_t>(columns) + c;
        const uint32_t b = a + static_cast<uint32_t>(columns);
        EXPECT_TRUE(cloth->cloth_triangles.append(RigitClothTriangle{{a, b, a + 1}}));
        EXPECT_TRUE(cloth->cloth_triangles.append(RigitClothTriangle{{a + 1, b, b + 1}}));
    }
    return cloth;
}
