#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// Cooked meshes: the stream cooked data is written to and read from, the
// triangle and cloth mesh descriptors to cook, the meshes an SDK makes of
// cooked data, and the cooking entry points.
namespace platform::phys {

class Allocator;
class OutputStream;

// A byte stream for cooked data. Reads past the end are the stream's affair;
// the readers of cooked data bound every count and check the data's end mark,
// so damaged bytes fail the creation and never crash.
class Stream {
public:
    virtual ~Stream() = default;
    virtual uint8_t read_byte() const = 0;
    virtual uint16_t read_word() const = 0;
    virtual uint32_t read_dword() const = 0;
    virtual float read_float() const = 0;
    virtual double read_double() const = 0;
    virtual void read_buffer(void* buffer, uint32_t size) const = 0;
    virtual Stream& store_byte(uint8_t value) = 0;
    virtual Stream& store_word(uint16_t value) = 0;
    virtual Stream& store_dword(uint32_t value) = 0;
    virtual Stream& store_float(float value) = 0;
    virtual Stream& store_double(double value) = 0;
    virtual Stream& store_buffer(const void* buffer, uint32_t size) = 0;
};

// A triangle mesh to cook. Points: three floats at each stride; triangles:
// three indices (16-bit with NX_MF_16_BIT_INDICES) at each stride; optional
// u16 material indices per triangle.
struct TriangleMeshDesc {
    uint32_t num_vertices = 0;
    uint32_t num_triangles = 0;
    uint32_t point_stride_bytes = 0;
    uint32_t triangle_stride_bytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;  // MeshFlag
    uint32_t material_index_stride = 0;
    const void* material_indices = nullptr;
    HeightFieldAxis height_field_vertical_axis = NX_NOT_HEIGHTFIELD;
    float height_field_vertical_extent = 0.0f;
    float convex_edge_threshold = 0.001f;
    // Counts and strides set, indices inside the vertex count.
    bool is_valid() const;
};

struct ClothMeshDesc {
    uint32_t num_vertices = 0;
    uint32_t num_triangles = 0;
    uint32_t point_stride_bytes = 0;
    uint32_t triangle_stride_bytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;  // MeshFlag | ClothMeshFlag
    uint32_t vertex_mass_stride_bytes = 0;
    const void* vertex_masses = nullptr;
    uint32_t vertex_flag_stride_bytes = 0;
    const void* vertex_flags = nullptr;
    float weld_distance = 0.0f;
    bool is_valid() const;
};

class TriangleMesh {
public:
    virtual uint32_t get_count_vertices() const = 0;
    virtual uint32_t get_count_triangles() const = 0;
    // Per-triangle material index; 0 for a mesh cooked without them.
    virtual uint16_t get_triangle_material(uint32_t triangle_index) const = 0;
    virtual uint32_t get_reference_count() const = 0;

protected:
    virtual ~TriangleMesh() = default;
};

class ClothMesh {
public:
    virtual uint32_t get_count_vertices() const = 0;
    virtual uint32_t get_count_triangles() const = 0;
    virtual uint32_t get_reference_count() const = 0;

protected:
    virtual ~ClothMesh() = default;
};

// Cooking. Cooked data is a format of this layer, read back by
// Sdk::create_triangle_mesh / create_cloth_mesh.
bool init_cooking(Allocator* allocator, OutputStream* output_stream);
void close_cooking();
bool cook_triangle_mesh(const TriangleMeshDesc& desc, Stream& stream);
bool cook_cloth_mesh(const ClothMeshDesc& desc, Stream& stream);

}  // namespace platform::phys
