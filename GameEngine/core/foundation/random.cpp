/*
 * Two independent generators live here, each with its state in a ListedRecord, so
 * reset_engine_seams puts both back to their start. random_unit draws from the Mersenne Twister:
 * it seeds on the first draw, renews all 624 words whenever they are used up, then scrambles one
 * word and scales it. random_int15 steps a single 32-bit word and never touches the other state.
 */
#include "core/foundation/random.h"

#include "core/foundation/singleton.h"

namespace {

constexpr int32_t kWords = 624;
constexpr int32_t kShift = 397;
// One past the value that means "all words used", so an unseeded state also passes the index >=
// kWords test and random_unit has to seed first.
constexpr int32_t kUnseeded = kWords + 1;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kSeed = 4357;
// 1 / (2^32 - 1): the largest word maps to exactly 1.
constexpr double kUnitScale = 2.3283064370807974e-10;

struct MersenneState {
    uint32_t words[kWords];
    int32_t index = kUnseeded;
};

MersenneState& mersenne() {
    static ListedRecord<MersenneState> state;
    return state.get();
}

uint32_t& int15_state() {
    static ListedRecord<uint32_t> state(1);
    return state.get();
}

uint32_t twist(uint32_t upper, uint32_t lower, uint32_t far) {
    uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

void regenerate(MersenneState& s) {
    int32_t k = 0;
    for (; k < kWords - kShift; ++k) s.words[k] = twist(s.words[k], s.words[k + 1], s.words[k + kShift]);
    // The far index wraps from here on and reads words already renewed in this pass: k = 227 takes
    // words[0]. The rounds must therefore run in ascending order.
    for (; k < kWords - 1; ++k) s.words[k] = twist(s.words[k], s.words[k + 1], s.words[k + kShift - kWords]);
    s.words[kWords - 1] = twist(s.words[kWords - 1], s.words[0], s.words[kShift - 1]);
    s.index = 0;
}

}  // namespace

void random_seed() {
    MersenneState& s = mersenne();
    s.words[0] = kSeed;
    for (int32_t i = 1; i < kWords; ++i) s.words[i] = s.words[i - 1] * 69069u;
    // Marks every word as used, so the next draw regenerates before it reads.
    s.index = kWords;
}

double random_unit() {
    MersenneState& s = mersenne();
    if (s.index == kUnseeded) random_seed();
    if (s.index >= kWords) regenerate(s);
    uint32_t y = s.words[s.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return static_cast<double>(y) * kUnitScale;
}

void random_reset_unseeded() {
    mersenne().index = kUnseeded;
}

int32_t random_int15() {
    uint32_t& state = int15_state();
    state = state * 214013u + 2531011u;
    // The high bits are returned. From state 1 the new state is 2745024, and 2745024 >> 16 gives
    // 41.
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

void random_int15_seed(uint32_t seed) {
    int15_state() = seed;
}
