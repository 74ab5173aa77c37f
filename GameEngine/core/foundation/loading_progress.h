#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"

namespace platform {
class RecursiveLock;
}

// What code below the save core needs of it: the loading-progress reports
// and the save-core lock, taken by polling around resource allocation. The
// save core installs itself here.
class LoadingProgress : public EngineSingleton<LoadingProgress> {
public:
    // The keep-alive stage: no value, the loading screen only keeps drawing.
    static constexpr int32_t kKeepAliveStage = 16;
    // No stage: a repository that reports keep-alives only.
    static constexpr int32_t kNoStage = 17;

    virtual ~LoadingProgress() = default;
    virtual void set_progress(int32_t stage, float fraction) = 0;
    virtual platform::RecursiveLock& lock() = 0;
};

// Reports progress when a save core is installed.
void report_loading_progress(int32_t stage, float fraction);

// Holds the save-core lock for a scope, taken by polling every 5 ms; does
// nothing without a save core.
class SaveCoreLockGuard {
public:
    SaveCoreLockGuard();
    ~SaveCoreLockGuard();
    SaveCoreLockGuard(const SaveCoreLockGuard&) = delete;
    SaveCoreLockGuard& operator=(const SaveCoreLockGuard&) = delete;

private:
    platform::RecursiveLock* lock_;
};
