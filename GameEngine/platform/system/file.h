#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/clock.h"

namespace platform {

// Last-write time of a file: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
    uint32_t low = 0;
    uint32_t high = 0;
};

// An open file, closed with the object. All paths are engine paths.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens an existing file for reading.
    static File open_read(const std::string& path);
    // Creates the file or truncates it, for writing.
    static File create_write(const std::string& path);

    bool is_open() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    // Byte counts moved; 0 after a failure (the error is in last_error()).
    int64_t read(void* destination, int64_t n);
    int64_t write(const void* data, int64_t n);
    // The new position from the file's start, or -1.
    int64_t seek(int64_t position);
    int64_t tell() const;
    int64_t size() const;
    bool flush();
    void close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

bool file_exists(const std::string& path);  // exists and is not a folder
bool directory_exists(const std::string& path);
bool create_directory(const std::string& path);  // true when created
bool delete_file(const std::string& path);
// Moves a file onto another name in one step, replacing a file already there.
bool rename_file(const std::string& from, const std::string& to);
bool file_write_time(const std::string& path, FileTime& time);
// The file time in the local time zone; false when it cannot be converted.
bool file_time_to_local(const FileTime& time, LocalTime& local);

// Names of the entries of a folder (no "." and ".."), in no particular order.
std::vector<std::string> list_directory(const std::string& path);

}  // namespace platform
