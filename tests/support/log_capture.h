#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/scoped_instance.h"

// Installs a fresh engine logger for the life of the object (restoring the
// previous one afterwards), so a test can read what was logged.
class LogCapture {
public:
    LogCapture() = default;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    Logger& logger() { return *logger_; }
    // The texts of every entry so far ("" for an entry without text).
    std::vector<std::string> texts() const;
    // True when some entry's text equals the given one.
    bool contains(const std::string& text) const;
    // How many entries' texts equal the given one.
    size_t count(const std::string& text) const;
    // The texts of the entries with the given severity.
    std::vector<std::string> texts_with(LogSeverity severity) const;

private:
    std::unique_ptr<Logger> logger_ = std::make_unique<Logger>();
    ScopedInstance<Logger> installed_{logger_.get()};
};
