/*
 * Describes how a surface rubs and bounces and lets code outside the scene work with a material
 * through an interface. Values go in and out as a whole MaterialDesc, not one by one.
 */
#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// Surface materials of a scene.
namespace platform::phys {

class Scene;

struct MaterialDesc {
    float dynamic_friction = 0.0f;
    float static_friction = 0.0f;
    float restitution = 0.0f;
    float dynamic_friction_v = 0.0f;
    float static_friction_v = 0.0f;
    Vec3 dir_of_anisotropy{1.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
    CombineMode friction_combine_mode = NX_CM_AVERAGE;
    CombineMode restitution_combine_mode = NX_CM_AVERAGE;
    const SpringDesc* spring = nullptr;
    // Non-negative frictions, restitution in 0..1, known combine modes.
    bool is_valid() const;
};

class Material {
public:
    virtual uint16_t get_material_index() const = 0;
    virtual void load_from_desc(const MaterialDesc& desc) = 0;
    virtual void save_to_desc(MaterialDesc& desc) const = 0;
    virtual Scene& get_scene() const = 0;

protected:
    // Protected, so code holding a Material cannot delete it; release_material of the scene does
    // that.
    virtual ~Material() = default;
};

}  // namespace platform::phys
