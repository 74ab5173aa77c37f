#pragma once

#include <cstdint>

#include "platform/system/memory_map.h"

// A read-only mapping of a whole file, shared by the views made from it.
class MemoryMapHandler {
public:
    MemoryMapHandler() = default;
    ~MemoryMapHandler() = default;
    MemoryMapHandler(const MemoryMapHandler&) = delete;
    MemoryMapHandler& operator=(const MemoryMapHandler&) = delete;

    // Maps the whole file read-only (write mode is cleared); false, logged,
    // when the handler is already open or the file cannot be opened or mapped.
    bool open(const char* path);
    // Closes the mapping, logging when views still count on it.
    void close();

    bool is_open() const { return mapping_.is_open(); }
    int handle() const { return mapping_.handle(); }
    const platform::FileMapping& mapping() const { return mapping_; }
    bool write_mode() const { return write_mode_; }
    void set_write_mode(bool write_mode) { write_mode_ = write_mode; }

    int32_t reference_count() const { return reference_count_; }
    void add_reference() { ++reference_count_; }
    void release_reference() {
        if (reference_count_ > 0) --reference_count_;
    }

private:
    bool write_mode_ = false;
    platform::FileMapping mapping_;
    int32_t reference_count_ = 0;
};

// A view of part of a mapped file. Views start on the system's allocation
// granularity, so data points into the view at the offset's remainder.
class DataFileMap {
public:
    DataFileMap() = default;
    ~DataFileMap() { close(); }
    DataFileMap(const DataFileMap&) = delete;
    DataFileMap& operator=(const DataFileMap&) = delete;

    // Maps size bytes from offset of the handler's mapping, or of the own
    // handler when none is given; a view already held is unmapped first.
    bool map(int64_t offset, int32_t size, MemoryMapHandler* handler);
    void close();

    MemoryMapHandler& own_handler() { return own_handler_; }
    const uint8_t* base() const { return view_.data(); }
    const uint8_t* data() const { return data_; }
    int32_t size() const { return size_; }

private:
    platform::MappedView view_;
    int32_t size_ = 0;
    const uint8_t* data_ = nullptr;
    MemoryMapHandler own_handler_;
};
