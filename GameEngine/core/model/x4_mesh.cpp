/*
 * Manages a mesh's GPU data from upload to drawing, ageing and teardown. Drawing passes through
 * ensure_on_gpu, which uploads streams and indices on demand, then turns a sub-mesh number or a
 * negative stream code into one indexed draw. The on-GPU and bad bits of mesh_flags steer this
 * path: the first skips the upload, the second blocks it. Each draw stamps last_use, which the
 * ageing pass compares with the cache time before dropping GPU data that can be rebuilt from the
 * arrays still held. Skinned copies and instance groups are owned here, while cloth records are
 * only linked both ways, so whichever side dies first must unlink the other.
 */
#include "core/model/x4_mesh.h"

#include <atomic>

#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/model/model_settings.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model_element.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "platform/gfx/gfx_device.h"

namespace {

const char* element_name(const X4ModelElement* element) {
    return element ? element->name.c_str() : "";
}

// The first serial is 1. The atomic increment keeps numbers distinct even when records are made on
// several threads.
uint32_t next_cloth_serial() {
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

}  // namespace

platform::GfxDevice* mesh_device() {
    RenderDevice* device = RenderDevice::instance();
    return device ? device->device() : nullptr;
}

// With no time system every stamp and every "now" is 0, so the ageing pass sees an age of 0 and
// releases nothing.
double mesh_clock_now() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->real_clock.time : 0.0;
}

bool draw_mesh_triangles(const GpuBuffer& vertices, const GpuBuffer& indices, int32_t vertex_count,
                         int32_t first_index, int32_t triangle_count) {
    RenderCore* core = RenderCore::instance();
    if (!core) return false;
    RenderStateCache& cache = core->state_cache();
    platform::GfxDevice* device = cache.device();
    if (!device) return false;
    if (!cache.set_vertex_stream(vertices) || !cache.set_indices(indices)) return false;
    // The pass state carries the fog; the current shaders are made and committed with it.
    core->apply_shaders_and_commit(false);
    return platform::succeeded(device->draw_indexed_primitive(
        platform::kPrimitiveTriangleList, 0, 0, static_cast<uint32_t>(vertex_count),
        static_cast<uint32_t>(first_index), static_cast<uint32_t>(triangle_count)));
}

X4MeshCloth::X4MeshCloth() : serial_(next_cloth_serial()) {}

// The mesh pointer is null when the mesh went first, because ~X4Mesh clears it in each listed
// record.
X4MeshCloth::~X4MeshCloth() {
    if (mesh) mesh->remove_cloth(this);
}

X4Mesh::~X4Mesh() {
    release(kReleaseAll, false);
    // Must follow release, which still walks this list to drop the cloth buffers. Clearing the
    // pointer stops a surviving record's destructor from calling into the destroyed mesh.
    for (X4MeshCloth* cloth : cloth_instances) cloth->mesh = nullptr;
}

// Only the mesh's own streams and indices decide the result: a copy or group that fails is logged
// and the mesh still counts as allocated. Items already allocated are skipped, so a repeated call
// fills in just what is absent.
bool X4Mesh::allocate(const char* model, const X4ModelElement* element) {
    if ((mesh_flags & kMeshBad) || streams.empty()) return false;
    if (!allocate_streams(model, element)) return false;
    if (!allocate_index_buffer(model, element)) return false;
    mesh_flags |= kMeshOnGpu;
    for (X4MeshAnimInstance* instance : anim_instances) {
        if (!(instance->anim_flags & X4MeshAnimInstance::kAllocated) && !instance->allocate(model, element))
            log_error("Fail to allocate mesh anim_instance");
    }
    for (X4MeshInstance* group : instance_groups) {
        if (!(group->group_flags & X4MeshInstance::kAllocated) && !group->allocate())
            log_error("Fail to allocate mesh instance");
    }
    return true;
}

bool X4Mesh::allocate_streams(const char* model, const X4ModelElement*) {
    platform::GfxDevice* device = mesh_device();
    if (!device) return false;
    for (int32_t i = 0; i < streams.count(); ++i) {
        X4MeshStream* stream = streams[i].get();
        if (!stream || stream->on_gpu) continue;
        uint8_t usage = 0;
        for (const X4SubMesh& sub_mesh : sub_meshes) {
            // One sub-mesh asking for a dynamic buffer is enough to make the whole stream dynamic,
            // since all its sub-meshes share that buffer.
            if (sub_mesh.stream == i && sub_mesh.material.params.dynamic_stream > 0)
                usage = kGpuBufferDynamic;
        }
        if (stream->allocate_gpu(*device, usage)) continue;
        // Only this stream goes: its sub-meshes stop drawing, the rest of the mesh draws on.
        stream->deallocate_gpu();
        // The slot is emptied rather than removed because sub-meshes refer to streams by index. If
        // stream 1 of 3 fails, sub-meshes of stream 2 still find theirs, and draw refuses the
        // empty slot.
        streams[i].reset();
        log_error("Can't allocate mesh stream [%s:%i] : Removed", model ? model : "", i);
    }
    return true;
}

