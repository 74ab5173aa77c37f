/*
 * Turns a device's fixed-function state into GLSL programs and the values they read.
 * fixed_function_key() boils the state, vertex layout and bound textures down to a small byte key
 * holding what shapes the shader text; GlFixedFunction::program() looks that key up and, on a
 * miss, generates, compiles and links a vertex and fragment pair from it. Values such as matrices,
 * colours and light parameters stay out of the key and travel through one uniform buffer, which
 * update_uniforms() fills and sends when it differs from the last upload. Key builder, source
 * generators and uniform filler must agree on light order, stage count and the block's layout.
 */
#include "platform/gfx/gl_fixed_function.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_helpers.h"
#include "platform/gfx/gl_check.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// Keys are compared and hashed as raw bytes, so padding inside a stage would make equal stages
// look different. Fourteen one-byte fields leave no room for any.
static_assert(sizeof(FixedFunctionKey::Stage) == 14, "stage fields are bytes");
// The struct is copied to the buffer as it stands, so it must match the GLSL block: 528 floats, or
// 2112 bytes. A member added to one side has to be added at the same place on the other.
static_assert(sizeof(FixedFunctionUniforms) == 528 * 4, "the uniform block keeps its std140 size");

// Alpha sits in the top byte and blue in the lowest: 0x80FF0000 becomes (1, 0, 0, 0.502).
void argb_to_rgba(uint32_t argb, float (&out)[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

void color_to_rgba(const ColorValue& color, float (&out)[4]) {
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    out[3] = color.a;
}

void set4(float (&out)[4], float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Row-vector products: a point p becomes p x a x b.
GfxMatrix multiply(const GfxMatrix& a, const GfxMatrix& b) {
    GfxMatrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
        }
    }
    return out;
}

// The columns of the GLSL mat3 that takes object normals to view space: the
// inverse of the upper 3 x 3 of the row-vector world-view matrix.
void normal_matrix(const GfxMatrix& m, float (&out)[12]) {
    const float(&a)[4][4] = m.m;
    // Cofactors of the first row, used twice: for the determinant and as the first column of the
    // inverse.
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    float inv[3][3] = {};
    // A singular matrix, such as one that scales an axis to zero, has no inverse; it leaves zeros,
    // so normals become zero instead of infinite.
    if (std::fabs(det) > 1e-20f) {
        float s = 1.0f / det;
        inv[0][0] = c00 * s;
        inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * s;
        inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * s;
        inv[1][0] = c01 * s;
        inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * s;
        inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * s;
        inv[2][0] = c02 * s;
        inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * s;
        inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * s;
    }
    // The parameter is a reference to an array, so sizeof covers all 48 bytes and not just a
    // pointer.
    std::memset(out, 0, sizeof(out));
    for (int c = 0; c < 3; ++c) {
        // A std140 mat3 stores each column in four floats, the fourth being padding. Storing the
        // plain inverse by columns makes GLSL's matrix times normal equal to the row-vector normal
        // times the inverse transpose, which keeps normals perpendicular under uneven scaling.
        for (int r = 0; r < 3; ++r) out[c * 4 + r] = inv[r][c];
    }
}

// A transform that was never set falls back to one shared default-constructed matrix. The result
// refers into the state or to that static, so it must not be kept beyond the draw.
const GfxMatrix& transform(const DeviceState& state, uint32_t which) {
    static const GfxMatrix identity;
    auto found = state.transforms.find(which);
    return found == state.transforms.end() ? identity : found->second;
}

// Must list the same operations for which op_text() uses its a0 operand; one left out here would
// have its third argument zeroed in the key.
bool uses_arg0(uint32_t op) {
    return op == kTopMultiplyAdd || op == kTopLerp;
}

// Keeps only the arguments an operation reads, so equal programs share a key.
void key_args(uint32_t op, const std::array<uint32_t, kTextureStageStateLimit>& stage, uint32_t arg0_state,
              uint32_t arg1_state, uint32_t arg2_state, uint8_t& arg0, uint8_t& arg1, uint8_t& arg2) {
    // Bits outside the selector and the two modifiers do not change the generated text, so they
    // are dropped before the comparison.
    const uint32_t mask = kTaSelectMask | kTaComplement | kTaAlphaReplicate;
    arg0 = uses_arg0(op) ? static_cast<uint8_t>(stage[arg0_state] & mask) : 0;
    arg1 = op != kTopSelectArg2 ? static_cast<uint8_t>(stage[arg1_state] & mask) : 0;
    arg2 = op != kTopSelectArg1 ? static_cast<uint8_t>(stage[arg2_state] & mask) : 0;
}

// Expects arguments already reduced by key_args(), so one the operation ignores cannot count as a
// texture read. The two texture-alpha blends read tex.a whatever their arguments are.
bool reads_texture(uint32_t op, uint8_t arg0, uint8_t arg1, uint8_t arg2) {
    auto texture = [](uint8_t arg) { return (arg & kTaSelectMask) == kTaTexture; };
    return op == kTopBlendTextureAlpha || op == kTopBlendTextureAlphaPm || texture(arg0) || texture(arg1) ||
           texture(arg2);
}

// A colour the vertices lack falls back to the material; otherwise the shader would light with its
// default white or black. Reads key.diffuse and key.specular, so those must be set first.
uint8_t material_source(bool color_vertex, uint32_t source, const FixedFunctionKey& key) {
    if (!color_vertex) return kMcsMaterial;
    if (source == kMcsColor1 && key.diffuse) return kMcsColor1;
    if (source == kMcsColor2 && key.specular) return kMcsColor2;
    return kMcsMaterial;
}

// Pasted into both shader stages, and must follow FixedFunctionUniforms member by member. The
// row-vector matrices are copied unchanged; GLSL reads their rows as columns, so a matrix times a
// column vector here gives the same result as the row-vector product.
const char* const kUniformBlock = R"(
struct LightValues {
    vec4 diffuse;
    vec4 specular;
    vec4 ambient;
    vec4 position;
    vec4 direction;
    vec4 attenuation;
    vec4 spot;
};
layout(std140) uniform FixedState {
    mat4 world;
    mat4 world_view;
    mat4 projection;
    mat3 normal_matrix;
    mat4 texture_matrices[8];
    vec4 viewport;
    vec4 half_pixel;
    vec4 material_diffuse;
    vec4 material_ambient;
    vec4 material_specular;
    vec4 material_emissive;
    vec4 material_power;
    vec4 ambient;
    LightValues lights[8];
    vec4 texture_factor;
    vec4 stage_constants[8];
    vec4 fog_color;
    vec4 fog;
    vec4 alpha_ref;
    vec4 point_size;
    vec4 clip_planes[8];
};
)";

