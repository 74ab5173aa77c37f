#pragma once

#include "core/foundation/singleton.h"
#include "platform/system/recursive_lock.h"

// The sound device's lock, which the object repository's release and the
// render contexts take by polling every 1 ms. The sound device installs its own.
class SoundLock : public EngineSingleton<SoundLock> {
public:
    platform::RecursiveLock& lock() { return lock_; }

private:
    platform::RecursiveLock lock_;
};

// Holds the installed sound lock for a scope; does nothing when none is.
class SoundLockGuard {
public:
    SoundLockGuard();
    ~SoundLockGuard();
    SoundLockGuard(const SoundLockGuard&) = delete;
    SoundLockGuard& operator=(const SoundLockGuard&) = delete;

private:
    platform::RecursiveLock* lock_;
};