bool X4Mesh::allocate_index_buffer(const char* model, const X4ModelElement* element) {
    if (index_buffer.held()) return true;
    platform::GfxDevice* device = mesh_device();
    if (!device) return false;
    if (!index_buffer.allocate_index_buffer(indices.count(), *device) ||
        !index_buffer.fill_indices(indices.data())) {
        log_system_error("Create BAD mesh [%s.%s]", model ? model : "NULL", element_name(element));
        // deallocate clears the on-GPU bit but not this one, so later draws stop in ensure_on_gpu
        // instead of retrying the upload and logging again.
        mesh_flags |= kMeshBad;
        deallocate();
        return false;
    }
    return true;
}

// Leaves skinned copies, groups and cloth buffers alone, which lets the ageing pass drop the
// mesh's own buffers while copies still in use stay.
void X4Mesh::release_gpu_data() {
    for (std::unique_ptr<X4MeshStream>& stream : streams) {
        if (stream) stream->deallocate_gpu();
    }
    index_buffer.release();
    mesh_flags &= ~kMeshOnGpu;
}

bool X4Mesh::deallocate() {
    release_gpu_data();
    for (X4MeshAnimInstance* instance : anim_instances) {
        // An instance that never allocated has nothing to give back.
        if ((instance->anim_flags & X4MeshAnimInstance::kAllocated) && !instance->deallocate())
            log_error("Fail to deallocate mesh anim_instance");
    }
    for (X4MeshInstance* group : instance_groups) {
        if ((group->group_flags & X4MeshInstance::kAllocated) && !group->deallocate())
            log_error("Fail to deallocate mesh instance");
    }
    // A cloth's next upload makes its buffers again; held, they would keep the
    // device from being reset.
    for (X4MeshCloth* cloth : cloth_instances) {
        cloth->vertex_buffer.release();
        cloth->index_buffer.release();
    }
    return true;
}

void X4Mesh::release(int32_t mode, bool keep_streams) {
    // Mode 2 stops after deallocating, and mode 3 contains bit 2, so it deallocates first and then
    // goes on. Mode 1 does neither.
    if (mode & kReleaseDeallocate) deallocate();
    if (mode != kReleaseAll) return;

    for (std::unique_ptr<X4MeshStream>& stream : streams) {
        if (stream && (!keep_streams || !stream->has_bone_weights())) stream->clear();
    }
    mesh_flags &= ~kMeshData;
    if (!requests.empty()) {
        log_error("Not all mesh instance requests deleted");
        requests.free();
    }
    // Owners should have removed their copies by now. Leftovers are reported but still deleted, so
    // a pointer kept elsewhere dangles afterwards.
    if (!anim_instances.empty()) {
        log_error("X4Mesh:release() -> first release mesh anim_instances");
        for (X4MeshAnimInstance* instance : anim_instances) {
            instance->streams.free();
            instance->anim_flags = 0;
            delete instance;
        }
        anim_instances.free();
    }
    if (!instance_groups.empty()) {
        log_error("X4Mesh:release() -> first release mesh instances");
        for (X4MeshInstance* group : instance_groups) {
            group->streams.free();
            group->index_buffer.release();
            group->members.free();
            group->group_flags = 0;
            delete group;
        }
        instance_groups.free();
    }
    if (mesh_flags & kMeshOnGpu) deallocate();
    index_buffer.release();
    streams.free();
    // The textures are unloaded through the slots, so this has to run before the sub-meshes
    // holding them are freed.
    for (X4SubMesh& sub_mesh : sub_meshes) {
        for (TextureRef& slot : sub_mesh.material.slots) slot.release(true);
    }
    sub_meshes.free();
    bones.free();
    bind_matrices.free();
    bone_limits.free();
    indices.free();
    mesh_flags &= ~kMeshData;
}

bool X4Mesh::draw_range(int32_t k, MeshDrawRange& range) const {
    if (k >= 0) {
        if (k >= sub_meshes.count()) return false;
        const X4SubMesh& sub_mesh = sub_meshes[k];
        range = {sub_mesh.stream, sub_mesh.vertex_count, sub_mesh.first_index, sub_mesh.triangle_count};
        return true;
    }
    // Maps -1 to stream 0 and -3 to stream 2.
    const int64_t stream = -1 - static_cast<int64_t>(k);
    if (stream >= streams.count()) return false;
    int32_t i = 0;
    while (i < sub_meshes.count() && sub_meshes[i].stream != stream) ++i;
    if (i == sub_meshes.count()) return false;
    range = {static_cast<int32_t>(stream), 0, sub_meshes[i].first_index, 0};
    // Merges the run into one draw: the largest vertex count, since all index the same stream, and
    // the sum of triangles. Sub-meshes of 100 vertices with 50 triangles and 80 vertices with 20
    // give 100 and 70. This needs their index ranges to follow one another from the first one's
    // start; a later, separate run of the same stream is not included.
    for (; i < sub_meshes.count() && sub_meshes[i].stream == stream; ++i) {
        if (sub_meshes[i].vertex_count > range.vertex_count) range.vertex_count = sub_meshes[i].vertex_count;
        range.triangle_count += sub_meshes[i].triangle_count;
    }
    return true;
}

