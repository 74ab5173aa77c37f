#include "core/render/shadow/shadow_frame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/shadow/shadow_atlas_pass.h"

namespace {

Vector3 add_scaled(const Vector3& a, const Vector3& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// The unit vector along v; v itself when it has no length.
Vector3 unit(const Vector3& v) {
    const float length = std::sqrt(vec3_dot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) return v;
    return {v.x / length, v.y / length, v.z / length};
}

// The light's eye and unit axes; depth runs along the third axis.
struct LightSpace {
    Vector3 eye;
    Vector3 x_axis;
    Vector3 y_axis;
    Vector3 direction;

    Vector3 to_light(const Vector3& p) const {
        const Vector3 d = vec3_sub(p, eye);
        return {vec3_dot(d, x_axis), vec3_dot(d, y_axis), vec3_dot(d, direction)};
    }
};

// How far points reach in a light space: across it (x, y) and along it (z).
struct LightExtent {
    float least_x = FLT_MAX;
    float least_y = FLT_MAX;
    float least_z = FLT_MAX;
    float most_x = -FLT_MAX;
    float most_y = -FLT_MAX;
    float most_z = -FLT_MAX;

    template <typename ToLight>
    LightExtent(const Vector3 (&corners)[8], ToLight&& to_light) {
        for (const Vector3& corner : corners) {
            const Vector3 p = to_light(corner);
            least_x = std::min(least_x, p.x);
            least_y = std::min(least_y, p.y);
            least_z = std::min(least_z, p.z);
            most_x = std::max(most_x, p.x);
            most_y = std::max(most_y, p.y);
            most_z = std::max(most_z, p.z);
        }
    }
};

// An orthographic light frustum: side bounds in light space and the depth range.
struct LightFrustum {
    float left;
    float right;
    float bottom;
    float top;
    float near_plane;
    float far_plane;

    // Whether the rectangle across the light meets the frustum's sides.
    bool sides_meet(float min_x, float max_x, float min_y, float max_y) const {
        return max_x >= left && min_x <= right && max_y >= bottom && min_y <= top;
    }

    // The sides moved out each way by `margin` of the frustum's texels (the
    // larger of a tile's across and up, for tiles of the given texels), so
    // that a point moved that far from what it holds, along either side,
    // stays within it.
    void widen(float margin, int32_t tile_width, int32_t tile_height) {
        const float texel = std::max((right - left) / static_cast<float>(std::max(tile_width, 1)),
                                     (top - bottom) / static_cast<float>(std::max(tile_height, 1)));
        const float pad = margin * texel;
        left -= pad;
        right += pad;
        bottom -= pad;
        top += pad;
    }
};

// The eight world corners of the camera's view between two depths.
void camera_frustum_corners(const RenderView& view, float near_depth, float far_depth, Vector3 (&out)[8]) {
    const Matrix4x3& pose = view.pose;
    const float x_scale = view.projection_matrix.m[0][0] != 0.0f ? view.projection_matrix.m[0][0] : 1.0f;
    const float y_scale = view.projection_matrix.m[1][1] != 0.0f ? view.projection_matrix.m[1][1] : 1.0f;
    const float depths[2] = {near_depth, far_depth};
    // The view looks along the pose's z axis, or against it when its
    // projection takes the depth from the negated z.
    const float ahead = view.projection_matrix.m[2][3] < 0.0f ? -1.0f : 1.0f;
    int32_t n = 0;
    for (float depth : depths) {
        const Vector3 centre = add_scaled(pose.position, pose.z_axis, ahead * depth);
        for (int32_t corner = 0; corner < 4; ++corner) {
            const float sx = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
            const float sy = corner >= 2 ? 1.0f : -1.0f;
            const Vector3 side = add_scaled(centre, pose.x_axis, sx * depth / x_scale);
            out[n++] = add_scaled(side, pose.y_axis, sy * depth / y_scale);
        }
    }
}

// The frustum of the given depth range, its sides fitted around the corners.
LightFrustum fit_around(const LightSpace& light, const Vector3 (&corners)[8], float near_plane,
                        float far_plane) {
    const LightExtent e(corners, [&](const Vector3& p) { return light.to_light(p); });
    LightFrustum frustum{e.least_x, e.most_x, e.least_y, e.most_y, near_plane, far_plane};
    // A view without width still gets a frustum that can be inverted.
    constexpr float kMinSide = 0.0001f;
    if (!(frustum.right - frustum.left >= kMinSide)) frustum.right = frustum.left + kMinSide;
    if (!(frustum.top - frustum.bottom >= kMinSide)) frustum.top = frustum.bottom + kMinSide;
    return frustum;
}

// The split record of a fitted frustum: the light's view (depth along the
// negated z), the orthographic projection of the depth range onto 0..1,
// their product, the world-to-texture transform into the split's tile of the
// atlas and the receivers' normal offset for tiles of the given texels.
void store_split(ShadowSplit& split, int32_t index, const LightSpace& light, const LightFrustum& f,
                 int32_t tile_width, int32_t tile_height) {
    Matrix4 view = ShadowSplit::kShadowIdentity;
    const Vector3* axes[3] = {&light.x_axis, &light.y_axis, &light.direction};
    for (int32_t column = 0; column < 3; ++column) {
        const float sign = column == 2 ? -1.0f : 1.0f;
        view.m[0][column] = sign * axes[column]->x;
        view.m[1][column] = sign * axes[column]->y;
        view.m[2][column] = sign * axes[column]->z;
        view.m[3][column] = -sign * vec3_dot(light.eye, *axes[column]);
    }
    Matrix4 projection = ShadowSplit::kShadowIdentity;
    projection.m[0][0] = 2.0f / (f.right - f.left);
    projection.m[1][1] = 2.0f / (f.top - f.bottom);
    projection.m[2][2] = 1.0f / (f.near_plane - f.far_plane);
    projection.m[3][0] = (f.left + f.right) / (f.left - f.right);
    projection.m[3][1] = (f.top + f.bottom) / (f.bottom - f.top);
    projection.m[3][2] = f.near_plane / (f.near_plane - f.far_plane);
    split.light_view = view;
    split.light_projection = projection;
    matrix4_multiply(split.view_projection, projection, view);
    // A tile spans this much of the atlas's texture coordinates.
    constexpr float kTileU = 1.0f / static_cast<float>(kShadowAtlasColumns);
    constexpr float kTileV = 1.0f / static_cast<float>(kShadowAtlasRows);
    split.tile_u = static_cast<float>(index % kShadowAtlasColumns) * kTileU;
    split.tile_v = static_cast<float>(index / kShadowAtlasColumns % kShadowAtlasRows) * kTileV;
    Matrix4 texture = ShadowSplit::kShadowIdentity;
    texture.m[0][0] = 0.5f * kTileU;
    texture.m[1][1] = -0.5f * kTileV;
    texture.m[3][0] = 0.5f * kTileU + split.tile_u;
    texture.m[3][1] = 0.5f * kTileV + split.tile_v;
    Matrix4 world_to_texture;
    matrix4_multiply(world_to_texture, texture, split.view_projection);
    matrix4x4_to_4x3(split.world_to_split, world_to_texture);
    // The same across the light from its shared space: the tile's u grows
    // with x from the frustum's left, its v from the frustum's top down.
    split.light_to_tile.x = kTileU / (f.right - f.left);
    split.light_to_tile.y = -kTileV / (f.top - f.bottom);
    split.light_to_tile.z = split.tile_u - f.left * split.light_to_tile.x;
    split.light_to_tile.w = split.tile_v - f.top * split.light_to_tile.y;
    const float texel = std::max((f.right - f.left) / static_cast<float>(std::max(tile_width, 1)),
                                 (f.top - f.bottom) / static_cast<float>(std::max(tile_height, 1)));
    split.normal_offset = ShadowFrame::kNormalOffsetTexels * texel;
}

// The split set of the camera situation.
const ShadowSplitRange& split_range(const RenderView& view) {
    const ShadowSplitSettings& settings = render_settings().shadow_splits;
    if (view.camera_mode == kCameraStackMode) return settings.cutscene;
    if (view.camera_mode == kCameraModeGame || view.camera_mode == kCameraModeDialog)
        return settings.first_person;
    if (view.camera_mode == kCameraModeGta) return settings.third_person;
    return settings.cutscene;
}

// The view's near clip distance, from its projection; a small one when the
// projection gives none.
float near_clip(const RenderView& view) {
    const Matrix4& p = view.projection_matrix;
    const float near_plane = p.m[2][2] != 0.0f ? std::fabs(p.m[3][2] / p.m[2][2]) : 0.0f;
    return std::isfinite(near_plane) && near_plane > 0.0f ? near_plane : 0.01f;
}

// Which frusta (bit k for frustum k) the rectangles across the light of a
// caster's boxes meet.
class VisibilityVisitor {
public:
    VisibilityVisitor(const LightSpace& light, const LightFrustum* frusta, int32_t count)
        : light_(light), frusta_(frusta), count_(count) {}

    void box(const Vector3 (&corners)[8]) {
        const LightExtent e(corners, [this](const Vector3& p) { return light_.to_light(p); });
        for (int32_t i = 0; i < count_; ++i)
            if (frusta_[i].sides_meet(e.least_x, e.most_x, e.least_y, e.most_y)) met |= 1u << i;
    }

    uint32_t met = 0;

private:
    const LightSpace& light_;
    const LightFrustum* frusta_;
    int32_t count_;
};

// Boxes in the view's space (across, up, depth ahead), cut by the view's
// near plane and its four sides.
class ViewClip {
public:
    // A face cut by five planes has at most five more points.
    struct Polygon {
        Vector3 points[16];
        int32_t count = 0;
        void add(const Vector3& p) {
            if (count < 16) points[count++] = p;
        }
    };

    ViewClip(const RenderView& view, float near_plane) : view_(view), near_(near_plane) {
        x_scale_ = view.projection_matrix.m[0][0] != 0.0f ? std::fabs(view.projection_matrix.m[0][0]) : 1.0f;
        y_scale_ = view.projection_matrix.m[1][1] != 0.0f ? std::fabs(view.projection_matrix.m[1][1]) : 1.0f;
        ahead_ = view.projection_matrix.m[2][3] < 0.0f ? -1.0f : 1.0f;
    }

    Vector3 to_view(const Vector3& world) const {
        const Vector3 d = vec3_sub(world, view_.pose.position);
        return {vec3_dot(d, view_.pose.x_axis), vec3_dot(d, view_.pose.y_axis),
                ahead_ * vec3_dot(d, view_.pose.z_axis)};
    }

    // Calls `seen` with what each face of the box (world corners; 0 to 3 run
    // round one face, 4 to 7 round the opposite one) keeps inside the view.
    template <typename Seen>
    void clip_box(const Vector3 (&corners)[8], Seen&& seen) const {
        static const int32_t kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (const auto& face : kFaces) {
            Polygon polygon;
            for (int32_t corner : face) polygon.add(to_view(corners[corner]));
            for (int32_t plane = 0; plane < 5 && polygon.count > 0; ++plane)
                polygon = clipped(polygon, [&](const Vector3& p) { return inside(p, plane); });
            for (int32_t i = 0; i < polygon.count; ++i) seen(polygon.points[i]);
        }
    }

private:
    // How far inside plane k (the near plane, the four sides) a point lies.
    float inside(const Vector3& p, int32_t plane) const {
        switch (plane) {
            case 0:
                return p.z - near_;
            case 1:
                return p.z - p.x * x_scale_;
            case 2:
                return p.z + p.x * x_scale_;
            case 3:
                return p.z - p.y * y_scale_;
            default:
                return p.z + p.y * y_scale_;
        }
    }

    template <typename Inside>
    static Polygon clipped(const Polygon& in, Inside&& inside) {
        Polygon out;
        for (int32_t i = 0; i < in.count; ++i) {
            const Vector3& a = in.points[i];
            const Vector3& b = in.points[(i + 1) % in.count];
            const float da = inside(a);
            const float db = inside(b);
            if (da >= 0.0f) out.add(a);
            if ((da >= 0.0f) != (db >= 0.0f)) out.add(add_scaled(a, vec3_sub(b, a), da / (da - db)));
        }
        return out;
    }

    const RenderView& view_;
    float near_;
    float x_scale_;
    float y_scale_;
    float ahead_;
};

// The nearest and farthest view depths of what the boxes put inside the
// view: each box's faces clipped to the view's near plane and sides.
class SeenDepthVisitor {
public:
    SeenDepthVisitor(const RenderView& view, float near_plane) : clip_(view, near_plane) {}

    void box(const Vector3 (&corners)[8]) {
        clip_.clip_box(corners, [this](const Vector3& p) {
            nearest = std::min(nearest, p.z);
            farthest = std::max(farthest, p.z);
        });
    }

    bool seen() const { return farthest >= nearest; }

    float nearest = FLT_MAX;
    float farthest = -FLT_MAX;

private:
    ViewClip clip_;
};

// Adds each caster box's bounds across the light, widened by `margin` each way.
class LightBoundsVisitor {
public:
    LightBoundsVisitor(const LightSpace& light, float margin, ShadowBoundsGather& out)
        : light_(light), margin_(margin), out_(out) {}

    void box(const Vector3 (&corners)[8]) {
        const LightExtent e(corners, [this](const Vector3& p) { return light_.to_light(p); });
        out_.add({e.least_x - margin_, e.least_y - margin_, e.most_x + margin_, e.most_y + margin_,
                  e.least_z - margin_});
    }

private:
    const LightSpace& light_;
    float margin_;
    ShadowBoundsGather& out_;
};

}  // namespace

bool ShadowFrame::may_shadow(const ShadowBox& box) const {
    if (!bounds.known) return true;
    const Matrix4x3& m = world_to_light;
    const LightExtent e(box.corners, [&m](const Vector3& p) {
        return Vector3{m.x_axis.x * p.x + m.y_axis.x * p.y + m.z_axis.x * p.z + m.position.x,
                       m.x_axis.y * p.x + m.y_axis.y * p.y + m.z_axis.y * p.z + m.position.y,
                       m.x_axis.z * p.x + m.y_axis.z * p.y + m.z_axis.z * p.z + m.position.z};
    });
    // Not finite: the box is not known to lie outside.
    if (!(e.least_x <= e.most_x && e.least_y <= e.most_y && e.least_z <= e.most_z)) return true;
    const int32_t count = std::min(std::max(bounds.count, 0), ShadowCasterBounds::kMaxBoxes);
    for (int32_t k = 0; k < count; ++k) {
        const ShadowLightBox& b = bounds.boxes[k];
        if (e.most_x >= b.least_x && e.least_x <= b.most_x && e.most_y >= b.least_y &&
            e.least_y <= b.most_y && e.most_z >= b.nearest)
            return true;
    }
    return false;
}

void ShadowFrame::fit(const ShadowFrameRecord& record, const RenderView& view) {
    bounds = ShadowCasterBounds();
    if (!view.has_camera || !record.has_light) return;
    LightSpace light;
    light.x_axis = unit(record.light_axes[0]);
    light.y_axis = unit(record.light_axes[1]);
    light.direction = unit(record.light_axes[2]);
    light.eye = add_scaled(view.pose.position, light.direction, -kEyeDistance);
    // Column k of the shared light space is the light's axis k; the rows
    // are the world's x, y and z, then the eye's place.
    const float eye_along[3] = {vec3_dot(light.eye, light.x_axis), vec3_dot(light.eye, light.y_axis),
                                vec3_dot(light.eye, light.direction)};
    world_to_light.x_axis = {light.x_axis.x, light.y_axis.x, light.direction.x};
    world_to_light.y_axis = {light.x_axis.y, light.y_axis.y, light.direction.y};
    world_to_light.z_axis = {light.x_axis.z, light.y_axis.z, light.direction.z};
    world_to_light.position = {-eye_along[0], -eye_along[1], -eye_along[2]};
    depth_scale = 1.0f / (kSplitFar - kSplitNear);
    depth_offset = -kSplitNear * depth_scale;

    // The splits divide the view depths the receivers take, within the
    // camera situation's range: a split beyond what the view holds would be
    // drawn and read by no pixel, and would leave the others coarser.
    const ShadowSplitRange& range = split_range(view);
    float min_depth = std::max(range.z_min, 0.0f);
    float max_depth = std::max(range.z_max, min_depth + kFitNear);
    SeenDepthVisitor seen(view, near_clip(view));
    for (const ShadowBox& box : record.receiver_boxes) seen.box(box.corners);
    if (seen.seen() && seen.nearest < max_depth) {
        min_depth = std::max(seen.nearest, 0.0f);
        max_depth = std::min(max_depth, std::max(seen.farthest, min_depth + kFitNear));
    }
    const float span = max_depth - min_depth;
    const float percent[3] = {range.split1_percent, range.split2_percent, range.split3_percent};
    split_distances[0] = min_depth;
    for (int32_t i = 0; i < 3; ++i) split_distances[i + 1] = min_depth + span * percent[i];
    split_distances[kSplitCount] = max_depth;

    // The [shadow] extra offset deepens every split's bias alike.
    const float extra = record.extra_offset;
    const float bias = kSplitDepthBias + (std::isfinite(extra) ? extra : 0.0f);
    // The texels of a split's tile: the atlas's share, else the size the atlas will have.
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    if (const TextureRef* atlas = shadow_atlas_target()) {
        tile_width = atlas->handler->width / kShadowAtlasColumns;
        tile_height = atlas->handler->height / kShadowAtlasRows;
    } else if (const RenderCore* core = RenderCore::instance()) {
        tile_width = core->shadow_split_width();
        tile_height = core->shadow_split_height();
    }
    Vector3 corners[8];
    LightFrustum frusta[kSplitCount];
    for (int32_t i = 0; i < kSplitCount; ++i) {
        camera_frustum_corners(view, split_distances[i], split_distances[i + 1], corners);
        frusta[i] = fit_around(light, corners, kSplitNear, kSplitFar);
        frusta[i].widen(kTileMarginTexels, tile_width, tile_height);
        store_split(splits[i], i, light, frusta[i], tile_width, tile_height);
        split_depth_bias[i] = bias;
    }
    caster_splits.free();
    if (!caster_splits.reserve(record.caster_count())) return;
    for (int32_t k = 0; k < record.caster_count(); ++k) {
        VisibilityVisitor visitor(light, frusta, kSplitCount);
        for (int32_t b = record.caster_box_begin(k); b < record.caster_box_ends[k]; ++b)
            visitor.box(record.caster_boxes[b].corners);
        caster_splits.append(static_cast<uint8_t>(visitor.met));
    }
    // A receiver reads the split of its view depth at its normal offset,
    // through the filter's texels: each split's texels bound how far that
    // reaches across the light from the casters drawn into it.
    ShadowBoundsGather gather;
    for (int32_t i = 0; i < kSplitCount; ++i) {
        const float margin =
            splits[i].normal_offset / kNormalOffsetTexels * (kNormalOffsetTexels + kBoundsMarginTexels);
        LightBoundsVisitor visitor(light, margin, gather);
        for (int32_t k = 0; k < record.caster_count(); ++k) {
            if ((caster_splits[k] >> i & 1) == 0) continue;
            for (int32_t b = record.caster_box_begin(k); b < record.caster_box_ends[k]; ++b)
                visitor.box(record.caster_boxes[b].corners);
        }
    }
    bounds = gather.finish();
}

void ShadowFrame::render_atlas(ShadowSplitDrawing& drawing) {
    for (TextureRef*& target : split_targets) target = nullptr;
    // Shadows switched off in the video mode: no receiver reads the splits.
    const RenderDevice* device = RenderDevice::instance();
    if (device && device->current_mode().shadows == VideoSettings::kNo) return;
    TextureRef* atlas = shadow_atlas_target();
    if (!atlas) return;
    for (int32_t i = 0; i < kSplitCount; ++i) {
        current_split = i;
        if (!drawing.draw_split(*atlas, i)) {
            // The splits share the atlas: none is left to read.
            atlas->release(false);
            for (TextureRef*& target : split_targets) target = nullptr;
            return;
        }
        split_targets[i] = atlas;
    }
}

ShadowFrame* current_shadow_frame() {
    RenderCore* core = RenderCore::instance();
    return core ? &core->shadow_frame() : nullptr;
}