std::string index_text(uint32_t value) {
    return std::to_string(value);
}

// The returned names are locals that the vertex shader's main() declares, or the block member
// passed in.
const char* material_source_name(uint8_t source, const char* material) {
    if (source == kMcsColor1) return "vertex_diffuse";
    if (source == kMcsColor2) return "vertex_specular";
    return material;
}

// A texture coordinate set as a vector of four, padded as the runtime pads it
// for a texture transform: a 1 after the last component, zeros after that.
std::string texcoord_input(const FixedFunctionKey& key, uint32_t set) {
    std::string a = "a_texcoord" + index_text(set);
    // For two components the 1 lands in z, so a texture matrix takes its translation from the
    // third row: set 3 with size 2 gives vec4(a_texcoord3.xy, 1.0, 0.0).
    switch (key.texcoord_sizes[set]) {
        case 1:
            return "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
        case 2:
            return "vec4(" + a + ".xy, 1.0, 0.0)";
        case 3:
            return "vec4(" + a + ".xyz, 1.0)";
        case 4:
            return a;
        // A set the vertices do not carry has no attribute declared, so the text must not name it.
        default:
            return "vec4(0.0, 0.0, 0.0, 1.0)";
    }
}

// Yields an expression to which a swizzle can be appended, which op_text() and the fragment
// generator both do. An unknown selector reads as the current colour.
std::string arg_text(uint8_t arg, uint32_t stage) {
    std::string text;
    switch (arg & kTaSelectMask) {
        case kTaDiffuse:
            text = "diffuse";
            break;
        case kTaTexture:
            text = "tex";
            break;
        case kTaTFactor:
            text = "texture_factor";
            break;
        case kTaSpecular:
            text = "specular";
            break;
        case kTaTemp:
            text = "temp";
            break;
        case kTaConstant:
            text = "stage_constants[" + index_text(stage) + "]";
            break;
        case kTaCurrent:
        default:
            text = "current";
            break;
    }
    // Replication comes before the complement: a texture argument with both modifiers becomes
    // (vec4(1.0) - tex.aaaa).
    if (arg & kTaAlphaReplicate) text += ".aaaa";
    if (arg & kTaComplement) text = "(vec4(1.0) - " + text + ")";
    return text;
}

// The operation's result as a vec4 expression.
std::string op_text(uint32_t op, const std::string& a0, const std::string& a1, const std::string& a2) {
    // Results are parenthesised, function calls or plain operands, so the caller can append .rgb
    // or .a to the whole. Nothing is clamped here; the fragment generator decides on that.
    switch (op) {
        case kTopSelectArg1:
            return a1;
        case kTopSelectArg2:
            return a2;
        case kTopModulate:
            return "(" + a1 + " * " + a2 + ")";
        case kTopModulate2x:
            return "(" + a1 + " * " + a2 + " * 2.0)";
        case kTopModulate4x:
            return "(" + a1 + " * " + a2 + " * 4.0)";
        case kTopAdd:
            return "(" + a1 + " + " + a2 + ")";
        // The 0.5 bias makes one operand act as signed: 0.75 + 0.25 - 0.5 gives 0.5, darker than
        // the first operand.
        case kTopAddSigned:
            return "(" + a1 + " + " + a2 + " - 0.5)";
        case kTopAddSigned2x:
            return "((" + a1 + " + " + a2 + " - 0.5) * 2.0)";
        case kTopSubtract:
            return "(" + a1 + " - " + a2 + ")";
        // Adds without exceeding 1 for inputs in 0..1: 0.5 and 0.5 give 0.5 + 0.5 - 0.25 = 0.75.
        case kTopAddSmooth:
            return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
        // The blends pass arg2 first because mix() returns its second operand at weight 1: full
        // alpha shows arg1, zero alpha shows arg2.
        case kTopBlendDiffuseAlpha:
            return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case kTopBlendTextureAlpha:
            return "mix(" + a2 + ", " + a1 + ", tex.a)";
        case kTopBlendFactorAlpha:
            return "mix(" + a2 + ", " + a1 + ", texture_factor.a)";
        case kTopBlendCurrentAlpha:
            return "mix(" + a2 + ", " + a1 + ", current.a)";
        case kTopBlendTextureAlphaPm:
            return "(" + a1 + " + " + a2 + " * (1.0 - tex.a))";
        case kTopModulateAlphaAddColor:
            return "(" + a1 + " + " + a1 + ".a * " + a2 + ")";
        case kTopModulateColorAddAlpha:
            return "(" + a1 + " * " + a2 + " + " + a1 + ".a)";
        case kTopModulateInvAlphaAddColor:
            return "((1.0 - " + a1 + ".a) * " + a2 + " + " + a1 + ")";
        case kTopModulateInvColorAddAlpha:
            return "((vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a)";
        // Subtracting 0.5 from both sides and scaling by 4 equals a dot product of vectors
        // expanded to -1..1. Two texels of (0.5, 0.5, 1.0) give 4 * 0.25 = 1.
        case kTopDotProduct3:
            return "vec4(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5))";
        case kTopMultiplyAdd:
            return "(" + a0 + " + " + a1 + " * " + a2 + ")";
        case kTopLerp:
            return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        default:
            // Bump mapping and premodulation have no fixed-function form here.
            return "current";
    }
}

}  // namespace

// Builds an unclamped factor, 1 for no fog and 0 for full fog, from the vector laid out by
// fog_uniform_values(). The distance is pasted in as text, twice for the squared mode, so pass a
// plain name. A mode other than the two exponential ones is treated as linear.
std::string fog_factor_text(uint8_t mode, const char* uniform, const char* distance) {
    const std::string u = uniform;
    const std::string d = distance;
    switch (mode) {
        case kFogExp:
            return "exp(-" + u + ".z * " + d + ")";
        case kFogExp2:
            return "exp(-(" + u + ".z * " + d + ") * (" + u + ".z * " + d + "))";
        case kFogLinear:
        default:
            return "(" + u + ".y - " + d + " * " + u + ".w)";
    }
}

