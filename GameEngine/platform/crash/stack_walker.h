#pragma once

#include <cstdint>

#include "platform/crash/fault_handlers.h"

namespace platform {

// Writes the calling thread's call stack, one line per frame: the frame's
// number, its function and, where the debug information tells them, the
// source file and line, else the module. Subclasses route the lines.
class StackWalker {
public:
    static constexpr int32_t kMaxFrames = 128;

    StackWalker() = default;
    virtual ~StackWalker() = default;
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // With a fault, the walk starts at the faulting instruction (inside the
    // fault's handler); without, at the caller. At most kMaxFrames frames.
    void show_call_stack(const FaultRecord* fault = nullptr);

    // Each produced line, ending in a line feed. Here: the debugger output.
    virtual void on_output(const char* text);

private:
    // Filled without allocating; the names are looked up afterwards.
    const void* frames_[kMaxFrames + 1] = {};
};

}  // namespace platform
