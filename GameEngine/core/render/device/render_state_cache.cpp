/*
 * Keeps two copies of the graphics device's state, one wanted and one last accepted, so that many
 * setter calls turn into few device calls. Setters change the wanted copy; commit() walks the
 * groups in turn, sends what differs and updates the accepted copy when a call succeeds. Small
 * tables map the cache's own dense slots to the device's state numbers. The constructor runs
 * init(), which makes no device calls and assumes a fresh device. reset() writes the engine's
 * defaults as wanted values and commits them, so it needs set_device() first.
 */
#include "core/render/device/render_state_cache.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/vector_math.h"
#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/vertex_declaration_table.h"
#include "core/render/resources/vertex_format.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Indexed by CachedRenderState, so the order must match that enum entry for entry: kStateCullMode
// is 8, and slot 8 here holds kRsCullMode. A new state goes in the same place in both and raises
// kCachedRenderStateCount. An entry left out at the end would be filled with zero and still
// compile.
constexpr platform::RenderStateType kRenderStateTypes[kCachedRenderStateCount] = {
    platform::kRsLocalViewer,
    platform::kRsZEnable,
    platform::kRsFillMode,
    platform::kRsShadeMode,
    platform::kRsZWriteEnable,
    platform::kRsAlphaTestEnable,
    platform::kRsSrcBlend,
    platform::kRsDestBlend,
    platform::kRsCullMode,
    platform::kRsZFunc,
    platform::kRsAlphaRef,
    platform::kRsAlphaFunc,
    platform::kRsAlphaBlendEnable,
    platform::kRsClipping,
    platform::kRsLighting,
    platform::kRsAmbient,
    platform::kRsSpecularEnable,
    platform::kRsFogEnable,
    platform::kRsFogColor,
    platform::kRsFogTableMode,
    platform::kRsFogStart,
    platform::kRsFogEnd,
    platform::kRsFogDensity,
    platform::kRsRangeFogEnable,
    platform::kRsFogVertexMode,
    platform::kRsColorVertex,
    platform::kRsClipPlaneEnable,
    platform::kRsPointSpriteEnable,
    platform::kRsPointScaleEnable,
    platform::kRsColorWriteEnable,
    platform::kRsBlendOp,
    platform::kRsSlopeScaleDepthBias,
    platform::kRsBlendFactor,
    platform::kRsDepthBias,
    platform::kRsSeparateAlphaBlendEnable,
    platform::kRsTextureFactor,
    platform::kRsAmbientMaterialSource,
    platform::kRsDiffuseMaterialSource,
    platform::kRsStencilEnable,
    platform::kRsStencilFunc,
    platform::kRsStencilRef,
    platform::kRsStencilMask,
    platform::kRsStencilWriteMask,
    platform::kRsStencilFail,
    platform::kRsStencilPass,
    platform::kRsStencilZFail,
};

// This slot order is shared by stages_, by stage_defaults in reset() and by the slot constants
// below. Moving an entry means changing all of them, since nothing checks one against another.
constexpr platform::TextureStageStateType kStageStateTypes[RenderStateCache::kStageStateCount] = {
    platform::kTssColorOp,       platform::kTssColorArg1,
    platform::kTssColorArg2,     platform::kTssAlphaOp,
    platform::kTssAlphaArg1,     platform::kTssAlphaArg2,
    platform::kTssTexCoordIndex, platform::kTssTextureTransformFlags,
    platform::kTssColorArg0,     platform::kTssAlphaArg0,
    platform::kTssResultArg,     platform::kTssConstant,
};
constexpr int32_t kStageColorOp = 0;
constexpr int32_t kStageAlphaOp = 3;
constexpr int32_t kStageTexCoordIndex = 6;
constexpr int32_t kStageTextureTransformFlags = 7;
constexpr int32_t kStageResultArg = 10;

// View and projection come first, the eight texture matrices sit side by side at 2 to 9, and world
// is last at 10. reset() needs the texture run unbroken because it reaches stage i as
// kTexture0Slot + i, so stage 7 lands on 9.
constexpr platform::TransformStateType kTransformTypes[RenderStateCache::kTransformCount] = {
    platform::kTransformView,     platform::kTransformProjection, platform::kTransformTexture0,
    platform::kTransformTexture1, platform::kTransformTexture2,   platform::kTransformTexture3,
    platform::kTransformTexture4, platform::kTransformTexture5,   platform::kTransformTexture6,
    platform::kTransformTexture7, platform::kTransformWorld,
};
constexpr int32_t kViewSlot = 0;
constexpr int32_t kProjectionSlot = 1;
constexpr int32_t kTexture0Slot = 2;
constexpr int32_t kWorldSlot = 10;

