#pragma once

#include <cstdint>

// Every operator new of the program is counted (allocation_counter.cpp
// replaces the global one): the count so far.
int64_t allocation_count();
