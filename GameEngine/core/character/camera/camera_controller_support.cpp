/*
 * Finds the main character's object and controller through the installed camera services, and
 * gives the controllers helpers for rotations, smoothers and checked float reads. The lookups
 * build on each other: main_controller() asks main_character_object(), which gives null without
 * services, so its own call on the services needs no second check.
 */
#include "core/character/camera/camera_controller_support.h"

#include <cmath>
#include <utility>

#include "core/character/camera/camera_controllers.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"

namespace camera_support {

bool scene_loaded() {
    return controller_services() && controller_services()->scene_loaded();
}

// An empty handle gives null quietly; a handle that no longer resolves is logged as well.
GameObject* main_character_object() {
    if (!controller_services()) return nullptr;
    const ObjectHandle handle = controller_services()->main_character();
    if (handle.empty()) return nullptr;
    GameObject* object = object_from_handle(handle);
    if (!object) log_error("Can't get main controller: Set main character first");
    return object;
}

ModelController* main_controller() {
    GameObject* object = main_character_object();
    return object ? controller_services()->controller_of(*object) : nullptr;
}

// Matrix rows become the axes in order; out.position keeps its value.
void set_axes_from(Matrix4x3& out, const Quaternion& rotation) {
    Matrix3x3 m;
    quaternion_to_matrix3(rotation, m);
    out.x_axis = {m.m[0][0], m.m[0][1], m.m[0][2]};
    out.y_axis = {m.m[1][0], m.m[1][1], m.m[1][2]};
    out.z_axis = {m.m[2][0], m.m[2][1], m.m[2][2]};
}

void start_at_identity(QuadSmooth& smoother) {
    smoother.reset(quaternion_identity(), 0);
    smoother.restart();
}

void move_smoother(QuadSmooth& to, QuadSmooth& from) {
    to.start_time = from.start_time;
    to.rotation = from.rotation;
    to.value = from.value;
    to.samples = std::move(from.samples);
}

// On success total grows, by 12 for three floats. On failure it is replaced: a negative read
// result is passed on, and a short read of 8 out of 12 bytes becomes -1.
bool read_float_run(DataStream& stream, float* values, int32_t count, int32_t& total) {
    const int32_t want = count * static_cast<int32_t>(sizeof(float));
    const int32_t got = stream.read(values, want);
    if (got != want) {
        total = got < 0 ? got : -1;
        return false;
    }
    total += got;
    return true;
}

bool all_finite(const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

}  // namespace camera_support
