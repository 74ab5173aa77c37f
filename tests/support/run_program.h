#pragma once

#include <string>
#include <vector>

// What a finished child program left behind.
struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it; 0 when it exited
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    // The most memory the program held at once (a RunningProgram's only).
    long peak_resident_kb = 0;
};

// Runs the program with the arguments (no shell) and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments);

// A child program left running (no shell), its output captured. One still
// running when the object goes is killed.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    void send_signal(int number);
    // To the program's main thread, whose thread id is the process id: a
    // fault is reported by the thread it lands on, and the kernel may hand a
    // signal sent to the process to any of its threads.
    void send_signal_to_main_thread(int number);
    // Waits at most timeout_ms for the program to end; false while it runs on.
    bool wait(int timeout_ms);
    // What it left behind once it ended (status -1 before).
    ProgramRun result();

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
    int status_ = -1;
    int signal_ = 0;
    long peak_resident_kb_ = 0;
};
