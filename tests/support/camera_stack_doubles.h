#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/render/frame/batch_records.h"
#include "core/scene/x4_pose.h"
#include "support/overlay_items_double.h"

// The game as a camera stack sees it: camera waypoints by name, the stack
// flag, the camera-mode re-applications, the view style and the active frame
// listener.
class CameraStackGame : public CameraServices {
public:
    int32_t camera_mode() override { return mode; }
    bool camera_stack_playing() override { return stack_playing; }
    void set_camera_stack_playing(bool on) override { stack_playing = on; }
    void apply_camera_mode(const CurrentTime& /*time*/) override { ++mode_applications; }
    void set_view_style(int32_t style) override { view_style = style; }
    bool is_frame_listener(int32_t id) override { return id == listener; }
    X4Pose* find_waypoint(int32_t kind, const char* name) override {
        if (kind != X4Pose::kCamera) return nullptr;
        const auto found = cameras.find(name);
        return found == cameras.end() ? nullptr : found->second.get();
    }

    // A camera waypoint: it stores its view direction in its z row, so the
    // camera pose it stands for has that row negated.
    void add_camera(const std::string& name, const Matrix4x3& camera_pose) {
        auto waypoint = std::make_unique<X4Pose_Camera>();
        waypoint->pose = camera_pose;
        waypoint->pose.z_axis = vec3_scaled(camera_pose.z_axis, -1.0f);
        cameras[name] = std::move(waypoint);
    }

    int32_t mode = kCameraModeObserver;
    bool stack_playing = false;
    int32_t mode_applications = 0;
    int32_t view_style = -1;
    int32_t listener = -1;
    std::map<std::string, std::unique_ptr<X4Pose_Camera>> cameras;
};

// An overlay whose items are plain records.
using RecordingOverlay = ItemsOverlay;

// The game's shared controllers and the named poses camera targets resolve to.
class CameraStackControllers : public CameraControllerServices {
public:
    CameraControllers* controllers() override { return &shared; }
    bool get_pose(const char* object, const char* /*bone*/, Matrix4x3& out) override {
        const auto found = poses.find(object);
        if (found == poses.end()) return false;
        out = found->second;
        return true;
    }

    CameraControllers shared;
    std::map<std::string, Matrix4x3> poses;
};
