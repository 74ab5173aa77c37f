#pragma once

#include <cstdint>

// Spreads the work of one object list over simulation steps: pair k drives
// bit k (1 << k) of the update flags handed to the list's objects. A pair is
// off while its divisor is not above 0.
struct UpdateSchedule {
    static constexpr int32_t kPairCount = 4;

    struct Pair {
        int32_t offset = 0;
        int32_t divisor = -1;
    };

    // Every pair off: offset 0, divisor -1.
    void reset() {
        for (Pair& pair : pairs) pair = Pair();
    }
    // The flags of the list entry at the index: bit k when pair k is on and
    // either every entry is updated or the index modulo the divisor is the offset.
    uint32_t flags_for(int32_t index, bool full_update) const;
    // Each offset one on, back to 0 when it is not below its divisor (an off
    // pair stays at 0).
    void advance();

    Pair pairs[kPairCount];
};
