#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/shader_tokens.h"

// Translation of a shader token stream (vs_2_0, vs_2_a, vs_3_0, ps_2_0,
// ps_2_a, ps_2_b, ps_3_0) into one GLSL 3.30 core source, with the interface
// the OpenGL backend binds it by.
//
// Uniforms of a translated program (the backend uploads the device's
// registers into them; each stage has its own, so a pair links):
//   vec4 vs_c[256] / ps_c[224]   float constants c#
//   ivec4 vs_i[16] / ps_i[16]    integer constants i#
//   bool vs_b[16] / ps_b[16]     boolean constants b# (glUniform1iv)
//   sampler vs_s# / ps_s#        one per sampler register used
//   vec2 vs_half_pixel           (1 / viewport width, 1 / viewport height)
// A register a program defines with def, defi or defb is a constant of the
// program and never read from the uniform array.
//
// The vertex program writes gl_Position with y negated, z = 2z - w and half a
// pixel added (x += w * half_pixel.x, y += w * half_pixel.y after the flip),
// so device depth 0..1 maps to GL's -1..1 and device pixel centres land on
// GL's. Varyings are named by usage and usage index (v_texcoord0, v_color1,
// v_fog0, v_normal0...), all vec4; every vertex program writes v_color0,
// v_color1, v_texcoord0..7 and v_fog0 (zero, w = 1, when the program leaves
// them), so any 2.x pixel program links with any vertex program. Pixel
// colour outputs are o_color0..3 at fragment locations 0..3. Fog blending is
// left to the caller: vertex programs leave the fog factor in v_fog0.x. vFace
// is +1 where GL sees a front face, so the caller's glFrontFace decides it.
namespace platform {

enum class ShaderStage : uint8_t { vertex, pixel };

constexpr uint32_t kVertexFloatConstants = 256;
constexpr uint32_t kPixelFloatConstants = 224;
constexpr uint32_t kShaderIntConstants = 16;
constexpr uint32_t kShaderBoolConstants = 16;

// Uniform names by stage.
const char* shader_float_constants_name(ShaderStage stage);
const char* shader_int_constants_name(ShaderStage stage);
const char* shader_bool_constants_name(ShaderStage stage);
constexpr const char* kHalfPixelUniform = "vs_half_pixel";

// Fixed attribute locations: position0 0, blendweight0 1, blendindices0 2,
// normal0 3, color0 4, color1 5, texcoord0..7 6..13, tangent0 14,
// binormal0 15. Any other input takes the lowest location below 16 its
// program leaves free; ShaderAttribute::location is always the one bound.
// -1 for an input without a fixed location.
int shader_fixed_attribute_location(uint32_t usage, uint32_t usage_index);

// A vertex program input: the vertex declaration element of this usage and
// index feeds the attribute at location.
struct ShaderAttribute {
    uint8_t usage = 0;
    uint8_t usage_index = 0;
    uint8_t location = 0;
};

// A varying by usage and index: a vertex program's output, or a pixel
// program's input.
struct ShaderVarying {
    uint8_t usage = 0;
    uint8_t usage_index = 0;
    std::string name;
};

struct ShaderSamplerUse {
    uint8_t reg = 0;  // s#
    ShaderSamplerType type = kSampler2d;
    std::string name;  // the sampler uniform
};

struct ShaderTranslation {
    ShaderStage stage = ShaderStage::vertex;
    uint8_t major = 0;
    uint8_t minor = 0;
    std::string glsl;
    std::vector<ShaderAttribute> attributes;  // vertex programs
    // Vertex programs: the varyings they write besides the ones always
    // written. Pixel programs: the varyings they read.
    std::vector<ShaderVarying> varyings;
    std::vector<ShaderSamplerUse> samplers;
    uint8_t color_outputs = 0;  // pixel: bit n for each oCn written
    bool writes_depth = false;
    bool writes_point_size = false;  // needs GL_PROGRAM_POINT_SIZE
};

// Translates a token stream. False, with one reason in error, for a stream
// that is cut short, damaged, or uses what its profile does not allow;
// never reads outside [tokens, tokens + size). A pixel program's 2D sampler
// whose bit is set in shadow_samplers reads a depth texture through its
// compare (sampler2DShadow): each read compares the coordinates' z (z / w
// for texldp) with the texels, filtered as the sampler says, and gives the
// result in every component. Each read of a pixel sampler whose bit is set
// in empty_samplers (a stage without a texture) is vec4(0, 0, 0, 1), with
// no texture call and no uniform; empty wins over shadow.
bool translate_shader(const uint8_t* tokens, size_t size, ShaderTranslation& out, std::string& error,
                      uint32_t shadow_samplers = 0, uint32_t empty_samplers = 0);

}  // namespace platform
