#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Model files (".mh4" header, ".mx4" data) for tests, fuzz seeds and the
// demo, written byte by byte from a small description. Numbers are
// little-endian; text8 and text16 are a length of 8 or 16 bits and the bytes
// without terminator. The writer stores what it is given: flags, triangle
// counts and orders are the description's, so damaged and unusual files can
// be described too.

using ModelFileMatrix = std::array<float, 12>;  // rows x, y, z, position

ModelFileMatrix model_file_identity();
ModelFileMatrix model_file_translation(float x, float y, float z);

// A stored texture reference: the in-use byte, then, in use, kind, the two
// address selectors, the option byte and the name with its terminator.
struct ModelFileTexture {
    bool in_use = false;
    int32_t kind = 0;
    int32_t address_u = 0;
    int32_t address_v = 0;
    uint8_t option = 0;
    std::string name;
};

// The 116-byte parameter block (fresh values) and the four stored slots
// (diffuse, lightmap, environment, terrain).
struct ModelFileMaterial {
    int32_t type = 3;
    int32_t group = 0;
    uint32_t options = 0;
    std::array<float, 3> color_a{{0.5f, 0.5f, 0.5f}};
    std::array<float, 3> color_b{{0.5f, 0.5f, 0.5f}};
    float pixel_scale = 1.0f;
    int32_t sort_order = 0;
    uint8_t alpha_test = 0;
    float opacity = 1.0f;
    int32_t transparent = 0;
    int32_t kept_56 = 1;
    int32_t state_group = 0;
    int32_t blend_kind = 0;
    int32_t kept_68 = 0;
    int32_t dynamic_stream = 0;
    float wave_scale = 0.0f;
    float wave_period = 0.0f;
    std::array<uint32_t, 3> kept_84{};
    int32_t kept_96 = 1;
    float angle_a = 0.0f;
    float angle_b = 0.0f;
    float scale_a = 0.0f;
    float scale_b = 0.0f;
    ModelFileTexture slots[4];
};

// 64 bytes: three half sizes, four vectors (the box's pose: its three axes,
// then its centre), one word at offset 60.
struct ModelFileBounds {
    std::array<float, 3> half_size{};
    std::array<float, 12> vectors{};
    int32_t word = 0;
};

struct ModelFileSubMesh {
    int32_t stream = 0;
    int32_t reserved = 0;
    int32_t vertex_count = 0;
    int32_t first_index = 0;
    int32_t index_count = 0;
    int32_t triangle_count = 0;
    ModelFileMaterial material;
    ModelFileBounds bounds;
};

// 268 bytes in memory; stored with a text16 name.
struct ModelFileBone {
    std::string name;
    uint32_t word = 0;  // low byte palette slot + 1, byte 1 parent index + 1
    ModelFileMatrix offset = model_file_identity();
    ModelFileMatrix reference = model_file_identity();
    std::array<float, 10> rest{{0, 0, 0, 1, 0, 0, 0, 1, 1, 1}};  // rotation x y z w, position, scale
};

// A stored vertex stream: magic 0x89EFA012, format, vertex count, vertex bytes.
struct ModelFileStream {
    int32_t format = 4;
    uint32_t vertex_count = 0;
    std::string vertices;  // vertex_count x the format's stride
};

// One vertex of the writer's helper layouts.
struct ModelFileVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
    std::array<uint8_t, 4> bones{};
    std::array<float, 4> weights{};
};
// Format 4 (position, normal, uv: 32 bytes) and format 5 (the same, then bone
// indices and four weights: 52 bytes).
ModelFileStream model_file_stream_d_n(const std::vector<ModelFileVertex>& vertices);
ModelFileStream model_file_stream_w_d_n(const std::vector<ModelFileVertex>& vertices);

struct ModelFileMesh {
    std::vector<ModelFileSubMesh> sub_meshes;
    ModelFileMatrix box_transform = model_file_identity();
    ModelFileMatrix pivot_transform = model_file_identity();
    ModelFileBounds bounds;
    std::vector<ModelFileBone> bones;
    std::vector<std::string> bone_limits;  // 320 bytes each
    uint32_t bind_word_a = 0;
    uint32_t bind_word_b = 0;
    std::vector<ModelFileMatrix> bind_matrices;  // stored when the element is skinned (flag 0x8)
    uint32_t skeleton_tail = 0;                  // stored when the element has flag 0x80
    std::vector<ModelFileStream> streams;
    std::vector<uint32_t> indices;
};

