/*
 * Collects coloured, textured triangles in one dynamic vertex buffer and draws them in as few
 * calls as their sources allow. Particles, overlay images and still-frame quads are turned into
 * six-vertex quads on the CPU and pass through add_triangles, which extends the pending run while
 * its source matches and otherwise flushes it first. The pending run is the vertices from start to
 * end, and flush picks the material, texture-state or plain setup for it. The batch keeps bare
 * pointers to that source, so the caller's material or state must outlive the run.
 */
#include "core/render/frame/batch_renderer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/math_constants.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/shaders/shader_globals.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Byte offsets inside a vertex of format 18; the normal (12..23) is not written.
constexpr int32_t kPositionOffset = 0;
constexpr int32_t kColorOffset = 24;
// Two floats each: the first set fills bytes 28 to 35, the second starts right behind it at 36.
constexpr int32_t kUv0Offset = 28;
constexpr int32_t kUv1Offset = 36;

// Two separate triangles per quad, since the batch draws without an index buffer.
constexpr int32_t kVerticesPerParticle = 6;
// Overlay quads of items narrower than this aspect are not widened.
constexpr float kWideAspect = 1.34f;
// The virtual screen the overlay's items are placed on.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;
// Filter classes of the texture binding.
constexpr int32_t kFilterMaterial = 0;
constexpr int32_t kFilterOverlay = 16;
// The overlay pixel shaders: a single texture, then with a mask, per mode.
constexpr int32_t kOverlayShaderMode1 = 26;
constexpr int32_t kOverlayShaderMode1Mask = 28;
constexpr int32_t kOverlayShaderMode2 = 27;
constexpr int32_t kOverlayShaderMode2Mask = 29;

// Copies bytes instead of storing through a float pointer, so the target needs no particular
// alignment or type.
void put_floats(uint8_t* at, const float* values, int32_t count) {
    std::memcpy(at, values, sizeof(float) * static_cast<size_t>(count));
}

Vector3 negate(const Vector3& v) {
    return {-v.x, -v.y, -v.z};
}
// A zero-length vector is divided by 1.
Vector3 normalise(const Vector3& v) {
    // A zero vector therefore comes back as zero, not as NaN, and a billboard built from it
    // collapses to no area.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return vec3_scaled(v, 1.0f / (length > 0.0f ? length : 1.0f));
}

// A colour with min(1, alpha) x 255 in the top byte.
uint32_t color_with_alpha(const Vector3& color, float alpha) {
    // Clamps to 0..1 before the cast, because a negative or larger value would spill out of the
    // top byte. The product is truncated: alpha 0.5 gives 127.5 and so 0x7F.
    float a = alpha < 1.0f ? alpha : 1.0f;
    if (!(a > 0.0f)) a = 0.0f;
    return color_to_rgb(color) | (static_cast<uint32_t>(a * 255.0f) << 24);
}

// An opaque half grey (each colour byte 0x7F or 0x80), which the doubled
// modulation of the overlay's images turns into 1 within a level.
bool is_neutral_grey(uint32_t color) {
    // The alpha must be exactly 0xFF, as the quad's own alpha could otherwise not be ignored.
    // Doubling 0x7F gives 254 and doubling 0x80 gives 256, held to 255, hence both are accepted.
    if ((color >> 24) != 0xFF) return false;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t channel = (color >> shift) & 0xFF;
        if (channel != 0x7F && channel != 0x80) return false;
    }
    return true;
}

void set_stage(RenderStateCache& cache, int32_t stage, uint32_t color_op, uint32_t color_arg1,
               uint32_t color_arg2, uint32_t alpha_op, uint32_t alpha_arg1, uint32_t alpha_arg2) {
    cache.set_texture_stage_state(stage, platform::kTssColorOp, color_op);
    cache.set_texture_stage_state(stage, platform::kTssColorArg1, color_arg1);
    cache.set_texture_stage_state(stage, platform::kTssColorArg2, color_arg2);
    cache.set_texture_stage_state(stage, platform::kTssAlphaOp, alpha_op);
    cache.set_texture_stage_state(stage, platform::kTssAlphaArg1, alpha_arg1);
    cache.set_texture_stage_state(stage, platform::kTssAlphaArg2, alpha_arg2);
}

void disable_stage(RenderStateCache& cache, int32_t stage) {
    cache.set_texture_stage_state(stage, platform::kTssColorOp, platform::kTopDisable);
    cache.set_texture_stage_state(stage, platform::kTssAlphaOp, platform::kTopDisable);
}

// The owner of a pass state clears a group's applied flag when it changes its mode.
void set_pass(PassState& pass, int32_t alpha_mode, int32_t blend_mode, int32_t fog_mode,
              int32_t depth_function) {
    // Each mode is stored together with a cleared applied flag. A mode changed without clearing
    // its flag would be taken as already set on the device.
    pass.alpha_mode = alpha_mode;
    pass.alpha_applied = 0;
    pass.blend_mode = blend_mode;
    pass.blend_applied = 0;
    pass.fog_mode = fog_mode;
    pass.fog_applied = 0;
    pass.depth_function = depth_function;
    pass.depth_applied = 0;
}

// A null reference counts as not in use, so callers can pass an optional mask straight in.
bool texture_in_use(const TextureRef* texture) {
    return texture && texture->in_use;
}

// Null means there is nothing to sample, whether the reference is missing, out of use or without a
// handler. The mask decisions below rest on this.
DXTextureHandler* handler_of(const TextureRef* texture) {
    return texture_in_use(texture) ? texture->current_handler() : nullptr;
}

