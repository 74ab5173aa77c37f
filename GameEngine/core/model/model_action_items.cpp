/*
 * Places a model's action zones in the world, projects their boxes onto a virtual screen and
 * passes the items in view on for spot and aim tests. The item list follows the zone list of the
 * model's default data, and each update refreshes an item's world geometry before building its
 * outline. That outline is a set of 2D points that also serves the availability query, which
 * relies on the geometry stored by the last placement. Flags and ranges are the state that gets
 * saved; names and geometry are rebuilt from the model data.
 */
#include "core/model/model_action_items.h"

#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"

namespace {

// Flags word and five ranges.
constexpr int32_t kSavedItemBytes = 4 + 4 * kModelActionRangeCount;
// Where a point behind the camera lands.
constexpr float kOffScreen = 20000.0f;

// Treats the point as a row vector: each axis is weighted by one coordinate, then the translation
// is added. Use it for positions, not directions.
Vector3 through(const Vector3& p, const Matrix4x3& m) {
    return {p.x * m.x_axis.x + p.y * m.y_axis.x + p.z * m.z_axis.x + m.position.x,
            p.x * m.x_axis.y + p.y * m.y_axis.y + p.z * m.z_axis.y + m.position.y,
            p.x * m.x_axis.z + p.y * m.y_axis.z + p.z * m.z_axis.z + m.position.z};
}

// Whether some triple i < j < k of the points, none of them `skip`, holds the point.
bool inside_some_triangle(const Vector3& point, const std::vector<Vector3>& points, size_t skip) {
    // Testing every triple covers the whole convex hull, so the points need no particular order.
    // Passing points.size() as `skip` leaves none out.
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        if (i == skip) continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (j == skip) continue;
            for (size_t k = j + 1; k < n; ++k) {
                if (k == skip) continue;
                if (point_in_triangle(point, points[i], points[j], points[k])) return true;
            }
        }
    }
    return false;
}

}  // namespace

// The camera looks along its negative z axis, so a point in front has a negative z and a negative
// a. With m[0][0] = 1, a point 1 to the right and 2 ahead gives a = -0.5 and x = 0.5, which lands
// at three quarters of the screen width. The y term is not negated like x, so screen y grows
// downward.
Vector3 project_to_virtual_screen(const ActionCamera& camera, const Vector3& point) {
    const Vector3 v = vec3_sub(point, camera.pose.position);
    const float z = vec3_dot(v, camera.pose.z_axis);
    if (z == 0.0f) return {kOffScreen, kOffScreen, 0.0f};
    const float a = 1.0f / z;
    const float x = -vec3_dot(v, camera.pose.x_axis) * a * camera.projection.m[0][0];
    const float y = vec3_dot(v, camera.pose.y_axis) * a * camera.projection.m[1][1];
    Vector3 screen = {(x + 1.0f) * kVirtualScreenWidth * 0.5f, (y + 1.0f) * kVirtualScreenHeight * 0.5f,
                      0.0f};
    // A point behind the camera would otherwise project mirrored into the visible area; the offset
    // pushes its result far away from there.
    if (a > 0.0f) {
        screen.x += kOffScreen;
        screen.y += kOffScreen;
    }
    return screen;
}

