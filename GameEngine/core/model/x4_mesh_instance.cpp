/*
 * Draws a mesh in two ways that bypass its own vertex buffers: per-model copies skinned on the
 * CPU, and groups of placed copies merged into one buffer. For a skinned copy, update fills the
 * palette and rewrites the vertices, upload sends them to the GPU, and draw pairs them with the
 * mesh's index buffer. For groups, request_instance holds models back until enough share a key,
 * and the group's draw merges them on first use. A membership change drops the merged buffers, so
 * the next draw rebuilds them. In both classes kAllocated decides whether draw must allocate
 * first.
 */
#include "core/model/x4_mesh_instance.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_settings.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model_element.h"
#include "core/render/device/gpu_device_mode.h"
#include "core/render/resources/vertex_format.h"
#include "platform/gfx/gfx_constants.h"

namespace {

// Vertex data is a plain byte array, so memcpy moves the three 4-byte floats without assuming that
// the address is aligned for a float.
inline void load3(const uint8_t* at, float out[3]) {
    std::memcpy(out, at, 12);
}
inline void store3(uint8_t* at, const float v[3]) {
    std::memcpy(at, v, 12);
}

// x · row0 + y · row1 + z · row2 (+ position row when `point`).
inline void transform(const Matrix4x3& m, const float v[3], bool point, float out[3]) {
    out[0] = v[0] * m.x_axis.x + v[1] * m.y_axis.x + v[2] * m.z_axis.x;
    out[1] = v[0] * m.x_axis.y + v[1] * m.y_axis.y + v[2] * m.z_axis.y;
    out[2] = v[0] * m.x_axis.z + v[1] * m.y_axis.z + v[2] * m.z_axis.z;
    // Normals and binormals pass false here: they turn and scale with the matrix but must not
    // shift with its position. For position (10, 0, 0) and identity axes, the point (1, 2, 3)
    // becomes (11, 2, 3), while the direction (1, 2, 3) stays as it is.
    if (point) {
        out[0] += m.position.x;
        out[1] += m.position.y;
        out[2] += m.position.z;
    }
}

// Adds w · (M v) into out; a matrix outside the palette adds nothing.
inline void add_weighted(const Matrix4x3* palette, int32_t count, uint8_t index, float w, const float v[3],
                         bool point, float out[3]) {
    if (index >= count) return;
    float t[3];
    transform(palette[index], v, point, t);
    out[0] += w * t[0];
    out[1] += w * t[1];
    out[2] += w * t[2];
}

// The triple product of the three axis rows.
float determinant(const Matrix4x3& m) {
    // The sign tells whether the axes mirror: identity axes give 1, and the same axes with one row
    // negated give -1. The position row plays no part.
    const Vector3& a = m.x_axis;
    const Vector3& b = m.y_axis;
    const Vector3& c = m.z_axis;
    return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

int32_t copy_format(const X4MeshStream& source, bool substitute) {
    // With substitute set, the copy's format can differ from the mesh's, so code that fills a copy
    // looks up the source and target layouts separately and steps each by its own stride.
    return substitute ? vertex_format_layout(source.format()).substitute : source.format();
}

bool fixed_function(platform::GfxDevice& device) {
    return is_fixed_function_device(device);
}

const char* element_name_of(Model& model, int32_t element) {
    // An index outside the list gives an empty name, so error messages can be built before the
    // index has been checked, as push does for a model that is already a member.
    if (element < 0 || element >= model.elements.count()) return "";
    return model.elements[element].get_name();
}

}  // namespace

// Reads the mesh's unskinned vertices each time and never the previous result, so repeated updates
// do not accumulate error. Only position, first uv set and normal are written; the target's other
// components keep what copy_vertices put there.
void skin_mesh_stream(const X4MeshStream& source, const Matrix4x3* palette, int32_t palette_count,
                      X4MeshStream& target) {
    const VertexFormatLayout from = vertex_format_layout(source.format());
    const VertexFormatLayout to = vertex_format_layout(target.format());
    // Without both weights and indices there is nothing to blend, and the target keeps its present
    // contents.
    if (!from.has(kComponentBoneWeights) || !from.has(kComponentBoneIndices)) return;
    // The smaller count bounds the loop, so neither buffer is overrun if the two streams differ in
    // length.
    const int32_t count =
        target.vertex_count() < source.vertex_count() ? target.vertex_count() : source.vertex_count();
    const uint8_t* in = source.data();
    uint8_t* out = target.data();
    if (!in || !out) return;
    const bool normals = from.has(kComponentNormal) && to.has(kComponentNormal);
    const bool uv = from.has(kComponentUv0) && to.has(kComponentUv0);
    for (int32_t i = 0; i < count; ++i, in += from.stride, out += to.stride) {
        float weights[4];
        std::memcpy(weights, in + from.offset[kComponentBoneWeights], 16);
        const uint8_t* bone = in + from.offset[kComponentBoneIndices];
        float p[3];
        load3(in + from.offset[kComponentPosition], p);
        float result[3] = {0.0f, 0.0f, 0.0f};
        // The first weight is applied without a test, and the first zero after it ends the chain,
        // so used weights must be packed to the front. Weights 0.75, 0.25, 0, 0 give 0.75 of
        // bone[0]'s result plus 0.25 of bone[1]'s; with 0.5, 0, 0.5, 0 the third would not be
        // read. The sum is not rescaled, so weights are expected to add up to 1.
        add_weighted(palette, palette_count, bone[0], weights[0], p, true, result);
        if (weights[1] != 0.0f) {
            add_weighted(palette, palette_count, bone[1], weights[1], p, true, result);
            if (weights[2] != 0.0f) {
                add_weighted(palette, palette_count, bone[2], weights[2], p, true, result);
                if (weights[3] != 0.0f)
                    add_weighted(palette, palette_count, bone[3], weights[3], p, true, result);
            }
        }
        store3(out + to.offset[kComponentPosition], result);
        if (uv) std::memcpy(out + to.offset[kComponentUv0], in + from.offset[kComponentUv0], 8);
        if (!normals) continue;
        float n[3];
        load3(in + from.offset[kComponentNormal], n);
        float normal[3] = {0.0f, 0.0f, 0.0f};
        add_weighted(palette, palette_count, bone[0], weights[0], n, false, normal);
        if (weights[1] != 0.0f) {
            add_weighted(palette, palette_count, bone[1], weights[1], n, false, normal);
            if (weights[2] != 0.0f)
                add_weighted(palette, palette_count, bone[2], weights[2], n, false, normal);
        }
        // The blended normal is stored as summed, without being brought back to unit length.
        store3(out + to.offset[kComponentNormal], normal);
    }
}

// ---- anim instances ----

X4MeshAnimInstance::~X4MeshAnimInstance() {
    if (streams.empty()) return;
    log_error("Vertex stream in mesh anim_instance is allocated, deallocate first");
    // deallocate logs an error of its own when the flag is clear, so it is called only for a
    // finished allocation. The free below covers streams left without that flag.
    if (anim_flags & kAllocated) deallocate();
    streams.free();
}

bool X4MeshAnimInstance::allocate(const char* model, const X4ModelElement* element) {
    if (anim_flags & kAllocated) {
        log_error("Mesh anim_instance already allocated. Deallocate first");
        return true;
    }
    // The flag stays set on the early returns that follow, and draw refuses while it is set. It is
    // cleared only once copies exist or when the mesh's own allocation has completed this
    // instance.
    anim_flags |= kAllocating;
    // True here means only that there was nothing to do. kAllocated stays clear, which is why
    // update and draw test the flag as well as the result.
    if (!mesh || (mesh->mesh_flags & X4Mesh::kMeshBad) || mesh->streams.empty()) return true;
    if (!(mesh->mesh_flags & X4Mesh::kMeshOnGpu) && !mesh->allocate(model, element)) return false;
    // The mesh's allocation allocates its anim instances, this one included.
    if (anim_flags & kAllocated) return true;
    platform::GfxDevice* device = mesh_device();
    if (!device) return false;
    const bool substitute = fixed_function(*device);

    if (!streams.resize_exact(mesh->streams.count())) return false;
    int32_t made = 0;
    for (int32_t i = 0; i < mesh->streams.count(); ++i) {
        const X4MeshStream* source = mesh->streams[i].get();
        streams[i].reset();
        // Streams without bone weights get no copy. Their slot stays null, and draw then takes the
        // mesh's own stream for them.
        if (!source || !source->has_bone_weights()) continue;
        streams[i] = create_mesh_stream(source->vertex_count(), copy_format(*source, substitute));
        if (streams[i]) ++made;
    }
    if (made == 0) {
        streams.free();
        return false;
    }
    // The flags must change before the update call below: update calls allocate whenever
    // kAllocated is clear, so it would come straight back into this function.
    anim_flags &= ~kAllocating;
    anim_flags |= kAllocated;
    // Every copy starts as the mesh's vertices, so the components skinning
    // leaves alone (colours, further coordinate sets) are right from here on.
    update(nullptr, 0);
    for (int32_t i = 0; i < streams.count(); ++i) {
        // A copy that cannot get its buffer is dropped on its own. The instance still counts as
        // allocated, and that stream is drawn from the mesh's unskinned vertices.
        if (!streams[i] || streams[i]->allocate_gpu(*device, kGpuBufferDynamic)) continue;
        streams[i]->deallocate_gpu();
        streams[i].reset();
        log_error("Can't allocate mesh stream [%s:%i] : Removed", model ? model : "", i);
    }
    return true;
}

bool X4MeshAnimInstance::deallocate() {
    if (!(anim_flags & kAllocated)) {
        log_error("Can't deallocate mesh anim_instance: allocate first");
        return true;
    }
    // Buffers are given up before the streams that own them are freed. The palette is kept, so an
    // update after reallocation starts from the last known matrices.
    for (std::unique_ptr<X4MeshStream>& copy : streams) {
        if (copy) copy->deallocate_gpu();
    }
    streams.free();
    anim_flags &= ~kAllocated;
    return true;
}

// Changes only the vertices in memory; upload must follow before a draw can show them. A mesh that
// cannot be allocated also returns true, and false is left for a palette that cannot grow.
bool X4MeshAnimInstance::update(const Matrix4x3* bone_matrices, int32_t bone_count) {
    if (!(anim_flags & kAllocated)) {
        anim_flags |= kSkipSkinning;
        const bool allocated = allocate("", nullptr);
        anim_flags &= ~kSkipSkinning;
        if (!allocated || !(anim_flags & kAllocated)) return true;
    }
    const int32_t count = streams.count() < mesh->streams.count() ? streams.count() : mesh->streams.count();
    if (!bone_matrices || bone_count <= 0) {
        for (int32_t i = 0; i < count; ++i) {
            if (streams[i] && mesh->streams[i]) streams[i]->copy_vertices(*mesh->streams[i]);
        }
        return true;
    }
    const int32_t palette_count = mesh->bones.count();
    // The palette outlives the call. New slots start at identity, and a slot that receives no
    // matrix this time keeps the one from an earlier update.
    if (palette.count() != palette_count) {
        const int32_t old = palette.count();
        if (!palette.resize_exact(palette_count))
            return log_error("Can't grow the skinning palette to %i", palette_count);
        for (int32_t i = old; i < palette_count; ++i) palette[i] = kIdentityPose;
    }
    const int32_t bones = bone_count < palette_count ? bone_count : palette_count;
    for (int32_t j = 0; j < bones; ++j) {
        // Vertices refer to palette slots, not to positions in the mesh's bone list, so each
        // matrix is moved to its bone's slot. If bone 2 has slot 5, bone_matrices[2] goes to
        // palette[5].
        const int32_t slot = mesh->bones[j].palette_slot();
        if (slot >= 0 && slot < palette_count) palette[slot] = bone_matrices[j];
    }
    for (int32_t i = 0; i < count; ++i) {
        if (streams[i] && mesh->streams[i])
            skin_mesh_stream(*mesh->streams[i], palette.data(), palette_count, *streams[i]);
    }
    return true;
}

bool X4MeshAnimInstance::upload() {
    bool uploaded = true;
    for (std::unique_ptr<X4MeshStream>& copy : streams) {
        // The loop carries on after a failure so the remaining copies still reach the GPU.
        // Discarding the old buffer contents suits data that is replaced on each upload.
        if (copy && !copy->upload(platform::kLockDiscard)) uploaded = false;
    }
    return uploaded;
}

bool X4MeshAnimInstance::draw(int32_t k) {
    if (!mesh || (anim_flags & kAllocating)) return false;
    if (!(anim_flags & kAllocated) && (!allocate("", nullptr) || !(anim_flags & kAllocated))) return false;
    // The index buffer belongs to the mesh, so the mesh must be on the GPU even when the vertices
    // come from a copy. For the same reason its last_use is refreshed together with this one's.
    if (!mesh->ensure_on_gpu()) return false;
    const double now = mesh_clock_now();
    last_use = now;
    mesh->last_use = now;
    MeshDrawRange range;
    if (k < 0 || !mesh->draw_range(k, range)) return false;
    if (range.stream < 0 || range.stream >= mesh->streams.count()) return false;
    X4MeshStream* stream = range.stream < streams.count() ? streams[range.stream].get() : nullptr;
    if (!stream) stream = mesh->streams[range.stream].get();
    if (!stream) return false;
    return draw_mesh_triangles(stream->vertex_buffer, mesh->index_buffer, range.vertex_count,
                               range.first_index, range.triangle_count);
}

// ---- instance groups ----

bool build_merged_mesh(const X4Mesh& mesh, const Matrix4x3* transforms, int32_t count, bool substitute,
                       MeshStreamArray& streams, DynamicArray<uint32_t>& indices) {
    // Both outputs are emptied first, so results of an earlier merge never mix with this one. A
    // failure further down can leave them partly filled, and the caller has to free them.
    streams.free();
    indices.free();
    if (count <= 0 || !transforms) return log_error("Can't merge mesh instances: no members");
    // The product is taken in 64 bits because it can exceed an int32: 300,000 indices for 8,000
    // members make 2,400,000,000, above the limit of 2,147,483,647.
    const int64_t index_total = static_cast<int64_t>(mesh.indices.count()) * count;
    if (index_total > INT32_MAX || !indices.resize_exact(static_cast<int32_t>(index_total)))
        return log_error("Can't merge %i mesh instances: %i indices each", count, mesh.indices.count());
    if (!streams.resize_exact(mesh.streams.count()))
        return log_error("Can't merge %i mesh instances: %i streams", count, mesh.streams.count());

    for (const X4SubMesh& sub_mesh : mesh.sub_meshes) {
        if (sub_mesh.stream < 0 || sub_mesh.stream >= mesh.streams.count() || !mesh.streams[sub_mesh.stream])
            continue;
        if (sub_mesh.first_index < 0 || sub_mesh.index_count < 0 ||
            static_cast<int64_t>(sub_mesh.first_index) + sub_mesh.index_count > mesh.indices.count()) {
            log_error("Sub-mesh indices %i+%i lie outside the mesh's %i", sub_mesh.first_index,
                      sub_mesh.index_count, mesh.indices.count());
            continue;
        }
        // The vertex step between copies is the whole stream's count, not the sub-mesh's, because
        // the merged stream holds complete copies one after another.
        const uint32_t vertices = static_cast<uint32_t>(mesh.streams[sub_mesh.stream]->vertex_count());
        const uint32_t* source = mesh.indices.data() + sub_mesh.first_index;
        const int32_t triangles = sub_mesh.index_count / 3;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t offset = static_cast<uint32_t>(i) * vertices;
            // All copies of a sub-mesh lie side by side, so one draw covers them. With three
            // members, a sub-mesh at first_index 36 with 12 indices starts at 108, and its copies
            // at 108, 120 and 132. draw relies on this when it multiplies first_index by the
            // member count.
            uint32_t* target = indices.data() + static_cast<int64_t>(count) * sub_mesh.first_index +
                               static_cast<int64_t>(i) * sub_mesh.index_count;
            // Reversal swaps the first and last corner. With 100 vertices per copy, triangle 5, 6,
            // 7 of copy 2 becomes 207, 206, 205. Identity axes have determinant 1, so a plain
            // unmirrored placement is reversed and a mirrored one keeps the source order.
            const bool reverse = determinant(transforms[i]) > 0.0f;
            for (int32_t t = 0; t < triangles; ++t) {
                for (int32_t j = 0; j < 3; ++j)
                    target[3 * t + j] = source[3 * t + (reverse ? 2 - j : j)] + offset;
            }
            // Indices left over when the count is not a multiple of three are offset but not
            // reordered: of 7 indices, the last one is handled here.
            for (int32_t j = triangles * 3; j < sub_mesh.index_count; ++j) target[j] = source[j] + offset;
        }
    }

