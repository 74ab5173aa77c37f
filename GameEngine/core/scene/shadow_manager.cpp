#include "core/scene/shadow_manager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_view.h"
#include "core/render/frame/shadow_split_pass.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/render_texture_set.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"

namespace {

// The first caster whose key is not below the handle's.
int32_t lower_bound(const DynamicArray<ShadowCaster>& casters, uint32_t key) {
    int32_t low = 0;
    int32_t high = casters.count();
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if ((static_cast<uint32_t>(casters[mid].handle) & ShadowManager::kHandleKeyMask) < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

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
    LightFrustum frustum{FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, near_plane, far_plane};
    for (const Vector3& corner : corners) {
        const Vector3 p = light.to_light(corner);
        frustum.left = std::min(frustum.left, p.x);
        frustum.right = std::max(frustum.right, p.x);
        frustum.bottom = std::min(frustum.bottom, p.y);
        frustum.top = std::max(frustum.top, p.y);
    }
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
    split.normal_offset = ShadowManager::kNormalOffsetTexels * texel;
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

// How far the corners of the view's near window lie from its eye.
float near_window_reach(const RenderView& view) {
    const float near_plane = near_clip(view);
    const float across =
        view.projection_matrix.m[0][0] != 0.0f ? near_plane / view.projection_matrix.m[0][0] : 0.0f;
    const float up =
        view.projection_matrix.m[1][1] != 0.0f ? near_plane / view.projection_matrix.m[1][1] : 0.0f;
    const float reach = std::sqrt(near_plane * near_plane + across * across + up * up);
    return std::isfinite(reach) ? reach : near_plane;
}

// The render core's shadow atlas (the first split slot's target) when it
// holds a texture.
TextureRef* shadow_atlas() {
    RenderCore* core = RenderCore::instance();
    if (!core) return nullptr;
    TextureRef& target = core->texture_set()[RenderTextureSet::kShadowSplitFirst];
    if (!target.handler || !target.handler->texture()) return nullptr;
    return &target;
}

// Which frusta (bit k for frustum k) the rectangles across the light of a
// caster's boxes meet.
class VisibilityVisitor : public ShadowBoxVisitor {
public:
    VisibilityVisitor(const LightSpace& light, const LightFrustum* frusta, int32_t count)
        : light_(light), frusta_(frusta), count_(count) {}

    void box(const Vector3 (&corners)[8]) override {
        float min_x = FLT_MAX, max_x = -FLT_MAX, min_y = FLT_MAX, max_y = -FLT_MAX;
        for (const Vector3& corner : corners) {
            const Vector3 p = light_.to_light(corner);
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
        for (int32_t i = 0; i < count_; ++i)
            if (frusta_[i].sides_meet(min_x, max_x, min_y, max_y)) met |= 1u << i;
    }

    uint32_t met = 0;

private:
    const LightSpace& light_;
    const LightFrustum* frusta_;
    int32_t count_;
};

// The least and most of the points added, each axis on its own.
struct Bounds {
    Vector3 least = {FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 most = {-FLT_MAX, -FLT_MAX, -FLT_MAX};

    void add(const Vector3& p) {
        least = {std::min(least.x, p.x), std::min(least.y, p.y), std::min(least.z, p.z)};
        most = {std::max(most.x, p.x), std::max(most.y, p.y), std::max(most.z, p.z)};
    }
    bool any() const { return most.x >= least.x; }
};

// A convex polygon in the view's space (across, up, depth ahead), cut by
// the view's near plane, its four sides and, when given, a far plane.
class ViewClip {
public:
    // A face cut by twelve planes has at most twelve more points.
    struct Polygon {
        Vector3 points[16];
        int32_t count = 0;
        void add(const Vector3& p) {
            if (count < 16) points[count++] = p;
        }
    };

    ViewClip(const RenderView& view, float near_plane, float far_plane = FLT_MAX)
        : view_(view), near_(near_plane), far_(far_plane) {
        x_scale_ = view.projection_matrix.m[0][0] != 0.0f ? std::fabs(view.projection_matrix.m[0][0]) : 1.0f;
        y_scale_ = view.projection_matrix.m[1][1] != 0.0f ? std::fabs(view.projection_matrix.m[1][1]) : 1.0f;
        ahead_ = view.projection_matrix.m[2][3] < 0.0f ? -1.0f : 1.0f;
    }

    Vector3 to_view(const Vector3& world) const {
        const Vector3 d = vec3_sub(world, view_.pose.position);
        return {vec3_dot(d, view_.pose.x_axis), vec3_dot(d, view_.pose.y_axis),
                ahead_ * vec3_dot(d, view_.pose.z_axis)};
    }

    Vector3 to_world(const Vector3& p) const {
        const Vector3 across = add_scaled(view_.pose.position, view_.pose.x_axis, p.x);
        return add_scaled(add_scaled(across, view_.pose.y_axis, p.y), view_.pose.z_axis, ahead_ * p.z);
    }

    // Calls `seen` with what each face of the box (world corners; 0 to 3 run
    // round one face, 4 to 7 round the opposite one) keeps inside the view,
    // and, when given, inside the world bounds `within`.
    template <typename Seen>
    void clip_box(const Vector3 (&corners)[8], Seen&& seen, const Bounds* within = nullptr) const {
        static const int32_t kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (const auto& face : kFaces) {
            Polygon polygon;
            for (int32_t corner : face) polygon.add(corners[corner]);
            clip_polygon(polygon, seen, within);
        }
    }

    // Calls `seen` with what a convex polygon (world points) keeps inside the
    // view and, when given, inside the world bounds `within`.
    template <typename Seen>
    void clip_polygon(Polygon polygon, Seen&& seen, const Bounds* within = nullptr) const {
        const int32_t planes = far_ < FLT_MAX ? 6 : 5;
        for (int32_t plane = 0; within && plane < 6 && polygon.count > 0; ++plane)
            polygon = clipped(polygon, [&](const Vector3& p) { return within_bounds(p, within, plane); });
        for (int32_t i = 0; i < polygon.count; ++i) polygon.points[i] = to_view(polygon.points[i]);
        for (int32_t plane = 0; plane < planes && polygon.count > 0; ++plane)
            polygon = clipped(polygon, [&](const Vector3& p) { return inside(p, plane); });
        for (int32_t i = 0; i < polygon.count; ++i) seen(polygon.points[i]);
    }

private:
    // How far inside a side of the bounds (least x, y, z, then most) a point lies.
    static float within_bounds(const Vector3& p, const Bounds* bounds, int32_t plane) {
        const float axis[3] = {p.x, p.y, p.z};
        const float least[3] = {bounds->least.x, bounds->least.y, bounds->least.z};
        const float most[3] = {bounds->most.x, bounds->most.y, bounds->most.z};
        return plane < 3 ? axis[plane] - least[plane] : most[plane - 3] - axis[plane - 3];
    }

    // How far inside plane k (the near plane, the four sides, the far plane) a point lies.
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
            case 4:
                return p.z + p.y * y_scale_;
            default:
                return far_ - p.z;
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
    float far_;
    float x_scale_;
    float y_scale_;
    float ahead_;
};

// The nearest and farthest view depths of what the boxes put inside the
// view: each box's faces clipped to the view's near plane and sides.
class SeenDepthVisitor : public ShadowBoxVisitor {
public:
    SeenDepthVisitor(const RenderView& view, float near_plane) : clip_(view, near_plane) {}

    void box(const Vector3 (&corners)[8]) override {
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

// The world bounds of the boxes visited.
class WorldBoundsVisitor : public ShadowBoxVisitor {
public:
    void box(const Vector3 (&corners)[8]) override {
        for (const Vector3& p : corners) bounds.add(p);
    }

    Bounds bounds;
};

float rect_area(const ShadowFootprintRect& r) {
    return (r.max_x - r.min_x) * (r.max_y - r.min_y);
}

ShadowFootprintRect rect_around(const ShadowFootprintRect& a, const ShadowFootprintRect& b) {
    ShadowFootprintRect r = {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y),
                             std::max(a.max_x, b.max_x), std::max(a.max_y, b.max_y)};
    r.light_least = {std::min(a.light_least.x, b.light_least.x), std::min(a.light_least.y, b.light_least.y),
                     std::min(a.light_least.z, b.light_least.z)};
    r.light_most = {std::max(a.light_most.x, b.light_most.x), std::max(a.light_most.y, b.light_most.y),
                    std::max(a.light_most.z, b.light_most.z)};
    return r;
}

// What merging two rectangles adds to what they cover, and what they cover.
float merge_cost(const ShadowFootprintRect& a, const ShadowFootprintRect& b, float& covered) {
    const float across = std::min(a.max_x, b.max_x) - std::max(a.min_x, b.min_x);
    const float up = std::min(a.max_y, b.max_y) - std::max(a.min_y, b.min_y);
    const float both = across > 0.0f && up > 0.0f ? across * up : 0.0f;
    covered = rect_area(a) + rect_area(b) - both;
    return rect_area(rect_around(a, b)) - covered;
}

// The footprint's rectangles as they come, a few at a time: no two of those
// kept would merge cheaply, and past a handful the two whose merge adds the
// least are merged at once, so that many casters cost no more.
class FootprintGather {
public:
    void add(const ShadowFootprintRect& given) {
        ShadowFootprintRect rect = given;
        rect.min_x = std::max(rect.min_x, -1.0f);
        rect.min_y = std::max(rect.min_y, -1.0f);
        rect.max_x = std::min(rect.max_x, 1.0f);
        rect.max_y = std::min(rect.max_y, 1.0f);
        if (!(rect.min_x <= rect.max_x && rect.min_y <= rect.max_y)) return;
        keep(rect);
        while (count_ > kWorking) merge_least();
    }

    void finish(ShadowFootprint& out) {
        while (count_ > ShadowFootprint::kMaxRects) merge_least();
        out.count = count_;
        for (int32_t i = 0; i < count_; ++i) out.rects[i] = rects_[i];
    }

private:
    // Merging adds at most this share of what the two cover: a draw fewer.
    static constexpr float kCheapShare = 0.25f;
    static constexpr int32_t kWorking = 16;

    // Adds a rectangle, merged with every one it merges with cheaply.
    void keep(ShadowFootprintRect rect) {
        for (int32_t i = 0; i < count_;) {
            float covered = 0.0f;
            if (!(merge_cost(rects_[i], rect, covered) <= kCheapShare * covered)) {
                ++i;
                continue;
            }
            rect = rect_around(rect, rects_[i]);
            remove(i);
            i = 0;
        }
        rects_[count_++] = rect;
    }

    void merge_least() {
        int32_t first = 0;
        int32_t second = 1;
        float least = FLT_MAX;
        for (int32_t i = 0; i < count_; ++i)
            for (int32_t j = i + 1; j < count_; ++j) {
                float covered = 0.0f;
                const float cost = merge_cost(rects_[i], rects_[j], covered);
                if (cost < least) {
                    least = cost;
                    first = i;
                    second = j;
                }
            }
        const ShadowFootprintRect merged = rect_around(rects_[first], rects_[second]);
        remove(second);
        remove(first);
        keep(merged);
    }

    void remove(int32_t i) {
        for (int32_t k = i + 1; k < count_; ++k) rects_[k - 1] = rects_[k];
        --count_;
    }

    ShadowFootprintRect rects_[kWorking + 1];
    int32_t count_ = 0;
};

// A caster's box as a corner and its three edges, from its eight corners in
// any order: the shortest edges from the first corner that span the space,
// every corner checked against them.
struct Parallelepiped {
    Vector3 origin;
    Vector3 edges[3];

    bool take(const Vector3 (&corners)[8]) {
        origin = corners[0];
        Vector3 from[7];
        float length[7];
        int32_t order[7];
        float longest = 0.0f;
        for (int32_t i = 0; i < 7; ++i) {
            from[i] = vec3_sub(corners[i + 1], origin);
            length[i] = vec3_length(from[i]);
            longest = std::max(longest, length[i]);
            order[i] = i;
        }
        if (!(longest > 0.0f) || !std::isfinite(longest)) return false;
        std::sort(order, order + 7, [&](int32_t a, int32_t b) { return length[a] < length[b]; });
        const float small = longest * 1e-4f;
        int32_t found = 0;
        for (int32_t k = 0; k < 7 && found < 3; ++k) {
            const Vector3& v = from[order[k]];
            if (length[order[k]] <= small) continue;
            if (found == 1 && vec3_length(vec3_cross(edges[0], v)) <= small * length[order[k]]) continue;
            if (found == 2 && std::fabs(vec3_dot(vec3_cross(edges[0], edges[1]), v)) <=
                                  small * vec3_length(edges[0]) * vec3_length(edges[1]))
                continue;
            edges[found++] = v;
        }
        if (found < 3) return false;
        // Each corner the box spans is one of the given ones.
        const float tolerance = longest * 1e-3f;
        for (int32_t i = 0; i < 8; ++i) {
            const Vector3 p = corner(i);
            bool given = false;
            for (const Vector3& c : corners) given = given || vec3_length(vec3_sub(p, c)) <= tolerance;
            if (!given) return false;
        }
        return true;
    }

    // Corner i: edge k taken where bit k of i is set.
    Vector3 corner(int32_t i) const {
        Vector3 p = origin;
        for (int32_t k = 0; k < 3; ++k)
            if (i >> k & 1) p = vec3_add(p, edges[k]);
        return p;
    }

    // The unit normal of the faces across edge k, pointing along it.
    Vector3 normal(int32_t k) const {
        Vector3 n = vec3_normalized(vec3_cross(edges[(k + 1) % 3], edges[(k + 2) % 3]));
        return vec3_dot(n, edges[k]) < 0.0f ? vec3_scaled(n, -1.0f) : n;
    }

    // Every face moved out by the distance.
    bool widen(float distance) {
        if (!(distance >= 0.0f)) return false;
        for (int32_t k = 0; k < 3; ++k) {
            const float height = vec3_dot(normal(k), edges[k]);
            if (!(height > 0.0f)) return false;
            const float share = distance / height;
            origin = add_scaled(origin, edges[k], -share);
            edges[k] = vec3_scaled(edges[k], 1.0f + 2.0f * share);
        }
        return true;
    }

    // How a face, across edge k at its start (side 0) or end (side 1),
    // turns to a direction: below 0 toward where it comes from.
    float facing(int32_t k, int32_t side, const Vector3& direction) const {
        return vec3_dot(normal(k), direction) * (side ? 1.0f : -1.0f);
    }

    // That face's corners in turn round it.
    void face(int32_t k, int32_t side, Vector3 (&out)[4]) const {
        const int32_t a = 1 << ((k + 1) % 3);
        const int32_t b = 1 << ((k + 2) % 3);
        const int32_t base = side ? 1 << k : 0;
        out[0] = corner(base);
        out[1] = corner(base | a);
        out[2] = corner(base | a | b);
        out[3] = corner(base | b);
    }
};

// Adds to a footprint's rectangles what of each of casters' light bounds,
// widened by `margin` each way and swept `reach` away from the light, the
// view holds between two depths, within the world bounds of what may
// receive (when given), projected: one rectangle a box.
class FootprintBuilder : public ShadowBoxVisitor {
public:
    FootprintBuilder(const RenderView& view, const LightSpace& light, float margin, float near_depth,
                     float far_depth, float reach, const Bounds* receivers, FootprintGather& out)
        : view_(view),
          light_(light),
          clip_(view, near_depth, far_depth),
          margin_(margin),
          reach_(reach),
          near_reach_(near_window_reach(view)),
          receivers_(receivers),
          out_(out) {}

    // Each box of a caster on its own: a tall caster's boxes sweep less than its bounds.
    void box(const Vector3 (&corners)[8]) override {
        // The box in the light space: across, up and the depth nearest the light.
        Bounds bounds;
        for (const Vector3& corner : corners) bounds.add(light_.to_light(corner));
        // The box itself swept holds none of the air between its light
        // bounds' near side and the box; eight corners that make no box are
        // swept by their bounds.
        Parallelepiped box;
        Bounds seen;
        if (eye_within_sweep(bounds))
            seen = whole_view();
        else if (box.take(corners) && box.widen(margin_ * kSquareToBall))
            seen = swept_box(box);
        else
            seen = swept_light_bounds(bounds);
        if (!seen.any()) return;
        ShadowFootprintRect rect = {seen.least.x, seen.least.y, seen.most.x, seen.most.y};
        rect.light_least = {bounds.least.x - margin_, bounds.least.y - margin_, bounds.least.z - margin_};
        rect.light_most = {bounds.most.x + margin_, bounds.most.y + margin_, FLT_MAX};
        out_.add(rect);
    }

private:
    // The margin runs along both axes across the light, so its square's
    // corners lie the margin times the square root of two away: a box
    // widened every way by that holds them.
    static constexpr float kSquareToBall = 1.41421356f;
    // A face this little turned to the light or from it counts as edge-on.
    static constexpr float kEdgeOn = 1e-4f;

    // Whether the view's eye (or its near window within reach of it) lies
    // within a light-space box widened and swept away from the light: the
    // sweep then lies all round the view, whose sides its faces may all miss.
    bool eye_within_sweep(const Bounds& bounds) const {
        const Vector3 eye = light_.to_light(view_.pose.position);
        const float reach = margin_ + near_reach_;
        return eye.x >= bounds.least.x - reach && eye.x <= bounds.most.x + reach &&
               eye.y >= bounds.least.y - reach && eye.y <= bounds.most.y + reach &&
               eye.z >= bounds.least.z - reach && eye.z <= bounds.least.z - margin_ + reach_ + near_reach_;
    }

    static Bounds whole_view() {
        Bounds view;
        view.add({-1.0f, -1.0f, 0.0f});
        view.add({1.0f, 1.0f, 0.0f});
        return view;
    }

    // The screen's bounds of what of a light-space box, widened and swept
    // away from the light, the view holds within the receivers.
    Bounds swept_light_bounds(const Bounds& bounds) const {
        const Vector3 low = {bounds.least.x - margin_, bounds.least.y - margin_, bounds.least.z - margin_};
        const Vector3 high = {bounds.most.x + margin_, bounds.most.y + margin_, low.z + reach_};
        Vector3 corners[8];
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t around = i % 4;
            const float x = (around == 1 || around == 2) ? high.x : low.x;
            const float y = around >= 2 ? high.y : low.y;
            const float z = i >= 4 ? high.z : low.z;
            const Vector3 across = add_scaled(add_scaled(light_.eye, light_.x_axis, x), light_.y_axis, y);
            corners[i] = add_scaled(across, light_.direction, z);
        }
        Bounds seen;
        add_seen(corners, seen);
        return seen;
    }

    // The screen's bounds of what of the box swept away from the light the
    // view holds within the receivers, from the sweep's surface: the faces
    // turned to the light, those turned away moved to the sweep's end, and
    // the edges between the two swept (a face edge-on to the light counts as
    // both). The sweep goes far enough that the farthest corner goes as far
    // as the reach.
    Bounds swept_box(const Parallelepiped& box) const {
        float depth = 0.0f;
        for (const Vector3& edge : box.edges) depth += std::fabs(vec3_dot(edge, light_.direction));
        const Vector3 sweep = vec3_scaled(light_.direction, reach_ + depth);
        // Facing per face: -1 toward the light, 1 away, 0 edge-on.
        int32_t facing[3][2];
        Bounds seen;
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (int32_t side = 0; side < 2; ++side) {
                const float turn = box.facing(axis, side, light_.direction);
                facing[axis][side] = turn < -kEdgeOn ? -1 : turn > kEdgeOn ? 1 : 0;
                Vector3 face[4];
                box.face(axis, side, face);
                if (facing[axis][side] <= 0) add_polygon(face, 4, seen);
                if (facing[axis][side] >= 0) {
                    for (Vector3& p : face) p = vec3_add(p, sweep);
                    add_polygon(face, 4, seen);
                }
            }
        }
        // The edge along `along`, where the faces across the two other axes
        // are at their sides `first` and `second`.
        for (int32_t along = 0; along < 3; ++along) {
            const int32_t k1 = (along + 1) % 3;
            const int32_t k2 = (along + 2) % 3;
            for (int32_t first = 0; first < 2; ++first) {
                for (int32_t second = 0; second < 2; ++second) {
                    const int32_t a = facing[k1][first];
                    const int32_t b = facing[k2][second];
                    if (a == b && a != 0) continue;
                    const int32_t base = (first << k1) | (second << k2);
                    const Vector3 start = box.corner(base);
                    const Vector3 end = box.corner(base | 1 << along);
                    const Vector3 side[4] = {start, end, vec3_add(end, sweep), vec3_add(start, sweep)};
                    add_polygon(side, 4, seen);
                }
            }
        }
        return seen;
    }

    void add_polygon(const Vector3* points, int32_t count, Bounds& seen) const {
        ViewClip::Polygon polygon;
        for (int32_t i = 0; i < count; ++i) polygon.add(points[i]);
        clip_.clip_polygon(
            polygon, [&](const Vector3& p) { add_projected(p, seen); }, receivers_);
    }

    void add_seen(const Vector3 (&corners)[8], Bounds& seen) const {
        clip_.clip_box(
            corners, [&](const Vector3& p) { add_projected(p, seen); }, receivers_);
    }

    // A point of the view's space, projected onto the screen.
    void add_projected(const Vector3& p, Bounds& seen) const {
        const Vector3 world = clip_.to_world(p);
        Vector4 h;
        vec4_transform_matrix4(h, view_.view_projection_matrix, world.x, world.y, world.z, 1.0f);
        if (!(h.w > 0.0f)) return;
        const float x = h.x / h.w;
        const float y = h.y / h.w;
        if (std::isfinite(x) && std::isfinite(y)) seen.add({x, y, 0.0f});
    }

    const RenderView& view_;
    const LightSpace& light_;
    ViewClip clip_;
    float margin_;
    float reach_;
    float near_reach_;
    const Bounds* receivers_;
    FootprintGather& out_;
};

}  // namespace

int32_t footprint_light_planes(const ShadowFootprint& footprint, int32_t rect,
                               float (&planes)[ShadowFootprint::kMaxPlanes][4]) {
    if (rect < 0 || rect >= std::min(footprint.count, ShadowFootprint::kMaxRects)) return 0;
    const ShadowFootprintRect& r = footprint.rects[rect];
    const float least[3] = {r.light_least.x, r.light_least.y, r.light_least.z};
    const float most[3] = {r.light_most.x, r.light_most.y, r.light_most.z};
    int32_t count = 0;
    // Along axis k, p lies at dot(p - eye, axis k).
    const auto add = [&](int32_t k, float sign, float bound) {
        if (!std::isfinite(bound) || std::fabs(bound) >= FLT_MAX || count >= ShadowFootprint::kMaxPlanes)
            return;
        const Vector3& axis = footprint.light_axes[k];
        float* plane = planes[count++];
        plane[0] = sign * axis.x;
        plane[1] = sign * axis.y;
        plane[2] = sign * axis.z;
        plane[3] = -sign * (vec3_dot(footprint.light_eye, axis) + bound);
    };
    for (int32_t k = 0; k < 3; ++k) {
        add(k, 1.0f, least[k]);
        add(k, -1.0f, most[k]);
    }
    return count;
}

void gather_footprint_rects(const ShadowFootprintRect* rects, int32_t count, ShadowFootprint& out) {
    FootprintGather gather;
    for (int32_t i = 0; i < count; ++i) gather.add(rects[i]);
    gather.finish(out);
}

ShadowManager::ShadowManager(Scene& scene) : scene_(scene) {
    const ShadowSettings& settings = scene_settings().shadow;
    if (RenderCore* core = RenderCore::instance())
        core->set_shadow_target_size(
            split_texture_side(settings.shadow_texture_max_width, "shadow_texture_max_width",
                               largest_split_side(false)),
            split_texture_side(settings.shadow_texture_max_height, "shadow_texture_max_height",
                               largest_split_side(true)));
}

int32_t ShadowManager::split_texture_side(int32_t limit, const char* key, int32_t largest) {
    int32_t side = limit;
    if (side < 1) {
        log_error("Shadow: [shadow] %s %i is not a texture size, %i taken", key, side, kDefaultTextureSide);
        side = kDefaultTextureSide;
    }
    largest = std::clamp(largest, 1, kMaxShadowSettingSide);
    clamp_setting("shadow", key, side, 1, largest);
    int32_t smallest = scene_settings().shadow.shadow_texture_min_size;
    if (smallest > largest) clamp_setting("shadow", "shadow_texture_min_size", smallest, 1, largest);
    return std::max(side, smallest);
}

int32_t ShadowManager::largest_split_side(bool down) {
    const int32_t splits = down ? kShadowAtlasRows : kShadowAtlasColumns;
    int64_t largest = std::numeric_limits<int32_t>::max();
    if (platform::GfxDevice* device = current_gfx_device()) {
        platform::DeviceCaps caps;
        device->get_device_caps(caps);
        const uint32_t side = down ? caps.max_texture_height : caps.max_texture_width;
        if (side > 0) largest = side;
    }
    return static_cast<int32_t>(largest / splits);
}

bool ShadowManager::lay_out_slots(int32_t width, int32_t height) {
    clear_slots();
    if (width < 1 || height < 1)
        return log_error("Shadow: Can't lay out shadow slots in a %ix%i texture", width, height);
    int32_t side = scene_settings().shadow.shadow_texture_min_item;
    if (side < 1) {
        log_error("Shadow: [shadow] shadow_texture_min_item %i is not a size, %i taken", side,
                  kDefaultItemSide);
        side = kDefaultItemSide;
    }
    side = std::min(side, std::min(width, height));
    while (static_cast<int64_t>(width / side) * (height / side) > kMaxSlots) side *= 2;
    const int32_t columns = width / side;
    const int32_t rows = height / side;
    if (!slots.reserve(columns * rows))
        return log_error("Shadow: Can't allocate %i shadow slots", columns * rows);
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            ShadowSlot slot;
            slot.x = column * side;
            slot.y = row * side;
            slot.region[0] = slot.x;
            slot.region[1] = slot.y;
            slot.region[2] = slot.x + side;
            slot.region[3] = slot.y + side;
            slots.append(slot);
        }
    }
    layout_width = width;
    layout_height = height;
    return true;
}

void ShadowManager::set_light(Light* light) {
    shadow_light = light;
    shadow_light_handle = ObjectHandle(light);
}

Light* ShadowManager::light() const {
    // Only a live object is looked at: the pointer alone may outlive its light.
    if (!shadow_light) return nullptr;
    Light* live = as_light(object_from_handle(shadow_light_handle));
    return live == shadow_light ? live : nullptr;
}

int32_t ShadowManager::find_caster(int32_t handle) const {
    const uint32_t key = static_cast<uint32_t>(handle) & kHandleKeyMask;
    for (int32_t i = lower_bound(casters, key); i < casters.count(); ++i) {
        if ((static_cast<uint32_t>(casters[i].handle) & kHandleKeyMask) != key) break;
        if (casters[i].handle == handle) return i;
    }
    return -1;
}

bool ShadowManager::add_caster(int32_t handle) {
    const uint32_t key = static_cast<uint32_t>(handle) & kHandleKeyMask;
    const int32_t at = lower_bound(casters, key);
    // Handles that share an object index name one object; a second one would
    // also sort ambiguously and swap places on every save and load.
    if (at < casters.count() && (static_cast<uint32_t>(casters[at].handle) & kHandleKeyMask) == key) {
        GameObject* object = object_from_handle(static_cast<uint32_t>(handle));
        log_error("Shadow: Can't add shadow caster object [%s] to scene [%s]: Already registered",
                  object ? object->get_name() : "null", scene_.get_name());
        return false;
    }
    ShadowCaster caster;
    caster.handle = handle;
    return casters.insert_at(at, std::move(caster));
}

bool ShadowManager::remove_caster(int32_t handle) {
    const int32_t at = find_caster(handle);
    if (at < 0) return false;
    casters.remove_ordered(at);
    return true;
}

bool ShadowManager::add_receiver(int32_t handle) {
    for (int32_t listed : receivers) {
        if (listed != handle) continue;
        GameObject* object = object_from_handle(static_cast<uint32_t>(handle));
        log_error("Shadow: Can't add shadow receiver object [%s] to scene [%s]: Already registered",
                  object ? object->get_name() : "null", scene_.get_name());
        return false;
    }
    return receivers.append(handle);
}

bool ShadowManager::remove_receiver(int32_t handle) {
    for (int32_t i = 0; i < receivers.count(); ++i) {
        if (receivers[i] != handle) continue;
        receivers.remove_at(i);
        return true;
    }
    log_error("Can't delete shadow receive [%08X]", static_cast<uint32_t>(handle));
    return false;
}

void ShadowManager::assign_slots() {
    const TextureRef* target = shadow_atlas();
    if (!target) return;
    // The slots tile one split's share of the atlas.
    const DXTextureHandler& texture = *target->handler;
    const int32_t width = texture.width / kShadowAtlasColumns;
    const int32_t height = texture.height / kShadowAtlasRows;
    if (width != layout_width || height != layout_height) lay_out_slots(width, height);
    ShadowCasterSource* source = ShadowCasterSource::instance();
    const RenderView view = current_render_view();
    const ShadowSettings& settings = scene_settings().shadow;
    const bool by_size = settings.shadow_min_item_size1 > 0.0f && settings.shadow_min_item_size2 > 0.0f;

    // The enabled casters, nearest first; a key equal to placed ones goes before them.
    struct Ordered {
        int32_t caster;
        float key;
    };
    DynamicArray<Ordered> order;
    if (!order.reserve(casters.count())) return;
    for (int32_t k = 0; k < casters.count(); ++k) {
        ShadowCaster& caster = casters[k];
        ShadowCasterState state;
        caster.enabled = source && source->caster_state(caster.handle, state) ? 1 : 0;
        if (!caster.enabled) continue;
        const Vector3 offset = vec3_sub(state.position, view.pose.position);
        float key = std::sqrt(vec3_dot(offset, offset));
        if (by_size) {
            if (state.diagonal_squared < settings.shadow_min_item_size1) key += kSmallKey1;
            if (state.diagonal_squared < settings.shadow_min_item_size2) key += kSmallKey2;
        }
        int32_t low = 0;
        int32_t high = order.count();
        while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (order[mid].key < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        order.insert_at(low, Ordered{k, key});
    }
    for (ShadowSlot& slot : slots) slot.used = 0;

    int32_t next_free = 0;
    for (const Ordered& entry : order) {
        for (ShadowItem& item : casters[entry.caster].items) {
            while (next_free < slots.count() && slots[next_free].used) ++next_free;
            if (next_free >= slots.count()) {
                item.slot = -1;
                item.x = 0;
                item.y = 0;
                continue;
            }
            ShadowSlot& slot = slots[next_free];
            slot.used = 1;
            item.slot = next_free;
            item.x = slot.x;
            item.y = slot.y;
            for (int32_t i = 0; i < 4; ++i) item.region[i] = slot.region[i];
        }
    }
}

void ShadowManager::fit_splits() {
    footprint = ShadowFootprint();
    const RenderView view = current_render_view();
    const Light* shadow = this->light();
    if (!view.has_camera || !shadow) return;
    LightSpace light;
    light.x_axis = unit(shadow->world.x_axis);
    light.y_axis = unit(shadow->world.y_axis);
    light.direction = unit(shadow->world.z_axis);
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
    // What the scene's models take in, the receivers among them.
    WorldBoundsVisitor receivers;
    float min_depth = std::max(range.z_min, 0.0f);
    float max_depth = std::max(range.z_max, min_depth + kFitNear);
    ShadowCasterSource* source = ShadowCasterSource::instance();
    if (source) {
        SeenDepthVisitor seen(view, near_clip(view));
        ShadowCasterState state;
        for (const ObjectHandle handle : scene_.models) {
            const int32_t value = static_cast<int32_t>(handle.value);
            if (!source->caster_state(value, state)) continue;
            source->visit_caster_boxes(value, seen);
            source->visit_caster_boxes(value, receivers);
        }
        if (seen.seen() && seen.nearest < max_depth) {
            min_depth = std::max(seen.nearest, 0.0f);
            max_depth = std::min(max_depth, std::max(seen.farthest, min_depth + kFitNear));
        }
    }
    const float span = max_depth - min_depth;
    const float percent[3] = {range.split1_percent, range.split2_percent, range.split3_percent};
    split_distances[0] = min_depth;
    for (int32_t i = 0; i < 3; ++i) split_distances[i + 1] = min_depth + span * percent[i];
    split_distances[kSplitCount] = max_depth;

    // The [shadow] extra offset deepens every split's bias alike.
    const float extra = scene_settings().shadow.shadow_extra_offset;
    const float bias = kSplitDepthBias + (std::isfinite(extra) ? extra : 0.0f);
    // The texels of a split's tile: the atlas's share, else the size the atlas will have.
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    if (const TextureRef* atlas = shadow_atlas()) {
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
    for (ShadowCaster& caster : casters) {
        VisibilityVisitor visitor(light, frusta, kSplitCount);
        if (source) source->visit_caster_boxes(caster.handle, visitor);
        caster.splits = static_cast<uint8_t>(visitor.met);
        caster.visible = visitor.met != 0 ? 1 : 0;
    }
    // A receiver reads the split of its view depth (the first below the
    // second split's depth, none past the last) at its normal offset,
    // through the filter's texels: each split's texels bound how far that
    // reaches from the casters drawn into it.
    FootprintGather gather;
    for (int32_t i = 0; i < kSplitCount && source; ++i) {
        const float margin =
            splits[i].normal_offset / kNormalOffsetTexels * (kNormalOffsetTexels + kFootprintMarginTexels);
        const float near_depth =
            i == 0 ? near_clip(view) : split_distances[i] * (1.0f - kFootprintDepthSlack);
        const float far_depth = split_distances[i + 1] * (1.0f + kFootprintDepthSlack);
        FootprintBuilder builder(view, light, margin, std::max(near_depth, near_clip(view)), far_depth,
                                 kFootprintReach, receivers.bounds.any() ? &receivers.bounds : nullptr,
                                 gather);
        for (const ShadowCaster& caster : casters)
            if ((caster.splits >> i & 1) != 0) source->visit_caster_boxes(caster.handle, builder);
    }
    footprint.known = true;
    footprint.view_projection = view.view_projection_matrix;
    footprint.light_eye = light.eye;
    footprint.light_axes[0] = light.x_axis;
    footprint.light_axes[1] = light.y_axis;
    footprint.light_axes[2] = light.direction;
    gather.finish(footprint);
}

void ShadowManager::render() {
    const CurrentTime time;
    (void)time;
    fit_splits();
    ShadowCasterSource* source = ShadowCasterSource::instance();
    for (TextureRef*& target : split_targets) target = nullptr;
    // Shadows switched off in the video mode: no receiver reads the splits.
    const RenderDevice* device = RenderDevice::instance();
    if (device && device->current_mode().shadows == VideoSettings::kNo) return;
    TextureRef* atlas = shadow_atlas();
    if (!atlas) return;
    for (int32_t i = 0; i < kSplitCount; ++i) {
        current_split = i;
        if (!source || !source->render_split(scene_, *atlas, i)) {
            // The splits share the atlas: none is left to read.
            atlas->release(false);
            for (TextureRef*& target : split_targets) target = nullptr;
            return;
        }
        split_targets[i] = atlas;
    }
}

// ---- The scene record's part

namespace {

// Item fields in record order; the fourth link word stays behind.
int32_t save_item(DataStream& stream, const ShadowItem& item) {
    int32_t total = 0;
    for (const Vector3& vector : item.vectors)
        if (!add_count(total, stream.write(&vector, static_cast<int32_t>(sizeof(vector))))) return total;
    for (uint32_t value : item.values)
        if (!add_count(total, write_value(stream, value))) return total;
    for (int32_t i = 0; i < 3; ++i)
        if (!add_count(total, write_value(stream, item.link.words[i]))) return total;
    for (double value : item.link.range)
        if (!add_count(total, write_value(stream, value))) return total;
    return total;
}

int32_t load_item(DataStream& stream, ShadowItem& item) {
    int32_t total = 0;
    for (Vector3& vector : item.vectors) {
        float parts[3] = {};
        for (float& part : parts)
            if (!add_count(total, read_value(stream, part))) return total;
        vector = Vector3{parts[0], parts[1], parts[2]};
    }
    for (uint32_t& value : item.values)
        if (!add_count(total, read_value(stream, value))) return total;
    for (int32_t i = 0; i < 3; ++i)
        if (!add_count(total, read_value(stream, item.link.words[i]))) return total;
    double stored = 0;
    for (int32_t i = 0; i < 2; ++i)
        if (!add_count(total, read_value(stream, stored))) return total;
    // The range starts again from the defaults whatever was stored.
    item.link.range[0] = 0.0;
    item.link.range[1] = static_cast<double>(0.1f);
    item.x = 0;
    item.y = 0;
    item.slot = -1;
    return total;
}

// A count read from the record, refused (logged) when more entries of the
// smallest size than the stream still holds are claimed.
bool shadow_count_fits(DataStream& stream, uint32_t count, int32_t smallest, const char* what,
                       const Scene& scene) {
    if (count <= static_cast<uint32_t>(stream.remaining() / smallest)) return true;
    return log_error("Shadow: Can't read %u %s of scene [%s]: record too short", count, what,
                     scene.get_name());
}

}  // namespace

int32_t ShadowManager::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(casters.count())))) return total;
    for (const ShadowCaster& caster : casters) {
        if (!add_count(total, write_value(stream, caster.handle)) ||
            !add_count(total, write_value(stream, static_cast<uint32_t>(caster.items.count()))))
            return total;
        for (const ShadowItem& item : caster.items)
            if (!add_count(total, save_item(stream, item))) return total;
    }
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(receivers.count())))) return total;
    for (int32_t receiver : receivers)
        if (!add_count(total, write_value(stream, receiver))) return total;
    return total;
}

int32_t ShadowManager::load(DataStream& stream) {
    clear();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // A caster is at least its handle and its item count.
    if (!shadow_count_fits(stream, count, 8, "shadow casters", scene_)) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t handle = 0;
        uint32_t items = 0;
        if (!add_count(total, read_value(stream, handle)) || !add_count(total, read_value(stream, items)))
            return total;
        if (!shadow_count_fits(stream, items, ShadowItem::kSavedSize, "shadow items", scene_)) return -1;
        // A caster listed twice is refused (logged) by the list itself.
        if (!add_caster(handle)) return -1;
        ShadowCaster& caster = casters[find_caster(handle)];
        if (!caster.items.reserve(static_cast<int32_t>(items))) return -1;
        for (uint32_t k = 0; k < items; ++k) {
            ShadowItem item;
            if (!add_count(total, load_item(stream, item))) return total;
            caster.items.append(item);
        }
    }
    if (!add_count(total, read_value(stream, count))) return total;
    if (!shadow_count_fits(stream, count, 4, "shadow receivers", scene_)) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t handle = 0;
        if (!add_count(total, read_value(stream, handle))) return total;
        if (!add_receiver(handle)) return -1;
    }
    return total;
}
