// Saved automatic cameras: any bytes load without a crash, and what a loaded
// camera saves loads back whole and saves again to the same bytes (a stored
// text may end early at a zero and smoother times come back as 0, so the
// first save may differ from the input).

#include <cstring>
#include <string>
#include <vector>

#include "core/character/camera/camera_auto.h"
#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    CameraAuto camera;
    const int32_t read = camera.load(input.stream());
    if (read < 0) return 0;
    if (read > input.size()) fuzz_fault("a read claims more bytes than it was given");
    if (camera.current_area.length() > 127 || camera.last_area.length() > 127 ||
        camera.chosen_area.length() > 127)
        fuzz_fault("a loaded area name overran its field");
    MemoryStream first;
    const int32_t written = camera.save(first);
    if (written < 0) fuzz_fault("a loaded automatic camera fails to save");
    first.set_position(0);
    CameraAuto reloaded;
    if (reloaded.load(first) != written) fuzz_fault("a saved automatic camera does not load whole");
    MemoryStream second;
    reloaded.save(second);
    if (second.size() != first.size() ||
        std::memcmp(second.buffer(), first.buffer(), static_cast<size_t>(first.size())) != 0)
        fuzz_fault("a reloaded automatic camera saves other bytes");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    CameraAuto plain;
    CameraAuto flying;
    flying.flags = CameraAuto::kHasActive | CameraAuto::kInArea | CameraAuto::kNoCursorHint;
    flying.current_area.assign("2d>hall");
    flying.last_area.assign("2d>hall");
    flying.chosen_area.assign("2d>cellar:stairs");
    flying.current.index = 0;
    flying.current.distance = 1.5f;
    flying.current.scale = 1.0f;
    flying.current.kind = CameraChoice::kFlyer;
    flying.last_position = {1, 2, 3};
    flying.active_camera.pose2.x_axis = {1, 0, 0};
    for (const CameraAuto* camera : {&plain, &flying}) {
        MemoryStream stream;
        camera->save(stream);
        seeds.emplace_back(reinterpret_cast<const char*>(stream.buffer()),
                           static_cast<size_t>(stream.size()));
    }
    return seeds;
}
