/*
 * Builds, caches and feeds the GL programs for draws in which at least one stage is a translated
 * shader, the other stage being generated from the fixed-function key if it has none. A lookup
 * goes from the key to a cached program, or on a miss through source wrapping, compiling, linking
 * and sampler setup. The program last looked up is remembered as current, and the uniform update
 * works on that one, so the order for a draw is lookup, bind the returned name, then update. Each
 * program carries copies of the uniform values it was last sent, so unchanged ones are not sent
 * again.
 */
#include "platform/gfx/gl_shader_program.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_helpers.h"
#include "platform/gfx/gl_check.h"
#include "platform/gfx/shader_translator.h"
#include "platform/system/layer_log.h"

namespace platform {

// Codes the fog of a shader draw for the program key: 0 is no fog, 1 takes the factor from the
// vertex side, and a table mode m becomes 2 + m. pixel_source takes the 2 off again to get the
// mode back, so the two must change together. A table mode outside the range counts as vertex fog.
uint8_t shader_draw_fog(const DeviceState& state) {
    const auto& rs = state.render_states;
    if (!rs[kRsFogEnable]) return 0;
    uint32_t table = rs[kRsFogTableMode];
    if (table >= kFogExp && table <= kFogLinear) return static_cast<uint8_t>(2 + table);
    return 1;
}

// Keys compare field by field: a copied key's padding is not copied.
struct ShaderProgramKeyHash {
    // Starts from the fixed-function hash and folds in each other field by xor and multiply, so
    // the same numbers in different fields give different hashes. It must cover no field that the
    // equality below leaves out, or equal keys could land in different buckets.
    size_t operator()(const ShaderProgramKey& key) const {
        uint64_t hash = FixedFunctionKeyHash()(key.fixed);
        for (uint64_t part :
             {key.vertex_shader, key.pixel_shader, uint64_t{key.alpha_func}, uint64_t{key.fog},
              uint64_t{key.clip_planes}, uint64_t{key.shadow_samplers}, uint64_t{key.empty_samplers}}) {
            hash = (hash ^ part) * 1099511628211ull;
        }
        return static_cast<size_t>(hash);
    }
};

// Also used by program() to recognise the key of the last lookup. A key field that changes the
// generated source has to be compared here, or two different programs would share one cache entry.
struct ShaderProgramKeyEqual {
    bool operator()(const ShaderProgramKey& a, const ShaderProgramKey& b) const {
        return a.vertex_shader == b.vertex_shader && a.pixel_shader == b.pixel_shader &&
               a.alpha_func == b.alpha_func && a.fog == b.fog && a.clip_planes == b.clip_planes &&
               a.shadow_samplers == b.shadow_samplers && a.empty_samplers == b.empty_samplers &&
               a.fixed == b.fixed;
    }
};

namespace {

// Renames a source's entry point so a wrapper can run it first.
std::string rename_main(const std::string& source, const char* name) {
    std::string s = source;
    // The last match is taken, and 11 is the length of "void main()". The match is on exact text:
    // a source that spells its entry point otherwise comes back unchanged.
    size_t at = s.rfind("void main()");
    if (at != std::string::npos) s.replace(at, 11, std::string("void ") + name + "()");
    return s;
}

// A plain text search, so the declaration must be spelled exactly as the source generators write
// it, spaces and semicolon included.
bool declares(const std::string& source, const std::string& declaration) {
    return source.find(declaration) != std::string::npos;
}

// A translated pixel program with the alpha test and fog of the key after it.
// ps_fixed[0].x is the alpha reference (0..255); [1] the fog values of
// fog_uniform_values; [2] the fog colour.
std::string pixel_source(const ShaderTranslation& ps, const ShaderProgramKey& key) {
    // Bit 0 stands for o_color0. Without that output there is no alpha to test and no colour to
    // fog, so the program is used as translated.
    const bool writes_color = ps.color_outputs & 1u;
    if (!writes_color || (!key.alpha_func && !key.fog)) return ps.glsl;
    std::string s = rename_main(ps.glsl, "ps_entry");
    // Three vec4s are the 12 floats that update_uniforms sends; the sizes must stay equal.
    s += "uniform vec4 ps_fixed[3];\n";
    // A program that does not read fog itself has no such input, while one that does must not get
    // a second declaration, which would not compile.
    if (key.fog == 1 && !declares(ps.glsl, "in vec4 v_fog0;")) s += "in vec4 v_fog0;\n";
    s += "void main() {\n    ps_entry();\n";
    // A factor of 1 keeps the program's colour and 0 gives the fog colour. Blending touches rgb
    // alone, so the alpha test that follows still sees the program's own alpha.
    if (key.fog == 1) {
        s += "    o_color0.rgb = mix(ps_fixed[2].rgb, o_color0.rgb, clamp(v_fog0.x, 0.0, 1.0));\n";
    } else if (key.fog >= 2) {
        // gl_FragCoord.w holds 1/w of the clip position, so its reciprocal gives back w, the view
        // depth that the table fog formula works on.
        s += "    float fog_factor = clamp(" +
             fog_factor_text(static_cast<uint8_t>(key.fog - 2), "ps_fixed[1]", "(1.0 / gl_FragCoord.w)") +
             ", 0.0, 1.0);\n";
        s += "    o_color0.rgb = mix(ps_fixed[2].rgb, o_color0.rgb, fog_factor);\n";
    }
    // "Never" needs no comparison, and a function without an operator text adds no test. Otherwise
    // an alpha of 0.5 becomes floor(127.5 + 0.5) = 128 and is compared with the reference as 128,
    // so that "equal" can match exactly.
    if (key.alpha_func == kCmpNever) {
        s += "    discard;\n";
    } else if (const char* op = glsl_compare_text(key.alpha_func)) {
        // The reference is a byte: compare the alpha as the byte it is written as.
        s += std::string("    if (!(floor(clamp(o_color0.a, 0.0, 1.0) * 255.0 + 0.5) ") + op +
             " ps_fixed[0].x)) discard;\n";
    }
    s += "}\n";
    return s;
}

// A translated vertex program, with the point size of the device's state when
// it writes none (GL reads the program's) and the key's clip planes, feeding
// either a translated pixel program or the fixed-function pixel side, which
// reads v_diffuse, v_specular and a float fog value.
std::string vertex_source(const ShaderTranslation& vs, const ShaderProgramKey& key, bool fixed_pixels) {
    // The translated text can be used untouched when nothing has to be added; otherwise
    // declarations collect in s and the wrapper's statements in body, joined at the end.
    if (!fixed_pixels && vs.writes_point_size && !key.clip_planes) return vs.glsl;
    std::string s = rename_main(vs.glsl, "vs_entry");
    std::string body = "void main() {\n    vs_entry();\n";
    if (!vs.writes_point_size) {
        s += "uniform float vs_point_size;\n";
        body += "    gl_PointSize = vs_point_size;\n";
    }
    // Distances are written for the planes whose bit is set: clip_planes 5 (binary 101) writes
    // entries 0 and 2. The array keeps its full size so that plane i stays at index i in both the
    // uniform and gl_ClipDistance.
    if (key.clip_planes) {
        const std::string count = std::to_string(kMaxClipPlanes);
        s += "uniform vec4 vs_clip_planes[" + count + "];\nout float gl_ClipDistance[" + count + "];\n";
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
            if (!((key.clip_planes >> i) & 1)) continue;
            const std::string n = std::to_string(i);
            body += "    gl_ClipDistance[" + n + "] = dot(o_pos, vs_clip_planes[" + n + "]);\n";
        }
    }
    // Copies the translated outputs to the names the fixed-function fragment source reads. Flat
    // shading comes from key.fixed, the same key that source is generated from, so that the two
    // stages can agree on interpolation.
    if (fixed_pixels) {
        const char* interpolation = key.fixed.flat ? "flat " : "";
        s += std::string(interpolation) + "out vec4 v_diffuse;\n";
        s += std::string(interpolation) + "out vec4 v_specular;\n";
        s += "out float v_fog;\n";
        body += "    v_diffuse = v_color0;\n    v_specular = v_color1;\n";
        // Table fog reads the view depth, which w carries.
        body += key.fixed.fog_table ? "    v_fog = gl_Position.w;\n" : "    v_fog = v_fog0.x;\n";
    }
    return s + body + "}\n";
}

// The fixed-function vertex side feeding a translated pixel program, which
// reads the varyings by usage.
std::string fixed_vertex_for_pixels(const FixedFunctionKey& key) {
    // The mirror of the fixed_pixels case in vertex_source: the generated vertex code runs first
    // as ff_entry, then its outputs are copied to the names translated pixel programs use.
    std::string source = fixed_function_vertex_source(key);
    std::string s = rename_main(source, "ff_entry");
    s += "out vec4 v_color0;\nout vec4 v_color1;\nout vec4 v_fog0;\n";
    std::string sets;
    // Sets the generated source does not write still get an output, with the default (0, 0, 0, 1),
    // because a pixel program may read any of them and GL needs a matching output for an input
    // that is read.
    for (uint32_t i = 0; i < kMaxTexCoordSets; ++i) {
        std::string name = "v_texcoord" + std::to_string(i);
        if (declares(source, "out vec4 " + name + ";")) continue;
        s += "out vec4 " + name + ";\n";
        sets += "    " + name + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    s += "void main() {\n    ff_entry();\n    v_color0 = v_diffuse;\n    v_color1 = v_specular;\n";
    // The fixed side's fog is a single float; it goes in x, where pixel_source reads the factor.
    s += "    v_fog0 = vec4(v_fog, 0.0, 0.0, 1.0);\n" + sets + "}\n";
    return s;
}

}  // namespace

// One stage's register uniforms and what they were last given.
struct GlStageUniforms {
    // Locations, where -1 means the linked program has no such uniform.
    GLint floats = -1;
    GLint ints = -1;
    GLint bools = -1;
    uint32_t float_count = 0;  // registers the program reads
    // Starts at a value the state's counter is not expected to hold, so the first update compares
    // the registers instead of returning early.
    uint64_t version = ~0ull;
    // These copies start at zero, as GL's uniforms do after linking. That lets the first update
    // skip registers that are zero.
    std::vector<float> float_values;
    std::array<int32_t, kShaderIntConstants * 4> int_values{};
    std::array<int32_t, kShaderBoolConstants> bool_values{};

