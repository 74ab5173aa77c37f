// The "Trigger" class's saved handler names: a record read saves again to
// bytes that read back to the same names; a refused one keeps the names.

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "game/scene_triggers.h"

namespace {

// Called only on names that restore accepted or that the seeds built within the limit, so a
// refusal to save is a fault and not a normal outcome.
std::string saved(const SceneTriggers& names) {
    MemoryStream stream;
    if (names.save(stream) < 0) fuzz_fault("trigger handler names read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    SceneTriggers read;
    // Marker names set before the read make a partial change visible: if restore replaced on_enter
    // and then failed on on_leave, the first comparison below would catch it.
    read.on_enter = "kept_enter";
    read.on_leave = "kept_leave";
    if (read.restore(input.stream()) < 0) {
        if (read.on_enter != "kept_enter" || read.on_leave != "kept_leave")
            fuzz_fault("a refused handler record changed the names");
        return 0;
    }
    // The limit is inclusive: a name of exactly kLongestHandler characters passes, and the last
    // seed has one.
    if (read.on_enter.size() > SceneTriggers::kLongestHandler ||
        read.on_leave.size() > SceneTriggers::kLongestHandler)
        fuzz_fault("a handler name longer than its field");
    const std::string bytes = saved(read);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    SceneTriggers again;
    if (again.restore(stream) != static_cast<int32_t>(bytes.size()))
        fuzz_fault("written handler names can't be read");
    // Names and bytes are both compared, so a name that changed on the way fails even if the two
    // saves happen to agree.
    if (again.on_enter != read.on_enter || again.on_leave != read.on_leave || saved(again) != bytes)
        fuzz_fault("saved handler names load back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    // Both names, only the enter name, neither, and an enter name at the full permitted length.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"onE", "onL"}, {"onE", ""}, {"", ""}, {std::string(SceneTriggers::kLongestHandler, 'h'), "onL"}};
    for (const auto& pair : names) {
        SceneTriggers record;
        record.on_enter = pair.first;
        record.on_leave = pair.second;
        seeds.push_back(saved(record));
    }
    return seeds;
}
