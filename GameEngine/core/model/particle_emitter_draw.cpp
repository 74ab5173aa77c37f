#include <cstring>

#include "core/model/particle.h"
#include "core/model/particle_emitter.h"
#include "core/model/particle_layer.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/batch_records.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/render_core.h"
#include "core/scene/pvs_system.h"
#include "core/scene/scene.h"

namespace {

// A layer's material naming this texture takes its particle's source texture.
constexpr const char* kSourceTextureName = "$source$";

// Whether the owner's PVS record hides the layer's part. Anything missing
// on the way (no index, no scene, no record, no part, no camera walk yet)
// gives no verdict: the layer counts as in view.
bool pvs_hides(const Particle& owner, int32_t layer) {
    if (owner.pvs_index < 0 || layer < 0) return false;
    const Scene* scene = dynamic_cast<const Scene*>(owner.scene());
    if (!scene || !scene->visibility.camera_walk) return false;
    const PvsObject* record = scene->visibility.object_record(owner.pvs_index);
    if (!record || layer >= static_cast<int32_t>(record->parts.size())) return false;
    return record->parts[static_cast<size_t>(layer)].visible == 0;
}

// States another pass may leave set that would offset or mask the billboards.
void reset_particle_states(RenderStateCache& cache) {
    cache.set_render_state(kStateDepthBias, 0);
    cache.set_render_state(kStateSlopeScaleDepthBias, 0);
    cache.set_render_state(kStateStencilEnable, 0);
    cache.set_render_state(kStateSeparateAlphaBlendEnable, 0);
}

// The billboards of the layer being drawn, shared by every emitter: it only
// grows, and the entries beyond the current layer's points are dead.
DynamicArray<ParticleBillboard>& shared_billboards() {
    static DynamicArray<ParticleBillboard> billboards;
    return billboards;
}

}  // namespace

bool ParticleEmitter::update_visibility() {
    ParticleServices& services = particle_services();
    Vector3 camera;
    const bool has_camera = services.camera_position(camera);
    bool in_view = true;
    if (services.view_3d()) {
        in_view = !has_camera || services.camera_sees(box);
    } else if (owner) {
        in_view = !pvs_hides(*owner, layer);
    }
    if (!in_view) {
        flags &= ~(kInView | kVisible);
        return false;
    }
    flags |= kInView;

    bool any = false;
    for (ParticlePoint& point : points) {
        if (flags & kAlwaysVisible) {
            point.visible = 1;
        } else {
            point.visible =
                has_camera && services.camera_sees(point.world_position_copy, point.width + point.height) ? 1
                                                                                                          : 0;
        }
        if (point.visible) any = true;
    }
    if (any) {
        flags |= kVisible;
    } else {
        flags &= ~kVisible;
    }
    return any;
}

bool ParticleEmitter::setup_material(const ParticleLayer& data) {
    live = 0;
    material.release(false);
    material.setup(data.material);
    if (std::strcmp(data.material.slots[X4Material::kDiffuse].name.c_str(), kSourceTextureName) == 0) {
        flags |= kSourceTexture;
    } else {
        flags &= ~kSourceTexture;
    }
    // The stored render values keep their platform blend numbers.
    material.blend_mode = data.render_values[0];
    material.blend_state = data.render_values[1];
    material.stage_mode = data.render_values[2];
    // A neutral (0.5, 0.5, 0.5) for the batch, which doubles it, at full alpha.
    material.colors[3] = {1.0f, 1.0f, 1.0f, material.colors[3].w};
    material.colors[0].w = 1.0f;
    return true;
}

bool ParticleEmitter::ensure_material() {
    if (flags & kAlwaysVisible) material.flags |= X4Material::kLoadAtOnce;
    if (material.allocated) return true;
    if ((flags & kSourceTexture) && owner && owner->source_texture_name) {
        TextureRef& first = material.stored[X4Material::kDiffuse];
        first.set(first.kind, owner->source_texture_name, first.address_u, first.address_v, first.option);
    }
    if (material.allocate()) return true;
    // What did attach is given back, so that the next attempt starts clean.
    material.release(false);
    return false;
}

void ParticleEmitter::release_material(bool release) {
    material.release(release);
}

void ParticleEmitter::draw(const ParticleLayer& data) {
    if (points.empty()) return;
    RenderCore* core = RenderCore::instance();
    if (!core) return;
    reset_particle_states(core->state_cache());

    DynamicArray<ParticleBillboard>& billboards = shared_billboards();
    const int32_t count = points.count();
    if (billboards.count() < count && !billboards.resize_exact(count)) return;
    for (int32_t i = 0; i < billboards.count(); ++i) {
        ParticleBillboard& out = billboards[i];
        if (i >= count) {
            out.live = 0;
            continue;
        }
        const ParticlePoint& point = points[i];
        out.live = point.visible;
        out.center = point.world_position_copy;
        out.width = point.width;
        out.length = point.height;
        out.direction = point.rotation;
        out.velocity = point.world_velocity;
        out.color = {point.color[0], point.color[1], point.color[2]};
        out.alpha = point.color[3];
        out.texture_scale = {point.u_size, point.v_size};
        out.texture_offset = {point.u_offset, point.v_offset};
    }
    // A screen particle's points are in the overlay's 2D units.
    core->dynamic_batch().add_particles(billboards, data.orientation_mode, &material,
                                        (flags & kAlwaysVisible) != 0);
}
