/*
 * Decides whether a descriptor's numbers, enums, counts and pointers are usable before an object
 * is made from it. The checks change nothing; ActorDesc::add_shape is the one function here that
 * writes to its descriptor. Derived shape and controller checks start with their base's check, and
 * ActorDesc::is_valid runs those of its shapes and its body, so one call covers the whole actor.
 * Triangle and cloth meshes share one walk over their arrays. Range tests are phrased so that a
 * NaN fails them, while infinity is refused just where std::isfinite or an upper bound is applied.
 */
#include <cmath>
#include <cstring>

#include "platform/physics/physics_bullet.h"

// The descriptors' own checks, as the SDK makes them before creating anything.
namespace platform::phys {

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const Mat34& pose) {
    for (const auto& row : pose.m.m) {
        for (float value : row) {
            if (!std::isfinite(value)) return false;
        }
    }
    return finite(pose.t);
}

namespace {

bool known_combine_mode(CombineMode mode) {
    return mode <= NX_CM_MAX;
}

// A point and triangle array pair with its strides and the index range.
bool valid_mesh_arrays(uint32_t num_vertices, uint32_t num_triangles, uint32_t point_stride,
                       uint32_t triangle_stride, const void* points, const void* triangles, uint32_t flags) {
    if (num_vertices < 3 || num_triangles < 1 || !points || !triangles) return false;
    const bool small_indices = (flags & NX_MF_16_BIT_INDICES) != 0;
    // A stride may exceed the record, so arrays can be interleaved with other data, but not fall
    // below it: three floats per point, and three 2-byte (6) or 4-byte (12) indices per triangle.
    if (point_stride < 3 * sizeof(float) || triangle_stride < (small_indices ? 6u : 12u)) return false;
    if (small_indices && num_vertices > 0xffff) return false;
    for (uint32_t t = 0; t < num_triangles; ++t) {
        // Widening to size_t before multiplying keeps the offset from wrapping at 32 bits on large
        // arrays.
        const auto* record = static_cast<const uint8_t*>(triangles) + size_t(t) * triangle_stride;
        for (int corner = 0; corner < 3; ++corner) {
            uint32_t index;
            if (small_indices) {
                uint16_t small;
                // The stride need not be a multiple of the index size, so the value is copied out
                // instead of read through a possibly misaligned pointer.
                std::memcpy(&small, record + corner * 2, 2);
                index = small;
            } else {
                std::memcpy(&index, record + corner * 4, 4);
            }
            // Indices count from zero: with 3 vertices, 0 to 2 pass and 3 is refused.
            if (index >= num_vertices) return false;
        }
    }
    for (uint32_t v = 0; v < num_vertices; ++v) {
        float point[3];
        std::memcpy(point, static_cast<const uint8_t*>(points) + size_t(v) * point_stride, sizeof(point));
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2])) return false;
    }
    return true;
}

}  // namespace

bool SdkDesc::is_valid() const {
    return hw_page_size > 0 && hw_page_max > 0 && hw_convex_max > 0;
}

bool SceneDesc::is_valid() const {
    return finite(gravity) && max_timestep > 0.0f && std::isfinite(max_timestep) && max_iter >= 1 &&
           time_step_method <= NX_TIMESTEP_INHERIT && sim_type <= NX_SIMULATION_HW &&
           subdivision_level >= 1 && subdivision_level <= 8;
}

bool MaterialDesc::is_valid() const {
    // The negated form matters: a NaN makes every comparison false, so !(x >= 0) refuses it where
    // x < 0 would let it through.
    if (!(dynamic_friction >= 0.0f) || !(static_friction >= 0.0f)) return false;
    if (!(restitution >= 0.0f && restitution <= 1.0f)) return false;
    // The second friction pair and its direction are looked at only when the flag turns them on;
    // otherwise they may hold anything.
    if ((flags & NX_MF_ANISOTROPIC) &&
        (!(dynamic_friction_v >= 0.0f) || !(static_friction_v >= 0.0f) || !finite(dir_of_anisotropy))) {
        return false;
    }
    if ((flags & NX_MF_DUMMY2) && !spring) return false;
    return known_combine_mode(friction_combine_mode) && known_combine_mode(restitution_combine_mode);
}

// Mass and density need only be finite here. Zero or negative values pass, and ActorDesc::is_valid
// then does not count them as a source of mass.
bool ShapeDesc::is_valid() const {
    return finite(local_pose) && group < kGroupCount && std::isfinite(mass) && std::isfinite(density) &&
           std::isfinite(skin_width);
}

bool BoxShapeDesc::is_valid() const {
    return ShapeDesc::is_valid() && finite(dimensions) && dimensions.x >= 0.0f && dimensions.y >= 0.0f &&
           dimensions.z >= 0.0f;
}

// Height may be zero but the radius may not.
bool CapsuleShapeDesc::is_valid() const {
    return ShapeDesc::is_valid() && radius > 0.0f && std::isfinite(radius) && height >= 0.0f &&
           std::isfinite(height);
}

