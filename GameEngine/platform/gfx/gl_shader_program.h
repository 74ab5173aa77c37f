#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gl_fixed_function.h"

// The programs of the OpenGL backend's shader draws, for its own sources.
namespace platform {

struct DeviceState;
struct ShaderTranslation;

// What a shader draw's program is made of: the bound shaders (resource ids,
// 0 where the fixed-function side stands in), the alpha test and fog the
// pixel side adds, and the fixed-function key of the side that stands in.
struct ShaderProgramKey {
    uint64_t vertex_shader = 0;
    uint64_t pixel_shader = 0;
    uint8_t alpha_func = 0;  // CompareFunc; 0 with the test off
    // 0 no fog; 1 the factor the vertex side leaves; 2 + FogMode for a
    // factor from each pixel's depth.
    uint8_t fog = 0;
    // The enabled user clip planes when a vertex program is bound: they cut
    // in its clip space.
    uint8_t clip_planes = 0;
    // Pixel samplers s# (bit #) that read a depth texture: their reads compare.
    uint16_t shadow_samplers = 0;
    // Pixel samplers s# (bit #) whose stage has no texture: their reads are
    // the constant (0, 0, 0, 1).
    uint16_t empty_samplers = 0;
    FixedFunctionKey fixed;  // zero when both shaders are bound
};

// The fog of a shader draw's state, as ShaderProgramKey::fog takes it.
uint8_t shader_draw_fog(const DeviceState& state);

// One GL program per key, linked on first use from the shaders' translations
// (and the fixed-function sources of a missing side) and kept while its
// shaders live. A pair that does not compile or link is logged once and its
// draws skipped. Uniforms are sent only where the device's values changed.
class GlShaderPrograms {
public:
    GlShaderPrograms();
    ~GlShaderPrograms();
    GlShaderPrograms(const GlShaderPrograms&) = delete;
    GlShaderPrograms& operator=(const GlShaderPrograms&) = delete;

    // The program of the key, 0 when it failed. vs or ps is null where the
    // key's fixed-function side stands in. With shadow or empty samplers in
    // the key, the pixel side is translated again from ps_bytecode with them.
    GLuint program(const ShaderProgramKey& key, const std::shared_ptr<const ShaderTranslation>& vs,
                   const std::shared_ptr<const ShaderTranslation>& ps,
                   const std::vector<uint8_t>* ps_bytecode = nullptr);
    // Sends the state's constants, half-pixel offset, clip planes, alpha
    // reference and fog values to the program last returned by program().
    void update_uniforms(const DeviceState& state);
    // Programs made so far (failed ones included).
    size_t program_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
