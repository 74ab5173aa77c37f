#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/foundation/logger.h"

// What the demo room benches share about the packed demo: its settings files,
// copied as `make run` copies them, and the check that the game logged no
// error while it played. The program defines DEMO_SOURCE_DIR.

// Copies the demo's "game.ini", "console.ini" and "sf_surface.ini" beside the
// packed content; false (and why, on stderr) when one is missing.
inline bool copy_demo_settings(const char* bench, const std::string& content) {
    namespace fs = std::filesystem;
    for (const char* name : {"game.ini", "console.ini", "sf_surface.ini"}) {
        std::error_code code;
        fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + name, content + "/" + name,
                      fs::copy_options::overwrite_existing, code);
        if (code) {
            std::fprintf(stderr, "%s: can't copy the demo's %s: %s\n", bench, name, code.message().c_str());
            return false;
        }
    }
    return true;
}

// Writes each error line of the game's log (an error or a system error) from
// the entry `from` on to stderr; the number of them.
inline int report_logged_errors(const char* bench, int32_t from = 0) {
    const Logger* logger = Logger::instance();
    int errors = 0;
    for (int32_t i = from; logger && i < logger->entry_count(); ++i) {
        const LogEntry& entry = logger->entry(i);
        if (entry.severity != kSeverityError && entry.severity != kSeveritySystemError) continue;
        std::fprintf(stderr, "%s: the game logged an error: %s\n", bench, entry.text ? entry.text : "");
        ++errors;
    }
    return errors;
}
