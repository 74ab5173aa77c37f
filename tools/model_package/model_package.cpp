/*
 * Writes model descriptions as header and data bytes and builds small sample models to feed them.
 * For kind 0 the two outputs walk the same elements in the same order: the header holds
 * sub-meshes, materials and bones, the data holds vertex streams and indices, and both end with
 * the zones. Kinds 1 and 2 have a body of their own in the header and no data. The writers store
 * counts and flags as described without checking them against each other, so the builders must
 * keep them in step.
 */
#include "model_package/model_package.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The element and mesh marks open their records in both the header and the data, so the two can be
// matched up.
constexpr uint32_t kElementMagic = 0x81190fa8u;
constexpr uint32_t kMeshMagic = 0x73836505u;
constexpr uint32_t kPropertiesMagic = 0x983ffa05u;
constexpr uint32_t kStreamMagic = 0x89EFA012u;
// These element flags decide which optional fields are written: kSkinned and kTail add to each
// LOD's header, kExtra adds words after the last LOD.
constexpr uint32_t kSkinned = 0x8;
constexpr uint32_t kTail = 0x80;
constexpr uint32_t kExtra = 0x4;

void put_u8(std::string& out, uint8_t value) {
    out.push_back(static_cast<char>(value));
}

void put_u16(std::string& out, uint16_t value) {
    put_u8(out, static_cast<uint8_t>(value & 0xFF));
    put_u8(out, static_cast<uint8_t>(value >> 8));
}

void put_u32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) put_u8(out, static_cast<uint8_t>((value >> shift) & 0xFF));
}

// Keeps the two's complement bits: -1 is written as four 0xFF bytes.
void put_i32(std::string& out, int32_t value) {
    put_u32(out, static_cast<uint32_t>(value));
}

void put_float(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    put_u32(out, bits);
}

// Writes no count, so a reader has to know N from the layout.
template <size_t N>
void put_floats(std::string& out, const std::array<float, N>& values) {
    for (float value : values) put_float(out, value);
}

// Lengths above the prefix's range are cut to it, so a description can ask
// for texts the engine refuses (above 127) without breaking the layout.
void put_text8(std::string& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 255);
    put_u8(out, static_cast<uint8_t>(n));
    out.append(text, 0, n);
}

// The length takes two bytes, low byte first, and no zero ends the text: "root" is 04 00 and four
// letters.
void put_text16(std::string& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 65535);
    put_u16(out, static_cast<uint16_t>(n));
    out.append(text, 0, n);
}

// A 128-byte field: the text cut to 127 bytes, zero-filled.
void put_name_field(std::string& out, const std::string& text) {
    std::string field = text.substr(0, 127);
    field.resize(128, '\0');
    out += field;
}

// An unused slot is a single 0 byte, so a material's size depends on how many slots are in use.
void put_texture(std::string& out, const ModelFileTexture& texture) {
    put_u8(out, texture.in_use ? 1 : 0);
    if (!texture.in_use) return;
    put_i32(out, texture.kind);
    put_i32(out, texture.address_u);
    put_i32(out, texture.address_v);
    put_u8(out, texture.option);
    // Unlike the other text fields, the length includes the closing zero: "crate" is stored as 6,
    // five letters and a 0.
    put_u32(out, static_cast<uint32_t>(texture.name.size() + 1));
    out += texture.name;
    put_u8(out, 0);
}

void put_bounds(std::string& out, const ModelFileBounds& bounds) {
    put_floats(out, bounds.half_size);
    put_floats(out, bounds.vectors);
    put_i32(out, bounds.word);
}

