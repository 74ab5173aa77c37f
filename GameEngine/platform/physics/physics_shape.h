#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// Shapes: the descriptor of each kind, and the shapes an actor carries.
namespace platform::phys {

class Actor;
class TriangleMesh;

// Common part of the shape descriptors; create one of the kinds below.
struct ShapeDesc {
    Mat34 local_pose;
    uint32_t shape_flags = NX_SF_VISUALIZATION;
    uint16_t group = 0;
    uint16_t material_index = 0;
    GroupsMask groups_mask;
    float mass = -1.0f;
    float density = 1.0f;
    float skin_width = -1.0f;  // negative: the SDK's NX_SKIN_WIDTH
    uint32_t user_data = 0;
    const char* name = nullptr;
    virtual ~ShapeDesc() = default;
    virtual bool is_valid() const;
    ShapeType get_type() const { return type_; }

protected:
    explicit ShapeDesc(ShapeType type) : type_(type) {}
    ShapeDesc(const ShapeDesc&) = default;
    ShapeDesc& operator=(const ShapeDesc&) = default;

private:
    ShapeType type_;
};

struct BoxShapeDesc : ShapeDesc {
    Vec3 dimensions;  // half sizes
    BoxShapeDesc() : ShapeDesc(NX_SHAPE_BOX) {}
    bool is_valid() const override;
};

// A capsule along the local y axis: height between the two sphere centres.
struct CapsuleShapeDesc : ShapeDesc {
    float radius = 1.0f;
    float height = 1.0f;
    uint32_t flags = 0;  // CapsuleShapeFlag
    CapsuleShapeDesc() : ShapeDesc(NX_SHAPE_CAPSULE) {}
    bool is_valid() const override;
};

struct SphereShapeDesc : ShapeDesc {
    float radius = 1.0f;
    SphereShapeDesc() : ShapeDesc(NX_SHAPE_SPHERE) {}
    bool is_valid() const override;
};

struct TriangleMeshShapeDesc : ShapeDesc {
    TriangleMesh* mesh_data = nullptr;
    uint32_t mesh_flags = 0;
    uint32_t mesh_paging_mode = 0;
    TriangleMeshShapeDesc() : ShapeDesc(NX_SHAPE_MESH) {}
    bool is_valid() const override;
};

class Shape {
public:
    virtual ShapeType get_type() const = 0;
    virtual Actor& get_actor() const = 0;
    virtual Mat34 get_global_pose() const = 0;
    virtual Bounds3 get_world_bounds() const = 0;
    virtual uint16_t get_group() const = 0;
    virtual void set_group(uint16_t group) = 0;
    virtual GroupsMask get_groups_mask() const = 0;
    virtual void set_groups_mask(const GroupsMask& mask) = 0;
    virtual uint32_t get_flags() const = 0;
    virtual void set_flag(ShapeFlag flag, bool value) = 0;
    virtual uint16_t get_material() const = 0;
    virtual void set_material(uint16_t material_index) = 0;
    virtual float get_skin_width() const = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    // The cooked mesh of a mesh shape, null for the other kinds.
    virtual TriangleMesh* get_triangle_mesh() const = 0;
    // A box's half sizes (zero for the other kinds) and a sphere's radius (0
    // for the other kinds). Setting resizes the live shape in place (mass
    // properties follow); another kind or a size that is not positive and
    // finite is reported and changes nothing.
    virtual Vec3 get_dimensions() const = 0;
    virtual void set_dimensions(const Vec3& half_sizes) = 0;
    virtual float get_radius() const = 0;
    virtual void set_radius(float radius) = 0;
    bool get_flag(ShapeFlag flag) const { return (get_flags() & flag) != 0; }

protected:
    virtual ~Shape() = default;
};

}  // namespace platform::phys
