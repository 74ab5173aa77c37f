/*
 * Keeps physics calls as text lines in one shared log and finds them by call name; a scope object
 * empties the log and turns it on, then empties it again and restores the earlier on/off state.
 */
#include "platform/physics/physics_call_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform::phys {

CallLog& CallLog::instance() {
    static CallLog log;
    return log;
}

namespace {

bool is_call(const std::string& line, const char* call_name) {
    const size_t length = std::strlen(call_name);
    // The blank test keeps a name from matching a longer one: "set_group" doesn't match
    // "set_group_collision_flag 0 2 1".
    return line.compare(0, length, call_name) == 0 && (line.size() == length || line[length] == ' ');
}

}  // namespace

size_t CallLog::count(const char* call_name) const {
    size_t total = 0;
    for (const std::string& line : lines_) {
        if (is_call(line, call_name)) ++total;
    }
    return total;
}

std::vector<std::string> CallLog::lines_of(const char* call_name) const {
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
        if (is_call(line, call_name)) found.push_back(line);
    }
    return found;
}

void CallLog::add(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    lines_.emplace_back(buffer);
}

ScopedCallLog::ScopedCallLog() : was_enabled_(CallLog::instance().enabled()) {
    CallLog::instance().clear();
    CallLog::instance().set_enabled(true);
}

ScopedCallLog::~ScopedCallLog() {
    CallLog::instance().clear();
    CallLog::instance().set_enabled(was_enabled_);
}

}  // namespace platform::phys
