/*
 * Sets two glibc malloc thresholds; both calls are made even if the first is refused.
 */
#include "platform/system/heap.h"

#include <malloc.h>

namespace platform {

bool configure_game_heap() {
    const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptHeapBytes)) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapBytes)) == 1;
    return mapped && trimmed;
}

}  // namespace platform
