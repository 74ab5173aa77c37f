#pragma once

#include <cstdint>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"

namespace platform {
class GfxDevice;
class IndexBuffer;
class PixelShader;
class VertexBuffer;
class VertexShader;
}  // namespace platform

class GpuBuffer;
class VertexDeclarationTable;
struct Matrix4;

// The render states the cache keeps, by their place in its table.
enum CachedRenderState : int32_t {
    kStateLocalViewer = 0,
    kStateZEnable,
    kStateFillMode,
    kStateShadeMode,
    kStateZWriteEnable,
    kStateAlphaTestEnable,
    kStateSrcBlend,
    kStateDestBlend,
    kStateCullMode,
    kStateZFunc,
    kStateAlphaRef,
    kStateAlphaFunc,
    kStateAlphaBlendEnable,
    kStateClipping,
    kStateLighting,
    kStateAmbient,
    kStateSpecularEnable,
    kStateFogEnable,
    kStateFogColor,
    kStateFogTableMode,
    kStateFogStart,    // float
    kStateFogEnd,      // float
    kStateFogDensity,  // float
    kStateRangeFogEnable,
    kStateFogVertexMode,
    kStateColorVertex,
    kStateClipPlaneEnable,
    kStatePointSpriteEnable,
    kStatePointScaleEnable,
    kStateColorWriteEnable,
    kStateBlendOp,
    kStateSlopeScaleDepthBias,
    kStateBlendFactor,
    kStateDepthBias,
    kStateSeparateAlphaBlendEnable,
    kStateTextureFactor,
    kStateAmbientMaterialSource,
    kStateDiffuseMaterialSource,
    kStateStencilEnable,
    kStateStencilFunc,
    kStateStencilRef,
    kStateStencilMask,
    kStateStencilWriteMask,
    kStateStencilFail,
    kStateStencilPass,
    kStateStencilZFail,
};
constexpr int32_t kCachedRenderStateCount = 46;

// The colour channels without alpha, a value of kStateColorWriteEnable.
constexpr uint32_t kColorWriteRgb =
    platform::kColorWriteRed | platform::kColorWriteGreen | platform::kColorWriteBlue;

// The engine's matrix as the device's record.
platform::GfxMatrix to_gfx(const Matrix4& m);

// The device state of a frame: drawing code writes the wanted (desired)
// values, and each commit sends the device only those that differ from what
// it last sent (committed). A device call that fails leaves its committed
// value as it was, so the value goes out again at the next commit. Main
// thread only.
class RenderStateCache {
public:
    static constexpr int32_t kSamplerCount = 16;
    static constexpr int32_t kSamplerStateCount = 10;
    static constexpr int32_t kStageCount = 16;
    static constexpr int32_t kStageStateCount = 12;
    // Stages above these are kept but never sent.
    static constexpr int32_t kCommittedStageCount = 8;
    static constexpr int32_t kTransformCount = 11;
    static constexpr int32_t kLightCount = 8;
    // A value not known to be on the device.
    static constexpr uint32_t kUndetermined = 0xFFFFFFFFu;

    RenderStateCache() { init(); }
    RenderStateCache(const RenderStateCache&) = delete;
    RenderStateCache& operator=(const RenderStateCache&) = delete;

    // The device the cache sends to (none: commits send nothing) and the
    // declarations of the vertex formats.
    void set_device(platform::GfxDevice* device) { device_ = device; }
    platform::GfxDevice* device() const { return device_; }
    void set_declarations(const VertexDeclarationTable* declarations) { declarations_ = declarations; }

    // Both copies at the device's own defaults, stage 0 disabled and pending.
    void init();
    // Forgets what the device holds: the next commit sends every known value.
    void invalidate();
    // Establishes the engine's default state on the device and commits it;
    // false without a device. Multisample anti-aliasing follows the active
    // video mode.
    bool reset(bool multisample_antialias);
    // Sends what changed; nothing without a device.
    void commit();

