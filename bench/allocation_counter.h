#pragma once

#include <cstdint>

// Every operator new of the program is counted (allocation_counter.cpp
// replaces the global one): the count so far.
int64_t allocation_count();
// Bytes held by the blocks operator new gave out and delete has not taken
// back (as the allocator sized them).
int64_t allocated_bytes();
