/*
 * Keeps named blocks of bytes read from one file and finds them by name. load() maps the file and
 * read() takes a stream; both go through read_items, which either wraps the bytes in place or
 * copies each item into its own block. Wrapped items point into the mapping, so they must be freed
 * before it is released, an order that load, read and clear all keep. A failure while parsing
 * leaves no items. write() produces the same layout that read_items parses, while save() ends in
 * failure without touching the file.
 */
#include "core/foundation/data_container.h"

#include <cstdlib>
#include <cstring>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/containers.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "platform/system/memory_map.h"

namespace {

constexpr int32_t kMaxItemNameLength = 127;
// The smallest item on file: an empty name and a size of 0.
constexpr int32_t kMinItemSize = 2 + 4;

}  // namespace

DataContainer::DataContainer(int32_t path_index, const char* name) : path_index_(path_index), name_(name) {}

DataContainer::~DataContainer() {
    // Needed for the order: members are destroyed in reverse of their declaration, so mapped_
    // would otherwise go before the items that wrap its bytes.
    clear();
}

void DataContainer::clear() {
    // The items wrap the mapped bytes: they go first.
    items_.free();
    mapped_.reset();
}

const char* DataContainer::path() const {
    GamePaths* paths = GamePaths::instance();
    return paths ? paths->get(GamePaths::kFirstDerived + path_index_) : "";
}

MemoryStream* DataContainer::find_item(const char* name) {
    if (!name || !*name) return nullptr;
    // The binary search needs the items sorted by name, and read_items keeps the stream's order
    // without sorting. The stream returned still belongs to the container and goes with the next
    // load, read or clear.
    int32_t index =
        find_sorted_name(items_, name, [](const DataContainerItem& item) { return item.name.c_str(); });
    return index < 0 ? nullptr : items_[index].data.get();
}

bool DataContainer::load() {
    const char* file_path = path();
    platform::FileMapping file;
    if (!file.open(file_path))
        return log_system_error("Container %s: Can't open source file [%s]", name_.c_str(), file_path);
    // Held locally until parsing succeeds. If opening or mapping fails, the container keeps its
    // previous items and their mapping.
    auto mapped = std::make_unique<platform::MappedView>();
    const int64_t size = file.file_size();
    // An empty file can't hold even the count, and stream sizes and positions are int32_t, which
    // sets the upper limit.
    if (size <= 0 || size > INT32_MAX || !mapped->map(file, 0, size, false))
        return log_system_error("Container %s: Can't read data from file [%s]", name_.c_str(), file_path);
    // The view keeps the bytes without the file.
    file.close();
    MemoryStream memory;
    memory.wrap(mapped->data(), static_cast<int32_t>(size));
    if (read_items(memory, mapped->data()) < 0) {
        // read_items has already freed the old items, so nothing uses the old mapping any more.
        // The new one is released on return.
        mapped_.reset();
        return log_system_error("Container %s: Can't read data from memory file", name_.c_str());
    }
    // The previous items are gone, so their bytes may go too.
    mapped_ = std::move(mapped);
    flags_ &= ~kChanged;
    if (debug_flag(kDebugResourceLog))
        log_system("Loaded container %s from file [%s]", name_.c_str(), file_path);
    return true;
}

bool DataContainer::save() {
    int64_t estimate = 0;
    // Summed in 64 bits so that large items can't overflow before the INT32_MAX test. The 128 is
    // an allowance for the name and its two size fields.
    for (const DataContainerItem& item : items_) estimate += (item.data ? item.data->size() : 0) + 128;
    MemoryStream memory;
    if (estimate > 0 && estimate <= INT32_MAX) memory.reserve(static_cast<int32_t>(estimate));
    if (write(memory) < 0)
        return log_system_error("Container %s: Can't write data to memory file", name_.c_str());
    // The game writes no files. The file is not even opened, since opening it
    // for writing would already empty it.
    log_error("Stream save not possible in release exe");
    return log_system_error("Container %s: Can't write data to file [%s]", name_.c_str(), path());
}

