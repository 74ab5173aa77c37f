#include "platform/system/memory_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

// The mapped bytes of a whole file; unmapped when the mapping and its last
// window are gone.
struct FileMapping::Region {
    const uint8_t* base = nullptr;
    size_t length = 0;

    Region(const uint8_t* mapped, size_t size) : base(mapped), length(size) {}
    ~Region() { ::munmap(const_cast<uint8_t*>(base), length); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
};

int64_t allocation_granularity() {
    static const int64_t page = ::sysconf(_SC_PAGESIZE);
    return page;
}

FileMapping::~FileMapping() {
    close();
}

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
    // An empty file has nothing to map and no view to give.
    if (st.st_size > 0) {
        void* base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED) {
            int error = errno;
            ::close(fd);
            return record_last_error(error);
        }
        region_ = std::make_shared<const Region>(static_cast<const uint8_t*>(base),
                                                 static_cast<size_t>(st.st_size));
    }
    fd_ = fd;
    size_ = st.st_size;
    return true;
}

void FileMapping::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    region_.reset();
}

MappedView::~MappedView() {
    unmap();
}

bool MappedView::map(const FileMapping& mapping, int64_t offset, int64_t length, bool writable) {
    unmap();
    if (!mapping.is_open() || offset < 0 || length <= 0 || offset % allocation_granularity() != 0) {
        return record_last_error(EINVAL);
    }
    if (offset + length > mapping.file_size()) {
        return record_last_error(ENXIO);
    }
    if (!writable) {
        region_ = mapping.region_;
        base_ = const_cast<uint8_t*>(region_->base) + offset;
        length_ = length;
        // A view is asked for to be read whole: its pages are mapped in with
        // one call rather than a fault each. A kernel without the advice
        // leaves them to the faults.
        ::madvise(base_, static_cast<size_t>(length), MADV_POPULATE_READ);
        return true;
    }
    // A writable view of a read-only file is a private copy.
    void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_PRIVATE,
                        mapping.handle(), static_cast<off_t>(offset));
    if (base == MAP_FAILED) return record_last_error(errno);
    base_ = base;
    length_ = length;
    owns_pages_ = true;
    return true;
}

void MappedView::unmap() {
    if (owns_pages_) ::munmap(base_, static_cast<size_t>(length_));
    base_ = nullptr;
    length_ = 0;
    region_.reset();
    owns_pages_ = false;
}

}  // namespace platform
