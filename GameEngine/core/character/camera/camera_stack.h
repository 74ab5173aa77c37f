#pragma once

#include <cstdint>

#include "core/character/camera/camera_target.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class DataStream;

// One camera shot of a command text: where the camera stands, what it looks
// at, how it turns, how long it holds and how it blends in.
struct CameraCommand {
    // The flag bits.
    static constexpr uint32_t kApplyToCameras = 0x1;  // '!' before the word
    static constexpr uint32_t kFollowTargets = 0x2;   // cleared by '.' before the word
    static constexpr uint32_t kHasTarget = 0x4;
    static constexpr uint32_t kHasCentre = 0x8;
    static constexpr uint32_t kHasRotation = 0x10;
    static constexpr uint32_t kHasTwist = 0x20;
    static constexpr uint32_t kHasZoom = 0x40;
    static constexpr uint32_t kHasPan = 0x80;
    static constexpr uint32_t kHasBlend = 0x100;
    static constexpr uint32_t kHasFov = 0x200;
    // The shake axes.
    static constexpr uint32_t kShakeX = 0x1;
    static constexpr uint32_t kShakeY = 0x2;
    static constexpr uint32_t kShakeZ = 0x4;
    // The bytes of the stored record.
    static constexpr int32_t kRecordSize = 724;

    uint32_t flags = 0;
    // "trace", "link", "current", "head" or a camera waypoint's name.
    Name128 word;
    float duration = 0;
    uint32_t shake_axes = 0;
    // Per axis: the amplitude in radians and a second value (1 unless given).
    float shake_x[2] = {};
    float shake_y[2] = {};
    float shake_z[2] = {};
    float blend_time = 0;
    // The blend curve's coefficient; 1 is linear.
    float blend_shape = 1;
    // 1: cross-fade through a screenshot instead of moving the camera.
    int32_t screen_blend = 0;
    CameraTarget target;
    CameraTarget centre;
    // Yaw and pitch, radians.
    float rotation[2] = {};
    float twist = 0;
    float zoom = 0;
    float fov = 0;
    float pan[2] = {};
};

// The 724-byte record, field by field, texts in full 128-byte fields and the
// target offsets after their two names. Bytes moved or the first negative
// result.
int32_t write_camera_command(DataStream& stream, const CameraCommand& command);
int32_t read_camera_command(DataStream& stream, CameraCommand& command);

// The shots of a command text, in order.
class CameraStack {
public:
    CameraStack() = default;
    // Runs destroy.
    ~CameraStack();
    CameraStack(const CameraStack&) = delete;
    CameraStack& operator=(const CameraStack&) = delete;

    // Appends one shot per shot of the text. False on any error, with every
    // shot freed; errors log the message, the text and a caret line.
    bool parse(const char* text);
    // Parses the shot starting at `position` into the zero-filled record: the
    // position after it, the text's length when it ends there, or -1.
    static int32_t parse_entry(CameraCommand& command, const char* text, int32_t position);
    // Frees the shots. Always false.
    bool clear();
    // Frees the shots; logs when any were still held.
    void destroy();

    int32_t count() const { return commands.count(); }
    const CameraCommand& operator[](int32_t index) const { return commands[index]; }

    DynamicArray<CameraCommand> commands;
};

// Whether each of the count floats is a number (neither NaN nor infinite);
// what the camera records' loads ask of their values.
bool floats_finite(const float* values, int32_t count);
bool pose_finite(const Matrix4x3& pose);

// The degree factor of command texts.
constexpr float kCameraDegrees = 0.017452778f;

// Pose operations of the shots (rows x, y, z and position; a rotation about an
// axis multiplies each row, as a row vector, by matrix3_from_axis_angle).
void camera_look_at(Matrix4x3& pose, const Vector3& target);
void camera_rotate_about(Matrix4x3& pose, float yaw, float pitch, const Vector3& pivot);
void camera_rotate_about_blended(Matrix4x3& pose, const float a[2], const float b[2], float t,
                                 const Vector3& pivot);
void camera_twist(Matrix4x3& pose, float angle);
void camera_twist_blended(Matrix4x3& pose, float a, float b, float t);
void camera_pan(Matrix4x3& pose, float x, float y);
void camera_pan_blended(Matrix4x3& pose, const float a[2], const float b[2], float t);
void camera_zoom(Matrix4x3& pose, float distance);
// Turns the three axis rows by (2r - 1) x amplitude about the axis, r from random_unit.
void camera_shake(Matrix4x3& pose, const Vector3& axis, float amplitude);
// Each of the twelve numbers blended linearly; no renormalisation.
void camera_blend_poses(const Matrix4x3& a, const Matrix4x3& b, float t, Matrix4x3& out);
// The pivot from target a, then from target b; true when both resolve.
bool camera_blend_targets(CameraTarget& a, CameraTarget& b, float t, Vector3& pivot, const Matrix4x3& pose);
