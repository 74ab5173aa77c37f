/*
 * Answers whether spheres, oriented boxes and view frustums overlap, and streams them as records.
 * Each volume switches on the other's type tag and casts to the matching class; a sphere or box
 * against a box compares bounding spheres first and runs the exact test when those meet. Setting a
 * sphere or box moves the pose's scale into its sizes, and setting or loading one ends by
 * rebuilding the values the tests read, such as squared radii and corners. A frustum needs its
 * field of view before its view, because the view step turns the plane normals into the world.
 */
#include "core/scene/intersection.h"

#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

// A zero vector stays zero.
Vector3 normalized(const Vector3& v) {
    const float l = vec3_length(v);
    return l != 0.0f ? vec3_scaled(v, 1.0f / l) : v;
}

// Unit axes (a zero axis stays zero) and the position; the axis lengths go to lengths.
Matrix4x3 unit_axes(const Matrix4x3& pose, float lengths[3]) {
    // Starts as a copy so that the position passes through and a zero axis stays as given.
    Matrix4x3 out = pose;
    for (int32_t i = 0; i < 3; ++i) {
        lengths[i] = vec3_length(pose.row(i));
        if (lengths[i] != 0.0f) out.row(i) = vec3_scaled(pose.row(i), 1.0f / lengths[i]);
    }
    return out;
}

// The inverse of a pose with orthonormal axes: the transposed rotation.
Matrix4x3 rigid_inverse(const Matrix4x3& m) {
    Matrix4x3 out;
    out.x_axis = Vector3{m.x_axis.x, m.y_axis.x, m.z_axis.x};
    out.y_axis = Vector3{m.x_axis.y, m.y_axis.y, m.z_axis.y};
    out.z_axis = Vector3{m.x_axis.z, m.y_axis.z, m.z_axis.z};
    // The old position measured along each axis and negated: with identity axes a position of (1,
    // 2, 3) gives (-1, -2, -3). With scaled axes this would not be the inverse, so callers hand in
    // poses that unit_axes or set_center has prepared, or a saved one.
    out.position = Vector3{-vec3_dot(m.position, m.x_axis), -vec3_dot(m.position, m.y_axis),
                           -vec3_dot(m.position, m.z_axis)};
    return out;
}

// Rebuilds what follows from the pose and radius. The setters and loaders call it last, since the
// overlap tests read radius_squared rather than radius alone and the saved record holds neither
// derived value.
void finish_sphere(SphereData& sphere) {
    sphere.inverse_pose = rigid_inverse(sphere.pose);
    sphere.radius_squared = sphere.radius * sphere.radius;
}

// Touching counts.
bool spheres_meet(const SphereData& a, const SphereData& b) {
    const Vector3 d = vec3_sub(a.pose.position, b.pose.position);
    // The squared sum of the radii, multiplied out to avoid a square root. Radii 1 and 2 give 1 +
    // 4 + 4 = 9, so centres exactly 3 apart still meet.
    return a.radius_squared + 2.0f * a.radius * b.radius + b.radius_squared >= vec3_dot(d, d);
}

// Measures the sphere's centre along the box's unit axes and takes how far it lies beyond the
// faces on each, which gives the distance to the nearest point of the box. With half sizes (1, 1,
// 1) and a centre at (4, 5, 0) the excesses are 3, 4 and 0, so a radius of 5 just touches: 25 >=
// 25.
bool box_meets_sphere(const IntersectionOBBox& box, const SphereData& sphere) {
    const Vector3 d = vec3_sub(sphere.pose.position, box.pose.position);
    const float half[3] = {box.half_sizes.x, box.half_sizes.y, box.half_sizes.z};
    float excess[3];
    int32_t outside = 0;
    float single = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const float beyond = std::fabs(vec3_dot(d, box.pose.row(i))) - half[i];
        excess[i] = beyond > 0.0f ? beyond : 0.0f;
        if (excess[i] != 0.0f) {
            ++outside;
            single = excess[i];
        }
    }
    // The centre is within all three pairs of faces, so they meet whatever the radius.
    if (outside == 0) return true;
    // Beyond one pair of faces the excess is itself the distance, so no squares are needed.
    if (outside == 1) return sphere.radius >= single;
    return sphere.radius_squared >= excess[0] * excess[0] + excess[1] * excess[1] + excess[2] * excess[2];
}

