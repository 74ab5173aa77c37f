// Saved automatic cameras: any bytes load without a crash, and a record the
// camera takes saves again to as many bytes as it read.

#include <string>
#include <vector>

#include "core/character/camera/camera_auto.h"
#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"

// Loads a camera from the raw bytes and stops when the result is negative. For a record that
// loads, the returned size is the measure: it can't exceed the input, and saving the camera must
// return the same number. The three area names are checked between the two steps, before the
// camera is saved.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    CameraAuto camera;
    const int32_t read = camera.load(input.stream());
    if (read < 0) return 0;
    if (read > input.size()) fuzz_fault("a read claims more bytes than it was given");
    if (camera.current_area.length() > 127 || camera.last_area.length() > 127 ||
        camera.chosen_area.length() > 127)
        fuzz_fault("a loaded area name overran its field");
    MemoryStream again;
    if (camera.save(again) != read) fuzz_fault("a loaded automatic camera saves a record of another size");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    CameraAuto plain;
    CameraAuto flying;
    // The second seed sets flags, names, a choice and positions, so that inputs grown from it
    // start with more than default values.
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
        // The size is passed along because a record may hold zero bytes; a string made from the
        // pointer alone would end at the first one.
        seeds.emplace_back(reinterpret_cast<const char*>(stream.buffer()),
                           static_cast<size_t>(stream.size()));
    }
    return seeds;
}
