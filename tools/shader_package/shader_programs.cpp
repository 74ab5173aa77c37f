#include "shader_package/shader_programs.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "core/render/shaders/shader_set.h"
#include "core/render/shadow/shadow_constants.h"

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof(text), pattern, arguments);
    va_end(arguments);
    return text;
}

// The register k past a constant's first ("c17" and 1 give "c18").
std::string register_after(const std::string& first, int k) {
    return format("c%d", std::stoi(first.substr(1)) + k);
}

// One program being written: the constant-table directives, the
// declarations and the body, each constant at the next free register.
class Program {
public:
    explicit Program(const std::string& profile) : profile_(profile) {}

    // A named float constant of `registers` registers; its first register.
    std::string constant(const ShadowConstantSlot& slot) {
        return constant(slot.name, slot.type, slot.registers);
    }
    std::string constant(const char* name, const char* type, int registers) {
        const int reg = next_;
        next_ += registers;
        table_ += format("// $%s %s c%d\n", name, type, reg);
        return format("c%d", reg);
    }
    std::string constant_at(const char* name, const char* type, int reg) {
        table_ += format("// $%s %s c%d\n", name, type, reg);
        return format("c%d", reg);
    }
    // A named sampler at its register; "dcl_2d" or "dcl_cube" follows.
    std::string sampler(const char* name, int reg, bool cube = false) {
        table_ += format("// $%s %s s%d\n", name, cube ? "samplerCUBE" : "sampler2D", reg);
        declarations_ += format("%s s%d\n", cube ? "dcl_cube" : "dcl_2d", reg);
        return format("s%d", reg);
    }
    // A literal register: 0, 1, 0.5, 2 in x, y, z, w (call once, after the named constants).
    std::string literals(const char* values = "0, 1, 0.5, 2") {
        const int reg = next_++;
        definitions_ += format("def c%d, %s\n", reg, values);
        return format("c%d", reg);
    }
    // Registers the render code writes by number, kept from named constants and literals.
    void reserve(int registers) { next_ += registers; }
    // The registers the named constants and literals take so far.
    int registers() const { return next_; }
    void declare(const std::string& line) { declarations_ += line + "\n"; }
    Program& operator<<(const std::string& line) {
        body_ += line + "\n";
        return *this;
    }
    std::string text() const {
        return profile_ + "\n// $creator: shader-package-tool\n" + table_ + declarations_ + definitions_ +
               body_;
    }

private:
    std::string profile_;
    std::string table_;
    std::string declarations_;
    std::string definitions_;
    std::string body_;
    int next_ = 0;
};

// The bone palette fills the vertex registers from here to the last one.
constexpr int kBoneRegister = 22;
constexpr int kMaxBones = (256 - kBoneRegister) / 3;

// What a permutation's vertex program does.
struct VertexFeatures {
    int bones = 0;            // influences per vertex, 0 unskinned
    int light = 0;            // 0 none, 1 point, 2 directional
    bool specular = false;    // a specular factor in oD1
    bool envmap = false;      // a world-space reflection vector in oT4
    bool light_mask = false;  // the light's projective texture coordinates in oT3
    bool lightmap = false;    // the second coordinate set in oT1
    bool depth = false;       // the view depth in oT2.x
    bool mirror = false;      // the screen position for the mirror in oT1 (projective)
    // Each split's place of the point moved along its unit normal in oT5
    // (u), oT6 (v) and oT7 (depth), a split a lane; the view depth in oT2.x
    // and in oT2.y how much of its shadow a face takes by its turn to the
    // light (1 facing it, 0 edge-on, negative turned away)
    bool shadow = false;
    bool dof = false;  // the view depth in oT2.x
    int debug = -1;    // the vertex-debug view (colour of a vector in oD0), -1 none
};

// What a permutation's pixel program does.
struct PixelFeatures {
    bool water = false;  // the wave texture (sLightMap) is the diffuse one
    int ambient = 0;     // 0 none, 1 ambient colour, 2 with the global colour, 3 light map, 4 ambient (water)
    int light = 0;       // as the vertex program's
    int specular = 0;    // 1 the light's specular colour, 2 also times the specular map
    bool envmap = false;  // the cube map times the environment colour
    bool light_mask = false;
    bool terrain = false;  // the terrain texture detail
    bool depth = false;    // the depth and shadow-caster passes: blur factor in alpha, depth in red
    bool mirror = false;   // water: the mirror texture blended in
    bool shadow = false;   // darkened where its shadow split holds a nearer caster
    bool dof = false;      // the depth of field's blur factor in alpha when "vTT1".x is 1
};

void skin(Program& p, const VertexFeatures& f, const std::string& k, bool normal) {
    const char* const lanes[] = {"x", "y", "z", "w"};
    // Three registers a bone: index x 2 + index.
    p << format("mul r9, v5, %s.w", k.c_str());
    p << "add r9, r9, v5";
    for (int i = 0; i < f.bones; ++i) {
        p << format("mova a0.x, r9.%s", lanes[i]);
        p << format("dp4 r2.x, v0, c[a0.x + %d]", kBoneRegister);
        p << format("dp4 r2.y, v0, c[a0.x + %d]", kBoneRegister + 1);
        p << format("dp4 r2.z, v0, c[a0.x + %d]", kBoneRegister + 2);
        if (normal) {
            p << format("dp3 r3.x, v1, c[a0.x + %d]", kBoneRegister);
            p << format("dp3 r3.y, v1, c[a0.x + %d]", kBoneRegister + 1);
            p << format("dp3 r3.z, v1, c[a0.x + %d]", kBoneRegister + 2);
        }
        if (f.bones == 1) {
            p << "mov r0.xyz, r2";
            if (normal) p << "mov r1.xyz, r3";
        } else if (i == 0) {
            p << format("mul r0.xyz, r2, v4.%s", lanes[i]);
            if (normal) p << format("mul r1.xyz, r3, v4.%s", lanes[i]);
        } else {
            p << format("mad r0.xyz, r2, v4.%s, r0", lanes[i]);
            if (normal) p << format("mad r1.xyz, r3, v4.%s, r1", lanes[i]);
        }
    }
    p << format("mov r0.w, %s.y", k.c_str());
}

