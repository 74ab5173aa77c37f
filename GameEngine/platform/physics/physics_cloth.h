#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// Cloth: its descriptor, the receive buffers it writes, and the cloth object.
namespace platform::phys {

class ClothMesh;
class Scene;

// Receive buffers a cloth writes after each step: positions and normals of
// up to max_vertices vertices, the triangle indices, the parent index of each
// vertex (its own index: the layer does not tear), and the written counts.
// Writes never pass a maximum; a null begin skips that buffer.
struct MeshData {
    void* vertex_positions_begin = nullptr;
    void* vertex_normals_begin = nullptr;
    uint32_t vertex_position_byte_stride = 0;
    uint32_t vertex_normal_byte_stride = 0;
    uint32_t max_vertices = 0;
    uint32_t* num_vertices_ptr = nullptr;
    void* indices_begin = nullptr;
    uint32_t index_byte_stride = 0;
    uint32_t max_indices = 0;
    uint32_t* num_indices_ptr = nullptr;
    void* parent_indices_begin = nullptr;
    uint32_t parent_index_byte_stride = 0;
    uint32_t max_parent_indices = 0;
    uint32_t* num_parent_indices_ptr = nullptr;
    uint32_t* dirty_buffer_flags_ptr = nullptr;
    uint32_t flags = 0;  // MeshDataFlag
};

// Cloth parameters; the layer maps stiffness, damping, friction, thickness,
// solver iterations and gravity onto the soft body, the rest are kept.
struct ClothDesc {
    ClothMesh* cloth_mesh = nullptr;
    Mat34 global_pose;
    float thickness = 0.01f;
    float density = 1.0f;
    float bending_stiffness = 1.0f;
    float stretching_stiffness = 1.0f;
    float damping_coefficient = 0.5f;
    float friction = 0.5f;
    float pressure = 1.0f;
    float tear_factor = 1.5f;
    float collision_response_coefficient = 0.2f;
    float attachment_response_coefficient = 0.2f;
    float attachment_tear_factor = 1.5f;
    float to_fluid_response_coefficient = 1.0f;
    float from_fluid_response_coefficient = 1.0f;
    float min_adhere_velocity = 1.0f;
    uint32_t solver_iterations = 5;
    Vec3 external_acceleration;
    Vec3 wind_acceleration;
    float wake_up_counter = 0.4f;
    float sleep_linear_velocity = -1.0f;
    MeshData mesh_data;
    uint16_t collision_group = 0;
    GroupsMask groups_mask;
    uint16_t force_field_material = 0;
    Bounds3 valid_bounds;
    float relative_grid_spacing = 0.25f;
    uint32_t flags = NX_CLF_GRAVITY;  // ClothFlag
    uint32_t user_data = 0;
    const char* name = nullptr;
    bool is_valid() const;
};

class Cloth {
public:
    virtual Scene& get_scene() const = 0;
    virtual ClothMesh& get_cloth_mesh() const = 0;
    virtual uint32_t get_number_of_particles() const = 0;
    virtual Bounds3 get_world_bounds() const = 0;
    virtual MeshData get_mesh_data() const = 0;
    // New receive buffers get the cloth's current state at once.
    virtual void set_mesh_data(const MeshData& mesh_data) = 0;
    virtual uint16_t get_group() const = 0;
    virtual void set_group(uint16_t group) = 0;
    virtual uint32_t get_flags() const = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    // Moves every particle rigidly to the new pose.
    virtual void set_global_pose(const Mat34& pose) = 0;
    // A sleeping cloth is not simulated: its particles stay where they are
    // until it is woken up.
    virtual void put_to_sleep() = 0;
    virtual void wake_up() = 0;
    virtual bool is_sleeping() const = 0;
    // Every particle back, at rest, where the cloth was made (moved along by
    // set_global_pose since); the receive buffers get the new state at once.
    virtual void reset_particles() = 0;

protected:
    virtual ~Cloth() = default;
};

}  // namespace platform::phys
