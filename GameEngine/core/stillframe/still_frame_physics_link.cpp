#include "core/stillframe/still_frame_physics_link.h"

void StillFramePhysicsBody::sync(StillFrameScriptDataItem& /*item*/, bool /*pull*/) {}

bool StillFramePhysicsBody::remove_actor() {
    actor = nullptr;
    return true;
}

void StillFramePhysicsLink::destroy_body() {
    if (body) body->remove_actor();
    body.reset();
}

namespace {

void set_bit(uint32_t& flags, uint32_t bit, bool on) {
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}

}  // namespace

void StillFramePhysicsLink::set_dynamic(bool on) {
    if (!body) return;
    set_bit(body->flags, StillFramePhysicsBody::kDynamic, on);
    body->flags |= StillFramePhysicsBody::kRebuild;
}

void StillFramePhysicsLink::set_gravity(bool on) {
    if (!body) return;
    set_bit(body->flags, StillFramePhysicsBody::kGravity, on);
    body->flags |= StillFramePhysicsBody::kRebuild;
}

void StillFramePhysicsLink::set_trigger(bool on) {
    if (!body) return;
    if (on) {
        body->flags |= StillFramePhysicsBody::kTrigger;
        body->flags &= ~(StillFramePhysicsBody::kDynamic | StillFramePhysicsBody::kGravity);
    } else {
        body->flags &= ~StillFramePhysicsBody::kTrigger;
    }
    body->flags |= StillFramePhysicsBody::kRebuild;
}

bool StillFramePhysicsLink::enable(bool /*on*/) {
    return false;
}

bool StillFramePhysicsLink::dynamic() const {
    return body && (body->flags & StillFramePhysicsBody::kDynamic);
}

bool StillFramePhysicsLink::gravity() const {
    return body && (body->flags & StillFramePhysicsBody::kGravity);
}

bool StillFramePhysicsLink::trigger() const {
    return body && (body->flags & StillFramePhysicsBody::kTrigger);
}

bool StillFramePhysicsLink::enabled() const {
    return body && body->actor;
}
