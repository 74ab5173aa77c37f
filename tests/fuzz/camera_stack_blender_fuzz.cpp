// Saved camera stacks: any bytes load without a crash; a stack that loads
// saves to as many bytes, loads back and saves the same bytes again, and
// plays on.

#include <cstring>
#include <string>
#include <vector>

#include "core/character/camera/camera_stack_blender.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "fuzz_target.h"

namespace {

// The fov and one rotation value are filled in for every shot, also when the caller passes neither
// kHasFov nor kHasRotation; only the flags differ in that respect.
CameraCommand shot(const char* word, float duration, float blend, uint32_t flags) {
    CameraCommand command;
    command.flags = CameraCommand::kFollowTargets | flags;
    command.word.assign(word);
    command.duration = duration;
    command.blend_time = blend;
    command.fov = 0.3f;
    command.rotation[0] = 0.2f;
    return command;
}

}  // namespace

// Two cameras take part: the first loads the input and saves it, the second loads that save and
// saves again. Only the first is played afterwards, once the comparison is done, so the updates
// can't alter what is compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    SceneCamera camera(nullptr, "");
    CameraStackBlender& blender = *camera.stack_blender;
    const int32_t read = blender.load(input.stream());
    if (read < 0) return 0;
    if (read > input.size()) fuzz_fault("a read claims more bytes than it was given");
    MemoryStream first;
    if (blender.save(first) != read) fuzz_fault("a loaded stack saves a record of another size");
    first.set_position(0);
    SceneCamera other(nullptr, "");
    if (other.stack_blender->load(first) != read) fuzz_fault("a saved stack can't be loaded");
    MemoryStream second;
    // The sizes are tested first, so memcmp runs only when both saves returned the same count and
    // that many bytes can be compared.
    if (other.stack_blender->save(second) != read ||
        std::memcmp(first.buffer(), second.buffer(), static_cast<size_t>(read)) != 0)
        fuzz_fault("a saved stack loads back different");

    TimeSystem clocks;
    // Declared after the clocks it points to, so it is destroyed before them.
    ScopedInstance<TimeSystem> installed{&clocks};
    Matrix4x3 pose = camera.pose;
    float zoom = 0;
    // Makes at most three updates, 0.75 in sum, and stops early once nothing is playing. Pose and
    // zoom carry over from one update to the next.
    for (int32_t frame = 0; frame < 3 && blender.playing(); ++frame)
        blender.update(pose, zoom, CurrentTime(0.25));
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed{&clocks};
    std::vector<std::string> seeds;
    SceneCamera camera(nullptr, "seed");
    CameraStack stack;
    stack.commands.append(shot("current", 1, 0, CameraCommand::kHasRotation));
    stack.commands.append(shot("head", 2, 0.5f, CameraCommand::kHasBlend | CameraCommand::kHasFov));
    stack.commands.append(shot("trace", 1, 1, CameraCommand::kHasBlend));
    camera.stack_blender->play(stack, CurrentTime(0.0));
    stack.clear();
    for (int32_t frame = 0; frame < 6; ++frame) {
        // Frame 0 is saved before any update. Frame 5 is saved after five updates of 0.25, 1.25 in
        // sum, which is more than the first shot's duration of 1.
        if (frame == 0 || frame == 5) {
            MemoryStream stream;
            camera.stack_blender->save(stream);
            seeds.push_back(stream_text(stream));
        }
        Matrix4x3 pose = camera.pose;
        float zoom = 0;
        camera.stack_blender->update(pose, zoom, CurrentTime(0.25));
    }
    MemoryStream idle;
    // The temporary camera lives until the end of the full expression, so its blender is still
    // there while it saves.
    SceneCamera(nullptr, "idle").stack_blender->save(idle);
    seeds.push_back(stream_text(idle));
    return seeds;
}