// r10.xyz := the unit vector of r9.xyz (r11.w spent).
void normalize_r9_into_r10(Program& p) {
    p << "dp3 r11.w, r9, r9";
    p << "rsq r11.w, r11.w";
    p << "mul r10.xyz, r9, r11.w";
}

std::string vertex_program(const VertexFeatures& f) {
    Program p("vs_2_0");
    const std::string wvp = p.constant("mWorldViewProjection", "float4x4", 4);
    const std::string fog = p.constant("vFogBoundaries", "float4", 1);
    const std::string tt0 = p.constant("vTT0", "float4", 1);
    const bool debug_light = f.debug == 3;
    const bool debug_eye = f.debug == 4;
    const std::string light_position =
        f.light == 1 || debug_light ? p.constant("vObjectSpaceLightPos", "float4", 1) : "";
    const std::string light_direction = f.light == 2 ? p.constant("vLightDirection", "float4", 1) : "";
    const std::string inverse_radius = f.light == 1 ? p.constant("vInvLightRadius", "float4", 1) : "";
    const std::string eye =
        f.specular || f.envmap || debug_eye ? p.constant("vObjectSpaceEyePos", "float4", 1) : "";
    const std::string world = f.envmap ? p.constant("mWorld", "float4x4", 4) : "";
    const std::string light_transform = f.light_mask ? p.constant("mLightTransform", "float4x4", 4) : "";
    // From the object to the light space the shadow splits share (metres
    // across the light, and along it from its eye); the splits' places
    // across the light, a split a lane (scale u, scale v, offset u, offset
    // v), and their normal offsets in metres.
    std::string light_space, split_places, split_offsets;
    if (f.shadow) {
        light_space = p.constant(shadow_slots::kLightSpace);
        split_places = p.constant(shadow_slots::kSplitPlaces);
        split_offsets = p.constant(shadow_slots::kNormalOffsets);
    }
    if (f.bones > 0) p.constant_at("mBones", format("float4x3[%d]", kMaxBones).c_str(), kBoneRegister);
    const std::string k = p.literals("0, 1, 0.5, 2");
    // The named constants and literals stay below the bone palette.
    if (f.bones > 0 && p.registers() > kBoneRegister) return std::string();

    const bool normal = f.light != 0 || f.envmap || f.shadow || f.debug == 2 || f.debug == 7;
    p.declare("dcl_position v0");
    if (normal) p.declare("dcl_normal v1");
    p.declare("dcl_texcoord0 v2");
    if (f.lightmap) p.declare("dcl_texcoord1 v3");
    if (f.bones > 1) p.declare("dcl_blendweight v4");
    if (f.bones > 0) p.declare("dcl_blendindices v5");
    if (f.debug == 0 || f.debug == 5) p.declare("dcl_tangent v6");
    if (f.debug == 1 || f.debug == 6) p.declare("dcl_binormal v7");

    if (f.bones > 0) {
        skin(p, f, k, normal);
    } else {
        p << "mov r0, v0";
        if (normal) p << "mov r1.xyz, v1";
    }
    p << format("m4x4 r4, r0, %s", wvp.c_str());
    p << "mov oPos, r4";
    // The fog factor: 1 before the fog's start, 0 past its end.
    p << format("mad r5.x, -r4.w, %s.y, %s.x", fog.c_str(), fog.c_str());
    p << format("max r5.x, r5.x, %s.x", k.c_str());
    p << format("min oFog, r5.x, %s.y", k.c_str());
    p << format("mad oT0.xy, v2, %s, %s.zwzw", tt0.c_str(), tt0.c_str());
    if (f.lightmap) p << "mov oT1.xy, v3";
    if (f.mirror) {
        // Clip space to texture space, divided per pixel: (x / 2 + w / 2, w / 2 - y / 2, 0, w).
        p << format("mul r6.w, r4.w, %s.z", k.c_str());
        p << format("mad oT1.x, r4.x, %s.z, r6.w", k.c_str());
        p << format("mad oT1.y, r4.y, -%s.z, r6.w", k.c_str());
        p << format("mov oT1.z, %s.x", k.c_str());
        p << "mov oT1.w, r4.w";
    }
    // The view depth for the depth of field; the clip depth for the shadow casters.
    if (f.depth) {
        p << "mov oT2.x, r4.w";
        p << "mov oT2.y, r4.z";
    }
    if (f.shadow) {
        p << "mov oT2.x, r4.w";
        // The point and its unit normal in the light space (a stream
        // without normals has none: its squared length 0 is taken as 1);
        // z runs along the light.
        p << format("m4x3 r7.xyz, r0, %s", light_space.c_str());
        p << format("m3x3 r9.xyz, r1, %s", light_space.c_str());
        p << "dp3 r11.w, r9, r9";
        p << format("sge r11.z, %s.x, r11.w", k.c_str());
        p << "add r11.w, r11.w, r11.z";
        p << "rsq r11.w, r11.w";
        p << "mul r3.xyz, r9, r11.w";
        // The share of its shadow a face takes: four times its turn toward
        // the light, at most all of it.
        p << format("mul r3.w, -r3.z, %s.w", k.c_str());
        p << "add r3.w, r3.w, r3.w";
        p << format("min oT2.y, r3.w, %s.y", k.c_str());
        // The point moved along its normal by each split's offset: its place
        // in each split's tile (u in oT5, v in oT6) and along the light
        // (oT7), a split a lane.
        using namespace shadow_slots;
        p << format("mad r6, r3.x, %s, r7.x", split_offsets.c_str());
        p << format("mad oT5, r6, %s, %s", register_after(split_places, kPlaceScaleU).c_str(),
                    register_after(split_places, kPlaceOffsetU).c_str());
        p << format("mad r6, r3.y, %s, r7.y", split_offsets.c_str());
        p << format("mad oT6, r6, %s, %s", register_after(split_places, kPlaceScaleV).c_str(),
                    register_after(split_places, kPlaceOffsetV).c_str());
        p << format("mad oT7, r3.z, %s, r7.z", split_offsets.c_str());
    }
    if (f.dof && !f.shadow) p << "mov oT2.x, r4.w";
    if (f.light_mask) p << format("m4x4 oT3, r0, %s", light_transform.c_str());

    if (f.light != 0) {
        if (f.light == 1) {
            p << format("add r6.xyz, %s, -r0", light_position.c_str());
            p << "dp3 r6.w, r6, r6";
            p << "rsq r7.w, r6.w";
            p << "mul r7.xyz, r6, r7.w";
            // Attenuation: 1 at the light, 0 at its range.
            p << format("mul r6.w, r6.w, %s.x", inverse_radius.c_str());
            p << format("mul r6.w, r6.w, %s.x", inverse_radius.c_str());
            p << format("add r6.w, %s.y, -r6.w", k.c_str());
            p << format("max r6.w, r6.w, %s.x", k.c_str());
        } else {
            p << format("mov r7.xyz, %s", light_direction.c_str());
            p << format("mov r6.w, %s.y", k.c_str());
        }
        p << "dp3 r8.x, r1, r7";
        p << format("max r8.x, r8.x, %s.x", k.c_str());
        p << "mul oD0, r8.x, r6.w";
        if (f.specular) {
            // Blinn: (N . H)^16 with H halfway between the light and the eye.
            p << format("add r9.xyz, %s, -r0", eye.c_str());
            normalize_r9_into_r10(p);
            p << "add r9.xyz, r10, r7";
            normalize_r9_into_r10(p);
            p << "dp3 r11.x, r1, r10";
            p << format("max r11.x, r11.x, %s.x", k.c_str());
            for (int i = 0; i < 4; ++i) p << "mul r11.x, r11.x, r11.x";
            p << "mul oD1, r11.x, r6.w";
        }
    }
    if (f.envmap) {
        // The eye ray reflected about the normal, turned into world space.
        p << format("add r9.xyz, r0, -%s", eye.c_str());
        p << "dp3 r9.w, r9, r1";
        p << "add r9.w, r9.w, r9.w";
        p << "mad r9.xyz, r1, -r9.w, r9";
        p << format("m3x3 r10.xyz, r9, %s", world.c_str());
        p << "mov oT4.xyz, r10";
    }
    if (f.debug >= 0) {
        static const char* const kDebugInput[] = {"v6", "v7", "r1", "", "", "v6", "v7", "r1"};
        if (debug_light || debug_eye) {
            p << format("add r9.xyz, %s, -r0", (debug_light ? light_position : eye).c_str());
            normalize_r9_into_r10(p);
        } else {
            p << format("mov r10.xyz, %s", kDebugInput[f.debug]);
        }
        // A unit vector shown as a colour.
        p << format("mad oD0.xyz, r10, %s.z, %s.z", k.c_str(), k.c_str());
        p << format("mov oD0.w, %s.y", k.c_str());
    }
    return p.text();
}

