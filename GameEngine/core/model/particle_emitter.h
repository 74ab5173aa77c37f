#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_material.h"
#include "core/scene/intersection.h"

class CurrentTime;
class DataStream;
class Particle;
class ParticleDataBlock;
struct ParticleCurve;
struct ParticleLayer;

// Where a curve is read: the pair of samples and the fraction between them.
struct CurveSample {
    int32_t index = 0;
    int32_t next = 0;
    double fraction = 0.0;
};

// The pair for a parameter, held to 0..1 first.
CurveSample curve_sample_at(double t);
// The curve's value at the pair, computed in double.
float sample_curve(const ParticleCurve& curve, const CurveSample& at);

// The emission cycle of a layer, saved as these 72 bytes.
struct EmitterCycle {
    uint8_t active = 0;
    uint8_t padding0[7] = {};
    double phase = 0.0;        // 0..1
    double rate = 0.0;         // 1 / duration; 0: a new cycle starts first
    double accumulator = 0.0;  // points owed
    double last = 0.0;         // the last cumulative emission value
    float blend = 0.0f;        // between the two emission curves
    uint8_t padding1[4] = {};
    double duration = 0.0;  // seconds
    CurveSample sample;
};
static_assert(sizeof(EmitterCycle) == 72, "the cycle is saved as 72 bytes");

// A live point of a layer, saved raw as these 272 bytes.
struct ParticlePoint {
    uint8_t visible = 0;  // the last camera test
    uint8_t padding0[3] = {};
    float u_offset = 0.0f;
    float v_offset = 0.0f;
    float u_size = 0.0f;  // negative when mirrored
    float v_size = 0.0f;  // negative when mirrored
    float color[4] = {};  // red, green, blue, alpha
    Vector3 world_position;
    float width = 0.0f;
    Vector3 rotation;  // the rotation vector
    float height = 0.0f;
    uint8_t zero0[12] = {};
    float age_rate = 0.0f;  // 1 / lifetime
    float age = 0.0f;       // 0..1
    Vector3 position;       // in emitter space
    Vector3 force_direction;
    Vector3 velocity;
    uint8_t zero1[4] = {};
    float frame_position = 0.0f;
    float start_frame = 0.0f;
    float frame_direction = 0.0f;  // 1 or -1
    float frame_rate = 0.0f;
    uint8_t mirrored_v = 0;
    uint8_t padding1[3] = {};
    float start_angle = 0.0f;
    float rotation_direction = 0.0f;  // 1 or -1
    uint8_t zero2[4] = {};
    CurveSample sample;  // at the age
    Matrix4x3 birth_transform;
    Vector3 world_position_copy;  // bounds, visibility and drawing
    Vector3 world_velocity;       // stretched layers
    double seconds_alive = 0.0;
    float mean_emitter_scale = 0.0f;
    float size_factor = 0.0f;
    float rotation_factor = 0.0f;
    uint8_t zero3[4] = {};
};
static_assert(sizeof(ParticlePoint) == 272, "a point is saved as 272 bytes");

// One layer of a particle effect on its object: the layer's emission cycle,
// its live points, bounds, scale and material.
class ParticleEmitter {
public:
    static constexpr uint32_t kEnabled = 0x1;
    static constexpr uint32_t kVisible = 0x2;         // this frame
    static constexpr uint32_t kInView = 0x4;          // this frame
    static constexpr uint32_t kLocalSpace = 0x8;      // points follow the emitter
    static constexpr uint32_t kAlwaysVisible = 0x10;  // a screen particle's
    static constexpr uint32_t kSourceTexture = 0x20;  // the material takes the owner's source texture

    ParticleEmitter() = default;
    ~ParticleEmitter();
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Empty box and points, owner and layer set, scale (1, 1, 1), then reset.
    void init(Particle& owner, int32_t layer_index, const CurrentTime& time);
    // scaled = scale x the layer's scale factor; false when the data can't load.
    bool set_scale(const Vector3& value);
    // Enabled, no points, a new cycle; a single billboard gets its one point.
    void reset(const CurrentTime& time);
    // The frame's emission and motion; false only when a single billboard
    // needs the camera and there is none.
    bool update(const ParticleDataBlock& data, const CurrentTime& time, bool detailed);
    // The pre-simulation of a particle system.
    void prewarm(const ParticleDataBlock& data);
    bool update_visibility();
    void update_bounds();
    // Bytes moved, or the first negative result.
    int32_t save(DataStream& stream);
    int32_t load(DataStream& stream);

    // At push: live = 0, the material set up from the layer.
    bool setup_material(const ParticleLayer& layer);
    // The material allocated (with the owner's source texture when asked).
    bool ensure_material();
    void release_material(bool release);
    // Fills the dynamic batch with the visible points.
    void draw(const ParticleLayer& layer);
    void free_points();

    // The layer's data; null when the effect is not loaded.
    const ParticleLayer* layer_data() const;
    // Removes the point (live drops by one): the last one moves into its slot.
    void remove_point(int32_t index);

    // The simulation's steps, which `update` and `prewarm` run.
    // A new cycle: a fresh blend and duration (held above 0), phase 0.
    void start_cycle(const ParticleLayer& layer);
    // Runs the cycle over the frame and spawns what it owes.
    void emit(const ParticleLayer& layer, const CurrentTime& time);
    // n new points within the layer's limits; false when a lifetime of 0 ends the call.
    bool spawn(const ParticleLayer& layer, int32_t n);
    // Frees up to `request` slots by the layer's replace method; the slots it could not free.
    int32_t replace_points(const ParticleLayer& layer, int32_t request);
    // Moves and ages the points (simulate), then places them in the world.
    void advance(const ParticleLayer& layer, const CurrentTime& time, bool simulate, bool full);
    // One step of dt seconds; `full` also runs frames, colour and rotation.
    // With `unseen` (a frame whose points are not drawn), each point is also
    // placed in the world by it (the emitter's scaled world, or its birth
    // transform out of local space) in the same pass.
    void update_points(const ParticleLayer& layer, double dt, bool full, const Matrix4x3* unseen = nullptr);
    // Removes the points outside the layer's kill box.
    void apply_kill_box(const ParticleLayer& layer);

    uint32_t flags = 0;
    IntersectionOBBox box;
    Vector3 extents;  // the largest half extents the box has had
    int32_t live = 0;
    EmitterCycle cycle;
    DynamicArray<ParticlePoint> points;
    int32_t layer = 0;
    Vector3 scaled = {1.0f, 1.0f, 1.0f};
    Vector3 scale = {1.0f, 1.0f, 1.0f};
    double reserved[2] = {0.0, 0.0};
    Particle* owner = nullptr;
    X4Material material;
};