// Sampler states 1 to 10 sit at 0 to 9.
int32_t sampler_slot(platform::SamplerStateType type) {
    // Type 1 gives slot 0 and type 10 gives slot 9. Type 0 gives -1 and type 11 gives 10, and both
    // come back as -1, which callers treat as a state the cache does not keep.
    const int32_t slot = static_cast<int32_t>(type) - 1;
    return slot >= 0 && slot < RenderStateCache::kSamplerStateCount ? slot : -1;
}

// Searches the table, because the slot order is the cache's own and cannot be computed from the
// device's number. A type outside the table, such as a bump matrix state, gives -1.
int32_t stage_slot(platform::TextureStageStateType type) {
    for (int32_t slot = 0; slot < RenderStateCache::kStageStateCount; ++slot) {
        if (kStageStateTypes[slot] == type) return slot;
    }
    return -1;
}

int32_t transform_slot(platform::TransformStateType type) {
    for (int32_t slot = 0; slot < RenderStateCache::kTransformCount; ++slot) {
        if (kTransformTypes[slot] == type) return slot;
    }
    return -1;
}

// Copies the bits instead of converting the number, because float render states travel to the
// device inside a 32-bit integer: 100.0f becomes 0x42C80000, not 100. Going through memcpy avoids
// the undefined behaviour of reading a float through an integer pointer.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Records compare as their words, the way they go to the device.
template <class T>
bool same_words(const T& a, const T& b) {
    // 0.0f and -0.0f count as different here, which costs one extra device call at most, while a
    // NaN matches its own bits and is not sent again at every commit. Padding bytes would be
    // compared too, so a record type used here should have none.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every field zero; a light record's type defaults to directional otherwise.
platform::Light zero_light() {
    platform::Light light;
    light.type = static_cast<platform::LightType>(0);
    return light;
}

platform::Material zero_material() {
    return platform::Material();
}

// The device's own sampler defaults, in slot order.
constexpr uint32_t kDeviceSamplerDefaults[RenderStateCache::kSamplerStateCount] = {
    platform::kTaddressWrap,
    platform::kTaddressWrap,
    platform::kTaddressWrap,
    0,
    platform::kTexfPoint,
    platform::kTexfPoint,
    platform::kTexfNone,
    0,
    0,
    1,
};
// The engine's sampler defaults.
constexpr uint32_t kEngineSamplerDefaults[RenderStateCache::kSamplerStateCount] = {
    platform::kTaddressWrap,
    platform::kTaddressWrap,
    platform::kTaddressWrap,
    0,
    platform::kTexfLinear,
    platform::kTexfLinear,
    platform::kTexfLinear,
    0,
    0,
    1,
};

}  // namespace

// Copies element by element with rows staying rows; nothing is transposed.
platform::GfxMatrix to_gfx(const Matrix4& m) {
    platform::GfxMatrix out;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) out.m[row][column] = m.m[row][column];
    }
    return out;
}

void RenderStateCache::init() {
    for (int32_t s = 0; s < kSamplerCount; ++s) {
        sampler_dirty_[s] = false;
        for (int32_t i = 0; i < kSamplerStateCount; ++i) {
            // Both copies start equal, so the first commit sends no sampler state that nobody
            // changed. That holds only while the device still has its initial state; otherwise
            // invalidate() has to run first.
            samplers_[s][i] = {kDeviceSamplerDefaults[i], kDeviceSamplerDefaults[i]};
        }
    }
    texcoord_override_ = false;
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        stage_dirty_[stage] = false;
        for (Value& value : stages_[stage]) value = {0, 0};
    }
    // Only the wanted copy changes here, so each value that is not zero now differs from its
    // committed zero. The mark on stage 0 is what makes commit_stages() look at it.
    stages_[0][kStageColorOp].desired = platform::kTopDisable;
    stages_[0][kStageAlphaOp].desired = platform::kTopDisable;
    stages_[0][kStageTexCoordIndex].desired = 0;
    stages_[0][kStageResultArg].desired = platform::kTaCurrent;
    stage_dirty_[0] = true;
    // Two undetermined words compare equal, so a render state that nobody has set is not sent.
    for (Value& value : render_states_) value = {kUndetermined, kUndetermined};
    for (int32_t t = 0; t < kTransformCount; ++t) {
        transform_dirty_[t] = false;
        desired_transforms_[t] = platform::GfxMatrix();
        committed_transforms_[t] = platform::GfxMatrix();
    }
    clear_bindings();
}

