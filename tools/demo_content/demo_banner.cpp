/*
 * Builds the banner's model, picture and cloth, the model and the cloth from one shared grid.
 * banner_point gives the positions and banner_triangles the indices for both the drawn mesh and
 * the cloth, and both push their vertices row by row, so an index names the same point in each.
 * Keep that order the same in both loops, or the triangles would join the wrong points.
 */
#include <array>
#include <cstdint>
#include <vector>

#include "demo_content/demo_content.h"
#include "model_package/model_package.h"
#include "physics_package/physics_model_writer.h"
#include "texture_package/texture_package.h"

// The hanging banner: its model, its texture and its cloth.
namespace demo_content {

namespace {

// The banner: a sheet of kBannerColumns x kBannerRows vertices kBannerStep
// apart, its first row along x at the top, 2.3 above the model's origin, the
// others hanging straight down from it in the plane z = 0, seen from +z.
constexpr int kBannerColumns = 8;
// Rows and columns must each be at least 2, because the texture coordinates divide by the count
// minus one.
constexpr int kBannerRows = 8;
constexpr float kBannerStep = 0.2f;
constexpr float kBannerTop = 2.3f;

// Centres the columns on x = 0: half is 0.5 * 0.2 * 7 = 0.7, so they run from -0.7 to 0.7, while
// the rows go from 2.3 down to 2.3 - 1.4 = 0.9.
Vector3 banner_point(int row, int column) {
    const float half = 0.5f * kBannerStep * static_cast<float>(kBannerColumns - 1);
    return {kBannerStep * static_cast<float>(column) - half,
            kBannerTop - kBannerStep * static_cast<float>(row), 0.0f};
}

// Splits each of the 7 x 7 cells into two triangles, 98 in all. The first cell gives {0, 1, 8} and
// {1, 9, 8}, where 8 lies right below 0. Swapping two corners would turn a triangle's facing
// round.
std::vector<std::array<uint32_t, 3>> banner_triangles() {
    std::vector<std::array<uint32_t, 3>> triangles;
    for (int row = 0; row + 1 < kBannerRows; ++row) {
        for (int column = 0; column + 1 < kBannerColumns; ++column) {
            const auto a = static_cast<uint32_t>(row * kBannerColumns + column);
            const auto b = a + static_cast<uint32_t>(kBannerColumns);
            triangles.push_back({a, a + 1, b});
            triangles.push_back({a + 1, b + 1, b});
        }
    }
    return triangles;
}

}  // namespace

ModelFile banner_model() {
    ModelFile file;
    file.header_word = 1;
    ModelFileElement element;
    element.name = "banner";
    element.flags = 0x80 | 0x2;
    // A reference into the element, so the mesh must be complete before the element is copied into
    // the file at the end.
    ModelFileMesh& mesh = element.lods[0];
    std::vector<ModelFileVertex> vertices;
    for (int row = 0; row < kBannerRows; ++row) {
        for (int column = 0; column < kBannerColumns; ++column) {
            const Vector3 at = banner_point(row, column);
            ModelFileVertex vertex;
            vertex.position = {{at.x, at.y, at.z}};
            vertex.normal = {{0.0f, 0.0f, 1.0f}};
            vertex.uv = {{static_cast<float>(column) / (kBannerColumns - 1),
                          static_cast<float>(row) / (kBannerRows - 1)}};
            vertices.push_back(vertex);
        }
    }
    for (const auto& triangle : banner_triangles())
        mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
    mesh.streams.push_back(model_file_stream_d_n(vertices));
    const float reach = kBannerStep * static_cast<float>(kBannerRows - 1);
    const float half_width = 0.5f * kBannerStep * static_cast<float>(kBannerColumns - 1);
    ModelFileBounds bounds;
    // The depth is the full 1.4 height, not half of it: the sheet hangs from its top row, so its
    // lower edge can swing out that far to either side.
    bounds.half_size = {{half_width, reach / 2.0f, reach}};
    // Three unit axes followed by the box's centre, at y = 2.3 - 0.7 = 1.6.
    bounds.vectors = {
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, kBannerTop - reach / 2.0f, 0.0f}};
    ModelFileSubMesh sub;
    // One sub-mesh covers the whole mesh: 64 vertices, 294 indices and 98 triangles.
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    sub.triangle_count = sub.index_count / 3;
    sub.material.slots[0].in_use = true;
    sub.material.slots[0].name = "banner";
    sub.bounds = bounds;
    mesh.sub_meshes.push_back(sub);
    mesh.box_transform = model_file_translation(0.0f, kBannerTop - reach / 2.0f, 0.0f);
    mesh.bounds = bounds;
    file.elements.push_back(element);
    return file;
}

RgbaPixels banner_texture() {
    RgbaPixels picture = RgbaPixels::solid(32, 32, 0xFF207040);
    // The band takes 8 of the 32 rows, with 12 left above and 12 below. Only three of each texel's
    // four bytes are written, so the alpha of the solid fill stays.
    for (uint32_t y = 12; y < 20; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            p[0] = 0x60;
            p[1] = 0xA0;
            p[2] = 0x70;
        }
    }
    return picture;
}

PhysicsModelWriter banner_physics() {
    PhysicsModelWriter banner;
    PhysicsRigitFixture cloth;
    cloth.type = 5;         // cloth
    cloth.flags = 1u << 8;  // cloth
    cloth.name = "banner";
    cloth.group = 4;  // "Dynamic"
    cloth.materials = {"default"};
    constexpr uint32_t kAttached = 1u << 0;
    for (int row = 0; row < kBannerRows; ++row) {
        for (int column = 0; column < kBannerColumns; ++column) {
            const Vector3 at = banner_point(row, column);
            PhysicsRigitFixture::ClothVertex vertex{};
            vertex.x = at.x;
            vertex.y = at.y;
            vertex.z = at.z;
            // The same formula as in the model's vertices, so that the picture sits alike on the
            // cloth and on the mesh.
            vertex.render = {static_cast<float>(column) / (kBannerColumns - 1),
                             static_cast<float>(row) / (kBannerRows - 1), 0.0f, 0.0f};
            // Row 0 is the top of the sheet: its 8 vertices are held and the other 56 are free.
            vertex.flags = row == 0 ? kAttached : 0u;
            cloth.cloth_vertices.push_back(vertex);
        }
    }
    cloth.cloth_triangles = banner_triangles();
    banner.rigits.push_back(cloth);
    return banner;
}

}  // namespace demo_content
