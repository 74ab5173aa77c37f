#pragma once

#include <cstddef>
#include <string>

// A copy of some bytes that ends exactly where an unreadable page begins, so
// that a reader going one byte past them faults at once, without a sanitizer.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // False when the pages could not be mapped or guarded.
    bool ready() const { return data_ != nullptr; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void* mapping_ = nullptr;
    size_t mapping_size_ = 0;
    const char* data_ = nullptr;
    size_t size_ = 0;
};
