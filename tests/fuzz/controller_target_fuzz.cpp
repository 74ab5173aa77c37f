// A saved controller target of every kind: whatever loads saves, and what it
// saves loads back and saves to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/character/controller_target.h"
#include "fuzz_target.h"

namespace {

// The input carries no type id, so the same bytes are tried as each kind listed here, and a kind
// left out of the list is not exercised. What loads goes to check_saved, which saves it, loads the
// copy and saves again. A save begins with a four-byte type id that load does not read, so both
// check_saved and the seeds step over it.
constexpr int32_t kTypes[] = {
    ControllerTarget::kTypeWaypoint, ControllerTarget::kTypeWorld,      ControllerTarget::kTypeLocal,
    ControllerTarget::kTypeFollow,   ControllerTarget::kTypeTrajectory, ControllerTarget::kTypeDirectWaypoint,
};

void check_saved(ControllerTarget& loaded) {
    MemoryStream written;
    const int32_t size = loaded.save(written);
    if (size < 4) fuzz_fault("a loaded target can't be saved");
    written.set_position(4);
    std::unique_ptr<ControllerTarget> again(create_controller_target(loaded.get_type()));
    if (!again) fuzz_fault("a saved target's type makes no target");
    // The load must consume exactly what follows the id: a save of 20 bytes has to load as 16. Any
    // other count means save and load disagree about the fields.
    if (again->load(written) != size - 4) fuzz_fault("a saved target can't be loaded");
    MemoryStream rewritten;
    if (again->save(rewritten) != size || stream_text(rewritten) != stream_text(written))
        fuzz_fault("a saved target loads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    for (int32_t type : kTypes) {
        std::unique_ptr<ControllerTarget> target(create_controller_target(type));
        if (!target) fuzz_fault("a known type makes no target");
        // A refusal is an ordinary result, as bytes that suit one kind need not suit another.
        if (target->load(input.stream()) < 0) continue;
        check_saved(*target);
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::unique_ptr<ControllerTarget>> made;
    made.push_back(std::make_unique<ControllerTarget_WAYPOINT>("{door==open}"));
    auto world = std::make_unique<ControllerTarget_WORLD>();
    // Identity axes and a last row of three different values, so components that change places
    // would change the bytes.
    world->pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}};
    made.push_back(std::move(world));
    auto local = std::make_unique<ControllerTarget_LOCAL>();
    local->value = 3;
    made.push_back(std::move(local));
    made.push_back(std::make_unique<ControllerTarget_FOLLOW>());
    made.push_back(std::make_unique<ControllerTarget_TRAJECTORY>("route", true));
    made.push_back(std::make_unique<ControllerTarget_DIRECT_WAYPOINT>("spot"));

    // The fields after the type id, as the target's load reads them.
    std::vector<std::string> seeds;
    for (auto& target : made) {
        MemoryStream stream;
        target->save(stream);
        // The target function calls load directly, so the id is cut off, and the seed is then
        // tried as every kind, not just its own.
        seeds.push_back(stream_text(stream).substr(4));
    }
    return seeds;
}
