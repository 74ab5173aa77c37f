#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/resources/texture_ref.h"

class DataStream;
class PassState;
class RenderStateCache;
class ShaderObject;
class ShaderSet;
struct LightSet;

// The stored parameter block of a material: 116 bytes, field by field.
struct MaterialParams {
    static constexpr int32_t kStoredSize = 116;

    int32_t type = 3;   // 0..60; 62 the fallback type
    int32_t group = 0;  // light-set colour entry; 1 also switches fog off
    uint32_t options = 0;
    Vector3 color_a = {0.5f, 0.5f, 0.5f};
    Vector3 color_b = {0.5f, 0.5f, 0.5f};  // the specular colour
    float pixel_scale = 1.0f;
    int32_t sort_order = 0;
    uint8_t alpha_test = 0;
    uint8_t kept_45[3] = {0, 0, 0};  // the bytes after alpha_test, kept for the round trip
    float opacity = 1.0f;
    int32_t transparent = 0;  // its low byte is tested
    int32_t kept_56 = 1;
    int32_t state_group = 0;  // 0, 1 or 2
    int32_t blend_kind = 0;   // 0 normal, 1, 2
    int32_t kept_68 = 0;
    // The bone influences per vertex of a skinned sub-mesh: the shaders' BONES
    // axis (clamped to 4), so 0 draws with a vertex program that has no bone
    // palette at all. Above 0 also asks for a dynamic vertex buffer for the
    // streams the sub-mesh draws from.
    int32_t dynamic_stream = 0;
    float wave_scale = 0.0f;
    float wave_period = 0.0f;
    uint32_t kept_84[3] = {0, 0, 0};
    int32_t kept_96 = 1;
    float angle_a = 0.0f;  // degrees
    float angle_b = 0.0f;  // degrees
    float scale_a = 0.0f;
    float scale_b = 0.0f;

    // The bytes moved (116) or a negative error; a short read leaves the
    // block at its defaults.
    int32_t read(DataStream& stream);
    int32_t write(DataStream& stream) const;
};

// A material as a sub-mesh stores it: the parameter block, then each of the
// four texture slots (Diffuse, Lightmap, Environment, Terrain) as its in-use
// byte and, in use, its body.
struct X4MaterialRecord {
    static constexpr int32_t kStoredSlots = 4;

    X4MaterialRecord() = default;
    X4MaterialRecord(const X4MaterialRecord&) = delete;
    X4MaterialRecord& operator=(const X4MaterialRecord&) = delete;
    ~X4MaterialRecord() { release(); }

    // The bytes moved or a negative error, logged with the slot's name.
    int32_t read(DataStream& stream);
    int32_t write(DataStream& stream) const;
    // A copy of the block and of each slot (TextureRef::assign).
    void assign(const X4MaterialRecord& other);
    // The slots' handlers given back (a stored record never allocates them).
    void release();
    // Whether the texture manager finds every stored texture in use; each
    // missing one is logged with its slot's name.
    bool validate() const;

    MaterialParams params;
    TextureRef slots[kStoredSlots];
};

// A record is plain data and texture references, which hold no pointer into
// themselves: it moves as bytes, and zero bytes are empty references.
template <>
struct is_byte_movable<X4MaterialRecord> : std::true_type {};

// The wave parameters of a water material (100 bytes): how many waves are
// set, the offset, and per wave its direction, 0, frequency, amplitude and scale.
struct MaterialWave {
    static constexpr int32_t kRowCount = 3;
    static constexpr int32_t kRowFloats = 7;

    int32_t count = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float rows[kRowCount][kRowFloats] = {};
};

// Reads the wave of the material from the script variables
// "materials.mat_<material>.wave.*". The material's "wave1_x" must hold a text
// "key:value" whose key is key and whose value is value: a text without value
// or a null value matches any, an empty value only texts without one. False
// without the store, without a match or with a value missing.
bool read_material_wave(const char* material, const char* key, const char* value, MaterialWave& wave);

// The capability bits of a material type for a details column (0, 1 or 2);
// types out of range have none.
uint32_t material_capabilities(int32_t type, int32_t column);
// The environment kind of a material type (0 none).
int32_t material_envmap_kind(int32_t type);

// What a draw hands the material: where states and textures go, the game
// time of animated textures, the wave of its mesh and the scene's fog.
struct MaterialApplyContext {
    RenderStateCache* cache = nullptr;
    // Blend mode and fog go here; none leaves them alone.
    PassState* pass = nullptr;
    TextureBindContext bind;
    // The pixel shader's sampler-stage lists by index; without them list k is stage k alone.
    const TextureStageList* stage_lists = nullptr;
    int32_t stage_list_count = 0;
    bool high_quality = false;
    double game_time = 0.0;
    const MaterialWave* wave = nullptr;
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    Vector3 fog_color = {0.0f, 0.0f, 0.0f};
};

// The run-time material of a sub-mesh or a particle layer: the stored
// parameters expanded into eleven texture slots (derived from the four stored
// names by suffixes, chosen by the type's capabilities and the video preset),
// the blend decision, the colour rows and the shader constants.
class X4Material : public BatchMaterial {
public:
    static constexpr int32_t kSlotCount = 11;
    static constexpr int32_t kStoredSlots = X4MaterialRecord::kStoredSlots;
    static constexpr int32_t kColorRows = 6;
    static constexpr int32_t kFallbackType = 62;