std::string pixel_program(const PixelFeatures& f) {
    Program p("ps_2_0");
    const int diffuse_register = f.water ? 1 : 0;
    const std::string diffuse = p.sampler(f.water ? "sLightMap" : "sDiffuseMap", diffuse_register);
    p.declare("dcl t0.xy");

    if (f.depth) {
        const std::string tt0 = p.constant("vTT0", "float4", 1);
        const std::string tt1 = p.constant("vTT1", "float4", 1);
        const std::string k = p.literals();
        p.declare("dcl t2");
        if (f.ambient != 0) {
            // Texels under the alpha clip are left out of the depth pass; an
            // opaque material's are all kept, without reading its texture.
            p << format("texld r0, t0, %s", diffuse.c_str());
            p << format("add r1, r0.w, -%s.x", tt1.c_str());
            p << "texkill r1";
        }
        // The blur grows with the distance from the focus, at the near or the far rate.
        p << format("add r1.x, t2.x, -%s.y", tt0.c_str());
        p << format("cmp r1.y, r1.x, %s.z, %s.x", tt0.c_str(), tt0.c_str());
        p << "max r1.x, r1.x, -r1.x";
        p << "mul_sat r1.x, r1.x, r1.y";
        p << format("mul r1.w, r1.x, %s.w", tt0.c_str());
        // The clip depth in red, which the shadow casters' draws mask off (their
        // depth is what counts); the depth-of-field pass writes alpha only.
        p << "mov r1.xyz, t2.y";
        p << "mov oC0, r1";
        return p.text();
    }

    const std::string ambient = f.ambient != 0 ? p.constant("vColorAmbient", "float4", 1) : "";
    const std::string global = f.ambient == 2 ? p.constant("vColorGlobal", "float4", 1) : "";
    const std::string light_diffuse = f.light != 0 ? p.constant("vColorLightDiffuse", "float4", 1) : "";
    const std::string light_specular =
        f.light != 0 && f.specular != 0 ? p.constant("vColorLightSpecular", "float4", 1) : "";
    const std::string environment = f.envmap ? p.constant("vColorEnvironment", "float4", 1) : "";
    // Each split's depth offset less its bias, a split a lane, and the depth
    // scale the splits share (x of the second register).
    std::string shadow_params, split_depths, split_depth;
    if (f.shadow) {
        shadow_params = p.constant(shadow_slots::kParams);
        split_depths = p.constant(shadow_slots::kSplitDepths);
        split_depth = p.constant(shadow_slots::kSplitDepthMap);
    }
    const std::string dof_rates = f.dof ? p.constant("vTT0", "float4", 1) : "";
    const std::string dof_switch = f.dof ? p.constant("vTT1", "float4", 1) : "";
    const std::string k = p.literals();
    const std::string lightmap = f.ambient == 3 ? p.sampler("sLightMap", 1) : "";
    const std::string environment_map = f.envmap ? p.sampler("sCubeMap", 4, true) : "";
    const std::string specular_map =
        (f.light != 0 && f.specular == 2) || f.mirror ? p.sampler("sSpecularMap", 5) : "";
    const std::string terrain = f.terrain ? p.sampler("sTerrainMap", 6) : "";
    const std::string light_mask = f.light_mask ? p.sampler("sLightMaskMap", 10) : "";
    if (f.ambient == 3) p.declare("dcl t1.xy");
    if (f.mirror) p.declare("dcl t1");
    if (f.light_mask) p.declare("dcl t3");
    if (f.envmap) p.declare("dcl t4.xyz");
    const std::string atlas =
        f.shadow ? p.sampler(shadow_slots::kAtlasSamplerName, shadow_slots::kAtlasSampler) : "";
    if (f.shadow) {
        p.declare("dcl t2.xy");
        p.declare("dcl t5");
        p.declare("dcl t6");
        p.declare("dcl t7");
    }
    if (f.dof && !f.shadow) p.declare("dcl t2.x");
    if (f.light != 0) p.declare("dcl v0");
    if (f.light != 0 && f.specular != 0) p.declare("dcl v1");

    p << format("texld r0, t0, %s", diffuse.c_str());
    if (f.terrain) {
        p << format("texld r1, t0, %s", terrain.c_str());
        p << "mul r0.xyz, r0, r1";
        p << "add r0.xyz, r0, r0";
    }
    if (f.mirror) {
        p << format("texldp r3, t1, %s", specular_map.c_str());
        p << format("lrp r0.xyz, %s.z, r3, r0", k.c_str());
    }
    // r2: the light that reaches the surface.
    if (f.ambient == 3) {
        p << format("texld r3, t1, %s", lightmap.c_str());
        p << format("mul r2.xyz, r3, %s", ambient.c_str());
        p << "add r2.xyz, r2, r2";
    } else if (f.ambient == 2) {
        p << format("add r2.xyz, %s, %s", ambient.c_str(), global.c_str());
    } else if (f.ambient != 0) {
        p << format("mov r2.xyz, %s", ambient.c_str());
    } else {
        p << format("mov r2.xyz, %s.x", k.c_str());
    }
    if (f.light != 0) {
        p << format("mul r4.xyz, v0, %s", light_diffuse.c_str());
        if (f.light_mask) {
            p << format("texldp r5, t3, %s", light_mask.c_str());
            p << "mul r4.xyz, r4, r5";
        }
        p << "add r2.xyz, r2, r4";
    }
    // Colours are kept at half their strength, as the fixed-function path's doubled modulation has them.
    p << "mul r6.xyz, r0, r2";
    p << "add r6.xyz, r6, r6";
    if (f.light != 0 && f.specular != 0) {
        p << format("mul r7.xyz, v1, %s", light_specular.c_str());
        if (f.specular == 2) {
            p << format("texld r8, t0, %s", specular_map.c_str());
            p << "mul r7.xyz, r7, r8";
        }
        p << "add r6.xyz, r6, r7";
    }
    if (f.envmap) {
        p << format("texld r8, t4, %s", environment_map.c_str());
        p << format("mad r6.xyz, r8, %s, r6", environment.c_str());
    }
    if (f.ambient != 0) {
        p << format("mul r6.w, r0.w, %s.w", ambient.c_str());
    } else {
        p << "mov r6.w, r0.w";
    }
    if (f.dof) {
        // The blur factor from the view depth, as the depth program has it, or the material's alpha.
        p << format("add r9.x, t2.x, -%s.y", dof_rates.c_str());
        p << format("cmp r9.y, r9.x, %s.z, %s.x", dof_rates.c_str(), dof_rates.c_str());
        p << "max r9.x, r9.x, -r9.x";
        p << "mul_sat r9.x, r9.x, r9.y";
        p << format("mul r9.x, r9.x, %s.w", dof_rates.c_str());
        p << format("lrp r6.w, %s.x, r9.x, r6.w", dof_switch.c_str());
    }
    if (f.shadow) {
        // The split of the view depth (the first before s1, the last before
        // s4, none past it): its lanes of the point's places (r2.xyz) and of
        // the depth offsets (r2.w), then the point's depth in the atlas less
        // the split's bias (r2.z).
        p << format("add r4, t2.x, -%s", split_depths.c_str());
        p << "cmp r2.x, r4.x, t5.y, t5.x";
        p << "cmp r2.y, r4.x, t6.y, t6.x";
        p << "cmp r2.z, r4.x, t7.y, t7.x";
        p << format("cmp r2.w, r4.x, %s.y, %s.x", split_depth.c_str(), split_depth.c_str());
        p << "cmp r2.x, r4.y, t5.z, r2.x";
        p << "cmp r2.y, r4.y, t6.z, r2.y";
        p << "cmp r2.z, r4.y, t7.z, r2.z";
        p << format("cmp r2.w, r4.y, %s.z, r2.w", split_depth.c_str());
        p << "cmp r2.x, r4.z, t5.w, r2.x";
        p << "cmp r2.y, r4.z, t6.w, r2.y";
        p << "cmp r2.z, r4.z, t7.w, r2.z";
        p << format("cmp r2.w, r4.z, %s.w, r2.w", split_depth.c_str());
        p << format("mad r2.z, r2.z, %s.x, r2.w",
                    register_after(split_depth, shadow_slots::kDepthScale).c_str());
        // The atlas is a depth texture: its read compares the point's depth
        // with the four texels around it, 1 where no caster lies nearer the
        // light by more than the bias, and blends the four by where the point
        // lies between their centres: a shadow's edge fades over a texel of
        // its split instead of stepping. r9.x: the share in shadow.
        p << format("texld r5, r2, %s", atlas.c_str());
        // A face takes the shadow only as far as it takes the light: edge-on
        // to it, a caster's shadow would stretch into a dark sliver on a
        // face the sun hardly lights; turned away, its offset point could
        // slip in and out of its own shadow along its silhouette.
        p << "mad_sat r9.x, -r5.x, t2.y, t2.y";
        // Past the last split nothing is shadowed.
        p << format("cmp r9.x, r4.w, %s.x, r9.x", k.c_str());
        p << format("mad r9.x, -r9.x, %s.x, %s.y", shadow_params.c_str(), k.c_str());
        p << "mul r6.xyz, r6, r9.x";
    }
    p << "mov oC0, r6";
    return p.text();
}