// Maps virtual pixels to clip space for row vectors, with the translation in the last row. x 0
// goes to -1 and x 1024 to 1, while y 0 goes to 1 and y 768 to -1, which turns y downwards.
OverlayTransforms make_overlay_transforms() {
    const Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    OverlayTransforms transforms = {identity, identity, identity};
    Matrix4& p = transforms.projection;
    p.m[0][0] = 2.0f / 1024.0f;
    p.m[1][1] = -2.0f / 768.0f;
    p.m[3][0] = -1.0f;
    p.m[3][1] = 1.0f;
    return transforms;
}

}  // namespace

// Built on the first call and shared from then on, so the returned reference stays valid for later
// callers.
const OverlayTransforms& overlay_transforms() {
    static const OverlayTransforms transforms = make_overlay_transforms();
    return transforms;
}

// Two states are equal when drawing them needs the same device setup. Textures are compared by
// their current handler, not by the TextureRef address, so two references to one handler still
// batch together. Two textures out of use match each other, even if one is null.
bool batch_texture_states_equal(const BatchTextureState& a, const BatchTextureState& b) {
    if (a.mode != b.mode || a.parameter != b.parameter || a.blended != b.blended) return false;
    if (a.first_flags != b.first_flags || a.second_flags != b.second_flags) return false;
    const TextureRef* pairs[2][2] = {{a.first, b.first}, {a.second, b.second}};
    for (const auto& pair : pairs) {
        const bool used_a = texture_in_use(pair[0]);
        const bool used_b = texture_in_use(pair[1]);
        if (used_a != used_b) return false;
        if (used_a && pair[0]->current_handler() != pair[1]->current_handler()) return false;
    }
    return true;
}

// Creates the buffer on first use or after a release. The counters are reset beforehand, because
// start and end would otherwise point into storage that no longer exists. Without a host or a
// device it returns false and a later call tries again.
bool DynamicBatch::ensure_buffer() {
    if (vertex_buffer.held()) return true;
    release();
    platform::GfxDevice* device = host_ ? host_->state_cache().device() : nullptr;
    if (!device) return false;
    return vertex_buffer.allocate_vertex_buffer(kCapacity, *device, kVertexStride, kVertexFormat,
                                                kGpuBufferDynamic);
}

// Compares with the pending run's source. Two null materials match, as do two null states, so
// plain runs can be joined; a null against a non-null does not match.
bool DynamicBatch::same_source(const BatchMaterial* other_material,
                               const BatchTextureState* other_state) const {
    const bool same_material =
        material == other_material || (material && other_material && material->same_texture(*other_material));
    const bool same_state =
        texture_state == other_state ||
        (texture_state && other_state && batch_texture_states_equal(*texture_state, *other_state));
    return same_material && same_state;
}

// Adds the vertices to the pending run or begins a new one, and returns false when they were not
// added. Positions, colours and coordinates are copied into the buffer, but new_material and
// new_state are kept as pointers until the run is drawn.
bool DynamicBatch::add_triangles(const Vector2* uv0, const Vector2* uv1, const Vector3* positions,
                                 int32_t count, const uint32_t* colors, int32_t color_count,
                                 BatchMaterial* new_material, const BatchTextureState* new_state) {
    if (!ensure_buffer()) return false;
    if (count > kCapacity) return false;
    if (count <= 0 || !positions) return false;

    // Appending needs the same primitive kind, no flush request, the same source and enough room.
    // If room alone is missing, the request is set and the branch below draws the run first.
    bool append = false;
    if ((kind == kKindNone || kind == kKindTriangles) && !(flags & kFlushRequest) &&
        same_source(new_material, new_state)) {
        if (kCapacity - end < count) {
            flags |= kFlushRequest;
        } else {
            flags &= ~kFlushRequest;
            append = true;
        }
    }

    // No-overwrite promises the device that vertices handed to earlier draws stay untouched, so it
    // need not wait. That holds because writing starts at end, behind everything already drawn.
    uint32_t lock_flags = platform::kLockNoOverwrite;
    if (!append) {
        // The old run has to be drawn before its source is replaced further down. Flushing leaves
        // end where it was, so the room left can be measured afterwards.
        const bool flushed = flush();
        flags &= ~kFlushRequest;
        // A new run goes after the drawn vertices while they leave room: no
        // draw reads there, and the buffer keeps its storage. Only a run that
        // does not fit (or an empty batch) starts at 0 in a discarded buffer.
        const bool fits = end > 0 && kCapacity - end >= count;
        // With room for 100 vertices and end at 90, a run of 6 starts at 90, while a run of 12
        // starts at 0 in discarded storage. A failed flush also goes back to 0, which drops the
        // undrawn run.
        if (!flushed || !fits) end = 0;
        start = end;
        if (!flushed) return false;
        if (!fits) lock_flags = platform::kLockDiscard;
    }
    // A new run counts as neutral grey until one of its vertices says otherwise.
    if (start == end) neutral_grey_run_ = true;
    // Only the vertices written are locked, so the device sends only those.
    uint8_t* bytes =
        static_cast<uint8_t*>(vertex_buffer.lock_range(lock_flags, static_cast<uint32_t>(end * kVertexStride),
                                                       static_cast<uint32_t>(count * kVertexStride)));
    // The counters and the source have not been advanced yet, so a failed lock adds nothing and a
    // run that was being extended stays pending as it was.
    if (!bytes) return log_error("Can't lock the dynamic batch's vertex buffer");

    for (int32_t i = 0; i < count; ++i) {
        uint8_t* vertex = bytes + static_cast<size_t>(i) * kVertexStride;
        const float position[3] = {positions[i].x, positions[i].y, positions[i].z};
        put_floats(vertex + kPositionOffset, position, 3);
        uint32_t color = 0xFFFFFFFFu;
        // A colour list shorter than the vertices repeats its last entry, so a single colour
        // paints a whole quad. Without a list the vertices are opaque white.
        if (colors && color_count > 0) color = colors[i < color_count ? i : color_count - 1];
        std::memcpy(vertex + kColorOffset, &color, sizeof(color));
        // One other colour clears the flag for the whole run, since the texture stages are set
        // once per run and not per quad.
        neutral_grey_run_ = neutral_grey_run_ && is_neutral_grey(color);
        if (uv0) {
            const float uv[2] = {uv0[i].x, uv0[i].y};
            put_floats(vertex + kUv0Offset, uv, 2);
        }
        // A null set leaves its bytes in the vertex unwritten. Particles pass no second set, which
        // works because the material setup points both stages at set 0.
        if (uv1) {
            const float uv[2] = {uv1[i].x, uv1[i].y};
            put_floats(vertex + kUv1Offset, uv, 2);
        }
    }
    end += count;
    vertex_buffer.unlock();
    // Recorded after the flush above, which needed the previous source and clears both pointers
    // when it draws.
    material = new_material;
    texture_state = new_state;
    kind = kKindTriangles;
    return true;
}

