/*
 * Maps whole pages for the bytes plus one guard page, and pushes the copy up against the guard.
 */
#include "support/guarded_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

GuardedBytes::GuardedBytes(const std::string& bytes) : size_(bytes.size()) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5000 bytes need 8192 readable ones, and the copy starts at offset
    // 3192.
    const size_t readable = (bytes.size() + page - 1) / page * page;
    mapping_size_ = readable + page;
    void* mapping =
        ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    // Stored before the guard is set, so the destructor unmaps the pages even if that fails.
    mapping_ = mapping;
    char* guard = static_cast<char*>(mapping_) + readable;
    if (::mprotect(guard, page, PROT_NONE) != 0) return;
    char* start = guard - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    data_ = start;
}

GuardedBytes::~GuardedBytes() {
    if (mapping_) ::munmap(mapping_, mapping_size_);
}
