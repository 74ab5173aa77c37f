#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"
#include "core/scene/x4_pose.h"

class CurrentTime;
class DataStream;
class SceneCamera;
class WaypointData;

// Its tuning is `character_settings().camera` ("camera" section).

// One chosen or candidate camera of the automatic camera.
struct CameraChoice {
    // Look-at, fixed, rail, rail partner, flyer.
    static constexpr int32_t kLookAt = 0;
    static constexpr int32_t kFixed = 1;
    static constexpr int32_t kRail = 2;
    static constexpr int32_t kRailPartner = 3;
    static constexpr int32_t kFlyer = 4;

    // In the camera list; -1 for none, 0 for the built-in flyer.
    int32_t index = -1;
    float distance = -1.0f;
    // The number after '=' in the name, 0 without; a flyer's 0 is the flyer offset.
    float scale = 0;
    int32_t kind = kLookAt;
    X4Pose_Camera camera;
    // A rail camera's other end; otherwise only its name is cleared.
    X4Pose_Camera rail_end;
};

// Places its scene camera in the automatic camera mode: the nearest camera of
// the area the main character stands in, aimed at the character.
class CameraAuto {
public:
    // The flag bits, kept in saves.
    static constexpr uint32_t kChanged = 0x2;
    static constexpr uint32_t kErrorReported = 0x4;
    static constexpr uint32_t kInArea = 0x10;
    static constexpr uint32_t kHasActive = 0x20;
    static constexpr uint32_t kNoCursorHint = 0x2000;
    static constexpr uint32_t kHintSignalled = 0x4000;

    explicit CameraAuto(SceneCamera* owner = nullptr);
    virtual ~CameraAuto();
    CameraAuto(const CameraAuto&) = delete;
    CameraAuto& operator=(const CameraAuto&) = delete;

    void init_smoothers();
    // The frame's pose into `pose` (which holds the camera's pose on entry);
    // false, the pose untouched, when there is none this frame.
    virtual bool update(Matrix4x3& pose, const CurrentTime& time);
    // Empties the camera list and the current area and marks a change.
    virtual void reset();
    virtual int32_t save(DataStream& stream) const;
    // Resets first; stored texts longer than 127 characters are refused.
    virtual int32_t load(DataStream& stream);

    // The steps of an update.
    bool choose_area();
    bool build_camera_list();
    bool make_candidate(int32_t index);
    void commit_candidate();
    bool choose_camera();
    bool compute_pose(Matrix4x3& pose, const CurrentTime& time);
    void update_look_target(const Vector3& cut_position, const CurrentTime& time);
    void build_basis(Matrix4x3& pose, int32_t mode);

    SceneCamera* owner;
    uint32_t flags = 0;
    X4Pose_Camera active_camera;
    X4Pose_Camera active_rail_end;
    Name128 last_area;
    Name128 current_area;
    // The current area's cameras, in waypoint-set order.
    DynamicArray<X4Pose_Camera*> cameras;
    VectorSmooth target_smoother;
    VectorSmooth position_smoother;
    VectorSmooth flyer_smoother;
    Vector3 last_position = {};
    Name128 chosen_area;
    // Each mask entry formatted by "2d+%s:".
    DynamicArray<Name128> mask_list;
    DynamicArray<Name128> character_areas;
    bool all_areas = false;
    Vector3 look_target = {};
    CameraChoice current;
    CameraChoice candidate;

private:
    // The aim: remembers the position and turns the z row toward the look target.
    void aim(Matrix4x3& pose);
    void compute_flyer(Matrix4x3& pose, const CurrentTime& time);

    // The areas under the cursor, rebuilt by every area search.
    DynamicArray<Name128> cursor_areas_;
    // The main character's position as the last area search found it (the
    // origin without one): the candidates' distances are measured from it.
    Vector3 character_position_ = {};
};
