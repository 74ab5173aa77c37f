#include "core/animation/animation_instance.h"

void AnimationPlayState::start(uint32_t) {}
void AnimationPlayState::restart() {}
void AnimationPlayState::set_frames() {}
int32_t AnimationPlayState::save(DataStream&) const {
    return 0;
}
int32_t AnimationPlayState::load(DataStream&) {
    return 0;
}
void RootMotionState::clear() {}
int32_t RootMotionState::save(DataStream&) const {
    return 0;
}
int32_t RootMotionState::load(DataStream&) {
    return 0;
}

AnimationInstance::AnimationInstance(Model& owner, X4AnimData& clip, const char* name, uint32_t flags)
    : owner(owner), clip(clip), name(name), flags(flags) {}
AnimationInstance::~AnimationInstance() = default;
bool AnimationInstance::init() {
    return false;
}
void AnimationInstance::release() {}
bool AnimationInstance::push() {
    return false;
}
bool AnimationInstance::pop() {
    return false;
}
bool AnimationInstance::remap_bones() {
    return false;
}
bool AnimationInstance::advance(const CurrentTime&, bool) {
    return false;
}
bool AnimationInstance::sample_bone(Transform40&, int32_t, float, uint32_t, const SkeletonBone&, float) {
    return false;
}
void AnimationInstance::reset() {}
void AnimationInstance::set_position(double) {}
void AnimationInstance::set_speed(float) {}
void AnimationInstance::copy_times_from(const AnimationInstance&) {}
int32_t AnimationInstance::save_state(DataStream&) const {
    return 0;
}
int32_t AnimationInstance::load_state(DataStream&) {
    return 0;
}
void AnimationInstance::play_event_sound(const char*, const Vector3&) {}
void AnimationInstance::stop_event_sounds() {}
void AnimationInstance::sound_owner_id(Name128& out) const {
    out.assign("");
}
AnimationClip* AnimationInstance::loaded_clip() const {
    return nullptr;
}
void AnimationInstance::sample_at(int32_t, int32_t, int32_t, double, float, Transform40&) const {}
void AnimationInstance::collect_root_motion(int32_t, float) {}
void AnimationInstance::fire_events(const CurrentTime&, bool) {}
Skeleton* AnimationInstance::skeleton() const {
    return nullptr;
}
