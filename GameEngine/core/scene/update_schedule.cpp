/*
 * Staggers work by list index: with divisor 4 and offset 1, entries 1, 5 and 9 are due, and after
 * one advance 2, 6 and 10.
 */
#include "core/scene/update_schedule.h"

uint32_t UpdateSchedule::flags_for(int32_t index, bool full_update) const {
    uint32_t flags = 0;
    for (int32_t k = 0; k < kPairCount; ++k) {
        const Pair& pair = pairs[k];
        if (pair.divisor <= 0) continue;
        if (full_update || index % pair.divisor == pair.offset) flags |= 1u << k;
    }
    return flags;
}

void UpdateSchedule::advance() {
    for (Pair& pair : pairs) {
        ++pair.offset;
        if (pair.offset >= pair.divisor) pair.offset = 0;
    }
}