// Takes the element's flags because they, not the mesh, decide whether the bind block and the tail
// follow. An empty LOD still writes its mark, zero counts, transforms and bounds.
void put_mesh_header(std::string& out, const ModelFileMesh& mesh, uint32_t element_flags) {
    put_u32(out, kMeshMagic);
    put_u32(out, static_cast<uint32_t>(mesh.sub_meshes.size()));
    for (const ModelFileSubMesh& sub : mesh.sub_meshes) {
        for (int32_t value : {sub.stream, sub.reserved, sub.vertex_count, sub.first_index, sub.index_count,
                              sub.triangle_count})
            put_i32(out, value);
        out += model_material_bytes(sub.material);
        put_bounds(out, sub.bounds);
    }
    put_floats(out, mesh.box_transform);
    put_floats(out, mesh.pivot_transform);
    put_bounds(out, mesh.bounds);

    put_u32(out, static_cast<uint32_t>(mesh.bones.size()));
    for (const ModelFileBone& bone : mesh.bones) {
        put_text16(out, bone.name);
        put_u32(out, bone.word);
        put_floats(out, bone.offset);
        put_floats(out, bone.reference);
        put_floats(out, bone.rest);
    }
    // The limits are ready-made records of 320 bytes: longer ones are cut and shorter ones
    // zero-filled, so that the next field stays in place.
    put_u32(out, static_cast<uint32_t>(mesh.bone_limits.size()));
    for (const std::string& limit : mesh.bone_limits) {
        std::string record = limit.substr(0, 320);
        record.resize(320, '\0');
        out += record;
    }
    if (element_flags & kSkinned) {
        put_u32(out, mesh.bind_word_a);
        put_u32(out, mesh.bind_word_b);
        // The matrices have a count of their own, apart from the bone count; nothing here makes
        // the two agree.
        put_u32(out, static_cast<uint32_t>(mesh.bind_matrices.size()));
        for (const ModelFileMatrix& matrix : mesh.bind_matrices) put_floats(out, matrix);
    }
    if (element_flags & kTail) put_u32(out, mesh.skeleton_tail);
}

// No byte length is written for the vertices: a reader has to work it out from format and
// vertex_count, so both must fit the bytes. The stream builders below set all three together.
void put_mesh_data(std::string& out, const ModelFileMesh& mesh) {
    put_u32(out, kMeshMagic);
    put_u32(out, static_cast<uint32_t>(mesh.streams.size()));
    for (const ModelFileStream& stream : mesh.streams) {
        put_u32(out, kStreamMagic);
        put_i32(out, stream.format);
        put_u32(out, stream.vertex_count);
        out += stream.vertices;
    }
    put_u32(out, static_cast<uint32_t>(mesh.indices.size()));
    for (uint32_t index : mesh.indices) put_u32(out, index);
}

// Used for both outputs. Mark, name, flags and the extra words are the same in each; just the mesh
// part differs. The LODs are written without a count, empty ones included.
void put_element(std::string& out, const ModelFileElement& element, bool header) {
    put_u32(out, kElementMagic);
    put_text8(out, element.name);
    put_u32(out, element.flags);
    for (const ModelFileMesh& mesh : element.lods) {
        if (header)
            put_mesh_header(out, mesh, element.flags);
        else
            put_mesh_data(out, mesh);
    }
    if (element.flags & kExtra)
        for (uint32_t value : element.extra) put_u32(out, value);
}

// Takes a copy so that sorting leaves the caller's list alone. The stable sort keeps zones of
// equal name in the order given, so header and data list them alike.
void put_zones(std::string& out, std::vector<ModelFileZone> zones) {
    std::stable_sort(zones.begin(), zones.end(),
                     [](const ModelFileZone& a, const ModelFileZone& b) { return a.name < b.name; });
    put_u32(out, static_cast<uint32_t>(zones.size()));
    for (const ModelFileZone& zone : zones) {
        put_text16(out, zone.name);
        put_floats(out, zone.action2parent);
        put_floats(out, zone.size);
        put_floats(out, zone.spot2action);
        put_text16(out, zone.bone);
    }
}

void put_vertex_d_n(std::string& out, const ModelFileVertex& vertex) {
    put_floats(out, vertex.position);
    put_floats(out, vertex.normal);
    put_floats(out, vertex.uv);
}

// The vector must not be zero, as its length divides. A box corner (1, 1, -1) gives about (0.577,
// 0.577, -0.577).
std::array<float, 3> normalized(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return {{x / length, y / length, z / length}};
}

// The 36 indices of a box's 12 triangles over corners numbered x + 2y + 4z.
std::vector<uint32_t> box_indices() {
    // Two faces for each axis, low side first: x, y, z. Each row goes round its face, neighbours
    // differing in one bit, and the cross product of its first two edges points out of the box.
    static const uint32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<uint32_t> indices;
    for (const auto& quad : quads) {
        // Cuts the quad from its first to its third corner: {0, 4, 6, 2} gives 0 4 6 and 0 6 2.
        // add_figure_box picks the four corners back out of this pattern, so the two must change
        // together.
        for (uint32_t index : {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]})
            indices.push_back(index);
    }
    return indices;
}

