/*
 * Keeps the process-wide list of reset functions, which grows as instances and records register
 * and is run in order of registration by reset_engine_seams.
 */
#include "core/foundation/singleton.h"

#include <mutex>
#include <vector>

namespace {

struct SeamList {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};

SeamList& seam_list() {
    // Built on first use, so records made during static initialization can already register.
    static SeamList list;
    return list;
}

}  // namespace

void add_seam_reset(std::function<void()> reset) {
    SeamList& list = seam_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    list.resets.push_back(std::move(reset));
}

void reset_engine_seams() {
    SeamList& list = seam_list();
    std::vector<std::function<void()>> resets;
    {
        std::lock_guard<std::mutex> hold(list.mutex);
        // The resets run from a copy with the mutex released, so one that registers another reset
        // does not deadlock.
        resets = list.resets;
    }
    for (const std::function<void()>& reset : resets) reset();
}