    for (int32_t s = 0; s < mesh.streams.count(); ++s) {
        const X4MeshStream* source = mesh.streams[s].get();
        if (!source) continue;
        const int64_t total = static_cast<int64_t>(source->vertex_count()) * count;
        if (total > INT32_MAX)
            return log_error("Can't merge %i mesh instances: %i vertices each", count,
                             source->vertex_count());
        streams[s] = create_mesh_stream(static_cast<int32_t>(total), copy_format(*source, substitute));
        X4MeshStream* merged = streams[s].get();
        // A stream with no vertices may have no data pointer; only a missing buffer for a non-zero
        // total is a failure.
        if (!merged || (total > 0 && !merged->data()))
            return log_error("Can't merge %i mesh instances: no room for %lli vertices", count,
                             static_cast<long long>(total));
        const VertexFormatLayout from = vertex_format_layout(source->format());
        const VertexFormatLayout to = vertex_format_layout(merged->format());
        const uint8_t* in_base = source->data();
        uint8_t* out = merged->data();
        for (int32_t i = 0; i < count; ++i) {
            const Matrix4x3& placement = transforms[i];
            const uint8_t* in = in_base;
            for (int32_t v = 0; v < source->vertex_count(); ++v, in += from.stride, out += to.stride) {
                // The target layout is the source's or a prefix of it: uv sets
                // and colour come along with the copy.
                std::memcpy(out, in, static_cast<size_t>(to.stride));
                float value[3];
                float placed[3];
                load3(in + from.offset[kComponentPosition], value);
                transform(placement, value, true, placed);
                store3(out + to.offset[kComponentPosition], placed);
                // Testing the target alone is enough, since its layout is the source's or a prefix
                // of it: whatever it has, the source has too.
                if (to.has(kComponentNormal)) {
                    load3(in + from.offset[kComponentNormal], value);
                    transform(placement, value, false, placed);
                    store3(out + to.offset[kComponentNormal], placed);
                }
                if (to.has(kComponentBinormal)) {
                    load3(in + from.offset[kComponentBinormal], value);
                    transform(placement, value, false, placed);
                    store3(out + to.offset[kComponentBinormal], placed);
                }
            }
        }
    }
    return true;
}