// Without a device this fails but does not mark the mesh bad, so a later draw tries again.
bool X4Mesh::ensure_on_gpu() {
    if (mesh_flags & kMeshBad) return false;
    if (mesh_flags & kMeshOnGpu) return true;
    if (!allocate_streams("", nullptr) || !allocate_index_buffer("", nullptr)) return false;
    mesh_flags |= kMeshOnGpu;
    return true;
}

bool X4Mesh::draw(int32_t k) {
    if (!ensure_on_gpu()) return false;
    // Stamped before the range is checked, so even a request that draws nothing keeps the buffers
    // alive.
    last_use = mesh_clock_now();
    MeshDrawRange range;
    if (!draw_range(k, range)) return false;
    if (range.stream < 0 || range.stream >= streams.count() || !streams[range.stream]) return false;
    return draw_mesh_triangles(streams[range.stream]->vertex_buffer, index_buffer, range.vertex_count,
                               range.first_index, range.triangle_count);
}

void X4Mesh::age_cache() {
    age_cache_at(mesh_clock_now());
}

void X4Mesh::age_cache_at(double now) {
    const RenderCacheSettings& settings = model_settings().render_cache;
    if (!settings.enable_render_caching[CacheRenderTime_MESH]) return;
    const double limit = settings.render_cache_time[CacheRenderTime_MESH];
    if (mesh_flags & kMeshOnGpu) {
        // An unstamped mesh starts its age now, otherwise its first pass would measure from 0 and
        // release it at once. With a limit of 30 and now at 100, it stays through 130 and goes
        // after that. Groups and skinned copies below follow the same rule with their own stamps.
        if (last_use <= 0.0) last_use = now;
        if (now - last_use > limit) release_gpu_data();
    }
    for (X4MeshInstance* group : instance_groups) {
        if (!(group->group_flags & X4MeshInstance::kAllocated)) continue;
        if (group->last_use <= 0.0) group->last_use = now;
        if (now - group->last_use > limit) group->deallocate();
    }
    for (X4MeshAnimInstance* instance : anim_instances) {
        if (!(instance->anim_flags & X4MeshAnimInstance::kAllocated)) continue;
        if (instance->last_use <= 0.0) instance->last_use = now;
        if (now - instance->last_use > limit) instance->deallocate();
    }
}

bool X4Mesh::validate_materials() {
    bool valid = true;
    // Does not stop at the first failure, so the missing textures of every sub-mesh get logged.
    for (const X4SubMesh& sub_mesh : sub_meshes)
        if (!sub_mesh.material.validate()) valid = false;
    return valid;
}

// Deletes the instance only if this mesh lists it; an unknown pointer is left untouched.
void X4Mesh::remove_anim_instance(X4MeshAnimInstance* instance) {
    for (int32_t i = 0; i < anim_instances.count(); ++i) {
        if (anim_instances[i] != instance) continue;
        anim_instances.remove_at(i);
        // Leaving the mesh is the normal end of its copies: no complaint.
        if (instance->anim_flags & X4MeshAnimInstance::kAllocated) instance->deallocate();
        delete instance;
        return;
    }
}

int32_t X4Mesh::max_sub_mesh_vertices() const {
    int32_t largest = 0;
    for (const X4SubMesh& sub_mesh : sub_meshes) {
        if (sub_mesh.vertex_count > largest) largest = sub_mesh.vertex_count;
    }
    return largest;
}

// The record knows its mesh but is not listed until push_cloth, and only listed records have their
// pointer cleared when the mesh is destroyed.
std::unique_ptr<X4MeshCloth> X4Mesh::create_cloth_instance() {
    auto cloth = std::make_unique<X4MeshCloth>();
    cloth->mesh = this;
    return cloth;
}

bool X4Mesh::push_cloth(X4MeshCloth* cloth) {
    // A second entry must be refused because remove_cloth takes out just one, which would leave a
    // dangling pointer in the list once the record is destroyed.
    for (X4MeshCloth* held : cloth_instances) {
        if (held == cloth)
            return log_error("Can't push cloth [%8X] instance: already registered", cloth->serial());
    }
    return cloth_instances.append(cloth);
}

// An unlisted record is ignored, so the destructor may call this for a cloth that was never
// pushed.
void X4Mesh::remove_cloth(X4MeshCloth* cloth) {
    for (int32_t i = 0; i < cloth_instances.count(); ++i) {
        if (cloth_instances[i] == cloth) {
            cloth_instances.remove_at(i);
            return;
        }
    }
}

int32_t X4Mesh::max_stream_vertices() const {
    int32_t largest = 0;
    for (const std::unique_ptr<X4MeshStream>& stream : streams) {
        // Slots emptied by a failed upload are skipped; with no streams left the result is 0.
        if (stream && stream->vertex_count() > largest) largest = stream->vertex_count();
    }
    return largest;
}
