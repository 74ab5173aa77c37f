/*
 * Decides how a mesh instance is drawn without drawing anything: results depend only on the
 * arguments. A material is first reduced to a PassMaterial, and choose_element_pass picks the pass
 * family. The planners then turn that material, the light flags and the pass numbers into shader
 * permutation axes and an ordered list of draws. Separately, element_light_ranges feeds
 * plan_element_light, which settles whether a light gets its own passes, becomes a colour offset
 * or is skipped.
 */
#include "core/model/model_pass_plans.h"

#include <algorithm>

#include "core/model/x4_material.h"

ElementPass choose_element_pass(int32_t shader_kind, int32_t video_water, bool drawing_water_reflection) {
    switch (shader_kind) {
        case 16:
        case 17:
            return ElementPass::kSimple;
        case 26:
        case 27:
        case 28:
            // Tested before the water setting, so water surfaces stay out of their own reflection
            // at any quality.
            if (drawing_water_reflection) return ElementPass::kNone;
            return video_water < 2 ? ElementPass::kWaterNormal : ElementPass::kWater;
        case X4Material::kFallbackType:
            return ElementPass::kKind62;
        default:
            return ElementPass::kDynamic;
    }
}

int32_t element_cull_value(int32_t cull_kind, int32_t pass, bool mirrored) {
    // [cull kind][pass + 2 when mirrored]
    static const int32_t kCull[3][4] = {{2, 2, 1, 1}, {0, 0, 0, 0}, {1, 2, 2, 1}};
    if (cull_kind < 0 || cull_kind > 2 || pass < 0 || pass > 1) return 0;
    // Mirroring swaps values 1 and 2 because it reverses triangle winding. Kind 2 gives 1 then 2,
    // or 2 then 1 when mirrored, so its two passes cover opposite sides.
    return kCull[cull_kind][pass + (mirrored ? 2 : 0)];
}

int32_t element_cull_pass_count(int32_t cull_kind, bool no_state) {
    return !no_state && cull_kind == 2 ? 2 : 1;
}

PassMaterial pass_material(const X4Material& material, int32_t wave_count) {
    PassMaterial out;
    out.dynamic_stream = material.params.dynamic_stream;
    out.terrain_kind = material.terrain_kind;
    out.nmap_kind = material.nmap_kind;
    out.envmap_kind = material.envmap_kind;
    out.ambient_kind = material.ambient_kind;
    out.specular_kind = material.specular_kind;
    out.wave_count = wave_count;
    out.blend_mode = material.blend_mode;
    out.blend_state = material.blend_state;
    out.shader_kind = material.params.type;
    out.height_map = material.slots[X4Material::kHeightMap].current_handler() != nullptr;
    return out;
}

int32_t bones_axis(int32_t dynamic_stream) {
    return std::min(std::max(dynamic_stream, 0), 4);
}

namespace {

// The axes every pass takes from the material as they are.
void material_axes(MultyShaderDynamic20::Setup& setup, const PassMaterial& material) {
    // Depth and the three light axes are not set here; the caller must fill them.
    setup.bones = bones_axis(material.dynamic_stream);
    setup.parallax = material.height_map ? 1 : 0;
    setup.normalmap = material.nmap_kind;
    setup.terrain = material.terrain_kind;
    setup.ambient = material.ambient_kind;
    setup.envmap = material.envmap_kind;
    setup.specular = material.specular_kind;
    setup.wave = material.wave_count;
}

int32_t light_mode_axis(uint32_t flags, int32_t sub_pass) {
    // The map bit counts only together with the on bit, and only in sub-pass 0, where it gives 2;
    // later sub-passes fall back to 1.
    if (!(flags & PassLightFlags::kLmodeOn)) return 0;
    if (sub_pass >= 1) return 1;
    return (flags & PassLightFlags::kLmodeMap) ? 2 : 1;
}

void add_draw(DynamicPassPlan& plan, const MultyShaderDynamic20::Setup& setup, DynamicDraw::Kind kind,
              bool additive) {
    // The plan has three slots and the index is not checked. plan_dynamic_pass fills at most two,
    // since the pre-pass clears ambient and the split needs ambient of at least 1.
    DynamicDraw& draw = plan.draws[plan.count++];
    draw.setup = setup;
    draw.kind = kind;
    draw.additive = additive;
}

}  // namespace

