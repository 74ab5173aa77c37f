#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/x4_resource_manager.h"

class DataStream;
class MemoryStream;

// One bone of a tracker map: which animation channels may drive it and how
// strongly its look-at tracker turns it. 148 bytes in the file.
struct TrackerMapRecord {
    static constexpr int32_t kWeights = 5;
    static constexpr int32_t kFileSize = 128 + kWeights * 4;
    // Weight 3 (the face channel) keeps channel 0 off the bone; weight 4
    // scales the tracker, 0 meaning none.
    static constexpr int32_t kTrackerWeight = 4;

    Name128 name;
    float weights[kWeights];
};

template <>
struct is_byte_movable<TrackerMapRecord> : std::true_type {};

// Frees the array, then reads an i32 count and that many records. A count
// the remaining bytes cannot hold, or a name without its terminator in its
// 128 bytes, fails the read (logged, the array left empty). Bytes, or negative.
int32_t read_tracker_records(DynamicArray<TrackerMapRecord>& records, DataStream& stream);
// The same layout; bytes, or the first negative result.
int32_t write_tracker_records(const DynamicArray<TrackerMapRecord>& records, DataStream& stream);
// Binary search over records stored sorted byte-wise; none for a null or empty name.
const TrackerMapRecord* find_tracker_record(const DynamicArray<TrackerMapRecord>& records, const char* name);

// The loaded part of a map item: its records exactly as stored.
class TrackerMap : public X4ResourceData {
public:
    DynamicArray<TrackerMapRecord> records;
};

// The repository item of one ".amap"; the header load reads the whole map.
class AnimationMapData : public X4ResourceItem {
public:
    explicit AnimationMapData(const char* name, MissingFile missing = MissingFile::kWarn);
    ~AnimationMapData() override;

    // A new map read from the stream: bytes, or negative ("Failed read
    // animation map [<name>] data" logged, `out` left empty).
    static int32_t read(const char* resource_name, DataStream& stream, std::unique_ptr<TrackerMap>& out);

    // Null while the header is not loaded or after a failed load.
    TrackerMap* map() const { return static_cast<TrackerMap*>(entry.data.get()); }

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The tracker maps, found and loaded when a model first needs one. The
// animation core owns the one repository.
class AnimationTrackerMapManager : public X4ResourceManager<AnimationMapData, 17, 17>,
                                   public DescribedDataManager {
public:
    // The map a model falls back on.
    static constexpr const char* kDefaultMap = "default";

    AnimationTrackerMapManager();
    ~AnimationTrackerMapManager() override;

    // The map of the model resource: the map of that name when the repository
    // holds it or the package database has its ".amap", else "default".
    // Found or created, its header loaded when it is not yet; none when the
    // repository cannot grow. The caller checks map() for data.
    AnimationMapData* map_for_model(const char* resource_name);

    // Maps load on request only: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // The ".xls" tables are not compiled by the run-time: logged, false.
    bool compile(const char* source_path) override;
    bool compile(const char* source_path, const char* destination_path, const char* name);
    // True: maps load on request.
    bool initialize() override { return true; }
    // Empties the repository.
    void release() override;
};
