/*
 * Translates the runtime's render and sampler states into OpenGL calls, leaving out calls whose
 * values GL already holds. apply() reads the device's render states into small structs of GL
 * enums, then hands each struct to an Impl step that compares it with the copy of what was last
 * sent, issues the differences and updates the copy. Sampler states take another path: they are
 * packed into a key, and a map yields one sampler object per key, made on first use. The copies
 * describe GL only while nothing else changes it, so invalidate() has to follow such changes. The
 * GL context must be current throughout, construction and destruction included.
 */
#include "platform/gfx/gl_state.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_helpers.h"
#include "platform/gfx/gl_check.h"

namespace platform {

namespace {

// Compares raw bytes, so T must have no padding; the structs compared here are built from 4-byte
// members. It is stricter than == on floats: 0.0f and -0.0f count as different, which costs no
// more than a walk through the field checks.
template <class T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One return value cannot carry the "both" factors, so they give their source half here and
// blend_pair() sets the destination half. A value outside the list becomes GL_ONE.
GLenum blend_factor(uint32_t blend) {
    switch (blend) {
        case kBlendZero:
            return GL_ZERO;
        case kBlendOne:
            return GL_ONE;
        case kBlendSrcColor:
            return GL_SRC_COLOR;
        case kBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
        case kBlendBothSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
        case kBlendBothInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha:
            return GL_DST_ALPHA;
        case kBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor:
            return GL_DST_COLOR;
        case kBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case kBlendBlendFactor:
            return GL_CONSTANT_COLOR;
        case kBlendInvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

// The "both" factors set the destination factor with the source one.
void blend_pair(uint32_t src, uint32_t dst, GLenum& gl_src, GLenum& gl_dst) {
    gl_src = blend_factor(src);
    // dst is ignored for the two "both" values: with kBlendBothSrcAlpha the pair is GL_SRC_ALPHA
    // and GL_ONE_MINUS_SRC_ALPHA whatever dst holds.
    if (src == kBlendBothSrcAlpha) {
        gl_dst = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == kBlendBothInvSrcAlpha) {
        gl_dst = GL_SRC_ALPHA;
    } else {
        gl_dst = blend_factor(dst);
    }
}

GLenum blend_equation(uint32_t op) {
    switch (op) {
        case kBlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case kBlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case kBlendOpMin:
            return GL_MIN;
        case kBlendOpMax:
            return GL_MAX;
        case kBlendOpAdd:
        default:
            return GL_FUNC_ADD;
    }
}

// Serves the depth test and both stencil faces. An unknown value lets everything pass.
GLenum compare_func(uint32_t func) {
    switch (func) {
        case kCmpNever:
            return GL_NEVER;
        case kCmpLess:
            return GL_LESS;
        case kCmpEqual:
            return GL_EQUAL;
        case kCmpLessEqual:
            return GL_LEQUAL;
        case kCmpGreater:
            return GL_GREATER;
        case kCmpNotEqual:
            return GL_NOTEQUAL;
        case kCmpGreaterEqual:
            return GL_GEQUAL;
        case kCmpAlways:
        default:
            return GL_ALWAYS;
    }
}

GLenum stencil_op(uint32_t op) {
    switch (op) {
        case kStencilOpZero:
            return GL_ZERO;
        case kStencilOpReplace:
            return GL_REPLACE;
        // The naming is crosswise: GL's plain GL_INCR and GL_DECR clamp, so they match the
        // saturating operations, and the plain ones here need the _WRAP forms. In an 8-bit
        // stencil, 255 stays 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
        case kStencilOpIncrSat:
            return GL_INCR;
        case kStencilOpDecrSat:
            return GL_DECR;
        case kStencilOpInvert:
            return GL_INVERT;
        case kStencilOpIncr:
            return GL_INCR_WRAP;
        case kStencilOpDecr:
            return GL_DECR_WRAP;
        case kStencilOpKeep:
        default:
            return GL_KEEP;
    }
}

void set_enabled(GLenum cap, bool on) {
    if (on) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}

}  // namespace

// The state of the colour and alpha blend units. With enable at 0 the other fields are left at
// zero by apply() and are not sent.
struct GlBlendState {
    uint32_t enable = 0;
    GLenum src = 0;
    GLenum dst = 0;
    GLenum src_alpha = 0;
    GLenum dst_alpha = 0;
    GLenum op = 0;
    GLenum op_alpha = 0;
    uint32_t factor = 0;
};

// offset is a flag for the three polygon offset enables; the factor and units stay zero when it is
// off. Flags are uint32_t rather than bool so that the struct has no padding bytes for same() to
// trip over.
struct GlDepthState {
    uint32_t test = 0;
    GLenum func = 0;
    uint32_t write = 0;
    uint32_t offset = 0;
    float offset_factor = 0.0f;
    float offset_units = 0.0f;
};

// Index 0: faces clockwise on screen; 1: counter-clockwise.
struct GlStencilState {
    uint32_t enable = 0;
    GLenum func[2] = {};
    GLenum fail[2] = {};
    GLenum depth_fail[2] = {};
    GLenum pass[2] = {};
    // ref, mask and write_mask are shared by both faces; only the function and the operations
    // exist once per face.
    uint32_t ref = 0;
    uint32_t mask = 0;
    uint32_t write_mask = 0;
};

struct GlRasterState {
    uint32_t cull = 0;
    GLenum cull_face = 0;
    GLenum polygon_mode = 0;
    // One mask per render target, four bits each, tested against the kColorWrite flags when sent.
    uint32_t color_masks[kMaxRenderTargets] = {};
};

// Shared by the scissor and the viewport. The scissor leaves near and far at zero, and the
// viewport leaves enable at zero, as GL has no switch for it.
struct GlRectState {
    uint32_t enable = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float near = 0.0f;
    float far = 0.0f;
};

// The sampler states that shape a sampler object, as raw device values. bind_sampler() fills it by
// position, so the order of the fields must match the order there. Eleven 32-bit words without
// padding let it be compared and hashed as memory.
struct GlSamplerKey {
    uint32_t address[3];
    uint32_t border;
    uint32_t mag;
    uint32_t min;
    uint32_t mip;
    // The bits of a float, turned back with from_bits() when the object is made.
    uint32_t lod_bias;
    uint32_t max_level;
    uint32_t anisotropy;
    uint32_t compare;  // 1: a depth texture's reads compare (less or equal passes)
    bool operator==(const GlSamplerKey& other) const { return same(*this, other); }
};

struct GlSamplerKeyHash {
    // Xors in and multiplies one 32-bit word at a time, over all of the key's words. Equal keys
    // have equal bytes, so they hash alike, as the map requires. A new field takes part by itself
    // as long as it is a multiple of 4 bytes and adds no padding.
    size_t operator()(const GlSamplerKey& key) const {
        const auto* words = reinterpret_cast<const uint32_t*>(&key);
        uint64_t hash = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof(key) / 4; ++i) {
            hash ^= words[i];
            hash *= 1099511628211ull;
        }
        return static_cast<size_t>(hash);
    }
};

namespace {

// GL folds the filter within a level and the one between levels into a single enum. With min
// linear and mip point the result is GL_LINEAR_MIPMAP_NEAREST; with mip none the enum has no
// mipmap part, so only the base level is read. Anisotropic counts as linear, its degree being set
// separately in make_sampler().
GLenum min_filter(uint32_t min, uint32_t mip) {
    bool linear = min != kTexfPoint && min != kTexfNone;
    switch (mip) {
        case kTexfNone:
            return linear ? GL_LINEAR : GL_NEAREST;
        case kTexfPoint:
            return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        default:
            return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

}  // namespace

struct GlStateCache::Impl {
    Impl() {
        // epoxy gives the version as major times ten plus minor, so 44 is OpenGL 4.4, where
        // mirror-clamp-to-edge became core. Without it or an extension, mirror-once falls back to
        // plain clamping, which differs only where coordinates are negative.
        int version = epoxy_gl_version();
        mirror_once = version >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                              epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp")
                          ? GL_MIRROR_CLAMP_TO_EDGE
                          : GL_CLAMP_TO_EDGE;
        // Anisotropic filtering is core from 4.6 and an extension before. Without either,
        // max_anisotropy keeps its 1.0 and make_sampler() does not touch the parameter, which GL
        // would reject as an unknown enum.
        if (version >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy);
        }
    }

    ~Impl() {
        for (auto& entry : samplers) glDeleteSamplers(1, &entry.second);
    }

    GLenum address(uint32_t mode) const {
        switch (mode) {
            case kTaddressMirror:
                return GL_MIRRORED_REPEAT;
            case kTaddressClamp:
                return GL_CLAMP_TO_EDGE;
            case kTaddressBorder:
                return GL_CLAMP_TO_BORDER;
            case kTaddressMirrorOnce:
                return mirror_once;
            case kTaddressWrap:
            default:
                return GL_REPEAT;
        }
    }

    // Builds an object from the key alone, so that equal keys may share it. The object is not
    // changed afterwards; a different set of states gets another one.
    GLuint make_sampler(const GlSamplerKey& key) {
        GLuint sampler = 0;
        glGenSamplers(1, &sampler);
        static const GLenum wraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        for (int i = 0; i < 3; ++i)
            glSamplerParameteri(sampler, wraps[i], static_cast<GLint>(address(key.address[i])));
        bool anisotropic = key.min == kTexfAnisotropic || key.mag == kTexfAnisotropic;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            key.mag == kTexfPoint || key.mag == kTexfNone ? GL_NEAREST : GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter(key.min, key.mip)));
        // The border colour is packed as alpha, red, green, blue from the top byte down, while GL
        // wants red first. 0x80FF0000 becomes (1.0, 0.0, 0.0, 0.502).
        float border[4] = {static_cast<float>((key.border >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((key.border >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(key.border & 0xFF) / 255.0f,
                           static_cast<float>(key.border >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, from_bits(key.lod_bias));
        // The runtime's maximum mip level is the most detailed level used.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(key.max_level));
        if (max_anisotropy > 1.0f) {
            // Clamped from both sides: GL rejects values below 1, and the upper end is what the
            // driver reported. A request of 16 with a limit of 8 gives 8, a request of 0 gives 1,
            // and samplers without an anisotropic filter get 1.
            float wanted = anisotropic ? static_cast<float>(std::max(1u, key.anisotropy)) : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(wanted, max_anisotropy));
        }
        // The comparison applies only to depth textures. A new sampler object starts with
        // comparing off, so the other case needs no call.
        if (key.compare) {
            glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        GL_CHECK("set_sampler_state");
        return sampler;
    }

    void apply_blend(const GlBlendState& want) {
        if (known && same(want, blend)) return;
        if (!known || want.enable != blend.enable) set_enabled(GL_BLEND, want.enable != 0);
        // Factors, equations and the constant colour have no effect while blending is off, so they
        // are sent only with it on.
        if (want.enable) {
            if (!known || want.src != blend.src || want.dst != blend.dst ||
                want.src_alpha != blend.src_alpha || want.dst_alpha != blend.dst_alpha) {
                glBlendFuncSeparate(want.src, want.dst, want.src_alpha, want.dst_alpha);
            }
            if (!known || want.op != blend.op || want.op_alpha != blend.op_alpha) {
                glBlendEquationSeparate(want.op, want.op_alpha);
            }
            if (!known || want.factor != blend.factor) {
                // Same packing as the border colour: alpha in the top byte, then red, green and
                // blue.
                uint32_t f = want.factor;
                glBlendColor(static_cast<float>((f >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f);
            }
            blend = want;
        } else {
            blend.enable = 0;
        }
    }

    void apply_depth(const GlDepthState& want) {
        if (known && same(want, depth)) return;
        if (!known || want.test != depth.test) set_enabled(GL_DEPTH_TEST, want.test != 0);
        if (!known || want.func != depth.func) glDepthFunc(want.func);
        if (!known || want.write != depth.write) glDepthMask(want.write ? GL_TRUE : GL_FALSE);
        // The fill mode can turn triangles into lines or points, and GL has a separate offset
        // switch for each form, so all three follow the one flag.
        if (!known || want.offset != depth.offset) {
            set_enabled(GL_POLYGON_OFFSET_FILL, want.offset != 0);
            set_enabled(GL_POLYGON_OFFSET_LINE, want.offset != 0);
            set_enabled(GL_POLYGON_OFFSET_POINT, want.offset != 0);
        }
        if (!known || want.offset_factor != depth.offset_factor || want.offset_units != depth.offset_units) {
            glPolygonOffset(want.offset_factor, want.offset_units);
        }
        depth = want;
    }

    void apply_stencil(const GlStencilState& want) {
        if (known && same(want, stencil)) return;
        if (!known || want.enable != stencil.enable) set_enabled(GL_STENCIL_TEST, want.enable != 0);
        // Once anything differs, both faces are sent whole, without checks per field. While the
        // test is off just the flag is recorded; turning it on again makes the structs differ, and
        // the full set goes out.
        if (want.enable) {
            // GL's front faces are the ones clockwise on screen (see apply_raster).
            static const GLenum faces[2] = {GL_FRONT, GL_BACK};
            for (int i = 0; i < 2; ++i) {
                glStencilFuncSeparate(faces[i], want.func[i], static_cast<GLint>(want.ref), want.mask);
                glStencilOpSeparate(faces[i], want.fail[i], want.depth_fail[i], want.pass[i]);
            }
            glStencilMask(want.write_mask);
            stencil = want;
        } else {
            stencil.enable = 0;
        }
    }

    void apply_raster(const GlRasterState& want) {
        if (known && same(want, raster)) return;
        if (!known || want.cull != raster.cull) set_enabled(GL_CULL_FACE, want.cull != 0);
        if (!known || want.cull_face != raster.cull_face) glCullFace(want.cull_face);
        if (!known || want.polygon_mode != raster.polygon_mode)
            glPolygonMode(GL_FRONT_AND_BACK, want.polygon_mode);
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            uint32_t m = want.color_masks[i];
            // Each render target has its own mask in GL, so a change to one target costs one call.
            if (known && m == raster.color_masks[i]) continue;
            glColorMaski(i, (m & kColorWriteRed) != 0, (m & kColorWriteGreen) != 0,
                         (m & kColorWriteBlue) != 0, (m & kColorWriteAlpha) != 0);
        }
        raster = want;
    }

    void apply_rects(const GlRectState& want_scissor, const GlRectState& want_viewport) {
        if (!known || !same(want_scissor, scissor)) {
            if (!known || want_scissor.enable != scissor.enable)
                set_enabled(GL_SCISSOR_TEST, want_scissor.enable != 0);
            // The rectangle matters only with the test on. Turning the test on always makes the
            // structs differ, so glScissor then goes out with the current rectangle.
            if (want_scissor.enable) {
                glScissor(want_scissor.x, want_scissor.y, want_scissor.width, want_scissor.height);
                scissor = want_scissor;
            } else {
                scissor.enable = 0;
            }
        }
        // The viewport and its depth range are kept as one: a change in either sends both.
        if (!known || !same(want_viewport, viewport)) {
            glViewport(want_viewport.x, want_viewport.y, want_viewport.width, want_viewport.height);
            glDepthRange(want_viewport.near, want_viewport.far);
            viewport = want_viewport;
        }
    }

    // Toggles only the planes whose bit changed: going from 0b001 to 0b101 enables plane 2 and
    // leaves plane 0 alone.
    void apply_clip_planes(uint32_t want) {
        if (known && want == clip_planes) return;
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
            uint32_t bit = 1u << i;
            if (!known || (want & bit) != (clip_planes & bit))
                set_enabled(GL_CLIP_DISTANCE0 + i, (want & bit) != 0);
        }
        clip_planes = want;
    }

    // False from construction or invalidate() until apply() has run to its end. Meanwhile the
    // apply steps treat their copies as different from whatever is wanted.
    bool known = false;
    GlBlendState blend;
    GlDepthState depth;
    GlStencilState stencil;
    GlRasterState raster;
    GlRectState scissor;
    GlRectState viewport;
    uint32_t clip_planes = 0;
    GLuint program = 0;
    // Holds GL_TEXTURE0 plus the unit. 0 is no such value, so it stands for "unknown" and forces
    // the next glActiveTexture.
    GLenum active_unit = 0;
    std::array<GLuint, kSamplerSlots> textures{};
    std::array<GLenum, kSamplerSlots> targets{};
    std::array<uint64_t, kSamplerSlots> texture_resources{};
    std::array<GLuint, kSamplerSlots> bound_samplers{};
    std::array<SamplerStates, kSamplerSlots> sampler_states{};
    std::array<bool, kSamplerSlots> compares{};
    // Covers the sampler bindings only; an unknown texture binding is marked by ~0u in textures.
    std::array<bool, kSamplerSlots> units_known{};
    std::unordered_map<GlSamplerKey, GLuint, GlSamplerKeyHash> samplers;
    GLenum mirror_once = GL_CLAMP_TO_EDGE;
    float max_anisotropy = 1.0f;
};

GlStateCache::GlStateCache() : impl_(std::make_unique<Impl>()) {
    invalidate();
}

GlStateCache::~GlStateCache() = default;

// Each block below starts from a zeroed struct and fills it from the render states, so fields of a
// disabled feature hold the same zeros from draw to draw.
void GlStateCache::apply(const DeviceState& state, uint32_t clip_planes) {
    Impl& d = *impl_;
    const auto& rs = state.render_states;
    if (!d.known) {
        // Fixed for the backend's whole life: flat shading takes the first
        // vertex, programs write the point size, culling is chosen per face.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        glEnable(GL_PROGRAM_POINT_SIZE);
        glFrontFace(GL_CCW);
        // Images are drawn top row first: a sprite's first texture row is GL's lowest.
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        glDisable(GL_DITHER);
    }

    GlBlendState blend;
    if (rs[kRsAlphaBlendEnable]) {
        blend.enable = 1;
        blend_pair(rs[kRsSrcBlend], rs[kRsDestBlend], blend.src, blend.dst);
        blend.op = blend_equation(rs[kRsBlendOp]);
        if (rs[kRsSeparateAlphaBlendEnable]) {
            blend_pair(rs[kRsSrcBlendAlpha], rs[kRsDestBlendAlpha], blend.src_alpha, blend.dst_alpha);
            blend.op_alpha = blend_equation(rs[kRsBlendOpAlpha]);
        } else {
            // Without separate alpha blending, alpha follows the colour factors and equation. GL
            // is always given both halves, so they have to be copied.
            blend.src_alpha = blend.src;
            blend.dst_alpha = blend.dst;
            blend.op_alpha = blend.op;
        }
        blend.factor = rs[kRsBlendFactor];
    }
    d.apply_blend(blend);

    GlDepthState depth;
    // With no depth buffer bound the test is off, whatever the render state asks.
    depth.test = rs[kRsZEnable] != kZbFalse && state.depth_stencil.get() != nullptr;
    depth.func = compare_func(rs[kRsZFunc]);
    depth.write = rs[kRsZWriteEnable] != 0;
    // Render states are 32-bit integers; these two hold the bits of floats.
    float bias = from_bits(rs[kRsDepthBias]);
    float slope = from_bits(rs[kRsSlopeScaleDepthBias]);
    if (bias != 0.0f || slope != 0.0f) {
        // The bias is in depth units; GL's units are the depth buffer's steps.
        Format format = state.depth_stencil.get() ? state.depth_stencil.get()->format() : kFormatD24S8;
        bool sixteen = format == kFormatD16 || format == kFormatD16Lockable || format == kFormatD15S1;
        depth.offset = 1;
        depth.offset_factor = slope;
        // A bias of 0.0001 becomes about 6.55 units on a 16-bit buffer and about 1678 on a 24-bit
        // one. Formats outside the three listed use the 24-bit scale.
        depth.offset_units = bias * (sixteen ? 65535.0f : 16777215.0f);
    }
    d.apply_depth(depth);

    GlStencilState stencil;
    if (rs[kRsStencilEnable]) {
        stencil.enable = 1;
        bool two_sided = rs[kRsTwoSidedStencilMode] != 0;
        stencil.func[0] = compare_func(rs[kRsStencilFunc]);
        stencil.fail[0] = stencil_op(rs[kRsStencilFail]);
        stencil.depth_fail[0] = stencil_op(rs[kRsStencilZFail]);
        stencil.pass[0] = stencil_op(rs[kRsStencilPass]);
        // Index 1 takes the counter-clockwise states only in two-sided mode. Otherwise it repeats
        // index 0, since GL keeps separate state for back faces even when both should act alike.
        stencil.func[1] = two_sided ? compare_func(rs[kRsCcwStencilFunc]) : stencil.func[0];
        stencil.fail[1] = two_sided ? stencil_op(rs[kRsCcwStencilFail]) : stencil.fail[0];
        stencil.depth_fail[1] = two_sided ? stencil_op(rs[kRsCcwStencilZFail]) : stencil.depth_fail[0];
        stencil.pass[1] = two_sided ? stencil_op(rs[kRsCcwStencilPass]) : stencil.pass[0];
        stencil.ref = rs[kRsStencilRef];
        stencil.mask = rs[kRsStencilMask];
        stencil.write_mask = rs[kRsStencilWriteMask];
    }
    d.apply_stencil(stencil);

    // Negated clip-space y keeps the on-screen winding as GL's: a triangle
    // clockwise on screen is counter-clockwise, GL's front, in GL's window.
    GlRasterState raster;
    uint32_t cull = rs[kRsCullMode];
    raster.cull = cull == kCullCw || cull == kCullCcw;
    // With culling off this yields GL_BACK, which has no effect because the enable is off.
    raster.cull_face = cull == kCullCw ? GL_FRONT : GL_BACK;
    uint32_t fill = rs[kRsFillMode];
    raster.polygon_mode = fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL;
    raster.color_masks[0] = rs[kRsColorWriteEnable] & 0xF;
    raster.color_masks[1] = rs[kRsColorWriteEnable1] & 0xF;
    raster.color_masks[2] = rs[kRsColorWriteEnable2] & 0xF;
    raster.color_masks[3] = rs[kRsColorWriteEnable3] & 0xF;
    d.apply_raster(raster);

    GlRectState scissor;
    if (rs[kRsScissorTestEnable]) {
        const Rect& rect = state.scissor_rect;
        scissor.enable = 1;
        scissor.x = rect.left;
        scissor.y = rect.top;
        // glScissor raises an error on a negative size. A rectangle from 10 to 110 gives 100; an
        // inverted one gives 0, which lets no pixel through. The top goes in as y unflipped
        // because images are drawn top row first.
        scissor.width = std::max(0, rect.right - rect.left);
        scissor.height = std::max(0, rect.bottom - rect.top);
    }
    GlRectState viewport;
    viewport.x = static_cast<int32_t>(state.viewport.x);
    viewport.y = static_cast<int32_t>(state.viewport.y);
    viewport.width = static_cast<int32_t>(state.viewport.width);
    viewport.height = static_cast<int32_t>(state.viewport.height);
    viewport.near = state.viewport.min_z;
    viewport.far = state.viewport.max_z;
    d.apply_rects(scissor, viewport);
    d.apply_clip_planes(clip_planes);
    GL_CHECK("a draw's render states");
    // Must come last: the steps above read the flag to decide whether their copies count.
    d.known = true;
}

void GlStateCache::bind_sampler(uint32_t unit, const SamplerStates& states, bool compare) {
    Impl& d = *impl_;
    if (unit >= kSamplerSlots) return;
    // The quick way out for a unit whose states did not change, without building a key or hashing.
    if (d.units_known[unit] && d.compares[unit] == compare && same(states, d.sampler_states[unit])) return;
    // Only the states listed here choose the object; sets that differ elsewhere in the array share
    // one.
    GlSamplerKey key{{states[kSampAddressU], states[kSampAddressV], states[kSampAddressW]},
                     states[kSampBorderColor],
                     states[kSampMagFilter],
                     states[kSampMinFilter],
                     states[kSampMipFilter],
                     states[kSampMipMapLodBias],
                     states[kSampMaxMipLevel],
                     states[kSampMaxAnisotropy],
                     compare ? 1u : 0u};
    auto found = d.samplers.find(key);
    GLuint sampler = found != d.samplers.end() ? found->second
                                               : d.samplers.emplace(key, d.make_sampler(key)).first->second;
    // Different states can lead to the object that is already bound, so the binding is checked by
    // name as well.
    if (!d.units_known[unit] || d.bound_samplers[unit] != sampler) glBindSampler(unit, sampler);
    d.bound_samplers[unit] = sampler;
    d.sampler_states[unit] = states;
    d.compares[unit] = compare;
    d.units_known[unit] = true;
}

void GlStateCache::bind_texture(uint32_t unit, GLenum target, GLuint texture, uint64_t resource) {
    Impl& d = *impl_;
    if (unit >= kSamplerSlots) return;
    // All three must match. The target counts because GL keeps one binding per target on each
    // unit.
    if (d.textures[unit] == texture && d.targets[unit] == target && d.texture_resources[unit] == resource)
        return;
    if (d.active_unit != GL_TEXTURE0 + unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        d.active_unit = GL_TEXTURE0 + unit;
    }
    glBindTexture(target, texture);
    d.textures[unit] = texture;
    d.targets[unit] = target;
    d.texture_resources[unit] = resource;
}

void GlStateCache::use_program(GLuint program) {
    Impl& d = *impl_;
    // Repeated uses of one program end here. 0 is a valid argument, meaning no program, so
    // "unknown" is ~0u instead.
    if (d.program == program) return;
    glUseProgram(program);
    d.program = program;
}

// Forgets bindings and sent values but keeps the sampler objects, which remain valid. Resetting
// textures alone is enough for bind_texture(), as its test needs every part to match. The next
// apply() also repeats the settings it makes once.
void GlStateCache::invalidate() {
    Impl& d = *impl_;
    d.known = false;
    d.program = ~0u;
    d.active_unit = 0;
    d.textures.fill(~0u);
    d.units_known.fill(false);
}

// Entries leave the map only with the cache itself, so the count never falls.
size_t GlStateCache::sampler_count() const {
    return impl_->samplers.size();
}

}  // namespace platform
