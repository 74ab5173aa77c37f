#include "core/character/character_animator.h"

#include "core/animation/anim_ctrl.h"
#include "core/character/character.h"
#include "core/character/controller_target.h"
#include "core/model/model.h"

// Placeholder bodies: the walk state machine is being built.

CharacterAnimator::CharacterAnimator(Character& owner)
    : model_(owner.model), character_(&owner), control_(std::make_unique<AnimCtrl>()) {}

CharacterAnimator::~CharacterAnimator() = default;

bool CharacterAnimator::go(int32_t /*kind*/, const char* /*name*/, float /*distance*/, float /*range*/,
                           bool /*random_start*/) {
    return true;
}
void CharacterAnimator::stop(int32_t state) {
    set_state(state);
}
void CharacterAnimator::set_state(int32_t state) {
    state_ = state;
}
bool CharacterAnimator::update(const CurrentTime& /*time*/) {
    return true;
}
void CharacterAnimator::reset() {
    target_.reset();
}
int32_t CharacterAnimator::save(DataStream& /*stream*/) {
    return 0;
}
int32_t CharacterAnimator::load(DataStream& /*stream*/) {
    return 0;
}
bool CharacterAnimator::is_walking() const {
    return state_ >= kStateBeginWalking && state_ != kStateSkipWalking;
}
const char* CharacterAnimator::state_name(int32_t /*state*/) {
    return "";
}
void CharacterAnimator::replace_target(std::unique_ptr<ControllerTarget> target) {
    target_ = std::move(target);
}
Grid* CharacterAnimator::grid() const {
    return nullptr;
}
void CharacterAnimator::remove_path_grid() {
    path_grid_ = 0;
}
float CharacterAnimator::rotate_towards(const Vector3& /*target*/, const Vector3& current, Vector3& out,
                                        float /*speed*/, const CurrentTime& /*time*/) {
    out = current;
    return 0;
}