// Separating axes without tolerance: the three axes of each box and their
// nine cross products.
bool boxes_meet(const IntersectionOBBox& first, const IntersectionOBBox& second) {
    // Puts the box with the smaller half diagonal first. The geometric answer does not depend on
    // it: swapping turns t round, and the absolute values below drop the sign.
    const bool swap =
        vec3_dot(second.half_sizes, second.half_sizes) < vec3_dot(first.half_sizes, first.half_sizes);
    const IntersectionOBBox& a = swap ? second : first;
    const IntersectionOBBox& b = swap ? first : second;
    const Vector3 t = vec3_sub(b.pose.position, a.pose.position);
    const float ha[3] = {a.half_sizes.x, a.half_sizes.y, a.half_sizes.z};
    const float hb[3] = {b.half_sizes.x, b.half_sizes.y, b.half_sizes.z};
    // The axis need not have unit length, because both sides of the comparison grow with it.
    // Parallel box axes have a zero cross product, which gives 0 > 0 and so separates nothing.
    auto separates = [&](const Vector3& axis) {
        float reach = 0.0f;
        for (int32_t i = 0; i < 3; ++i) {
            reach += ha[i] * std::fabs(vec3_dot(a.pose.row(i), axis));
            reach += hb[i] * std::fabs(vec3_dot(b.pose.row(i), axis));
        }
        // Strictly greater, so touching boxes meet: two aligned boxes with half sizes of 1 and
        // centres 2 apart reach 1 + 1 = 2, and 2 > 2 is false.
        return std::fabs(vec3_dot(t, axis)) > reach;
    };
    // The six face axes come before the nine edge pairs, as they need no cross product and one
    // separating axis settles the answer.
    for (int32_t i = 0; i < 3; ++i) {
        if (separates(a.pose.row(i)) || separates(b.pose.row(i))) return false;
    }
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            if (separates(vec3_cross(a.pose.row(i), b.pose.row(j)))) return false;
        }
    }
    return true;
}

}  // namespace

// The type tag alone justifies the casts, so get_type must match the real class. A type not
// handled here counts as no overlap.
bool IntersectionSphere::intersects(const Intersection& other) const {
    switch (other.get_type()) {
        case kSphere:
            return spheres_meet(data, static_cast<const IntersectionSphere&>(other).data);
        case kBox: {
            const auto& box = static_cast<const IntersectionOBBox&>(other);
            return spheres_meet(box.sphere, data) && box_meets_sphere(box, data);
        }
        case kFrustum:
            return !static_cast<const IntersectionFrustum&>(other).sphere_outside(data);
        default:
            return false;
    }
}

void IntersectionSphere::set(const Matrix4x3& pose, const Vector3& extents) {
    // Extents of (3, 4, 0) give a radius of 5 before set_pose applies the pose's scale.
    set_pose(pose, vec3_length(extents));
}

void IntersectionSphere::set_center(const Vector3& center, float radius) {
    matrix4x3_init_diagonal(data.pose, 1);
    data.pose.position = center;
    data.radius = radius;
    finish_sphere(data);
}

void IntersectionSphere::set_pose(const Matrix4x3& pose, float radius) {
    float lengths[3];
    data.pose = unit_axes(pose, lengths);
    // A sphere cannot stretch along one axis, so it takes the longest: radius 2 with axis lengths
    // 1, 3 and 1 becomes 6. The radius passed in must therefore not hold the pose's scale yet.
    data.radius = radius * std::fmax(lengths[0], std::fmax(lengths[1], lengths[2]));
    finish_sphere(data);
}

int32_t IntersectionSphere::save(DataStream& stream) const {
    int32_t total = 0;
    // The pose goes first and load reads in the same order. A failed step ends the record and
    // returns the count gathered so far.
    if (!add_count(total, write_matrix4x3(stream, data.pose))) return total;
    add_count(total, write_value(stream, data.radius));
    return total;
}

int32_t IntersectionSphere::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_matrix4x3(stream, data.pose))) return total;
    if (!add_count(total, read_value(stream, data.radius))) return total;
    // Reached after both reads succeed, since the derived values need the new pose and the new
    // radius together.
    finish_sphere(data);
    return total;
}

