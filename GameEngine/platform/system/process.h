#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The argument vector a relaunch hands to the new program image: the
// executable's path, then the arguments unchanged, each one a single argument
// (no shell splits or expands them).
std::vector<std::string> relaunch_argument_list(const std::vector<std::string>& arguments);

// Replaces this process by a fresh run of the same executable with the given
// arguments. Returns only when that fails: false, with last_error() set.
// Nothing after the call runs on success, so the caller releases what it must
// first; files opened by this layer close on the way, the instance lock too.
bool relaunch(const std::vector<std::string>& arguments);

// Runs the body in a child process that leads a process group of its own,
// and waits for it. SIGTERM or SIGINT meanwhile end that group (the child and
// whatever it started) and the wait: false then; true when the child ended by
// itself. When no child can be made, the body runs here.
bool run_in_own_process_group(const std::function<void()>& body);

}  // namespace platform
