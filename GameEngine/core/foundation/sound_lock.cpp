/*
 * Takes the installed sound lock for a scope, keeping its pointer so the destructor leaves the
 * very lock entered.
 */
#include "core/foundation/sound_lock.h"

namespace {
constexpr int kSoundPollMs = 1;
}  // namespace

SoundLockGuard::SoundLockGuard() : lock_(SoundLock::instance() ? &SoundLock::instance()->lock() : nullptr) {
    if (lock_) lock_->enter_polling(kSoundPollMs);
}

SoundLockGuard::~SoundLockGuard() {
    if (lock_) lock_->leave();
}