bool IntersectionOBBox::intersects(const Intersection& other) const {
    switch (other.get_type()) {
        case kBox: {
            const auto& box = static_cast<const IntersectionOBBox&>(other);
            // The spheres throw out distant pairs cheaply before up to fifteen axes are tried.
            return spheres_meet(sphere, box.sphere) && boxes_meet(*this, box);
        }
        case kSphere: {
            const SphereData& ball = static_cast<const IntersectionSphere&>(other).data;
            return spheres_meet(sphere, ball) && box_meets_sphere(*this, ball);
        }
        case kFrustum:
            // The bounding sphere only: the frustum side runs the corner test.
            return !static_cast<const IntersectionFrustum&>(other).sphere_outside(sphere);
        default:
            return false;
    }
}

void IntersectionOBBox::set(const Matrix4x3& given_pose, const Vector3& extents) {
    // Copied first: move_to passes the box's own half sizes.
    const Vector3 half = extents;
    // Overwrites half_sizes with the scaled sizes, which is why the lines below go on from the
    // unscaled copy; using half_sizes there would count the scale twice.
    compute_corners(half, given_pose);
    float lengths[3];
    sphere.pose = unit_axes(given_pose, lengths);
    // The unscaled diagonal times the longest axis covers the box but may be larger than it needs:
    // extents (3, 4, 0) with axis lengths 1, 1 and 2 keep half sizes (3, 4, 0), while the radius
    // becomes 5 * 2 = 10.
    sphere.radius = vec3_length(half) * std::fmax(lengths[0], std::fmax(lengths[1], lengths[2]));
    finish_sphere(sphere);
}

void IntersectionOBBox::compute_corners(const Vector3& half_extents, const Matrix4x3& given_pose) {
    float lengths[3];
    pose = unit_axes(given_pose, lengths);
    // The scale leaves the axes and enters the sizes, so a corner is still a unit axis times its
    // half size.
    half_sizes =
        Vector3{half_extents.x * lengths[0], half_extents.y * lengths[1], half_extents.z * lengths[2]};
    marker = 0;
    place_corners();
}

// Needs unit axes and final half sizes. Each corner is the centre plus or minus the three scaled
// axes: corner 6 takes signs[2] and the upper z sign, giving (+x, +y, +z).
void IntersectionOBBox::place_corners() {
    const Vector3 x = vec3_scaled(pose.x_axis, half_sizes.x);
    const Vector3 y = vec3_scaled(pose.y_axis, half_sizes.y);
    const Vector3 z = vec3_scaled(pose.z_axis, half_sizes.z);
    const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int32_t i = 0; i < 8; ++i) {
        const float sx = signs[i % 4][0];
        const float sy = signs[i % 4][1];
        const float sz = i < 4 ? -1.0f : 1.0f;
        const Vector3& p = pose.position;
        corners[i] = Vector3{p.x + sx * x.x + sy * y.x + sz * z.x, p.y + sx * x.y + sy * y.y + sz * z.y,
                             p.z + sx * x.z + sy * y.z + sz * z.z};
    }
}

// Corners, marker, inverse pose and squared radius are left out, as load can rebuild or clear
// them.
int32_t IntersectionOBBox::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_matrix4x3(stream, pose))) return total;
    if (!add_count(total, write_vector3(stream, half_sizes))) return total;
    if (!add_count(total, write_matrix4x3(stream, sphere.pose))) return total;
    add_count(total, write_value(stream, sphere.radius));
    return total;
}

int32_t IntersectionOBBox::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_matrix4x3(stream, pose))) return total;
    if (!add_count(total, read_vector3(stream, half_sizes))) return total;
    if (!add_count(total, read_matrix4x3(stream, sphere.pose))) return total;
    if (!add_count(total, read_value(stream, sphere.radius))) return total;
    marker = 0;
    // Must follow the reads of the pose and half sizes, because the corners that meets_box tests
    // are not in the record.
    place_corners();
    finish_sphere(sphere);
    return total;
}

bool IntersectionFrustum::intersects(const Intersection& other) const {
    switch (other.get_type()) {
        case kBox:
            return meets_box(static_cast<const IntersectionOBBox&>(other));
        case kSphere:
            return !sphere_outside(static_cast<const IntersectionSphere&>(other).data);
        default:
            return false;
    }
}

bool IntersectionFrustum::contains(const Intersection& other) const {
    // Other types answer false even when they lie inside the view.
    if (other.get_type() != kSphere) return false;
    return !sphere_outside(static_cast<const IntersectionSphere&>(other).data, true);
}

