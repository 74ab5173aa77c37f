// The saved eye, fixed and GTA camera records, in the scene's order: what
// loads saves again and loads back to the same fields.

#include <cstring>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "fuzz_target.h"

namespace {

// Compares bytes and not values, so a NaN read from the input equals its own copy, while 0.0 and
// -0.0 differ. The third comparison runs over five floats in a row from eye_height on, so it
// depends on the order of the fields in FollowCameraState. Of the smoother only the number of
// samples is compared.
bool same_follow(const FollowCameraState& a, const FollowCameraState& b) {
    return std::memcmp(&a.offset, &b.offset, sizeof(a.offset)) == 0 &&
           std::memcmp(&a.forward_offset, &b.forward_offset, sizeof(float)) == 0 &&
           std::memcmp(&a.eye_height, &b.eye_height, 5 * sizeof(float)) == 0 &&
           a.rotation_smoother.samples.count() == b.rotation_smoother.samples.count();
}

// Works on the loaded state and its own stream, so the caller's stream stays where the next record
// begins. The load must return the same size as the save.
void check_follow(const FollowCameraState& loaded) {
    MemoryStream written;
    const int32_t size = loaded.save(written);
    if (size < 0) fuzz_fault("a loaded follow camera can't be saved");
    written.set_position(0);
    FollowCameraState again;
    if (again.load(written) != size) fuzz_fault("a saved follow camera can't be loaded");
    if (!same_follow(loaded, again)) fuzz_fault("a saved follow camera loads back different");
}

void check_fixed(const FixedCameraState& loaded) {
    MemoryStream written;
    const int32_t size = loaded.save(written);
    if (size < 0) fuzz_fault("a loaded fixed camera can't be saved");
    written.set_position(0);
    FixedCameraState again;
    if (again.load(written) != size) fuzz_fault("a saved fixed camera can't be loaded");
    // Bytes are compared here for the same reason as in same_follow(): a NaN in the distance or
    // position would never compare equal as a float.
    if (std::memcmp(&again.distance, &loaded.distance, sizeof(float)) != 0 ||
        std::memcmp(&again.position, &loaded.position, sizeof(Vector3)) != 0)
        fuzz_fault("a saved fixed camera loads back different");
}

}  // namespace

// The three records lie one behind the other in a single stream, so each load goes on where the
// last one stopped and their order can't change. Each record is checked before the next is read;
// an input that ends after the first still tests the eye camera.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    MemoryStream& stream = input.stream();
    CameraControllers controllers;
    if (controllers.eye_camera.load(stream) < 0) return 0;
    check_follow(controllers.eye_camera);
    if (controllers.fixed_camera.load(stream) < 0) return 0;
    check_fixed(controllers.fixed_camera);
    if (controllers.gta_camera.load(stream) < 0) return 0;
    check_follow(controllers.gta_camera);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    CameraControllers controllers;
    MemoryStream plain;
    // The order of saving has to match the order of loading in the fuzz target: eye, fixed, GTA.
    controllers.eye_camera.save(plain);
    controllers.fixed_camera.save(plain);
    controllers.gta_camera.save(plain);
    seeds.push_back(stream_text(plain));

    // The same controllers are changed in place, so any field not set here goes into the second
    // seed as it was in the first.
    controllers.eye_camera.offset = {0, 0.5f, 0};
    controllers.eye_camera.forward_offset = 0.3f;
    controllers.fixed_camera.distance = 4;
    controllers.fixed_camera.position = {1, 2, 3};
    controllers.gta_camera.eye_height = 1.7f;
    controllers.gta_camera.target_eye_height = 1.6f;
    controllers.gta_camera.blend_start = 12;
    MemoryStream changed;
    controllers.eye_camera.save(changed);
    controllers.fixed_camera.save(changed);
    controllers.gta_camera.save(changed);
    seeds.push_back(stream_text(changed));
    return seeds;
}
