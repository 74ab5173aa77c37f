#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/loading_progress.h"
#include "core/foundation/scoped_instance.h"
#include "platform/system/recursive_lock.h"

// A save core that records every progress report and owns a real lock,
// installed for the life of the object (the previous one restored after).
class RecordingLoadingProgress : public LoadingProgress {
public:
    struct Report {
        int32_t stage;
        float fraction;
    };

    void set_progress(int32_t stage, float fraction) override;
    platform::RecursiveLock& lock() override { return lock_; }

    // True when some thread holds the lock now. The lock is recursive, so the
    // question goes through a second thread.
    bool is_held();

    std::vector<Report> reports;

private:
    platform::RecursiveLock lock_;
    ScopedInstance<LoadingProgress> installed_{this};
};