// The float render states are stored as raw bits in integers, hence from_bits(). The order written
// is start, end / range, density, 1 / range, and fog_factor_text() depends on it.
void fog_uniform_values(const DeviceState& state, float out[4]) {
    const auto& rs = state.render_states;
    const float start = from_bits(rs[kRsFogStart]);
    const float end = from_bits(rs[kRsFogEnd]);
    // May be negative when the end lies before the start, and the formula still holds. A range so
    // tiny that its reciprocal overflows is handled like zero.
    const float range = end - start;
    // A zero range covers nothing: the factor stays 1.
    const bool covers = range != 0.0f && std::isfinite(1.0f / range);
    out[0] = start;
    // Dividing in advance leaves the shader one multiply and one subtraction. Start 10 and end 50
    // store 1.25 and 0.025, so distance 30 gives 1.25 - 0.75 = 0.5.
    out[1] = covers ? end / range : 1.0f;
    out[2] = from_bits(rs[kRsFogDensity]);
    out[3] = covers ? 1.0f / range : 0.0f;
}

// Null means there is no operator: never, always and unknown values. Callers must deal with those
// before building text from the result.
const char* glsl_compare_text(uint8_t func) {
    switch (func) {
        case kCmpLess:
            return "<";
        case kCmpEqual:
            return "==";
        case kCmpLessEqual:
            return "<=";
        case kCmpGreater:
            return ">";
        case kCmpNotEqual:
            return "!=";
        case kCmpGreaterEqual:
            return ">=";
        default:
            return nullptr;
    }
}

// Returns a shader the caller owns, or 0 with the driver's message in log. On success log is left
// untouched.
GLuint compile_glsl_stage(GLenum type, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    // Zeroed first, so an empty driver log still gives a terminated string; a message longer than
    // the buffer is cut.
    char info[1024] = {};
    glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
    log = info;
    glDeleteShader(shader);
    return 0;
}

// Takes over both shaders whether or not linking succeeds, so the caller must not delete or reuse
// them.
GLuint link_glsl_program(GLuint vertex, GLuint fragment, std::string& log) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // GL only marks an attached shader for deletion; it goes away together with the program it is
    // attached to.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char info[1024] = {};
    glGetProgramInfoLog(program, sizeof(info), nullptr, info);
    log = info;
    glDeleteProgram(program);
    return 0;
}

// Every byte counts, including fields that do not apply to a draw. Those must hold the same filler
// in each key, or one program would be built several times.
bool operator==(const FixedFunctionKey& a, const FixedFunctionKey& b) {
    return std::memcmp(&a, &b, sizeof(FixedFunctionKey)) == 0;
}