// The buffer is made first: making it resets the flags, which would lose
// the mode just set.
bool DynamicBatch::set_2d_mode(bool on) {
    if (!ensure_buffer()) return false;
    // The pending run must be drawn before the bit changes, because setup_common reads the bit at
    // draw time and would give the old vertices the new mode's transforms.
    if (on != ((flags & k2dMode) != 0)) request_flush();
    if (on) {
        flags |= k2dMode;
    } else {
        flags &= ~k2dMode;
    }
    return true;
}

// Expands the live particles into camera-facing or direction-aligned quads, six vertices each, and
// adds them as one run. It returns false when no particle is live or when they exceed the buffer.
bool DynamicBatch::add_particles(const DynamicArray<ParticleBillboard>& particles, int32_t orientation,
                                 BatchMaterial* new_material, bool is_2d) {
    if (!set_2d_mode(is_2d)) return false;

    // Counted first so that the arrays get their exact size and the capacity check comes before
    // any allocation.
    int32_t live = 0;
    for (const ParticleBillboard& particle : particles) {
        if (particle.live) ++live;
    }
    if (live == 0) return false;
    // More than the buffer holds is refused before any room is taken for it.
    if (live > kCapacity / kVerticesPerParticle) return false;

    // In 2D, or without a host, the identity stands in for the camera: it sits at the origin and
    // forward is (0, 0, 1).
    Matrix3x3 basis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Vector3 camera_position = {0.0f, 0.0f, 0.0f};
    if (!is_2d && host_) {
        // The rows of the inverse view hold the camera's axes in world space, and its last row
        // holds the camera's position.
        const Matrix4& pose = host_->shader_globals().inverse_view;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) basis.m[row][column] = pose.m[row][column];
        }
        camera_position = {pose.m[3][0], pose.m[3][1], pose.m[3][2]};
    }
    const Vector3 forward = {basis.m[2][0], basis.m[2][1], basis.m[2][2]};

    const int32_t vertex_count = live * kVerticesPerParticle;
    std::vector<Vector3> positions(static_cast<size_t>(vertex_count));
    std::vector<uint32_t> colors(static_cast<size_t>(vertex_count));
    std::vector<Vector2> uvs(static_cast<size_t>(vertex_count));

    // Factors for across and along. They run from -1 to 1, so width and length are half extents: a
    // width of 2 makes a quad 4 units wide.
    static const float kCorners[kVerticesPerParticle][2] = {{-1, -1}, {-1, 1}, {1, -1},
                                                            {1, 1},   {1, -1}, {-1, 1}};
    // Goes with kCorners entry by entry: corner (-1, -1) shows (1, 1) and corner (1, 1) shows (0,
    // 0). Reordering one table without the other would scramble the image.
    static const float kUvs[kVerticesPerParticle][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}};

    int32_t at = 0;
    for (const ParticleBillboard& p : particles) {
        if (!p.live) continue;
        Vector3 along = {0.0f, 0.0f, 0.0f};
        Vector3 across = {0.0f, 0.0f, 0.0f};
        switch (orientation) {
            // The direction is given in camera axes and turned into world space. The cross product
            // is not normalised, so the quad narrows as the direction tips towards the view axis.
            case kOrientDirected: {
                Vector3 d = p.direction;
                vec3_transform_matrix3(d, basis);
                along = vec3_scaled(d, p.length);
                across = vec3_scaled(vec3_cross(negate(d), forward), p.width);
                break;
            }
            case kOrientFacing: {
                // t runs from the camera to the particle, and (t.z, 0, -t.x) is perpendicular to
                // it without a y part, which keeps the quad from rolling. Straight above or below
                // the camera that vector is zero and the quad has no area.
                const Vector3 t = normalise(vec3_sub(p.center, camera_position));
                const Vector3 s = normalise({t.z, 0.0f, -t.x});
                along = vec3_scaled(vec3_cross(t, s), p.length);
                across = vec3_scaled(s, p.width);
                break;
            }
            case kOrientMotion:
            case kOrientMotionAlt: {
                // The velocity is used in world space as it is, without the basis. Normalising
                // across keeps the full width at any slope, but a particle at rest or moving
                // exactly along the view axis gets a quad without area.
                const Vector3 n = normalise(negate(p.velocity));
                along = vec3_scaled(n, p.length);
                across = vec3_scaled(normalise(vec3_cross(negate(n), forward)), p.width);
                break;
            }
            case kOrientDirectionFrame: {
                // The direction and its perpendicular in the xy plane, both
                // carried into the camera basis.
                Vector3 d = p.direction;
                Vector3 perpendicular = {-p.direction.y, p.direction.x, 0.0f};
                vec3_transform_matrix3(d, basis);
                vec3_transform_matrix3(perpendicular, basis);
                // Here the direction spreads the width and its perpendicular the length, the
                // reverse of the directed case. The minus sign decides which way up the texture
                // lies.
                across = vec3_scaled(d, p.width);
                along = vec3_scaled(perpendicular, -p.length);
                break;
            }
            case kOrientUpright: {
                // Each particle's own direction gives its along vector, so no
                // particle depends on the one before it.
                Vector3 d = p.direction;
                vec3_transform_matrix3(d, basis);
                along = vec3_scaled(d, p.length);
                // Crossing with the world's y axis keeps across horizontal. For a direction
                // parallel to y the result is zero and the quad has no area.
                across = normalise(vec3_cross(negate(along), {0.0f, 1.0f, 0.0f}));
                break;
            }
            // An unknown orientation leaves both vectors zero: the six vertices fall on the
            // centre, cover nothing, but still use their room in the buffer.
            default:
                break;
        }

        const uint32_t color = color_with_alpha(p.color, p.alpha);
        for (int32_t k = 0; k < kVerticesPerParticle; ++k, ++at) {
            const float a = kCorners[k][0];
            const float b = kCorners[k][1];
            Vector3 position = vec3_add(p.center, vec3_add(vec3_scaled(along, b), vec3_scaled(across, a)));
            // In 2D a particle unit is 100 virtual pixels and y points up, so (5.12, 3.84) lands
            // in the middle of the screen at (512, 384).
            if (is_2d) position = {position.x * 100.0f, 768.0f - position.y * 100.0f, 0.0f};
            positions[at] = position;
            // Scale before offset, so a scale of 0.5 with an offset of 0.5 shows the range 0.5 to
            // 1 of the texture.
            uvs[at] = {kUvs[k][0] * p.texture_scale.x + p.texture_offset.x,
                       kUvs[k][1] * p.texture_scale.y + p.texture_offset.y};
            colors[at] = color;
        }
    }

    // The local arrays are copied before they go, while the material is kept by pointer. With no
    // texture state, flush takes the material setup, or the plain one when the material is null.
    add_triangles(uvs.data(), nullptr, positions.data(), vertex_count, colors.data(), vertex_count,
                  new_material, nullptr);
    return true;
}

