/*
 * Wraps POSIX file calls behind engine paths and a File object that owns one descriptor. Paths
 * that should already exist go through resolve_os_path(), paths about to be created through
 * to_os_path(). Failing system calls mostly end in fail(), which stores errno for last_error() and
 * yields false, so many functions are a single "succeeded or fail()" expression.
 */
#include "platform/system/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

namespace {

bool fail() {
    // Reads errno, so it has to run before another call can change it.
    return record_last_error(errno);
}

bool stat_path(const std::string& path, struct stat& st) {
    if (::stat(resolve_os_path(path).c_str(), &st) == 0) return true;
    return fail();
}

}  // namespace

File::~File() {
    close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    // The source gives up its descriptor; otherwise both destructors would close it.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File File::open_read(const std::string& path) {
    std::string os_path = resolve_os_path(path);
    struct stat st;
    if (::stat(os_path.c_str(), &st) != 0) {
        fail();
        return File();
    }
    // open() with O_RDONLY succeeds on a folder, so folders are turned away here with EISDIR.
    if (S_ISDIR(st.st_mode)) {
        record_last_error(EISDIR);
        return File();
    }
    int fd = ::open(os_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail();
    // A failed open passes -1 on, which makes a File that is not open.
    return File(fd);
}

File File::create_write(const std::string& path) {
    int fd = ::open(to_os_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail();
    return File(fd);
}

int64_t File::read(void* destination, int64_t n) {
    if (fd_ < 0 || n <= 0) return 0;
    int64_t total = 0;
    char* out = static_cast<char*>(destination);
    // The system may deliver less than asked, so the loop goes on until n bytes or the end of the
    // file: for 10 bytes, 4 may come first and 6 next. An interrupting signal only repeats the
    // call. An error part way returns the bytes already read.
    while (total < n) {
        ssize_t got = ::read(fd_, out + total, static_cast<size_t>(n - total));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail();
            return total;
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

int64_t File::write(const void* data, int64_t n) {
    if (fd_ < 0 || n <= 0) return 0;
    int64_t total = 0;
    const char* in = static_cast<const char*>(data);
    while (total < n) {
        ssize_t put = ::write(fd_, in + total, static_cast<size_t>(n - total));
        if (put < 0) {
            if (errno == EINTR) continue;
            fail();
            // Unlike read(), an error gives 0 even if some bytes went out, so comparing the result
            // with n detects any incomplete write.
            return 0;
        }
        total += put;
    }
    return total;
}

int64_t File::seek(int64_t position) {
    if (fd_ < 0) return -1;
    off_t result = ::lseek(fd_, static_cast<off_t>(position), SEEK_SET);
    if (result < 0) fail();
    return result;
}

int64_t File::tell() const {
    if (fd_ < 0) return -1;
    return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t File::size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

bool File::flush() {
    if (fd_ < 0) return false;
    // fsync() waits until the system has passed the data to the storage device; File keeps no
    // buffer of its own.
    return ::fsync(fd_) == 0 || fail();
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close(), such as the destructor's, do nothing; the number might by then
    // belong to another file.
    fd_ = -1;
}

bool file_exists(const std::string& path) {
    struct stat st;
    // A folder gives false without recording an error, as the stat itself succeeded.
    return stat_path(path, st) && !S_ISDIR(st.st_mode);
}

bool directory_exists(const std::string& path) {
    struct stat st;
    return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool create_directory(const std::string& path) {
    return ::mkdir(to_os_path(path).c_str(), 0755) == 0 || fail();
}

bool delete_file(const std::string& path) {
    return ::unlink(resolve_os_path(path).c_str()) == 0 || fail();
}

bool rename_file(const std::string& from, const std::string& to) {
    return ::rename(resolve_os_path(from).c_str(), to_os_path(to).c_str()) == 0 || fail();
}

bool file_write_time(const std::string& path, FileTime& time) {
    struct stat st;
    if (!stat_path(path, st)) return false;
    // Seconds between 1601-01-01 and 1970-01-01.
    const uint64_t kEpochDelta = 11644473600ULL;
    // Shifts the seconds to 1601, scales them to 100-nanosecond ticks and adds the fraction:
    // 1500000 nanoseconds are 15000 ticks. The sum needs 64 bits and is split into two halves
    // below.
    uint64_t ticks = (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDelta) * 10000000ULL +
                     static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    time.low = static_cast<uint32_t>(ticks);
    time.high = static_cast<uint32_t>(ticks >> 32);
    return true;
}

bool file_time_to_local(const FileTime& time, LocalTime& local) {
    const uint64_t kEpochDelta = 11644473600ULL;
    const uint64_t ticks = (static_cast<uint64_t>(time.high) << 32) | time.low;
    const uint64_t seconds = ticks / 10000000ULL;
    // Times before 1970 are refused, since the unsigned subtraction below would wrap to a huge
    // value.
    if (seconds < kEpochDelta) return false;
    std::time_t since_epoch = static_cast<std::time_t>(seconds - kEpochDelta);
    std::tm parts{};
    if (!::localtime_r(&since_epoch, &parts)) return false;
    local.year = static_cast<uint16_t>(parts.tm_year + 1900);
    local.month = static_cast<uint16_t>(parts.tm_mon + 1);
    local.day_of_week = static_cast<uint16_t>(parts.tm_wday);
    local.day = static_cast<uint16_t>(parts.tm_mday);
    local.hour = static_cast<uint16_t>(parts.tm_hour);
    local.minute = static_cast<uint16_t>(parts.tm_min);
    local.second = static_cast<uint16_t>(parts.tm_sec);
    // 10000 ticks make a millisecond; the remainder drops whole seconds, so 15000 ticks past a
    // second give 1.
    local.milliseconds = static_cast<uint16_t>((ticks / 10000ULL) % 1000ULL);
    return true;
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(resolve_os_path(path).c_str());
    // A folder that cannot be opened gives an empty list like an empty folder does, but records
    // the error.
    if (!dir) {
        fail();
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace platform