// Covers exactly the bytes operator== compares, so equal keys hash alike as the map requires.
size_t FixedFunctionKeyHash::operator()(const FixedFunctionKey& key) const {
    // FNV-1a over the key's bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(key); ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

// Records state that changes the generated text and leaves whatever does not apply at its default.
// Pure values such as the alpha reference or fog colour stay out, so changing them does not build
// a program.
void fixed_function_key(const DeviceState& state, const VertexLayout& layout,
                        const StageTexture (&textures)[kTextureStageCount], FixedFunctionKey& key) {
    // Clears what an earlier draw left, since stale bytes in unused stages or lights would make
    // equal states differ.
    key = FixedFunctionKey();
    const auto& rs = state.render_states;
    bool pretransformed = layout.pretransformed;
    // Vertices already in screen space have no object or view position, so normals, lighting,
    // generated coordinates and clip planes are switched off for them below.
    key.pretransformed = pretransformed;
    key.position_w = !pretransformed && layout.attributes[kSlotPosition].size == 4;
    key.normal = !pretransformed && layout.has(kSlotNormal);
    key.diffuse = layout.has(kSlotDiffuse);
    key.specular = layout.has(kSlotSpecular);
    key.point_size = layout.has(kSlotPointSize);
    for (uint32_t set = 0; set < kMaxTexCoordSets; ++set)
        key.texcoord_sizes[set] = layout.texcoord_sizes[set];
    key.flat = rs[kRsShadeMode] == kShadeFlat;
    key.point_sprite = rs[kRsPointSpriteEnable] != 0;
    key.specular_enable = rs[kRsSpecularEnable] != 0;

    key.lighting = !pretransformed && rs[kRsLighting] != 0;
    if (key.lighting) {
        uint32_t count = 0;
        // Packs enabled lights that have a definition into consecutive slots, eight at most. With
        // 0, 2 and 5 enabled and 2 undefined, slots 0 and 1 describe lights 0 and 5. Impl::fill()
        // must walk the lights in the same way, or types and values would belong to different
        // lights.
        for (const auto& enable : state.light_enables) {
            if (!enable.second || count == 8) continue;
            auto light = state.lights.find(enable.first);
            if (light == state.lights.end()) continue;
            key.light_types[count++] = static_cast<uint8_t>(light->second.type);
        }
        key.local_viewer = rs[kRsLocalViewer] != 0;
        key.normalize_normals = rs[kRsNormalizeNormals] != 0;
        bool color_vertex = rs[kRsColorVertex] != 0;
        key.diffuse_source = material_source(color_vertex, rs[kRsDiffuseMaterialSource], key);
        key.ambient_source = material_source(color_vertex, rs[kRsAmbientMaterialSource], key);
        key.specular_source = material_source(color_vertex, rs[kRsSpecularMaterialSource], key);
        key.emissive_source = material_source(color_vertex, rs[kRsEmissiveMaterialSource], key);
    }

    for (uint32_t i = 0; i < kTextureStageCount; ++i) {
        const auto& stage = state.stages[i];
        uint32_t color_op = stage[kTssColorOp];
        // The first disabled stage ends the chain: stages after it are ignored even if their own
        // operations are set.
        if (color_op == kTopDisable || color_op == 0) break;
        FixedFunctionKey::Stage& out = key.stages[i];
        out.color_op = static_cast<uint8_t>(color_op);
        key_args(color_op, stage, kTssColorArg0, kTssColorArg1, kTssColorArg2, out.color_arg0, out.color_arg1,
                 out.color_arg2);
        uint32_t alpha_op = stage[kTssAlphaOp];
        out.alpha_op = static_cast<uint8_t>(alpha_op);
        // With alpha disabled its arguments keep their defaults, so leftovers in the state do not
        // split the key.
        if (alpha_op != kTopDisable) {
            key_args(alpha_op, stage, kTssAlphaArg0, kTssAlphaArg1, kTssAlphaArg2, out.alpha_arg0,
                     out.alpha_arg1, out.alpha_arg2);
        }
        out.result_temp = stage[kTssResultArg] == kTaTemp;
        out.texture = textures[i];
        if (out.texture != StageTexture::kNone) {
            // Two fields share the value, the coordinate set in the low bits and the generation
            // mode from bit 16 up: 0x20001 means set 1 with mode 2.
            uint32_t index = stage[kTssTexCoordIndex];
            out.texcoord_set = static_cast<uint8_t>(index & 7);
            out.texcoord_generation = static_cast<uint8_t>((index >> 16) & 0xF);
            // Generated coordinates need view-space vertices.
            if (pretransformed) out.texcoord_generation = 0;
            uint32_t flags = stage[kTssTextureTransformFlags];
            out.transform_count = static_cast<uint8_t>(std::min<uint32_t>(flags & 0xFF, 4));
            // Projection divides by the last transformed component, so it needs at least two of
            // them.
            out.projected = (flags & kTtffProjected) && out.transform_count > 1;
        }
        if (out.texture == StageTexture::kNone) {
            // A stage reading a texture it does not have passes the current
            // colour on, as the runtime does for untextured draws.
            if (reads_texture(out.color_op, out.color_arg0, out.color_arg1, out.color_arg2)) {
                // The unread arguments are cleared as key_args() would do it, so this stage shares
                // its key with one that selects the current colour directly.
                out.color_op = kTopSelectArg1;
                out.color_arg0 = out.color_arg2 = 0;
                out.color_arg1 = kTaCurrent;
            }
            // Colour and alpha are judged separately: a stage may lose its colour operation here
            // and keep its alpha operation.
            if (out.alpha_op != kTopDisable &&
                reads_texture(out.alpha_op, out.alpha_arg0, out.alpha_arg1, out.alpha_arg2)) {
                out.alpha_op = kTopSelectArg1;
                out.alpha_arg0 = out.alpha_arg2 = 0;
                out.alpha_arg1 = kTaCurrent;
            }
        }
        // Set on each pass, so it ends up one past the last active stage and remains at its
        // default if stage 0 is disabled.
        key.stage_count = static_cast<uint8_t>(i + 1);
    }

    // A test that always passes, or an unknown function, leaves the field at zero, which the
    // fragment generator takes as no test.
    uint32_t alpha_func = rs[kRsAlphaFunc];
    if (rs[kRsAlphaTestEnable] && alpha_func != kCmpAlways && alpha_func >= kCmpNever &&
        alpha_func <= kCmpAlways) {
        key.alpha_func = static_cast<uint8_t>(alpha_func);
    }

    // Table fog wins over vertex fog, and the vertices' own fog values are the last resort.
    // Pretransformed vertices with only a vertex mode set thus take their fog from the specular
    // alpha, if they have one.
    if (rs[kRsFogEnable]) {
        uint32_t table = rs[kRsFogTableMode];
        uint32_t vertex = rs[kRsFogVertexMode];
        if (table >= kFogExp && table <= kFogLinear) {
            key.fog_mode = static_cast<uint8_t>(table);
            key.fog_table = 1;
        } else if (!pretransformed && vertex >= kFogExp && vertex <= kFogLinear) {
            key.fog_mode = static_cast<uint8_t>(vertex);
            key.range_fog = rs[kRsRangeFogEnable] != 0;
        } else if (key.specular) {
            // The vertices carry their fog in the specular alpha.
            key.fog_from_specular = 1;
        }
    }
    // One bit per plane, matching the eight clip distances the vertex shader declares.
    key.clip_planes = pretransformed ? 0 : static_cast<uint8_t>(rs[kRsClipPlaneEnable] & 0xFF);
    // These formats clamp on write, which lets the fragment shader omit its last clamp. It belongs
    // in the key because it changes the source; without a target the clamps stay.
    if (const Surface* target = state.render_targets[0].get()) {
        const Format format = target->format();
        key.target_clamps = format == kFormatA8R8G8B8 || format == kFormatX8R8G8B8 ||
                            format == kFormatA8B8G8R8 || format == kFormatX8B8G8R8;
    }
}

// Attribute locations must equal the vertex layout's slot numbers, and only attributes the key
// reports are declared. The outputs must match the inputs that fixed_function_fragment_source()
// declares for the same key.
std::string fixed_function_vertex_source(const FixedFunctionKey& key) {
    std::string s = "#version 330 core\n";
    s += kUniformBlock;
    s += "layout(location = 0) in vec4 a_position;\n";
    if (key.normal) s += "layout(location = 3) in vec3 a_normal;\n";
    if (key.point_size) s += "layout(location = 4) in float a_point_size;\n";
    if (key.diffuse) s += "layout(location = 5) in vec4 a_diffuse;\n";
    if (key.specular) s += "layout(location = 6) in vec4 a_specular;\n";
    for (uint32_t set = 0; set < kMaxTexCoordSets; ++set) {
        if (key.texcoord_sizes[set]) {
            s += "layout(location = " + index_text(kSlotTexCoord0 + set) + ") in vec4 a_texcoord" +
                 index_text(set) + ";\n";
        }
    }
    // GLSL wants the same flat qualifier on both sides of the interface, so the fragment generator
    // derives it from the same flag.
    const char* interpolation = key.flat ? "flat " : "";
    s += std::string(interpolation) + "out vec4 v_diffuse;\n";
    s += std::string(interpolation) + "out vec4 v_specular;\n";
    for (uint32_t i = 0; i < key.stage_count; ++i) {
        if (key.stages[i].texture != StageTexture::kNone) s += "out vec4 v_texcoord" + index_text(i) + ";\n";
    }
    s += "out float v_fog;\n";
    // Planes whose bit is clear are not written below and hold undefined distances, so only planes
    // set in the key may be enabled in GL.
    if (key.clip_planes) s += "out float gl_ClipDistance[8];\n";
    s += "void main() {\n";
    // Without vertex colours, diffuse is opaque white and specular is zero, alpha included.
    s += key.diffuse ? "    vec4 vertex_diffuse = a_diffuse;\n" : "    vec4 vertex_diffuse = vec4(1.0);\n";
    s +=
        key.specular ? "    vec4 vertex_specular = a_specular;\n" : "    vec4 vertex_specular = vec4(0.0);\n";
    s += "    vec3 normal = vec3(0.0);\n";
    if (key.pretransformed) {
        // Screen pixels, their centres on whole numbers: (x + 0.5, y + 0.5) in GL.
        s += "    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n";
        // viewport holds 2 / size in xy and the origin in zw. With an 800 pixel wide viewport at
        // 0, x = 399.5 gives 400 * 0.0025 - 1 = 0, the centre. There is no y flip, as row 0
        // belongs at GL's lower edge.
        s += "    vec2 ndc = (a_position.xy + 0.5 - viewport.zw) * viewport.xy - 1.0;\n";
        // Multiplying by w cancels GL's later division while keeping w for perspective-correct
        // interpolation. Depth 0..1 is stretched to -1..1.
        s += "    gl_Position = vec4(ndc * w, (2.0 * a_position.z - 1.0) * w, w);\n";
        s += "    vec4 view_position = vec4(a_position.xyz, 1.0);\n";
    } else {
        s += key.position_w ? "    vec4 position = a_position;\n"
                            : "    vec4 position = vec4(a_position.xyz, 1.0);\n";
        s += "    vec4 view_position = world_view * position;\n";
        s += "    gl_Position = projection * view_position;\n";
        // Images are drawn top row first, depth runs 0..1, pixel centres on whole numbers.
        s += "    gl_Position.y = -gl_Position.y;\n";
        // Before the division depth runs from 0 to w, and GL wants -w to w: z = 0 becomes -w and z
        // = w stays w.
        s += "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
        // Scaled by w so that the shift is half a pixel after the division: 1 / 800 for 800
        // pixels, whose width in clip units is 2 / 800. It follows the y flip, so it moves down
        // the image.
        s += "    gl_Position.xy += half_pixel.xy * gl_Position.w;\n";
        if (key.normal) {
            // Without normalising, scale shows up in the lighting: a world matrix that doubles
            // sizes halves the normals, and with them the diffuse term.
            s += key.normalize_normals ? "    normal = normalize(normal_matrix * a_normal);\n"
                                       : "    normal = normal_matrix * a_normal;\n";
        }
        if (key.clip_planes) {
            // The planes are given in world space, so the position goes through the world matrix
            // alone.
            s += "    vec4 world_position = world * position;\n";
            for (uint32_t i = 0; i < 8; ++i) {
                if ((key.clip_planes >> i) & 1) {
                    s += "    gl_ClipDistance[" + index_text(i) + "] = dot(world_position, clip_planes[" +
                         index_text(i) + "]);\n";
                }
            }
        }
    }
    if (key.lighting) {
        s += "    vec4 md = " + std::string(material_source_name(key.diffuse_source, "material_diffuse")) +
             ";\n";
        s += "    vec4 ma = " + std::string(material_source_name(key.ambient_source, "material_ambient")) +
             ";\n";
        s += "    vec4 ms = " + std::string(material_source_name(key.specular_source, "material_specular")) +
             ";\n";
        s += "    vec4 me = " + std::string(material_source_name(key.emissive_source, "material_emissive")) +
             ";\n";
        // View space looks along +z, so a distant viewer lies towards -z for every vertex. A local
        // viewer needs the direction from each vertex to the origin.
        s += key.local_viewer ? "    vec3 to_eye = normalize(-view_position.xyz);\n"
                              : "    vec3 to_eye = vec3(0.0, 0.0, -1.0);\n";
        s += "    vec3 lit_ambient = ambient.rgb;\n    vec3 lit_diffuse = vec3(0.0);\n"
             "    vec3 lit_specular = vec3(0.0);\n    vec3 l;\n    float att;\n    float ndl;\n";
        // A zero type ends the packed list, so the slots in use must be consecutive from 0.
        for (uint32_t i = 0; i < 8 && key.light_types[i]; ++i) {
            std::string light = "lights[" + index_text(i) + "]";
            if (key.light_types[i] == kLightDirectional) {
                // The direction is already unit length, in view space and pointing at the light;
                // fill_light() prepares it.
                s += "    l = " + light + ".direction.xyz;\n    att = 1.0;\n";
            } else {
                // The braces give each light its own d and dist, so several lights can follow one
                // another. The small minimum avoids dividing by zero when a vertex sits on the
                // light.
                s += "    {\n        vec3 d = " + light + ".position.xyz - view_position.xyz;\n";
                s += "        float dist = length(d);\n        l = d / max(dist, 1e-6);\n";
                // position.w holds the range, beyond which the light gives nothing. Attenuation
                // factors (1, 0, 0.25) at distance 2 give 1 / (1 + 1) = 0.5.
                s += "        att = dist <= " + light + ".position.w ? 1.0 / max(dot(" + light +
                     ".attenuation.xyz, vec3(1.0, dist, dist * dist)), 1e-6) : 0.0;\n";
                if (key.light_types[i] == kLightSpot) {
                    // Compares cosines: full light inside the inner cone, none outside the outer
                    // one, a falloff power between. With cones of 60 and 90 degrees the limits are
                    // 0.866 and 0.707; a rho of 0.8 with falloff 1 gives about 0.58.
                    s += "        float rho = dot(l, " + light + ".direction.xyz);\n";
                    s += "        att *= rho > " + light + ".spot.x ? 1.0 : (rho <= " + light +
                         ".spot.y ? 0.0 : pow(max((rho - " + light + ".spot.y) / max(" + light +
                         ".spot.x - " + light + ".spot.y, 1e-6), 0.0), " + light + ".attenuation.w));\n";
                }
                s += "    }\n";
            }
            s += "    ndl = max(dot(normal, l), 0.0);\n";
            s += "    lit_ambient += " + light + ".ambient.rgb * att;\n";
            s += "    lit_diffuse += " + light + ".diffuse.rgb * (ndl * att);\n";
            // Uses the half vector between eye and light. The ndl condition stops highlights on
            // surfaces that face away from the light.
            if (key.specular_enable) {
                s += "    if (ndl > 0.0) lit_specular += " + light +
                     ".specular.rgb * (pow(max(dot(normal, normalize(to_eye + l)), 0.0), "
                     "material_power.x) * att);\n";
            }
        }
        // The global ambient is already part of lit_ambient. Alpha comes from the diffuse source
        // alone; lights do not affect it.
        s +=
            "    v_diffuse = vec4(clamp(me.rgb + ma.rgb * lit_ambient + md.rgb * lit_diffuse, 0.0, 1.0), md.a);\n";
        // The vertex specular alpha is passed through unlit because it may carry the fog factor.
        s += "    v_specular = vec4(clamp(ms.rgb * lit_specular, 0.0, 1.0), vertex_specular.a);\n";
    } else {
        s += "    v_diffuse = vertex_diffuse;\n    v_specular = vertex_specular;\n";
    }
    for (uint32_t i = 0; i < key.stage_count; ++i) {
        const FixedFunctionKey::Stage& stage = key.stages[i];
        if (stage.texture == StageTexture::kNone) continue;
        std::string input;
        switch (stage.texcoord_generation) {
            // The key stores the mode already shifted down by 16, so the labels are shifted to
            // match.
            case kTciCameraSpaceNormal >> 16:
                input = "vec4(normal, 1.0)";
                break;
            case kTciCameraSpacePosition >> 16:
                input = "vec4(view_position.xyz, 1.0)";
                break;
            case kTciCameraSpaceReflectionVector >> 16:
            case kTciSphereMap >> 16:
                input = "vec4(reflect(normalize(view_position.xyz), normal), 1.0)";
                break;
            default:
                input = texcoord_input(key, stage.texcoord_set);
                break;
        }
        std::string out = "v_texcoord" + index_text(i);
        // Zero means the transform is disabled and the matrix is not read. For other counts the
        // full matrix applies, and the count only picks the divisor of a projected lookup.
        if (stage.transform_count) {
            s += "    " + out + " = texture_matrices[" + index_text(i) + "] * " + input + ";\n";
        } else {
            s += "    " + out + " = " + input + ";\n";
        }
    }
    s += key.point_size ? "    gl_PointSize = clamp(a_point_size, point_size.y, point_size.z);\n"
                        : "    gl_PointSize = clamp(point_size.x, point_size.y, point_size.z);\n";
    // v_fog has two meanings: for table fog it carries depth and the factor is worked out per
    // pixel, for vertex fog it carries the finished factor. The fragment generator must branch on
    // the same key fields.
    if (key.fog_mode && key.fog_table) {
        s += key.pretransformed ? "    v_fog = a_position.z;\n" : "    v_fog = view_position.z;\n";
    } else if (key.fog_mode) {
        s += key.range_fog ? "    float fog_distance = length(view_position.xyz);\n"
                           : "    float fog_distance = view_position.z;\n";
        s += "    v_fog = " + fog_factor_text(key.fog_mode, "fog", "fog_distance") + ";\n";
    } else {
        s += "    v_fog = 1.0;\n";
    }
    s += "}\n";
    return s;
}

// Emits one block of statements per stage in order, each reading what earlier ones left in current
// and temp, then specular, fog and the alpha test.
std::string fixed_function_fragment_source(const FixedFunctionKey& key) {
    std::string s = "#version 330 core\n";
    s += kUniformBlock;
    const char* interpolation = key.flat ? "flat " : "";
    s += std::string(interpolation) + "in vec4 v_diffuse;\n";
    s += std::string(interpolation) + "in vec4 v_specular;\n";
    for (uint32_t i = 0; i < key.stage_count; ++i) {
        StageTexture texture = key.stages[i].texture;
        if (texture == StageTexture::kNone) continue;
        s += "in vec4 v_texcoord" + index_text(i) + ";\n";
        s += std::string("uniform ") + (texture == StageTexture::kCube ? "samplerCube" : "sampler2D") +
             " s_texture" + index_text(i) + ";\n";
    }
    s += "in float v_fog;\nout vec4 o_color;\n";
    s += "void main() {\n";
    // current starts as the diffuse colour, so a key with no stages outputs the vertex colour.
    s += "    vec4 diffuse = v_diffuse;\n    vec4 specular = v_specular;\n    vec4 current = diffuse;\n";
    s += "    vec4 temp = vec4(0.0);\n    vec4 tex = vec4(1.0);\n    vec4 result;\n";
    for (uint32_t i = 0; i < key.stage_count; ++i) {
        const FixedFunctionKey::Stage& stage = key.stages[i];
        // A point sprite replaces the coordinates of each textured stage with the position inside
        // the point.
        std::string coords =
            key.point_sprite ? "vec4(gl_PointCoord, 0.0, 1.0)" : "v_texcoord" + index_text(i);
        std::string sampler = "s_texture" + index_text(i);
        switch (stage.texture) {
            case StageTexture::k2D:
                if (stage.projected) {
                    // Indexed by the transform count, so three components divide xy by z. The
                    // first two entries are filler, since a projected stage has a count of at
                    // least 2.
                    static const char* const last[] = {"x", "x", "y", "z", "w"};
                    s += "    tex = texture(" + sampler + ", " + coords + ".xy / " + coords + "." +
                         last[stage.transform_count] + ");\n";
                } else {
                    s += "    tex = texture(" + sampler + ", " + coords + ".xy);\n";
                }
                break;
            case StageTexture::kCube:
                s += "    tex = texture(" + sampler + ", " + coords + ".xyz);\n";
                break;
            // tex still holds an earlier stage's texel here; the key has rewritten any operation
            // that would read it.
            case StageTexture::kNone:
                break;
        }
        // The last stage's result goes straight to a target that clamps it:
        // no clamp, which would keep the software rasteriser off its fast path.
        const bool unclamped = key.target_clamps && i + 1 == key.stage_count && !stage.result_temp &&
                               !key.specular_enable && !key.fog_mode && !key.fog_from_specular &&
                               !key.alpha_func;
        // Other stages are clamped before the next one reads them: a 4x modulate of 0.5 and 0.8
        // gives 1.6 and is passed on as 1.
        const auto clamped = [unclamped](const std::string& value) {
            return unclamped ? value : "clamp(" + value + ", 0.0, 1.0)";
        };
        std::string color = op_text(stage.color_op, arg_text(stage.color_arg0, i),
                                    arg_text(stage.color_arg1, i), arg_text(stage.color_arg2, i));
        s += "    result.rgb = " + clamped(color + ".rgb") + ";\n";
        // The dot product fills all four channels, so it overrides whatever the alpha operation
        // says.
        if (stage.color_op == kTopDotProduct3) {
            s += "    result.a = result.r;\n";
        } else if (stage.alpha_op == kTopDisable || stage.alpha_op == 0) {
            s += "    result.a = current.a;\n";
        } else {
            std::string alpha = op_text(stage.alpha_op, arg_text(stage.alpha_arg0, i),
                                        arg_text(stage.alpha_arg1, i), arg_text(stage.alpha_arg2, i));
            s += "    result.a = " + clamped(alpha + ".a") + ";\n";
        }
        // A stage that writes temp leaves current as it was, so the next stage can still read the
        // earlier colour.
        s += stage.result_temp ? "    temp = result;\n" : "    current = result;\n";
    }
    // The output is current even if the last stage wrote temp, which is why such a stage does not
    // qualify for leaving out the clamp.
    s += "    vec4 color = current;\n";
    if (key.specular_enable) s += "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    if (key.fog_mode && key.fog_table) {
        s += "    float fog_factor = clamp(" + fog_factor_text(key.fog_mode, "fog", "v_fog") +
             ", 0.0, 1.0);\n";
    } else if (key.fog_mode) {
        s += "    float fog_factor = clamp(v_fog, 0.0, 1.0);\n";
    } else if (key.fog_from_specular) {
        s += "    float fog_factor = specular.a;\n";
    }
    if (key.fog_mode || key.fog_from_specular) {
        // A factor of 1 keeps the colour and 0 gives pure fog. Alpha is not fogged, so the test
        // below sees the stages' own value.
        s += "    color.rgb = mix(fog_color.rgb, color.rgb, fog_factor);\n";
    }
    // Handled apart because glsl_compare_text() has no operator for it.
    if (key.alpha_func == kCmpNever) {
        s += "    discard;\n";
    } else if (key.alpha_func) {
        // The reference is a byte: compare the alpha as the byte it is written as.
        s += "    if (!(floor(color.a * 255.0 + 0.5) " + std::string(glsl_compare_text(key.alpha_func)) +
             " alpha_ref.x)) discard;\n";
    }
    s += "    o_color = color;\n}\n";
    return s;
}