namespace {

// Where a rectangle of an overlay quad lands: the quad's size, its transform
// and offset, turned about the pivot (widened on wide screens) and placed.
struct QuadPlacement {
    Vector2 position = {0.0f, 0.0f};
    Vector2 size = {1.0f, 1.0f};
    float angle = 0.0f;
    // In virtual pixels from the quad's own origin, before position is added.
    Vector2 pivot = {0.0f, 0.0f};
    // Applied to the scaled corner before the turn about the pivot. Still-frame quads leave it at
    // the identity.
    Vector2 transform_x = {1.0f, 0.0f};
    Vector2 transform_y = {0.0f, 1.0f};
    Vector2 offset = {0.0f, 0.0f};
    bool widen = false;
};

// Corner choices of the two triangles: 0 picks the first corner's coordinate, 1 the second's.
constexpr int kQuadChoice[6][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};

// The six corners of the rectangle (left, top, right, bottom in 0..1 of the quad).
void place_quad(const QuadPlacement& quad, const Vector4& rect, Vector3 out[6]) {
    const float radians = quad.angle * kPi / 180.0f;
    // Rows for a row vector. As y points down, a positive angle turns clockwise on screen: at 90
    // degrees (1, 0) becomes (0, 1), which is downwards.
    Vector2 x_row = {std::cos(radians), std::sin(radians)};
    Vector2 y_row = {-std::sin(radians), std::cos(radians)};
    // Stretches along the quad's own x axis and shrinks along its own y axis, with the pivot
    // staying in place. At angle 0 a quad of 300 x 400 becomes 400 x 300.
    if (quad.widen) {
        x_row = {x_row.x / 0.75f, x_row.y / 0.75f};
        y_row = {y_row.x * 0.75f, y_row.y * 0.75f};
    }
    auto carry = [&quad](float x, float y) -> Vector2 {
        x *= quad.size.x;
        y *= quad.size.y;
        return {x * quad.transform_x.x + y * quad.transform_y.x + quad.offset.x,
                x * quad.transform_x.y + y * quad.transform_y.y + quad.offset.y};
    };
    // Just two opposite corners are carried, and the others mix their coordinates. The shape is
    // thus an upright rectangle until it is turned about the pivot.
    const Vector2 c0 = carry(rect.x, rect.y);
    const Vector2 c1 = carry(rect.z, rect.w);
    for (int k = 0; k < 6; ++k) {
        const float dx = (kQuadChoice[k][0] ? c1.x : c0.x) - quad.pivot.x;
        const float dy = (kQuadChoice[k][1] ? c1.y : c0.y) - quad.pivot.y;
        // Turned relative to the pivot, then moved back and placed. Size 200 x 100 at (100, 50)
        // with pivot (100, 50) and 90 degrees sends the top-left corner, (-100, -50) from the
        // pivot, to (250, 0).
        out[k] = {dx * x_row.x + dy * y_row.x + quad.pivot.x + quad.position.x,
                  dx * x_row.y + dy * y_row.y + quad.pivot.y + quad.position.y, 0.0f};
    }
}

// Reads just the scale on the diagonal and the translation, so a rotation stored in the matrix
// would have no effect.
Vector2 apply_texture_transform(const Matrix4x3& transform, float s, float t) {
    return {transform.position.x + s * transform.x_axis.x, transform.position.y + t * transform.y_axis.y};
}

}  // namespace

