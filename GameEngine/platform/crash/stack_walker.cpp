#include "platform/crash/stack_walker.h"

// Names, files and lines from the executable's own debug information, read
// in-process by libbacktrace (it comes with the compiler), so the walk
// needs no exported symbols and starts no helper program.
#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>
#include <cstdio>
#include <string>

#include "platform/system/environment.h"

namespace platform {

__attribute__((noinline)) void StackWalker::show_call_stack(const FaultRecord* fault) {
    // The first frame is this function's own.
    size_t count = boost::stacktrace::safe_dump_to(0, frames_, sizeof(frames_));
    // The unwinder may end the walk with an empty frame.
    while (count > 0 && !frames_[count - 1]) --count;
    size_t first = count > 0 ? 1 : 0;
    if (fault) {
        // The handler's frames come first; the faulting function's frame is
        // the one at the faulting instruction.
        for (size_t i = 0; i < count; ++i) {
            if (reinterpret_cast<uintptr_t>(frames_[i]) == fault->address) {
                first = i;
                break;
            }
        }
    }
    for (size_t i = first; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof(number), "%2u# ", static_cast<unsigned>(i - first));
        std::string line = number;
        line += boost::stacktrace::to_string(boost::stacktrace::frame(frames_[i]));
        line += '\n';
        on_output(line.c_str());
    }
}

void StackWalker::on_output(const char* text) {
    debug_output(text);
}

}  // namespace platform