// Owns the GL objects and the copies that track what the buffer holds. Creation, use and
// destruction call GL, so they need the context current.
struct GlFixedFunction::Impl {
    // Failed builds are cached as 0 and have nothing to delete.
    ~Impl() {
        for (auto& entry : programs) {
            if (entry.second) glDeleteProgram(entry.second);
        }
        if (block) glDeleteBuffers(1, &block);
    }

    // Returns a linked program with its block and samplers assigned, or 0 after logging. The
    // program in use before the call is in use again afterwards.
    GLuint build(const FixedFunctionKey& key) {
        std::string log;
        GLuint vertex = compile_glsl_stage(GL_VERTEX_SHADER, fixed_function_vertex_source(key), log);
        GLuint fragment =
            vertex ? compile_glsl_stage(GL_FRAGMENT_SHADER, fixed_function_fragment_source(key), log) : 0;
        if (!vertex || !fragment) {
            // Reached with a live vertex shader only when the fragment stage failed. After
            // linking, the shaders no longer belong to this function.
            if (vertex) glDeleteShader(vertex);
            layer_log("OpenGL: a fixed-function program does not compile: %s", log.c_str());
            return 0;
        }
        GLuint program = link_glsl_program(vertex, fragment, log);
        if (!program) {
            layer_log("OpenGL: a fixed-function program does not link: %s", log.c_str());
            return 0;
        }
        GLuint index = glGetUniformBlockIndex(program, "FixedState");
        // Binding point 0 is the one upload() attaches the buffer to, so all programs share its
        // contents.
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, 0);
        // glUniform1i acts on the current program, so the new one is made current for a moment and
        // the old one restored for callers that track it.
        GLint previous = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        glUseProgram(program);
        for (uint32_t i = 0; i < key.stage_count; ++i) {
            GLint location = glGetUniformLocation(program, ("s_texture" + index_text(i)).c_str());
            // Stage i samples texture unit i. The location is -1 for a stage without a texture.
            if (location >= 0) glUniform1i(location, static_cast<GLint>(i));
        }
        glUseProgram(static_cast<GLuint>(previous));
        GL_CHECK("a fixed-function program");
        return program;
    }

    // Updates the CPU copy only, and mostly just the parts this key's program reads. Other members
    // keep older values, which the program ignores and which then cost no upload.
    void fill(const DeviceState& state, const FixedFunctionKey& key) {
        FixedFunctionUniforms& u = values;
        const auto& rs = state.render_states;
        const Viewport& viewport = state.viewport;
        // An empty viewport counts as one pixel so that the divisions below stay finite.
        float width = viewport.width ? static_cast<float>(viewport.width) : 1.0f;
        float height = viewport.height ? static_cast<float>(viewport.height) : 1.0f;
        set4(u.viewport, 2.0f / width, 2.0f / height, static_cast<float>(viewport.x),
             static_cast<float>(viewport.y));
        set4(u.half_pixel, 1.0f / width, 1.0f / height, 0.0f, 0.0f);
        set4(u.point_size, from_bits(rs[kRsPointSize]), from_bits(rs[kRsPointSizeMin]),
             from_bits(rs[kRsPointSizeMax]), 0.0f);
        argb_to_rgba(rs[kRsTextureFactor], u.texture_factor);
        // Left in 0..255 because the shader scales alpha to a byte first: alpha 0.5 becomes 128
        // and passes a greater-or-equal test against 128.
        set4(u.alpha_ref, static_cast<float>(rs[kRsAlphaRef] & 0xFF), 0.0f, 0.0f, 0.0f);

        const GfxMatrix& view = transform(state, kTransformView);
        if (!key.pretransformed) {
            const GfxMatrix& world = transform(state, kTransformWorld);
            const GfxMatrix& projection = transform(state, kTransformProjection);
            // The product and the inverse are recomputed only if world or view changed. World is
            // compared with the copy in the block, view with last_view, as the block has no
            // separate view matrix.
            if (!matrices_known || std::memcmp(&world, u.world, sizeof(u.world)) != 0 ||
                std::memcmp(&view, &last_view, sizeof(view)) != 0) {
                std::memcpy(u.world, &world, sizeof(u.world));
                last_view = view;
                GfxMatrix world_view = multiply(world, view);
                std::memcpy(u.world_view, &world_view, sizeof(u.world_view));
                normal_matrix(world_view, u.normal_matrix);
                matrices_known = true;
            }
            std::memcpy(u.projection, &projection, sizeof(u.projection));
            if (key.clip_planes) {
                for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
                    if ((key.clip_planes >> i) & 1)
                        std::memcpy(u.clip_planes[i], state.clip_planes[i].data(), 16);
                }
            }
        }
        for (uint32_t i = 0; i < key.stage_count; ++i) {
            if (key.stages[i].transform_count) {
                // Copies one 4 x 4 float matrix; a stage whose matrix was never set gets the
                // fallback from transform().
                std::memcpy(u.texture_matrices[i], &transform(state, kTransformTexture0 + i), 64);
            }
            argb_to_rgba(state.stages[i][kTssConstant], u.stage_constants[i]);
        }
        if (key.fog_mode || key.fog_from_specular) {
            argb_to_rgba(rs[kRsFogColor], u.fog_color);
            fog_uniform_values(state, u.fog);
        }
        if (key.lighting) {
            const Material& material = state.material;
            color_to_rgba(material.diffuse, u.material_diffuse);
            color_to_rgba(material.ambient, u.material_ambient);
            color_to_rgba(material.specular, u.material_specular);
            color_to_rgba(material.emissive, u.material_emissive);
            set4(u.material_power, material.power, 0.0f, 0.0f, 0.0f);
            argb_to_rgba(rs[kRsAmbient], u.ambient);
            uint32_t count = 0;
            // The same walk as in fixed_function_key(), so lights[n] holds the values for
            // light_types[n].
            for (const auto& enable : state.light_enables) {
                if (!enable.second || count == 8) continue;
                auto found = state.lights.find(enable.first);
                if (found == state.lights.end()) continue;
                fill_light(found->second, view, u.lights[count++]);
            }
        }
    }

    // Moves a light into view space, where the shader does its lighting. The values therefore
    // depend on the view matrix and are rebuilt for each lit draw.
    static void fill_light(const Light& light, const GfxMatrix& view,
                           FixedFunctionUniforms::LightValues& out) {
        color_to_rgba(light.diffuse, out.diffuse);
        color_to_rgba(light.specular, out.specular);
        color_to_rgba(light.ambient, out.ambient);
        const float(&v)[4][4] = view.m;
        const GfxVector& p = light.position;
        // A position is a point, so the translation in the view's fourth row is added; the
        // direction below leaves it out.
        set4(out.position, p.x * v[0][0] + p.y * v[1][0] + p.z * v[2][0] + v[3][0],
             p.x * v[0][1] + p.y * v[1][1] + p.z * v[2][1] + v[3][1],
             p.x * v[0][2] + p.y * v[1][2] + p.z * v[2][2] + v[3][2], light.range);
        const GfxVector& d = light.direction;
        float x = d.x * v[0][0] + d.y * v[1][0] + d.z * v[2][0];
        float y = d.x * v[0][1] + d.y * v[1][1] + d.z * v[2][1];
        float z = d.x * v[0][2] + d.y * v[1][2] + d.z * v[2][2];
        float length = std::sqrt(x * x + y * y + z * z);
        // Normalises and reverses in one step: a view-space direction of (0, 0, 2) gives scale
        // -0.5 and ends as (0, 0, -1). A zero direction stays zero and adds no diffuse light.
        float scale = length > 0.0f ? -1.0f / length : 0.0f;
        // Towards the light.
        set4(out.direction, x * scale, y * scale, z * scale, 0.0f);
        set4(out.attenuation, light.attenuation0, light.attenuation1, light.attenuation2, light.falloff);
        // The cone angles are full angles in radians, so half of each is compared. The smaller
        // inner cone has the larger cosine.
        set4(out.spot, std::cos(light.theta * 0.5f), std::cos(light.phi * 0.5f), 0.0f, 0.0f);
    }

    // Sends one contiguous range, from the first changed chunk to the last. Changes at bytes 64
    // and 256 send bytes 64 to 271, including the unchanged ones between, in a single call.
    void upload() {
        const auto* now = reinterpret_cast<const uint8_t*>(&values);
        const auto* was = reinterpret_cast<const uint8_t*>(&sent);
        constexpr size_t kChunk = 16;
        // Start above the end marks an empty range, so with no change the send below is skipped.
        size_t first = sizeof(values);
        size_t last = 0;
        if (!block_known) {
            first = 0;
            last = sizeof(values);
        } else {
            for (size_t at = 0; at < sizeof(values); at += kChunk) {
                if (std::memcmp(now + at, was + at, kChunk) != 0) {
                    if (first == sizeof(values)) first = at;
                    last = at + kChunk;
                }
            }
        }
        // Made on first use. Fresh storage has undefined contents, so the whole block must be sent
        // whatever the comparison found.
        if (!block) {
            glGenBuffers(1, &block);
            glBindBuffer(GL_UNIFORM_BUFFER, block);
            glBufferData(GL_UNIFORM_BUFFER, sizeof(values), nullptr, GL_DYNAMIC_DRAW);
            first = 0;
            last = sizeof(values);
        }
        if (!block_bound) {
            glBindBufferBase(GL_UNIFORM_BUFFER, 0, block);
            block_bound = true;
        }
        if (first < last) {
            glBindBuffer(GL_UNIFORM_BUFFER, block);
            glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(first),
                            static_cast<GLsizeiptr>(last - first), now + first);
            // Copied only when data was sent, so that it keeps mirroring the buffer; the next
            // comparison relies on this.
            std::memcpy(&sent, &values, sizeof(values));
            block_known = true;
            GL_CHECK("the fixed-function state");
        }
    }

    // A value of 0 records a build that failed, so a broken key is not compiled again at each
    // draw.
    std::unordered_map<FixedFunctionKey, GLuint, FixedFunctionKeyHash> programs;
    // Together with last_program, a shortcut for consecutive draws with the same key; meaningful
    // once last_known is set.
    FixedFunctionKey last_key;
    GLuint last_program = 0;
    bool last_known = false;
    // Persists between draws, so members a draw does not fill keep their previous values.
    FixedFunctionUniforms values{};
    FixedFunctionUniforms sent{};
    GfxMatrix last_view;
    bool matrices_known = false;
    GLuint block = 0;
    // Says whether sent matches the buffer's contents; block_bound says whether the buffer is
    // attached to binding point 0. They are separate because outside GL calls can undo the binding
    // without touching the data.
    bool block_known = false;
    bool block_bound = false;
};

