/*
 * Holds the small state of the follow and fixed cameras and moves it to and from the scene stream.
 * Both load methods read into locals and assign the fields once the last read has succeeded, so
 * their order must match the save methods. The running byte total becomes the error to return when
 * a step fails.
 */
#include "core/character/camera_controllers.h"

#include "core/character/model_controller.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"

void FixedCameraState::set_pose(const Matrix4x3& pose, const CurrentTime& /*time*/) {
    target_pose = pose;
}

void set_eye_height_from_controller(FollowCameraState& eye_camera, ModelController* controller) {
    eye_camera.eye_height = controller ? controller->get_eye_height() : 0.0f;
}

// With an identity world pose the x row becomes (0, 0, 1) and the z row (-1, 0, 0). Negating the
// old x row keeps the handedness of the axes.
bool get_model_facing_pose(GameObject& model, Matrix4x3& out) {
    Matrix4x3 world;
    if (!model.get_world_matrix(world)) return false;
    out.x_axis = world.z_axis;
    out.y_axis = world.y_axis;
    out.z_axis = {-world.x_axis.x, -world.x_axis.y, -world.x_axis.z};
    out.position = world.position;
    return true;
}

int32_t FollowCameraState::save(DataStream& stream) const {
    int32_t total = 0;
    // The vector goes out as one raw block but load takes it back as three floats, so x, y and z
    // must stay adjacent.
    if (!add_count(total, stream.write(&fps_offset, static_cast<int32_t>(sizeof(fps_offset)))) ||
        !add_count(total, write_value(stream, fps_setting)))
        return total;
    add_count(total, write_value(stream, eye_height));
    return total;
}

int32_t FollowCameraState::load(DataStream& stream) {
    float values[5] = {};
    int32_t total = 0;
    for (float& value : values)
        if (!add_count(total, read_value(stream, value))) return total;
    fps_offset = Vector3{values[0], values[1], values[2]};
    fps_setting = values[3];
    eye_height = values[4];
    return total;
}

int32_t FixedCameraState::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, distance))) return total;
    add_count(total, stream.write(&target_pose, static_cast<int32_t>(sizeof(target_pose))));
    return total;
}

int32_t FixedCameraState::load(DataStream& stream) {
    float read_distance = 0;
    Matrix4x3 read_pose = {};
    int32_t total = 0;
    if (!add_count(total, read_value(stream, read_distance))) return total;
    const int32_t got = stream.read(&read_pose, static_cast<int32_t>(sizeof(read_pose)));
    // A short read has no error code of its own, so it becomes -1; the fields are still unassigned
    // here.
    if (got != static_cast<int32_t>(sizeof(read_pose))) return got < 0 ? got : -1;
    distance = read_distance;
    target_pose = read_pose;
    return total + got;
}
