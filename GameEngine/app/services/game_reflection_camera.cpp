/*
 * Swaps the current scene camera's view for its mirror image and later restores it. Calls come in
 * pairs, begin then end, and only a begin that returned true has changed anything.
 */
#include "app/services/game_reflection_camera.h"

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"

namespace {

RenderView view_of(const SceneCamera& camera) {
    RenderView view;
    view.has_camera = true;
    view.pose = camera.pose;
    view.view_matrix = camera.view_matrix;
    view.pose_matrix = camera.world_matrix;
    view.projection_matrix = camera.projection;
    view.view_projection_matrix = camera.view_projection;
    return view;
}

// Must cover the same fields as view_of; one written here but not saved there would stay mirrored
// after the reflection.
void put_view(SceneCamera& camera, const RenderView& view) {
    camera.pose = view.pose;
    camera.view_matrix = view.view_matrix;
    camera.world_matrix = view.pose_matrix;
    camera.projection = view.projection_matrix;
    camera.view_projection = view.view_projection_matrix;
}

}  // namespace

bool GameReflectionCamera::begin_reflection(const Vector3& point, const Vector3& normal,
                                            const CurrentTime& /*time*/) {
    // A second begin would save the already mirrored view over the real one, so it is refused.
    if (camera_) return false;
    SceneCamera* camera = game_core().get_current_camera();
    if (!camera) return false;
    saved_ = view_of(*camera);
    RenderView mirrored = saved_;
    set_view_pose(mirrored, mirror_pose(saved_.pose, point, normal));
    put_view(*camera, mirrored);
    // Remembering the camera restores the right one even if the current camera changes meanwhile;
    // it has to stay alive until the end call.
    camera_ = camera;
    return true;
}

void GameReflectionCamera::end_reflection() {
    if (!camera_) return;
    put_view(*camera_, saved_);
    camera_ = nullptr;
}

GameReflectionCamera& game_reflection_camera() {
    static GameReflectionCamera camera;
    return camera;
}