    // Sends the registers that differ from what the program holds.
    void update(const std::vector<float>& floats_in, const std::vector<int32_t>& ints_in,
                const std::vector<int32_t>& bools_in, uint64_t state_version) {
        // One version stands for the floats, ints and bools of a stage together. Whoever changes
        // any of them must change the version, or the new values are not sent.
        if (version == state_version) return;
        version = state_version;
        // Bounded by both what the program reads and what the state holds, four floats to a
        // register, so neither array is read past its end. A program without float constants has a
        // count of 0 and sends none.
        uint32_t count = std::min<uint32_t>(float_count, static_cast<uint32_t>(floats_in.size() / 4));
        // first == count means no difference found yet. If registers 2 and 5 differ, first is 2
        // and last is 5, and registers 2 to 5 go out in one call, the unchanged 3 and 4 among
        // them.
        uint32_t first = count, last = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Compares bits, not float values, so a register holding NaN is not sent again each
            // time.
            if (std::memcmp(&float_values[i * 4], &floats_in[i * 4], 16) == 0) continue;
            if (first == count) first = i;
            last = i;
        }
        if (first < count) {
            std::memcpy(&float_values[first * 4], &floats_in[first * 4], (last - first + 1) * 16);
            glUniform4fv(floats + static_cast<GLint>(first), static_cast<GLsizei>(last - first + 1),
                         &float_values[first * 4]);
        }
        // Ints and bools are few and go out whole. The size check keeps the compare and copy from
        // reading past a shorter input.
        if (ints >= 0 && ints_in.size() >= int_values.size() &&
            std::memcmp(int_values.data(), ints_in.data(), sizeof(int_values)) != 0) {
            std::memcpy(int_values.data(), ints_in.data(), sizeof(int_values));
            glUniform4iv(ints, kShaderIntConstants, int_values.data());
        }
        if (bools >= 0 && bools_in.size() >= bool_values.size() &&
            std::memcmp(bool_values.data(), bools_in.data(), sizeof(bool_values)) != 0) {
            std::memcpy(bool_values.data(), bools_in.data(), sizeof(bool_values));
            glUniform1iv(bools, kShaderBoolConstants, bool_values.data());
        }
    }
};

