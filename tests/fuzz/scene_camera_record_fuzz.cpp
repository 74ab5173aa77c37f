// Saved scene cameras: any bytes load without a crash, and what a loaded
// camera saves loads back whole and saves again to the same bytes (stored
// texts may end early at a zero and smoother times come back as 0, so the
// first save may differ from the input).

#include <cstring>
#include <string>
#include <vector>

#include "core/character/camera/scene_camera.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    SceneCamera camera(nullptr, "");
    const int32_t read = camera.load(input.stream());
    if (read < 0) return 0;
    if (read > input.size()) fuzz_fault("a read claims more bytes than it was given");
    MemoryStream first;
    const int32_t written = camera.save(first);
    if (written < 0) fuzz_fault("a loaded camera fails to save");
    first.set_position(0);
    SceneCamera reloaded(nullptr, "");
    if (reloaded.load(first) != written) fuzz_fault("a saved camera does not load whole");
    MemoryStream second;
    reloaded.save(second);
    if (second.size() != first.size() ||
        std::memcmp(second.buffer(), first.buffer(), static_cast<size_t>(first.size())) != 0)
        fuzz_fault("a reloaded camera saves other bytes");
    // The next frame rebuilds the derived matrices from whatever pose was read.
    camera.update(CurrentTime(-1.0));
    Vector3 point{1, 2, 3};
    camera.project_to_screen(point);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    SceneCamera plain(nullptr, "default");
    SceneCamera crazy(nullptr, "hall");
    crazy.set_effect("crazy");
    crazy.kind = CAMERA_KIND_FIXED;
    for (const SceneCamera* camera : {&plain, &crazy}) {
        MemoryStream stream;
        camera->save(stream);
        seeds.emplace_back(reinterpret_cast<const char*>(stream.buffer()),
                           static_cast<size_t>(stream.size()));
    }
    return seeds;
}
