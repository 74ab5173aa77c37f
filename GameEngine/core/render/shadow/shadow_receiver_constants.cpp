/*
 * Packs a fitted shadow frame into shader constants for drawing receivers. The splits' tile
 * places, normal offsets and biased depths are gathered first, then shared out: the pixel shader
 * gets the depth side and the light, the vertex shader the places, the offsets and the
 * object-to-light matrix. The frame must already be fitted, since its values are read as they
 * stand.
 */
#include "core/render/shadow/shadow_receiver_constants.h"

#include <algorithm>

#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shadow/shadow_constants.h"
#include "core/render/shadow/shadow_frame.h"

ShadowSplitConstants shadow_split_constants(const ShadowFrame& frame) {
    using namespace shadow_slots;
    ShadowSplitConstants out{};
    float offsets[4] = {};
    // Clamped to the rows there are; with a count of 2, lanes 2 and 3 stay zero.
    const int32_t splits = std::clamp(frame.split_count, 0, ShadowFrame::kSplitCount);
    // A register a field (a matrix column), a split a lane (a row).
    for (int32_t k = 0; k < splits; ++k) {
        const ShadowSplit& split = frame.splits[k];
        out.places.m[k][kPlaceScaleU] = split.light_to_tile.x;
        out.places.m[k][kPlaceScaleV] = split.light_to_tile.y;
        out.places.m[k][kPlaceOffsetU] = split.light_to_tile.z;
        out.places.m[k][kPlaceOffsetV] = split.light_to_tile.w;
        offsets[k] = split.normal_offset;
        // The bias is taken off the offset, so a receiver's z * scale + offset comes out slightly
        // nearer the light than the surface drawn there, which keeps it from shadowing itself.
        out.depths.m[k][kDepthOffsets] = frame.depth_offset - frame.split_depth_bias[k];
    }
    out.normal_offsets = {offsets[0], offsets[1], offsets[2], offsets[3]};
    // One depth range serves all splits, so the scale fills lane 0 alone.
    out.depths.m[0][kDepthScale] = frame.depth_scale;
    return out;
}

void set_receiver_shadow_constants(const ShadowFrame& frame, const ShadowReceiverLight& light,
                                   const Matrix4x3& mesh_world, ShaderObject* vertex, ShaderObject* pixel) {
    using namespace shadow_slots;
    const ShadowSplitConstants splits = shadow_split_constants(frame);
    if (pixel) {
        set_shader_constant(pixel, kParams.variable, light.strength, 0.0f, 1.0f, 2.0f);
        const Vector3& d = light.direction;
        set_shader_constant(pixel, kVarShadowLightDirection, -d.x, -d.y, -d.z, 0.0f);
        const float* depths = frame.split_distances;
        // Entry 0, where the first split begins, is left out; these are the four far ends.
        set_shader_constant(pixel, kSplitDepths.variable, depths[1], depths[2], depths[3], depths[4]);
        if (VertexData* c = pixel->constant(kSplitDepthMap.variable))
            c->set_matrix(splits.depths, kMatrixPlain);
    }
    if (!vertex) return;
    if (VertexData* c = vertex->constant(kLightSpace.variable)) {
        // Starts as object to world and is multiplied in place.
        Matrix4x3 object_to_light = mesh_world;
        matrix4x3_multiply(frame.world_to_light, object_to_light);
        Matrix4 matrix;
        matrix4_from_4x3(matrix, object_to_light);
        c->set_matrix(matrix, kMatrixPlain);
    }
    if (VertexData* c = vertex->constant(kSplitPlaces.variable)) c->set_matrix(splits.places, kMatrixPlain);
    const Vector4& offsets = splits.normal_offsets;
    set_shader_constant(vertex, kNormalOffsets.variable, offsets.x, offsets.y, offsets.z, offsets.w);
}

void set_unshadowed_constants(ShaderObject* pixel) {
    set_shader_constant(pixel, shadow_slots::kParams.variable, 0.0f, 0.0f, 1.0f, 0.0f);
}