// One cache entry. A name of 0 records a failed build. The value arrays mirror what GL holds and
// start at zero like a freshly linked program's uniforms, so a send must always update the copy
// too.
struct GlProgram {
    GLuint name = 0;
    // The translations the program was made from: an expired one means its
    // shader is gone, and so is the program.
    std::weak_ptr<const ShaderTranslation> vs;
    std::weak_ptr<const ShaderTranslation> ps;
    // An empty weak_ptr also reports itself expired, so these flags tell a stage that never had a
    // shader from one whose shader is gone.
    bool uses_vs = false;
    bool uses_ps = false;
    GlStageUniforms vs_uniforms;
    GlStageUniforms ps_uniforms;
    GLint half_pixel = -1;
    float half_pixel_values[2] = {0, 0};
    GLint point_size = -1;
    float point_size_value = 0;
    GLint clip_planes = -1;
    float clip_plane_values[kMaxClipPlanes * 4] = {};
    GLint fixed = -1;
    float fixed_values[12] = {};
};

namespace {

// Needs a linked program. Finds the stage's constant locations and sizes the float copy to the
// registers the program really has.
void find_uniforms(GlProgram& p, ShaderStage stage, GlStageUniforms& u) {
    u.floats = glGetUniformLocation(p.name, shader_float_constants_name(stage));
    u.ints = glGetUniformLocation(p.name, shader_int_constants_name(stage));
    u.bools = glGetUniformLocation(p.name, shader_bool_constants_name(stage));
    // The compiler keeps the float array up to the highest register read.
    std::string array_name = std::string(shader_float_constants_name(stage)) + "[0]";
    GLint active = 0;
    glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &active);
    // GL lists an array under the name of its first element, hence the "[0]", with its element
    // count as the size: an array kept up to register 9 reports 10. When the uniform is absent the
    // loop does not run and float_count stays 0.
    for (GLint i = 0; i < active && u.floats >= 0; ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p.name, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
        if (array_name == name) u.float_count = static_cast<uint32_t>(size);
    }
    u.float_values.assign(static_cast<size_t>(u.float_count) * 4, 0.0f);
}

}  // namespace

