#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;

// Where a walking character goes and what it does on arrival. The character
// animator owns at most one; each frame its path follower asks it for an aim.
class ControllerTarget {
public:
    enum Type : int32_t {
        kTypeWaypoint = 1,
        kTypeWorld = 2,
        kTypeLocal = 3,
        kTypeFollow = 4,
        kTypeTrajectory = 5,
        kTypeDirectWaypoint = 6,
    };
    // Actions beyond the animation control's: the waypoint's own sequence, and
    // an action text that names no action.
    static constexpr int32_t kActionWaypointSequence = 22;
    static constexpr int32_t kActionUnknown = 23;

    virtual ~ControllerTarget() = default;

    // The record: the i32 type id, then the kind's fields. Bytes, or the first
    // negative result.
    virtual int32_t save(DataStream& stream) = 0;
    // The kind's fields, after the type id (read by the caller, which made the
    // target of that type).
    virtual int32_t load(DataStream& stream) = 0;
    // True when there is a new aim to walk to.
    virtual bool compute_aim(const CurrentTime& time, Matrix4x3& aim, const Matrix4x3& model_pose,
                             const Matrix4x3& path_end, bool recompute) = 0;
    virtual const char* get_name() { return "none"; }
    virtual const char* get_display_name() { return "none"; }
    virtual int32_t get_action() { return 0; }
    // Starts or stops running by the distance; true when it has an opinion.
    virtual bool update_run(const Matrix4x3& /*model_pose*/, bool& /*run*/) { return false; }
    virtual int32_t get_type() = 0;
    // True when the path end took the direction the walk should end facing.
    virtual bool face_target(Matrix4x3& path_end, const Matrix4x3& model_pose, bool force) = 0;
    // True when `points` holds a ready path and `aim` its end.
    virtual bool build_path(DynamicArray<Vector3>& /*points*/, const Matrix4x3& /*model_pose*/,
                            const Vector3& /*unused*/, Matrix4x3& /*aim*/, int32_t /*point_count*/,
                            int32_t /*point_index*/) {
        return false;
    }
    virtual bool is_pending() { return false; }
};

// A target of the type with the kind's defaults (for loading); none for 0
// (silently) and for unknown types ("Can't create INVALID controller type %i").
ControllerTarget* create_controller_target(int32_t type);

// A named waypoint, or the nearest of a list "a;b,c", or "{x}" with an
// "aim_x" waypoint; "{x==action}" names the action on arrival.
class ControllerTarget_WAYPOINT : public ControllerTarget {
public:
    ControllerTarget_WAYPOINT() = default;
    explicit ControllerTarget_WAYPOINT(const char* text);

    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool compute_aim(const CurrentTime& time, Matrix4x3& aim, const Matrix4x3& model_pose,
                     const Matrix4x3& path_end, bool recompute) override;
    const char* get_name() override { return name.c_str(); }
    const char* get_display_name() override { return display_name.c_str(); }
    int32_t get_action() override { return action; }
    int32_t get_type() override { return kTypeWaypoint; }
    bool face_target(Matrix4x3& path_end, const Matrix4x3& model_pose, bool force) override;
    bool is_pending() override { return pending != 0; }

    FixedText<512> name;
    FixedText<512> display_name;
    int32_t action = 0;
    uint8_t pending = 0;
};

// A pose held and saved; no behaviour.
class ControllerTarget_WORLD : public ControllerTarget {
public:
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool compute_aim(const CurrentTime&, Matrix4x3&, const Matrix4x3&, const Matrix4x3&, bool) override {
        return false;
    }
    int32_t get_type() override { return kTypeWorld; }
    bool face_target(Matrix4x3&, const Matrix4x3&, bool) override { return false; }

    Matrix4x3 pose = {};
};

class ControllerTarget_LOCAL : public ControllerTarget {
public:
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool compute_aim(const CurrentTime&, Matrix4x3&, const Matrix4x3&, const Matrix4x3&, bool) override {
        return false;
    }
    int32_t get_type() override { return kTypeLocal; }
    bool face_target(Matrix4x3&, const Matrix4x3&, bool) override { return false; }

    int32_t value = 0;
    Matrix4x3 pose = {};
};

// Another object, kept within its distance and range on walkable ground.
class ControllerTarget_FOLLOW : public ControllerTarget {
public:
    ControllerTarget_FOLLOW() = default;
    ControllerTarget_FOLLOW(const char* object, float distance, float range);

    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool compute_aim(const CurrentTime& time, Matrix4x3& aim, const Matrix4x3& model_pose,
                     const Matrix4x3& path_end, bool recompute) override;
    bool update_run(const Matrix4x3& model_pose, bool& run) override;
    int32_t get_type() override { return kTypeFollow; }
    bool face_target(Matrix4x3& path_end, const Matrix4x3& model_pose, bool force) override;

    int32_t object_handle = 0;
    float distance = 1.0f;
    float range = 5.0f;
    double timer = -1.0;  // not saved
};

// A model waypoint's trajectory, walked from its nearest segment.
class ControllerTarget_TRAJECTORY : public ControllerTarget {
public:
    static constexpr uint32_t kPending = 0x1;
    static constexpr uint32_t kRandomStart = 0x2;
    static constexpr uint32_t kRandomStartDue = 0x4;

    ControllerTarget_TRAJECTORY() = default;
    ControllerTarget_TRAJECTORY(const char* waypoint, bool random_start);

    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool compute_aim(const CurrentTime&, Matrix4x3&, const Matrix4x3&, const Matrix4x3&, bool) override {
        return false;
    }
    const char* get_name() override { return name.c_str(); }
    int32_t get_type() override { return kTypeTrajectory; }
    bool face_target(Matrix4x3&, const Matrix4x3&, bool) override { return false; }
    bool build_path(DynamicArray<Vector3>& points, const Matrix4x3& model_pose, const Vector3& unused,
                    Matrix4x3& aim, int32_t point_count, int32_t point_index) override;
    bool is_pending() override { return (flags & kPending) != 0; }

    FixedText<512> name;
    uint32_t flags = 0;
    int32_t random_index = 0;
};

// A waypoint walked to in a straight line; its sequence plays on arrival.
class ControllerTarget_DIRECT_WAYPOINT : public ControllerTarget {
public:
    static constexpr uint32_t kPending = 0x1;

    ControllerTarget_DIRECT_WAYPOINT() = default;
    explicit ControllerTarget_DIRECT_WAYPOINT(const char* waypoint);

    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool compute_aim(const CurrentTime&, Matrix4x3&, const Matrix4x3&, const Matrix4x3&, bool) override {
        return false;
    }
    const char* get_name() override { return name.c_str(); }
    int32_t get_action() override { return kActionWaypointSequence; }
    int32_t get_type() override { return kTypeDirectWaypoint; }
    bool face_target(Matrix4x3&, const Matrix4x3&, bool) override { return false; }
    bool build_path(DynamicArray<Vector3>& points, const Matrix4x3& model_pose, const Vector3& unused,
                    Matrix4x3& aim, int32_t point_count, int32_t point_index) override;
    bool is_pending() override { return (flags & kPending) != 0; }

    uint32_t flags = 0;
    FixedText<512> name;
};
