/*
 * Reads back what the captured logger holds, walking its entries by index. The two text queries
 * work on a list freshly copied from the logger, so an answer covers the entries present at that
 * call.
 */
#include "support/log_capture.h"

#include <algorithm>

#include "core/foundation/string_utils.h"

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> result;
    for (int32_t i = 0; i < logger_->entry_count(); ++i) {
        const char* text = logger_->entry(i).text;
        result.push_back(text_or_empty(text));
    }
    return result;
}

bool LogCapture::contains(const std::string& text) const {
    std::vector<std::string> all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
}

// Whole texts are compared, as in contains: looking for "lost" does not count an entry reading
// "lost device".
size_t LogCapture::count(const std::string& text) const {
    const std::vector<std::string> all = texts();
    return static_cast<size_t>(std::count(all.begin(), all.end(), text));
}

std::vector<std::string> LogCapture::texts_with(LogSeverity severity) const {
    std::vector<std::string> result;
    for (int32_t i = 0; i < logger_->entry_count(); ++i) {
        const LogEntry& entry = logger_->entry(i);
        if (entry.severity == severity) result.push_back(text_or_empty(entry.text));
    }
    return result;
}
