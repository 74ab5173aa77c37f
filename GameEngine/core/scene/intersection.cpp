#include "core/scene/intersection.h"

#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 minus(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 scaled(const Vector3& v, float s) {
    return Vector3{v.x * s, v.y * s, v.z * s};
}

float length(const Vector3& v) {
    return std::sqrt(dot(v, v));
}

// Unit axes (a zero axis stays zero) and the position; the axis lengths go to lengths.
Matrix4x3 unit_axes(const Matrix4x3& pose, float lengths[3]) {
    Matrix4x3 out = pose;
    for (int32_t i = 0; i < 3; ++i) {
        lengths[i] = length(pose.row(i));
        if (lengths[i] != 0.0f) out.row(i) = scaled(pose.row(i), 1.0f / lengths[i]);
    }
    return out;
}

// The inverse of a pose with orthonormal axes: the transposed rotation.
Matrix4x3 rigid_inverse(const Matrix4x3& m) {
    Matrix4x3 out;
    out.x_axis = Vector3{m.x_axis.x, m.y_axis.x, m.z_axis.x};
    out.y_axis = Vector3{m.x_axis.y, m.y_axis.y, m.z_axis.y};
    out.z_axis = Vector3{m.x_axis.z, m.y_axis.z, m.z_axis.z};
    out.position =
        Vector3{-dot(m.position, m.x_axis), -dot(m.position, m.y_axis), -dot(m.position, m.z_axis)};
    return out;
}

void finish_sphere(SphereData& sphere) {
    sphere.inverse_pose = rigid_inverse(sphere.pose);
    sphere.radius_squared = sphere.radius * sphere.radius;
}

// Touching counts.
bool spheres_meet(const SphereData& a, const SphereData& b) {
    const Vector3 d = minus(a.pose.position, b.pose.position);
    return a.radius_squared + 2.0f * a.radius * b.radius + b.radius_squared >= dot(d, d);
}

bool box_meets_sphere(const IntersectionOBBox& box, const SphereData& sphere) {
    const Vector3 d = minus(sphere.pose.position, box.pose.position);
    const float half[3] = {box.half_sizes.x, box.half_sizes.y, box.half_sizes.z};
    float excess[3];
    int32_t outside = 0;
    float single = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const float beyond = std::fabs(dot(d, box.pose.row(i))) - half[i];
        excess[i] = beyond > 0.0f ? beyond : 0.0f;
        if (excess[i] != 0.0f) {
            ++outside;
            single = excess[i];
        }
    }
    if (outside == 0) return true;
    if (outside == 1) return sphere.radius >= single;
    return sphere.radius_squared >= excess[0] * excess[0] + excess[1] * excess[1] + excess[2] * excess[2];
}

// Separating axes without tolerance: the three axes of each box and their
// nine cross products.
bool boxes_meet(const IntersectionOBBox& first, const IntersectionOBBox& second) {
    const bool swap = dot(second.half_sizes, second.half_sizes) < dot(first.half_sizes, first.half_sizes);
    const IntersectionOBBox& a = swap ? second : first;
    const IntersectionOBBox& b = swap ? first : second;
    const Vector3 t = minus(b.pose.position, a.pose.position);
    const float ha[3] = {a.half_sizes.x, a.half_sizes.y, a.half_sizes.z};
    const float hb[3] = {b.half_sizes.x, b.half_sizes.y, b.half_sizes.z};
    auto separates = [&](const Vector3& axis) {
        float reach = 0.0f;
        for (int32_t i = 0; i < 3; ++i) {
            reach += ha[i] * std::fabs(dot(a.pose.row(i), axis));
            reach += hb[i] * std::fabs(dot(b.pose.row(i), axis));
        }
        return std::fabs(dot(t, axis)) > reach;
    };
    for (int32_t i = 0; i < 3; ++i) {
        if (separates(a.pose.row(i)) || separates(b.pose.row(i))) return false;
    }
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            if (separates(cross(a.pose.row(i), b.pose.row(j)))) return false;
        }
    }
    return true;
}

}  // namespace

int32_t write_vector3(DataStream& stream, const Vector3& v) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, v.x))) return total;
    if (!add_count(total, write_value(stream, v.y))) return total;
    add_count(total, write_value(stream, v.z));
    return total;
}