// Works in camera space with depth positive ahead of the eye. With `touching` set, a sphere passes
// if it reaches inside each near and side plane; without it, the sphere must lie wholly within
// them. The far plane is checked against the centre alone, whatever the radius.
bool sphere_in_camera_view(const ActionCamera& camera, const Vector3& centre, float radius, bool touching) {
    const Matrix4& p = camera.projection;
    const float z_scale = p.m[2][2];
    const float z_offset = p.m[3][2];
    // A projection without depth range gives no view volume.
    if (z_scale == 0.0f || z_scale == -1.0f) return false;
    // Recovers the plane distances from the projection terms. For z_scale = -1.01 and z_offset =
    // -1.01, near is 1 and far is -1.01 / -0.01 = 101.
    const float near_distance = z_offset / z_scale;
    const float far_distance = z_offset / (z_scale + 1.0f);
    const Vector3 v = vec3_sub(centre, camera.pose.position);
    const float x = vec3_dot(v, camera.pose.x_axis);
    const float y = vec3_dot(v, camera.pose.y_axis);
    const float depth = -vec3_dot(v, camera.pose.z_axis);
    if (depth > far_distance) return false;
    // Dividing by the length of each side plane's normal turns the plane values into real
    // distances, comparable with the radius.
    const float x_norm = std::sqrt(p.m[0][0] * p.m[0][0] + 1.0f);
    const float y_norm = std::sqrt(p.m[1][1] * p.m[1][1] + 1.0f);
    // Signed distances inside each plane.
    const float inside[5] = {
        depth - near_distance,
        (depth - p.m[0][0] * x) / x_norm,
        (depth + p.m[0][0] * x) / x_norm,
        (depth - p.m[1][1] * y) / y_norm,
        (depth + p.m[1][1] * y) / y_norm,
    };
    for (float distance : inside) {
        if (touching ? distance < -radius : distance < radius) return false;
    }
    return true;
}

// Solves for the point's weights along the edges a-c and a-b. The comparisons are strict, so a
// point on an edge or corner counts as outside, and a triangle with no area holds nothing.
bool point_in_triangle(const Vector3& point, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 v0 = vec3_sub(c, a);
    const Vector3 v1 = vec3_sub(b, a);
    const Vector3 v2 = vec3_sub(point, a);
    const float d00 = vec3_dot(v0, v0);
    const float d01 = vec3_dot(v0, v1);
    const float d02 = vec3_dot(v0, v2);
    const float d11 = vec3_dot(v1, v1);
    const float d12 = vec3_dot(v1, v2);
    const float denominator = d00 * d11 - d01 * d01;
    if (denominator == 0.0f) return false;
    const float u = (d11 * d02 - d01 * d12) / denominator;
    const float v = (d00 * d12 - d01 * d02) / denominator;
    return u > 0.0f && v > 0.0f && u + v < 1.0f;
}

// Success also proves that the services instance and the owner's scene exist; callers dereference
// both afterwards without checking again.
bool ModelActionItems::camera(ActionCamera& out) {
    ModelActionServices* services = ModelActionServices::instance();
    return services && owner_.scene && services->current_camera(*owner_.scene, out);
}

// A change in the zone count resets the ranges of all items to the settings, not just those of new
// ones. With an equal count, ranges that were loaded or edited survive and only the names are
// refreshed.
bool ModelActionItems::sync() {
    X4ModelDefault* data = owner_.default_data();
    if (!data) return false;
    const int32_t n = data->action_zones.count();
    if (n != items.count()) {
        if (!items.resize_exact(n)) return false;
        const ModelActionSettings& settings = model_settings().action;
        for (ModelActionItem& item : items)
            for (int32_t r = 0; r < kModelActionRangeCount; ++r) item.ranges[r] = settings.ranges[r];
    }
    for (int32_t i = 0; i < n; ++i) items[i].name.assign(data->action_zones[i].name.c_str());
    return true;
}

bool ModelActionItems::place(int32_t index) {
    X4ModelDefault* data = owner_.default_data();
    if (!data || !inside(index) || index >= data->action_zones.count()) return false;
    const X4ActionZone& zone = data->action_zones[index];
    Matrix4x3 transform = zone.action2parent;
    const int32_t bone = zone.bone.empty() ? -1 : owner_.find_bone(zone.bone.c_str());
    // A zone without a bone, or whose bone matrix is unavailable, is placed relative to the model
    // itself.
    const Matrix4x3* bone_matrix =
        bone >= 0 && owner_.animator ? owner_.animator->bone_matrix(bone) : nullptr;
    if (bone_matrix) matrix4x3_multiply(*bone_matrix, transform);
    const Matrix4x3& world = owner_.world_matrix;
    // Scale applies to the axes only, so the model's world position stays put. The bone step must
    // come before this one, because the bone matrix is relative to the model.
    const Matrix4x3 scaled_world = {vec3_scaled(world.x_axis, owner_.scale.x),
                                    vec3_scaled(world.y_axis, owner_.scale.y),
                                    vec3_scaled(world.z_axis, owner_.scale.z), world.position};
    matrix4x3_multiply(scaled_world, transform);

    ModelActionItem& item = items[index];
    item.position = through(zone.spot2action, transform);
    IntersectionOBBox box;
    box.set(transform, zone.size);
    for (int32_t c = 0; c < 8; ++c) item.corners[c] = box.corners[c];
    item.centre = box.sphere.pose.position;
    item.radius_squared = box.sphere.radius_squared;
    return true;
}