// The dynamic family's programs from its switches. Parallax, normal maps,
// light modes and waves draw as their plainer neighbours.
VertexFeatures dynamic_vertex(const MultyShaderDynamic20::Setup& s, bool shadows) {
    VertexFeatures f;
    f.bones = s.bones;
    f.depth = s.depth != 0;
    if (f.depth) return f;
    f.light = s.light;
    f.specular = s.light != 0 && s.specular != 0;
    f.envmap = s.envmap != 0;
    f.light_mask = s.light != 0 && s.lmask != 0;
    f.lightmap = s.ambient == 3;
    f.shadow = shadows;
    f.dof = true;
    return f;
}

PixelFeatures dynamic_pixel(const MultyShaderDynamic20::Setup& s, bool shadows) {
    PixelFeatures f;
    f.depth = s.depth != 0;
    // The depth pass marks blended and alpha-tested materials with ambient 1:
    // only they need their texels' alpha clipped.
    f.ambient = s.ambient;
    if (f.depth) return f;
    f.light = s.light;
    f.specular = s.light != 0 ? s.specular : 0;
    f.envmap = s.envmap != 0;
    f.light_mask = s.light != 0 && s.lmask != 0;
    f.terrain = s.terrain != 0;
    f.shadow = shadows;
    f.dof = true;
    return f;
}

