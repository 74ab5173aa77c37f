#pragma once

#include "core/character/model_controller.h"
#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/script/script_object_ref.h"

// A script's "Controller": a hold on its model and the controller the model
// had when the hold was made, checked on every call. A call after the model
// went logs as an "Object" that went; one after the model's controller was
// replaced or released logs "Controller [<model>]: the object is gone". Either
// answers the result's empty value.
class ControllerRef {
public:
    using Object = ModelController;

    ControllerRef() = default;
    explicit ControllerRef(Model& owner) : model(&owner, "Object"), controller(owner.controller) {}

    ModelController* live() const {
        Model* owner = model.live();
        if (!owner) return nullptr;
        if (controller && owner->controller == controller) return controller;
        log_script_error("Controller [%s]: the object is gone", model.name.c_str());
        return nullptr;
    }

    ScriptObjectRef<Model> model;
    ModelController* controller = nullptr;
};
