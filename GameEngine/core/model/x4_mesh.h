#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh_instance.h"
#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/x4_mesh_stream.h"

class Model;
struct X4ModelElement;

// The 64-byte bounds block of a mesh or sub-mesh: the box's half sizes, four
// points the element code carries into world space, and the bone the box
// follows (an index the element code compares against the palette).
struct MeshBounds {
    Vector3 half_size{};
    Vector3 points[4]{};
    int32_t bone = 0;
};

// One draw call of a mesh.
struct X4SubMesh {
    int32_t stream = 0;
    int32_t reserved = 0;  // kept and written back
    int32_t vertex_count = 0;
    int32_t first_index = 0;
    int32_t index_count = 0;
    int32_t triangle_count = 0;  // index_count / 3, recomputed on every write
    X4MaterialRecord material;
    MeshBounds bounds;
};

// Moves as bytes as its material record does. Room a DynamicArray adds is
// zero bytes, not the parameter defaults; readers fill it.
template <>
struct is_byte_movable<X4SubMesh> : is_byte_movable<X4MaterialRecord> {};

// A bone of a mesh's skeleton, in file order: name, packed word, the two
// stored matrices, then the rest pose (quaternion x, y, z, w, position,
// scale).
struct X4MeshBone {
    Name128 name;
    // Low byte: palette slot + 1 (0: none, also "offset present"); byte 1:
    // parent index + 1 (0: none); byte 2: morph-target set + 1; higher bits
    // are the skeleton's.
    uint32_t word = 0;
    Matrix4x3 offset{};
    Matrix4x3 reference{};
    float rest[10] = {};

    // -1 when the bone has no palette slot.
    int32_t palette_slot() const { return static_cast<int32_t>(word & 0xFFu) - 1; }
    int32_t parent() const { return static_cast<int32_t>((word >> 8) & 0xFFu) - 1; }
    int32_t morph_set() const { return static_cast<int32_t>((word >> 16) & 0xFFu) - 1; }
};

// A 320-byte bone limit record, kept as stored.
struct MeshBoneLimit {
    static constexpr int32_t kSize = 320;
    uint8_t bytes[kSize];
};

// What one indexed draw of a mesh covers.
struct MeshDrawRange {
    int32_t stream = -1;
    int32_t vertex_count = 0;
    int32_t first_index = 0;
    int32_t triangle_count = 0;
};

// A cloth's run-time record on the mesh it replaces; the cloth code fills and
// uses it, and may hand out a record of its own kind (the model deletes it
// through this type).
struct X4MeshCloth {
    // Set when its element's LOD is pushed, until the cloth is put back at rest.
    static constexpr uint32_t kResetMarks = 0x30;

    X4MeshCloth();
    // Leaves its mesh's cloth list, so that the mesh never walks a record
    // that is gone.
    virtual ~X4MeshCloth();
    X4MeshCloth(const X4MeshCloth&) = delete;
    X4MeshCloth& operator=(const X4MeshCloth&) = delete;

    // Copies what the cloth last wrote into the GPU buffers; false when
    // nothing could be uploaded. The plain record has no cloth behind it.
    virtual bool upload() { return false; }
    // One draw of the GPU buffers; false when nothing was drawn.
    virtual bool render() { return false; }
    // The cloth's world box as a pose at its centre and half extents; false
    // without a cloth.
    virtual bool get_bounds(Matrix4x3& /*pose*/, Vector3& /*half_extents*/) const { return false; }
    // The cloth back at rest where it was made, simulated again: its LOD was
    // pushed. False without a cloth (the marks stay).
    virtual bool reset() { return false; }
    // The cloth no longer simulated: its LOD was popped.
    virtual void stop() {}

    // The number log lines name this record by, in place of its address.
    uint32_t serial() const { return serial_; }

    // Not owned; cleared when the mesh is destroyed first.
    X4Mesh* mesh = nullptr;
    DynamicArray<Vector3> vertices;
    DynamicArray<uint32_t> indices;
    GpuBuffer vertex_buffer;
    GpuBuffer index_buffer;
    uint32_t flags = 0;

private:
    uint32_t serial_;
};

// One level of detail of one model element: vertex streams, an index list,
// sub-meshes with their materials and a skeleton, plus what it has on the GPU,
// the models' skinned copies and the instance groups drawing several models'
// copies at once.
//
// Items of DynamicArray move as bytes: every member does, and zero bytes are
// an empty mesh. Anim instances, groups and cloth records point back at their
// mesh, so a mesh that has any must stay where it is.
class X4Mesh {
public:
    static constexpr uint32_t kMeshOnGpu = 0x1;
    static constexpr uint32_t kMeshBad = 0x4;  // nothing to draw
    static constexpr uint32_t kMeshData = 0x8;
    static constexpr uint32_t kMeshSkinned = 0x10;