DynamicPassPlan plan_dynamic_pass(const PassMaterial& material, const uint32_t* light_flags, int32_t pass,
                                  int32_t sub_pass) {
    DynamicPassPlan plan;
    MultyShaderDynamic20::Setup setup;
    material_axes(setup, material);
    setup.depth = 0;

    if (light_flags) {
        const uint32_t flags = *light_flags;
        setup.light = (flags & PassLightFlags::kPoint) ? 1 : 2;
        setup.lmask = sub_pass == 0 && (flags & PassLightFlags::kMask) ? 1 : 0;
        setup.lmode = light_mode_axis(flags, sub_pass);
        // Terrain permutations take neither the light mask nor light mode 2, so the mask is
        // dropped and the mode lowered to 1.
        if (setup.terrain != 0) {
            setup.lmask = 0;
            if (setup.lmode == 2) setup.lmode = 1;
        }
    } else {
        setup.light = 0;
        setup.lmask = 0;
        setup.lmode = 0;
        // Without a light, specular survives only with ambient kind 3. The normal map then stays
        // only if an environment map still uses it.
        if (setup.ambient != 3) {
            setup.specular = 0;
            if (setup.envmap == 0) setup.normalmap = 0;
        }
    }

    // Reads specular after the unlit branch may have cleared it, so an unlit terrain 2 mesh
    // qualifies by specular only with ambient kind 3.
    const bool pre_pass = setup.envmap != 0 && ((material.blend_mode != 0 && material.blend_mode != 1) ||
                                                (setup.terrain == 2 && setup.specular >= 1));
    bool additive = false;
    // Later passes add light over what is already drawn, so ambient and environment must not be
    // counted again.
    if (pass >= 1 || sub_pass >= 1) {
        setup.ambient = 0;
        setup.envmap = 0;
        additive = true;
    } else if (pre_pass) {
        // Copied before the clearing below: the first draw keeps ambient and light without the
        // environment, and the additive draw after it brings the environment alone.
        MultyShaderDynamic20::Setup first = setup;
        first.envmap = 0;
        add_draw(plan, first, DynamicDraw::kEnvironmentPrePass, false);
        setup.envmap = material.envmap_kind;
        setup.ambient = 0;
        setup.light = 0;
        setup.lmode = 0;
        setup.lmask = 0;
        setup.specular = 0;
        additive = true;
    }

    // Terrain 2 is used only together with ambient, so it drops to 1 once ambient is 0.
    if (setup.ambient == 0 && setup.terrain == 2) setup.terrain = 1;

    // Splits ambient and light into two draws when parallax, terrain, light and ambient meet. With
    // terrain 2, light 1, ambient 1 and no environment, the base draw has light 0 and terrain 2,
    // and the final one light 1, ambient 0 and terrain 1, additive. The base is never additive, as
    // each earlier step that sets the flag also clears ambient.
    if (setup.parallax == 1 && setup.terrain >= 1 && setup.light >= 1 && setup.ambient >= 1) {
        MultyShaderDynamic20::Setup base = setup;
        base.light = 0;
        base.lmode = 0;
        base.lmask = 0;
        add_draw(plan, base, DynamicDraw::kSplitBase, additive);
        setup.ambient = 0;
        additive = true;
        if (setup.terrain == 2) setup.terrain = 1;
    }

    add_draw(plan, setup, DynamicDraw::kFinal, additive);
    return plan;
}

// Writes the same twelve axes as the dynamic plan, so none of them carries over from the previous
// mesh's setup.
void setup_simple_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material) {
    setup.depth = 0;
    setup.envmap = 0;
    setup.light = 0;
    setup.lmask = 0;
    setup.lmode = 0;
    setup.specular = 0;
    setup.normalmap = material.nmap_kind;
    setup.ambient = material.ambient_kind;
    setup.terrain = material.terrain_kind;
    setup.wave = material.wave_count;
    setup.bones = bones_axis(material.dynamic_stream);
    setup.parallax = material.height_map ? 1 : 0;
}

void setup_kind62_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material) {
    // Must run first, as the two lines after it override axes it copies from the material.
    setup_simple_pass(setup, material);
    setup.normalmap = 0;
    setup.ambient = 1;
}

void setup_depth_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material) {
    setup.depth = 1;
    setup.parallax = 0;
    setup.normalmap = 0;
    setup.lmode = 0;
    setup.lmask = 0;
    setup.light = 0;
    setup.terrain = 0;
    setup.specular = 0;
    setup.envmap = 0;
    setup.bones = bones_axis(material.dynamic_stream);
    setup.wave = material.wave_count;
    // Here ambient works as a switch for blended materials: blend mode 1 with state 0 gives 0,
    // while mode 2 or a non-zero state gives 1.
    setup.ambient = material.blend_mode >= 2 || material.blend_state != 0 ? 1 : 0;
}