X4MeshInstance::~X4MeshInstance() {
    if (!streams.empty()) log_error("Release mesh instance streams before destructor");
    if (index_buffer.held()) log_error("Release mesh instance index stream before destructor");
    if (!members.empty()) log_error("Release mesh instance requests before destructor");
    streams.free();
    index_buffer.release();
    members.free();
}

bool X4MeshInstance::fits(int32_t member_count) const {
    if (!mesh) return false;
    // With a largest stream of 10,000 vertices, six members need 60,000 and fit, while seven need
    // 70,000 and do not. The multiplication is done in 64 bits so a large mesh cannot wrap around
    // and appear to fit.
    return static_cast<int64_t>(member_count) * mesh->max_stream_vertices() <= kMaxBufferVertices;
}

bool X4MeshInstance::push(Model& model, int32_t element_index) {
    for (Model* member : members) {
        if (member == &model)
            return log_error("Can't PUSH instance model [%s] element [%s]: Already instanced",
                             model.get_name(), element_name_of(model, element_index));
    }
    if (element_index < 0 || element_index >= model.elements.count())
        return log_error("Can't PUSH instance model [%s] element %i: no such element", model.get_name(),
                         element_index);
    // 16-bit indices reach 65,535 merged vertices; past that the model draws on its own.
    if (!fits(members.count() + 1)) return false;
    if (!members.append(&model)) return false;
    model.elements[element_index].flags |= ModelElement::kStaticInstance;
    // The merged buffers hold the old set of members, while draw multiplies by the current count,
    // so they must go before the next draw.
    if (group_flags & kAllocated) deallocate();
    if (mesh &&
        static_cast<int64_t>(members.count() + 1) * mesh->max_sub_mesh_vertices() >= kMaxBufferVertices)
        group_flags |= kFull;
    return true;
}