// Corners of a box of the given width and depth from height 0 to height.
std::vector<ModelFileVertex> box_vertices(float width, float height, float depth) {
    std::vector<ModelFileVertex> vertices;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const float sx = (corner & 1) ? 1.0f : -1.0f;
        const float sy = (corner & 2) ? 1.0f : -1.0f;
        const float sz = (corner & 4) ? 1.0f : -1.0f;
        ModelFileVertex vertex;
        vertex.position = {{sx * width / 2, (corner & 2) ? height : 0.0f, sz * depth / 2}};
        // Three faces share each corner, so the normal points out diagonally rather than along one
        // face.
        vertex.normal = normalized(sx, sy, sz);
        // Only x and z choose the texture point, so it does not change along the box's upright
        // edges.
        vertex.uv = {{(corner & 1) ? 1.0f : 0.0f, (corner & 4) ? 1.0f : 0.0f}};
        vertices.push_back(vertex);
    }
    return vertices;
}

// Fits box_vertices of the same size: height 2 gives half size 1 around a centre at 1, so 0 to 2.
ModelFileBounds box_bounds(float width, float height, float depth) {
    ModelFileBounds bounds;
    bounds.half_size = {{width / 2, height / 2, depth / 2}};
    // The box's pose: unit axes, the centre half-way up.
    bounds.vectors = {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, height / 2, 0.0f}};
    return bounds;
}

// LOD 0 drawn as one sub-mesh of stream 0 over the whole index list.
void fill_single_draw(ModelFileMesh& mesh, const ModelFileStream& stream, float width, float height,
                      float depth, const char* texture) {
    // The mesh should come in without streams: this one is appended, and the sub-mesh's stream
    // number is left at its default.
    mesh.streams.push_back(stream);
    mesh.indices = box_indices();
    ModelFileSubMesh sub;
    sub.vertex_count = static_cast<int32_t>(stream.vertex_count);
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    // A plain triangle list: 36 indices make 12 triangles.
    sub.triangle_count = sub.index_count / 3;
    sub.material.slots[0].in_use = true;
    sub.material.slots[0].name = texture;
    sub.bounds = box_bounds(width, height, depth);
    mesh.sub_meshes.push_back(sub);
    mesh.box_transform = model_file_translation(0.0f, height / 2, 0.0f);
    mesh.bounds = box_bounds(width, height, depth);
}

}  // namespace

ModelFileMatrix model_file_identity() {
    return model_file_translation(0.0f, 0.0f, 0.0f);
}

// Nine numbers for the three unit axes, then the offset; the other matrices here use the same
// order.
ModelFileMatrix model_file_translation(float x, float y, float z) {
    return {{1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}};
}

// Format 4 has no skinning fields, so any bones and weights set on the vertices are left out.
ModelFileStream model_file_stream_d_n(const std::vector<ModelFileVertex>& vertices) {
    ModelFileStream stream;
    stream.format = 4;
    stream.vertex_count = static_cast<uint32_t>(vertices.size());
    for (const ModelFileVertex& vertex : vertices) put_vertex_d_n(stream.vertices, vertex);
    return stream;
}

// Format 5 is the format 4 vertex followed at once by its bone bytes and its weights, vertex by
// vertex. The weights are written as given, so the caller sees to their sum.
ModelFileStream model_file_stream_w_d_n(const std::vector<ModelFileVertex>& vertices) {
    ModelFileStream stream;
    stream.format = 5;
    stream.vertex_count = static_cast<uint32_t>(vertices.size());
    for (const ModelFileVertex& vertex : vertices) {
        put_vertex_d_n(stream.vertices, vertex);
        for (uint8_t bone : vertex.bones) put_u8(stream.vertices, bone);
        put_floats(stream.vertices, vertex.weights);
    }
    return stream;
}

