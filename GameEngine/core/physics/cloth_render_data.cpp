/*
 * Carries a simulated cloth's output to the screen. prepare_receive_buffers() hands the physics
 * layer raw pointers into this object's arrays and counters; the cloth then writes positions,
 * normals, indices and counts straight into them. upload() copies what was written into GPU
 * buffers when the dirty flags are set or a buffer is missing, and render() draws from the counts
 * stored by that upload. The arrays and the object itself must therefore stay in place for as long
 * as a cloth is attached.
 */
#include "core/physics/cloth_render_data.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/vertex_format.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/physics/physics_cloth.h"

// upload() copies render vertices as raw bytes, so a differing stride would shift every vertex
// after the first.
static_assert(vertex_format_stride(ClothRenderData::kVertexFormat) == sizeof(ClothRenderVertex),
              "the cloth's vertex format reads whole render vertices");
static_assert(vertex_format_layout(ClothRenderData::kVertexFormat).offset[kComponentUv0] ==
                  offsetof(ClothRenderVertex, extra),
              "the four floats are the vertex's coordinate sets");

ClothRenderData::ClothRenderData() = default;

ClothRenderData::~ClothRenderData() {
    destroy();
}

// For 100 vertices and 180 triangles this makes room for 300 render vertices, 300 parent indices
// and 540 indices. When an array cannot grow, it returns before `out` is touched.
bool ClothRenderData::prepare_receive_buffers(platform::phys::MeshData& out,
                                              const DynamicArray<RigitClothVertex>& cloth_vertices,
                                              const DynamicArray<RigitClothTriangle>& cloth_triangles) {
    const int32_t n = cloth_vertices.count();
    const int32_t m = cloth_triangles.count();
    if (!render_vertices.resize_exact(3 * n) || !indices.resize_exact(3 * m) ||
        !parent_indices.resize_exact(3 * n)) {
        return log_error("Can't allocate cloth receive buffers for %i vertices and %i triangles", n, m);
    }
    source_vertex_count = static_cast<uint32_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < 4; ++k) render_vertices[i].extra[k] = cloth_vertices[i].render[k];
    }

    out.vertex_positions_begin = &render_vertices.data()->position;
    out.vertex_normals_begin = &render_vertices.data()->normal;
    // The stride steps over the whole 40-byte vertex, so the simulation's writes leave the extra
    // floats between them intact.
    out.vertex_position_byte_stride = sizeof(ClothRenderVertex);
    out.vertex_normal_byte_stride = sizeof(ClothRenderVertex);
    out.max_vertices = static_cast<uint32_t>(3 * n);
    // The cloth reports its counts through pointers to members, which upload() reads later.
    out.num_vertices_ptr = &vertex_count;
    out.indices_begin = indices.data();
    out.index_byte_stride = sizeof(uint32_t);
    out.max_indices = static_cast<uint32_t>(3 * m);
    out.num_indices_ptr = &index_count;
    out.parent_indices_begin = parent_indices.data();
    out.parent_index_byte_stride = sizeof(uint32_t);
    out.max_parent_indices = static_cast<uint32_t>(3 * n);
    out.num_parent_indices_ptr = &parent_index_count;
    out.dirty_buffer_flags_ptr = &dirty_flags;

    // With no GPU buffers yet, zero counts make upload() return false until the cloth has written
    // something.
    vertex_count = 0;
    index_count = 0;
    parent_index_count = 0;
    dirty_flags = 0;
    return true;
}

