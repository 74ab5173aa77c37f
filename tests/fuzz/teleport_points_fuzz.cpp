// Saved companion teleport points: what loads saves again to the same bytes
// and loads back to the same points and limits.

#include <string>
#include <vector>

#include "core/character/character_settings.h"
#include "core/character/teleport_points.h"
#include "fuzz_target.h"

namespace {

// Loads a list, saves it, loads that copy and saves again, then compares the two saves byte for
// byte. The input itself is not compared, so loading may normalise it. The teleport settings are
// global state outside the list, which is why both entry points reset them first.
std::string saved(const TeleportPointList& list) {
    MemoryStream stream;
    if (list.save(stream) < 0) fuzz_fault("a loaded teleport list can't be saved");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // Keeps limits left by an earlier input from affecting this one, so a failure can be repeated
    // from its input alone.
    character_settings().companion_teleport = CompanionTeleportSettings();
    TeleportPointList list;
    if (list.load(input.stream()) < 0) return 0;
    const std::string first = saved(list);
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    TeleportPointList again;
    if (again.load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("a saved teleport list can't be loaded");
    if (saved(again) != first) fuzz_fault("a saved teleport list loads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    character_settings().companion_teleport = CompanionTeleportSettings();
    std::vector<std::string> seeds;
    TeleportPointList list;
    seeds.push_back(saved(list));
    // The seeds hold zero to three points, as the list is saved again after each append. The last
    // x, -7.5, gives a time of -22.5, a negative distance and an unusable point.
    for (float x : {1.0f, 4.0f, -7.5f}) {
        TeleportPoint point;
        point.time = x * 3.0;
        point.pose.position = Vector3{x, 0.5f, -x};
        point.distance = x;
        point.usable = x > 0 ? 1 : 0;
        list.points.append(point);
        seeds.push_back(saved(list));
    }
    return seeds;
}
