/*
 * Answers ray, box, capsule and bounds queries against the scene's Bullet world. The query methods
 * convert their input, turn away values that would not make a usable test, and hand Bullet a small
 * callback object. Those callbacks share one filter, query_accepts, which goes from a collision
 * object to its owner and that owner's filter shape. The ray query fills in the closest hit, while
 * the overlap queries give a yes or no. The filter reads the scene's current mask settings, so
 * changing them affects later queries.
 */
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_bullet.h"

// Ray and overlap queries of a scene.
namespace platform::phys {

namespace {

// Rays longer than this are cut: Bullet needs a finite end point.
constexpr float kLongestRay = 1.0e5f;

// Keeps the closest hit and which part of the object it belongs to. The filter runs before the
// narrow test, so a rejected object cannot hide one behind it.
class ClosestRay final : public btCollisionWorld::ClosestRayResultCallback {
public:
    ClosestRay(const SceneImpl& scene, const btVector3& from, const btVector3& to, ShapesType type,
               uint32_t groups, const GroupsMask* mask)
        : ClosestRayResultCallback(from, to), scene_(scene), type_(type), groups_(groups), mask_(mask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return scene_.query_accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), type_,
                                    groups_, mask_, true);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world) override {
        // Bullet calls this for hits no farther than the one kept so far, so part_index ends up
        // describing the final hit; -1 means no local part was given.
        part_index = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(result, normal_in_world);
    }

    int part_index = -1;

private:
    const SceneImpl& scene_;
    ShapesType type_;
    uint32_t groups_;
    const GroupsMask* mask_;
};

class AnyContact final : public btCollisionWorld::ContactResultCallback {
public:
    AnyContact(const SceneImpl& scene, ShapesType type, uint32_t groups, const GroupsMask* mask)
        : scene_(scene), type_(type), groups_(groups), mask_(mask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        // Once a contact is found the remaining objects are turned away, which saves their narrow
        // tests.
        return !found && scene_.query_accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject),
                                              type_, groups_, mask_, false);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        // Points with a positive gap are not an overlap, while an exact touch at 0 counts.
        if (point.getDistance() <= 0) found = true;
        return 0;
    }

    bool found = false;

private:
    const SceneImpl& scene_;
    ShapesType type_;
    uint32_t groups_;
    const GroupsMask* mask_;
};

class AabbOverlap final : public btBroadphaseAabbCallback {
public:
    AabbOverlap(const SceneImpl& scene, ShapesType type, uint32_t groups, const GroupsMask* mask)
        : scene_(scene), type_(type), groups_(groups), mask_(mask) {}

    bool process(const btBroadphaseProxy* proxy) override {
        if (scene_.query_accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), type_, groups_,
                                 mask_, false)) {
            // Nothing sets this back, so a later proxy that fails the filter cannot undo a match.
            found = true;
        }
        return !found;
    }

    bool found = false;

private:
    const SceneImpl& scene_;
    ShapesType type_;
    uint32_t groups_;
    const GroupsMask* mask_;
};

}  // namespace

bool finite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Decides from the owner's filter shape whether an object may answer a query. An object without an
// owner is refused as well.
bool SceneImpl::query_accepts(const btCollisionObject* object, ShapesType type, uint32_t groups,
                              const GroupsMask* mask, bool for_ray) const {
    const auto* owner = static_cast<const CollisionOwner*>(object->getUserPointer());
    const ShapeImpl* shape = owner ? owner->filter_shape() : nullptr;
    // Cloth answers no query.
    if (!shape) return false;
    // Rays skip shapes flagged against raycasts but can hit triggers; overlap queries skip
    // triggers and ignore the ray flag.
    if (for_ray ? shape->ray_disabled() : shape->is_trigger()) return false;
    if (!(type & (owner->is_static_object() ? NX_STATIC_SHAPES : NX_DYNAMIC_SHAPES))) return false;
    // The groups are a bit set: 0x5 lets groups 0 and 2 through. The bound comes first because
    // shifting a 32-bit value by 32 or more is undefined.
    if (shape->get_group() >= 32 || !((groups >> shape->get_group()) & 1u)) return false;
    // The query's mask takes the first side of the filter equation and the shape's mask the
    // second; a null mask skips the equation.
    return !mask || mask_filter(*mask, shape->get_groups_mask());
}

// Casts along dir, then turns Bullet's object and part index back into a shape of the layer. dir
// is used as given, so distances are world units when it has unit length. A miss or bad input
// returns null with a reset hit.
Shape* SceneImpl::raycast_closest_shape(const Ray& ray, ShapesType type, RaycastHit& hit, uint32_t groups,
                                        float max_dist, uint32_t hint_flags,
                                        const GroupsMask* groups_mask) const {
    PHYS_CALL("raycast_closest_shape %u %g %g %g %g %g %g %u %08X %g", user_data_, double(ray.orig.x),
              double(ray.orig.y), double(ray.orig.z), double(ray.dir.x), double(ray.dir.y), double(ray.dir.z),
              unsigned(type), groups, double(max_dist));
    hit = RaycastHit{};
    // std::min passes a NaN max_dist on, and the negated comparison below then rejects it along
    // with zero and negative lengths.
    const float length = std::min(max_dist, kLongestRay);
    const btVector3 from = to_bt(ray.orig);
    const btVector3 to = from + to_bt(ray.dir) * length;
    if (!(length > 0.0f) || !finite(from) || !finite(to)) return nullptr;
    ClosestRay callback(*this, from, to, type, groups, groups_mask);
    world_->rayTest(from, to, callback);
    if (!callback.hasHit()) return nullptr;
    const auto* owner = static_cast<const ActorImpl*>(
        static_cast<const CollisionOwner*>(callback.m_collisionObject->getUserPointer()));
    ShapeImpl* shape = owner->shape_for_child(callback.part_index);
    // With several shapes, or one moved off the actor's origin, part_index counts children and not
    // triangles, so the triangle becomes -1. A lone mesh in place keeps its triangle index.
    const bool compound = owner->get_nb_shapes() > 1 || !(shape->local_pose() == btTransform::getIdentity());
    const int triangle = compound ? -1 : callback.part_index;
    hit.shape = shape;
    hit.world_impact = from_bt(callback.m_hitPointWorld);
    hit.world_normal = from_bt(callback.m_hitNormalWorld.normalized());
    // A fraction of 0.25 on a ray of length 100 gives a distance of 25.
    hit.distance = callback.m_closestHitFraction * length;
    hit.face_id = triangle >= 0 ? uint32_t(triangle) : 0;
    hit.material_index = shape->material_at(triangle);
    hit.flags =
        hint_flags & (NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_INDEX |
                      NX_RAYCAST_DISTANCE | NX_RAYCAST_FACE_NORMAL | NX_RAYCAST_MATERIAL);
    return shape;
}