int32_t DataContainer::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(items_.count())))) return total;
    for (const DataContainerItem& item : items_) {
        uint16_t length = static_cast<uint16_t>(item.name.length());
        // An item without a stream is written as size 0 and comes back with an empty stream. An
        // item "ab" of 10 bytes takes 2 + 2 + 4 + 10 = 18 bytes.
        uint32_t size = item.data ? static_cast<uint32_t>(item.data->size()) : 0;
        if (!add_count(total, write_value(stream, length))) return total;
        if (!add_count(total, stream.write(item.name.c_str(), length))) return total;
        if (!add_count(total, write_value(stream, size))) return total;
        if (size > 0 && !add_count(total, stream.write(item.data->buffer(), static_cast<int32_t>(size)))) {
            return total;
        }
    }
    return total;
}

int32_t DataContainer::read(DataStream& stream) {
    const int32_t total = read_items(stream, nullptr);
    // The items are copies now and those that wrapped the old mapping were freed at the start of
    // read_items, so it can go whether or not the read succeeded.
    mapped_.reset();
    return total;
}

int32_t DataContainer::read_items(DataStream& stream, const uint8_t* in_place) {
    items_.free();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Counts, names and sizes are checked against what remains before anything
    // is allocated for them.
    if (count > static_cast<uint32_t>(stream.remaining() / kMinItemSize)) {
        // With 60 bytes left at most 10 items of 6 bytes fit. The bound also keeps the count
        // within int32_t for the cast below.
        log_error("Container %s: %u items can't fit in the %i bytes that follow", name_.c_str(), count,
                  stream.remaining());
        return -1;
    }
    // Items are made as they are read: one takes far more room in memory
    // than its smallest form in the file.
    const int32_t claimed = static_cast<int32_t>(count);
    for (int32_t i = 0; i < claimed; ++i) {
        if (!append_record(stream, items_, claimed)) {
            log_error("Container %s: Can't allocate %u items", name_.c_str(), count);
            total = -1;
            break;
        }
        // Taken anew on each pass, since appending may move the array and leave an earlier
        // reference dangling.
        DataContainerItem& item = items_[i];
        item.name.clear();
        uint16_t length = 0;
        int32_t result = read_value(stream, length);
        // The name is stored without a terminator. The limit of 127 leaves a zero byte at the end
        // of the cleared field.
        if (result >= 0 && (length > kMaxItemNameLength || length > stream.remaining())) {
            log_error("Container %s: Item %i has a name of %u characters", name_.c_str(), i, length);
            result = -1;
        }
        if (!add_count(total, result)) break;
        if (length > 0) {
            result = stream.read(item.name.data(), length);
            if (result >= 0 && result != length) result = -1;
            if (!add_count(total, result)) break;
        }

        uint32_t size = 0;
        result = read_value(stream, size);
        if (result >= 0 && size > static_cast<uint32_t>(stream.remaining())) {
            log_error("Container %s: Item [%s] of %u bytes runs past the end of the data", name_.c_str(),
                      item.name.c_str(), size);
            result = -1;
        }
        if (!add_count(total, result)) break;

        // Made even for size 0, so find_item returns an empty stream for an empty item and null
        // only for a missing one.
        item.data = std::make_unique<MemoryStream>();
        if (size == 0) continue;
        if (in_place) {
            // in_place is the byte at position 0, so the stream's position is also the offset into
            // it. For a first item "ab" that is 4 + 2 + 2 + 4 = 12. Wrapping doesn't advance the
            // stream, so the position and the total are moved on by hand.
            item.data->wrap(in_place + stream.tell(), static_cast<int32_t>(size));
            stream.set_position(stream.tell() + static_cast<int32_t>(size));
            total += static_cast<int32_t>(size);
            continue;
        }
        void* block = std::malloc(size);
        if (!block) {
            // The bytes would stay unread and the items after it out of step.
            log_error("Container %s: Can't allocate %u bytes for item [%s]", name_.c_str(), size,
                      item.name.c_str());
            total = -1;
            break;
        }
        result = stream.read(block, static_cast<int32_t>(size));
        if (result >= 0 && result != static_cast<int32_t>(size)) result = -1;
        if (result < 0) {
            // Until adopt() hands the block to the item's stream, it belongs to this function and
            // must be freed here.
            std::free(block);
            total = result;
            break;
        }
        item.data->adopt(block, static_cast<int32_t>(size), static_cast<int32_t>(size));
        total += result;
    }
    // All or nothing: items read before the failure go too, which lets load() drop the mapping
    // they may point into.
    if (total < 0) items_.free();
    return total;
}