// Puts the size on the diagonal and the origin in the position: u 0.25 with du 0.5 samples from
// 0.25 to 0.75.
Matrix4x3 still_frame_texture_transform(float u, float v, float du, float dv) {
    return {{du, 0.0f, 0.0f}, {0.0f, dv, 0.0f}, {0.0f, 0.0f, 0.0f}, {u, v, 0.0f}};
}

bool DynamicBatch::add_overlay_quad(const OverlayQuad& item, int32_t frame) {
    // The 2D bit must be off, because with it setup_common leaves view and projection as they
    // stand, while overlay quads need the virtual screen's own.
    if (!set_2d_mode(false)) return false;

    Vector4 rect = {0.0f, 0.0f, 1.0f, 1.0f};
    Vector4 texture_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    // Frame -1 stands for the whole image with the whole texture; other values must index an
    // existing frame.
    if (frame != -1) {
        if (frame < 0 || frame >= item.frames.count()) {
            return log_error("Overlay image has no frame %d of %d", frame, item.frames.count());
        }
        const OverlayQuadFrame& entry = item.frames[frame];
        // Frame rectangles are measured from the image's centre, so -0.5 to 0.5 is shifted to 0 to
        // 1.
        rect = {entry.rect.x + 0.5f, entry.rect.y + 0.5f, entry.rect.z + 0.5f, entry.rect.w + 0.5f};
        texture_rect = entry.texture_rect;
    }

    QuadPlacement placement;
    placement.position = item.position;
    placement.size = item.size;
    placement.angle = item.angle;
    placement.pivot = item.pivot;
    placement.transform_x = item.transform_x;
    placement.transform_y = item.transform_y;
    placement.offset = item.offset;
    // The limit lies just above 4:3 (1.333), so such a screen keeps the quad as placed, while 16:9
    // (1.778) widens it.
    placement.widen = !item.screen_fixed && host_ && host_->screen_aspect() > kWideAspect;
    Vector3 positions[6];
    place_quad(placement, rect, positions);
    Vector2 uvs[6];
    for (int k = 0; k < 6; ++k) {
        // Uses the same choice table as place_quad, so each vertex gets the coordinate of its own
        // corner.
        uvs[k] = {kQuadChoice[k][0] ? texture_rect.z : texture_rect.x,
                  kQuadChoice[k][1] ? texture_rect.w : texture_rect.y};
    }
    const uint32_t color = color_with_alpha(item.color, item.alpha);
    // Both coordinate sets are the same, so a mask lines up with the image. The item's state is
    // kept by address, so the item must stay in place until the run is drawn.
    return add_triangles(uvs, uvs, positions, 6, &color, 1, nullptr, &item.texture_state);
}

bool DynamicBatch::add_still_frame_quad(const StillFrameDrawEntry& entry,
                                        const StillFrameDataItemTextElement* element) {
    if (!set_2d_mode(false)) return false;
    // A text element covers its box-unit corners and samples its glyph's
    // rectangle, laid out in the same order (left u, top v, right u, bottom
    // v), through the main transform.
    Vector4 rect = {0.0f, 0.0f, 1.0f, 1.0f};
    Vector4 glyph = rect;
    if (element) {
        rect = {element->x0 + 0.5f, element->y0 + 0.5f, element->x1 + 0.5f, element->y1 + 0.5f};
        glyph = {element->texture[0], element->texture[1], element->texture[2], element->texture[3]};
    }
    QuadPlacement placement;
    placement.position = {entry.x, entry.y};
    placement.size = {entry.width, entry.height};
    placement.angle = entry.angle;
    // The entry gives the pivot from the centre, but place_quad wants it from the top-left corner:
    // width 200 with rx 10 gives 110.
    placement.pivot = {entry.width * 0.5f + entry.rx, entry.height * 0.5f + entry.ry};
    placement.widen = host_ && host_->screen_aspect() > kWideAspect;
    Vector3 positions[6];
    place_quad(placement, rect, positions);
    Vector2 uv0[6];
    Vector2 uv1[6];
    for (int k = 0; k < 6; ++k) {
        // The mask is sampled by the place within the whole box, not by the glyph, so one mask
        // spans a complete text while the main image supplies the characters.
        const float s = kQuadChoice[k][0] ? rect.z : rect.x;
        const float t = kQuadChoice[k][1] ? rect.w : rect.y;
        uv0[k] = apply_texture_transform(entry.texture_transform[0], kQuadChoice[k][0] ? glyph.z : glyph.x,
                                         kQuadChoice[k][1] ? glyph.w : glyph.y);
        uv1[k] = apply_texture_transform(entry.texture_transform[1], s, t);
    }
    const uint32_t color = color_with_alpha({entry.red, entry.green, entry.blue}, entry.alpha);
    return add_triangles(uv0, uv1, positions, 6, &color, 1, nullptr, &entry.state);
}

