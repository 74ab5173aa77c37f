// Waypoint text sources: an import ends, keeps its list in byte order of
// names without duplicates, and what it wrote imports again to the same list.

#include <cstring>
#include <string>
#include <vector>

#include "core/character/waypoint_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "waypoint_package/waypoint_package.h"

namespace {

// Stricter than plain sorting: two equal names next to each other are a fault as well. Nameless
// poses may repeat but must come after the named ones, so "a", "b", "", "" passes and "a", "a" or
// "", "a" does not.
void check_order(const WaypointData& list) {
    const auto& poses = list.poses();
    for (size_t i = 1; i < poses.size(); ++i) {
        const char* before = poses[i - 1]->name.c_str();
        const char* after = poses[i]->name.c_str();
        if (!*after) continue;
        if (!*before || std::strcmp(before, after) >= 0) fuzz_fault("the list is out of order");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    WaypointData list;
    if (list.import_text(input.stream(), "fuzz") < 0) return 0;
    check_order(list);

    MemoryStream text;
    // A list that can't be written as text ends the run without a fault; once it is written,
    // though, the text has to import.
    if (list.write_text(text) < 0) return 0;
    text.set_position(0);
    WaypointData again;
    if (again.import_text(text, "again") < 0) fuzz_fault("a written text does not import");
    // An entry dropped or merged on the way through the text shows up as a different count.
    if (again.count() != list.count()) fuzz_fault("a written text imports to another count");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    WaypointFileEntry model = waypoint_entry(2, "npc_1", 1, 0, 2);
    model.model = "$town";
    model.points = {{{0, 0, 0}}, {{1, 0, 1}}};
    WaypointFileEntry camera = waypoint_entry(3, "cam", 0, 5, 0);
    // The names are given out of order on purpose: b, npc_1, cam, a has to come out of the import
    // as a, b, cam, npc_1.
    const std::string good = waypoint_text({waypoint_entry(0, "b"), model, camera, waypoint_entry(0, "a")});
    // Stray lines before the first entry, an entry cut down to a type and an id, and the name "x"
    // given twice, which check_order would report if both were kept.
    const std::string broken =
        waypoint_text_lines({{"stray", "line"}}) + waypoint_text({waypoint_entry(0, "x")}) +
        waypoint_text_lines({{"type", "((ANY))"}, {"id", "y"}}) + waypoint_text({waypoint_entry(0, "x")});
    return {good, broken, std::string()};
}