// For use when the device's contents can no longer be relied on. The wanted samplers, stages and
// render states survive, but clear_bindings() also wipes the wanted streams, lights, material and
// shaders, so callers have to set those again.
void RenderStateCache::invalidate() {
    for (int32_t s = 0; s < kSamplerCount; ++s) {
        sampler_dirty_[s] = true;
        for (Value& value : samplers_[s]) value.committed = kUndetermined;
    }
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        // Stages 8 to 15 are marked as well, but commit_stages() stops before them, so their marks
        // simply stay set.
        stage_dirty_[stage] = true;
        for (Value& value : stages_[stage]) value.committed = kUndetermined;
    }
    for (Value& value : render_states_) value.committed = kUndetermined;
    for (bool& dirty : transform_dirty_) dirty = true;
    clear_bindings();
}

// Both copies receive the same value, so this call alone gives the next commit nothing to send for
// these groups.
void RenderStateCache::clear_bindings() {
    desired_declaration_ = committed_declaration_ = kNoVertexFormat;
    desired_vertex_buffer_ = committed_vertex_buffer_ = nullptr;
    desired_stride_ = committed_stride_ = 0;
    desired_index_buffer_ = committed_index_buffer_ = nullptr;
    for (int32_t l = 0; l < kLightCount; ++l) {
        desired_lights_[l] = committed_lights_[l] = zero_light();
        desired_light_enabled_[l] = committed_light_enabled_[l] = false;
    }
    desired_material_ = committed_material_ = zero_material();
    desired_vertex_shader_ = committed_vertex_shader_ = nullptr;
    desired_pixel_shader_ = committed_pixel_shader_ = nullptr;
}

