/*
 * Answers the particle code's questions about the running game by forwarding them to the game
 * core, the current scene and its camera. One shared object without state sits behind the accessor
 * and looks these up afresh on each call, so a change of scene or camera needs no notice here. Box
 * visibility goes on to the model services, while sphere visibility is tested here against planes
 * taken from the camera's combined matrix.
 */
#include "app/services/game_particle_services.h"

#include <cmath>

#include "app/services/game_model_services.h"
#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/object_repository.h"
#include "core/model/model_update.h"
#include "core/model/particle.h"
#include "core/render/frame/render_view.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"

namespace {

// Whether the sphere lies wholly outside one plane of the clip volume of the
// row-vector view x projection: -w <= x, y <= w and 0 <= z <= w.
bool sphere_outside_clip_volume(const Matrix4& m, const Vector3& centre, float radius) {
    // Plane k holds the weights of x, y, z and 1 of its clip-space inequality.
    float planes[6][4];
    // With row vectors, clip x is the point times column 0 and clip w the point times column 3, so
    // adding or subtracting columns gives weights whose sum is not negative inside the volume.
    for (int32_t i = 0; i < 4; ++i) {
        const float x = m.m[i][0];
        const float y = m.m[i][1];
        const float z = m.m[i][2];
        const float w = m.m[i][3];
        planes[0][i] = w + x;
        planes[1][i] = w - x;
        planes[2][i] = w + y;
        planes[3][i] = w - y;
        planes[4][i] = z;
        planes[5][i] = w - z;
    }
    for (const float(&plane)[4] : planes) {
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // A plane without a direction has no distance to measure; skipping it avoids a division by
        // zero.
        if (length == 0.0f) continue;
        const float distance = plane[0] * centre.x + plane[1] * centre.y + plane[2] * centre.z + plane[3];
        // The planes are not unit length, so dividing gives a true distance: for radius 2, a
        // centre at -3 is outside, while one at -1 still reaches in.
        if (distance / length < -radius) return true;
    }
    // A sphere near a corner can miss the volume yet fail no single plane, so it still counts as
    // seen.
    return false;
}

class GameParticleServices : public ParticleServices {
public:
    bool view_3d() override { return game_core().has_state_flag(GameCore::kCameraModeFlag2); }
    bool hard_paused() override { return game_core().hard_pause; }
    bool camera_position(Vector3& out) override {
        const SceneCamera* camera = game_core().get_current_camera();
        if (!camera) return false;
        out = camera->pose.position;
        return true;
    }
    bool camera_sees(const IntersectionOBBox& box) override {
        Scene* scene = current_scene();
        return !scene || game_model_services().camera_sees(*scene, box);
    }
    bool camera_sees(const Vector3& centre, float radius) override {
        const SceneCamera* camera = game_core().get_current_camera();
        if (!camera) return false;
        // The plane test is kept for perspective cameras; under another projection the sphere
        // counts as seen.
        if (!is_perspective(camera->projection)) return true;
        return !sphere_outside_clip_volume(camera->view_projection, centre, radius);
    }
    bool hidden_by_screen(const Particle& particle) override {
        return !game_core().is_object_outside_screen(&particle);
    }
    GameObject* find_object(const char* name) override {
        return object_from_handle(game_core().find_object(name, false));
    }
    bool find_waypoint(const char* name, Matrix4x3& out) override {
        const X4Pose* waypoint = game_core().find_waypoint(X4Pose::kAny, name, false);
        if (!waypoint) return false;
        out = waypoint->pose;
        return true;
    }
    void play_sound_at(const char* name, const Vector3& position) override {
        game_core().play_global_sound_at(position, name, name);
    }
    void play_auto_sound(const char* name, float fade_in) override {
        game_core().create_auto_sound(name, fade_in);
    }
};

GameParticleServices g_particle_services;

}  // namespace

ParticleServices& game_particle_services() {
    return g_particle_services;
}
