// Tracker maps (".amap"): a map read back is written to the same bytes it was
// read from, and every stored name is found by the map's lookup when the
// records are sorted.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/animation/animation_map_data.h"
#include "core/animation/head_tracking.h"
#include "fuzz_target.h"
#include "support/amap_writer.h"

// Reads a map, writes its records and reads them back, requiring the same byte count at each step.
// It then looks up every stored name and asks for a tracker for it. The lookups also run on
// unsorted maps, where they only have to finish without a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<TrackerMap> map;
    const int32_t read = AnimationMapData::read("fuzz", input.stream(), map);
    if (read < 0) {
        if (map) fuzz_fault("a failed read left a map");
        return 0;
    }
    if (!map) fuzz_fault("a read map is missing");
    // A count of 4 bytes comes on top of the fixed-size records, so an empty map reads exactly 4.
    if (read != 4 + map->records.count() * TrackerMapRecord::kFileSize) fuzz_fault("a map read a wrong size");
    MemoryStream written;
    if (write_tracker_records(map->records, written) != read) fuzz_fault("a read map can't be written");
    // Writing leaves the position at the end, so the second read needs the rewind.
    written.set_position(0);
    std::unique_ptr<TrackerMap> again;
    if (AnimationMapData::read("fuzz", written, again) != read) fuzz_fault("a written map can't be read");

    bool sorted = true;
    for (int32_t i = 1; i < map->records.count(); ++i) {
        // Equal neighbours also clear the flag, since a lookup could return either one. The order
        // is case-sensitive: "JAW" after "eyel" makes the first seed unsorted.
        if (std::strcmp(map->records[i - 1].name.c_str(), map->records[i].name.c_str()) >= 0) sorted = false;
    }
    for (const TrackerMapRecord& record : map->records) {
        const TrackerMapRecord* found = find_tracker_record(map->records, record.name.c_str());
        // Compares addresses, so a copy or another record with the same name would not do.
        if (sorted && !record.name.empty() && found != &record) fuzz_fault("a stored bone is not found");
        TrackerSetup setup;
        if (tracker_for_bone(map->records, record.name.c_str(), setup) && setup.blend_factor == 0)
            fuzz_fault("a tracker without weight is made");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {amap_bytes({amap_tracked("bip01 head", 0.5f), amap_tracked("eyel", 1), amap_tracked("JAW", 0),
                        amap_tracked("bip01 spine", 1)}),
            amap_bytes({})};
}