// Hands a lone full-screen image to the device as an overlay of the back buffer instead of drawing
// a quad. This is allowed when the result would match the normal draw; false means nothing was
// handed over and the caller must draw the batch.
bool DynamicBatch::set_as_back_buffer_overlay(const StillFrameBatch& batch) {
    if (!overlay_texture_ || !host_ || batch.size() != 1) return false;
    const StillFrameDrawEntry& entry = batch.front();
    const BatchTextureState& state = entry.state;
    if (handler_of(state.first) != overlay_texture_ || handler_of(state.second) ||
        !overlay_texture_->has_alpha())
        return false;
    if ((entry.text && !entry.text->empty()) || state.mode != BatchTextureState::kModeFixed ||
        !state.blended ||
        (state.first_flags & (BatchTextureState::kBit12 | BatchTextureState::kAdditive)) !=
            BatchTextureState::kBit12)
        return false;
    const bool premultiplied = (state.first_flags & BatchTextureState::kPremultiplied) != 0;
    // Blended by alpha, the draw keeps a smooth alpha test while the setting asks for one.
    if (!premultiplied && PassState::smooth_alpha_reference() > 1) return false;
    // The image must appear unscaled and unshifted, over the whole virtual screen, without
    // rotation and in neutral grey, because the overlay call has no way to pass such changes on.
    const Matrix4x3& transform = entry.texture_transform[0];
    const bool whole_image = transform.position.x == 0.0f && transform.position.y == 0.0f &&
                             transform.x_axis.x == 1.0f && transform.y_axis.y == 1.0f;
    if (!whole_image || entry.x != 0.0f || entry.y != 0.0f || entry.width != kVirtualWidth ||
        entry.height != kVirtualHeight || entry.angle != 0.0f ||
        !is_neutral_grey(color_with_alpha({entry.red, entry.green, entry.blue}, entry.alpha)))
        return false;
    platform::GfxDevice* device = host_->state_cache().device();
    auto* image = dynamic_cast<platform::Texture*>(overlay_texture_->texture());
    platform::GfxRef<platform::Surface> target;
    platform::GfxRef<platform::Surface> back_buffer;
    platform::Viewport viewport;
    // The overlay belongs to the back buffer, so it must be the current render target; while
    // another target is bound the quad has to be drawn there.
    if (!device || !image || platform::failed(device->get_render_target(0, target)) ||
        platform::failed(device->get_back_buffer(0, 0, platform::kBackBufferMono, back_buffer)) ||
        target.get() != back_buffer.get() || platform::failed(device->get_viewport(viewport)))
        return false;
    // The quad covers the viewport, where the overlay's rectangle lies.
    const platform::Rect rect{static_cast<int32_t>(viewport.x), static_cast<int32_t>(viewport.y),
                              static_cast<int32_t>(viewport.x + viewport.width),
                              static_cast<int32_t>(viewport.y + viewport.height)};
    const platform::BackBufferOverlayBlend blend = premultiplied
                                                       ? platform::BackBufferOverlayBlend::kPremultiplied
                                                       : platform::BackBufferOverlayBlend::kAlpha;
    return platform::succeeded(device->set_back_buffer_overlay(image, &rect, blend));
}

bool DynamicBatch::draw_still_frame_batch(StillFrameBatch& batch) {
    // Draws what other callers left pending, so that it lies under this batch, and makes the first
    // entry begin a run of its own.
    bool all = request_flush();
    if (set_as_back_buffer_overlay(batch)) {
        batch.clear();
        return all;
    }
    for (const StillFrameDrawEntry& entry : batch) {
        if (!entry.text || entry.text->empty()) {
            // The call stands before the && so that later entries are still added after one has
            // failed.
            all = add_still_frame_quad(entry, nullptr) && all;
            continue;
        }
        for (const StillFrameDataItemTextElement& element : *entry.text)
            all = add_still_frame_quad(entry, &element) && all;
    }
    // Must come before the batch is cleared, because the pending run's texture state points into
    // one of its entries.
    all = request_flush() && all;
    // A flush that gives up early keeps its pointer, which would refer to a destroyed entry once
    // the batch is cleared.
    texture_state = nullptr;
    batch.clear();
    return all;
}

bool DynamicBatch::request_flush() {
    // The request stays set even when nothing is pending. It makes the next add_triangles start a
    // new run, and that call clears it.
    flags |= kFlushRequest;
    if (kind == kKindNone || end == start) return true;
    return flush();
}

void DynamicBatch::setup_material_mode(BatchHost& host) {
    RenderStateCache& cache = host.state_cache();
    host.clear_shaders();
    material->apply(cache, host.shader_set());
    material->texture().bind(kFilterMaterial, 0, false, host.texture_bind_context());
    set_stage(cache, 0, platform::kTopModulate, platform::kTaTexture, platform::kTaDiffuse,
              platform::kTopModulate, platform::kTaTexture, platform::kTaDiffuse);
    // Stage 0 multiplies texture and vertex colour; this stage multiplies by the material's colour
    // and doubles it, so a material colour of one half leaves the result unchanged. The alpha is
    // not doubled.
    set_stage(cache, 1, platform::kTopModulate2x, platform::kTaCurrent, platform::kTaTFactor,
              platform::kTopModulate, platform::kTaCurrent, platform::kTaTFactor);
    disable_stage(cache, 2);
    cache.set_render_state(kStateTextureFactor, color_with_alpha(material->color(), material->alpha()));
    for (int32_t stage = 0; stage < 2; ++stage) {
        cache.set_texture_stage_state(stage, platform::kTssTexCoordIndex, 0);
        cache.set_texture_stage_state(stage, platform::kTssResultArg, platform::kTaCurrent);
    }
}

