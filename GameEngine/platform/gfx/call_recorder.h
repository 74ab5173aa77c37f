#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/gfx/gfx_constants.h"

namespace platform {

// One call into the graphics device layer: its name (the member's name, e.g.
// "set_render_state") and its arguments as text, comma-separated; objects
// appear as their kind and id ("vertex_buffer#12"), null objects as "null",
// floats in the shortest form that reads back ("%g"), state values in decimal.
struct GfxCall {
    std::string name;
    std::string args;
    // What the call answered (kOk for calls without a result).
    Result result = kOk;

    std::string text() const { return name + "(" + args + ")"; }
};

// Every call with its arguments, oldest first, for tests. It keeps the last
// `limit` calls so that a long run does not grow without end.
class CallRecorder {
public:
    void record(const char* name, std::string args, Result result = kOk);

    const std::deque<GfxCall>& calls() const { return calls_; }
    // The texts of all calls, or of the calls of one name.
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(const std::string& name) const;
    size_t count(const std::string& name) const;
    void clear();

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    size_t limit() const { return limit_; }
    void set_limit(size_t limit);
    // Calls dropped at the front since the last clear.
    size_t dropped() const { return dropped_; }

private:
    std::deque<GfxCall> calls_;
    bool enabled_ = true;
    size_t limit_ = 200000;
    size_t dropped_ = 0;
};

}  // namespace platform
