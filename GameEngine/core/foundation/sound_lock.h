#pragma once

namespace platform {
class RecursiveLock;
}

// The sound device's lock, which the object repository's release and the
// render contexts take by polling every 1 ms. The sound device installs it.
platform::RecursiveLock* sound_lock();
void set_sound_lock(platform::RecursiveLock* lock);

// Holds the sound lock for a scope; does nothing when none is installed.
class SoundLockGuard {
public:
    SoundLockGuard();
    ~SoundLockGuard();
    SoundLockGuard(const SoundLockGuard&) = delete;
    SoundLockGuard& operator=(const SoundLockGuard&) = delete;

private:
    platform::RecursiveLock* lock_;
};
