#pragma once

// Header only, without GoogleTest: the automatic camera's benchmark builds the
// same scenes.

#include <cmath>
#include <memory>
#include <utility>

#include "core/character/waypoint_data_manager.h"
#include "core/scene/x4_pose.h"

// A scene's waypoints for the automatic camera: rectangular floor areas at
// height 0 (volume waypoints) and camera waypoints. The volume test finds no
// point on the lines from an area's centre to its corners, so tests keep off them.
class CameraAreaScene {
public:
    X4Pose_Volume* add_area(const char* name, float x0, float z0, float x1, float z1) {
        auto volume = std::make_unique<X4Pose_Volume>();
        volume->name.assign(name);
        volume->pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {(x0 + x1) / 2, 0, (z0 + z1) / 2}};
        for (const Vector3& corner :
             {Vector3{x0, 0, z0}, Vector3{x1, 0, z0}, Vector3{x1, 0, z1}, Vector3{x0, 0, z1}})
            volume->points.append(corner);
        X4Pose_Volume* placed = volume.get();
        return waypoints.insert(std::move(volume)) ? placed : nullptr;
    }

    // A camera at the position whose z row is the given direction (made unit).
    X4Pose_Camera* add_camera(const char* name, const Vector3& position, const Vector3& z = {0, -0.3f, 1}) {
        auto camera = std::make_unique<X4Pose_Camera>();
        camera->name.assign(name);
        camera->pose = frame(position, z);
        X4Pose_Camera* placed = camera.get();
        return waypoints.insert(std::move(camera)) ? placed : nullptr;
    }

    X4Pose* add_point(const char* name, const Vector3& position) {
        auto point = std::make_unique<X4Pose_Point>();
        point->name.assign(name);
        point->pose = frame(position, {0, 0, 1});
        X4Pose* placed = point.get();
        return waypoints.insert(std::move(point)) ? placed : nullptr;
    }

    static Matrix4x3 frame(const Vector3& position, const Vector3& z_row) {
        const Vector3 z = unit(z_row);
        const Vector3 x = unit(vec3_cross(Vector3{0, 1, 0}, z));
        return {x, vec3_cross(z, x), z, position};
    }

    static Vector3 unit(const Vector3& v) {
        const float length = std::sqrt(vec3_dot(v, v));
        return length > 0 ? vec3_scaled(v, 1.0f / length) : v;
    }

    WaypointData waypoints;
};
