#pragma once

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/render_view.h"

class CurrentTime;

// The camera the water reflection is drawn from: the current camera mirrored
// in the reflection plane between begin_reflection and end_reflection, so that
// everything reading the current view sees the mirrored one. The camera code
// installs it; without one the reflection draws nothing.
class ReflectionCamera : public EngineSingleton<ReflectionCamera> {
public:
    virtual ~ReflectionCamera() = default;

    // Mirrors the current camera in the plane through the point with the
    // normal, at the frame's time; false (nothing changed) without a camera
    // or while a reflection is already on.
    virtual bool begin_reflection(const Vector3& point, const Vector3& normal, const CurrentTime& time) = 0;
    // Puts back the camera begin_reflection mirrored.
    virtual void end_reflection() = 0;
};

// The pose reflected in the plane through the point with the normal (of any
// length); a zero normal leaves the pose as it is.
Matrix4x3 mirror_pose(const Matrix4x3& pose, const Vector3& point, const Vector3& normal);

// The view's pose and the matrices that follow from it (pose, its inverse and
// view x projection) for a new pose; the projection is kept.
void set_view_pose(RenderView& view, const Matrix4x3& pose);