bool X4MeshInstance::remove(Model& model, int32_t element_index) {
    for (int32_t i = 0; i < members.count(); ++i) {
        if (members[i] != &model) continue;
        members.remove_at(i);
        if (members.empty()) members.free();
        if (element_index >= 0 && element_index < model.elements.count())
            model.elements[element_index].flags &= ~ModelElement::kStaticInstance;
        if (group_flags & kAllocated) deallocate();
        // One member fewer may leave room again, so the group is open to new requests whatever its
        // size was.
        group_flags &= ~kFull;
        return true;
    }
    return false;
}

// Merges from the mesh's vertices and indices in memory, so kMeshData must be set. kAllocated is
// set only at the very end; after a failure the next draw tries again.
bool X4MeshInstance::allocate() {
    if (group_flags & kAllocated) {
        log_error("Mesh instance already allocated. Deallocate first");
        return true;
    }
    if (!mesh || (mesh->mesh_flags & X4Mesh::kMeshBad) || mesh->streams.empty()) return true;
    platform::GfxDevice* device = mesh_device();
    if (!(mesh->mesh_flags & X4Mesh::kMeshData) || !device || members.empty()) return false;

    DynamicArray<Matrix4x3> transforms;
    if (!transforms.resize_exact(members.count())) return false;
    for (int32_t i = 0; i < members.count(); ++i) {
        // A member without a world matrix is still merged, at identity, because the merged layout
        // and draw both count every member.
        if (!members[i]->element_world_matrix(element, transforms[i])) transforms[i] = kIdentityPose;
    }
    DynamicArray<uint32_t> merged_indices;
    if (!build_merged_mesh(*mesh, transforms.data(), members.count(), fixed_function(*device), streams,
                           merged_indices)) {
        streams.free();
        return false;
    }
    for (std::unique_ptr<X4MeshStream>& merged : streams) {
        if (merged && !merged->create_vertex_buffer(*device, kGpuBufferDynamic)) {
            streams.free();
            return log_system_error("D3DSTREAM: Can't allocate mesh");
        }
    }
    if (!index_buffer.allocate_index_buffer(merged_indices.count(), *device) ||
        !index_buffer.fill_indices(merged_indices.data())) {
        log_system_error("Create BAD mesh [%s.%s]", members[0]->get_name(),
                         element_name_of(*members[0], element));
        // Marking the mesh bad stops further attempts: later calls return true at the check near
        // the top, without setting kAllocated, and draw then gives up.
        mesh->mesh_flags |= X4Mesh::kMeshBad;
        index_buffer.release();
        streams.free();
        return false;
    }
    for (std::unique_ptr<X4MeshStream>& merged : streams) {
        if (!merged) continue;
        if (!merged->upload(0)) {
            deallocate_buffers();
            return log_system_error("D3DSTREAM: Can't update mesh data to GPU");
        }
        merged->on_gpu = true;
    }
    group_flags |= kAllocated;
    return true;
}

