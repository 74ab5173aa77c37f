/*
 * Puts a platform file behind the DataStream interface. The two open functions give null for a
 * null or empty path or a file that did not open, so a new stream starts with an open file.
 * Ownership of the handle moves into the stream, which remembers whether it was opened for
 * writing.
 */
#include "core/foundation/win_file_stream.h"

#include <cstring>

#include "core/foundation/file_path.h"

WinFileStream::WinFileStream(platform::File file, bool write_mode)
    : file_(std::move(file)), write_mode_(write_mode) {}

WinFileStream::~WinFileStream() {
    // Only a stream opened for writing has anything to flush.
    if (file_.is_open() && write_mode_) file_.flush();
}

std::unique_ptr<WinFileStream> WinFileStream::open_read(const char* path) {
    if (!path || !*path) return nullptr;
    platform::File file = platform::File::open_read(path);
    if (!file.is_open()) return nullptr;
    return std::unique_ptr<WinFileStream>(new WinFileStream(std::move(file), false));
}

std::unique_ptr<WinFileStream> WinFileStream::open_write(const char* path, uint32_t /*flags*/) {
    if (!path || !*path) return nullptr;
    platform::File file = platform::File::create_write(path);
    if (!file.is_open()) return nullptr;
    return std::unique_ptr<WinFileStream>(new WinFileStream(std::move(file), true));
}

// Writes in blocks of up to 4096 bytes: n = 10000 takes 4096, 4096 and 1808. The position is left
// behind the zeros, so seek back before writing content.
bool WinFileStream::reserve(int32_t n) {
    set_position(0);
    char zeros[4096];
    std::memset(zeros, 0, sizeof(zeros));
    while (n > 0) {
        int32_t chunk = n < 4096 ? n : 4096;
        file_.write(zeros, chunk);
        n -= chunk;
    }
    return true;
}

int32_t WinFileStream::write(const void* data, int32_t n) {
    if (!data || n <= 0) return 0;
    return static_cast<int32_t>(file_.write(data, n));
}

int32_t WinFileStream::read(void* destination, int32_t n) {
    if (!destination || n <= 0) return 0;
    return static_cast<int32_t>(file_.read(destination, n));
}

int32_t WinFileStream::tell() {
    return static_cast<int32_t>(file_.tell());
}

int32_t WinFileStream::set_position(int32_t position) {
    return static_cast<int32_t>(file_.seek(position));
}

int32_t WinFileStream::size() {
    return static_cast<int32_t>(file_.size());
}

bool is_existing_file(const char* path) {
    return path && *path && platform::file_exists(path);
}

std::unique_ptr<WinFileStream> open_file_stream_for_entry(const FilePath& path) {
    // The built path is a temporary that lives until open_read returns.
    return WinFileStream::open_read(path.build().c_str());
}
