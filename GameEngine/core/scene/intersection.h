#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/vector_math.h"

class DataStream;

// Bounding volumes for culling and overlap questions. Poses are four rows
// (x axis, y axis, z axis, position); a pose's axes may be scaled, and the
// volumes take the scale into their sizes and keep unit axes.
class Intersection {
public:
    static constexpr int32_t kBox = 0;
    static constexpr int32_t kSphere = 1;
    static constexpr int32_t kFrustum = 2;
    static constexpr int32_t kNone = 4;

    virtual ~Intersection() = default;

    virtual int32_t get_type() const = 0;
    virtual bool intersects(const Intersection& other) const = 0;
    virtual bool contains(const Intersection& /*other*/) const { return false; }
    // Keeps the volume's size and places it at the new pose.
    virtual void move_to(const Matrix4x3& pose) = 0;
    virtual void set_size(const Matrix4x3& pose, float size) = 0;
    // A box takes the extents as half sizes; a sphere the extents' length as radius.
    virtual void set(const Matrix4x3& pose, const Vector3& extents) = 0;
    // Unit axes and the position.
    virtual const Matrix4x3& get_pose() const = 0;
    virtual float get_radius() const = 0;
    virtual int32_t save(DataStream& stream) const = 0;
    virtual int32_t load(DataStream& stream) = 0;
};

// A sphere's placement and size; also the bounding sphere of a box.
struct SphereData {
    Matrix4x3 inverse_pose;
    Matrix4x3 pose;  // unit axes (an axis of length 0 stays so), centre
    float radius;
    float radius_squared;
};

class IntersectionSphere : public Intersection {
public:
    // A new sphere is undefined until it is set or loaded.
    IntersectionSphere() = default;

    int32_t get_type() const override { return kSphere; }
    bool intersects(const Intersection& other) const override;
    void move_to(const Matrix4x3& pose) override { set_pose(pose, data.radius); }
    void set_size(const Matrix4x3& pose, float size) override { set_pose(pose, size); }
    void set(const Matrix4x3& pose, const Vector3& extents) override;
    const Matrix4x3& get_pose() const override { return data.pose; }
    float get_radius() const override { return data.radius; }
    // The 48-byte pose and the 4-byte radius.
    int32_t save(DataStream& stream) const override;
    int32_t load(DataStream& stream) override;

    // Identity axes at the centre.
    void set_center(const Vector3& center, float radius);
    // The radius grows with the longest axis of the pose.
    void set_pose(const Matrix4x3& pose, float radius);

    SphereData data;
};

class IntersectionOBBox : public Intersection {
public:
    // A new box is undefined until it is set or loaded.
    IntersectionOBBox() = default;

    int32_t get_type() const override { return kBox; }
    bool intersects(const Intersection& other) const override;
    void move_to(const Matrix4x3& pose) override { set(pose, half_sizes); }
    void set_size(const Matrix4x3& pose, float size) override { set(pose, Vector3{size, size, size}); }
    // Also sets the bounding sphere from the pose, with the extents' length as radius.
    void set(const Matrix4x3& pose, const Vector3& extents) override;
    const Matrix4x3& get_pose() const override { return pose; }
    float get_radius() const override { return sphere.radius; }
    // Pose, half sizes, the bounding sphere's pose and radius: 112 bytes.
    int32_t save(DataStream& stream) const override;
    int32_t load(DataStream& stream) override;

    // Unit axes, half sizes (each extent times its axis length) and corners;
    // the bounding sphere is left alone.
    void compute_corners(const Vector3& half_extents, const Matrix4x3& given_pose);

    // 0 to 3 run round the -z face from (-x, -y), 4 to 7 the same on the +z face.
    Vector3 corners[8];
    Matrix4x3 pose;
    Vector3 half_sizes;
    uint32_t marker;  // cleared on every set
    SphereData sphere;

private:
    void place_corners();
};

// A perspective view volume looking along -z of its pose, the eye at the pose's
// position. Its outward plane normals are kept in its own space and in the world.
class IntersectionFrustum : public Intersection {
public:
    // The order of the normals.
    enum Plane : int32_t { kEyePlane, kRightPlane, kLeftPlane, kTopPlane, kBottomPlane, kPlaneCount };

    // A new frustum is undefined until it is set or loaded.
    IntersectionFrustum() = default;

    int32_t get_type() const override { return kFrustum; }
    bool intersects(const Intersection& other) const override;
    // A sphere wholly inside the planes, its centre within the far distance;
    // other volumes are never contained.
    bool contains(const Intersection& other) const override;
    // A frustum is placed by set_view and sized by set_perspective only.
    void move_to(const Matrix4x3& /*pose*/) override {}
    void set_size(const Matrix4x3& /*pose*/, float /*size*/) override {}
    void set(const Matrix4x3& /*pose*/, const Vector3& /*extents*/) override {}
    const Matrix4x3& get_pose() const override { return pose; }
    float get_radius() const override { return 0.1f; }
    // Projection, the normals in pairs (own, world), pose, view and the far
    // distance: 284 bytes. The near distance is not kept.
    int32_t save(DataStream& stream) const override;
    int32_t load(DataStream& stream) override;

    // Field-of-view angles in degrees, whole (not half) angles; the clip
    // distances are the camera's.
    void set_perspective(float horizontal_fov, float vertical_fov, float near, float far);
    void set_projection(float x_scale, float y_scale, float near, float far);
    // The view is kept as given; the pose turns the side normals into the world.
    void set_view(const Matrix4x3& view_matrix, const Matrix4x3& eye_pose);

    // Whether the sphere lies wholly outside; with inside set, whether it is
    // not wholly inside.
    bool sphere_outside(const SphereData& sphere, bool inside = false) const;
    bool meets_box(const IntersectionOBBox& box) const;

    Matrix4 projection;
    Vector3 local_normals[kPlaneCount];
    Vector3 world_normals[kPlaneCount];
    Matrix4x3 pose;
    Matrix4x3 view;
    float near_distance;
    float far_distance;
};

// Where the ray origin + t * direction meets the plane through the point with
// that normal, w = 1. A ray parallel to the plane never meets it: the answer
// is then the origin.
Vector4 intersect_ray_plane(const Vector3& normal, const Vector3& origin, const Vector3& plane_point,
                            const Vector3& direction);
Vector3 intersect_ray_plane_point(const Vector3& normal, const Vector3& origin, const Vector3& plane_point,
                                  const Vector3& direction);

// 0 box, 1 sphere, 2 frustum; 4 none (null, quietly); any other type logs
// "Unsupported intersection type" and gives null.
std::unique_ptr<Intersection> create_intersection(int32_t type);
// The type as a u32 (4 for no volume), then the volume's own record.
int32_t save_intersection(DataStream& stream, const Intersection* volume);
int32_t load_intersection(DataStream& stream, std::unique_ptr<Intersection>& volume);
