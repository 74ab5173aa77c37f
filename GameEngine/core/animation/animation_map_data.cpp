/*
 * Loads tables of named bone weights from a stream, looks records up by name, and picks the table
 * a model should use. A request enters through map_for_model, which settles on a name, finds or
 * creates the repository item and loads its header. That load comes back through read_header and
 * read into read_tracker_records, and the finished table ends up in the item's entry.data.
 * Negative results travel up the same chain, and a table that failed to read is dropped before it
 * reaches the item.
 */
#include "core/animation/animation_map_data.h"

#include <cstring>

#include "core/foundation/containers.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"

namespace {

// The lookup runs on the first call only; the static keeps the pointer for later ones.
const DataManagerDescriptor& map_descriptor() {
    static const DataManagerDescriptor* descriptor =
        find_data_manager_descriptor("AnimationTrackerMapManager");
    return *descriptor;
}

int32_t read_record(DataStream& stream, TrackerMapRecord& record) {
    char name[Name128::kCapacity];
    int32_t total = stream.read(name, static_cast<int32_t>(sizeof(name)));
    if (total != static_cast<int32_t>(sizeof(name))) return -1;
    // A name filling all 128 bytes has no terminator: every lookup would run past it.
    if (!std::memchr(name, '\0', sizeof(name))) {
        // The precision stops the print after 127 characters, since the buffer has no terminator
        // to stop it.
        log_error("Animation map: bone name [%.127s...] is longer than 127", name);
        return -1;
    }
    record.name.assign(name);
    for (float& weight : record.weights) {
        if (!add_count(total, read_value(stream, weight))) return total;
    }
    return total;
}

}  // namespace

// ---- records

int32_t read_tracker_records(DynamicArray<TrackerMapRecord>& records, DataStream& stream) {
    records.free();
    int32_t count = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Dividing the remaining bytes avoids the overflow that multiplying a corrupt count could
    // cause. With 300 bytes left, 300 / 148 gives 2, so a count of 3 is refused before anything is
    // allocated.
    if (count < 0 || count > stream.remaining() / TrackerMapRecord::kFileSize) {
        log_error("Animation map: %i records don't fit in the data", count);
        return -1;
    }
    if (!records.resize_exact(count)) {
        // No room: the map stays empty and no record is read.
        log_error("Animation map: no room for %i records", count);
        return total;
    }
    for (TrackerMapRecord& record : records) {
        if (!add_count(total, read_record(stream, record))) {
            // Drops the records already read, so a failure part way never leaves half a table.
            records.free();
            return total;
        }
    }
    return total;
}

// Each name goes out as its full 128 bytes, not just its text, which keeps records at a fixed 148
// bytes: two records make 4 + 2 * 148 = 300 bytes.
int32_t write_tracker_records(const DynamicArray<TrackerMapRecord>& records, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, records.count()))) return total;
    for (const TrackerMapRecord& record : records) {
        if (!add_count(total, stream.write(record.name.c_str(), Name128::kCapacity))) return total;
        for (float weight : record.weights) {
            if (!add_count(total, write_value(stream, weight))) return total;
        }
    }
    return total;
}

// Nothing here sorts the records, so the order in the file must already be right or names will be
// missed. The result points into the array and is valid only until that is resized or freed.
const TrackerMapRecord* find_tracker_record(const DynamicArray<TrackerMapRecord>& records, const char* name) {
    if (!name || !*name) return nullptr;
    const int32_t found =
        find_sorted_name(records, name, [](const TrackerMapRecord& record) { return record.name.c_str(); });
    return found >= 0 ? &records[found] : nullptr;
}

// ---- AnimationMapData

AnimationMapData::AnimationMapData(const char* name, MissingFile missing)
    : X4ResourceItem(resource_family(kFamilyAnimMap).descriptor, name, missing) {}

AnimationMapData::~AnimationMapData() = default;

int32_t AnimationMapData::read(const char* resource_name, DataStream& stream,
                               std::unique_ptr<TrackerMap>& out) {
    out.reset();
    auto map = std::make_unique<TrackerMap>();
    const int32_t result = read_tracker_records(map->records, stream);
    if (result < 0) {
        log_system_error("Failed read animation map [%s] data", text_or_empty(resource_name));
        return result;
    }
    // Ownership passes to the caller only after the whole read succeeded.
    out = std::move(map);
    return result;
}

int32_t AnimationMapData::read_header(MemoryStream& stream) {
    std::unique_ptr<TrackerMap> map;
    const int32_t result = read(name(), stream, map);
    if (result >= 0) entry.data = std::move(map);
    return result;
}

// ---- AnimationTrackerMapManager

AnimationTrackerMapManager::AnimationTrackerMapManager() : DescribedDataManager(map_descriptor()) {}

AnimationTrackerMapManager::~AnimationTrackerMapManager() {
    release();
}

// A null name becomes empty and goes straight to the default map.
AnimationMapData* AnimationTrackerMapManager::map_for_model(const char* resource_name) {
    const Name128 own(text_or_empty(resource_name));
    const char* chosen = kDefaultMap;
    if (!own.empty()) {
        FileResources* resources = FileResources::instance();
        // The repository is asked first, so a map already held needs no database lookup.
        if (find(own.c_str()) ||
            (resources && resources->database().find(compiled_extension(), own.c_str(), package_mask()))) {
            chosen = own.c_str();
        }
    }
    AnimationMapData* map = find_or_create(chosen);
    if (!map) {
        log_error("Can't add animation map [%s]: no memory", chosen);
        return nullptr;
    }
    // An item marked unavailable is not loaded again, yet it is still returned, without data.
    if (!map->entry.has(kResourceHeaderLoaded) && !map->entry.has(kResourceUnavailable)) map->load_header();
    return map;
}

int32_t AnimationTrackerMapManager::read_resource(DataStream& /*stream*/, const char* /*name*/,
                                                  uint32_t /*flags*/) {
    return -1;
}

bool AnimationTrackerMapManager::compile(const char* source_path) {
    const CompileTarget target = compile_target(source_path, compiled_extension());
    return compile(source_path, target.destination.c_str(), target.name.c_str());
}

bool AnimationTrackerMapManager::compile(const char* source_path, const char* /*destination_path*/,
                                         const char* /*name*/) {
    log_error("Animation map compiler not work in game mode");
    return log_error("Can't compile animation map file [%s]", text_or_empty(source_path));
}

void AnimationTrackerMapManager::release() {
    clear();
}
