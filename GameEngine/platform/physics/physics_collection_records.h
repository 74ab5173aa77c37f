#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_types.h"

// The records of a collection, which taking the state fills, the image
// writes and reads, and the build makes objects of; and the byte stream the
// cooked meshes are kept in.
namespace platform::phys {

struct ShapeRecord {
    ShapeType type = NX_SHAPE_BOX;
    Vec3 size;  // box: half sizes; sphere: x radius; capsule: x radius, y height
    uint32_t mesh = 0;
    Mat34 local_pose;
    uint32_t flags = 0;
    uint16_t group = 0;
    GroupsMask groups_mask;
    uint16_t material = 0;
    float skin_width = 0.0f;
    uint32_t user_data = 0;
    std::string name;
};

struct ActorRecord {
    std::string name;
    uint32_t user_data = 0;
    uint16_t group = 0;
    uint32_t actor_flags = 0;
    Mat34 pose;
    bool dynamic = false;
    float mass = 0.0f;
    Vec3 inertia;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float max_angular_velocity = -1.0f;
    Vec3 linear_velocity;
    Vec3 angular_velocity;
    uint32_t body_flags = 0;
    bool sleeping = false;
    std::vector<ShapeRecord> shapes;
};

struct MaterialRecord {
    uint16_t index = 0;
    MaterialDesc desc;
    bool has_spring = false;
    SpringDesc spring;
};

struct ClothRecord {
    uint32_t mesh = 0;
    uint32_t user_data = 0;
    std::string name;
    uint16_t group = 0;
    uint32_t flags = 0;
    GroupsMask groups_mask;
    float thickness = 0.01f;
    float friction = 0.5f;
    float damping = 0.5f;
    float stretching = 1.0f;
    float bending = 1.0f;
    uint32_t iterations = 5;
    float mass = 0.0f;
    std::vector<Vec3> positions;
    std::vector<Vec3> velocities;
};

// A joint: its descriptor (of its kind's type) with the sides as indices
// into the scene's actors, -1 for the world.
struct JointRecord {
    std::unique_ptr<JointDesc> desc;
    int32_t actors[2] = {-1, -1};
    std::string name;
};

struct PairFlagRecord {
    uint16_t group1 = 0;
    uint16_t group2 = 0;
    uint32_t flags = 0;
};

struct SceneRecord {
    uint32_t user_data = 0;
    Vec3 gravity;
    float max_timestep = 1.0f / 60.0f;
    uint32_t max_iter = 8;
    uint32_t method = NX_TIMESTEP_FIXED;
    bool filter_bool = false;
    GroupsMask constant0;
    GroupsMask constant1;
    uint32_t ops[3] = {};
    uint32_t group_collision[kGroupCount] = {};
    std::vector<PairFlagRecord> pair_flags;
    std::vector<MaterialRecord> materials;
    std::vector<ActorRecord> actors;
    std::vector<JointRecord> joints;
    std::vector<ClothRecord> cloths;
};

class Collection {
public:
    std::string id;
    std::vector<std::vector<uint8_t>> triangle_meshes;
    std::vector<std::vector<uint8_t>> cloth_meshes;
    std::vector<SceneRecord> scenes;
};

// A Stream over a byte vector, for cooking into and reading cooked data from.
class ByteStream final : public Stream {
public:
    ByteStream() = default;
    explicit ByteStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t read_byte() const override { return read<uint8_t>(); }
    uint16_t read_word() const override { return read<uint16_t>(); }
    uint32_t read_dword() const override { return read<uint32_t>(); }
    float read_float() const override { return read<float>(); }
    double read_double() const override { return read<double>(); }
    void read_buffer(void* buffer, uint32_t size) const override {
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < size; ++i) out[i] = read_byte();
    }
    Stream& store_byte(uint8_t value) override { return store(value); }
    Stream& store_word(uint16_t value) override { return store(value); }
    Stream& store_dword(uint32_t value) override { return store(value); }
    Stream& store_float(float value) override { return store(value); }
    Stream& store_double(double value) override { return store(value); }
    Stream& store_buffer(const void* buffer, uint32_t size) override {
        const auto* in = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), in, in + size);
        return *this;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    // Past the end: zeros; the cooked-data readers check their end mark.
    template <typename T>
    T read() const {
        T value{};
        if (position_ + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    template <typename T>
    Stream& store(T value) {
        const auto* in = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), in, in + sizeof(T));
        return *this;
    }

    std::vector<uint8_t> bytes_;
    mutable size_t position_ = 0;
};

// A descriptor of the kind, copied from a joint's or made empty for a reader.
std::unique_ptr<JointDesc> joint_desc_of(JointType type, const JointDesc* from);

}  // namespace platform::phys
