#pragma once

#include <cstdint>

// The root's camera modes, the scene cameras' kinds and the kind each mode
// gives. Declared here, with the lowest code that reads them; the root, the
// main loop and the scene cameras name these.

// The camera mode of the root, 0..12.
enum GameCameraMode : int32_t {
    kCameraModeObserver = 0,
    kCameraModeGame = 1,
    kCameraModeDialog = 2,
    kCameraModeDialogCursor = 3,
    kCameraModeFixed = 4,
    kCameraModeMovie = 5,
    kCameraModeStillframe = 6,
    kCameraModeEditor = 7,
    kCameraModeEditorFly = 8,
    kCameraMode2d = 9,
    kCameraMode3d = 10,
    kCameraModeGta = 11,
    kCameraModePlayer = 12,
};
constexpr int32_t kCameraModeCount = 13;
// While a camera stack plays, this mode stands in for the camera mode in
// every per-mode table.
constexpr int32_t kCameraStackMode = kCameraModePlayer;

// Where a scene camera takes its pose from.
enum CameraKind : int32_t {
    CAMERA_KIND_HOLD = 0,
    CAMERA_KIND_PREVIOUS = 1,
    CAMERA_KIND_FLY = 2,
    CAMERA_KIND_EYE = 4,
    CAMERA_KIND_STACK = 5,
    CAMERA_KIND_FIXED = 6,
    CAMERA_KIND_SCREEN = 7,
    CAMERA_KIND_AUTO = 8,
    CAMERA_KIND_GTA = 9,
    // The camera takes the kind of the camera mode.
    CAMERA_KIND_FOLLOW_MODE = 11,
};

// The kind a camera of CAMERA_KIND_FOLLOW_MODE takes in each mode.
constexpr CameraKind kCameraKindByMode[kCameraModeCount] = {
    CAMERA_KIND_FLY,  CAMERA_KIND_EYE,      CAMERA_KIND_EYE,      CAMERA_KIND_EYE, CAMERA_KIND_FIXED,
    CAMERA_KIND_HOLD, CAMERA_KIND_PREVIOUS, CAMERA_KIND_PREVIOUS, CAMERA_KIND_FLY, CAMERA_KIND_SCREEN,
    CAMERA_KIND_AUTO, CAMERA_KIND_GTA,      CAMERA_KIND_STACK,
};

// The table's kind for the mode; CAMERA_KIND_HOLD for a mode outside 0..12.
inline CameraKind camera_kind_of_mode(int32_t mode) {
    return mode >= 0 && mode < kCameraModeCount ? kCameraKindByMode[mode] : CAMERA_KIND_HOLD;
}

// The modes in which the player points with the mouse cursor, by the camera
// mode itself (also while a camera stack plays).
constexpr bool kCameraCursorModes[kCameraModeCount] = {
    false, false, false, true, false, false, false, true, true, true, true, false, false,
};

inline bool camera_mode_has_cursor(int32_t mode) {
    return mode >= 0 && mode < kCameraModeCount && kCameraCursorModes[mode];
}
