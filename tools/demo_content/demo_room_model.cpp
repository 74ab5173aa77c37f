#include <algorithm>
#include <cstdint>
#include <vector>

#include "demo_content/demo_content.h"
#include "model_package/model_package.h"
#include "texture_package/texture_package.h"

// The room's floor and walls: their model and texture.
namespace demo_content {

namespace {

// One quad: its corner, its two sides, the texture coordinates at its corner
// and the repeats its sides take, and the face's unit normal.
void add_quad(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3 (&corners)[4],
              const float (&uvs)[4][2], const Vector3& normal) {
    const auto first = static_cast<uint32_t>(vertices.size());
    for (int i = 0; i < 4; ++i) {
        ModelFileVertex vertex;
        vertex.position = {{corners[i].x, corners[i].y, corners[i].z}};
        vertex.normal = {{normal.x, normal.y, normal.z}};
        vertex.uv = {{uvs[i][0], uvs[i][1]}};
        vertices.push_back(vertex);
    }
    for (uint32_t index : {0u, 2u, 1u, 0u, 3u, 2u}) mesh.indices.push_back(first + index);
}

Vector3 unit_normal(const Vector3& u, const Vector3& v) {
    return vec3_scaled(vec3_cross(u, v), 1.0f / vec3_length(vec3_cross(u, v)));
}

// A box with the world's axes around the given points, at least `thickness`
// through on each axis.
ModelFileBounds bounds_around(const Vector3* points, int count, float thickness) {
    Vector3 least = points[0];
    Vector3 most = points[0];
    for (int i = 1; i < count; ++i) {
        least = {std::min(least.x, points[i].x), std::min(least.y, points[i].y),
                 std::min(least.z, points[i].z)};
        most = {std::max(most.x, points[i].x), std::max(most.y, points[i].y), std::max(most.z, points[i].z)};
    }
    ModelFileBounds bounds;
    bounds.half_size = {{std::max((most.x - least.x) * 0.5f, thickness * 0.5f),
                         std::max((most.y - least.y) * 0.5f, thickness * 0.5f),
                         std::max((most.z - least.z) * 0.5f, thickness * 0.5f)}};
    bounds.vectors = {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, (least.x + most.x) * 0.5f,
                       (least.y + most.y) * 0.5f, (least.z + most.z) * 0.5f}};
    return bounds;
}

// A face of the room cut into `cuts_u` by `cuts_v` pieces, each a sub-mesh
// of the texture "room" with its own box: a receiver of shadows is drawn
// with the shadow atlas only where a caster's shadow can reach it, so a
// room in pieces reads the atlas only near its casters. The pieces' corners
// and texture coordinates are the whole face's at the same places.
void add_room_pieces(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3& corner,
                     const Vector3& u, const Vector3& v, int cuts_u, int cuts_v) {
    constexpr float kRepeat = 2.0f;
    const Vector3 normal = unit_normal(u, v);
    const float su = vec3_length(u) / kRepeat;
    const float sv = vec3_length(v) / kRepeat;
    const auto point = [&](int i, int j) {
        return vec3_add(vec3_add(corner, vec3_scaled(u, static_cast<float>(i) / static_cast<float>(cuts_u))),
                        vec3_scaled(v, static_cast<float>(j) / static_cast<float>(cuts_v)));
    };
    const auto along = [](float repeats, int i, int cuts) {
        return repeats * static_cast<float>(i) / static_cast<float>(cuts);
    };
    for (int i = 0; i < cuts_u; ++i) {
        for (int j = 0; j < cuts_v; ++j) {
            ModelFileSubMesh sub;
            sub.first_index = static_cast<int32_t>(mesh.indices.size());
            const Vector3 corners[4] = {point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)};
            const float uvs[4][2] = {{along(su, i, cuts_u), along(sv, j, cuts_v)},
                                     {along(su, i + 1, cuts_u), along(sv, j, cuts_v)},
                                     {along(su, i + 1, cuts_u), along(sv, j + 1, cuts_v)},
                                     {along(su, i, cuts_u), along(sv, j + 1, cuts_v)}};
            add_quad(mesh, vertices, corners, uvs, normal);
            sub.index_count = static_cast<int32_t>(mesh.indices.size()) - sub.first_index;
            sub.triangle_count = sub.index_count / 3;
            sub.material.slots[0].in_use = true;
            sub.material.slots[0].name = "room";
            sub.bounds = bounds_around(corners, 4, 0.02f);
            mesh.sub_meshes.push_back(sub);
        }
    }
}

}  // namespace

void add_room_face(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3& corner,
                   const Vector3& u, const Vector3& v, float repeat) {
    const float su = vec3_length(u) / repeat;
    const float sv = vec3_length(v) / repeat;
    const Vector3 corners[4] = {corner, vec3_add(corner, u), vec3_add(vec3_add(corner, u), v),
                                vec3_add(corner, v)};
    const float uvs[4][2] = {{0.0f, 0.0f}, {su, 0.0f}, {su, sv}, {0.0f, sv}};
    add_quad(mesh, vertices, corners, uvs, unit_normal(u, v));
}

ModelFile room_model() {
    ModelFile file;
    file.header_word = 1;
    ModelFileElement element;
    element.name = "room";
    element.flags = 0x80 | 0x2;
    ModelFileMesh& mesh = element.lods[0];
    std::vector<ModelFileVertex> vertices;
    // The floor in 4 by 6 pieces of 3 by about 4.2 units, each wall cut where
    // the floor is, so that pieces meet only at their corners.
    add_room_pieces(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 12.0f}, {25.0f, 0.0f, 0.0f}, 4, 6);
    add_room_pieces(mesh, vertices, {15.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 12.0f}, {0.0f, 2.5f, 0.0f}, 4, 1);
    add_room_pieces(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {25.0f, 0.0f, 0.0f}, {0.0f, 2.5f, 0.0f}, 6, 1);
    add_room_pieces(mesh, vertices, {-10.0f, 0.0f, 6.0f}, {0.0f, 2.5f, 0.0f}, {25.0f, 0.0f, 0.0f}, 1, 6);
    add_room_pieces(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {0.0f, 2.5f, 0.0f}, {0.0f, 0.0f, 12.0f}, 1, 4);
    mesh.streams.push_back(model_file_stream_d_n(vertices));
    // Every piece's draw spans the one stream.
    for (ModelFileSubMesh& sub : mesh.sub_meshes) sub.vertex_count = static_cast<int32_t>(vertices.size());
    ModelFileBounds bounds;
    bounds.half_size = {{12.5f, 1.25f, 6.0f}};
    bounds.vectors = {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.5f, 1.25f, 0.0f}};
    mesh.box_transform = model_file_translation(2.5f, 1.25f, 0.0f);
    mesh.bounds = bounds;
    file.elements.push_back(element);
    return file;
}

RgbaPixels room_texture() {
    RgbaPixels picture = RgbaPixels::solid(64, 64, 0xFFB09870);
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (x % 32 > 1 && y % 32 > 1) continue;
            uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            p[0] = 0x60;
            p[1] = 0x54;
            p[2] = 0x40;
        }
    }
    return picture;
}

}  // namespace demo_content
