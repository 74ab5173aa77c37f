/*
 * Binds a surface's pass state and then its device material, and decides whether two surfaces draw
 * with the same look.
 */
#include "core/model/material.h"

#include "core/render/device/render_state_cache.h"

void Material::apply(RenderStateCache& cache, ShaderSet* shaders) {
    pass.apply(cache, shaders);
    cache.set_material(device_material);
}

// The dynamic_cast makes every other kind of BatchMaterial count as different.
bool Material::same_texture(const BatchMaterial& other) const {
    const Material* material = dynamic_cast<const Material*>(&other);
    if (!material) return false;
    if (material == this) return true;
    return flags == material->flags && vec3_equal(diffuse, material->diffuse) &&
           opacity == material->opacity && texture_ref.in_use == material->texture_ref.in_use &&
           texture_ref.current_handler() == material->texture_ref.current_handler();
}