struct GlShaderPrograms::Impl {
    // Deletes GL objects, so the context must still be current here.
    ~Impl() {
        for (auto& entry : programs) {
            if (entry.second.name) glDeleteProgram(entry.second.name);
        }
    }

    // A null vs or ps selects the fixed-function source for that stage. On failure p.name stays 0,
    // and program() caches the entry either way. The translations are read during the call and not
    // kept, so they may be temporaries.
    bool build(const ShaderProgramKey& key, const ShaderTranslation* vs, const ShaderTranslation* ps,
               GlProgram& p) {
        std::string log;
        std::string vertex_text = vs ? vertex_source(*vs, key, !ps) : fixed_vertex_for_pixels(key.fixed);
        std::string fragment_text = ps ? pixel_source(*ps, key) : fixed_function_fragment_source(key.fixed);
        GLuint vertex = compile_glsl_stage(GL_VERTEX_SHADER, vertex_text, log);
        // Skipped when the vertex stage failed, so the log shows that stage's error.
        GLuint fragment = vertex ? compile_glsl_stage(GL_FRAGMENT_SHADER, fragment_text, log) : 0;
        // The longest text is 50 characters, 10 fixed and two numbers of up to 20 digits, so 64 is
        // enough.
        char pair[64];
        std::snprintf(pair, sizeof(pair), "vs #%llu, ps #%llu",
                      static_cast<unsigned long long>(key.vertex_shader),
                      static_cast<unsigned long long>(key.pixel_shader));
        if (!vertex || !fragment) {
            // The fragment shader is 0 whenever this branch is taken, so the vertex shader is the
            // one object that can be left over.
            if (vertex) glDeleteShader(vertex);
            layer_log("OpenGL: a shader program does not compile [%s]: %s", pair, log.c_str());
            return false;
        }
        p.name = link_glsl_program(vertex, fragment, log);
        if (!p.name) {
            layer_log("OpenGL: a shader program does not link [%s]: %s", pair, log.c_str());
            return false;
        }
        GLuint block = glGetUniformBlockIndex(p.name, "FixedState");
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(p.name, block, 0);
        // glUniform calls act on the program in use, so the new one is bound for the setup below
        // and the former one put back, leaving the caller's binding as it was.
        GLint previous = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        glUseProgram(p.name);
        // Pixel samplers s# take unit #; vertex samplers follow the
        // displacement map's slot, as the device numbers its sampler slots.
        if (ps) {
            for (const ShaderSamplerUse& use : ps->samplers) {
                GLint location = glGetUniformLocation(p.name, use.name.c_str());
                if (location >= 0) glUniform1i(location, use.reg);
            }
        } else {
            // Stage i samples from unit i, the same numbering pixel samplers use.
            for (uint32_t i = 0; i < key.fixed.stage_count; ++i) {
                GLint location = glGetUniformLocation(p.name, ("s_texture" + std::to_string(i)).c_str());
                if (location >= 0) glUniform1i(location, static_cast<GLint>(i));
            }
        }
        if (vs) {
            // With 16 pixel samplers, for example, they have units 0 to 15, the displacement map
            // has 16 and vertex sampler 0 gets 17.
            for (const ShaderSamplerUse& use : vs->samplers) {
                GLint location = glGetUniformLocation(p.name, use.name.c_str());
                if (location >= 0)
                    glUniform1i(location, static_cast<GLint>(kPixelSamplerCount + 1 + use.reg));
            }
            find_uniforms(p, ShaderStage::vertex, p.vs_uniforms);
            p.half_pixel = glGetUniformLocation(p.name, kHalfPixelUniform);
            p.point_size = glGetUniformLocation(p.name, "vs_point_size");
            p.clip_planes = glGetUniformLocation(p.name, "vs_clip_planes");
        }
        if (ps) {
            find_uniforms(p, ShaderStage::pixel, p.ps_uniforms);
            p.fixed = glGetUniformLocation(p.name, "ps_fixed");
        }
        glUseProgram(static_cast<GLuint>(previous));
        GL_CHECK("a shader program");
        return true;
    }