GlFixedFunction::GlFixedFunction() : impl_(std::make_unique<Impl>()) {}

// Defined here because the unique_ptr needs the complete Impl to destroy it.
GlFixedFunction::~GlFixedFunction() = default;

// Returns 0 when the program could not be built, which callers must check. The program stays owned
// by the cache.
GLuint GlFixedFunction::program(const FixedFunctionKey& key) {
    Impl& d = *impl_;
    if (d.last_known && key == d.last_key) return d.last_program;
    auto found = d.programs.find(key);
    GLuint program =
        found != d.programs.end() ? found->second : d.programs.emplace(key, d.build(key)).first->second;
    d.last_key = key;
    d.last_program = program;
    d.last_known = true;
    return program;
}

// The key must be the one derived from this same state, since it decides which members are
// refreshed and how lights are packed.
void GlFixedFunction::update_uniforms(const DeviceState& state, const FixedFunctionKey& key) {
    impl_->fill(state, key);
    impl_->upload();
}

// Counts cached keys, failed builds included.
size_t GlFixedFunction::program_count() const {
    return impl_->programs.size();
}

// Drops only the binding. The buffer's contents and the programs belong to this class, so the next
// upload attaches the buffer again without resending unchanged data.
void GlFixedFunction::invalidate() {
    impl_->block_bound = false;
}

}  // namespace platform
