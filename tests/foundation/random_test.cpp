/*
 * Compares the engine's random draws with known sequences. Unit draws are set beside a plain
 * generator whose words are scaled by kUnit, and the 15-bit draws beside a fixed list. The engine
 * functions keep their state between calls, so the tests reset or seed it before drawing.
 */
#include "core/foundation/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The published 1998 generator, written out plainly for comparison: seeding
// by the linear congruence 69069 from 4357, then the usual twist and temper.
class ReferenceMersenne {
public:
    ReferenceMersenne() {
        mt_[0] = 4357u;
        for (int i = 1; i < 624; ++i) mt_[i] = (69069u * mt_[i - 1]) & 0xFFFFFFFFu;
        // Marks the words as used up, so the first next() regenerates them before returning one.
        mti_ = 624;
    }

    uint32_t next() {
        static const uint32_t mag01[2] = {0x0u, 0x9908B0DFu};
        uint32_t y;
        if (mti_ >= 624) {
            int kk;
            for (kk = 0; kk < 624 - 397; kk++) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7FFFFFFFu);
                mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1];
            }
            // The array is rewritten in place: from index 227 on, the word 397 ahead wraps round
            // to one already renewed in this pass, so 227 reads the new mt_[0]. The loops must run
            // upward and in this order.
            for (; kk < 623; kk++) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7FFFFFFFu);
                mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1];
            }
            y = (mt_[623] & 0x80000000u) | (mt_[0] & 0x7FFFFFFFu);
            mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 0x1];
            mti_ = 0;
        }
        y = mt_[mti_++];
        y ^= (y >> 11);
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= (y >> 18);
        return y;
    }

private:
    uint32_t mt_[624];
    int mti_;
};

// The reciprocal of 2^32 - 1, not of 2^32, so the word 0xFFFFFFFF scales to 1 up to rounding.
constexpr double kUnit = 2.3283064370807974e-10;

}  // namespace

TEST(Random, FirstDrawsAreTheReferenceSequenceOfSeed4357) {
    random_reset_unseeded();
    // Worked out once from the reference generator.
    const uint32_t first[] = {0xD13C8AF5u, 0xFFC27482u, 0x82A6958Bu, 0x21AC240Au};
    for (uint32_t word : first) EXPECT_EQ(random_unit(), word * kUnit);
}

TEST(Random, MatchesTheReferenceAcrossRegenerations) {
    random_reset_unseeded();
    ReferenceMersenne reference;
    // These 1877 draws regenerate the reference's words at draws 0, 624, 1248 and 1872.
    for (int i = 0; i < 3 * 624 + 5; ++i) {
        uint32_t word = reference.next();
        ASSERT_EQ(random_unit(), word * kUnit) << "draw " << i;
    }
}

TEST(Random, ResetReplaysTheSameSequence) {
    random_reset_unseeded();
    std::vector<double> first;
    for (int i = 0; i < 700; ++i) first.push_back(random_unit());
    random_reset_unseeded();
    for (int i = 0; i < 700; ++i) ASSERT_EQ(random_unit(), first[i]) << "draw " << i;
}

TEST(Random, Int15FollowsTheRecurrenceFromSeedOne) {
    random_int15_seed(1);
    // The values fit x = x * 214013 + 2531011 with bits 16 to 30 returned: from 1 the state
    // becomes 2745024, and 2745024 >> 16 is 41.
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int32_t value : expected) EXPECT_EQ(random_int15(), value);
}