std::string model_material_bytes(const ModelFileMaterial& material) {
    std::string out;
    put_i32(out, material.type);
    put_i32(out, material.group);
    put_u32(out, material.options);
    put_floats(out, material.color_a);
    put_floats(out, material.color_b);
    put_float(out, material.pixel_scale);
    put_i32(out, material.sort_order);
    put_u8(out, material.alpha_test);
    // Fills up the one-byte alpha test to four bytes, so the fields after it start at multiples of
    // four within the material.
    out.append(3, '\0');
    put_float(out, material.opacity);
    for (int32_t value : {material.transparent, material.kept_56, material.state_group, material.blend_kind,
                          material.kept_68, material.dynamic_stream})
        put_i32(out, value);
    put_float(out, material.wave_scale);
    put_float(out, material.wave_period);
    for (uint32_t value : material.kept_84) put_u32(out, value);
    put_i32(out, material.kept_96);
    for (float value : {material.angle_a, material.angle_b, material.scale_a, material.scale_b})
        put_float(out, value);
    for (const ModelFileTexture& slot : material.slots) put_texture(out, slot);
    return out;
}

// The light rules have no count: each one is written, an unset one as a lone zero length. The
// rules and their animations do carry counts.
std::string model_properties_bytes(const ModelFileProperties& properties) {
    std::string out;
    put_u32(out, kPropertiesMagic);
    put_u32(out, properties.texture_set);
    for (const std::string& name : properties.light_rules) put_text8(out, name);
    put_u32(out, static_cast<uint32_t>(properties.rules.size()));
    for (const ModelFileRule& rule : properties.rules) {
        put_text8(out, rule.name);
        put_u32(out, static_cast<uint32_t>(rule.animations.size()));
        for (const ModelFileAnimation& animation : rule.animations) {
            put_text8(out, animation.name);
            put_u32(out, animation.flags);
            put_float(out, animation.speed);
        }
    }
    return out;
}

// The three names are fixed fields of 128 bytes, so the numbers start at byte 384 whatever the
// names' lengths.
std::string model_particle_bytes(const ModelFileParticle& particle) {
    std::string out;
    put_name_field(out, particle.name);
    put_name_field(out, particle.particle);
    put_name_field(out, particle.bone);
    put_floats(out, particle.local);
    put_floats(out, particle.size);
    return out;
}

std::string model_header_bytes(const ModelFile& file) {
    std::string out;
    put_u32(out, file.magic);
    put_u32(out, file.kind);
    put_u32(out, file.header_word);
    // Shared by all kinds and 60 bytes long: three words and twelve floats.
    put_floats(out, file.source_transform);
    if (file.kind == 1) {
        put_u32(out, static_cast<uint32_t>(file.sprite_items.size()));
        for (const ModelFileSpriteItem& item : file.sprite_items) {
            put_text16(out, item.id);
            put_text16(out, item.texture);
            // The cast keeps the sign bits: -16 is stored as 0xFFF0.
            for (int16_t value : {item.x, item.y, item.dx, item.dy})
                put_u16(out, static_cast<uint16_t>(value));
            put_float(out, item.depth);
            put_u32(out, item.flags);
        }
        return out;
    }
    // The grid body is already in bytes and goes in unchanged.
    if (file.kind == 2) return out + file.grid_body;

    out += model_properties_bytes(file.properties);
    // The element count stands here, ahead of the light count, but the elements themselves follow
    // the particles.
    put_u32(out, static_cast<uint32_t>(file.elements.size()));
    put_u32(out, static_cast<uint32_t>(file.lights.size()));
    // Lights are ready-made bytes added without a length, so each string must be one whole record.
    for (const std::string& light : file.lights) out += light;
    put_u32(out, static_cast<uint32_t>(file.particles.size()));
    for (const ModelFileParticle& particle : file.particles) out += model_particle_bytes(particle);
    for (const ModelFileElement& element : file.elements) put_element(out, element, true);
    put_zones(out, file.zones);
    return out;
}

// Holds no element count: a reader needs the one in the header. Kinds other than 0 give an empty
// string.
std::string model_data_bytes(const ModelFile& file) {
    std::string out;
    if (file.kind != 0) return out;
    for (const ModelFileElement& element : file.elements) put_element(out, element, false);
    put_zones(out, file.zones);
    return out;
}

