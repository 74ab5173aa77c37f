#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/batch_records.h"
#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/texture_ref.h"

class PassState;
class RenderStateCache;
class ShaderGlobals;
class ShaderSet;

// Equal modes and parameters, equal flag words, and each texture either out
// of use on both sides or in use on both with the same current handler.
bool batch_texture_states_equal(const BatchTextureState& a, const BatchTextureState& b);

// What the batch asks of a material (the model code's): its own apply, whether
// another material draws alike, and the texture and colour of the fixed stages.
class BatchMaterial {
public:
    virtual ~BatchMaterial() = default;
    // The material's pass state applied and its device material copied into
    // the cache.
    virtual void apply(RenderStateCache& cache, ShaderSet* shaders) = 0;
    virtual bool same_texture(const BatchMaterial& other) const = 0;
    virtual TextureRef& texture() = 0;
    virtual Vector3 color() const = 0;
    virtual float alpha() const = 0;
};

// What the batch draws through; the render core provides it.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    virtual RenderStateCache& state_cache() = 0;
    // Null while there is none.
    virtual ShaderSet* shader_set() = 0;
    // The shader set's own pass state, applied by apply_shaders_and_commit.
    virtual PassState& pass_state() = 0;
    virtual const ShaderGlobals& shader_globals() = 0;
    // Where texture binding writes: the cache's samplers, address modes and filters.
    virtual TextureBindContext texture_bind_context() = 0;
    // Makes the current shaders the cache's current ones, commits their
    // constants (all of them when forced) and the pass state, then the cache.
    virtual void apply_shaders_and_commit(bool force) = 0;
    // Drops the current shaders of the set and of the cache.
    virtual void clear_shaders() = 0;
    // Makes the fixed pixel shader of the slot current with its parameter
    // constant and both overlay textures bound to its sampler lists; false
    // when the slot has no shader.
    virtual bool set_overlay_shader(int32_t slot, float parameter, const BatchTextureState& state) = 0;
    // The width / height of the active video mode.
    virtual float screen_aspect() = 0;
};

// One shared dynamic vertex buffer for small, changing geometry: particle
// billboards and 2D overlay quads. Submissions with the same source and
// state are appended and drawn with one call; anything else flushes first.
class DynamicBatch {
public:
    static constexpr int32_t kCapacity = 50000;
    static constexpr int32_t kVertexFormat = 18;
    static constexpr int32_t kVertexStride = 44;

    // Flags.
    static constexpr uint32_t kFlushRequest = 0x2;
    static constexpr uint32_t k2dMode = 0x800;

    // Primitive kinds of the pending run.
    static constexpr int32_t kKindNone = -1;
    static constexpr int32_t kKindPoints = 0;
    static constexpr int32_t kKindLines = 1;
    static constexpr int32_t kKindTriangles = 2;

    // Particle orientation types.
    static constexpr int32_t kOrientDirected = 0;
    static constexpr int32_t kOrientFacing = 1;
    static constexpr int32_t kOrientMotion = 2;
    static constexpr int32_t kOrientMotionAlt = 3;
    static constexpr int32_t kOrientDirectionFrame = 4;
    static constexpr int32_t kOrientUpright = 5;

    DynamicBatch() = default;
    DynamicBatch(const DynamicBatch&) = delete;
    DynamicBatch& operator=(const DynamicBatch&) = delete;

    // What the batch draws through; none: nothing is drawn.
    void set_host(BatchHost* host) { host_ = host; }
    BatchHost* host() const { return host_; }

    // Appends count vertices of triangle-list geometry; colour i goes to
    // vertex i, the last colour to the vertices beyond. Either texture
    // coordinate set may be missing. False when nothing was written.
    bool add_triangles(const Vector2* uv0, const Vector2* uv1, const Vector3* positions, int32_t count,
                       const uint32_t* colors, int32_t color_count, BatchMaterial* material,
                       const BatchTextureState* texture_state);
    // Billboards (six vertices) of a layer's live particles; false when none lives.
    bool add_particles(const DynamicArray<ParticleBillboard>& particles, int32_t orientation,
                       BatchMaterial* material, bool is_2d);
    // The quad of an overlay image, of one of its frames or (-1) of the whole image.
    bool add_overlay_quad(const OverlayQuad& item, int32_t frame);
    // Flushes, draws each entry in order (one quad, or one per text element),
    // flushes again and empties the batch; true when every draw succeeded.
    bool draw_still_frame_batch(StillFrameBatch& batch);
    // Entries of equal states draw in one run.
    static bool same_still_frame_state(const StillFrameDrawEntry& a, const StillFrameDrawEntry& b) {
        return batch_texture_states_equal(a.state, b.state);
    }
    // While set, an entry that alone shows this texture over the whole
    // screen as the render core's own item (opaque half grey, blended by its
    // alpha without a test, or premultiplied) is not drawn: the device shows
    // it over the back buffer (`GfxDevice::set_back_buffer_overlay`), drawn
    // by the next draw into it or folded into the copy to the window.
    void set_back_buffer_overlay_texture(const DXTextureHandler* handler) { overlay_texture_ = handler; }
    // Draws what is pending; true when nothing was.
    bool flush();
    // Sets the flush request and draws what is pending.
    bool request_flush();
    // Counters and the pending source cleared, the buffer released; the flush
    // request stays set when any flag was.
    void release();
    // The same without releasing the buffer (before a load).
    void reset_counters();

    uint32_t flags = 0;
    GpuBuffer vertex_buffer;
    int32_t end = 0;
    int32_t start = 0;
    int32_t kind = kKindNone;
    BatchMaterial* material = nullptr;
    const BatchTextureState* texture_state = nullptr;

private:
    bool ensure_buffer();
    // One entry's quad, or the part of it one text element covers.
    bool add_still_frame_quad(const StillFrameDrawEntry& entry, const StillFrameDataItemTextElement* element);
    bool same_source(const BatchMaterial* other_material, const BatchTextureState* other_state) const;
    bool set_2d_mode(bool on);
    void setup_material_mode(BatchHost& host);
    bool setup_texture_state_mode(BatchHost& host);
    void setup_plain_mode(BatchHost& host);
    void setup_common(BatchHost& host);
    // Hands the batch to the device as the back buffer's overlay when it is
    // the entry set_back_buffer_overlay_texture names; false to draw it.
    bool set_as_back_buffer_overlay(const StillFrameBatch& batch);

    BatchHost* host_ = nullptr;
    const DXTextureHandler* overlay_texture_ = nullptr;
    // Every vertex of the pending run is an opaque half grey.
    bool neutral_grey_run_ = false;
};
