#pragma once

#include "core/foundation/singleton.h"
#include "platform/system/recursive_lock.h"

class CurrentTime;

// The sound device: its channels, its streaming thread and the sound lock
// that the render contexts share.
class SoundDevice : public EngineSingleton<SoundDevice> {
public:
    // Installs its lock as the engine's sound lock.
    SoundDevice();
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // True when the device runs, or when sound is switched off.
    virtual bool initialize();
    virtual void update(const CurrentTime& time);
    // Allocates the referenced sound data under the sound lock (progress stage 12).
    virtual bool allocate_sound_data();
    // Releases every sound and the device; callable again.
    virtual void release();

    platform::RecursiveLock& lock() { return lock_; }

private:
    platform::RecursiveLock lock_;
};
