/*
 * Swaps one environment variable when built and restores it when destroyed, keeping an unset
 * variable apart from an empty one.
 */
#include "support/scoped_environment.h"

#include <cstdlib>

#include "core/foundation/string_utils.h"

namespace {

// Has to run before the variable changes, as the pointer from getenv may not survive setenv.
void remember(const char* name, std::string& saved, bool& had) {
    const char* current = std::getenv(name);
    had = current != nullptr;
    saved = text_or_empty(current);
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    remember(name, saved_, had_);
    setenv(name, value.c_str(), 1);
}

ScopedEnvironment::ScopedEnvironment(const char* name) : name_(name) {
    remember(name, saved_, had_);
    unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_) {
        setenv(name_.c_str(), saved_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}
