#include "core/sound/sound_device.h"

bool SoundDevice::initialize() { return true; }

void SoundDevice::update(const CurrentTime& /*time*/) {}

void SoundDevice::release() {}
