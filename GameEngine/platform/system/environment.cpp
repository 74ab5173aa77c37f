/*
 * Answers where the process runs and where its files belong, from environment variables, /proc and
 * the password database. Folder variables count only when they hold an absolute path; otherwise a
 * fallback is taken, and the results are handed out as engine paths.
 */
#include "platform/system/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

std::string environment_variable(const std::string& name, bool* found) {
    const char* value = std::getenv(name.c_str());
    // Tells an unset variable from one set to an empty string, since both return "".
    if (found) *found = value != nullptr;
    return value ? std::string(value) : std::string();
}

std::string executable_path() {
    char buffer[4096];
    // readlink() does not terminate its result, so one byte stays reserved for the zero written
    // below.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        record_last_error(errno);
        return std::string();
    }
    buffer[n] = '\0';
    return to_engine_path(buffer);
}

std::string user_data_folder() {
    std::string data_home = environment_variable("XDG_DATA_HOME");
    if (!data_home.empty() && data_home[0] == '/') return to_engine_path(data_home);
    std::string home = environment_variable("HOME");
    if (home.empty()) {
        // Without HOME, the home folder comes from the user's password entry.
        if (const passwd* entry = ::getpwuid(::getuid())) home = entry->pw_dir;
    }
    return to_engine_path(home + "/.local/share");
}

bool runtime_folder_is_private() {
    const std::string folder = environment_variable("XDG_RUNTIME_DIR");
    return !folder.empty() && folder[0] == '/';
}

std::string runtime_folder() {
    // Uses the same test that callers see, so the folder and the answer about its privacy cannot
    // disagree.
    if (runtime_folder_is_private()) return to_engine_path(environment_variable("XDG_RUNTIME_DIR"));
    std::string folder = environment_variable("TMPDIR");
    if (folder.empty() || folder[0] != '/') folder = "/tmp";
    return to_engine_path(folder);
}

void debug_output(const char* text) {
    if (!text) return;
    std::fputs(text, stderr);
}

}  // namespace platform