VertexFeatures water_vertex(const WaterSetup& s) {
    VertexFeatures f;
    f.bones = s.bones;
    f.light = s.light;
    f.specular = s.light != 0 && s.specular != 0;
    f.mirror = s.ambient == 1;
    return f;
}

PixelFeatures water_pixel(const WaterSetup& s) {
    PixelFeatures f;
    f.water = true;
    f.ambient = s.ambient != 0 ? 1 : 0;
    f.mirror = s.ambient == 1;
    f.light = s.light;
    f.specular = s.light != 0 && s.specular != 0 ? 1 : 0;
    return f;
}

// The programs of the fixed slots, by entry name.

// The sky and the plain geometry: transformed, fogged, with a vertex colour
// or up to three texture coordinate sets, each through its own vTT row.
std::string ops_vertex(int textures, bool color) {
    Program p("vs_2_0");
    const std::string wvp = p.constant("mWorldViewProjection", "float4x4", 4);
    const std::string fog = p.constant("vFogBoundaries", "float4", 1);
    std::string rows[3];
    const char* const kRowNames[3] = {"vTT0", "vTT1", "vTT2"};
    for (int i = 0; i < textures; ++i) rows[i] = p.constant(kRowNames[i], "float4", 1);
    const std::string k = p.literals();
    p.declare("dcl_position v0");
    if (textures > 0) p.declare("dcl_texcoord0 v2");
    if (color) p.declare("dcl_color v1");
    p << format("m4x4 r4, v0, %s", wvp.c_str());
    p << "mov oPos, r4";
    p << format("mad r5.x, -r4.w, %s.y, %s.x", fog.c_str(), fog.c_str());
    p << format("max r5.x, r5.x, %s.x", k.c_str());
    p << format("min oFog, r5.x, %s.y", k.c_str());
    for (int i = 0; i < textures; ++i)
        p << format("mad oT%d.xy, v2, %s, %s.zwzw", i, rows[i].c_str(), rows[i].c_str());
    if (color) p << "mov oD0, v1";
    return p.text();
}

// Sky layers: c0, c1, c2 hold the layers' colours (written by register).
std::string ops_pixel(const std::string& name) {
    Program p("ps_2_0");
    if (name == "PS_OPS_C") {
        p.declare("dcl v0");
        p << "mov oC0, v0";
        return p.text();
    }
    p.sampler("sDiffuseMap", 0);
    p.declare("dcl t0.xy");
    if (name == "PS_OPS_CRGB") {
        p.declare("dcl v0");
        p << "texld r0, t0, s0";
        p << "mul r0.xyz, r0, v0";
        p << "mov r0.w, v0.w";
        p << "mov oC0, r0";
        return p.text();
    }
    if (name != "PS_OPS_RGB1" && name != "PS_OPS_A1" && name != "PS_OPS_RGB1_ADD_A2" &&
        name != "PS_OPS_RGB1_LERP_RGB2" && name != "PS_OPS_A1_LERP_RGB2" &&
        name != "PS_OPS_RGB1_ADD_A2_LERP_RGB3")
        return std::string();
    const bool second_layer = name != "PS_OPS_RGB1" && name != "PS_OPS_A1";
    if (second_layer) p.sampler("sLightMap", 1);
    p.reserve(3);
    const std::string k = p.literals();
    if (name == "PS_OPS_RGB1") {
        p << "texld r0, t0, s0";
        p << "mul r0.xyz, r0, c0";
    } else if (name == "PS_OPS_A1") {
        p << "texld r0, t0, s0";
        p << "mul r0.xyz, r0.w, c0";
    } else if (name == "PS_OPS_RGB1_ADD_A2") {
        p.declare("dcl t1.xy");
        p << "texld r0, t0, s0";
        p << "texld r1, t1, s1";
        p << "mul r0.xyz, r0, c0";
        p << "mad r0.xyz, r1.w, c1, r0";
    } else if (name == "PS_OPS_RGB1_LERP_RGB2" || name == "PS_OPS_A1_LERP_RGB2") {
        p.declare("dcl t1.xy");
        p << "texld r0, t0, s0";
        p << "texld r1, t1, s1";
        p << (name == "PS_OPS_A1_LERP_RGB2" ? "mul r0.xyz, r0.w, c0" : "mul r0.xyz, r0, c0");
        p << "mul r1.xyz, r1, c1";
        p << "lrp r0.xyz, r1.w, r1, r0";
    } else {
        // Sky and stars from the first layer, the clouds from the second over them.
        p.declare("dcl t1.xy");
        p.declare("dcl t2.xy");
        p << "texld r0, t0, s0";
        p << "texld r1, t1, s0";
        p << "texld r2, t2, s1";
        p << "mul r0.xyz, r0, c0";
        p << "mad r0.xyz, r1.w, c1, r0";
        p << "mul r2.xyz, r2, c2";
        p << "lrp r0.xyz, r2.w, r2, r0";
    }
    p << format("mov r0.w, %s.y", k.c_str());
    p << "mov oC0, r0";
    return p.text();
}

