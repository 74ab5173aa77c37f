// Waypoint records in both forms: a pose read is written and read again to
// the same bytes, in its own form and in the other one.

#include <memory>
#include <string>
#include <vector>

#include "core/scene/x4_pose.h"
#include "fuzz_target.h"
#include "support/pose_writer.h"

namespace {

// Takes poses from the input twice, first as one binary record and then as a run of text records,
// and hands each pose to both check_binary() and check_text(). A pose that came from one form thus
// has to survive the other too. Each check writes the pose, reads it into a new object, writes
// that and compares the two outputs; the input's own bytes are not compared.
void check_binary(const X4Pose& pose) {
    MemoryStream written;
    if (write_pose_record(written, pose) < 0) fuzz_fault("a pose read can't be written as a record");
    const std::string first = stream_text(written);
    written.set_position(0);
    std::unique_ptr<X4Pose> again;
    if (read_pose_record(written, again) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written pose record can't be read");
    MemoryStream rewritten;
    write_pose_record(rewritten, *again);
    if (stream_text(rewritten) != first) fuzz_fault("a written pose record reads back different");
}

void check_text(const X4Pose& pose) {
    MemoryStream written;
    // Line breaks in names and overlong point lists are refused, logged.
    if (write_pose_text(written, pose) < 0) return;
    const std::string first = stream_text(written);
    written.set_position(0);
    std::unique_ptr<X4Pose> again;
    // Unlike the write above, the read may not fail: text the writer agreed to make has to be read
    // back to its last byte.
    if (read_pose_text(written, "fuzz", again) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written pose text can't be read");
    MemoryStream rewritten;
    write_pose_text(rewritten, *again);
    if (stream_text(rewritten) != first) fuzz_fault("a written pose text reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<X4Pose> pose;
    if (read_pose_record(input.stream(), pose) >= 0) {
        check_binary(*pose);
        check_text(*pose);
    }
    MemoryStream& text = input.stream();
    // Failed reads count towards the 64 too, so a reader that fails without moving on can't keep
    // the loop running.
    for (int32_t records = 0; records < 64; ++records) {
        const int32_t got = read_pose_text(text, "fuzz", pose);
        // Only -2 ends the loop. Another negative result skips one record, so the good ones after
        // it are still checked.
        if (got == -2) break;
        if (got < 0) continue;
        check_text(*pose);
        check_binary(*pose);
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    std::string all_text;
    for (uint32_t type = 0; type < 7; ++type) {
        PoseRecordFields f;
        f.type = type;
        f.name = "wp_" + PoseWriter::type_name(type);
        f.model = "crate";
        f.animation = "idle";
        f.resource_name = "lamp01";
        if (type == 2 || type == 6) f.points = {{1, 2, 3}, {4, 5, 6}};
        f.limits[4] = 2.5f;
        seeds.push_back(PoseWriter::binary(f));
        all_text += PoseWriter::text(f);
    }
    // The texts of all seven types also go in as one seed, which takes the loop above through
    // several records in one run.
    seeds.push_back(all_text);
    return seeds;
}