ModelFile crate_model() {
    ModelFile file;
    file.header_word = 1;
    file.source_transform = model_file_translation(2.0f, 0.0f, -3.0f);
    ModelFileElement element;
    element.name = "crate";
    // Flag 0x2: no LOD starts with a "root" bone (none has bones).
    element.flags = 0x80 | 0x2;
    // The size is given twice, for the corners and for the bounds; the two must agree or the
    // bounds miss the box.
    fill_single_draw(element.lods[0], model_file_stream_d_n(box_vertices(1.0f, 1.0f, 1.0f)), 1.0f, 1.0f, 1.0f,
                     "crate");
    file.elements.push_back(element);

    ModelFileZone open;
    open.name = "open";
    open.action2parent = model_file_translation(0.0f, 1.0f, 0.0f);
    open.size = {{1.0f, 0.25f, 1.0f}};
    open.spot2action = {{0.0f, 0.0f, -1.0f}};
    ModelFileZone inspect;
    inspect.name = "inspect";
    inspect.action2parent = model_file_translation(0.0f, 0.5f, 0.75f);
    inspect.size = {{1.5f, 1.0f, 0.5f}};
    inspect.spot2action = {{0.0f, 0.0f, 1.0f}};
    // Not in name order: put_zones writes "inspect" before "open".
    file.zones = {open, inspect};
    return file;
}

ModelFile skinned_model() {
    ModelFile file;
    file.properties.texture_set = 1;
    file.properties.light_rules[1] = "day_light";
    ModelFileRule rule;
    rule.name = "idle";
    rule.animations.push_back({"idle_a", 0x1, 1.0f});
    rule.animations.push_back({"idle_b", 0x1 | 0x4, 0.5f});
    file.properties.rules.push_back(rule);

    ModelFileParticle particle;
    particle.name = "smoke";
    particle.particle = "smoke_small";
    particle.bone = "bone1";
    particle.local = model_file_translation(0.0f, 0.25f, 0.0f);
    file.particles.push_back(particle);

    ModelFileElement element;
    element.name = "body";
    // Flag 0x2: "root" is not the first bone of LOD 0, and LODs 1 and 2 have none.
    element.flags = 0x80 | kSkinned | 0x2;
    std::vector<ModelFileVertex> vertices = box_vertices(0.5f, 2.0f, 0.5f);
    for (ModelFileVertex& vertex : vertices) {
        // The box's corners are at height 0 or 2, so 1 parts the bottom from the top.
        const bool top = vertex.position[1] > 1.0f;
        // Palette slots: 0 is the root's and 1 is bone1's. Top corners follow bone1 by 0.75 and
        // the root by 0.25; the unused slots weigh 0.
        vertex.bones = {{0, 1, 0, 0}};
        vertex.weights = top ? std::array<float, 4>{{0.25f, 0.75f, 0.0f, 0.0f}}
                             : std::array<float, 4>{{1.0f, 0.0f, 0.0f, 0.0f}};
    }
    ModelFileMesh& lod = element.lods[0];
    fill_single_draw(lod, model_file_stream_w_d_n(vertices), 0.5f, 2.0f, 0.5f, "skin");
    ModelFileBone bone1;
    bone1.name = "bone1";
    // The low byte is the bone's palette slot plus 1, here slot 1. The next byte is the parent's
    // place in lod.bones plus 1: root stands at place 1, hence 2.
    bone1.word = 0x0200 | 2;
    bone1.reference = model_file_translation(0.0f, 1.0f, 0.0f);
    bone1.rest[5] = 1.0f;  // one unit above its parent
    ModelFileBone root;
    root.name = "root";
    root.word = 1;
    // In name order, which differs from the palette order: root is second here but has slot 0.
    lod.bones = {bone1, root};
    lod.bind_word_a = 2;
    // Indexed by palette slot, not by place in lod.bones. The second undoes bone1's reference,
    // taking height 1 back to 0.
    lod.bind_matrices = {model_file_identity(), model_file_translation(0.0f, -1.0f, 0.0f)};
    // The list takes a copy, so the LOD has to be filled before this.
    file.elements.push_back(element);
    return file;
}

ModelFile sprite_model() {
    ModelFile file;
    file.kind = 1;
    ModelFileSpriteItem first;
    first.id = "icon";
    first.texture = "icons";
    first.x = 4;
    first.y = 8;
    first.dx = 32;
    first.dy = 32;
    first.depth = 0.5f;
    first.flags = 0x2;
    ModelFileSpriteItem second;
    second.id = "flame";
    second.texture = "flames";
    second.dx = 64;
    // A negative value, so that the sample also covers the sign of the 16-bit fields.
    second.dy = -16;
    second.depth = 1.0f;
    second.flags = 0x1 | 0x2;
    file.sprite_items = {first, second};
    return file;
}

ModelFile grid_model() {
    ModelFile file;
    file.kind = 2;
    // The length must be given: the bytes contain zeros, and without it the string would stop at
    // the first one, after 5 bytes.
    file.grid_body = std::string("GRID\x02\x00\x00\x00\x01\x02\x03\x04", 12);
    return file;
}