bool ClothRenderData::upload() {
    const bool on_gpu = vertex_buffer.held() && index_buffer.held();
    if (on_gpu && dirty_flags == 0) return true;
    if (vertex_count == 0 || index_count == 0) return false;
    // The cloth never writes beyond the room it was given.
    if (vertex_count > static_cast<uint32_t>(render_vertices.count()) ||
        index_count > static_cast<uint32_t>(indices.count()))
        return log_error("Cloth render data [%08X] holds %u vertices and %u indices beyond its buffers",
                         serial(), vertex_count, index_count);
    platform::GfxDevice* device = mesh_device();
    if (!device) return false;
    // Allocated at full capacity, so a cloth that gains vertices by tearing needs no new buffer.
    if (!vertex_buffer.held() &&
        !vertex_buffer.allocate_vertex_buffer(render_vertices.count(), *device, sizeof(ClothRenderVertex),
                                              kVertexFormat, kGpuBufferDynamic))
        return false;
    if (!index_buffer.held() && !index_buffer.allocate_index_buffer(indices.count(), *device)) return false;
    // Both buffers keep their full size; their counts say what was written,
    // and only that much is sent.
    const size_t vertex_bytes = sizeof(ClothRenderVertex) * vertex_count;
    // Discarding drops the old contents, so the copy starts at 0 and covers every vertex in use:
    // 120 vertices send 4800 bytes.
    void* to = vertex_buffer.lock_range(platform::kLockDiscard, 0, static_cast<uint32_t>(vertex_bytes));
    if (!to) return false;
    std::memcpy(to, render_vertices.data(), vertex_bytes);
    vertex_buffer.unlock();
    vertex_buffer.count = static_cast<int32_t>(vertex_count);
    // The cloth writes its triangles again every step though they rarely
    // change: the same ones are not sent again.
    if (!on_gpu || index_buffer.count != static_cast<int32_t>(index_count) || !indices_on_gpu()) {
        index_buffer.count = static_cast<int32_t>(index_count);
        if (!index_buffer.fill_indices(indices.data())) {
            // Stale indices would name vertices that are no longer there.
            index_buffer.release();
            // The dirty flags stay set and the index buffer is no longer held, so the next call
            // tries again in full.
            return false;
        }
    }
    // Cleared only once both buffers are up to date; an earlier failure leaves the new data
    // pending.
    dirty_flags = 0;
    return true;
}

bool ClothRenderData::indices_on_gpu() const {
    const platform::IndexBuffer* gpu = index_buffer.index_buffer();
    // Indices take two bytes each on the GPU, so this check keeps the loop inside the buffer.
    if (!gpu || gpu->size() < 2 * index_count) return false;
    const uint8_t* bytes = gpu->bytes().data();
    for (uint32_t i = 0; i < index_count; ++i) {
        // Joins the low byte and the high byte: 0x2C and 0x01 give 300.
        const uint32_t held = bytes[2 * i] | (static_cast<uint32_t>(bytes[2 * i + 1]) << 8);
        if (held != indices[static_cast<int32_t>(i)]) return false;
    }
    return true;
}

bool ClothRenderData::render() {
    if (flags & kHidden) return false;
    if (!vertex_buffer.held() || !index_buffer.held()) return false;
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->device()) return false;
    // Uses the uploaded counts, since the cloth may have changed its own counters since then. 540
    // indices draw 180 triangles.
    return draw_mesh_triangles(vertex_buffer, index_buffer, vertex_buffer.count, 0, index_buffer.count / 3);
}

bool ClothRenderData::get_bounds(Matrix4x3& pose, Vector3& half_extents) const {
    if (!cloth) return false;
    const platform::phys::Bounds3 box = cloth->get_world_bounds();
    const platform::phys::Vec3& low = box.min;
    const platform::phys::Vec3& high = box.max;
    matrix4x3_init_diagonal(pose, 1);
    // The middle and half the span on each axis: from -1 to 3 gives centre 1 and half extent 2.
    pose.position = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    half_extents = {(high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f, (high.z - low.z) * 0.5f};
    return true;
}

bool ClothRenderData::reset() {
    if (!cloth) return false;
    cloth->reset_particles();
    // A cloth put to sleep by stop() would otherwise not move on from its reset state.
    cloth->wake_up();
    flags &= ~kResetMarks;
    return true;
}

void ClothRenderData::stop() {
    if (cloth) cloth->put_to_sleep();
}

// The receive arrays stay, so the cloth can go on writing and a later upload() makes new GPU
// buffers.
bool ClothRenderData::release_buffers() {
    vertex_buffer.release();
    index_buffer.release();
    if (mesh) mesh->remove_cloth(this);
    return true;
}

// Pointers given out by prepare_receive_buffers() dangle after this, so the cloth must have
// stopped writing.
void ClothRenderData::free_arrays() {
    render_vertices.free();
    indices.free();
    parent_indices.free();
}

void ClothRenderData::destroy() {
    // Clearing the flag also keeps the destructor from logging again after an explicit destroy().
    if (attached()) {
        log_error("Deattach cloth render data [%08X]from physX before delete", serial());
        // Its buffers are gone, so no cloth may write into them any more.
        flags &= ~kAttached;
    }
    free_arrays();
    index_buffer.release();
    vertex_buffer.release();
}
