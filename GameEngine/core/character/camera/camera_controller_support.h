#pragma once

#include <cstdint>

#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

class DataStream;
class GameObject;
class ModelController;

// What the camera controllers share: the main character they follow, and
// their smoothed rotations moved, started and saved.
namespace camera_support {

// Whether the installed services have a scene loaded.
bool scene_loaded();
// The main character's object: none without one, logged when its handle is dead.
GameObject* main_character_object();
ModelController* main_controller();

void set_axes_from(Matrix4x3& out, const Quaternion& rotation);
// Every sample at rest at the identity, stamped by the first update.
void start_at_identity(QuadSmooth& smoother);
// Moves the smoother's state; the source keeps no samples.
void move_smoother(QuadSmooth& to, QuadSmooth& from);
// Reads exactly count floats; a short read is a failure.
bool read_float_run(DataStream& stream, float* values, int32_t count, int32_t& total);
bool all_finite(const float* values, int32_t count);

}  // namespace camera_support
