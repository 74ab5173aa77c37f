#include "core/animation/animation_stack.h"

AnimationStack::~AnimationStack() = default;
void AnimationStack::init(Model& model) {
    owner = &model;
}
bool AnimationStack::append_sequence(const AnimationSequence&, int32_t, bool, bool, bool) {
    return false;
}
bool AnimationStack::append_item(const AnimationSequenceItem&, const AnimationSequenceItem*, bool, int32_t,
                                 bool, bool) {
    return false;
}
bool AnimationStack::create_instance(std::unique_ptr<AnimationInstance>&, const char*, float, float, uint32_t,
                                     int32_t) {
    return false;
}
bool AnimationStack::advance(const CurrentTime&, bool) {
    return false;
}
bool AnimationStack::sample_bone(Transform40&, Transform40&, const Transform40&, int32_t,
                                 const float (&)[SkeletonBone::kChannels], uint32_t, const SkeletonBone&,
                                 float) {
    return false;
}
bool AnimationStack::take_changed() {
    return false;
}
bool AnimationStack::is_moving() const {
    return false;
}
bool AnimationStack::push_all() {
    return true;
}
bool AnimationStack::pop_all() {
    return true;
}
void AnimationStack::clear_instances() {
    instances.clear();
}
float AnimationStack::get_anim_speed() const {
    return 0;
}
float AnimationStack::get_anim_direction() const {
    return 0;
}
float AnimationStack::get_anim_position() const {
    return 0;
}
void AnimationStack::copy_times(const AnimationStack&) {}
int32_t AnimationStack::save(DataStream&) const {
    return 0;
}
int32_t AnimationStack::load(DataStream&) {
    return 0;
}
void AnimationStack::drop_instance(size_t) {}