bool IntersectionFrustum::sphere_outside(const SphereData& ball, bool inside) const {
    // The normals point outward, so a positive distance is outside. For the inside question the
    // limit turns negative: a sphere of radius 2 whose centre is 1 inside a plane gives -1 > -2
    // and is not wholly inside, though it is not outside either, as -1 > 2 is false.
    const float reach = inside ? -ball.radius : ball.radius;
    // The tested planes pass through the eye, so one offset from it serves them all.
    const Vector3 e = vec3_sub(ball.pose.position, pose.position);
    // The view looks along -z and this normal is +z, so the value is the distance behind the eye
    // and its negative is the depth in front.
    const float behind = vec3_dot(e, world_normals[kEyePlane]);
    if (behind > reach) return true;
    // The far test takes the centre alone.
    if (-behind > far_distance) return true;
    // Walks the enum from right to bottom, so the four side planes must stay next to each other
    // there.
    for (int32_t plane = kRightPlane; plane <= kBottomPlane; ++plane) {
        if (vec3_dot(e, world_normals[plane]) > reach) return true;
    }
    return false;
}

bool IntersectionFrustum::meets_box(const IntersectionOBBox& box) const {
    // Also the one place where the eye plane and the far distance are applied to a box; the corner
    // loop below looks at the side planes alone.
    if (sphere_outside(box.sphere)) return false;
    // A box is outside only when one side plane has every corner beyond it;
    // corners beyond different planes may still straddle the view.
    static const int32_t kOrder[4] = {kTopPlane, kBottomPlane, kRightPlane, kLeftPlane};
    // The plane that corner 0 was found beyond; the other corners are compared with it.
    int32_t common = -1;
    for (int32_t c = 0; c < 8; ++c) {
        const Vector3 e = vec3_sub(box.corners[c], pose.position);
        int32_t first = -1;
        // Notes the first plane in kOrder that the corner is beyond, not every one. A box wholly
        // beyond the right plane with some corners also above the top plane gets mixed answers and
        // counts as meeting, so the test leans toward keeping a box.
        for (int32_t plane : kOrder) {
            if (vec3_dot(e, world_normals[plane]) > 0.0f) {
                first = plane;
                break;
            }
        }
        // This corner is within all four side planes, which settles it.
        if (first < 0) return true;
        if (c == 0) {
            common = first;
        } else if (first != common) {
            return true;
        }
    }
    return false;
}

// Sets the normals in the frustum's own space; the world normals stay as they were until set_view
// runs. Both angles must be above 0, since the scales divide by the sine of the half angle.
void IntersectionFrustum::set_perspective(float horizontal_fov, float vertical_fov, float near, float far) {
    const float hx = horizontal_fov * 0.5f * 3.1415927f / 180.0f;
    const float hy = vertical_fov * 0.5f * 3.1415927f / 180.0f;
    const float cx = std::cos(hx), sx = std::sin(hx);
    const float cy = std::cos(hy), sy = std::sin(hy);
    local_normals[kEyePlane] = Vector3{0, 0, 1};
    // At right angles to the view's right edge (sx, 0, -cx). A 90 degree angle gives about (0.707,
    // 0, 0.707), and the x scale cx / sx is then 1.
    local_normals[kRightPlane] = Vector3{cx, 0, sx};
    local_normals[kLeftPlane] = Vector3{-cx, 0, sx};
    local_normals[kTopPlane] = Vector3{0, cy, sy};
    local_normals[kBottomPlane] = Vector3{0, -cy, sy};
    set_projection(cx / sx, cy / sy, near, far);
}

void IntersectionFrustum::set_projection(float x_scale, float y_scale, float near, float far) {
    projection = Matrix4{};
    projection.m[0][0] = x_scale;
    projection.m[1][1] = y_scale;
    // Maps depth to 0 at near and 1 at far once divided by w, which is -z. With near 1 and far 101
    // both terms are -1.01: z = -1 gives 1.01 - 1.01 = 0, and z = -101 gives 101 over a w of 101.
    // Near and far must differ.
    projection.m[2][2] = far / (near - far);
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = near * far / (near - far);
    near_distance = near;
    far_distance = far;
}