// The order matters: invalidate() wipes bindings and committed words, the defaults then go in as
// wanted values, and a single commit sends them. Calling invalidate() any later would erase the
// material set below. A true result says that a device was there, not that it accepted each value.
bool RenderStateCache::reset(bool multisample_antialias) {
    if (!device_) return false;
    invalidate();

    desired_transforms_[kViewSlot] = platform::GfxMatrix();
    desired_transforms_[kProjectionSlot] = platform::GfxMatrix();
    desired_transforms_[kWorldSlot] = platform::GfxMatrix();
    transform_dirty_[kViewSlot] = transform_dirty_[kProjectionSlot] = transform_dirty_[kWorldSlot] = true;
    desired_vertex_shader_ = nullptr;
    desired_pixel_shader_ = nullptr;

    // One index serves samplers, texture stages, texture matrices and lights, which works because
    // there are eight committed stages, eight texture matrices and eight lights. Changing one of
    // these counts means splitting the loop. Samplers 8 to 15 are not touched and keep their
    // earlier wanted values.
    for (int32_t i = 0; i < kCommittedStageCount; ++i) {
        desired_transforms_[kTexture0Slot + i] = platform::GfxMatrix();
        transform_dirty_[kTexture0Slot + i] = true;
        desired_light_enabled_[i] = false;

        for (int32_t s = 0; s < kSamplerStateCount; ++s) samplers_[i][s].desired = kEngineSamplerDefaults[s];
        sampler_dirty_[i] = true;
        // Listed in the order of kStageStateTypes. The coordinate index is 0 for every stage, not
        // the stage's own number; commit_stages() puts in the stage number when a shader is bound
        // and the override is clear.
        const uint32_t stage_defaults[kStageStateCount] = {
            platform::kTopDisable,
            platform::kTaDiffuse,
            platform::kTaDiffuse,
            platform::kTopDisable,
            platform::kTaDiffuse,
            platform::kTaDiffuse,
            0,
            platform::kTtffDisable,
            platform::kTaDiffuse,
            platform::kTaDiffuse,
            platform::kTaCurrent,
            0,
        };
        for (int32_t s = 0; s < kStageStateCount; ++s) stages_[i][s].desired = stage_defaults[s];
        stage_dirty_[i] = true;

        // States the cache does not keep go straight to the device.
        const uint32_t stage = static_cast<uint32_t>(i);
        device_->set_texture(stage, nullptr);
        for (platform::TextureStageStateType type :
             {platform::kTssBumpEnvMat00, platform::kTssBumpEnvMat01, platform::kTssBumpEnvMat10,
              platform::kTssBumpEnvMat11, platform::kTssBumpEnvLScale, platform::kTssBumpEnvLOffset}) {
            device_->set_texture_stage_state(stage, type, 0);
        }
        device_->set_sampler_state(stage, platform::kSampSrgbTexture, 0);
        device_->set_sampler_state(stage, platform::kSampElementIndex, 0);
        device_->set_sampler_state(stage, platform::kSampDMapOffset, 256);
    }

    // These go out at once, without a comparison. Some of them, such as the depth bias and the
    // clip plane mask, also have a cache slot; invalidate() left those committed words
    // undetermined, so the commit below sends the cached value as well.
    const struct {
        platform::RenderStateType state;
        uint32_t value;
    } direct[] = {
        {platform::kRsLastPixel, 1},
        {platform::kRsStencilEnable, 0},
        {platform::kRsNormalizeNormals, 0},
        {platform::kRsSpecularMaterialSource, platform::kMcsMaterial},
        {platform::kRsEmissiveMaterialSource, platform::kMcsMaterial},
        {platform::kRsAmbientMaterialSource, platform::kMcsColor1},
        {platform::kRsDiffuseMaterialSource, platform::kMcsMaterial},
        {platform::kRsVertexBlend, platform::kVbfDisable},
        {platform::kRsClipPlaneEnable, 0},
        {platform::kRsPointSpriteEnable, 0},
        {platform::kRsIndexedVertexBlendEnable, 0},
        {platform::kRsTweenFactor, 0},
        {platform::kRsTwoSidedStencilMode, 0},
        {platform::kRsDepthBias, 0},
        {platform::kRsSeparateAlphaBlendEnable, 0},
        {platform::kRsMultiSampleAntialias, multisample_antialias ? 1u : 0u},
        {platform::kRsDitherEnable, 1},
    };
    for (const auto& entry : direct) device_->set_render_state(entry.state, entry.value);

    // Each entry names its slot, so the order of this list is free. Float states are held as bits,
    // just as set_render_state_float() stores them.
    const struct {
        CachedRenderState state;
        uint32_t value;
    } defaults[] = {
        {kStateLocalViewer, 1},
        {kStateZEnable, platform::kZbTrue},
        {kStateFillMode, platform::kFillSolid},
        {kStateShadeMode, platform::kShadeGouraud},
        {kStateZWriteEnable, 1},
        {kStateAlphaTestEnable, 0},
        {kStateSrcBlend, platform::kBlendOne},
        {kStateDestBlend, platform::kBlendOne},
        {kStateCullMode, platform::kCullCcw},
        {kStateZFunc, platform::kCmpLessEqual},
        {kStateAlphaRef, 0},
        {kStateAlphaFunc, platform::kCmpAlways},
        {kStateAlphaBlendEnable, 0},
        {kStateClipping, 1},
        {kStateLighting, 0},
        {kStateAmbient, 0},
        {kStateSpecularEnable, 0},
        {kStateFogEnable, 0},
        {kStateFogColor, 0},
        {kStateFogTableMode, platform::kFogNone},
        {kStateFogStart, float_bits(100.0f)},
        {kStateFogEnd, float_bits(100.0f)},
        {kStateFogDensity, float_bits(0.0f)},
        {kStateRangeFogEnable, 0},
        {kStateFogVertexMode, platform::kFogNone},
        {kStateColorVertex, 0},
        {kStateClipPlaneEnable, 0},
        {kStatePointSpriteEnable, 0},
        {kStatePointScaleEnable, 0},
        {kStateColorWriteEnable, 15},
        {kStateBlendOp, platform::kBlendOpAdd},
        {kStateSlopeScaleDepthBias, 0},
        // Opaque white: the same bits as "undetermined", so it goes out only
        // after another blend factor was sent.
        {kStateBlendFactor, 0xFFFFFFFFu},
        {kStateDepthBias, 0},
        {kStateSeparateAlphaBlendEnable, 0},
        {kStateTextureFactor, 0},
        {kStateAmbientMaterialSource, platform::kMcsColor1},
        {kStateDiffuseMaterialSource, platform::kMcsMaterial},
    };
    for (const auto& entry : defaults) render_states_[entry.state].desired = entry.value;

    // The committed material is all zero after invalidate(), so white diffuse and ambient make the
    // two records differ and the material is sent.
    desired_material_ = zero_material();
    desired_material_.diffuse = {1, 1, 1, 1};
    desired_material_.ambient = {1, 1, 1, 1};

    // A cached value the device refuses here stays pending and is tried again by a later commit.
    commit();
    return true;
}