// Returns true with at least three points when the item can be seen. On false, `points` may still
// hold a partial outline and must not be used.
bool ModelActionItems::screen_outline(int32_t index, std::vector<Vector3>& points) {
    points.clear();
    ActionCamera view;
    if (!inside(index) || !(owner_.flags & Model::kInView) || !owner_.is_shown() || !camera(view))
        return false;
    const ModelActionItem& item = items[index];
    const Vector3& eye = view.pose.position;
    const Vector3& axis = view.pose.z_axis;
    const Vector3 v = vec3_sub(item.position, eye);
    const float m = vec3_dot(v, axis);
    if (m > 0.0f) return false;
    const float d = -m;
    // The 2D ranges limit depth along the view axis, not straight-line distance. A range of zero
    // or less switches its limit off.
    const float max_2d = item.ranges[ModelActionItemData_max_range_2d];
    const float min_2d = item.ranges[ModelActionItemData_min_range_2d];
    if (max_2d > 0.0f && max_2d < d) return false;
    if (min_2d > 0.0f && d < min_2d) return false;

    const float length = std::sqrt(vec3_dot(v, v));
    const Vector3 direction = length > 0.0f ? vec3_scaled(v, 1.0f / length) : v;
    const uint32_t mask = model_settings().action.ray_invisible ? kRayMaskInvisible : kRayMask;
    ModelActionServices* services = ModelActionServices::instance();
    // The ray runs from the eye to the item. If it stops short by more than the slack, something
    // stands in between and the item is hidden.
    const float hit = services->raycast(eye, direction, length, mask);
    if (length - hit > kOcclusionSlack) return false;

    // If every corner is behind the eye, these bounds stay infinite and the screen test below
    // rejects the item.
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const Vector3& corner : item.corners) {
        if (vec3_dot(vec3_sub(corner, eye), axis) > 0.0f) continue;
        const Vector3 screen = project_to_virtual_screen(view, corner);
        points.push_back(screen);
        left = std::fmin(left, screen.x);
        right = std::fmax(right, screen.x);
        top = std::fmin(top, screen.y);
        bottom = std::fmax(bottom, screen.y);
    }
    if (right < 0.0f || left > kVirtualScreenWidth || bottom < 0.0f || top > kVirtualScreenHeight)
        return false;

    // Adds a square of the minimum size around the middle of the bounds, so small or distant items
    // remain easy to hit. With a size of 40 and bounds from 100 to 110, the square spans 85 to
    // 125.
    const float half = item.ranges[ModelActionItemData_min_size_2d] * 0.5f;
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    points.push_back({cx - half, cy - half, 0.0f});
    points.push_back({cx + half, cy - half, 0.0f});
    points.push_back({cx + half, cy + half, 0.0f});
    points.push_back({cx - half, cy + half, 0.0f});

    // Drops points inside the shape spanned by the others. The last point moves into the freed
    // slot, so k stays put to test it next.
    size_t k = 0;
    while (k < points.size() && points.size() >= 3) {
        if (inside_some_triangle(points[k], points, k)) {
            points[k] = points.back();
            points.pop_back();
        } else {
            ++k;
        }
    }
    return points.size() > 2;
}

