#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

class GameObject;
class PhysicsScene;
class SceneCamera;

// How far the GTA camera is turned round the figure from where it would
// stand behind it, radians: about the world's up, and up over the figure.
struct CameraWallTurn {
    float yaw = 0;
    float pitch = 0;
};

// The physics groups that stop cameras.
constexpr uint32_t kCameraWallGroups = 0xb3;

// The near plane of a camera: its distance and half sizes.
struct CameraNearPlane {
    float distance = 0;
    float half_width = 0;
    float half_height = 0;
};

// The camera's near plane at the configured clip distance; without a camera
// a 90-degree view both ways.
CameraNearPlane camera_near_plane(const SceneCamera* camera);

// How far along the unit ray from an anchor a camera with the pose's axes may
// stand, at most `wanted`, when the ray met a surface `hit` away with the
// normal: short enough that no corner of its near plane reaches the surface's
// plane, never past the hit, never behind the anchor.
float camera_distance_before_surface(float wanted, float hit, const Vector3& direction, const Vector3& normal,
                                     const Matrix4x3& pose, const CameraNearPlane& near);

// How far along the unit ray from the anchor, at most `wanted`, a camera with
// the pose's axes may stand so that its near plane also stays in front of the
// surfaces beside it (a wall the ray runs along at a grazing angle): short
// rays from where it would stand, along its x and y axes, find them in the
// groups of the mask, and each one found limits the distance as
// `camera_distance_before_surface` does. With ahead_too, a ray along its view
// looks for a surface in front of it as well.
float camera_distance_clear_beside(float wanted, const Vector3& anchor, const Vector3& direction,
                                   const Matrix4x3& pose, const CameraNearPlane& near, PhysicsScene& physics,
                                   uint32_t group_mask, bool ahead_too = false);

// The least distance of the GTA camera from its anchor: `GTA_min_distance`,
// and for a model, far enough from its head point that the figure is not
// hidden as near the camera.
float gta_camera_least_distance(GameObject& model, const Vector3& anchor);

// Where the GTA camera stands, looking along the pose's -z at the anchor
// from up to `reach` out along the unit ray. Pressed nearer than `least` by
// walls, it turns round the anchor (up over the figure, then along the wall)
// by the least turn that gives it room, eased from the last turn over the
// game step dt; its near plane stays in front of the walls and below the top
// of the wall behind it.
Matrix4x3 gta_camera_place(const Vector3& anchor, const Vector3& direction, float reach, float least,
                           const Matrix4x3& pose, const CameraNearPlane& near, PhysicsScene* physics,
                           CameraWallTurn& turn, float dt);

// Pulled in towards the figure (by a wall behind it), a view that looked
// past the figure's feet (a stride's reach, 0.5, nearer than its place)
// tilts down about its level axis until they stand a tenth of the half view
// inside the frame's bottom edge, but never so far that the head (0.25 above
// the anchor at the eyes) comes nearer the top than that; the angles come
// from the near plane's height. The tilt, in radians; 0 when none.
float keep_feet_in_view(Matrix4x3& pose, const Vector3& feet, const Vector3& anchor,
                        const CameraNearPlane& near);
// Turns the view down by the angle about its own level axis (x).
void tilt_view_down(Matrix4x3& pose, float angle);

// How far along the unit ray, at most `wanted`, a camera may stand so that
// its near plane stays below the top of the wall the level ray from the
// anchor meets behind it (looking over it would show what lies outside).
float camera_distance_below_wall_top(float wanted, const Vector3& anchor, const Vector3& direction,
                                     const CameraNearPlane& near, PhysicsScene& physics, uint32_t group_mask);

// Where the move takes a camera of the pose: cut short, as the GTA camera's
// ray is, where its near plane would reach a wall ahead of it or beside it.
Vector3 fly_position_before_walls(const Matrix4x3& pose, const Vector3& move);