bool DynamicBatch::setup_texture_state_mode(BatchHost& host) {
    RenderStateCache& cache = host.state_cache();
    const BatchTextureState& state = *texture_state;
    TextureRef* first = state.first;
    TextureRef* second = state.second;
    if (first) {
        // The selectors are written into the TextureRef itself, so they are set again for each run
        // and before the texture is bound.
        first->address_u = (state.first_flags & BatchTextureState::kAddressU) ? 1 : 0;
        first->address_v = (state.first_flags & BatchTextureState::kAddressV) ? 1 : 0;
    }
    if (second) {
        second->address_u = (state.second_flags & BatchTextureState::kAddressU) ? 1 : 0;
        second->address_v = (state.second_flags & BatchTextureState::kAddressV) ? 1 : 0;
    }
    // Later choices win: premultiplied overrides additive, and an item that is not blended
    // overrides both.
    int32_t blend = (state.first_flags & BatchTextureState::kAdditive) ? PassState::kBlendAdditive
                                                                       : PassState::kBlendAlpha;
    const bool premultiplied = (state.first_flags & BatchTextureState::kPremultiplied) != 0;
    if (premultiplied) blend = PassState::kBlendPremultiplied;
    if (!state.blended) blend = PassState::kBlendOpaqueNoDepthWrite;
    const bool masked = handler_of(second) != nullptr;
    // The render core's own items, opaque grey, carry their texels' alpha:
    // blended by it, what a smooth test at 1 would drop (alpha 0, or under a
    // level where filtering thins it) moves the screen by less than a level,
    // and the test would keep the quad off the software rasteriser's fast path.
    const bool own_item = (state.first_flags & BatchTextureState::kBit12) != 0;
    const bool test_adds_nothing = own_item && blend == PassState::kBlendAlpha &&
                                   state.mode == BatchTextureState::kModeFixed && !masked &&
                                   PassState::smooth_alpha_reference() <= 1;
    // Premultiplied texels skip the alpha test, since one with alpha 0 can still add its colour to
    // the picture. Depth always passes, so overlay items stack in the order they are drawn.
    set_pass(host.pass_state(),
             state.blended && !premultiplied && !test_adds_nothing ? PassState::kAlphaSmooth
                                                                   : PassState::kAlphaOff,
             blend, PassState::kFogOff, PassState::kDepthAlways);

    const TextureBindContext context = host.texture_bind_context();
    if (state.mode != BatchTextureState::kModeFixed) {
        // Mode 2 has its own pair of shaders; any other mode that is not fixed function uses the
        // pair of mode 1. The host receives the whole state, as this branch binds no texture
        // itself.
        int32_t slot = masked ? kOverlayShaderMode1Mask : kOverlayShaderMode1;
        if (state.mode == 2) slot = masked ? kOverlayShaderMode2Mask : kOverlayShaderMode2;
        host.set_overlay_shader(slot, state.parameter, state);
    } else {
        host.clear_shaders();
        DXTextureHandler* first_handler = handler_of(first);
        const bool alpha = first_handler && first_handler->has_alpha();
        if (alpha && neutral_grey_run_) {
            // Doubled, the grey is 1 within a level: the texels go as they are,
            // a plain read the software rasteriser draws on its fast path.
            set_stage(cache, 0, platform::kTopSelectArg1, platform::kTaTexture, platform::kTaDiffuse,
                      platform::kTopSelectArg1, platform::kTaTexture, platform::kTaDiffuse);
        } else {
            // A texture without alpha takes its alpha from the vertex alone, so the item's fade
            // still works.
            set_stage(cache, 0, platform::kTopModulate2x, platform::kTaTexture, platform::kTaDiffuse,
                      alpha ? platform::kTopModulate : platform::kTopSelectArg1,
                      alpha ? platform::kTaTexture : platform::kTaDiffuse, platform::kTaDiffuse);
        }
        disable_stage(cache, 1);
        cache.set_render_state(kStateFillMode, platform::kFillSolid);
        if (first) first->bind(kFilterOverlay, 0, true, context);
        // Re-enables the stage just disabled: the colour passes through and the alpha is
        // multiplied by the mask's, so 0.5 under a mask of 0.5 gives 0.25. The mask reads the
        // second coordinate set.
        if (masked) {
            cache.set_texture_stage_state(1, platform::kTssColorOp, platform::kTopSelectArg1);
            cache.set_texture_stage_state(1, platform::kTssColorArg1, platform::kTaCurrent);
            cache.set_texture_stage_state(1, platform::kTssAlphaOp, platform::kTopModulate);
            cache.set_texture_stage_state(1, platform::kTssAlphaArg1, platform::kTaCurrent);
            cache.set_texture_stage_state(1, platform::kTssAlphaArg2, platform::kTaTexture);
            cache.set_texture_stage_state(1, platform::kTssTexCoordIndex, 1);
            disable_stage(cache, 2);
            second->bind(kFilterOverlay, 1, true, context);
        }
    }
    // The coordinates were already transformed when the vertices were written, so a transform left
    // on by another draw would apply a second time.
    cache.set_texture_stage_state(0, platform::kTssTextureTransformFlags, platform::kTtffDisable);
    cache.set_texture_stage_state(1, platform::kTssTextureTransformFlags, platform::kTtffDisable);
    return true;
}

