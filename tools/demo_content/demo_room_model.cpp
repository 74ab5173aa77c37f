#include <cstdint>
#include <vector>

#include "demo_content/demo_content.h"
#include "model_package/model_package.h"
#include "texture_package/texture_package.h"

// The room's floor and walls: their model and texture.
namespace demo_content {

void add_room_face(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3& corner,
                   const Vector3& u, const Vector3& v, float repeat) {
    const Vector3 normal = vec3_scaled(vec3_cross(u, v), 1.0f / vec3_length(vec3_cross(u, v)));
    const auto first = static_cast<uint32_t>(vertices.size());
    const float su = vec3_length(u) / repeat;
    const float sv = vec3_length(v) / repeat;
    const Vector3 corners[4] = {corner, vec3_add(corner, u), vec3_add(vec3_add(corner, u), v),
                                vec3_add(corner, v)};
    const float uvs[4][2] = {{0.0f, 0.0f}, {su, 0.0f}, {su, sv}, {0.0f, sv}};
    for (int i = 0; i < 4; ++i) {
        ModelFileVertex vertex;
        vertex.position = {{corners[i].x, corners[i].y, corners[i].z}};
        vertex.normal = {{normal.x, normal.y, normal.z}};
        vertex.uv = {{uvs[i][0], uvs[i][1]}};
        vertices.push_back(vertex);
    }
    for (uint32_t index : {0u, 2u, 1u, 0u, 3u, 2u}) mesh.indices.push_back(first + index);
}

ModelFile room_model() {
    ModelFile file;
    file.header_word = 1;
    ModelFileElement element;
    element.name = "room";
    element.flags = 0x80 | 0x2;
    ModelFileMesh& mesh = element.lods[0];
    std::vector<ModelFileVertex> vertices;
    add_room_face(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 12.0f}, {25.0f, 0.0f, 0.0f});
    add_room_face(mesh, vertices, {15.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 12.0f}, {0.0f, 2.5f, 0.0f});
    add_room_face(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {25.0f, 0.0f, 0.0f}, {0.0f, 2.5f, 0.0f});
    add_room_face(mesh, vertices, {-10.0f, 0.0f, 6.0f}, {0.0f, 2.5f, 0.0f}, {25.0f, 0.0f, 0.0f});
    add_room_face(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {0.0f, 2.5f, 0.0f}, {0.0f, 0.0f, 12.0f});
    mesh.streams.push_back(model_file_stream_d_n(vertices));
    ModelFileBounds bounds;
    bounds.half_size = {{12.5f, 1.25f, 6.0f}};
    bounds.vectors = {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.5f, 1.25f, 0.0f}};
    ModelFileSubMesh sub;
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    sub.triangle_count = sub.index_count / 3;
    sub.material.slots[0].in_use = true;
    sub.material.slots[0].name = "room";
    sub.bounds = bounds;
    mesh.sub_meshes.push_back(sub);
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
