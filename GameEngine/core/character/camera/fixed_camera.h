#pragma once

#include <cstdint>

#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;

// The fixed camera, placed at a camera waypoint.
struct FixedCameraState {
    FixedCameraState();
    ~FixedCameraState();
    FixedCameraState(FixedCameraState&& other) noexcept;
    FixedCameraState& operator=(FixedCameraState&& other) noexcept;

    // Takes the position and, turned to look along its view direction (the
    // waypoint's z row), the orientation of a camera waypoint.
    void set_pose(const Matrix4x3& pose, const CurrentTime& time);

    // Saved with the scene: the smoother, the distance, the position. Bytes
    // moved or the first negative result; a failed load changes nothing.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // How far the camera sits back along its z axis.
    float distance = 0;
    Vector3 position = {};
    QuadSmooth rotation_smoother;
};

// The fixed camera's pose for the frame.
bool fixed_camera_update(const CurrentTime& time, Matrix4x3& out, FixedCameraState& fixed);