// Runs the full closest search and drops the details, so it is no cheaper than that query.
bool SceneImpl::raycast_any_shape(const Ray& ray, ShapesType type, uint32_t groups, float max_dist,
                                  const GroupsMask* groups_mask) const {
    RaycastHit hit;
    return raycast_closest_shape(ray, type, hit, groups, max_dist, NX_RAYCAST_SHAPE, groups_mask) != nullptr;
}

// Places a temporary object, not added to the world, at the pose and asks for contacts. The shape
// is borrowed and must live until the call returns.
bool SceneImpl::overlap_test(btCollisionShape& shape, const btTransform& pose, ShapesType type,
                             uint32_t groups, const GroupsMask* mask) const {
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(pose);
    AnyContact callback(*this, type, groups, mask);
    world_->contactTest(&probe, callback);
    return callback.found;
}

bool SceneImpl::check_overlap_obb(const Box& box, ShapesType type, uint32_t active_groups,
                                  const GroupsMask* groups_mask) const {
    PHYS_CALL("check_overlap_obb %u %g %g %g %g %g %g %u %08X", user_data_, double(box.center.x),
              double(box.center.y), double(box.center.z), double(box.extents.x), double(box.extents.y),
              double(box.extents.z), unsigned(type), active_groups);
    const btVector3 half = to_bt(box.extents);
    const btTransform pose(to_bt(box.rot), to_bt(box.center));
    if (!finite(half) || !finite(pose.getOrigin()) || half.x() < 0 || half.y() < 0 || half.z() < 0)
        return false;
    btBoxShape shape(half);
    // Limits the margin to half the thinnest half extent: 1, 1 and 0.02 give 0.01 instead of 0.04.
    shape.setMargin(std::min(btScalar(0.04), std::min({half.x(), half.y(), half.z()}) * btScalar(0.5)));
    return overlap_test(shape, pose, type, active_groups, groups_mask);
}

bool SceneImpl::check_overlap_capsule(const Capsule& capsule, ShapesType type, uint32_t active_groups,
                                      const GroupsMask* groups_mask) const {
    PHYS_CALL("check_overlap_capsule %u %g %g %g %g %g %g %g %u %08X", user_data_,
              double(capsule.segment.p0.x), double(capsule.segment.p0.y), double(capsule.segment.p0.z),
              double(capsule.segment.p1.x), double(capsule.segment.p1.y), double(capsule.segment.p1.z),
              double(capsule.radius), unsigned(type), active_groups);
    const btVector3 p0 = to_bt(capsule.segment.p0);
    const btVector3 p1 = to_bt(capsule.segment.p1);
    if (!finite(p0) || !finite(p1) || !(capsule.radius > 0.0f)) return false;
    const btVector3 axis = p1 - p0;
    const btScalar length = axis.length();
    // Bullet's capsule runs along y: turn y onto the segment.
    btQuaternion rotation = btQuaternion::getIdentity();
    // A segment of no length has no direction to divide by; the identity rotation stays and the
    // capsule is in effect a sphere.
    if (length > SIMD_EPSILON) {
        btVector3 up(0, 1, 0);
        btVector3 direction = axis / length;
        rotation = shortestArcQuatNormalize2(up, direction);
    }
    // Bullet's height is the distance between the end spheres' centres: points 3 apart with radius
    // 0.5 make a capsule 4 long in all.
    btCapsuleShape shape(capsule.radius, length);
    return overlap_test(shape, btTransform(rotation, (p0 + p1) * 0.5f), type, active_groups, groups_mask);
}

// Compares bounds in the broadphase without a contact test, so an object can be reported though
// its surface lies outside the box.
bool SceneImpl::check_overlap_aabb(const Bounds3& bounds, ShapesType type, uint32_t active_groups,
                                   const GroupsMask* groups_mask) const {
    PHYS_CALL("check_overlap_aabb %u %g %g %g %g %g %g %u %08X", user_data_, double(bounds.min.x),
              double(bounds.min.y), double(bounds.min.z), double(bounds.max.x), double(bounds.max.y),
              double(bounds.max.z), unsigned(type), active_groups);
    if (bounds.is_empty()) return false;
    AabbOverlap callback(*this, type, active_groups, groups_mask);
    broadphase_->aabbTest(to_bt(bounds.min), to_bt(bounds.max), callback);
    return callback.found;
}

}  // namespace platform::phys
