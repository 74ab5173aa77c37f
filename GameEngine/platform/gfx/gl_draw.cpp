/*
 * Turns one device draw call into GL work. A draw with no vertex or pixel shader runs entirely on
 * the fixed-function program; if either is set, draw_with_shaders takes over and a fixed-function
 * key stands in for the missing side. Both paths bind textures first, because what gets bound
 * shapes the key the program is looked up by, and then apply state, make the program current,
 * update uniforms and draw. A missing layout or program drops the draw silently.
 */
#include "platform/gfx/gl_draw.h"

#include <algorithm>
#include <memory>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/gl_resources.h"
#include "platform/gfx/gl_shader_program.h"
#include "platform/gfx/gl_state.h"
#include "platform/gfx/gl_vertex_input.h"
#include "platform/gfx/shader_translator.h"
#include "platform/system/layer_log.h"

namespace platform {

struct GlDrawPath::Impl {
    explicit Impl(GlResources& resources) : resources(resources), vertex_input(resources) {}

    // Binds the textures of a program's samplers with their sampler states;
    // slot is the device's sampler slot of s0. A pixel program's 2D sampler
    // holding a depth texture compares with it, as a depth texture read in a
    // shader does on the device; its bit goes into the program key. A pixel
    // sampler whose stage has no texture goes into the key's empty samplers,
    // so the unit's earlier texture is never read.
    void bind_sampler_textures(const DeviceState& state, const ShaderTranslation& shader, uint32_t slot) {
        // The unit is the slot plus the register, while key bits use the register alone: pixel s3
        // sets bit 3, value 8. Units past the last sampler slot are skipped before they can index
        // the state's arrays.
        for (const ShaderSamplerUse& use : shader.samplers) {
            uint32_t unit = slot + use.reg;
            if (unit >= kSamplerSlots) continue;
            BaseTexture* texture = state.textures[unit].get();
            GLenum target = GL_TEXTURE_2D;
            GLuint name = texture ? resources.texture(*texture, target) : 0;
            if (!name) {
                // A vertex sampler without a texture is passed over and leaves no trace in the
                // key.
                if (shader.stage == ShaderStage::pixel)
                    program_key.empty_samplers |= static_cast<uint16_t>(1u << use.reg);
                continue;
            }
            // The format is looked up just for 2D samplers of pixel programs, so vertex and other
            // sampler types are bound without comparison.
            const GlFormat* format = shader.stage == ShaderStage::pixel && use.type == kSampler2d
                                         ? gl_format(texture->format())
                                         : nullptr;
            const bool compare = format && format->depth;
            if (compare) program_key.shadow_samplers |= static_cast<uint16_t>(1u << use.reg);
            state_cache.bind_texture(unit, target, name, texture->id());
            state_cache.bind_sampler(unit, state.samplers[unit], compare);
        }
    }

    void draw_with_shaders(const DeviceState& state, const DrawCall& call) {
        const VertexShader* vs = state.vertex_shader.get();
        const PixelShader* ps = state.pixel_shader.get();
        const std::shared_ptr<const ShaderTranslation> none;
        const auto& vs_translation = vs ? vs->translation() : none;
        const auto& ps_translation = ps ? ps->translation() : none;
        // Every shader the device made has been translated.
        if ((vs && !vs_translation) || (ps && !ps_translation)) return;

        // The fixed-function layout is needed when either side lacks a shader, but its absence
        // stops the draw only when there is no vertex shader. With one, kNoVertices takes its
        // place in the key below.
        const VertexLayout* fixed_layout = nullptr;
        if (!vs || !ps) {
            fixed_layout = vertex_input.layout(state);
            if (!fixed_layout && !vs) return;
        }
        // Reset before any sampler is bound: bind_sampler_textures ORs bits into this member, and
        // bits left from the previous draw would select the wrong program.
        program_key = ShaderProgramKey();
        program_key.vertex_shader = vs ? vs->id() : 0;
        program_key.pixel_shader = ps ? ps->id() : 0;
        if (vs)
            program_key.clip_planes = static_cast<uint8_t>(state.render_states[kRsClipPlaneEnable] & 0xFF);
        StageTexture kinds[kTextureStageCount] = {};
        if (!ps) {
            bind_stage_textures(state, kinds);
        } else {
            const auto& rs = state.render_states;
            uint32_t alpha_func = rs[kRsAlphaFunc];
            // An always-pass comparison rejects no pixel, so it leaves the key as it was reset,
            // the same as with the alpha test off, and needs no program of its own.
            if (rs[kRsAlphaTestEnable] && alpha_func >= kCmpNever && alpha_func < kCmpAlways) {
                program_key.alpha_func = static_cast<uint8_t>(alpha_func);
            }
            program_key.fog = shader_draw_fog(state);
            bind_sampler_textures(state, *ps_translation, 0);
        }
        // Vertex samplers start one slot past the pixel sampler count, so vertex s2 uses unit
        // kPixelSamplerCount + 3.
        if (vs) bind_sampler_textures(state, *vs_translation, kPixelSamplerCount + 1);
        if (!vs || !ps) {
            static const VertexLayout kNoVertices;
            fixed_function_key(state, fixed_layout ? *fixed_layout : kNoVertices, kinds, program_key.fixed);
            if (vs) {
                // A vertex program's fog factor is its oFog.
                FixedFunctionKey& fixed = program_key.fixed;
                fixed.fog_from_specular = 0;
                if (state.render_states[kRsFogEnable] && !fixed.fog_mode) fixed.fog_mode = kFogLinear;
            } else {
                // Without a vertex shader there must be a pixel shader here, so its translation is
                // not null. This has to follow fixed_function_key, since it fills in the stages
                // that call left without a texture.
                feed_texcoords(state, *ps_translation, program_key.fixed);
            }
        }

        const VertexLayout* layout =
            vs ? vertex_input.shader_layout(state, vs->id(), vs_translation->attributes) : fixed_layout;
        if (!layout) return;
        GLuint program = programs.program(
            program_key, vs_translation, ps_translation,
            ps && (program_key.shadow_samplers || program_key.empty_samplers) ? &ps->bytecode() : nullptr);
        if (!program) return;
        // Clip planes come from whichever side supplies the vertices: the device's enable bits for
        // a vertex shader, the fixed-function key otherwise.
        state_cache.apply(state, vs ? program_key.clip_planes : program_key.fixed.clip_planes);
        state_cache.use_program(program);
        if (!vs || !ps) fixed_function.update_uniforms(state, program_key.fixed);
        programs.update_uniforms(state);
        vertex_input.draw(state, *layout, call);
    }

