#include "platform/physics/physics_bullet.h"

namespace platform::phys {

bool JointDesc::is_valid() const {
    return false;
}

void JointDesc::set_global_anchor(const Vec3&) {}

void JointDesc::set_global_axis(const Vec3&) {}

bool SphericalJointDesc::is_valid() const {
    return JointDesc::is_valid();
}

bool RevoluteJointDesc::is_valid() const {
    return JointDesc::is_valid();
}

bool DistanceJointDesc::is_valid() const {
    return JointDesc::is_valid();
}

bool PulleyJointDesc::is_valid() const {
    return JointDesc::is_valid();
}

Joint* SceneImpl::create_joint(const JointDesc&) {
    return nullptr;
}

void SceneImpl::release_joint(Joint&) {}

}  // namespace platform::phys