bool SphereShapeDesc::is_valid() const {
    return ShapeDesc::is_valid() && radius > 0.0f && std::isfinite(radius);
}

bool TriangleMeshShapeDesc::is_valid() const {
    return ShapeDesc::is_valid() && mesh_data != nullptr;
}

// A mass of zero passes, because the actor's density or its shapes may supply it;
// ActorDesc::is_valid makes that decision.
bool BodyDesc::is_valid() const {
    return finite(mass_local_pose) && finite(mass_space_inertia) && mass >= 0.0f && std::isfinite(mass) &&
           finite(linear_velocity) && finite(angular_velocity) && wake_up_counter >= 0.0f &&
           linear_damping >= 0.0f && angular_damping >= 0.0f && solver_iteration_count >= 1;
}

// Stores the shape's address, not a copy, so the shape must outlive the use of this descriptor.
// When the list is full it returns false and leaves the list as it was.
bool ActorDesc::add_shape(const ShapeDesc& shape) {
    if (shape_count >= kMaxActorShapes) return false;
    shapes[shape_count++] = &shape;
    return true;
}

bool ActorDesc::is_valid() const {
    // The upper bound on shape_count also keeps the loop below inside the shapes array.
    if (shape_count == 0 || shape_count > kMaxActorShapes || group >= kGroupCount || !finite(global_pose)) {
        return false;
    }
    bool shape_mass = false;
    for (uint32_t i = 0; i < shape_count; ++i) {
        if (!shapes[i] || !shapes[i]->is_valid()) return false;
        // Dynamic bodies cannot carry triangle meshes.
        if (body && shapes[i]->get_type() == NX_SHAPE_MESH && !(body->flags & NX_BF_KINEMATIC)) return false;
        // One shape with a positive mass or density is enough for the whole actor.
        if (shapes[i]->mass > 0.0f || shapes[i]->density > 0.0f) shape_mass = true;
    }
    // Without a body the actor needs no mass, so the remaining tests do not apply.
    if (!body) return true;
    if (!body->is_valid()) return false;
    // A body takes its mass from the body, the actor's density or its shapes.
    return body->mass > 0.0f || density > 0.0f || shape_mass || (body->flags & NX_BF_KINEMATIC);
}

bool TriangleMeshDesc::is_valid() const {
    if (!valid_mesh_arrays(num_vertices, num_triangles, point_stride_bytes, triangle_stride_bytes, points,
                           triangles, flags)) {
        return false;
    }
    // Material indices are optional; their stride counts only when the array is given.
    return !material_indices || material_index_stride >= sizeof(uint16_t);
}

bool ClothMeshDesc::is_valid() const {
    if (!valid_mesh_arrays(num_vertices, num_triangles, point_stride_bytes, triangle_stride_bytes, points,
                           triangles, flags)) {
        return false;
    }
    // Both per-vertex arrays are optional, and a null one makes its stride irrelevant.
    if (vertex_flags && vertex_flag_stride_bytes < sizeof(uint32_t)) return false;
    if (vertex_masses && vertex_mass_stride_bytes < sizeof(float)) return false;
    return weld_distance >= 0.0f;
}

bool ClothDesc::is_valid() const {
    if (!cloth_mesh || !finite(global_pose) || collision_group >= kGroupCount) return false;
    if (!(thickness >= 0.0f) || !(density > 0.0f)) return false;
    if (!(bending_stiffness >= 0.0f && bending_stiffness <= 1.0f)) return false;
    // Stretching stiffness must be above zero, unlike bending stiffness, which may be exactly
    // zero.
    if (!(stretching_stiffness > 0.0f && stretching_stiffness <= 1.0f)) return false;
    if (!(damping_coefficient >= 0.0f && damping_coefficient <= 1.0f)) return false;
    if (!(friction >= 0.0f && friction <= 1.0f)) return false;
    // Tear factors must exceed 1: exactly 1.0 is refused, 1.5 passes.
    if (!(pressure >= 0.0f) || !(tear_factor > 1.0f) || !(attachment_tear_factor > 1.0f)) return false;
    if (!(collision_response_coefficient >= 0.0f) || !(attachment_response_coefficient >= 0.0f)) return false;
    if (!(attachment_response_coefficient <= 1.0f) || solver_iterations < 1 ||
        !(relative_grid_spacing >= 0.01f)) {
        return false;
    }
    return true;
}

bool ControllerDesc::is_valid() const {
    return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
           up_direction <= NX_Z && slope_limit >= 0.0f && skin_width >= 0.0f && step_offset >= 0.0f &&
           interaction_flag <= NXIF_INTERACTION_USE_FILTER;
}

// Extents must be strictly positive, whereas a box shape accepts zero dimensions.
bool BoxControllerDesc::is_valid() const {
    return ControllerDesc::is_valid() && extents.x > 0.0f && extents.y > 0.0f && extents.z > 0.0f;
}

bool CapsuleControllerDesc::is_valid() const {
    return ControllerDesc::is_valid() && radius > 0.0f && height > 0.0f && climbing_mode <= CLIMB_CONSTRAINED;
}

}  // namespace platform::phys