void setup_shadow_caster_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material) {
    setup_depth_pass(setup, material);
    // Replaces the blend-dependent value of the depth pass, so casters use one ambient value
    // whatever their blending.
    setup.ambient = 1;
}

Vector4 depth_pass_tt0(float near_plane, float focus, float far_plane, float scale) {
    // Focus must differ from both planes, or a reciprocal divides by zero. Near 10, focus 20, far
    // 70 and scale 1 give (0.1, 20, 0.02, 1).
    return {1.0f / (focus - near_plane), focus, 1.0f / (far_plane - focus), scale};
}

int32_t water_axis(int32_t shader_kind) {
    switch (shader_kind) {
        case 26:
            return 1;
        case 28:
            return 2;
        default:
            return 0;
    }
}

bool water_reflection_on(int32_t video_water_reflection, int32_t video_water) {
    return video_water_reflection == 1 && video_water >= 1;
}

WaterPassPlan plan_water_pass(const PassMaterial& material, bool normal_family, bool reflection,
                              const uint32_t* light_flags, int32_t pass) {
    WaterPassPlan plan;
    WaterSetup setup;
    setup.ambient = reflection ? 1 : 4;
    setup.bones = bones_axis(material.dynamic_stream);
    setup.wave = material.wave_count;
    setup.light = 0;
    setup.lmode = 0;
    setup.specular = 0;
    setup.water = water_axis(material.shader_kind);
    plan.base = setup;
    plan.draw_base = pass < 1;
    // A negative pass draws the base only, pass 0 the base and then the light, and pass 1 or above
    // the light only. With no light, pass 1 draws nothing.
    if (pass < 0 || !light_flags) return plan;

    const uint32_t flags = *light_flags;
    // The base was copied into the plan already, so these changes touch the light draw alone,
    // which still inherits bones, wave and water.
    setup.ambient = 0;
    setup.specular = normal_family ? material.specular_kind : 1;
    setup.lmode = light_mode_axis(flags, 0);
    // The normal family always takes light 2; otherwise a point light gives 1 and other lights 2.
    setup.light = !normal_family && (flags & PassLightFlags::kPoint) ? 1 : 2;
    plan.light = setup;
    plan.draw_light = true;
    return plan;
}

ElementLightRanges element_light_ranges(float fill_light_range, float no_light_range, float distance_squared,
                                        int32_t video_details) {
    ElementLightRanges ranges;
    // The range is compared directly with the squared distance: 400 is exceeded beyond 20 units. A
    // negative range turns the test off.
    ranges.far_light = fill_light_range >= 0.0f && fill_light_range < distance_squared;
    ranges.no_light = no_light_range >= 0.0f && no_light_range < distance_squared && video_details != 2;
    return ranges;
}

ElementLightUse plan_element_light(uint32_t light_flags, bool switched_off, int32_t light_mode,
                                   const ElementLightRanges& ranges) {
    ElementLightUse use;
    // Both enabled-active bits must be set, while any single excluded bit is enough to skip the
    // light.
    if (switched_off || (light_flags & ElementLightFlags::kExcluded) ||
        (light_flags & ElementLightFlags::kEnabledActive) != ElementLightFlags::kEnabledActive) {
        return use;
    }
    int32_t level = light_mode;
    if (light_mode == 0) {
        if (!(light_flags & ElementLightFlags::kLevel0)) return use;
    } else if (light_mode == 1) {
        if (!(light_flags & ElementLightFlags::kLevel1)) return use;
    } else if (light_mode > 1) {
        // Modes above 1 need no level flag and map one lower: mode 2 gives level 1, mode 3 level
        // 2. Negative modes skip the light.
        level = light_mode - 1;
    } else {
        return use;
    }
    use.level = level;
    // Beyond the no-light range every remaining light becomes a colour offset; beyond the far
    // range only fill lights do. Passes then stays 0.
    if (ranges.no_light || ((light_flags & ElementLightFlags::kFill) && ranges.far_light)) {
        use.kind = ElementLightUse::kColorOffset;
        return use;
    }
    use.kind = ElementLightUse::kPerLightPass;
    use.passes = (light_flags & PassLightFlags::kThreePasses) ? 3 : 1;
    return use;
}