void ModelActionItems::update() {
    sync();
    ActionCamera view;
    if (items.empty() || !owner_.default_data() || !camera(view)) return;
    ModelActionServices& services = *ModelActionServices::instance();
    Scene& scene = *owner_.scene;
    std::vector<Vector3> points;
    for (int32_t i = 0; i < items.count(); ++i) {
        if (!(items[i].flags & ModelActionItem::kEnabled)) continue;
        // A maximum 3D range of -1 makes reach 0, which selects the camera's action distance below
        // and skips the collision volume steps.
        const float reach = items[i].ranges[ModelActionItemData_max_range_3d] + 1.0f;
        place(i);
        scene.test_action_spot(owner_, i);
        if (!screen_outline(i, points)) continue;
        // With a cursor, the outline decides the hit in 2D; otherwise distance from the camera to
        // the item's centre does.
        if (view.has_cursor) {
            if (points.size() >= 3 && inside_some_triangle(view.cursor, points, points.size()))
                services.test_aim_target(scene, owner_, i);
            continue;
        }
        const float r = reach != 0.0f ? reach : view.action_distance;
        const Vector3 to_centre = vec3_sub(items[i].centre, view.pose.position);
        if (vec3_dot(to_centre, to_centre) > items[i].radius_squared + r * r) continue;
        // The volume has to be in place before the aim test and is refreshed after it, under the
        // same condition.
        if (reach != 0.0f) services.place_collision_volume(scene, reach);
        services.test_aim_target(scene, owner_, i);
        if (reach != 0.0f) services.refresh_collision_volume(scene);
    }
}

// Uses the position stored by the last place() call. With `mode` set, a small sphere need only
// touch the view; without it, a larger one must fit within the near and side planes. The outline
// call also validates the index before it is used here.
bool ModelActionItems::is_available(int32_t index, bool mode) {
    ActionCamera view;
    if (!owner_.scene || !camera(view)) return false;
    std::vector<Vector3> points;
    if (!screen_outline(index, points)) return false;
    return sphere_in_camera_view(view, items[index].position, mode ? 0.05f : 0.1f, mode);
}

// Both run every frame while the model is hidden or shown: the was-enabled
// bit lives only while suspended, so a second suspend keeps what the first
// saved and a later disabled item is not enabled again by a stale bit.
void ModelActionItems::suspend() {
    // With kEnabled cleared, update() passes the item over until resume() restores it.
    for (ModelActionItem& item : items) {
        if (item.flags & ModelActionItem::kEnabled) item.flags |= ModelActionItem::kWasEnabled;
        item.flags &= ~ModelActionItem::kEnabled;
    }
}

void ModelActionItems::resume() {
    for (ModelActionItem& item : items)
        if (item.flags & ModelActionItem::kWasEnabled)
            item.flags = (item.flags | ModelActionItem::kEnabled) & ~ModelActionItem::kWasEnabled;
}

// Writes the count, then the flags and ranges of each item. load() must read in the same order.
int32_t ModelActionItems::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(items.count())))) return total;
    for (const ModelActionItem& item : items) {
        if (!add_count(total, write_value(stream, item.flags))) return total;
        for (float range : item.ranges)
            if (!add_count(total, write_value(stream, range))) return total;
    }
    return total;
}

int32_t ModelActionItems::load(DataStream& stream) {
    int32_t total = 0;
    uint32_t n = 0;
    if (!add_count(total, read_value(stream, n))) return total;
    // Checks the count against the bytes left before resizing, so a damaged record cannot force a
    // huge allocation. At 24 bytes an item, 100 remaining bytes allow 4 items; a count of 5
    // returns -1 and leaves the list as it was.
    if (n > static_cast<uint32_t>(stream.remaining() / kSavedItemBytes)) {
        log_error("Action item count [%u] is more than the record holds", n);
        return -1;
    }
    if (!items.resize_exact(static_cast<int32_t>(n))) return -1;
    for (ModelActionItem& item : items) {
        if (!add_count(total, read_value(stream, item.flags))) return total;
        for (float& range : item.ranges)
            if (!add_count(total, read_value(stream, range))) return total;
    }
    return total;
}

bool ModelActionItems::project_to_screen(int32_t index, float& x, float& y) {
    if (items.empty()) return log_error("Model name: [%s]", owner_.get_name());
    if (!inside(index)) return false;
    const Vector3& position = items[index].position;
    ActionCamera view;
    // Without a camera, the world x and y are handed back unprojected and the call still succeeds.
    if (!camera(view)) {
        x = position.x;
        y = position.y;
        return true;
    }
    const Vector3 screen = project_to_virtual_screen(view, position);
    x = screen.x;
    y = screen.y;
    return true;
}