namespace {

// One box of the figure: its corners below `split` follow the low bone, the
// others the high one; every corner takes the middle of the texture band.
// Each face has corners of its own, with the face's normal, wound the other
// way round from box_indices(): the engine draws the side its corners run
// clockwise on, so the box shows its outside.
void add_figure_box(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices,
                    const std::array<float, 3>& low, const std::array<float, 3>& high, uint8_t low_bone,
                    uint8_t high_bone, int32_t band) {
    const float v = (static_cast<float>(band) + 0.5f) / static_cast<float>(kCharacterTextureBands);
    const std::vector<uint32_t> indices = box_indices();
    // Each step takes the six indices of one face; a box adds 24 vertices and 36 indices.
    for (size_t face = 0; face + 5 < indices.size(); face += 6) {
        // A quad's corners: the first triangle and the second's last corner.
        const uint32_t quad[4] = {indices[face], indices[face + 1], indices[face + 2], indices[face + 5]};
        // The face's axis is the bit its corners share, its side that bit's value.
        std::array<float, 3> normal{};
        for (int32_t axis = 0; axis < 3; ++axis) {
            const uint32_t bit = 1u << axis;
            // For the top face {2, 6, 7, 3} the y bit adds up to 8 = 4 * 2, so y is 1; the x bit
            // adds up to 2, neither 0 nor 4, so x stays 0.
            const uint32_t set = (quad[0] & bit) + (quad[1] & bit) + (quad[2] & bit) + (quad[3] & bit);
            if (set == 0) normal[axis] = -1.0f;
            if (set == 4 * bit) normal[axis] = 1.0f;
        }
        // Read before the face's corners are added, as the indices must count from the vertices of
        // earlier faces and boxes.
        const uint32_t first = static_cast<uint32_t>(vertices.size());
        for (uint32_t corner : quad) {
            const bool x = (corner & 1) != 0;
            const bool y = (corner & 2) != 0;
            const bool z = (corner & 4) != 0;
            ModelFileVertex vertex;
            vertex.position = {{x ? high[0] : low[0], y ? high[1] : low[1], z ? high[2] : low[2]}};
            vertex.normal = {{normal[0], normal[1], normal[2]}};
            vertex.uv = {{0.5f, v}};
            // With one bone for both ends the box moves rigidly; with two, its top and bottom move
            // apart and the sides stretch between them.
            vertex.bones = {{y ? high_bone : low_bone, 0, 0, 0}};
            vertex.weights = {{1.0f, 0.0f, 0.0f, 0.0f}};
            vertices.push_back(vertex);
        }
        // Swaps the last two corners of each triangle to turn the winding: 0 1 2 and 0 2 3 become
        // 0 2 1 and 0 3 2.
        for (uint32_t index : {0u, 2u, 1u, 0u, 3u, 2u}) mesh.indices.push_back(first + index);
    }
}

}  // namespace