    // Run-time slots.
    enum Slot : int32_t {
        kDiffuse = 0,
        kLightmap = 1,
        kEnvironment = 2,
        kTerrain = 3,
        kSpecular = 4,
        kNormalMap = 5,
        kHeightMap = 6,
        kTerrainSpecular = 7,
        kTerrainNormalMap = 8,
        kTerrainHeightMap = 9,
        kLightMask = 10,
    };

    // flags bits.
    static constexpr uint32_t kSpecularColor = 0x1;
    static constexpr uint32_t kLightmapStored = 0x2;
    static constexpr uint32_t kEnvironmentKind = 0x4;
    static constexpr uint32_t kCaps80 = 0x8;
    static constexpr uint32_t kNormalMapWanted = 0x20;
    static constexpr uint32_t kHeightMapWanted = 0x40;
    static constexpr uint32_t kWater = 0x80;
    static constexpr uint32_t kOpacitySet = 0x100;
    static constexpr uint32_t kOpacityBits = 0x300;
    static constexpr uint32_t kLoadAtOnce = 0x400;
    static constexpr uint32_t kOptionBit = 0x800;

    // Capability bits.
    static constexpr uint32_t kCapNormalMap = 0x4;
    static constexpr uint32_t kCapSpecular = 0x8;
    static constexpr uint32_t kCapEnvironment = 0x10;
    static constexpr uint32_t kCapFlag8 = 0x80;
    static constexpr uint32_t kCapTerrain = 0x100;
    static constexpr uint32_t kCapHeightMap = 0x200;
    static constexpr uint32_t kCapAmbient2 = 0x800;
    static constexpr uint32_t kCapEnvSpecular = 0x1000;

    // The slot's name as messages quote it.
    static const char* slot_name(int32_t slot);

    X4Material() { init(); }
    ~X4Material() override;
    X4Material(const X4Material&) = delete;
    X4Material& operator=(const X4Material&) = delete;

    // Every field to its default; the slots are emptied, not released.
    void init();
    void setup(const X4MaterialRecord& record);
    // The textures attached; false (logged) when allocated already or when
    // slot 0, 1, 2, 3, 4 or 7 failed. The other slots only lose their texture.
    bool allocate();
    // Every run-time slot released (with unload, textures nobody holds are freed).
    void release(bool unload);
    // Whether the texture manager knows each stored texture; each missing one is logged.
    bool validate() const;
    // Textures, constants and states of one draw. With fixed_function only the
    // device material and the states; vertex and pixel may be none.
    void apply(const MaterialApplyContext& context, ShaderObject* vertex, ShaderObject* pixel,
               bool fixed_function);
    // The colour rows from the light set's entry `group`.
    void apply_color_set(const LightSet& light_set);
    // Makes the material the plain fallback type when no shader draws its type.
    void fall_back();
    // Whether two materials draw in one batch.
    bool same_state(const X4Material& other) const;

    // As the batch renderer's material: the fixed-function material and the
    // blend states into the cache and the shader set's pass state; the colour
    // is half of colour row 3 and the alpha the alpha constant.
    void apply(RenderStateCache& cache, ShaderSet* shaders) override;
    bool same_texture(const BatchMaterial& other) const override;
    TextureRef& texture() override { return slots[kDiffuse]; }
    Vector3 color() const override;
    float alpha() const override { return colors[0].w; }

    uint8_t allocated = 0;
    MaterialParams params;
    int32_t filter_kinds[kSlotCount];
    TextureRef slots[kSlotCount];
    TextureRef stored[kStoredSlots];
    float opacity_value = 1.0f;
    int32_t sort_key = 0;
    int32_t blend_mode = 0;
    int32_t blend_state = 0;
    int32_t stage_mode = 6;
    int32_t depth_write = 1;
    uint32_t flags = kOpacityBits;
    // Row 0 ambient (its w the alpha constant), 1 diffuse, 2 specular, 3
    // environment (the light set's, times the material colour), 4 main, 5 global.
    Vector4 colors[kColorRows];
    // wave_scale × 0.25, 1 / wave_scale, 1 / wave_period.
    Vector3 wave_constants = {1.0f, 1.0f, 1.0f};
    Vector3 vector_a = {1.0f, 1.0f, 1.0f};
    Vector3 vector_b = {1.0f, 1.0f, 1.0f};
    int32_t ambient_kind = 0;
    int32_t specular_kind = 0;
    int32_t terrain_kind = 0;
    int32_t nmap_kind = 0;
    int32_t envmap_kind = 0;
    int32_t mip_level = 0;
    int32_t anim_frames = 0;
    float anim_fps = 0.0f;
    uint8_t anim_horizontal = 1;
    float fog_factor = 1.0f;

private:
    // Stored slot s into run-time slot r with the suffix appended to its name.
    bool allocate_slot(int32_t stored_slot, int32_t slot, int32_t quality, const char* suffix, bool alpha,
                       bool silent);
    // Run-time slot r marked not in use, its texture given back.
    void drop_slot(int32_t slot);
    void set_opacity(float opacity);
    // blend_state as the pass's alpha-test mode and blend_mode as its blend mode.
    void apply_blend(PassState& pass) const;
    void setup_animated_texture();
};
