#include <algorithm>
#include <cmath>

#include "platform/physics/physics_bullet.h"

// The controllers' move-and-slide: convex sweeps of the controller's shape
// through the world in three passes. Hits come back in sweep order and the
// sideways pass slides along what it meets; the same request in the same
// world always ends in the same place.
namespace platform::phys {

namespace {

// Slides of the sideways pass: enough for a corner of two walls.
constexpr int kMaxSlides = 4;
constexpr btScalar kTinyMove = btScalar(1e-6);

struct SweepHit {
    const btCollisionObject* object = nullptr;
    btVector3 point;
    btVector3 normal;
    int feature = 0;
};

// The closest blocking hit of a sweep: not the controller itself, not a
// trigger or an object without contact response, only the active groups, and
// never a surface the motion leaves (an overlap at the start must not hold
// the controller where it is).
class ControllerSweep final : public btCollisionWorld::ClosestConvexResultCallback {
public:
    ControllerSweep(const ControllerMove& move, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), move_(move), direction_(to - from) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (object == move_.self) return false;
        if (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
        const auto* owner = static_cast<const CollisionOwner*>(object->getUserPointer());
        if (!owner || owner->collision_disabled()) return false;
        return move_.scene.query_accepts(object, NX_ALL_SHAPES, move_.active_groups, move_.groups_mask,
                                         false);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override {
        const btVector3 normal =
            normal_in_world
                ? result.m_hitNormalLocal
                : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.dot(direction_) >= 0) return m_closestHitFraction;
        feature_candidate_ = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
        const btScalar fraction = ClosestConvexResultCallback::addSingleResult(result, true);
        feature = feature_candidate_;
        return fraction;
    }

    int feature = 0;

private:
    const ControllerMove& move_;
    btVector3 direction_;
    int feature_candidate_ = 0;
};

// Moves position along the unit direction by wanted at most, stopping the skin
// width short of the first blocking hit within wanted + skin; true with the hit.
bool sweep(const ControllerMove& move, btVector3& position, const btVector3& direction, btScalar wanted,
           SweepHit& hit) {
    const btScalar reach = wanted + move.skin_width;
    if (!(reach > kTinyMove)) return false;
    const btVector3 from = position;
    const btVector3 to = position + direction * reach;
    ControllerSweep callback(move, from, to);
    move.scene.world().convexSweepTest(move.shape, btTransform(btQuaternion::getIdentity(), from),
                                       btTransform(btQuaternion::getIdentity(), to), callback, 0);
    if (!callback.hasHit()) {
        position += direction * wanted;
        return false;
    }
    const btScalar distance = callback.m_closestHitFraction * reach;
    position += direction * std::min(wanted, std::max(btScalar(0), distance - move.skin_width));
    hit.object = callback.m_hitCollisionObject;
    hit.point = callback.m_hitPointWorld;
    hit.normal = callback.m_hitNormalWorld.normalized();
    hit.feature = callback.feature;
    return true;
}

void report_hit(const ControllerMove& move, const SweepHit& hit, const btVector3& direction,
                btScalar length) {
    if (!move.report) return;
    if (Controller* other = move.scene.controller_of(hit.object)) {
        ControllersHit controllers;
        controllers.controller = &move.controller;
        controllers.other = other;
        move.report->on_controller_hit(controllers);
        return;
    }
    const auto* owner = static_cast<const CollisionOwner*>(hit.object->getUserPointer());
    ControllerShapeHit record;
    record.controller = &move.controller;
    record.shape = owner ? owner->filter_shape() : nullptr;
    record.world_pos = ExtendedVec3{hit.point.x(), hit.point.y(), hit.point.z()};
    record.world_normal = from_bt(hit.normal);
    record.id = uint32_t(hit.feature);
    record.dir = from_bt(direction);
    record.length = float(length);
    if (record.shape) move.report->on_shape_hit(record);
}

// Removes from the rest of the motion (position to target) the part that goes
// into the surface.
void slide(const btVector3& position, btVector3& target, const btVector3& normal) {
    btVector3 rest = target - position;
    const btScalar into = rest.dot(normal);
    if (into < 0) rest -= normal * into;
    target = position + rest;
}

// The horizontal part of a normal, unit length; zero when it has none.
btVector3 horizontal(const btVector3& normal, const btVector3& up) {
    btVector3 side = normal - up * normal.dot(up);
    return side.length2() > btScalar(1e-12) ? side.normalized() : btVector3(0, 0, 0);
}

}  // namespace

uint32_t move_and_slide(const ControllerMove& move, btVector3& position, const btVector3& displacement) {
    const btVector3& up = move.up;
    const btScalar rise = displacement.dot(up);
    const btVector3 side = displacement - up * rise;
    const btScalar side_length = side.length();
    const bool walking = side_length > kTinyMove;
    uint32_t flags = 0;
    SweepHit hit;

    // Up: the step offset while walking, so that low steps pass under the
    // sideways sweep, and the upward part of the request.
    const btScalar step = walking ? btScalar(move.step_offset) : btScalar(0);
    const btScalar up_length = step + std::max(btScalar(0), rise);
    const btVector3 before_up = position;
    if (up_length > kTinyMove && sweep(move, position, up, up_length, hit) && rise > 0) {
        flags |= NXCC_COLLISION_UP;
        report_hit(move, hit, up, up_length);
    }
    const btScalar raised = (position - before_up).dot(up);
    const btScalar stepped = std::min(raised, step);

    // Sideways, sliding along what is met: walkable surfaces as they lie,
    // steeper ones only around (their horizontal normal).
    if (walking) {
        const btVector3 direction = side / side_length;
        btVector3 target = position + side;
        for (int i = 0; i < kMaxSlides; ++i) {
            const btVector3 rest = target - position;
            const btScalar length = rest.length();
            if (length <= kTinyMove || !sweep(move, position, rest / length, length, hit)) break;
            report_hit(move, hit, direction, side_length);
            const btScalar upward = hit.normal.dot(up);
            if (upward >= move.slope_limit) {
                slide(position, target, hit.normal);
                continue;
            }
            flags |= upward <= -move.slope_limit ? NXCC_COLLISION_UP : NXCC_COLLISION_SIDES;
            const btVector3 around = horizontal(hit.normal, up);
            if (around.isZero()) break;
            slide(position, target, around);
        }
    }

    // Down: back by the step and the downward part of the request, straight
    // down, so that a rounded bottom resting on an edge stays on it. With
    // nothing to go down by it still probes within the skin width, so that a
    // controller standing on the ground reports it.
    const btScalar down_length = stepped + std::max(btScalar(0), -rise);
    if (sweep(move, position, -up, down_length, hit)) {
        flags |= NXCC_COLLISION_DOWN;
        report_hit(move, hit, -up, down_length);
    }
    return flags;
}

}  // namespace platform::phys
