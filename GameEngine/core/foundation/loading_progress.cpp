/*
 * Passes progress reports and the save-core lock on to the installed save core.
 */
#include "core/foundation/loading_progress.h"

#include "platform/system/recursive_lock.h"

namespace {
constexpr int kSaveCorePollMs = 5;
}  // namespace

void report_loading_progress(int32_t stage, float fraction) {
    if (LoadingProgress* progress = LoadingProgress::instance()) progress->set_progress(stage, fraction);
}

SaveCoreLockGuard::SaveCoreLockGuard()
    : lock_(LoadingProgress::instance() ? &LoadingProgress::instance()->lock() : nullptr) {
    if (lock_) lock_->enter_polling(kSaveCorePollMs);
}

SaveCoreLockGuard::~SaveCoreLockGuard() {
    // Uses the pointer taken at construction, so the lock entered is the one left.
    if (lock_) lock_->leave();
}
