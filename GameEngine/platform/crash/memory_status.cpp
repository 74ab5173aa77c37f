#include "platform/crash/memory_status.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// The user address space of an x86-64 process with four-level page tables.
constexpr uint64_t kUserAddressSpace = 0x7ffffffff000ull;

// Both files are a few kilobytes; what does not fit is not needed.
constexpr size_t kFileBufferSize = 8192;

// Reads the start of a small system file into the buffer, zero-terminated.
bool read_small_file(const char* path, char* buffer, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t filled = 0;
    while (filled + 1 < size) {
        const ssize_t got = read(fd, buffer + filled, size - 1 - filled);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    close(fd);
    buffer[filled] = '\0';
    return filled > 0;
}

// The number after "<key>:" at the start of a line, in the kilobytes those
// files give, as bytes; 0 without the key.
uint64_t kilobyte_field(const char* text, const char* key) {
    const size_t key_length = std::strlen(key);
    for (const char* line = text; *line;) {
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
            const char* at = line + key_length + 1;
            while (*at == ' ' || *at == '\t') ++at;
            uint64_t value = 0;
            while (*at >= '0' && *at <= '9') value = value * 10 + static_cast<uint64_t>(*at++ - '0');
            return value * 1024;
        }
        const char* end = std::strchr(line, '\n');
        if (!end) break;
        line = end + 1;
    }
    return 0;
}

}  // namespace

MemoryStatus memory_status() {
    MemoryStatus status;
    char buffer[kFileBufferSize];

    if (read_small_file("/proc/meminfo", buffer, sizeof(buffer))) {
        status.total_physical = kilobyte_field(buffer, "MemTotal");
        status.available_physical = kilobyte_field(buffer, "MemAvailable");
        if (status.available_physical > status.total_physical)
            status.available_physical = status.total_physical;
        if (status.total_physical > 0) {
            const uint64_t used = status.total_physical - status.available_physical;
            status.load_percent = static_cast<uint32_t>(used * 100 / status.total_physical);
        }
    }

    status.total_virtual = kUserAddressSpace;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < kUserAddressSpace)
        status.total_virtual = limit.rlim_cur;
    if (read_small_file("/proc/self/status", buffer, sizeof(buffer))) {
        const uint64_t mapped = kilobyte_field(buffer, "VmSize");
        status.available_virtual = mapped < status.total_virtual ? status.total_virtual - mapped : 0;
    }
    return status;
}

}  // namespace platform