ModelFile character_model() {
    struct FigureBone {
        const char* name;
        int32_t parent;
        std::array<float, 3> local;
    };
    // Parents are places in this list, not in the sorted one, and must stand before their
    // children, since the world positions are summed in a single pass.
    static const FigureBone kBones[] = {
        {"root", -1, {{0.0f, 0.0f, 0.0f}}},         {"bip01", 0, {{0.0f, 0.9f, 0.0f}}},
        {"bip01 pelvis", 1, {{0.0f, 0.0f, 0.0f}}},  {"bip01 spine", 2, {{0.0f, 0.1f, 0.0f}}},
        {"bip01 head", 3, {{0.0f, 0.5f, 0.0f}}},    {"bip01 l thigh", 2, {{0.0f, 0.0f, -0.12f}}},
        {"bip01 l foot", 5, {{0.0f, -0.8f, 0.0f}}}, {"bip01 r thigh", 2, {{0.0f, 0.0f, 0.12f}}},
        {"bip01 r foot", 7, {{0.0f, -0.8f, 0.0f}}},
    };
    // Lies above the two low bytes, which hold the bone's own slot and its parent's.
    constexpr uint32_t kRootMotionBone = 1u << 26;

    constexpr size_t kCount = sizeof(kBones) / sizeof(kBones[0]);
    // Mesh bones are stored sorted by name; parents and palette slots name
    // the sorted places.
    std::array<uint8_t, kCount> slot{};
    // A bone's place is the number of names that sort before it, so the names must differ or two
    // bones would share a place. "bip01" gets 0, "bip01 head" 1 and "root" 8.
    for (size_t i = 0; i < kCount; ++i) {
        for (size_t j = 0; j < kCount; ++j) {
            if (std::strcmp(kBones[j].name, kBones[i].name) < 0) ++slot[i];
        }
    }

    ModelFileElement element;
    element.name = "body";
    // Flag 0x2: "root" is not the first bone of LOD 0, and LODs 1 and 2 have none.
    element.flags = 0x80 | 0x2;
    ModelFileMesh& lod = element.lods[0];
    lod.bones.resize(kCount);
    std::array<std::array<float, 3>, kCount> world{};
    for (size_t i = 0; i < kCount; ++i) {
        const FigureBone& source = kBones[i];
        std::array<float, 3>& at = world[i];
        at = source.local;
        if (source.parent >= 0) {
            // Plain addition is enough because no bone is turned at rest: the head stands at 0.9 +
            // 0 + 0.1 + 0.5 = 1.5, the bottom of its box.
            for (int32_t axis = 0; axis < 3; ++axis) at[axis] += world[source.parent][axis];
        }
        ModelFileBone& bone = lod.bones[slot[i]];
        bone.name = source.name;
        bone.word = static_cast<uint32_t>(slot[i] + 1);
        // Both places are stored plus 1, so a parent byte of 0 means none. The head, at place 1
        // under the spine at 7, gets 0x0802.
        if (source.parent >= 0) bone.word |= static_cast<uint32_t>(slot[source.parent] + 1) << 8;
        if (source.parent < 0) bone.word |= kRootMotionBone;
        // Undoes the reference pose below it, so the two must be changed together.
        bone.offset = model_file_translation(-at[0], -at[1], -at[2]);
        bone.reference = model_file_translation(at[0], at[1], at[2]);
        // Relative to the parent: no rotation, the local offset, then a scale of 1 on each axis.
        bone.rest = {{0, 0, 0, 1, source.local[0], source.local[1], source.local[2], 1, 1, 1}};
    }

    std::vector<ModelFileVertex> vertices;
    // The torso is the spine's whole: the pelvis only carries the spine and
    // the thighs, so a turn's clip can hold it at its own angle.
    add_figure_box(lod, vertices, {{-0.12f, 0.9f, -0.2f}}, {{0.12f, 1.5f, 0.2f}}, slot[3], slot[3], 0);
    add_figure_box(lod, vertices, {{-0.1f, 1.5f, -0.1f}}, {{0.1f, 1.75f, 0.1f}}, slot[4], slot[4], 1);
    // The bottom corners follow the foot and the top ones the thigh, so the leg stretches between
    // the two bones. Its z range is centred on the thigh's -0.12.
    add_figure_box(lod, vertices, {{-0.07f, 0.0f, -0.18f}}, {{0.07f, 0.9f, -0.06f}}, slot[6], slot[5], 2);
    add_figure_box(lod, vertices, {{-0.07f, 0.0f, 0.06f}}, {{0.07f, 0.9f, 0.18f}}, slot[8], slot[7], 2);
    // Copies the vertices into bytes, so it has to come after the last box.
    lod.streams.push_back(model_file_stream_w_d_n(vertices));
    ModelFileSubMesh sub;
    // Four boxes make 96 vertices, 144 indices and 48 triangles.
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(lod.indices.size());
    sub.triangle_count = sub.index_count / 3;
    sub.material.slots[0].in_use = true;
    sub.material.slots[0].name = "walker";
    // One bone a corner: the skinned vertex program with one influence.
    sub.material.dynamic_stream = 1;
    // Set by hand rather than from the vertices: the figure is 1.75 high and reaches 0.12 in x and
    // 0.2 in z, within the half size of 0.25. A larger box needs larger bounds here and below.
    sub.bounds = box_bounds(0.5f, 1.75f, 0.5f);
    lod.sub_meshes.push_back(sub);
    lod.box_transform = model_file_translation(0.0f, 1.75f / 2, 0.0f);
    lod.bounds = box_bounds(0.5f, 1.75f, 0.5f);

    ModelFile file;
    file.elements.push_back(element);
    return file;
}