    // Drops the programs of shaders that are gone; run as the cache grows.
    // The bound program stays until a later sweep: the state cache knows it
    // as bound, and GL could give its name to the next program made.
    void sweep() {
        GLint bound = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
        for (auto it = programs.begin(); it != programs.end();) {
            const GlProgram& p = it->second;
            bool gone = (p.uses_vs && p.vs.expired()) || (p.uses_ps && p.ps.expired());
            // Failed entries have name 0, which would equal bound when no program is in use; the
            // first test lets them go in that case too.
            if (gone && (!p.name || p.name != static_cast<GLuint>(bound))) {
                if (p.name) glDeleteProgram(p.name);
                // program() and update_uniforms both follow this pointer, so it must not outlive
                // its entry.
                if (&it->second == current) current = nullptr;
                it = programs.erase(it);
            } else {
                ++it;
            }
        }
        // Doubling keeps sweeps rare as the cache grows: 100 entries left put the next sweep at
        // 200, while 10 left put it at 64.
        sweep_at = std::max<size_t>(64, programs.size() * 2);
    }

    std::unordered_map<ShaderProgramKey, GlProgram, ShaderProgramKeyHash, ShaderProgramKeyEqual> programs;
    size_t sweep_at = 64;
    // Points into the map. Entries of an unordered_map do not move when it grows, so just erasing
    // the entry invalidates it. current_key has meaning while this is not null.
    GlProgram* current = nullptr;
    ShaderProgramKey current_key;
};

GlShaderPrograms::GlShaderPrograms() : impl_(std::make_unique<Impl>()) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
GlShaderPrograms::~GlShaderPrograms() = default;

// Returns the program's name, or 0 when it could not be built. A failed key stays cached, so it is
// neither compiled nor logged again on each draw. This does not bind the program.
GLuint GlShaderPrograms::program(const ShaderProgramKey& key,
                                 const std::shared_ptr<const ShaderTranslation>& vs,
                                 const std::shared_ptr<const ShaderTranslation>& ps,
                                 const std::vector<uint8_t>* ps_bytecode) {
    Impl& d = *impl_;
    // Consecutive draws with the same key skip hashing.
    if (d.current && ShaderProgramKeyEqual()(d.current_key, key)) return d.current->name;
    auto found = d.programs.find(key);
    if (found == d.programs.end()) {
        // Sweeping comes before the insertion, so the new entry cannot be affected; found is set
        // afresh below.
        if (d.programs.size() >= d.sweep_at) d.sweep();
        GlProgram p;
        // The entry follows the lifetime of the shaders passed in, even when the pixel stage is
        // built from the temporary translation below.
        p.vs = vs;
        p.ps = ps;
        p.uses_vs = vs != nullptr;
        p.uses_ps = ps != nullptr;
        if (ps && (key.shadow_samplers || key.empty_samplers)) {
            // The pixel side with its depth textures' samplers comparing and
            // its samplers without a texture reading a constant.
            ShaderTranslation keyed;
            std::string error;
            if (ps_bytecode && translate_shader(ps_bytecode->data(), ps_bytecode->size(), keyed, error,
                                                key.shadow_samplers, key.empty_samplers)) {
                d.build(key, vs.get(), &keyed, p);
            } else {
                layer_log("OpenGL: a pixel program does not read its textures [ps #%llu]: %s",
                          static_cast<unsigned long long>(key.pixel_shader), error.c_str());
            }
        } else {
            d.build(key, vs.get(), ps.get(), p);
        }
        found = d.programs.emplace(key, std::move(p)).first;
    }
    d.current = &found->second;
    d.current_key = key;
    return d.current->name;
}