struct ModelFileElement {
    std::string name;
    uint32_t flags = 0x80;
    ModelFileMesh lods[3];
    std::array<uint32_t, 3> extra{};  // stored with flag 0x4
};

struct ModelFileAnimation {
    std::string name;
    uint32_t flags = 0;
    float speed = 1.0f;
};

struct ModelFileRule {
    std::string name;
    std::vector<ModelFileAnimation> animations;
};

struct ModelFileProperties {
    uint32_t texture_set = 0;
    std::string light_rules[4];
    std::vector<ModelFileRule> rules;
};

// 444 raw bytes: three 128-byte name fields, a matrix and a size.
struct ModelFileParticle {
    std::string name;
    std::string particle;
    std::string bone;
    ModelFileMatrix local = model_file_identity();
    std::array<float, 3> size{{1.0f, 1.0f, 1.0f}};
};

struct ModelFileZone {
    std::string name;
    ModelFileMatrix action2parent = model_file_identity();
    std::array<float, 3> size{{1.0f, 1.0f, 1.0f}};
    std::array<float, 3> spot2action{};
    std::string bone;
};

struct ModelFileSpriteItem {
    std::string id;
    std::string texture;
    int16_t x = 0;
    int16_t y = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    float depth = 0.0f;
    uint32_t flags = 0;  // bit 0 animated, bit 1 has alpha
};

struct ModelFile {
    static constexpr uint32_t kMagic = 0xfa840097u;

    uint32_t magic = kMagic;
    uint32_t kind = 0;  // 0 default, 1 sprite, 2 grid
    uint32_t header_word = 0;
    ModelFileMatrix source_transform = model_file_identity();

    // Kind 0.
    ModelFileProperties properties;
    std::vector<std::string> lights;  // stored light records, written as given
    std::vector<ModelFileParticle> particles;
    std::vector<ModelFileElement> elements;
    std::vector<ModelFileZone> zones;  // stored sorted by name
    // Kind 1.
    std::vector<ModelFileSpriteItem> sprite_items;
    // Kind 2: the grid data, written as given.
    std::string grid_body;
};

// The ".mh4" bytes: the 60-byte model header, then the kind's header form.
std::string model_header_bytes(const ModelFile& file);
// The ".mx4" bytes: the elements' streams and indices, then the action zones;
// empty for the sprite and grid kinds.
std::string model_data_bytes(const ModelFile& file);

// Single records, for files that embed them.
std::string model_material_bytes(const ModelFileMaterial& material);
std::string model_properties_bytes(const ModelFileProperties& properties);
std::string model_particle_bytes(const ModelFileParticle& particle);

// One element "crate": LOD 0 a unit cube standing on the origin in format 4
// (8 vertices, 36 indices, one sub-mesh of material type 3 with the diffuse
// texture "crate"), LODs 1 and 2 without sub-meshes; two action zones.
ModelFile crate_model();
// Two bones, "bone1" (palette slot 1, child of "root") and "root" (slot 0),
// stored sorted by name; one element "body" whose LOD 0 is a 2-unit column of
// 8 vertices in format 5 with bind matrices: the four bottom corners follow
// "root" alone, the four top ones 1/4 "root" and 3/4 "bone1". An animation
// rule and a particle attachment.
ModelFile skinned_model();
// A small walking figure 1.75 units tall facing +x (the model's forward
// axis), at rest standing on the origin. Nine bones, stored sorted by name:
// "root" (root motion, at the origin), "bip01" (the hips, 0.9 up),
// "bip01 pelvis", "bip01 spine", "bip01 head", then "bip01 l thigh" and
// "bip01 l foot" (left is -z), "bip01 r thigh" and "bip01 r foot"; each has
// its palette slot and the offset that takes it from its rest place. One
// element "body" of four boxes (torso, head, two legs) in format 5, each
// corner following one bone, each box coloured by one horizontal band of the
// texture "walker": from the top, torso, head and legs. Its material's
// `dynamic_stream` is 1, so it draws with the one-influence skinned program.
ModelFile character_model();
constexpr int32_t kCharacterTextureBands = 3;

// Kind 1 with two items; kind 2 with an opaque body.
ModelFile sprite_model();
ModelFile grid_model();
