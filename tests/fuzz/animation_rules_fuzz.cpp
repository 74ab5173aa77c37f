// Animation control rules (".adb"): a map read back is written to bytes that
// read to the same map; every rule scores any state without fault.

#include <memory>
#include <string>
#include <vector>

#include "animation_package/adb_writer.h"
#include "core/animation/animation_rules.h"
#include "fuzz_target.h"

// Reads a map from the input, writes it, reads that back and writes it again; the two written
// texts are compared with each other, not with the input. A negative read ends the run and must
// leave the pointer empty, while any other result is the size the first write is held against. The
// rules of the first map are then scored against one default-constructed state.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<AnimationRulesMap> map;
    const int32_t read = AnimationRulesMap::read("fuzz", input.stream(), map);
    if (read < 0) {
        if (map) fuzz_fault("a failed read left a map");
        return 0;
    }
    if (!map) fuzz_fault("a read map is missing");
    MemoryStream written;
    const int32_t size_written = map->write(written);
    // The writer may need fewer bytes than the reader took, but not more, so this is a bound and
    // not an equality.
    if (size_written < 0 || size_written > read) fuzz_fault("a read map can't be written in its own bytes");
    written.set_position(0);
    std::unique_ptr<AnimationRulesMap> again;
    // The second read has to take exactly what was written; a result that is merely not negative
    // isn't enough.
    if (AnimationRulesMap::read("fuzz", written, again) != size_written)
        fuzz_fault("a written map can't be read");
    MemoryStream rewritten;
    again->write(rewritten);
    if (stream_text(rewritten) != stream_text(written)) fuzz_fault("a map reads back to other bytes");

    AnimCtrl state;
    for (const DynamicArray<AnimCtrlRule>& rules : map->slots) {
        for (const AnimCtrlRule& rule : rules) {
            const int32_t score = rule.score(state);
            // -1 is the one score let through outside the range: 5 and 50 pass, while 4, 51 and -2
            // fail.
            if (score != -1 && (score < 5 || score > 50)) fuzz_fault("a rule scores outside 5..50");
        }
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    AdbMap map;
    map.name = "hero";
    AdbRule walk;
    walk.masks[0] = adb_mask({1, 2});
    walk.masks[1] = adb_mask({2});
    walk.masks[2] = walk.masks[3] = walk.masks[4] = kAdbAny;
    AdbItem item;
    item.name = "walk";
    walk.items.push_back(item);
    item.name = "limp";
    item.flags = 0x22;
    item.weight = 0.3;
    walk.items.push_back(item);
    map.slots[0].push_back(walk);
    map.slots[3].push_back(walk);
    AdbMap empty;
    return {adb_bytes(map), adb_bytes(empty)};
}