// A bad sampler or type is logged and dropped, and the earlier value stays. Setting a value the
// device already has costs no device call, because the commit compares words.
void RenderStateCache::set_sampler_state(int32_t sampler, platform::SamplerStateType type, uint32_t value) {
    const int32_t slot = sampler_slot(type);
    if (sampler < 0 || sampler >= kSamplerCount || slot < 0) {
        log_error("Render state cache: no sampler state %u of sampler %i", static_cast<uint32_t>(type),
                  sampler);
        return;
    }
    samplers_[sampler][slot].desired = value;
    sampler_dirty_[sampler] = true;
}

void RenderStateCache::set_texture_stage_state(int32_t stage, platform::TextureStageStateType type,
                                               uint32_t value) {
    const int32_t slot = stage_slot(type);
    if (stage < 0 || stage >= kStageCount || slot < 0) {
        log_error("Render state cache: no texture stage state %u of stage %i", static_cast<uint32_t>(type),
                  stage);
        return;
    }
    stages_[stage][slot].desired = value;
    // Required for the value to go out: commit_stages() passes over a stage without this mark,
    // even if its wanted and committed words differ.
    stage_dirty_[stage] = true;
}

// Needs no dirty mark, because commit_render_states() compares every slot each time. The enum's
// underlying type is int32_t, so a cast can bring in any integer, and the check keeps it inside
// the array.
void RenderStateCache::set_render_state(CachedRenderState state, uint32_t value) {
    if (state < 0 || state >= kCachedRenderStateCount) {
        log_error("Render state cache: no render state %i", static_cast<int32_t>(state));
        return;
    }
    render_states_[state].desired = value;
}

void RenderStateCache::set_render_state_float(CachedRenderState state, float value) {
    set_render_state(state, float_bits(value));
}

// The state is a mask with one bit for each clip plane, so 1 selects plane 0 alone and 0 switches
// all planes off.
void RenderStateCache::set_clip_plane_enabled(bool enabled) {
    render_states_[kStateClipPlaneEnable].desired = enabled ? 1u : 0u;
}

void RenderStateCache::set_transform(platform::TransformStateType type, const platform::GfxMatrix& matrix) {
    const int32_t slot = transform_slot(type);
    if (slot < 0) {
        log_error("Render state cache: no transform %u", static_cast<uint32_t>(type));
        return;
    }
    desired_transforms_[slot] = matrix;
    // The mark only asks for a comparison; commit_transforms() still skips a matrix whose words
    // equal the last one sent.
    transform_dirty_[slot] = true;
}

// Stores the parameters without switching the light on, which is the job of enable_light(). The
// two may be called in either order before a commit, since the commit sends the record first.
void RenderStateCache::set_light(int32_t index, const platform::Light& light) {
    if (index < 0 || index >= kLightCount) {
        log_error("Render state cache: no light %i", index);
        return;
    }
    desired_lights_[index] = light;
}

void RenderStateCache::enable_light(int32_t index, bool enabled) {
    if (index < 0 || index >= kLightCount) {
        log_error("Render state cache: no light %i", index);
        return;
    }
    desired_light_enabled_[index] = enabled;
}

void RenderStateCache::set_material(const platform::Material& material) {
    desired_material_ = material;
}

// Buffer, format and stride are taken over together so that the pending stream describes one
// buffer. A refused buffer leaves the previous stream pending. Only the pointer to the device's
// buffer is kept, so it must stay valid until another stream or clear_streams() has replaced it
// and been committed.
bool RenderStateCache::set_vertex_stream(const GpuBuffer& buffer) {
    platform::VertexBuffer* vertices = buffer.vertex_buffer();
    if (!vertices) return log_error(" DX Vertex stream not allocated");
    desired_vertex_buffer_ = vertices;
    desired_declaration_ = buffer.format;
    desired_stride_ = static_cast<uint32_t>(buffer.stride);
    return true;
}

