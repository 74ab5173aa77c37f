/*
 * Links still frames to scene objects and to the pointer. A name gives an object handle, the
 * handle and an element name give an index, and handle and index together give a screen position.
 * The handle is resolved anew at each call and nothing is kept between calls.
 */
#include "app/services/game_still_frame_services.h"

#include "app/startup/game_core.h"
#include "core/foundation/object_repository.h"
#include "core/input/input_core.h"
#include "core/input/virtual_input.h"
#include "core/model/model.h"
#include "core/stillframe/still_frame_services.h"

namespace {

// The type is checked first because the static cast does no check of its own. An empty slot or
// another kind of object gives null.
Model* model_in_slot(ObjectHandle handle) {
    GameObject* object = object_slot_from_handle(handle);
    return object && object->get_type() == kObjectModel ? static_cast<Model*>(object) : nullptr;
}

class GameStillFrameServices : public StillFrameServices {
public:
    ObjectHandle find_object(const char* name, bool log) override {
        return game_core().find_object(name, log);
    }

    int32_t find_model_element(ObjectHandle model, const char* element) override {
        Model* found = model_in_slot(model);
        // A missing model and a null name both give -1.
        return found && element ? found->find_element(element) : -1;
    }

    Projection project_model_element(ObjectHandle model, int32_t element, float& x, float& y) override {
        GameObject* object = object_slot_from_handle(model);
        if (!object) return Projection::kMissing;
        if (object->get_type() != kObjectModel) return Projection::kNotModel;
        // An element the model cannot place keeps the item where it was.
        static_cast<Model*>(object)->project_object_to_screen(element, x, y);
        // Also returned when the element could not be placed: the result describes the object, not
        // the element.
        return Projection::kProjected;
    }

    void pointer_position(float& x, float& y) override {
        // The installed core, else the game's own one (never built here).
        InputSystem::input_core_t* input = InputSystem::input_core_t::instance();
        if (!input) input = InputSystem::built_input_core();
        const InputSystem::virtual_input_t* pointer = input ? input->shared_input().get() : nullptr;
        x = pointer ? pointer->screen_pointer_x() : 0.0f;
        y = pointer ? pointer->screen_pointer_y() : 0.0f;
    }
};

}  // namespace

StillFrameServices& game_still_frame_services() {
    static GameStillFrameServices services;
    return services;
}
