#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs the body in a forked child whose address space may grow by at most
// extra_bytes beyond the test process's present size, so that any larger
// allocation fails there. True when the child's body answered true. For
// showing that a reader refuses what a file claims before allocating it.
bool runs_within_address_space(int64_t extra_bytes, const std::function<bool()>& body);

// For showing that a damaged input costs little before it is refused: runs
// the read in such a child and answers whether it failed there and logged
// exactly the lines given (what it logged otherwise goes to standard error).
bool refused_within_address_space(int64_t extra_bytes, const std::function<bool()>& read,
                                  const std::vector<std::string>& logged);

// The number of regions of this process's address space that map the file at
// the OS path (symbolic links resolved).
int mapped_regions_of(const std::string& os_path);
