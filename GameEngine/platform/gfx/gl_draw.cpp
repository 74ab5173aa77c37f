#include "platform/gfx/gl_draw.h"

#include <cstdio>
#include <unordered_set>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/gfx/gl_resources.h"
#include "platform/gfx/gl_state.h"
#include "platform/gfx/gl_vertex_input.h"
#include "platform/system/layer_log.h"

namespace platform {

struct GlDrawPath::Impl {
    explicit Impl(GlResources& resources) : resources(resources), vertex_input(resources) {}

    // Shader draws wait for shader translation; each shader is named once.
    void skip_shader_draw(const DeviceState& state) {
        const VertexShader* vs = state.vertex_shader.get();
        const PixelShader* ps = state.pixel_shader.get();
        bool vs_new = vs && logged_shaders.insert(vs->id()).second;
        bool ps_new = ps && logged_shaders.insert(ps->id()).second;
        if (!vs_new && !ps_new) return;
        char vs_text[48] = "";
        char ps_text[48] = "";
        if (vs) {
            std::snprintf(vs_text, sizeof(vs_text), "vs %u.%u #%llu", shader_version_major(vs->version()),
                          shader_version_minor(vs->version()), static_cast<unsigned long long>(vs->id()));
        }
        if (ps) {
            std::snprintf(ps_text, sizeof(ps_text), "ps %u.%u #%llu", shader_version_major(ps->version()),
                          shader_version_minor(ps->version()), static_cast<unsigned long long>(ps->id()));
        }
        layer_log("OpenGL: shader draws are not translated yet, skipping [%s%s%s]", vs_text,
                  vs && ps ? ", " : "", ps_text);
    }

    GlResources& resources;
    GlStateCache state_cache;
    GlVertexInput vertex_input;
    GlFixedFunction fixed_function;
    std::unordered_set<uint64_t> logged_shaders;
    FixedFunctionKey key;
};

GlDrawPath::GlDrawPath(GlResources& resources) : impl_(std::make_unique<Impl>(resources)) {}

GlDrawPath::~GlDrawPath() = default;

void GlDrawPath::draw(const DeviceState& state, const DrawCall& call) {
    Impl& d = *impl_;
    if (state.vertex_shader.get() || state.pixel_shader.get()) {
        d.skip_shader_draw(state);
        return;
    }
    const VertexLayout* layout = d.vertex_input.layout(state);
    if (!layout) return;

    // Textures of the stages up to the first disabled one.
    StageTexture kinds[kTextureStageCount] = {};
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
        uint32_t op = state.stages[stage][kTssColorOp];
        if (op == kTopDisable || op == 0) break;
        BaseTexture* texture = state.textures[stage].get();
        if (!texture) continue;
        GLenum target = GL_TEXTURE_2D;
        GLuint name = d.resources.texture(*texture, target);
        if (!name) continue;
        kinds[stage] = target == GL_TEXTURE_CUBE_MAP ? StageTexture::kCube : StageTexture::k2D;
        d.state_cache.bind_texture(stage, target, name, texture->id());
        d.state_cache.bind_sampler(stage, state.samplers[stage]);
    }

    fixed_function_key(state, *layout, kinds, d.key);
    GLuint program = d.fixed_function.program(d.key);
    if (!program) return;
    d.state_cache.apply(state, d.key.clip_planes);
    d.state_cache.use_program(program);
    d.fixed_function.update_uniforms(state, d.key);
    d.vertex_input.draw(state, *layout, call);
}

void GlDrawPath::invalidate() {
    impl_->state_cache.invalidate();
    impl_->vertex_input.invalidate();
    impl_->fixed_function.invalidate();
}

}  // namespace platform
