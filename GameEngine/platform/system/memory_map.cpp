#include "platform/system/memory_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

int64_t allocation_granularity() {
    static const int64_t page = ::sysconf(_SC_PAGESIZE);
    return page;
}

FileMapping::~FileMapping() { close(); }

bool FileMapping::open(const std::string& path) {
    close();
    int fd = ::open(resolve_os_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return record_last_error(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return record_last_error(error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return record_last_error(EISDIR);
    }
    fd_ = fd;
    size_ = st.st_size;
    return true;
}

void FileMapping::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

MappedView::~MappedView() { unmap(); }

bool MappedView::map(const FileMapping& mapping, int64_t offset, int64_t length, bool writable) {
    unmap();
    if (!mapping.is_open() || offset < 0 || length <= 0 || offset % allocation_granularity() != 0) {
        return record_last_error(EINVAL);
    }
    if (offset + length > mapping.file_size()) {
        return record_last_error(ENXIO);
    }
    // A writable view of a read-only file is a private copy.
    int protection = PROT_READ | (writable ? PROT_WRITE : 0);
    void* base = ::mmap(nullptr, static_cast<size_t>(length), protection, MAP_PRIVATE, mapping.handle(),
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) return record_last_error(errno);
    base_ = base;
    length_ = length;
    return true;
}

void MappedView::unmap() {
    if (base_) ::munmap(base_, static_cast<size_t>(length_));
    base_ = nullptr;
    length_ = 0;
}

}  // namespace platform
