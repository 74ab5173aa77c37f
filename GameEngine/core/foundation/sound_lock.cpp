#include "core/foundation/sound_lock.h"

#include "platform/system/recursive_lock.h"

namespace {
platform::RecursiveLock* g_sound_lock = nullptr;
constexpr int kSoundPollMs = 1;
}  // namespace

platform::RecursiveLock* sound_lock() { return g_sound_lock; }

void set_sound_lock(platform::RecursiveLock* lock) { g_sound_lock = lock; }

SoundLockGuard::SoundLockGuard() : lock_(g_sound_lock) {
    if (lock_) lock_->enter_polling(kSoundPollMs);
}

SoundLockGuard::~SoundLockGuard() {
    if (lock_) lock_->leave();
}
