#pragma once

#include "core/foundation/vector_math.h"
#include "core/render/frame/reflection_camera.h"

class SceneCamera;

// The current scene camera mirrored for the water reflection: its pose and
// matrices are replaced while the reflection draws and put back after.
class GameReflectionCamera : public ReflectionCamera {
public:
    bool begin_reflection(const Vector3& point, const Vector3& normal, const CurrentTime& time) override;
    void end_reflection() override;

private:
    // The mirrored camera and what it held before; none outside a reflection.
    SceneCamera* camera_ = nullptr;
    RenderView saved_;
};

// The one the game core installs.
GameReflectionCamera& game_reflection_camera();
