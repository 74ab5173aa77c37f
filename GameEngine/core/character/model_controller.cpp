#include "core/character/model_controller.h"

#include "core/foundation/time_system.h"
#include "core/model/model.h"

ModelController* create_model_controller(int32_t kind, Model& model) {
    if (kind != 1) return nullptr;
    Character* made = new Character();
    made->model = &model;
    made->position_smoother.resize(2, 0.05f, 0.05f);
    // A snapshot whose deltas are all 0.
    made->position_smoother.reset(model.world_matrix.position, CurrentTime(0.0).game.time);
    return made;
}
