// A scene's data block as stored in its ".ms4": placed models and sprites,
// light records, waypoint poses and visible sets. What reads is written and
// read again to the same bytes.

#include <string>
#include <vector>

#include "core/scene/scene_data_block.h"
#include "fuzz_target.h"
#include "scene_package/scene_package.h"

namespace {

std::string written(const SceneDataBlock& block) {
    MemoryStream stream;
    if (block.write(stream) < 0) fuzz_fault("scene data read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    SceneDataBlock block;
    if (block.read(input.stream()) < 0) return 0;

    const std::string first = written(block);
    SceneDataBlock again;
    MemoryStream in;
    in.wrap(first.data(), static_cast<int32_t>(first.size()));
    if (again.read(in) < 0) fuzz_fault("written scene data can't be read");
    if (written(again) != first) fuzz_fault("written scene data read back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    SceneFileFields empty;
    empty.name = "void";
    seeds.push_back(scene_file_bytes(empty));
    SceneFileFields room = furnished_room("harbour", "crate");
    seeds.push_back(scene_file_bytes(room));
    room.sprites.push_back({"flag", "banner", {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}});
    seeds.push_back(scene_file_bytes(room));
    return seeds;
}