// The overlay modes: the picture turned grey or sepia by vColorMain.x, through
// a mask's alpha when masked; the vertex colour modulates it twice over.
std::string overlay_pixel(bool sepia, bool masked) {
    Program p("ps_2_0");
    const std::string amount = p.constant("vColorMain", "float4", 1);
    const std::string weights = p.literals("0.299, 0.587, 0.114, 0");
    const std::string tone = sepia ? p.literals("1.2, 1.0, 0.8, 0") : "";
    p.sampler("sDiffuseMap", 0);
    if (masked) p.sampler("sLightMap", 1);
    p.declare("dcl t0.xy");
    p.declare("dcl v0");
    p << "texld r0, t0, s0";
    p << format("dp3 r1, r0, %s", weights.c_str());
    if (sepia) p << format("mul r1.xyz, r1, %s", tone.c_str());
    if (masked) {
        p << "texld r2, t0, s1";
        p << format("mul r2.w, r2.w, %s.x", amount.c_str());
        p << "lrp r0.xyz, r2.w, r1, r0";
    } else {
        p << format("lrp r0.xyz, %s.x, r1, r0", amount.c_str());
    }
    p << "mul r0, r0, v0";
    p << "add r0.xyz, r0, r0";
    p << "mov oC0, r0";
    return p.text();
}

// A Gaussian tap table (u, v offsets and weight) over the first texture: the
// centre and the nearest taps on each side, `used` in all, weighted by the
// table and scaled back to a sum of one. The table runs from the centre
// outwards; the software rasteriser pays every sample.
// "HDR_PixelWeight1" (k, 1 - k, u, v) weighs the taps for the depth of
// field at k = 1: a tap sharper than the centre (a smaller blur factor in
// alpha) counts by its factor over the centre's, the others fully, so a
// sharp foreground adds no colour to the blurred background beside it. The
// colours come out premultiplied by the weight, and alpha holds the weight,
// for the combine to divide by. (u, v) moves the taps onto texel centres, so
// that the filter mixes no sharp texel into a tap before it is weighed. At
// k = 0 it is the plain blur.
std::string blur_pixel(const char* table, int taps, int used) {
    Program p("ps_2_a");
    p.constant(table, format("float4[%d]", taps).c_str(), taps);
    const std::string weight = p.constant("HDR_PixelWeight1", "float4", 1);
    const std::string k = p.literals("0.015625, 1, 0, 0");
    p.sampler("sDiffuseMap", 0);
    p.declare("dcl t0.xy");
    p << format("add r5.xy, t0, %s.zw", weight.c_str());
    for (int i = 0; i < used; ++i) {
        p << format("add r0.xy, r5, c%d", i);
        p << "texld r1, r0, s0";
        // The centre's factor, 1 / max(factor, 1/64).
        if (i == 0) p << format("max r5.z, r1.w, %s.x", k.c_str());
        if (i == 0) p << "rcp r5.z, r5.z";
        p << "mul r4.x, r1.w, r5.z";
        p << format("min r4.x, r4.x, %s.y", k.c_str());
        p << format("mad r4.y, r4.x, %s.x, %s.y", weight.c_str(), weight.c_str());
        p << "mul r1.xyz, r1, r4.y";
        p << format("lrp r1.w, %s.x, r4.x, r1.w", weight.c_str());
        p << (i == 0 ? "mul r2, r1, c0.z" : format("mad r2, r1, c%d.z, r2", i));
        p << (i == 0 ? "mov r3.x, c0.z" : format("add r3.x, r3.x, c%d.z", i));
    }
    p << "rcp r3.x, r3.x";
    p << "mul r2, r2, r3.x";
    p << "mov oC0, r2";
    return p.text();
}

// Depth of field: the blurred picture's texel under the copy's alpha (the
// blur factor the scene pass leaves); the debug view shows that factor. The blurred
// picture is already smoothed at a fraction of the size, so one filtered
// sample of it is enough: the software rasteriser pays every sample.
std::string depth_of_field_pixel(bool debug, bool glow = false) {
    Program p("ps_2_a");
    p.sampler("sDiffuseMap", 0);
    if (!debug) p.sampler("sLightMap", 1);
    if (glow) p.sampler("sSpecularMap", 5);
    p.declare("dcl t0.xy");
    p << "texld r0, t0, s0";
    if (debug) {
        p << "mov r1, r0.w";
        p << "mov oC0, r1";
        return p.text();
    }
    // The blurred picture, with the copy's blur factor as its alpha: the
    // effect item blends it over the back buffer by that factor, which keeps
    // the sharp picture at the back buffer's own resolution. Its colours come
    // premultiplied by the weights they were blurred with, and its alpha is
    // their sum: divided by it, sharp texels add no colour to blurred ones.
    // Where that sum is below 1/16 the sharp copy makes up the rest.
    const std::string k = p.literals("0.0625, 0, 0, 0");
    p << "texld r4, t0, s1";
    p << format("min r1.w, r4.w, %s.x", k.c_str());
    p << format("add r1.w, %s.x, -r1.w", k.c_str());
    p << "mad r4.xyz, r0, r1.w, r4";
    p << format("max r1.w, r4.w, %s.x", k.c_str());
    p << "rcp r1.w, r1.w";
    p << "mul r4.xyz, r4, r1.w";
    if (glow) {
        // With the bloom's glow added, premultiplied by the factor: the item
        // adds it over the back buffer kept by one minus the factor, so one
        // full-screen draw shows both effects.
        p << "texld r5, t0, s5";
        p << "mul r4.xyz, r4, r0.w";
        p << "add r4.xyz, r4, r5";
    }
    p << "mov r4.w, r0.w";
    p << "mov oC0, r4";
    return p.text();
}

