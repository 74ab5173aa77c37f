#include "core/sound/sound_device.h"

#include "core/foundation/sound_lock.h"

SoundDevice::SoundDevice() { set_sound_lock(&lock_); }

void SoundDevice::set_current_scene(Scene* scene) {
    lock_.enter();
    current_scene_ = scene;
    lock_.leave();
}

SoundDevice::~SoundDevice() {
    if (sound_lock() == &lock_) set_sound_lock(nullptr);
}

bool SoundDevice::initialize() { return true; }

void SoundDevice::update(const CurrentTime& /*time*/) {}

bool SoundDevice::allocate_sound_data() { return true; }

void SoundDevice::release() {}
