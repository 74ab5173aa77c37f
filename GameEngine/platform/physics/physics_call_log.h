#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The record of the physics layer's calls: one line per call, the call's name
// then its arguments ("set_parameter 1 0.0025", "set_group_collision_flag 0 2 1").
// Floats print with %g, flags in decimal, objects by their user data. Off by
// default: while off a call costs one test and formats nothing. Main thread.
namespace platform::phys {

class CallLog {
public:
    static CallLog& instance();

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // Lines that start with prefix (a call name followed by a blank, or the name alone).
    size_t count(const char* call_name) const;
    // The lines of one call, in order.
    std::vector<std::string> lines_of(const char* call_name) const;

    // Appends a formatted line; callers test enabled() first.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    CallLog() = default;

    bool enabled_ = false;
    std::vector<std::string> lines_;
};

// Turns the log on and empties it for a scope; the previous state comes back after.
class ScopedCallLog {
public:
    ScopedCallLog();
    ~ScopedCallLog();
    ScopedCallLog(const ScopedCallLog&) = delete;
    ScopedCallLog& operator=(const ScopedCallLog&) = delete;

    const std::vector<std::string>& lines() const { return CallLog::instance().lines(); }

private:
    bool was_enabled_;
};

}  // namespace platform::phys