void X4MeshInstance::deallocate_buffers() {
    for (std::unique_ptr<X4MeshStream>& merged : streams) {
        if (merged) merged->deallocate_gpu();
    }
    streams.free();
    index_buffer.release();
}

bool X4MeshInstance::deallocate() {
    if (!(group_flags & kAllocated)) return log_error("Can't deallocate mesh instance: allocate first");
    deallocate_buffers();
    group_flags &= ~kAllocated;
    return true;
}

bool X4MeshInstance::draw(int32_t k) {
    if (!mesh) return false;
    // allocate returns true for a bad or empty mesh without creating buffers, so the flag is
    // tested again after it.
    if (!(group_flags & kAllocated) && (!allocate() || !(group_flags & kAllocated))) return false;
    last_use = mesh_clock_now();
    if (k < 0 || k >= mesh->sub_meshes.count()) return false;
    const X4SubMesh& sub_mesh = mesh->sub_meshes[k];
    if (sub_mesh.stream < 0 || sub_mesh.stream >= streams.count() || !streams[sub_mesh.stream]) return false;
    const int32_t n = members.count();
    return draw_mesh_triangles(streams[sub_mesh.stream]->vertex_buffer, index_buffer,
                               sub_mesh.vertex_count * n, sub_mesh.first_index * n,
                               sub_mesh.triangle_count * n);
}

