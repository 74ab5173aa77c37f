/*
 * Restarts the program in place, or runs a piece of work in a child process that can be ended
 * together with everything in its group. run_in_own_process_group forks, then polls for either the
 * child's end or a signal number noted by the handler, and end_group does the stopping. The
 * handlers in force before the call are put back before it returns.
 */
#include "platform/system/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "platform/system/environment.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

namespace {

// The handler does nothing but store into this flag, as little else may be done inside a signal
// handler; the waiting loop acts on it.
volatile std::sig_atomic_t g_end_signal = 0;

void note_end_signal(int number) {
    g_end_signal = number;
}

// Takes less than 1000 ms, since tv_nsec must stay below one second. A signal ends the sleep
// early, so the polling loops react sooner.
void sleep_briefly(long milliseconds) {
    timespec pause{0, milliseconds * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// Reaps the child; a group that outlives `patience_ms` after SIGTERM is killed.
void end_group(pid_t child, int patience_ms) {
    ::kill(-child, SIGTERM);
    // With 2000 ms of patience this makes up to 200 checks, 10 ms apart.
    for (int waited = 0; waited < patience_ms; waited += 10) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return;
        sleep_briefly(10);
    }
    ::kill(-child, SIGKILL);
    // SIGKILL cannot be caught, so this wait blocks until the child is reaped; a signal that
    // interrupts it just repeats it.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<std::string> relaunch_argument_list(const std::vector<std::string>& arguments) {
    std::vector<std::string> list;
    list.reserve(arguments.size() + 1);
    list.push_back(to_os_path(executable_path()));
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

bool relaunch(const std::vector<std::string>& arguments) {
    std::vector<std::string> list = relaunch_argument_list(arguments);
    std::vector<char*> argv;
    argv.reserve(list.size() + 1);
    // The pointers refer to the strings in list, which must stay alive and unchanged until execv.
    for (std::string& argument : list) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Buffered output would be lost with the old image.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return record_last_error(errno);
}

bool run_in_own_process_group(const std::function<void()>& body) {
    // Flushed before the fork, or the child would inherit pending output and write it a second
    // time.
    std::fflush(nullptr);
    struct sigaction noted {};
    noted.sa_handler = note_end_signal;
    sigemptyset(&noted.sa_mask);
    struct sigaction previous_term {};
    struct sigaction previous_int {};
    // Cleared before the handlers go in, so a signal from an earlier run does not end this one.
    g_end_signal = 0;
    ::sigaction(SIGTERM, &noted, &previous_term);
    ::sigaction(SIGINT, &noted, &previous_int);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        body();
        // _exit skips the stdio flush, so the body's output must be written out here.
        std::fflush(nullptr);
        ::_exit(0);
    }
    bool by_itself = true;
    // Without a child the old handlers come back before the body runs, so a signal then acts on
    // this process as it did before the call.
    if (child < 0) {
        ::sigaction(SIGTERM, &previous_term, nullptr);
        ::sigaction(SIGINT, &previous_int, nullptr);
        body();
        return true;
    }
    // Here too, so that the group exists before a signal is passed on to it.
    ::setpgid(child, child);
    for (;;) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) break;
        if (g_end_signal != 0) {
            end_group(child, 2000);
            by_itself = false;
            break;
        }
        sleep_briefly(20);
    }
    ::sigaction(SIGTERM, &previous_term, nullptr);
    ::sigaction(SIGINT, &previous_int, nullptr);
    return by_itself;
}

}  // namespace platform