std::string hdr_pixel(const std::string& name) {
    if (name == "PS_HDR_blur") return blur_pixel("GaussianFilter", 13, 7);
    if (name == "PS_HDR_blursmall") return blur_pixel("GaussianFilterSmall", 5, 5);
    if (name == "PS_HDR_PoissonDOF") return depth_of_field_pixel(false);
    if (name == "PS_HDR_PoissonDOF_Debug") return depth_of_field_pixel(true);
    if (name == "PS_HDR_hdr") return depth_of_field_pixel(false, true);
    if (name != "PS_HDR_downsample" && name != "PS_HDR_tonemap" && name != "PS_HDR_bright" &&
        name != "PS_HDR_bright2" && name != "PS_HDR_bloom" && name != "PS_HDR_downluminance" &&
        name != "PS_HDR_luminance")
        return std::string();
    Program p("ps_2_a");
    const bool bright = name == "PS_HDR_bright" || name == "PS_HDR_bright2";
    const bool luminance = name == "PS_HDR_luminance" || name == "PS_HDR_downluminance";
    std::string k;
    if (bright) k = p.literals(name == "PS_HDR_bright" ? "0.7, 3.333333, 0, 1" : "0.8, 5, 0, 1");
    if (luminance) k = p.literals("0.299, 0.587, 0.114, 1");
    p.sampler("sDiffuseMap", 0);
    p.declare("dcl t0.xy");
    p << "texld r0, t0, s0";
    if (bright) {
        // The colour, scaled by how far its luminance lies above the
        // threshold (stretched back to the full range): bright places glow
        // in their own colour.
        const std::string weights = p.literals("0.299, 0.587, 0.114, 0");
        p << format("dp3 r1, r0, %s", weights.c_str());
        p << format("add r1, r1, -%s.x", k.c_str());
        p << format("max r1, r1, %s.z", k.c_str());
        p << format("mul r1, r1, %s.y", k.c_str());
        p << "mul r0.xyz, r0, r1";
        p << format("mov r0.w, %s.w", k.c_str());
    } else if (luminance) {
        p << format("dp3 r1, r0, %s", k.c_str());
        p << format("mov r1.w, %s.w", k.c_str());
        p << "mov r0, r1";
    }
    p << "mov oC0, r0";
    return p.text();
}

// A rain layer: every vertex of a quad stands on its sample; the corner
// (first coordinates, x -0.5..0.5, y 0..1) spreads it. The second
// coordinates hold the frame's u and the quad's cycle c = scale x size + base,
// the normal's x a random start within it. The render code writes, by
// number: c40 (base, 1 / base, the ripples' clock factor, 0), c41 (the
// layer's pass values), c42 (the layer's clock), c43 (the camera's right
// axis, 1 / scale). A quad runs through its cycle in c clock steps: a drop is
// a splash standing up and facing the camera, growing from a third of its
// size; a ripple a ring flat on the ground, widening from the first pass
// value times its size. Both fade out as their cycle ends (oD0's alpha).
std::string rain_vertex(Program& p, const std::string& wvp, const std::string& name) {
    const bool drop = name == "VS_RAINMAP_DROP";
    p.reserve(44 - 4);
    const std::string k = p.literals("0, 1, 0.5, 0.02");
    const std::string grow = p.literals("0.35, 0.65, 2.5, 0");
    p.declare("dcl_normal v1");
    p.declare("dcl_texcoord0 v2");
    p.declare("dcl_texcoord1 v3");
    // r0.x = 1 / c; r0.y the phase 0..1; r0.z the quad's size; r0.w its extent now.
    p << "rcp r0.x, v3.y";
    p << "mul r0.y, c42.x, r0.x";
    if (!drop) p << "mul r0.y, r0.y, c40.z";
    p << "mad r0.y, v1.x, r0.x, r0.y";
    p << "frc r0.y, r0.y";
    p << "add r0.z, v3.y, -c40.x";
    p << "mul r0.z, r0.z, c43.w";
    p << "mov r1, v0";
    p << format("mov r1.w, %s.y", k.c_str());
    if (drop) {
        p << format("mad r0.w, r0.y, %s.y, %s.x", grow.c_str(), grow.c_str());
        p << "mul r0.w, r0.w, r0.z";
        p << "mul r2.x, v2.x, r0.w";
        p << "mad r1.xyz, c43, r2.x, r1";
        p << "mad r1.y, v2.y, r0.w, r1.y";
        // The picture upright: its top row at the quad's top.
        p << "mov r3.x, v3.x";
        p << format("add r3.y, %s.y, -v2.y", k.c_str());
    } else {
        p << format("mad r0.w, r0.y, %s.z, c41.x", grow.c_str());
        p << "mul r0.w, r0.w, r0.z";
        p << "mad r1.x, v2.x, r0.w, r1.x";
        p << format("add r2.x, v2.y, -%s.z", k.c_str());
        p << "mad r1.z, r2.x, r0.w, r1.z";
        p << format("add r3.x, v2.x, %s.z", k.c_str());
        p << "mov r3.y, v2.y";
    }
    // Just above the ground it stands on.
    p << format("add r1.y, r1.y, %s.w", k.c_str());
    p << format("m4x4 oPos, r1, %s", wvp.c_str());
    p << "mov oT0.xy, r3.xy";
    p << format("add r2.w, %s.y, -r0.y", k.c_str());
    p << format("mov r2.xyz, %s.y", k.c_str());
    p << "mov oD0, r2";
    return p.text();
}

std::string fixed_vertex(const std::string& name) {
    if (name == "VS_OPSC") return ops_vertex(0, true);
    if (name == "VS_OPSC1") return ops_vertex(1, true);
    if (name == "VS_OPS1") return ops_vertex(1, false);
    if (name == "VS_OPS2") return ops_vertex(2, false);
    if (name == "VS_OPS3") return ops_vertex(3, false);
    Program p("vs_2_0");
    if (name == "VS_HDR_plain") {
        // The full-screen quad comes in clip space.
        p.declare("dcl_position v0");
        p.declare("dcl_texcoord0 v2");
        p << "mov oPos, v0";
        p << "mov oT0.xy, v2";
        return p.text();
    }
    const std::string wvp = p.constant("mWorldViewProjection", "float4x4", 4);
    p.declare("dcl_position v0");
    if (name == "VS_RAINMAP") {
        // The rain trace's top view: each point's height above the trace's base.
        const std::string world = p.constant("mWorld", "float4x4", 4);
        const std::string base = p.constant("vTT3", "float4", 1);
        p << format("m4x4 oPos, v0, %s", wvp.c_str());
        p << format("m4x4 r0, v0, %s", world.c_str());
        p << format("add oT0, r0.y, -%s.y", base.c_str());
        return p.text();
    }
    if (name == "VS_SHADOWCAST") {
        p << format("m4x4 r0, v0, %s", wvp.c_str());
        p << "mov oPos, r0";
        p << "mov oT0.xy, r0.zwzw";
        return p.text();
    }
    if (name == "VS_RAINMAP_DROP" || name == "VS_RAINMAP_RIPPLE") return rain_vertex(p, wvp, name);
    if (name != "VS_SHADOWD") return std::string();
    // The shadow receivers: transformed, with their coordinates.
    p.declare("dcl_texcoord0 v2");
    p << format("m4x4 oPos, v0, %s", wvp.c_str());
    p << "mov oT0.xy, v2";
    return p.text();
}

