#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes physics models (".fh4" header and ".fx4" data) for tests, fuzz seeds
// and the demo, field by field, with every field open to damage: names keep
// whatever length they are given, counts can be overridden and magics replaced.
struct PhysicsRigitFixture {
    uint32_t magic = 0xF07729A9u;
    int32_t type = 0;
    uint32_t flags = 0;
    std::string name;
    std::string bone;
    std::vector<std::string> materials;
    // Rows x, y, z, position.
    std::array<float, 12> rigit2parent{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 12> parent2rigit{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    int32_t group = 4;
    float mass = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float max_angular_velocity = 0.0f;
    // Box: size x, y, z; capsule: height, radius; sphere: radius.
    std::vector<float> kind_fields;

    struct Triangle {
        uint32_t a, b, c;
        int32_t material;
    };
    struct ClothVertex {
        float x, y, z;
        std::array<float, 4> render;
        uint32_t flags;
    };
    std::vector<std::array<float, 3>> vertices;
    std::vector<Triangle> triangles;
    std::vector<ClothVertex> cloth_vertices;
    std::vector<std::array<uint32_t, 3>> cloth_triangles;
    // Written in place of the true counts when set.
    std::optional<int32_t> vertex_count;
    std::optional<int32_t> material_count;
};

struct PhysicsJointFixture {
    uint32_t magic = 0x00AF8111u;
    int32_t type = 4;
    std::string name;
    uint32_t flags = 0;
    struct Actor {
        int32_t rigit = 0;
        std::array<float, 9> frame{};  // anchor, normal, axis
    };
    std::array<Actor, 2> actors{};
    float max_force = 0.0f;
    float max_torque = 0.0f;
    // Written after the shared fields, as many bytes as given.
    std::string kind_bytes;
};

class PhysicsModelWriter {
public:
    // The kind's own bytes of a joint type, filled with a pattern.
    static std::string joint_kind_bytes(int32_t type);

    std::string header() const;
    // The ".fx4": every rigit's arrays, cloth arrays for rigits flagged cloth.
    std::string data() const;

    std::vector<PhysicsRigitFixture> rigits;
    std::vector<PhysicsJointFixture> joints;
    // Written in place of the true counts when set.
    std::optional<int32_t> rigit_count;
    std::optional<int32_t> joint_count;
};
