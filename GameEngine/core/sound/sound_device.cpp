#include "core/sound/sound_device.h"

#include "core/scene/scene.h"

SoundDevice::SoundDevice() {
    SoundLock::set_instance(&lock_);
}

void SoundDevice::set_current_scene(Scene* scene) {
    lock_.lock().enter();
    current_scene_ = scene;
    lock_.lock().leave();
}

SoundDevice::~SoundDevice() {
    if (SoundLock::instance() == &lock_) SoundLock::set_instance(nullptr);
}

bool SoundDevice::initialize() {
    return true;
}

void SoundDevice::update(const CurrentTime& /*time*/) {}

bool SoundDevice::allocate_sound_data() {
    return true;
}

void SoundDevice::release() {}

bool SoundDevice::refresh_volumes() {
    return !current_scene_ || current_scene_->refresh_sound_volumes(false);
}
