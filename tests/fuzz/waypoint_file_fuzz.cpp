// Waypoint files (".wp"): a list read is written, and the written file reads
// back and writes again to the same bytes; on a list in name order (as the compiler writes it) every pose
// is found by its name, and the nearest lookup answers only points and models.

#include <cstring>
#include <string>
#include <vector>

#include "core/character/waypoint_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "waypoint_package/waypoint_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    WaypointData list;
    const int32_t read = list.read(input.stream());
    // A refused file is a normal outcome. Its list is cleared and none of the checks below look at
    // it.
    if (read < 0) {
        list.clear_poses();
        return 0;
    }
    MemoryStream written;
    if (list.write(written) < 0) fuzz_fault("a list read can't be written");
    const std::string first = stream_text(written);
    // Writing leaves the position at the end, so the stream is rewound before it is read back.
    written.set_position(0);
    WaypointData again;
    // The count returned by read must cover the whole written file; a smaller one would mean that
    // read and write disagree about the layout.
    if (again.read(written) != static_cast<int32_t>(first.size())) fuzz_fault("a written list can't be read");
    MemoryStream rewritten;
    again.write(rewritten);
    if (stream_text(rewritten) != first) fuzz_fault("a written list reads back different");

    const auto& poses = list.poses();
    // In order means named poses by byte value with the nameless ones last. Equal names are
    // allowed here: "a", "a", "" is sorted, while "", "a" and "b", "a" are not.
    bool sorted = true;
    for (size_t i = 1; i < poses.size(); ++i) {
        const char* after = poses[i]->name.c_str();
        if (*after && (!*poses[i - 1]->name.c_str() || std::strcmp(poses[i - 1]->name.c_str(), after) > 0))
            sorted = false;
    }
    // Both lookups run on unsorted lists too, since they must at least return there. A missing
    // name is a fault only when the list is sorted and the name isn't empty.
    for (const auto& pose : poses) {
        const X4Pose* found = list.find_by_name(X4Pose::kAny, pose->name.c_str(), false);
        if (sorted && !pose->name.empty() && !found) fuzz_fault("a listed pose is not found by its name");
        // No nearest pose is an accepted answer; only the kind of one that is returned gets
        // checked.
        const X4Pose* near = list.find_nearest(pose->name.c_str(), pose->pose.position);
        if (near && near->kind != X4Pose::kPoint && near->kind != X4Pose::kModel)
            fuzz_fault("a nearest pose is neither a point nor a model");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    WaypointFileEntry model = waypoint_entry(2, "npc_1", 1, 0, 2);
    model.model = "$town";
    model.animation = "idle";
    model.points = {{{0, 0, 0}}, {{1, 0, 1}}};
    WaypointFileEntry camera = waypoint_entry(3, "cam.fixed", 0, 5, 0);
    camera.limits[0] = 0.5f;
    WaypointFileEntry light = waypoint_entry(5, "lamp", 0, 3, 0);
    light.resource_name = "lamp";
    WaypointFileEntry volume = waypoint_entry(6, "pool");
    volume.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 0, 1}}};
    // Both lists are given in byte order of names, so these seeds reach the strict lookup check
    // above. Between them the first argument of waypoint_entry takes each value from 0 to 6; the
    // last seed is a file without entries.
    return {waypoint_file_bytes({camera, light, model, volume, waypoint_entry(0, "wp1", 3, 0, 3)}),
            waypoint_file_bytes({waypoint_entry(1, "gate", 1, 1, 1), waypoint_entry(4, "smoke")}),
            waypoint_file_bytes({})};
}
