#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/memory_stream.h"

class DataStream;

namespace platform {
class MappedView;
}

// A named binary item of a container; the stream owns the item's bytes, or
// wraps them in the container's mapped file.
struct DataContainerItem {
    Name128 name;
    std::unique_ptr<MemoryStream> data;
};
// All-zero bytes are an item without name or stream, and both parts move as
// their bytes.
template <>
struct is_byte_movable<DataContainerItem> : std::true_type {};

// A file of named binary items, looked up by name. A loaded file is mapped and
// its items wrap their bytes in place, so loading copies nothing; the mapping
// stays until the items go.
// The file lists the items sorted by name in byte order, and lookups rely on it:
//   u32 count; per item: u16 name length (at most 127), the name's bytes,
//   u32 size, the item's bytes.
class DataContainer {
public:
    static constexpr uint32_t kChanged = 0x2;

    // The file is the paths table's slot 43 + path_index; the name serves in messages.
    DataContainer(int32_t path_index, const char* name);
    ~DataContainer();
    DataContainer(const DataContainer&) = delete;
    DataContainer& operator=(const DataContainer&) = delete;

    // The item's bytes, or null for a missing, null or empty name.
    MemoryStream* find_item(const char* name);

    bool load();
    // The game writes no files: this logs the refusal and leaves the file alone.
    bool save();

    // The bytes written, or the first negative result.
    int32_t write(DataStream& stream) const;
    // Replaces the items by copies of those of the stream; the bytes read, or
    // a negative result with the container left empty.
    int32_t read(DataStream& stream);
    // Frees every item and lets the mapped file go.
    void clear();

    // The file's path from the paths table.
    const char* path() const;
    const Name128& name() const { return name_; }
    int32_t path_index() const { return path_index_; }
    uint32_t flags() const { return flags_; }
    void set_flags(uint32_t flags) { flags_ = flags; }
    int32_t item_count() const { return items_.count(); }
    const DataContainerItem& item(int32_t index) const { return items_[index]; }

private:
    // With in_place, the stream's bytes from position 0: the items wrap them
    // instead of copying.
    int32_t read_items(DataStream& stream, const uint8_t* in_place);

    int32_t path_index_;
    Name128 name_;
    uint32_t flags_ = 0;
    DynamicArray<DataContainerItem> items_;
    std::unique_ptr<platform::MappedView> mapped_;  // the loaded file's bytes, null when read
};
