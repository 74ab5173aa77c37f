#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The granularity at which views of a mapping start: the page size.
int64_t allocation_granularity();

// A read-only mapping of a whole file, made once when it opens; the file stays
// open while it exists.
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // False with last_error() set when the file cannot be opened or mapped.
    bool open(const std::string& path);
    // Views still held keep the mapped bytes until they go.
    void close();
    bool is_open() const { return fd_ >= 0; }
    int handle() const { return fd_; }
    int64_t file_size() const { return size_; }

private:
    friend class MappedView;
    struct Region;

    int fd_ = -1;
    int64_t size_ = 0;
    std::shared_ptr<const Region> region_;  // null for an empty file
};

// A view of part of a mapping. The offset must be a multiple of the
// granularity. A read-only view is a window into the mapping's bytes; a
// writable one is a private copy of its range.
class MappedView {
public:
    MappedView() = default;
    ~MappedView();
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    bool map(const FileMapping& mapping, int64_t offset, int64_t length, bool writable);
    void unmap();
    const uint8_t* data() const { return static_cast<const uint8_t*>(base_); }
    int64_t length() const { return length_; }

private:
    void* base_ = nullptr;
    int64_t length_ = 0;
    std::shared_ptr<const FileMapping::Region> region_;  // set for a window
    bool owns_pages_ = false;                            // set for a private copy
};

}  // namespace platform
