#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/x4_mesh_stream.h"

class Model;
class X4Mesh;
struct X4ModelElement;

// Stream arrays own their streams; a unique_ptr moves as its one pointer and
// reads as empty when zero.
template <>
struct is_byte_movable<std::unique_ptr<X4MeshStream>> : std::true_type {};

using MeshStreamArray = DynamicArray<std::unique_ptr<X4MeshStream>>;

// What makes two placed copies of one element drawable as one: the element's
// texture set, the first area of the model's visible-set list for it (-1
// none) and the name of its light set ("UNDEFINED" without one).
struct InstancingKey {
    int32_t texture_set = 0;
    int32_t area = -1;
    Name128 light_set;

    bool operator==(const InstancingKey& other) const {
        return texture_set == other.texture_set && area == other.area && light_set == other.light_set;
    }
    bool operator!=(const InstancingKey& other) const { return !(*this == other); }
};

// One model's copies of a mesh's skinned streams, skinned on the CPU and
// drawn instead of the mesh's own. Owned by the mesh (X4Mesh::anim_instances);
// the model element code creates it and the mesh destroys it.
class X4MeshAnimInstance {
public:
    static constexpr uint32_t kAllocated = 0x1;
    static constexpr uint32_t kAllocating = 0x2;    // allocation started and not finished
    static constexpr uint32_t kSkipSkinning = 0x4;  // allocating from update: no first skinning

    explicit X4MeshAnimInstance(X4Mesh* owner = nullptr) : mesh(owner) {}
    // Reports and deallocates copies still held.
    ~X4MeshAnimInstance();
    X4MeshAnimInstance(const X4MeshAnimInstance&) = delete;
    X4MeshAnimInstance& operator=(const X4MeshAnimInstance&) = delete;

    // Copies of the mesh's streams that carry blend weights (in the
    // fixed-function substitute format on a device without shaders), on the
    // GPU. False when no stream needs a copy or the mesh cannot be allocated;
    // true with nothing done for a bad or empty mesh.
    bool allocate(const char* model, const X4ModelElement* element);
    bool deallocate();
    // Skins every copy with the bone matrices, in the order of the mesh's
    // bones (bone_count of them); none copies the mesh's vertices unchanged.
    // Bones beyond bone_count, palette slots beyond the mesh's bone count and
    // vertex bone indices outside the palette are skipped.
    bool update(const Matrix4x3* bone_matrices, int32_t bone_count);
    // Sub-mesh k from this instance's copy of its stream (the mesh's own
    // stream where there is no copy), with the mesh's index buffer.
    bool draw(int32_t k);
    // Every copy's vertices to its buffer; false when one fails.
    bool upload();

    X4Mesh* mesh = nullptr;
    // By mesh stream index; empty where the stream needs no copy.
    MeshStreamArray streams;
    double last_use = 0.0;
    uint32_t anim_flags = 0;
    // The palette of the last update, one entry per mesh bone.
    DynamicArray<Matrix4x3> palette;
};

// An instance group: the members' copies of one mesh merged into one set of
// streams and one index list, each member placed by its element transform,
// drawn in one call per sub-mesh. Owned by the mesh (X4Mesh::instance_groups).
class X4MeshInstance {
public:
    static constexpr uint32_t kAllocated = 0x1;
    static constexpr uint32_t kFull = 0x2;

    X4MeshInstance(X4Mesh* owner, const InstancingKey& group_key, int32_t element_index)
        : mesh(owner), key(group_key), element(element_index) {}
    // Reports and frees what is still held.
    ~X4MeshInstance();
    X4MeshInstance(const X4MeshInstance&) = delete;
    X4MeshInstance& operator=(const X4MeshInstance&) = delete;

    // Adds the model and marks its element drawn through the group (0x400).
    // Refused when the model is already a member, or when the merged vertices
    // would pass 65,535 (the model then stays standalone).
    bool push(Model& model, int32_t element_index);
    // False when the model is not a member.
    bool remove(Model& model, int32_t element_index);
    // Merges the members' copies and puts them on the GPU; true with nothing
    // done for a bad or empty mesh, false without mesh data or device.
    bool allocate();
    bool deallocate();
    // The merged streams and the index buffer freed, flags untouched.
    void deallocate_buffers();
    // Sub-mesh k for every member at once.
    bool draw(int32_t k);

    // Whether member_count copies of the mesh's largest stream stay within
    // the 65,535 vertices 16-bit indices reach.
    bool fits(int32_t member_count) const;

    X4Mesh* mesh = nullptr;
    InstancingKey key;
    // The element of the members' model data this group draws.
    int32_t element = -1;
    GpuBuffer index_buffer;
    MeshStreamArray streams;
    double last_use = -1.0;
    uint32_t group_flags = 0;
    DynamicArray<Model*> members;
};

// Builds the merged streams and index list of `count` placed copies of the
// mesh, copy i placed by transforms[i]. Stream slots are created in the
// mesh's format, or its fixed-function substitute when `substitute` is set;
// a mesh stream slot that is empty stays empty. A triangle of a copy whose
// transform has a positive determinant is written in reverse order. False
// (with a logged reason) when the mesh has no data or storage cannot be had.
bool build_merged_mesh(const X4Mesh& mesh, const Matrix4x3* transforms, int32_t count, bool substitute,
                       MeshStreamArray& streams, DynamicArray<uint32_t>& indices);

// Skins one copy stream from its mesh stream with a palette of palette_count
// matrices: positions by up to four weights, normals by the first three.
// Vertex bone indices at or above palette_count contribute nothing.
void skin_mesh_stream(const X4MeshStream& source, const Matrix4x3* palette, int32_t palette_count,
                      X4MeshStream& target);
