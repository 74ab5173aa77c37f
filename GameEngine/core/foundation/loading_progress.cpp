#include "core/foundation/loading_progress.h"

#include "platform/system/recursive_lock.h"

namespace {
LoadingProgress* g_progress = nullptr;
constexpr int kSaveCorePollMs = 5;
}  // namespace

LoadingProgress* LoadingProgress::instance() { return g_progress; }

void LoadingProgress::set_instance(LoadingProgress* progress) { g_progress = progress; }

void report_loading_progress(int32_t stage, float fraction) {
    if (g_progress) g_progress->set_progress(stage, fraction);
}

SaveCoreLockGuard::SaveCoreLockGuard() : lock_(g_progress ? &g_progress->lock() : nullptr) {
    if (lock_) lock_->enter_polling(kSaveCorePollMs);
}

SaveCoreLockGuard::~SaveCoreLockGuard() {
    if (lock_) lock_->leave();
}
