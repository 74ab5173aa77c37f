/*
 * Maintains a scene camera's visibility walk, collision box, picking ray and saved state. For the
 * scene's current camera, update_visibility first refills pvs_walk from the camera's position,
 * then lends it to the scene's PvsSystem by pointer and has the registered objects judge
 * themselves by it. Since the scene keeps that pointer, the destructor has to take it back. The
 * picking ray reads pose and projection_matrix, so both must be current before it is asked for.
 */
#include "core/character/scene_camera.h"

#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"
#include "core/scene/scene_record_text.h"

namespace {

bool is_current(SceneCamera& camera) {
    Scene* scene = camera.scene;
    return scene && scene->camera(scene->active_camera_index()) == &camera;
}

}  // namespace

SceneCamera::~SceneCamera() {
    // Cleared only while it still points at this walk; another camera may have installed its own
    // since.
    if (scene && scene->visibility.camera_walk == &pvs_walk) scene->visibility.camera_walk = nullptr;
}

void SceneCamera::place_collision_volume(const Matrix4x3& at, float length, float width) {
    Matrix4x3 box_pose = at;
    // With the default length 1.8 and width 0.6 the centre lies 0.9 + 0.6 + 0.2 = 1.7 from the
    // pose.
    const float ahead = length * 0.5f + width + 0.2f;
    box_pose.position.x -= at.z_axis.x * ahead;
    box_pose.position.y -= at.z_axis.y * ahead;
    box_pose.position.z -= at.z_axis.z * ahead;
    collision_volume.set(box_pose, Vector3{width, width, length});
}

bool SceneCamera::update_visibility() {
    if (!is_current(*this)) return false;
    find_pvs_areas();
    return notify_pvs_objects();
}

void SceneCamera::find_pvs_areas() {
    if (!scene) return;
    const PvsSystem& sets = scene->visibility;
    IntersectionSphere view;
    view.set_center(pose.position, kViewSphereRadius);
    pvs_walk.camera_areas.clear();
    for (size_t a = 0; a < sets.areas.size(); ++a)
        if (sets.areas[a]->contains(view)) pvs_walk.camera_areas.push_back(static_cast<int32_t>(a));
    pvs_walk.outside_areas = pvs_walk.camera_areas.empty();
    // Sized anew on each walk, so the flags match the scene's areas index for index even after
    // areas were added.
    pvs_walk.visible_areas.assign(sets.areas.size(), 1);
}

bool SceneCamera::notify_pvs_objects() {
    if (!is_current(*this)) return false;
    PvsSystem& sets = scene->visibility;
    sets.camera_walk = &pvs_walk;
    for (const auto& record : sets.objects)
        if (record) record->update_visibility(pvs_walk);
    return true;
}

void SceneCamera::screen_to_ray(const Vector2& screen, Vector3& origin, Vector3& direction) const {
    // The view-space direction: the normalised screen point scaled back by
    // the projection's focal factors.
    const float x = screen.x / 512.0f - 1.0f;
    // Screen y grows downwards and view y upwards, hence the flip: (512, 384) becomes (0, 0) and
    // the top left corner (-1, 1).
    const float y = 1.0f - screen.y / 384.0f;
    // A zero focal factor leaves the coordinate unscaled instead of dividing by zero.
    const float side = projection_matrix.m[0][0] != 0.0f ? x / projection_matrix.m[0][0] : x;
    const float up = projection_matrix.m[1][1] != 0.0f ? y / projection_matrix.m[1][1] : y;
    const Vector3& a = pose.x_axis;
    const Vector3& b = pose.y_axis;
    const Vector3& c = pose.z_axis;
    // The view-space vector (side, up, 1) carried into world space along the pose's axes.
    Vector3 ray = {side * a.x + up * b.x + c.x, side * a.y + up * b.y + c.y, side * a.z + up * b.z + c.z};
    const float length = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
    if (length > 0.0f) ray = Vector3{ray.x / length, ray.y / length, ray.z / length};
    origin = pose.position;
    direction = ray;
}

int32_t SceneCamera::save(DataStream& stream) const {
    int32_t total = 0;
    // The order and sizes written here are the record's layout; load must read the same fields in
    // step.
    if (!add_count(total, write_short_text(stream, name_)) || !add_count(total, write_value(stream, kind)) ||
        !add_count(total, stream.write(&pose, static_cast<int32_t>(sizeof(pose)))) ||
        !add_count(total, write_value(stream, field_of_view)) ||
        !add_count(total, write_value(stream, collision_length)))
        return total;
    add_count(total, write_value(stream, collision_width));
    return total;
}

int32_t SceneCamera::load(DataStream& stream) {
    // Everything is read into locals first and reaches the members only after the last read has
    // succeeded.
    Name128 read_name;
    int32_t read_kind = 0;
    Matrix4x3 read_pose = {};
    float values[3] = {};
    int32_t total = 0;
    if (!add_count(total, read_short_text(stream, read_name, scene ? scene->get_name() : "")) ||
        !add_count(total, read_value(stream, read_kind)))
        return total;
    const int32_t got = stream.read(&read_pose, static_cast<int32_t>(sizeof(read_pose)));
    // A short read has a count of 0 or more, so it is turned into -1 to be seen as a failure.
    if (got != static_cast<int32_t>(sizeof(read_pose))) return got < 0 ? got : -1;
    total += got;
    for (float& value : values)
        if (!add_count(total, read_value(stream, value))) return total;
    name_ = read_name;
    kind = read_kind;
    pose = read_pose;
    field_of_view = values[0];
    collision_length = values[1];
    collision_width = values[2];
    return total;
}
