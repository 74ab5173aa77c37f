#include "core/character/character.h"

#include "core/animation/anim_ctrl.h"
#include "core/character/character_animator.h"
#include "core/model/model.h"

// Placeholder bodies: the walking character is being built.

Character::Character(Model& owner) : ModelController(owner) {
    encoder_.owner = this;
    animator_ = std::make_unique<CharacterAnimator>(*this);
}

Character::~Character() = default;

bool Character::update(const CurrentTime& /*time*/) {
    return true;
}
void Character::add_root_motion(const Vector3& /*translation*/, const Quaternion& /*rotation*/) {}
void Character::set_pose(const Matrix4x3& /*pose*/, const CurrentTime& /*time*/) {}
Matrix3x3 Character::get_orientation() {
    return Matrix3x3{};
}
void Character::stop_and_disable() {}
void Character::stop_if_walking() {}
void Character::copy_animation_state(AnimCtrl& /*target*/) {}
void Character::load_animation_rules(const char* /*name*/) {}
bool Character::has_target() {
    return false;
}
bool Character::is_idle() {
    return false;
}
void Character::stop() {}
void Character::set_scene_aim(float /*x*/, float /*y*/) {}
void Character::steer_relative(const Vector2& /*move*/, const CurrentTime& /*time*/, bool /*wide*/) {}
void Character::steer_first_person(const Vector3& /*move*/, const CurrentTime& /*time*/) {}
void Character::capture_facing() {}
Vector3 Character::get_forward() {
    return model->world_matrix.x_axis;
}
void Character::read_player_actions(PlayerActions& /*actions*/) {}
bool Character::set_event(const char* /*event*/, const char* /*handler*/) {
    return false;
}
bool Character::action_done(const char* /*action*/) {
    return false;
}
std::string Character::get_state(const char* /*attribute*/) {
    return std::string();
}
bool Character::get_eye_pose(Matrix4x3& /*out*/) {
    return false;
}
bool Character::stay() {
    return true;
}
bool Character::go_to_waypoint(const char* /*name*/, bool /*direct*/) {
    return true;
}
bool Character::follow_model(const char* /*object*/, float /*distance*/, float /*range*/) {
    return true;
}
bool Character::go_trajectory(const char* /*waypoint*/, bool /*random_start*/) {
    return true;
}
int32_t Character::save(DataStream& /*stream*/) {
    return 0;
}
int32_t Character::load(DataStream& /*stream*/) {
    return 0;
}
float Character::get_eye_height() {
    return 0;
}
void Character::add_model_position(Matrix4x3& /*pose*/) {}
Vector3 Character::get_head_point() {
    return Vector3{0, 0, 0};
}
void Character::reset_input() {}
void Character::set_forward_key(bool /*down*/) {}
void Character::set_back_key(bool /*down*/) {}
void Character::set_left_key(bool /*down*/) {}
void Character::set_right_key(bool /*down*/) {}
void Character::set_auto_forward(bool /*on*/) {}
void Character::set_extra_key(bool /*down*/) {}
void Character::flip_crouch() {}
void Character::flip_item() {}
void Character::set_crouch(bool /*on*/) {}
void Character::set_item(bool /*on*/) {}
void Character::set_run(bool /*on*/) {}
void Character::flip_run() {}
void Character::set_selection_mode(bool /*on*/) {}
void Character::enter_first_person_stance() {}
int32_t Character::get_stance() {
    return 1;
}
AnimCtrl& Character::anim_ctrl() {
    return animator_->control();
}
const char* Character::handler(int32_t slot) const {
    return slot >= 0 && slot < kHandlerCount ? handlers_[slot].c_str() : "";
}
void Character::clear_handlers() {
    for (Name128& name : handlers_) name.clear();
}
bool Character::is_main_character() const {
    return (model->flags & Model::kMainCharacter) != 0;
}
void Character::update_stance() {}
void Character::update_input_direction() {}
void Character::apply_upright_direction(const Vector3& direction) {
    model->face_direction(direction);
}