// ---- joining and leaving groups ----

void X4Mesh::request_instance(Model& model, int32_t element_index) {
    // A negative setting turns grouping off, and leave_instance tests the same value so that it
    // does not report models that were never registered.
    const int32_t min_members = model_settings().min_instances_per_group;
    if (min_members < 0) return;
    if (element_index < 0 || element_index >= model.elements.count()) {
        log_error("Can't request mesh instance for model [%s]: no element %i", model.get_name(),
                  element_index);
        return;
    }
    InstancingKey key;
    model.get_instancing_key(model.elements[element_index], key);
    // Existing groups are tried before the waiting list. If a group refuses the model for lack of
    // room, the search goes on with the next one.
    for (X4MeshInstance* group : instance_groups) {
        if (!(group->group_flags & X4MeshInstance::kFull) && group->key == key &&
            group->element == element_index && group->push(model, element_index))
            return;
    }
    for (Model* waiting : requests) {
        if (waiting == &model) return;
    }

    DynamicArray<Model*> matching;
    for (Model* waiting : requests) {
        // The waiting model may have fewer elements than the one asking, so the index is checked
        // before its key is built.
        if (element_index >= waiting->elements.count()) continue;
        InstancingKey other;
        waiting->get_instancing_key(waiting->elements[element_index], other);
        if (other == key) matching.append(waiting);
    }
    // The asking model counts as one member. With a minimum of 3, two matching models must already
    // be waiting; with a minimum of 0 or 1 a group is made at once.
    if (matching.count() < min_members - 1) {
        requests.append(&model);
        return;
    }

    auto group = std::make_unique<X4MeshInstance>(this, key, element_index);
    if (!group->push(model, element_index)) return;
    X4MeshInstance* made = group.get();
    if (!instance_groups.append(group.release())) {
        // Ownership has already left the unique_ptr, so the group is deleted by hand. remove comes
        // first to clear the element's kStaticInstance flag and empty the member list, which the
        // destructor would otherwise report.
        made->remove(model, element_index);
        delete made;
        return;
    }
    for (Model* waiting : matching) {
        // A model leaves the waiting list only after it has joined. When the group refuses one,
        // that model and those after it keep waiting for a later group.
        if (!made->push(*waiting, element_index)) break;
        for (int32_t i = 0; i < requests.count(); ++i) {
            if (requests[i] == waiting) {
                requests.remove_at(i);
                break;
            }
        }
    }
    if (requests.empty()) requests.free();
}

void X4Mesh::leave_instance(Model& model, int32_t element_index) {
    if (model_settings().min_instances_per_group < 0) return;
    // The waiting list is searched first; a model found there has no group to leave, so no flags
    // or buffers need changing.
    for (int32_t i = 0; i < requests.count(); ++i) {
        if (requests[i] != &model) continue;
        requests.remove_at(i);
        if (requests.empty()) requests.free();
        return;
    }
    for (int32_t i = 0; i < instance_groups.count(); ++i) {
        X4MeshInstance* group = instance_groups[i];
        if (!group->remove(model, element_index)) continue;
        // By this point remove has released the buffers and emptied the member list, so the last
        // member's departure can delete the group without the destructor reporting leftovers.
        if (group->members.empty()) {
            instance_groups.remove_at(i);
            if (instance_groups.empty()) instance_groups.free();
            delete group;
        }
        return;
    }
    log_error("Unregistered mesh instance for model [%s] element [%s]: Failed POP from instancing list",
              model.get_name(), element_name_of(model, element_index));
}
