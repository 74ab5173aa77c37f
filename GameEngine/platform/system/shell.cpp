/*
 * Carries out desktop requests: starting a browser on a web address, naming the user's folders,
 * copying a file and giving the process id. open_web_page checks the address and hands it to
 * start_detached, which forks twice so that the opener is not left as this process's child.
 * Failures inside those children travel back as errno values, first through a pipe and then as an
 * exit status, and end in last_error().
 */
#include "platform/system/shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

namespace {

// Empty means "xdg-open".
std::string g_opener;

bool starts_with_no_case(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() >= length && ::strncasecmp(text.c_str(), prefix, length) == 0;
}

// Starts the program detached: an intermediate child starts it and leaves at
// once, so nothing is left to wait for. A pipe closed by a successful exec
// tells the intermediate child whether the program started.
bool start_detached(const std::string& program, const std::string& argument) {
    // Built before the fork, so the child does not need to allocate. execvp takes non-const
    // pointers but does not change the strings.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                               nullptr};
    const pid_t child = ::fork();
    if (child < 0) return record_last_error(errno);
    if (child == 0) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) ::_exit(errno);
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ::_exit(errno);
        if (grandchild == 0) {
            ::close(report[0]);
            ::setsid();
            ::execvp(program.c_str(), argv.data());
            // Reached only when execvp failed; the reason goes to the intermediate child through
            // the pipe.
            const int error = errno;
            ssize_t written = ::write(report[1], &error, sizeof error);
            (void)written;
            ::_exit(127);
        }
        ::close(report[1]);
        // The intermediate child's own write end has to be closed first, or the read would never
        // see the end of the pipe.
        int error = 0;
        // A successful exec closes the last write end, so read returns 0 and the status is 0. A
        // failed one delivers an int, for example ENOENT, which becomes the exit status.
        const ssize_t got = ::read(report[0], &error, sizeof error);
        ::_exit(got == static_cast<ssize_t>(sizeof error) ? (error ? error : ENOENT) : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return record_last_error(errno);
    }
    // An intermediate child ended by a signal has no exit status to pass on, so ECHILD is reported
    // instead.
    if (!WIFEXITED(status)) return record_last_error(ECHILD);
    if (WEXITSTATUS(status) != 0) return record_last_error(WEXITSTATUS(status));
    return true;
}

}  // namespace

bool is_web_address(const std::string& address) {
    return starts_with_no_case(address, "http://") || starts_with_no_case(address, "https://");
}

bool open_web_page(const std::string& address) {
    if (!is_web_address(address)) return record_last_error(EINVAL);
    return start_detached(g_opener.empty() ? "xdg-open" : g_opener, address);
}

void set_web_page_opener(const std::string& program) {
    g_opener = program;
}

bool special_folder(int32_t id, std::string& path) {
    bool found = false;
    const std::string home = environment_variable("HOME", &found);
    switch (id) {
        case kFolderAppData:
        case kFolderLocalAppData:
            // Both application data ids give the same folder.
            path = user_data_folder();
            return true;
        case kFolderDocuments:
            if (!found || home.empty()) return false;
            // Documents is the home folder itself, while the desktop is a "Desktop" folder below
            // it. Neither is checked for existence.
            path = to_engine_path(home);
            return true;
        case kFolderDesktop:
            if (!found || home.empty()) return false;
            path = to_engine_path(home + "/Desktop");
            return true;
        default:
            return false;
    }
}

bool copy_file(const std::string& from, const std::string& to) {
    // The source is found ignoring case, but the destination is mapped as written, so a new file
    // keeps the caller's spelling.
    std::error_code error;
    std::filesystem::copy_file(resolve_os_path(from), to_os_path(to),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return record_last_error(error.value());
    return true;
}

int32_t current_process_id() {
    return static_cast<int32_t>(::getpid());
}

}  // namespace platform
