#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_mesh.h"
#include "core/physics/physics_rigit.h"

namespace platform::phys {
class Cloth;
struct MeshData;
}  // namespace platform::phys

// One vertex a cloth writes back: position and normal from the simulation,
// then four floats carried over from the cloth vertex record (texture
// coordinates and the like).
struct ClothRenderVertex {
    Vector3 position;
    Vector3 normal;
    float extra[4];
};
static_assert(sizeof(ClothRenderVertex) == 40, "a cloth render vertex is 40 bytes");

// The bridge between a simulated cloth and the element mesh drawing it: the
// receive buffers the physics layer fills after each step (three times the
// cloth's vertex and triangle counts, so that tearing has room), and the mesh
// record's GPU buffers that the model's mesh code uploads them into. It sits
// in its mesh's cloth list as that mesh's cloth record.
//
// The 40-byte render vertices are `render_vertices`: the mesh record's own
// `vertices` name is taken by its position list.
class ClothRenderData : public X4MeshCloth {
public:
    // Bit 0: the cloth of the physics layer writes into these buffers.
    static constexpr uint32_t kAttached = 0x1;
    // Bit 9: not drawn.
    static constexpr uint32_t kHidden = 0x200;
    // The vertex format drawing a render vertex: position, normal and its
    // four floats as two coordinate sets (normal 4 + lightmap set 12).
    static constexpr int32_t kVertexFormat = 16;

    ClothRenderData();
    // Logs when still attached, then frees everything (destroy).
    ~ClothRenderData();
    ClothRenderData(const ClothRenderData&) = delete;
    ClothRenderData& operator=(const ClothRenderData&) = delete;

    // Sizes the buffers for the cloth vertices and triangles, copies the
    // vertices' four extra floats and describes the buffers in `out` for the
    // cloth to write into. False only when the room cannot be allocated.
    bool prepare_receive_buffers(platform::phys::MeshData& out,
                                 const DynamicArray<RigitClothVertex>& cloth_vertices,
                                 const DynamicArray<RigitClothTriangle>& cloth_triangles);
    // Copies the receive buffers into the GPU buffers (made on first use, as
    // large as the receive buffers) when the cloth wrote since the last
    // upload or nothing is on the GPU yet; afterwards the vertex buffer's
    // count is the vertices and the index buffer's the indices written. Only
    // the vertices written are sent, and the indices only when they changed.
    // False without a device, with nothing written, or when a buffer fails.
    bool upload() override;
    // One indexed draw of what the GPU buffers hold; false when hidden, when a
    // buffer or the device is missing, or when the draw fails.
    bool render() override;
    // The cloth's world box as an identity pose at its centre and half
    // extents; false without a cloth.
    bool get_bounds(Matrix4x3& pose, Vector3& half_extents) const override;
    // Puts the cloth's particles back at rest where it was made, wakes it and
    // clears the reset marks; false without a cloth.
    bool reset() override;
    // Puts the cloth to sleep.
    void stop() override;
    // Releases both GPU buffers and leaves the mesh's cloth list.
    bool release_buffers();
    void free_arrays();
    // The step before deletion (the destructor runs it): logs once when still
    // attached, then frees the arrays and the GPU buffers.
    void destroy();

    bool attached() const { return (flags & kAttached) != 0; }
    // Whether the index buffer holds the first `index_count` indices already.
    bool indices_on_gpu() const;

    DynamicArray<ClothRenderVertex> render_vertices;
    DynamicArray<uint32_t> parent_indices;
    uint32_t vertex_count = 0;
    uint32_t source_vertex_count = 0;
    uint32_t index_count = 0;
    uint32_t parent_index_count = 0;
    uint32_t dirty_flags = 0;
    // Not owned: the physics scene's.
    platform::phys::Cloth* cloth = nullptr;
};
