/*
 * Forwards stack-walk text to the debugger first, so it gets there even when no logger is
 * installed; null text is dropped.
 */
#include "app/startup/game_stack_walker.h"

#include <string>

#include "core/foundation/logger.h"
#include "platform/system/environment.h"

void GameStackWalker::on_output(const char* text) {
    if (!text) return;
    platform::debug_output(text);
    std::string line(text);
    // The first character stays, whatever it is.
    size_t length = line.size();
    while (length > 1 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    // "abc\r\n" shrinks from five characters to three.
    line.resize(length);
    if (Logger* logger = Logger::instance())
        logger->add_entry(kLogSystem, kSeverityInformation, line.c_str());
}