    // Samplers 0..15, their address, border, filter, LOD and anisotropy states.
    void set_sampler_state(int32_t sampler, platform::SamplerStateType type, uint32_t value);
    // Stages 0..15, their operation, argument, coordinate, result and constant states.
    void set_texture_stage_state(int32_t stage, platform::TextureStageStateType type, uint32_t value);
    // While clear and a shader is bound, each stage sends its own index as
    // its coordinate index and no texture transform.
    void set_texcoord_override(bool on) { texcoord_override_ = on; }
    void set_render_state(CachedRenderState state, uint32_t value);
    void set_render_state_float(CachedRenderState state, float value);
    // The user clip plane 0 on or off.
    void set_clip_plane_enabled(bool enabled);
    // View, projection, texture 0..7 and world.
    void set_transform(platform::TransformStateType type, const platform::GfxMatrix& matrix);
    void set_light(int32_t index, const platform::Light& light);
    void enable_light(int32_t index, bool enabled);
    void set_material(const platform::Material& material);
    void set_vertex_shader(platform::VertexShader* shader) { desired_vertex_shader_ = shader; }
    void set_pixel_shader(platform::PixelShader* shader) { desired_pixel_shader_ = shader; }

    // Makes the buffer, its format's declaration and its stride the pending
    // stream 0; logs and refuses a buffer not allocated.
    bool set_vertex_stream(const GpuBuffer& buffer);
    // Makes the buffer the pending index buffer; refuses one not allocated.
    bool set_indices(const GpuBuffer& buffer);
    // No declaration, vertex stream or index buffer pending, so the next
    // commit lets go of buffers about to be released.
    void clear_streams();

    uint32_t desired_render_state(CachedRenderState state) const { return render_states_[state].desired; }
    uint32_t committed_render_state(CachedRenderState state) const { return render_states_[state].committed; }
    uint32_t desired_sampler_state(int32_t sampler, platform::SamplerStateType type) const;
    uint32_t desired_texture_stage_state(int32_t stage, platform::TextureStageStateType type) const;
    platform::VertexShader* vertex_shader() const { return desired_vertex_shader_; }
    platform::PixelShader* pixel_shader() const { return desired_pixel_shader_; }
    int32_t vertex_declaration() const { return desired_declaration_; }
    platform::VertexBuffer* vertex_buffer() const { return desired_vertex_buffer_; }
    uint32_t vertex_stride() const { return desired_stride_; }
    platform::IndexBuffer* index_buffer() const { return desired_index_buffer_; }

private:
    // Streams, lights, material and shaders: none, in both copies.
    void clear_bindings();

    struct Value {
        uint32_t desired;
        uint32_t committed;
    };

    void commit_shaders();
    void commit_samplers();
    void commit_stages();
    void commit_render_states();
    void commit_transforms();
    void commit_streams();
    void commit_lights();
    void commit_material();

    platform::GfxDevice* device_ = nullptr;
    const VertexDeclarationTable* declarations_ = nullptr;

    bool sampler_dirty_[kSamplerCount] = {};
    Value samplers_[kSamplerCount][kSamplerStateCount] = {};

    bool texcoord_override_ = false;
    bool stage_dirty_[kStageCount] = {};
    Value stages_[kStageCount][kStageStateCount] = {};

    Value render_states_[kCachedRenderStateCount] = {};

    bool transform_dirty_[kTransformCount] = {};
    platform::GfxMatrix desired_transforms_[kTransformCount];
    platform::GfxMatrix committed_transforms_[kTransformCount];

    int32_t desired_declaration_ = 0;
    int32_t committed_declaration_ = 0;
    platform::VertexBuffer* desired_vertex_buffer_ = nullptr;
    platform::VertexBuffer* committed_vertex_buffer_ = nullptr;
    uint32_t desired_stride_ = 0;
    uint32_t committed_stride_ = 0;
    platform::IndexBuffer* desired_index_buffer_ = nullptr;
    platform::IndexBuffer* committed_index_buffer_ = nullptr;

    platform::Light desired_lights_[kLightCount];
    platform::Light committed_lights_[kLightCount];
    bool desired_light_enabled_[kLightCount] = {};
    bool committed_light_enabled_[kLightCount] = {};

    platform::Material desired_material_;
    platform::Material committed_material_;

    platform::VertexShader* desired_vertex_shader_ = nullptr;
    platform::VertexShader* committed_vertex_shader_ = nullptr;
    platform::PixelShader* desired_pixel_shader_ = nullptr;
    platform::PixelShader* committed_pixel_shader_ = nullptr;
};
