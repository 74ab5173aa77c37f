/*
 * Paints the crate's wood texture texel by texel and builds its model by reworking the one
 * crate_model returns. The model's first mesh gets six newly built faces in place of its old
 * vertices and indices, its first sub-mesh gets matching counts, and a lamp and a smoke effect are
 * attached to the bone "crate". The base model must therefore come with at least one element and
 * one sub-mesh.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/scene/x4_light.h"
#include "demo_content/demo_content.h"
#include "model_package/model_package.h"
#include "texture_package/texture_package.h"

// The crate: its texture and its model.
namespace demo_content {

RgbaPixels crate_texture() {
    constexpr uint32_t kSize = 128;
    constexpr uint32_t kFrame = 14;
    // Four boards fill the space inside the frame exactly: 128 - 2 * 14 = 100 = 4 * 25.
    constexpr uint32_t kBoard = 25;
    RgbaPixels picture = RgbaPixels::solid(kSize, kSize, 0xFFB07A40);
    const auto set = [&](uint32_t x, uint32_t y, uint32_t rgb) {
        uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * kSize + x) * 4];
        p[0] = static_cast<uint8_t>(rgb >> 16);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb);
    };
    // Each channel is clamped on its own, so a change never spills into its neighbour: 0x22 is 34,
    // and darkened by 36 it stops at 0.
    const auto shade = [](uint32_t rgb, int amount) {
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const int c = std::max(0, std::min(255, static_cast<int>((rgb >> shift) & 0xFF) + amount));
            out |= static_cast<uint32_t>(c) << shift;
        }
        return out;
    };
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // The distance to the nearest side, 0 at the rim; values 0 to 13 make up the frame.
            const uint32_t edge = std::min({x, y, kSize - 1 - x, kSize - 1 - y});
            if (edge < kFrame) {
                // The frame's battens run along their side, their grain with them.
                const bool across = std::min(y, kSize - 1 - y) < std::min(x, kSize - 1 - x);
                // Corners are split along their diagonal between the two battens, with ties going
                // to the upright one.
                const uint32_t along = across ? x : y;
                const int grain = static_cast<int>((along * 7 + (across ? y : x) * 31) % 13) - 6;
                set(x, y, shade(0x7A4A22, grain + (edge == 0 || edge == kFrame - 1 ? -30 : 0)));
                continue;
            }
            // Boards run across between the frame's battens, a dark joint between each.
            const uint32_t inside = y - kFrame;
            // The frame's texels have already been skipped, so the subtraction above can't wrap
            // below zero. Rows 14 to 113 give boards 0 to 3, with joints at y = 14, 39, 64 and 89.
            const uint32_t board = inside / kBoard;
            const bool joint = inside % kBoard == 0;
            // The remainder of 0 to 10 becomes a shift of -5 to 5, and odd boards are 10 lighter.
            const int grain = static_cast<int>((x * 3 + board * 17 + (x / 9) * (board + 3)) % 11) - 5;
            set(x, y, joint ? 0x4A2C14 : shade(0xB07A40, grain + static_cast<int>(board % 2) * 10));
        }
    }
    // The nails are centred at 7 and 120 on both axes, midway across the battens, and are drawn
    // last so that the wood doesn't cover them.
    for (uint32_t cx : {kFrame / 2, kSize - 1 - kFrame / 2}) {
        for (uint32_t cy : {kFrame / 2, kSize - 1 - kFrame / 2}) {
            for (uint32_t dy = 0; dy < 3; ++dy)
                for (uint32_t dx = 0; dx < 3; ++dx) set(cx - 1 + dx, cy - 1 + dy, 0x303030);
        }
    }
    return picture;
}

ModelFile demo_crate_model() {
    ModelFile file = crate_model();
    ModelFileMesh& mesh = file.elements[0].lods[0];
    std::vector<ModelFileVertex> vertices;
    mesh.indices.clear();
    // Each face is a corner and two edges, ordered so that u cross v points out of the box; for
    // the top, (0, 0, 1) x (1, 0, 0) = (0, 1, 0). A changed face must keep this.
    const struct {
        Vector3 corner, u, v;
    } faces[] = {{{-0.5f, 1.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}},
                 {{-0.5f, 0.0f, -0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                 {{0.5f, 0.0f, -0.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                 {{-0.5f, 0.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
                 {{-0.5f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
                 {{-0.5f, 0.0f, -0.5f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}};
    for (const auto& face : faces) add_room_face(mesh, vertices, face.corner, face.u, face.v, 1.0f);
    // Built only once all the faces have added their vertices.
    mesh.streams = {model_file_stream_d_n(vertices)};
    ModelFileSubMesh& sub = mesh.sub_meshes[0];
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    sub.triangle_count = sub.index_count / 3;
    // The crate casts a shadow.
    for (ModelFileElement& element : file.elements) element.flags |= 0x10;
    std::unique_ptr<X4Light> lamp = X4Light::create(X4Light::kPoint);
    lamp->name.assign("lamp");
    lamp->bone.assign("crate");
    lamp->bone_matrix = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.5f, 0}};
    lamp->color = {1.0f, 0.6f, 0.3f};
    // The cast holds because the lamp was created as kPoint. The pose repeats the bone matrix's
    // offset, half a unit above the lid at y = 1.
    static_cast<X4Light_POINT&>(*lamp).set_pose({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.5f, 0}}, 2.0f);
    // The record is taken from the lamp's present state, so every field must be set before this.
    file.lights = {light_record_bytes(*lamp)};
    ModelFileParticle smoke;
    smoke.name = "smoke";
    smoke.particle = "smoke";
    smoke.bone = "crate";
    smoke.local = model_file_translation(0.0f, 1.0f, 0.0f);
    smoke.size = {{1.0f, 1.0f, 1.0f}};
    file.particles = {smoke};
    return file;
}

}  // namespace demo_content
