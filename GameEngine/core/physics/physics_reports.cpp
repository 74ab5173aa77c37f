#include "core/physics/physics_reports.h"

void PhysicsReportsTrigger::on_trigger(platform::phys::Shape& /*trigger_shape*/,
                                       platform::phys::Shape& /*other_shape*/, uint32_t /*status*/) {}

void PhysicsContactReportsController::on_contact_notify(platform::phys::ContactPair& /*pair*/,
                                                        uint32_t /*events*/) {}

platform::phys::ControllerAction PhysicsReportsController::on_shape_hit(
    const platform::phys::ControllerShapeHit& /*hit*/) {
    return platform::phys::NX_ACTION_NONE;
}

platform::phys::ControllerAction PhysicsReportsController::on_controller_hit(
    const platform::phys::ControllersHit& /*hit*/) {
    return platform::phys::NX_ACTION_NONE;
}