// Run it again after set_perspective, or the tests go on using the old world normals. View and
// pose are stored independently, so the caller must pass two that belong together.
void IntersectionFrustum::set_view(const Matrix4x3& view_matrix, const Matrix4x3& eye_pose) {
    view = view_matrix;
    pose = eye_pose;
    for (int32_t plane = kRightPlane; plane <= kBottomPlane; ++plane) {
        const Vector3& n = local_normals[plane];
        const Vector3 world{n.x * pose.x_axis.x + n.y * pose.y_axis.x + n.z * pose.z_axis.x,
                            n.x * pose.x_axis.y + n.y * pose.y_axis.y + n.z * pose.z_axis.y,
                            n.x * pose.x_axis.z + n.y * pose.y_axis.z + n.z * pose.z_axis.z};
        // The pose's axes may be scaled, and sphere_outside compares these products with a radius,
        // so the normals must have unit length.
        world_normals[plane] = normalized(world);
    }
    world_normals[kEyePlane] = normalized(pose.z_axis);
}

int32_t IntersectionFrustum::save(DataStream& stream) const {
    int32_t total = 0;
    // The near distance can still be had from the projection, as m[3][2] / m[2][2].
    if (!add_count(total, write_floats(stream, &projection.m[0][0], 16))) return total;
    for (int32_t plane = 0; plane < kPlaneCount; ++plane) {
        if (!add_count(total, write_vector3(stream, local_normals[plane]))) return total;
        if (!add_count(total, write_vector3(stream, world_normals[plane]))) return total;
    }
    if (!add_count(total, write_matrix4x3(stream, pose))) return total;
    if (!add_count(total, write_matrix4x3(stream, view))) return total;
    add_count(total, write_value(stream, far_distance));
    return total;
}

int32_t IntersectionFrustum::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_floats(stream, &projection.m[0][0], 16))) return total;
    for (int32_t plane = 0; plane < kPlaneCount; ++plane) {
        if (!add_count(total, read_vector3(stream, local_normals[plane]))) return total;
        // The world normals are read rather than worked out, so a loaded frustum can be tested
        // without a set_view.
        if (!add_count(total, read_vector3(stream, world_normals[plane]))) return total;
    }
    if (!add_count(total, read_matrix4x3(stream, pose))) return total;
    if (!add_count(total, read_matrix4x3(stream, view))) return total;
    add_count(total, read_value(stream, far_distance));
    return total;
}

Vector4 intersect_ray_plane(const Vector3& normal, const Vector3& origin, const Vector3& plane_point,
                            const Vector3& direction) {
    const Vector3 p = intersect_ray_plane_point(normal, origin, plane_point, direction);
    return Vector4{p.x, p.y, p.z, 1.0f};
}

Vector3 intersect_ray_plane_point(const Vector3& normal, const Vector3& origin, const Vector3& plane_point,
                                  const Vector3& direction) {
    const float along = vec3_dot(normal, direction);
    // An exact comparison: a nearly parallel ray still gets a point, possibly very far away.
    if (along == 0.0f) return origin;
    // The direction need not have unit length, and a negative t (a plane behind the origin) is
    // accepted. From (0, 10, 0) along (0, -2, 0) to the plane y = 0, t is -10 / -2 = 5.
    const float t = vec3_dot(normal, vec3_sub(plane_point, origin)) / along;
    return Vector3{origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
}

std::unique_ptr<Intersection> create_intersection(int32_t type) {
    switch (type) {
        case Intersection::kBox:
            return std::make_unique<IntersectionOBBox>();
        case Intersection::kSphere:
            return std::make_unique<IntersectionSphere>();
        case Intersection::kFrustum:
            return std::make_unique<IntersectionFrustum>();
        case Intersection::kNone:
            return nullptr;
        default:
            log_error("Unsupported intersection type");
            return nullptr;
    }
}

int32_t save_intersection(DataStream& stream, const Intersection* volume) {
    // A missing volume is written as kNone, which load turns back into null without an error.
    const uint32_t type = volume ? static_cast<uint32_t>(volume->get_type()) : Intersection::kNone;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, type))) return total;
    if (volume) add_count(total, volume->save(stream));
    return total;
}

int32_t load_intersection(DataStream& stream, std::unique_ptr<Intersection>& volume) {
    // Dropped first, so a failed read of the type leaves no volume rather than the old one.
    volume.reset();
    uint32_t type = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, type))) return total;
    volume = create_intersection(static_cast<int32_t>(type));
    // With no volume made, nothing past the type word is read.
    if (volume) add_count(total, volume->load(stream));
    return total;
}
