/*
 * Appends progress reports in arrival order and tests the lock by trying it from another thread.
 */
#include "support/recording_loading_progress.h"

#include <thread>

void RecordingLoadingProgress::set_progress(int32_t stage, float fraction) {
    reports.push_back(Report{stage, fraction});
}

bool RecordingLoadingProgress::is_held() {
    bool entered = false;
    std::thread probe([&] {
        entered = lock_.try_enter();
        if (entered) lock_.leave();
    });
    // Joining first orders the probe's write to entered before the read below.
    probe.join();
    return !entered;
}