void DynamicBatch::setup_plain_mode(BatchHost& host) {
    RenderStateCache& cache = host.state_cache();
    host.clear_shaders();
    // Neither material nor state: the vertex colour is shown as it is, blended by its alpha and,
    // unlike overlay items, tested against the scene's depth.
    set_stage(cache, 0, platform::kTopSelectArg1, platform::kTaDiffuse, platform::kTaDiffuse,
              platform::kTopSelectArg1, platform::kTaDiffuse, platform::kTaDiffuse);
    disable_stage(cache, 1);
    set_pass(host.pass_state(), PassState::kAlphaOff, PassState::kBlendAlpha, PassState::kFogOff,
             PassState::kDepthLessEqual);
}

void DynamicBatch::setup_common(BatchHost& host) {
    RenderStateCache& cache = host.state_cache();
    PassState& pass = host.pass_state();
    // The two triangles that place_quad makes wind in opposite directions, so culling either side
    // would lose half of each quad.
    pass.cull_mode = PassState::kCullNone;
    pass.cull_applied = 0;

    const OverlayTransforms& overlay = overlay_transforms();
    // The vertices are already in their final space, so the world matrix is the identity.
    cache.set_transform(platform::kTransformWorld, to_gfx(overlay.world));
    if (!(flags & k2dMode)) {
        // A texture state marks an overlay run, placed on the virtual screen; other runs go
        // through the scene camera.
        if (texture_state) {
            cache.set_transform(platform::kTransformView, to_gfx(overlay.view));
            cache.set_transform(platform::kTransformProjection, to_gfx(overlay.projection));
        } else {
            const ShaderGlobals& globals = host.shader_globals();
            cache.set_transform(platform::kTransformView, to_gfx(globals.view));
            cache.set_transform(platform::kTransformProjection, to_gfx(globals.projection));
        }
    }

    platform::Material device_material;
    device_material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    cache.set_material(device_material);
    cache.set_render_state(kStateAmbientMaterialSource, platform::kMcsColor1);
    for (int32_t light = 0; light < RenderStateCache::kLightCount; ++light) cache.enable_light(light, false);
    cache.set_render_state(kStateLighting, 0);
    cache.set_render_state(kStateColorVertex, 1);
    cache.set_render_state(kStateFillMode, platform::kFillSolid);
    cache.set_render_state(kStateAmbient, 0xFFFFFFFFu);
}

// Draws the pending run and returns true when there is none. If the host or the vertex stream is
// unavailable, it returns false with the run still pending.
bool DynamicBatch::flush() {
    if (kind == kKindNone || start == end) return true;
    if (!host_) return false;
    BatchHost& host = *host_;
    RenderStateCache& cache = host.state_cache();
    if (!cache.set_vertex_stream(vertex_buffer)) return false;

    static const int32_t kVerticesPerPrimitive[3] = {1, 2, 3};
    static const platform::PrimitiveType kPrimitiveTypes[3] = {
        platform::kPrimitivePointList, platform::kPrimitiveLineList, platform::kPrimitiveTriangleList};
    if (kind < kKindPoints || kind > kKindTriangles)
        return log_error("Dynamic batch has no primitive kind %d", kind);
    // Integer division drops an incomplete primitive at the end: 8 vertices make 2 triangles.
    const uint32_t primitives = static_cast<uint32_t>((end - start) / kVerticesPerPrimitive[kind]);

    // A material takes precedence if a run has both sources.
    if (material) {
        setup_material_mode(host);
    } else if (texture_state) {
        setup_texture_state_mode(host);
    } else {
        setup_plain_mode(host);
    }
    setup_common(host);

    // Comes after the setups, which only record pass modes with cleared flags; these must reach
    // the device before the draw. The argument is true just for the overlay pixel shader modes.
    host.apply_shaders_and_commit(texture_state && texture_state->mode != BatchTextureState::kModeFixed);

    platform::GfxDevice* device = cache.device();
    if (!device) return false;
    const bool drawn = platform::succeeded(
        device->draw_primitive(kPrimitiveTypes[kind], static_cast<uint32_t>(start), primitives));

    // The run is given up even if the draw failed. end is not reset, because the device may still
    // read the drawn vertices and the next run goes behind them.
    start = end;
    kind = kKindNone;
    // The run's source is the caller's and may go once it is drawn.
    material = nullptr;
    texture_state = nullptr;
    // Puts back the two states that setup_common changed for vertex colours, so that later draws
    // take their ambient colour from the material again.
    cache.set_render_state(kStateColorVertex, 0);
    cache.set_render_state(kStateAmbientMaterialSource, platform::kMcsMaterial);
    return drawn;
}

void DynamicBatch::reset_counters() {
    start = 0;
    end = 0;
    kind = kKindNone;
    material = nullptr;
    texture_state = nullptr;
    // Keeps a waiting flush request and drops the other bits, including the 2D mode, which callers
    // must therefore set after the buffer exists.
    flags &= kFlushRequest;
}

void DynamicBatch::release() {
    // Read before the reset clears the bits. A lost mode is turned into a flush request, so the
    // next vertices begin a new run. Vertices still pending are discarded, not drawn.
    const bool had_flags = (flags & ~kFlushRequest) != 0;
    reset_counters();
    if (had_flags) flags |= kFlushRequest;
    vertex_buffer.release();
}