int32_t read_vector3(DataStream& stream, Vector3& v) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, v.x))) return total;
    if (!add_count(total, read_value(stream, v.y))) return total;
    add_count(total, read_value(stream, v.z));
    return total;
}

int32_t write_matrix4x3(DataStream& stream, const Matrix4x3& m) {
    int32_t total = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!add_count(total, write_vector3(stream, m.row(i)))) return total;
    }
    return total;
}

int32_t read_matrix4x3(DataStream& stream, Matrix4x3& m) {
    int32_t total = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!add_count(total, read_vector3(stream, m.row(i)))) return total;
    }
    return total;
}

bool IntersectionSphere::intersects(const Intersection& other) const {
    switch (other.get_type()) {
        case kSphere:
            return spheres_meet(data, static_cast<const IntersectionSphere&>(other).data);
        case kBox: {
            const auto& box = static_cast<const IntersectionOBBox&>(other);
            return spheres_meet(box.sphere, data) && box_meets_sphere(box, data);
        }
        default:
            return false;
    }
}

void IntersectionSphere::set(const Matrix4x3& pose, const Vector3& extents) {
    set_pose(pose, length(extents));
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
    data.radius = radius * std::fmax(lengths[0], std::fmax(lengths[1], lengths[2]));
    finish_sphere(data);
}

int32_t IntersectionSphere::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_matrix4x3(stream, data.pose))) return total;
    add_count(total, write_value(stream, data.radius));
    return total;
}

int32_t IntersectionSphere::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_matrix4x3(stream, data.pose))) return total;
    if (!add_count(total, read_value(stream, data.radius))) return total;
    finish_sphere(data);
    return total;
}

bool IntersectionOBBox::intersects(const Intersection& other) const {
    switch (other.get_type()) {
        case kBox: {
            const auto& box = static_cast<const IntersectionOBBox&>(other);
            return spheres_meet(sphere, box.sphere) && boxes_meet(*this, box);
        }
        case kSphere: {
            const SphereData& ball = static_cast<const IntersectionSphere&>(other).data;
            return spheres_meet(sphere, ball) && box_meets_sphere(*this, ball);
        }
        default:
            return false;
    }
}

void IntersectionOBBox::set(const Matrix4x3& given_pose, const Vector3& extents) {
    // Copied first: move_to passes the box's own half sizes.
    const Vector3 half = extents;
    compute_corners(half, given_pose);
    float lengths[3];
    sphere.pose = unit_axes(given_pose, lengths);
    sphere.radius = length(half) * std::fmax(lengths[0], std::fmax(lengths[1], lengths[2]));
    finish_sphere(sphere);
}

void IntersectionOBBox::compute_corners(const Vector3& half_extents, const Matrix4x3& given_pose) {
    float lengths[3];
    pose = unit_axes(given_pose, lengths);
    half_sizes =
        Vector3{half_extents.x * lengths[0], half_extents.y * lengths[1], half_extents.z * lengths[2]};
    marker = 0;
    place_corners();
}

void IntersectionOBBox::place_corners() {
    const Vector3 x = scaled(pose.x_axis, half_sizes.x);
    const Vector3 y = scaled(pose.y_axis, half_sizes.y);
    const Vector3 z = scaled(pose.z_axis, half_sizes.z);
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
    place_corners();
    finish_sphere(sphere);
    return total;
}

std::unique_ptr<Intersection> create_intersection(int32_t type) {
    switch (type) {
        case Intersection::kBox:
            return std::make_unique<IntersectionOBBox>();
        case Intersection::kSphere:
            return std::make_unique<IntersectionSphere>();
        case Intersection::kNone:
            return nullptr;
        default:
            log_error("Unsupported intersection type");
            return nullptr;
    }
}

int32_t save_intersection(DataStream& stream, const Intersection* volume) {
    const uint32_t type = volume ? static_cast<uint32_t>(volume->get_type()) : Intersection::kNone;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, type))) return total;
    if (volume) add_count(total, volume->save(stream));
    return total;
}

int32_t load_intersection(DataStream& stream, std::unique_ptr<Intersection>& volume) {
    volume.reset();
    uint32_t type = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, type))) return total;
    volume = create_intersection(static_cast<int32_t>(type));
    if (volume) add_count(total, volume->load(stream));
    return total;
}