    // The fixed-function vertex side writes the texture coordinates a pixel
    // program reads, each as its stage's coordinate index and transform say.
    static void feed_texcoords(const DeviceState& state, const ShaderTranslation& ps, FixedFunctionKey& key) {
        for (const ShaderVarying& v : ps.varyings) {
            if (v.usage != kUsageTexCoord || v.usage_index >= kTextureStageCount) continue;
            FixedFunctionKey::Stage& stage = key.stages[v.usage_index];
            // Stages that already have a texture kind keep their settings. For the rest, k2D marks
            // the stage as in use; the texture itself is bound by the pixel program's sampler.
            if (stage.texture != StageTexture::kNone) continue;
            const auto& states = state.stages[v.usage_index];
            uint32_t index = states[kTssTexCoordIndex];
            stage.texture = StageTexture::k2D;
            // The low three bits pick the coordinate set and bits 16 to 19 the generation mode:
            // 0x00020001 gives set 1 with generation 2. Pretransformed vertices always get
            // generation 0.
            stage.texcoord_set = static_cast<uint8_t>(index & 7);
            stage.texcoord_generation = key.pretransformed ? 0 : static_cast<uint8_t>((index >> 16) & 0xF);
            uint32_t flags = states[kTssTextureTransformFlags];
            // Only the low byte counts, capped at 4, so flags of 0x102 give a count of 2.
            stage.transform_count = static_cast<uint8_t>(std::min<uint32_t>(flags & 0xFF, 4));
            // Raises the count to cover this stage without lowering it: coordinate 2 makes it at
            // least 3.
            key.stage_count = std::max<uint8_t>(key.stage_count, static_cast<uint8_t>(v.usage_index + 1));
        }
    }

    // Textures of the stages up to the first disabled one.
    void bind_stage_textures(const DeviceState& state, StageTexture (&kinds)[kTextureStageCount]) {
        // A stage whose colour operation is disabled or zero ends the loop, so with stage 2
        // disabled a texture on stage 3 is not bound. An enabled stage without a texture is merely
        // skipped, and later ones are still looked at.
        for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
            uint32_t op = state.stages[stage][kTssColorOp];
            if (op == kTopDisable || op == 0) break;
            BaseTexture* texture = state.textures[stage].get();
            if (!texture) continue;
            GLenum target = GL_TEXTURE_2D;
            GLuint name = resources.texture(*texture, target);
            if (!name) continue;
            kinds[stage] = target == GL_TEXTURE_CUBE_MAP ? StageTexture::kCube : StageTexture::k2D;
            state_cache.bind_texture(stage, target, name, texture->id());
            state_cache.bind_sampler(stage, state.samplers[stage]);
        }
    }

    // Held by reference, so the resources must outlive the draw path.
    GlResources& resources;
    GlStateCache state_cache;
    GlVertexInput vertex_input;
    GlFixedFunction fixed_function;
    GlShaderPrograms programs;
    FixedFunctionKey key;
    ShaderProgramKey program_key;
};

GlDrawPath::GlDrawPath(GlResources& resources) : impl_(std::make_unique<Impl>(resources)) {}

// Defined here because unique_ptr can delete Impl only where the type is complete.
GlDrawPath::~GlDrawPath() = default;

void GlDrawPath::draw(const DeviceState& state, const DrawCall& call) {
    Impl& d = *impl_;
    // One shader of either kind is enough to leave the pure fixed-function path.
    if (state.vertex_shader.get() || state.pixel_shader.get()) {
        d.draw_with_shaders(state, call);
        return;
    }
    const VertexLayout* layout = d.vertex_input.layout(state);
    if (!layout) return;

    StageTexture kinds[kTextureStageCount] = {};
    d.bind_stage_textures(state, kinds);

    fixed_function_key(state, *layout, kinds, d.key);
    GLuint program = d.fixed_function.program(d.key);
    if (!program) return;
    d.state_cache.apply(state, d.key.clip_planes);
    d.state_cache.use_program(program);
    d.fixed_function.update_uniforms(state, d.key);
    d.vertex_input.draw(state, *layout, call);
}

// Forwards to the members only; neither key is touched, as both draw paths fill theirs in for each
// draw.
void GlDrawPath::invalidate() {
    impl_->state_cache.invalidate();
    impl_->vertex_input.invalidate();
    impl_->fixed_function.invalidate();
}

}  // namespace platform