// Unlike set_vertex_stream(), a refusal is not logged here; the earlier index buffer stays
// pending.
bool RenderStateCache::set_indices(const GpuBuffer& buffer) {
    platform::IndexBuffer* indices = buffer.index_buffer();
    if (!indices) return false;
    desired_index_buffer_ = indices;
    return true;
}

// Changes only the wanted side. The committed pointers remain until the next commit, so that
// commit has to come before the buffers are released.
void RenderStateCache::clear_streams() {
    desired_declaration_ = kNoVertexFormat;
    desired_vertex_buffer_ = nullptr;
    desired_stride_ = 0;
    desired_index_buffer_ = nullptr;
}

// Returns what was asked for, sent or not. A bad sampler or type gives kUndetermined without a log
// line, which a caller cannot tell apart from a stored 0xFFFFFFFF.
uint32_t RenderStateCache::desired_sampler_state(int32_t sampler, platform::SamplerStateType type) const {
    const int32_t slot = sampler_slot(type);
    if (sampler < 0 || sampler >= kSamplerCount || slot < 0) return kUndetermined;
    return samplers_[sampler][slot].desired;
}

uint32_t RenderStateCache::desired_texture_stage_state(int32_t stage,
                                                       platform::TextureStageStateType type) const {
    const int32_t slot = stage_slot(type);
    if (stage < 0 || stage >= kStageCount || slot < 0) return kUndetermined;
    return stages_[stage][slot].desired;
}

// Shaders have to go first, because commit_stages() reads the committed shaders to choose its
// coordinate states. Without a device nothing is marked as sent, so the changes are still pending
// once one is set.
void RenderStateCache::commit() {
    if (!device_) return;
    commit_shaders();
    commit_samplers();
    commit_stages();
    commit_render_states();
    commit_transforms();
    commit_streams();
    commit_lights();
    commit_material();
}

// Null is a value like any other here and unbinds the shader. After a refusal the committed
// pointer still names the old shader, and commit_stages() goes by that one.
void RenderStateCache::commit_shaders() {
    if (desired_vertex_shader_ != committed_vertex_shader_ &&
        succeeded(device_->set_vertex_shader(desired_vertex_shader_))) {
        committed_vertex_shader_ = desired_vertex_shader_;
    }
    if (desired_pixel_shader_ != committed_pixel_shader_ &&
        succeeded(device_->set_pixel_shader(desired_pixel_shader_))) {
        committed_pixel_shader_ = desired_pixel_shader_;
    }
}

// Every sampler value is compared at every commit, so one the device refused
// is simply sent again.
void RenderStateCache::commit_samplers() {
    for (int32_t s = 0; s < kSamplerCount; ++s) {
        for (int32_t i = 0; i < kSamplerStateCount; ++i) {
            Value& value = samplers_[s][i];
            if (value.desired == value.committed) continue;
            // Reverses sampler_slot(): slot 4 is sent as type 5.
            const platform::SamplerStateType type = static_cast<platform::SamplerStateType>(i + 1);
            if (platform::succeeded(
                    device_->set_sampler_state(static_cast<uint32_t>(s), type, value.desired))) {
                value.committed = value.desired;
            }
        }
        sampler_dirty_[s] = false;
    }
}

// Only dirty stages are compared, so a stage keeps its mark until the device
// took every value.
void RenderStateCache::commit_stages() {
    // Judged by the shaders the device has accepted, not by the wanted ones. A single bound shader
    // of either kind is enough to leave fixed function.
    const bool fixed_function = !committed_vertex_shader_ && !committed_pixel_shader_;
    const bool own_coordinates = !texcoord_override_ && !fixed_function;
    for (int32_t stage = 0; stage < kCommittedStageCount; ++stage) {
        if (!stage_dirty_[stage]) continue;
        bool all_sent = true;
        for (int32_t i = 0; i < kStageStateCount; ++i) {
            Value& value = stages_[stage][i];
            uint32_t send = value.desired;
            // With a shader bound and the override clear, stage 3 sends coordinate index 3
            // whatever the caller asked for. The wanted word is not overwritten, so the caller's
            // choice is still there for a time when this rule does not apply.
            if (own_coordinates && i == kStageTexCoordIndex) send = static_cast<uint32_t>(stage);
            if (own_coordinates && i == kStageTextureTransformFlags) send = platform::kTtffDisable;
            if (send == value.committed) continue;
            if (platform::succeeded(device_->set_texture_stage_state(static_cast<uint32_t>(stage),
                                                                     kStageStateTypes[i], send))) {
                // Records the word that was sent, which may be the replacement and not the wanted
                // one, so the next comparison is against what the device holds.
                value.committed = send;
            } else {
                all_sent = false;
            }
        }
        // One refused value keeps the whole stage marked, but the next commit repeats only that
        // value, since the others already match.
        stage_dirty_[stage] = !all_sent;
    }
}

