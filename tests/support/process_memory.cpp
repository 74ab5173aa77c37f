/*
 * Measures memory behaviour on Linux through /proc and a forked child. The address space limit is
 * set only in the child, so the test process keeps its own, and the answer comes back as an exit
 * status.
 */
#include "support/process_memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/log_capture.h"

namespace {

// The process's address space in bytes, from the first field of statm.
int64_t address_space_size() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return -1;
    long long pages = -1;
    if (std::fscanf(file, "%lld", &pages) != 1) pages = -1;
    std::fclose(file);
    // For example, 1000 pages of 4096 bytes give 4096000.
    return pages < 0 ? -1 : pages * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

bool runs_within_address_space(int64_t extra_bytes, const std::function<bool()>& body) {
    // Output still buffered at the fork would be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int64_t size = address_space_size();
        struct rlimit limit;
        bool capped = size > 0 && ::getrlimit(RLIMIT_AS, &limit) == 0;
        if (capped) {
            // Only the soft limit changes; the hard one stays as getrlimit read it.
            limit.rlim_cur = static_cast<rlim_t>(size + extra_bytes);
            capped = ::setrlimit(RLIMIT_AS, &limit) == 0;
        }
        if (!capped) std::fprintf(stderr, "runs_within_address_space: can't cap the address space\n");
        // A throw must not return the child into the test program.
        bool answered = false;
        try {
            answered = capped && body();
        } catch (...) {
            std::fprintf(stderr, "runs_within_address_space: the body threw\n");
        }
        std::fflush(nullptr);
        ::_exit(answered ? 0 : 1);
    }
    int status = 0;
    // A child ended by a signal counts as false, just like a body that answered false.
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool refused_within_address_space(int64_t extra_bytes, const std::function<bool()>& read,
                                  const std::vector<std::string>& logged) {
    return runs_within_address_space(extra_bytes, [&read, &logged]() {
        // The capture lives inside the child, where the read logs; the parent sees only the exit
        // status.
        LogCapture log;
        const bool refused = !read() && log.texts() == logged;
        if (!refused) {
            for (const std::string& text : log.texts()) std::fprintf(stderr, "logged: %s\n", text.c_str());
        }
        return refused;
    });
}

int mapped_regions_of(const std::string& os_path) {
    std::error_code error;
    const std::string path = std::filesystem::canonical(os_path, error).string();
    if (error) return 0;
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    // Each region has its own line, so one file can count several times. The blank before the path
    // keeps "/tmp/a" from matching "/data/tmp/a".
    for (std::string line; std::getline(maps, line);) {
        // The path is the line's last field and may hold blanks of its own.
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ')
            ++count;
    }
    return count;
}
