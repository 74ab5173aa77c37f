#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/data_stream.h"
#include "platform/system/file.h"

class FilePath;

// The file-backed stream. Failures show only in the counts: a failed read
// gives 0, which readers take for the end of the data.
class WinFileStream : public DataStream {
public:
    ~WinFileStream() override;

    static std::unique_ptr<WinFileStream> open_read(const char* path);
    static std::unique_ptr<WinFileStream> open_write(const char* path, uint32_t flags = 0);

    // Writes n zero bytes from position 0 (pre-sizing a new file).
    bool reserve(int32_t n) override;
    int32_t write(const void* data, int32_t n) override;
    int32_t read(void* destination, int32_t n) override;
    int32_t tell() override;
    int32_t set_position(int32_t position) override;
    int32_t size() override;

    bool write_mode() const { return write_mode_; }

private:
    WinFileStream(platform::File file, bool write_mode);

    platform::File file_;
    bool write_mode_ = false;
};

// The path exists and is not a folder.
bool is_existing_file(const char* path);

// Opens the file named by all the path's components for reading; null when it cannot.
std::unique_ptr<WinFileStream> open_file_stream_for_entry(const FilePath& path);