void RenderStateCache::commit_render_states() {
    for (int32_t i = 0; i < kCachedRenderStateCount; ++i) {
        Value& value = render_states_[i];
        if (value.desired == value.committed) continue;
        if (platform::succeeded(device_->set_render_state(kRenderStateTypes[i], value.desired))) {
            value.committed = value.desired;
        }
    }
}

void RenderStateCache::commit_transforms() {
    for (int32_t t = 0; t < kTransformCount; ++t) {
        if (!transform_dirty_[t]) continue;
        // A matrix that was changed and then changed back before the commit needs no device call,
        // only its mark cleared. When the device refuses a matrix, the continue skips both the
        // copy and the clearing, so it is tried again.
        if (!same_words(desired_transforms_[t], committed_transforms_[t])) {
            if (platform::failed(device_->set_transform(kTransformTypes[t], desired_transforms_[t])))
                continue;
            committed_transforms_[t] = desired_transforms_[t];
        }
        transform_dirty_[t] = false;
    }
}

// The declaration, vertex buffer and index buffer are handled separately, so a refusal of one does
// not hold back the others.
void RenderStateCache::commit_streams() {
    if (desired_declaration_ != committed_declaration_) {
        // With no declaration table a null declaration is sent. While the device refuses one, the
        // two copies stay different, so both the attempt and the log line return at every commit.
        platform::VertexDeclaration* declaration =
            declarations_ ? declarations_->declaration(desired_declaration_) : nullptr;
        if (platform::succeeded(device_->set_vertex_declaration(declaration))) {
            committed_declaration_ = desired_declaration_;
        } else {
            log_error("Can't set vertex stream declaration [%s]", vertex_format_name(desired_declaration_));
        }
    }
    // A new stride is reason enough to send: the same buffer read at 32 bytes a vertex instead of
    // 24 needs another call. Both values are recorded together, after it succeeds.
    if (desired_vertex_buffer_ != committed_vertex_buffer_ || desired_stride_ != committed_stride_) {
        if (succeeded(device_->set_stream_source(0, desired_vertex_buffer_, 0, desired_stride_))) {
            committed_vertex_buffer_ = desired_vertex_buffer_;
            committed_stride_ = desired_stride_;
        }
    }
    if (desired_index_buffer_ != committed_index_buffer_) {
        // For a null index buffer no device call is made; only the committed copy changes.
        if (!desired_index_buffer_ || succeeded(device_->set_indices(desired_index_buffer_))) {
            committed_index_buffer_ = desired_index_buffer_;
        }
    }
}

// The record goes before the switch, so a light is not turned on with parameters the device has
// not taken. Records of disabled lights are sent too when they change.
void RenderStateCache::commit_lights() {
    for (int32_t l = 0; l < kLightCount; ++l) {
        const uint32_t index = static_cast<uint32_t>(l);
        if (!same_words(desired_lights_[l], committed_lights_[l])) {
            // A light the device refused keeps its switch as it is this time.
            if (failed(device_->set_light(index, desired_lights_[l]))) continue;
            committed_lights_[l] = desired_lights_[l];
        }
        if (desired_light_enabled_[l] != committed_light_enabled_[l] &&
            succeeded(device_->light_enable(index, desired_light_enabled_[l]))) {
            committed_light_enabled_[l] = desired_light_enabled_[l];
        }
    }
}

void RenderStateCache::commit_material() {
    // The record is compared and sent as a whole, so a change to one colour component sends all of
    // it.
    if (same_words(desired_material_, committed_material_)) return;
    if (succeeded(device_->set_material(desired_material_))) committed_material_ = desired_material_;
}
