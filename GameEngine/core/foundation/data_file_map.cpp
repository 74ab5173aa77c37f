/*
 * Opens a file as a mapping and hands out views of parts of it, addressed by file offset. A
 * handler must be open before a view is mapped from it. A successful map on a handler passed in
 * adds a reference, which that handler's close checks, while the view's own handler is closed
 * right after its view.
 */
#include "core/foundation/data_file_map.h"

#include <cstdint>
#include <string>

#include "core/foundation/logger.h"
#include "platform/system/error.h"
#include "platform/system/file.h"

bool MemoryMapHandler::open(const char* path) {
    if (!path) path = "";
    if (mapping_.is_open()) return log_error("Can't twice open memory map to [%s]", path);
    platform::File file = platform::File::open_read(path);
    if (!file.is_open())
        return log_error("Cannot open map file [%s]%s", path, write_mode_ ? " (write mode)" : "");
    // Cleared only once the file has opened, because the message above still reads the mode.
    write_mode_ = false;
    if (!mapping_.open(path)) {
        return log_error("Cannot create map for [%s], last error [%d],(handle=0x%08X)", path,
                         platform::last_error(), static_cast<unsigned>(file.descriptor()));
    }
    // The mapping keeps the file open on its own.
    file.close();
    return true;
}

void MemoryMapHandler::close() {
    if (reference_count_ > 0) {
        log_error("Can't delete memory map handler %08X at %08X: not all references released",
                  static_cast<unsigned>(mapping_.handle()),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    }
    // Leftover references are only logged; the mapping is closed either way.
    mapping_.close();
}

bool DataFileMap::map(int64_t offset, int32_t size, MemoryMapHandler* handler) {
    MemoryMapHandler& source = handler ? *handler : own_handler_;
    if (!source.is_open()) return log_system_error("Can't create new map: open mapping file first");
    if (data_) {
        view_.unmap();
        data_ = nullptr;
        size_ = 0;
    }
    const int64_t granularity = platform::allocation_granularity();
    // With a granularity of 4096, offset 5000 and size 100, remainder is 904: the view starts at
    // 4096 with length 1004, and data_ is its base plus 904. A negative offset is passed on
    // unchanged.
    const int64_t remainder = offset >= 0 ? offset % granularity : 0;
    // A size of 0 or less maps nothing; the view refuses a length of 0.
    const int64_t length = size > 0 ? size + remainder : 0;
    if (!view_.map(source.mapping(), offset - remainder, length, source.write_mode())) {
        return log_error("Cannot open file map at 0x%08X, ERROR=%i", static_cast<unsigned>(source.handle()),
                         platform::last_error());
    }
    data_ = view_.data() + remainder;
    size_ = size;
    if (handler) handler->add_reference();
    return true;
}

void DataFileMap::close() {
    if (data_) view_.unmap();
    data_ = nullptr;
    size_ = 0;
    own_handler_.close();
}