std::string fixed_pixel(const std::string& name, bool shadows) {
    if (name.rfind("PS_OPS_", 0) == 0) return ops_pixel(name);
    if (name.rfind("PS_HDR_", 0) == 0) return hdr_pixel(name);
    if (name == "PS_PP_BLACKWHITE") return overlay_pixel(false, false);
    if (name == "PS_PP_SEPIA") return overlay_pixel(true, false);
    if (name == "PS_PP_BLACKWHITE_MASK") return overlay_pixel(false, true);
    if (name == "PS_PP_SEPIA_MASK") return overlay_pixel(true, true);
    Program p("ps_2_0");
    if (name == "PS_RAINMAP") {
        // The surface's colour with its height in alpha.
        const std::string ambient = p.constant("vColorAmbient", "float4", 1);
        p.declare("dcl t0");
        p << format("mov r0, %s", ambient.c_str());
        p << "mov r0.w, t0.x";
        p << "mov oC0, r0";
        return p.text();
    }
    if (name == "PS_RAINMAP_RENDER") {
        // The layer's texture times its colour (c0) and the light on it (c1),
        // faded by the vertex's alpha.
        p.sampler("sDiffuseMap", 0);
        p.declare("dcl t0.xy");
        p.declare("dcl v0");
        p << "texld r0, t0, s0";
        p << "mul r0, r0, c0";
        p << "mul r0.xyz, r0, c1";
        p << "mul r0.w, r0.w, v0.w";
        p << "mov oC0, r0";
        return p.text();
    }
    if (name == "PS_SHADOWCAST") {
        // Depth: z / w.
        p.declare("dcl t0.xy");
        p << "rcp r0.x, t0.y";
        p << "mul r0, t0.x, r0.x";
        p << "mov oC0, r0";
        return p.text();
    }
    if (name == "PS_SHADOWD") {
        // Shadow: black, as strong as the shadow parameter; none without shadows.
        const std::string params = shadows ? p.constant("vShadowParams", "float4", 1) : "";
        const std::string k = p.literals();
        p << format("mov r0.xyz, %s.x", k.c_str());
        p << format("mov r0.w, %s.x", (shadows ? params : k).c_str());
        p << "mov oC0, r0";
        return p.text();
    }
    return std::string();
}

// Every permutation key of the families with its program text; without
// shadows no program carries the receivers' shadow code.
std::map<std::string, std::string> permutation_programs(bool shadows) {
    std::map<std::string, std::string> programs;
    ShaderSet set;
    ShaderName name;
    MultyShaderDynamic20& dynamic = set.dynamic20();
    for (bool more = dynamic.next_vertex(true); more; more = dynamic.next_vertex(false)) {
        dynamic.vertex_name(name);
        programs["vs_2_0" + std::string(name.c_str())] =
            vertex_program(dynamic_vertex(dynamic.setup, shadows));
    }
    for (bool more = dynamic.next_pixel(true); more; more = dynamic.next_pixel(false)) {
        dynamic.pixel_name(name);
        programs["ps_2_0" + std::string(name.c_str())] = pixel_program(dynamic_pixel(dynamic.setup, shadows));
    }
    for (MultyShaderWater20* water : {static_cast<MultyShaderWater20*>(&set.water20()),
                                      static_cast<MultyShaderWater20*>(&set.water_norm20())}) {
        for (bool more = water->next_vertex(true); more; more = water->next_vertex(false)) {
            water->vertex_name(name);
            programs["vs_2_0" + std::string(name.c_str())] = vertex_program(water_vertex(water->setup));
        }
        for (bool more = water->next_pixel(true); more; more = water->next_pixel(false)) {
            water->pixel_name(name);
            programs["ps_2_0" + std::string(name.c_str())] = pixel_program(water_pixel(water->setup));
        }
    }
    MultyShaderVertexDebug& debug = set.vertex_debug();
    for (bool more = debug.next_vertex(true); more; more = debug.next_vertex(false)) {
        debug.vertex_name(name);
        VertexFeatures f;
        f.bones = debug.setup.bones;
        f.debug = debug.setup.vertexdebug;
        programs["vs_2_0" + std::string(name.c_str())] = vertex_program(f);
    }
    for (bool more = debug.next_pixel(true); more; more = debug.next_pixel(false)) {
        debug.pixel_name(name);
        Program p("ps_2_0");
        p.declare("dcl v0");
        p << "mov oC0, v0";
        programs["ps_2_0" + std::string(name.c_str())] = p.text();
    }
    return programs;
}

const std::map<std::string, std::string>& permutations(bool shadows) {
    static const std::map<std::string, std::string> with_shadows = permutation_programs(true);
    static const std::map<std::string, std::string> without = permutation_programs(false);
    return shadows ? with_shadows : without;
}

}  // namespace

std::string shader_program_text(const std::string& key, bool shadows) {
    const std::map<std::string, std::string>& programs = permutations(shadows);
    auto found = programs.find(key);
    if (found != programs.end()) return found->second;
    if (key.size() < 7) return std::string();
    const std::string profile = key.substr(0, 6);
    const std::string name = key.substr(6);
    if (profile == "vs_2_0") return fixed_vertex(name);
    if (profile == "ps_2_0" || profile == "ps_2_a") {
        std::string text = fixed_pixel(name, shadows);
        // The text's version line is the profile its slot is loaded with.
        if (!text.empty() && text.compare(0, 6, profile) != 0) return std::string();
        return text;
    }
    return std::string();
}

std::vector<std::pair<std::string, std::string>> demo_shader_programs(bool shadows) {
    ShaderSet set;
    std::vector<std::pair<std::string, std::string>> programs;
    for (const std::string& key : set.package_keys())
        programs.emplace_back(key, shader_program_text(key, shadows));
    return programs;
}
