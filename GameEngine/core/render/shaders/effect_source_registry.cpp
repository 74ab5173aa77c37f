/*
 * Fills fixed tables that tie vertex and pixel shader slots to an entry name and the id of an
 * effect source, and lists the source file names under the same ids. The constructor writes
 * everything once, and the lookups then only read. A profile index out of range gives null, and a
 * slot out of range gives an empty entry with source -1. ShaderObject takes its name and source
 * from a slot and puts a profile text in front of the name to form its package key.
 */
#include "core/render/shaders/effect_source_registry.h"

#include "core/foundation/string_utils.h"

namespace {

// The position in each table is the profile index the shader set hands out, so reordering the
// entries changes which package keys are looked up.
const char* const kVertexProfiles[kVertexProfileCount] = {"vs_2_0", "vs_2_a", "vs_3_0"};
const char* const kPixelProfiles[kPixelProfileCount] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};

}  // namespace

const char* vertex_profile_name(int32_t index) {
    return index >= 0 && index < kVertexProfileCount ? kVertexProfiles[index] : nullptr;
}

const char* pixel_profile_name(int32_t index) {
    return index >= 0 && index < kPixelProfileCount ? kPixelProfiles[index] : nullptr;
}

// Slot numbers have gaps: vertex slots 3 and 7 to 15, for example, are never written and keep
// source -1. A ShaderObject set up from such a slot has no source, and its load() succeeds without
// loading anything.
EffectSourceRegistry::EffectSourceRegistry() {
    add_vertex(2, "VS_RAINMAP", 201);
    add_vertex(4, "VS_RAINMAP_DROP", 201);
    add_vertex(5, "VS_RAINMAP_RIPPLE", 201);
    add_vertex(6, "VS_HDR_plain", 255);
    add_vertex(16, "VS_SHADOWD", 201);
    add_vertex(17, "VS_SHADOWCAST", 201);
    add_vertex(18, "VS_OPSC", 201);
    add_vertex(19, "VS_OPSC1", 201);
    add_vertex(20, "VS_OPS1", 201);
    add_vertex(21, "VS_OPS2", 201);
    add_vertex(22, "VS_OPS3", 201);
    add_vertex(25, "VS_DYNAMIC20", 240);
    add_vertex(26, "VS_WATER20", 244);
    add_vertex(27, "VS_WATER20NORM", 245);
    add_vertex(28, "VS_VDEBUG", 210);

    // The third argument is an index into the pixel profile table: 0 is "ps_2_0" and 1 is
    // "ps_2_a".
    add_pixel(2, "PS_RAINMAP", 0, 201);
    add_pixel(3, "PS_RAINMAP_RENDER", 0, 201);
    add_pixel(4, "PS_HDR_downsample", 1, 255);
    add_pixel(5, "PS_HDR_blur", 1, 255);
    add_pixel(6, "PS_HDR_blursmall", 1, 255);
    add_pixel(7, "PS_HDR_tonemap", 1, 255);
    add_pixel(8, "PS_HDR_bright", 1, 255);
    add_pixel(9, "PS_HDR_bright2", 1, 255);
    add_pixel(10, "PS_HDR_PoissonDOF", 1, 255);
    add_pixel(11, "PS_HDR_PoissonDOF_Debug", 1, 255);
    add_pixel(12, "PS_HDR_bloom", 1, 255);
    add_pixel(13, "PS_HDR_hdr", 1, 255);
    add_pixel(14, "PS_HDR_downluminance", 1, 255);
    add_pixel(15, "PS_HDR_luminance", 1, 255);
    add_pixel(16, "PS_SHADOWCAST", 0, 201);
    add_pixel(17, "PS_SHADOWD", 0, 201);
    add_pixel(18, "PS_OPS_C", 0, 201);
    add_pixel(19, "PS_OPS_CRGB", 0, 201);
    add_pixel(20, "PS_OPS_RGB1", 0, 201);
    add_pixel(21, "PS_OPS_A1", 0, 201);
    add_pixel(22, "PS_OPS_RGB1_ADD_A2", 0, 201);
    add_pixel(23, "PS_OPS_RGB1_LERP_RGB2", 0, 201);
    add_pixel(24, "PS_OPS_A1_LERP_RGB2", 0, 201);
    add_pixel(25, "PS_OPS_RGB1_ADD_A2_LERP_RGB3", 0, 201);
    add_pixel(26, "PS_PP_BLACKWHITE", 0, 201);
    add_pixel(27, "PS_PP_SEPIA", 0, 201);
    add_pixel(28, "PS_PP_BLACKWHITE_MASK", 0, 201);
    add_pixel(29, "PS_PP_SEPIA_MASK", 0, 201);
    add_pixel(32, "PS_WATER20", 0, 244);
    add_pixel(33, "PS_WATER20NORM", 0, 245);
    add_pixel(34, "PS_DYNAMIC20", 0, 240);
    add_pixel(35, "PS_VDEBUG", 0, 210);

    // Each source id used by a slot above needs an entry here. The list keeps this order, not id
    // order, and source() takes a position: source(2) is id 244, source(4) is id 240.
    add_source(201, "f_misc_11_ops.fx");
    add_source(210, "f_vertex_debug.fx");
    add_source(244, "f_20_water.fx");
    add_source(245, "f_20_water_normal.fx");
    add_source(240, "f_20_dynamic.fx");
    add_source(225, "f_11_particle.fx");
    add_source(255, "f_20_hdr.fx");
    add_source(801, "hBaseDefs.fxh");
    add_source(802, "hCore.fxh");
    add_source(803, "hEngine.fxh");
    add_source(804, "hLightDefs.fxh");
    add_source(805, "hLights.fxh");
    add_source(806, "hSkeleton.fxh");
    add_source(807, "hTime.fxh");
    add_source(808, "hTransforms.fxh");
    add_source(809, "hVertexFormat.fxh");
    add_source(810, "hParticleDefs.fxh");
    add_source(811, "hDynamic.fxh");
}

const EffectSourceRegistry::VertexSlot& EffectSourceRegistry::vertex_slot(int32_t slot) const {
    return slot >= 0 && slot < kVertexShaderSlots ? vertex_[slot] : no_vertex_;
}

const EffectSourceRegistry::PixelSlot& EffectSourceRegistry::pixel_slot(int32_t slot) const {
    return slot >= 0 && slot < kPixelShaderSlots ? pixel_[slot] : no_pixel_;
}

// The slot is not range-checked, so it must be from 0 to kVertexShaderSlots - 1. A second call for
// the same slot replaces the first.
void EffectSourceRegistry::add_vertex(int32_t slot, const char* name, int32_t source) {
    vertex_[slot].name.assign(name);
    vertex_[slot].source = source;
}

void EffectSourceRegistry::add_pixel(int32_t slot, const char* name, int32_t profile, int32_t source) {
    pixel_[slot].name.assign(name);
    pixel_[slot].profile = profile;
    pixel_[slot].source = source;
}

void EffectSourceRegistry::add_source(int32_t resource_id, const char* file_name) {
    SourceFile file;
    file.resource_id = resource_id;
    file.file_name.assign(file_name);
    // Lowered in the entry's own text, as the literal passed in is constant: "hBaseDefs.fxh" is
    // listed as "hbasedefs.fxh".
    lower_ascii_in_place(file.file_name.data());
    sources_.append(file);
}
