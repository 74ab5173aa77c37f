#pragma once

#include <string>

// Sets or clears an environment variable for the life of the object and puts
// back what was there before.
class ScopedEnvironment {
public:
    // Sets the variable to the value.
    ScopedEnvironment(const char* name, const std::string& value);
    // Clears the variable.
    explicit ScopedEnvironment(const char* name);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string saved_;
    bool had_ = false;
};
