#include "core/character/model_controller.h"

#include <string>

#include "core/animation/anim_ctrl.h"
#include "core/foundation/string_utils.h"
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

bool Character::action_done(const char* action) {
    if (action && *action) {
        const std::string name = to_lower_ascii(action);
        bool known = false;
        for (const char* entry : kAcActionNames) known = known || name == entry;
        if (!known) log_error("Invalid AC_ACTION map name [%s]", name.c_str());
    }
    CharacterAnimator* states = animator();
    if (!states || states->state() != CharacterAnimator::kStateExecuteAction) return false;
    states->set_state(CharacterAnimator::kStateDone);
    return true;
}
