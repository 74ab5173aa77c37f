#pragma once

#include <string>
#include <vector>

// What a finished child program left behind.
struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

// Runs the program with the arguments (no shell) and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments);
