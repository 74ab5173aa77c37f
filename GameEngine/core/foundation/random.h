#pragma once

#include <cstdint>

// The engine-wide generator every random draw goes through: MT19937 seeded
// once, at the first draw, so a run's draws depend only on their order.

// The next number, from 0 to 1 with both ends included.
double random_unit();
// Fills the state from the fixed seed 4357; the first draw calls it.
void random_seed();
// Puts the generator back to its unseeded state, as at the start of a run, so
// the next draw seeds again. For tests that replay the sequence.
void random_reset_unseeded();

// The 15-bit generator that stands in for the C library's rand(), so that
// draws do not depend on the C library: 0 to 32767, first state 1.
int32_t random_int15();
// Sets its state, as srand() would.
void random_int15_seed(uint32_t seed);