    // Release modes: bit 1 deallocates; kReleaseAll also frees every list.
    static constexpr int32_t kReleaseDeallocate = 2;
    static constexpr int32_t kReleaseAll = 3;

    X4Mesh() = default;
    // Frees everything still held (release with kReleaseAll); cloth records
    // still listed are left without a mesh.
    ~X4Mesh();
    X4Mesh(const X4Mesh&) = delete;
    X4Mesh& operator=(const X4Mesh&) = delete;

    // Streams, index buffer, then the anim instances and groups not yet on the
    // GPU. A stream that fails is removed and the others go on; a failed index
    // buffer marks the mesh bad for the rest of the run (logged once). The
    // model name and element only name the messages; either may be null.
    bool allocate(const char* model, const X4ModelElement* element);
    bool deallocate();
    // With mode bit 1, deallocates; with kReleaseAll, also clears the vertex
    // arrays (with keep_streams, only of streams without blend weights),
    // reports and frees requests, anim instances and groups, and frees the
    // streams, sub-meshes (their textures unloaded) and skeleton.
    void release(int32_t mode, bool keep_streams);
    // Sub-mesh k, or for k < 0 the first run of consecutive sub-meshes of
    // stream -(k + 1). Allocates when not on the GPU.
    bool draw(int32_t k);
    // Releases GPU data not drawn for the mesh cache time.
    void age_cache();
    void age_cache_at(double now);
    bool validate_materials();

    // Steps 2 and 3 of allocate: the streams, then the index buffer.
    bool allocate_streams(const char* model, const X4ModelElement* element);
    bool allocate_index_buffer(const char* model, const X4ModelElement* element);

    void remove_anim_instance(X4MeshAnimInstance* instance);

    // Joins the model's element to an instance group of this mesh, or queues
    // it until enough models share its key.
    void request_instance(Model& model, int32_t element_index);
    void leave_instance(Model& model, int32_t element_index);

    std::unique_ptr<X4MeshCloth> create_cloth_instance();
    bool push_cloth(X4MeshCloth* cloth);
    void remove_cloth(X4MeshCloth* cloth);

    // The largest vertex_count of the sub-meshes.
    int32_t max_sub_mesh_vertices() const;
    // The largest vertex count of the streams.
    int32_t max_stream_vertices() const;
    // What draw(k) draws; false when k names no sub-mesh or no run of a stream.
    bool draw_range(int32_t k, MeshDrawRange& range) const;
    // Streams and index buffer on the GPU (not the anim instances or groups);
    // false for a bad mesh or when they cannot be made.
    bool ensure_on_gpu();
    // Streams and index buffer off the GPU, the data kept.
    void release_gpu_data();

    // ---- run-time ----
    DynamicArray<Model*> requests;
    // Owned: destroyed by release (kReleaseAll) or remove_anim_instance.
    DynamicArray<X4MeshInstance*> instance_groups;
    DynamicArray<X4MeshAnimInstance*> anim_instances;
    // Not owned: the cloth code's.
    DynamicArray<X4MeshCloth*> cloth_instances;
    double last_use = 0.0;  // 0 or below: not stamped yet
    uint32_t mesh_flags = 0;
    GpuBuffer index_buffer;

    // ---- stored ----
    DynamicArray<X4SubMesh> sub_meshes;
    Matrix4x3 box_transform{};
    Matrix4x3 pivot_transform{};
    MeshBounds bounds;
    DynamicArray<X4MeshBone> bones;
    uint32_t bind_word_a = 0;
    uint32_t bind_word_b = 0;
    DynamicArray<Matrix4x3> bind_matrices;
    DynamicArray<MeshBoneLimit> bone_limits;
    uint32_t skeleton_tail = 0;
    // Owned; a slot may be empty (a stream that failed to allocate).
    MeshStreamArray streams;
    DynamicArray<uint32_t> indices;
};

template <>
struct is_byte_movable<X4Mesh> : std::true_type {};

namespace platform {
class GfxDevice;
}

// The render device's graphics device; none without one.
platform::GfxDevice* mesh_device();
// The time system's real clock, which stamps and ages GPU data; 0 without one.
double mesh_clock_now();
// An indexed triangle list from the vertex buffer with the index buffer,
// base vertex 0, after the pass state (fog), the current shaders and the
// state cache are committed. False without a render core or device, or
// when a buffer is not allocated or the device refuses.
bool draw_mesh_triangles(const GpuBuffer& vertices, const GpuBuffer& indices, int32_t vertex_count,
                         int32_t first_index, int32_t triangle_count);
