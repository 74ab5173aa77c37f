#pragma once

#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"

// The callbacks every scene and character controller is given. The SDK and
// the controllers find the game's objects through the user data of actors:
// the low 24 bits name the owning object (a physics trigger or model).

// Turns a shape entering or leaving a trigger box into the trigger object's
// enter or leave event. Runs inside the SDK's fetch, under a fault guard
// whose report is the fatal report; a fault there never leaves the call.
class PhysicsReportsTrigger : public platform::phys::UserTriggerReport {
public:
    static constexpr const char* kFaultCaption = "Exception at physics onTrigger";

    void on_trigger(platform::phys::Shape& trigger_shape, platform::phys::Shape& other_shape,
                    uint32_t status) override;
};

// Touch notifications the pair flags ask for; ignored.
class PhysicsContactReportsController : public platform::phys::UserContactReport {
public:
    void on_contact_notify(platform::phys::ContactPair& pair, uint32_t events) override;
};

// A walking character pushes the loose bodies it meets sideways; a moving
// kinematic body it meets shoves the character at its next update.
class PhysicsReportsController : public platform::phys::UserControllerHitReport {
public:
    // Only motion with a squared vertical part below this pushes.
    static constexpr float kLevelMotion = 1e-6f;
    // A push counts at most this much motion, and its impulse coefficient
    // (length × mass × 5) is capped at 5.
    static constexpr float kMaxPushLength = 0.1f;
    static constexpr float kPushFactor = 5.0f;
    static constexpr float kMaxPushCoefficient = 5.0f;

    platform::phys::ControllerAction on_shape_hit(const platform::phys::ControllerShapeHit& hit) override;
    platform::phys::ControllerAction on_controller_hit(const platform::phys::ControllersHit& hit) override;
};
