#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/gl_vertex_input.h"

// The programs that stand in for the fixed-function pipeline, for the
// OpenGL backend's own sources.
namespace platform {

struct DeviceState;

// What a texture stage samples.
enum class StageTexture : uint8_t { kNone = 0, k2D = 1, kCube = 2 };

// Everything that changes a generated program's code, one byte a field so
// the key hashes and compares as bytes. Fields that do not matter are zero.
struct FixedFunctionKey {
    struct Stage {
        uint8_t color_op = 0;
        uint8_t color_arg0 = 0;
        uint8_t color_arg1 = 0;
        uint8_t color_arg2 = 0;
        uint8_t alpha_op = 0;
        uint8_t alpha_arg0 = 0;
        uint8_t alpha_arg1 = 0;
        uint8_t alpha_arg2 = 0;
        uint8_t result_temp = 0;
        uint8_t texcoord_set = 0;
        uint8_t texcoord_generation = 0;  // kTci* >> 16
        uint8_t transform_count = 0;      // 0 = no texture transform
        uint8_t projected = 0;
        StageTexture texture = StageTexture::kNone;
    };

    uint8_t pretransformed = 0;
    uint8_t position_w = 0;  // the position has four components
    uint8_t normal = 0;
    uint8_t diffuse = 0;
    uint8_t specular = 0;
    uint8_t point_size = 0;
    uint8_t point_sprite = 0;  // textures read across each point
    uint8_t texcoord_sizes[kMaxTexCoordSets] = {};
    uint8_t flat = 0;
    uint8_t lighting = 0;
    uint8_t light_types[8] = {};  // LightType, 0 past the last enabled light
    uint8_t local_viewer = 0;
    uint8_t normalize_normals = 0;
    // MaterialColorSource, resolved against the vertex colours present.
    uint8_t diffuse_source = 0;
    uint8_t ambient_source = 0;
    uint8_t specular_source = 0;
    uint8_t emissive_source = 0;
    uint8_t specular_enable = 0;
    uint8_t stage_count = 0;
    Stage stages[kTextureStageCount];
    uint8_t alpha_func = 0;  // CompareFunc; 0 with the test off
    uint8_t fog_mode = 0;    // FogMode
    uint8_t fog_table = 0;   // per pixel, from depth; else per vertex
    uint8_t fog_from_specular = 0;
    uint8_t range_fog = 0;
    uint8_t clip_planes = 0;  // bit per enabled plane
    // The first target stores 8-bit fractions, so writing clamps to [0, 1].
    uint8_t target_clamps = 0;
};

bool operator==(const FixedFunctionKey& a, const FixedFunctionKey& b);
struct FixedFunctionKeyHash {
    size_t operator()(const FixedFunctionKey& key) const;
};

// The key of a draw's state; textures gives what each stage samples (the
// caller knows the bound textures' GL targets).
void fixed_function_key(const DeviceState& state, const VertexLayout& layout,
                        const StageTexture (&textures)[kTextureStageCount], FixedFunctionKey& key);

// The GLSL 330 sources of a key.
std::string fixed_function_vertex_source(const FixedFunctionKey& key);
std::string fixed_function_fragment_source(const FixedFunctionKey& key);

// The values the programs read, in one std140 uniform block shared by all
// of them.
struct FixedFunctionUniforms {
    struct LightValues {
        float diffuse[4];
        float specular[4];
        float ambient[4];
        float position[4];     // view space; w = range
        float direction[4];    // view space, towards the light
        float attenuation[4];  // constant, linear, quadratic, falloff
        float spot[4];         // cos(theta / 2), cos(phi / 2)
    };
    float world[16];
    float world_view[16];
    float projection[16];
    float normal_matrix[12];  // mat3: three columns padded to vec4
    float texture_matrices[kTextureStageCount][16];
    float viewport[4];    // 2 / width, 2 / height, x, y
    float half_pixel[4];  // clip-space offset per w, x and y
    float material_diffuse[4];
    float material_ambient[4];
    float material_specular[4];
    float material_emissive[4];
    float material_power[4];
    float ambient[4];
    LightValues lights[8];
    float texture_factor[4];
    float stage_constants[kTextureStageCount][4];
    float fog_color[4];
    float fog[4];         // start, end, density, 1 / (end - start)
    float alpha_ref[4];   // 0..255
    float point_size[4];  // size, min, max
    float clip_planes[8][4];
};

// The program of each key, generated, compiled and linked on first use and
// kept; the uniform block, filled from the state and uploaded where it
// changed.
class GlFixedFunction {
public:
    GlFixedFunction();
    ~GlFixedFunction();
    GlFixedFunction(const GlFixedFunction&) = delete;
    GlFixedFunction& operator=(const GlFixedFunction&) = delete;

    // The linked program of the key; 0 (logged once) when it failed.
    GLuint program(const FixedFunctionKey& key);
    // Fills the uniform block for the key and sends what changed.
    void update_uniforms(const DeviceState& state, const FixedFunctionKey& key);
    // Programs made so far.
    size_t program_count() const;
    void invalidate();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The GLSL operator of a device comparison; null for never and always.
const char* glsl_compare_text(uint8_t func);
// The fog factor of a fog mode at a depth or distance, read from a vec4
// uniform that fog_uniform_values fills.
std::string fog_factor_text(uint8_t mode, const char* uniform, const char* distance);
// (start, end / (end - start), density, 1 / (end - start)) of the fog render
// states; a zero range covers nothing, so its linear factor stays 1.
void fog_uniform_values(const DeviceState& state, float out[4]);
// Compiles one GLSL stage; 0 with the compiler's log.
GLuint compile_glsl_stage(GLenum type, const std::string& source, std::string& log);
// Links a program of two compiled stages, which it deletes; 0 with the
// linker's log.
GLuint link_glsl_program(GLuint vertex, GLuint fragment, std::string& log);

}  // namespace platform