// Sends what changed in the state to the program of the last program() call. That program must be
// the one in use, since nothing here binds it and glUniform acts on whichever is bound. Does
// nothing after a failed build.
void GlShaderPrograms::update_uniforms(const DeviceState& state) {
    GlProgram* p = impl_->current;
    if (!p || !p->name) return;
    if (p->uses_vs) {
        p->vs_uniforms.update(state.vs_float, state.vs_int, state.vs_bool, state.vs_constants_version);
        const Viewport& viewport = state.viewport;
        // Clip space is 2 wide, so half a pixel is 1/width: 0.00125 for a viewport 800 wide. An
        // empty viewport gives 0 instead of a division by zero.
        float half[2] = {viewport.width ? 1.0f / static_cast<float>(viewport.width) : 0.0f,
                         viewport.height ? 1.0f / static_cast<float>(viewport.height) : 0.0f};
        if (p->half_pixel >= 0 && std::memcmp(half, p->half_pixel_values, sizeof(half)) != 0) {
            std::memcpy(p->half_pixel_values, half, sizeof(half));
            glUniform2fv(p->half_pixel, 1, half);
        }
        if (p->point_size >= 0) {
            const auto& rs = state.render_states;
            // The render states hold floats as raw bits. The lower limit is applied first, so the
            // maximum wins if the two cross: size 0.5 with limits 1 and 64 gives 1.
            float size = std::min(std::max(from_bits(rs[kRsPointSize]), from_bits(rs[kRsPointSizeMin])),
                                  from_bits(rs[kRsPointSizeMax]));
            if (size != p->point_size_value) {
                p->point_size_value = size;
                glUniform1f(p->point_size, size);
            }
        }
        if (p->clip_planes >= 0) {
            static_assert(sizeof(state.clip_planes) == sizeof(p->clip_plane_values), "one float per value");
            if (std::memcmp(state.clip_planes.data(), p->clip_plane_values, sizeof(p->clip_plane_values)) !=
                0) {
                std::memcpy(p->clip_plane_values, state.clip_planes.data(), sizeof(p->clip_plane_values));
                glUniform4fv(p->clip_planes, kMaxClipPlanes, p->clip_plane_values);
            }
        }
    }
    if (p->uses_ps) {
        p->ps_uniforms.update(state.ps_float, state.ps_int, state.ps_bool, state.ps_constants_version);
        if (p->fixed >= 0) {
            const auto& rs = state.render_states;
            uint32_t color = rs[kRsFogColor];
            // Three vec4s in the layout pixel_source reads: the alpha reference as 0..255, the fog
            // values, and the fog colour with red in bits 16 to 23. Colour 0xFF8000 becomes about
            // (1, 0.502, 0).
            float values[12] = {static_cast<float>(rs[kRsAlphaRef] & 0xFF),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                                static_cast<float>(color & 0xFF) / 255.0f,
                                1.0f};
            // Fills the middle vec4, so it has to run before the comparison. These values come
            // from render states, which the constants' version does not cover, so they are
            // compared on each call.
            fog_uniform_values(state, values + 4);
            if (std::memcmp(values, p->fixed_values, sizeof(values)) != 0) {
                std::memcpy(p->fixed_values, values, sizeof(values));
                glUniform4fv(p->fixed, 3, values);
            }
        }
    }
    GL_CHECK("a shader draw's constants");
}

// Counts cache entries, including failed builds and programs whose shaders are gone but not yet
// swept.
size_t GlShaderPrograms::program_count() const {
    return impl_->programs.size();
}

}  // namespace platform
