/*
 * Runs child programs with standard output and error sent to temporary files, which are read back
 * once the child has ended. Files rather than pipes mean a child with much output does not block
 * waiting for a reader. run_program waits without a limit, while RunningProgram polls: wait stores
 * how the child ended, and result then hands that over with the captured text.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace {

// A temporary file, already unlinked, that the child writes into.
int open_capture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "game-run-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    // The open descriptor keeps the unlinked file alive, so nothing stays on disk after the last
    // one closes.
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

std::string read_capture(int fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    // The child's duplicated descriptor shares this file offset, which its writes have moved to
    // the end.
    lseek(fd, 0, SEEK_SET);
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0) bytes.append(chunk, static_cast<size_t>(got));
    close(fd);
    return bytes;
}

int spawn(const std::string& program, const std::vector<std::string>& arguments, int out, int err) {
    // argv points into these strings, so the vector must not change after the pointers are taken.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    int out = open_capture();
    int err = open_capture();
    if (out < 0 || err < 0) {
        // Called only to close whichever capture did open; a negative descriptor is ignored.
        read_capture(out);
        read_capture(err);
        return run;
    }
    pid_t pid = spawn(program, arguments, out, err);
    if (pid > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (waited == pid && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    run.out = read_capture(out);
    run.err = read_capture(err);
    return run;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments)
    : out_(open_capture()), err_(open_capture()) {
    if (out_ >= 0 && err_ >= 0) pid_ = spawn(program, arguments, out_, err_);
}

RunningProgram::~RunningProgram() {
    if (started() && !ended_) {
        kill(pid_, SIGKILL);
        // Reaps the killed child, which would otherwise remain a zombie.
        wait(10000);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

void RunningProgram::send_signal(int number) {
    // A reaped process id can be reused, so nothing is sent once ended_ is set.
    if (started() && !ended_) kill(pid_, number);
}

void RunningProgram::send_signal_to_main_thread(int number) {
    if (started() && !ended_) syscall(SYS_tgkill, pid_, pid_, number);
}

bool RunningProgram::wait(int timeout_ms) {
    if (!started()) return false;
    // Time is counted in 10 ms sleeps, not measured: a timeout of 25 polls at 0, 10, 20 and 30,
    // then gives up. A timeout of 0 still polls once.
    for (int waited = 0; !ended_; waited += 10) {
        int status = 0;
        struct rusage usage {};
        pid_t done = wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            ended_ = true;
            peak_resident_kb_ = usage.ru_maxrss;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        if (done < 0 && errno != EINTR) return false;
        if (waited >= timeout_ms) return false;
        usleep(10000);
    }
    return true;
}

ProgramRun RunningProgram::result() {
    ProgramRun run;
    if (!ended_) return run;
    run.status = status_;
    run.peak_resident_kb = peak_resident_kb_;
    run.signal = signal_;
    run.out = read_capture(out_);
    run.err = read_capture(err_);
    // read_capture closed both descriptors; -1 keeps the destructor from closing them again, and a
    // second call returns empty texts with the same status.
    out_ = err_ = -1;
    return run;
}
