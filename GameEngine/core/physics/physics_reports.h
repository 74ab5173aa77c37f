#pragma once

#include "platform/physics/physics_sdk.h"

// The callbacks every scene and character controller is given. They answer
// without acting for now: the game's reactions to triggers, contacts and
// controller hits come with the triggers and physics models.

class PhysicsReportsTrigger : public platform::phys::UserTriggerReport {
public:
    void on_trigger(platform::phys::Shape& trigger_shape, platform::phys::Shape& other_shape,
                    uint32_t status) override;
};

// Touch notifications the pair flags ask for; ignored.
class PhysicsContactReportsController : public platform::phys::UserContactReport {
public:
    void on_contact_notify(platform::phys::ContactPair& pair, uint32_t events) override;
};

class PhysicsReportsController : public platform::phys::UserControllerHitReport {
public:
    platform::phys::ControllerAction on_shape_hit(const platform::phys::ControllerShapeHit& hit) override;
    platform::phys::ControllerAction on_controller_hit(const platform::phys::ControllersHit& hit) override;
};
