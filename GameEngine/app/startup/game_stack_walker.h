#pragma once

#include "platform/crash/stack_walker.h"

// The stack walker of the fatal report and the call-stack dump: every line
// goes to the debugger output as it is and into the log.
class GameStackWalker : public platform::StackWalker {
public:
    // Sends the line unchanged to the debugger output, then adds it without its
    // trailing line feeds and carriage returns as a system information entry.
    void on_output(const char* text) override;
};
