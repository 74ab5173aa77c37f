#pragma once

#include <cstdint>

#include "core/animation/animation_map_data.h"
#include "core/animation/skeleton.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
class Model;

// ---- the tracked-bone table

enum TrackerKind : int32_t { kTrackerEye = 0, kTrackerHead = 1, kTrackerOther = 2 };

// A bone that can carry a look-at tracker, and how its tracker behaves.
struct TrackedBone {
    const char* name;
    TrackerKind kind;
    float weight_factor;
    // Times the model's scale: how far the bone looks.
    float distance_factor;
    int32_t smoothing_samples;
    // Sample i of the smoothing waits start_delay + i * step seconds.
    float start_delay;
    float step;
};

constexpr int32_t kTrackedBoneCount = 6;
// The rows, spine first, then the head and the two eyes.
const TrackedBone& tracked_bone(int32_t row);
// The row whose name equals the name exactly (letter case counts), -1 when none.
int32_t tracked_bone_index(const char* name);

// What a bone's look-at tracker takes from its tracked-bone row and the
// model's tracker map; the skeleton's tracker is made from it.
struct TrackerSetup {
    TrackerKind kind = kTrackerOther;
    // The record's tracker weight times the row's weight factor.
    float blend_factor = 0;
    float distance_factor = 0;
    // The tracker's smoothing: sample i waits start_delay + i * step seconds.
    int32_t smoothing_samples = 0;
    float start_delay = 0;
    float step = 0;
};

// False (no tracker) for a row outside the table, a bone without a record
// or a record whose tracker weight gives 0; otherwise fills the setup.
bool init_tracker_from_map(int32_t row, const DynamicArray<TrackerMapRecord>& records, const char* bone_name,
                           TrackerSetup& out);
// The same for the bone's own row: false for a bone outside the table.
bool tracker_for_bone(const DynamicArray<TrackerMapRecord>& records, const char* bone_name,
                      TrackerSetup& out);

// A model's tracker map as the skeleton's source of bone trackers.
class MapTrackerSource : public BoneTrackerSource {
public:
    explicit MapTrackerSource(const DynamicArray<TrackerMapRecord>& records) : records_(records) {}
    bool make_tracker(const char* bone_name, BoneTracker& out) const override;

private:
    const DynamicArray<TrackerMapRecord>& records_;
};

// ---- settings

// The category "tracker" of the configuration store. Only the head_*, limit,
// hand distance, reset time and trace keys drive anything; the rest are kept.
struct TrackerSettings {
    Vector3 amp_x = {0.5f, 0.5f, 0.5f};
    Vector3 amp_y = {0.5f, 0.5f, 0.5f};
    Vector3 f_amp_x = {0.5f, 0.5f, 0.5f};
    Vector3 f_amp_y = {0.5f, 0.5f, 0.5f};
    Vector3 phase_x = {12, 41, 30};
    Vector3 phase_y = {21, 36, 41};
    Vector3 f_lim_x = {-1, 1, 0};
    Vector3 f_lim_y = {-1.5f, 1.5f, 0};
    Vector3 f_phase_x = {0.2f, 1, 2};
    Vector3 f_phase_y = {0.1f, 1, 1.5f};
    // The values the bone trackers read take TrackerTuning's defaults.
    // The idle drift of heads and spines.
    Vector3 head_amp_x = TrackerTuning{}.head_amp_x;
    Vector3 head_phase_x = TrackerTuning{}.head_phase_x;
    Vector3 head_amp_y = TrackerTuning{}.head_amp_y;
    Vector3 head_phase_y = TrackerTuning{}.head_phase_y;
    // In units of pi.
    float head_angle_limit = TrackerTuning{}.head_angle_limit;
    float eye_angle_limit = TrackerTuning{}.eye_angle_limit;
    float min_hands_distance = TrackerTuning{}.min_hands_distance;
    float max_hands_distance = TrackerTuning{}.max_hands_distance;
    float tracker_reset_time = 0;
    // Without a partner, look where the controller's eyes look.
    bool trace_controller_target = false;
};

// The process-wide record.
TrackerSettings& tracker_settings();
// Defaults first, then every key present in the category (a malformed number
// reads as -12345, as the engine's number reader gives).
void read_tracker_settings();

// a + random_unit() * (b - a), from the engine's generator.
double random_in_range(double a, double b);

// ---- head tracking

// What head tracking asks of the folders after this one: the dialog's target,
// the controllers and the current camera. The game installs the real one;
// without one there is no dialog target, no eye pose, no crouching and no camera.
class HeadTrackingServices : public EngineSingleton<HeadTrackingServices> {
public:
    virtual ~HeadTrackingServices() = default;

    // The running dialog's look target for the model; false when it gives none.
    virtual bool dialog_look_target(ObjectHandle /*model*/, Vector3& /*target*/) { return false; }
    // Where the model's controller looks; false without one.
    virtual bool eye_pose(Model& /*model*/, Matrix4x3& /*pose*/) { return false; }
    // Whether the object's controller crouches.
    virtual bool is_crouching(GameObject& /*object*/) { return false; }
    // Above the object's position: the model's head height, 0 for other objects.
    virtual float head_height(GameObject& object);
    // The current camera's world matrix; false without a camera.
    virtual bool current_camera(Matrix4x3& /*pose*/) { return false; }
};

// The installed services, or a shared one that answers "none".
HeadTrackingServices& head_tracking_services();

// Where one model looks: a dialog partner, the main character nearby, the
// nearest other character or the controller's target, with timers that make
// it look and look away. One per model animator.
class TrackingState : public LookPointSource {
public:
    // Main character nearer than this is the partner.
    static constexpr float kMainCharacterReach = 2.0f;
    // Nearer targets are watched without pause.
    static constexpr float kNearDistance = 1.5f;

    explicit TrackingState(Model* owner_model = nullptr) : owner(owner_model) {}

    // The frame's choice of target and the look timers (game clock).
    void update(const CurrentTime& time);
    // The point the bone at bone_position looks at, within limit units; a
    // negative limit asks for the camera's view point, a dialog's target
    // answers whatever the limit. Records the distance to the target.
    bool look_point(const Vector3& bone_position, float limit, Vector3& point) override;

    // target, has_target, free_look: bytes, or the first negative result.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    Model* owner;
    // Kept and saved by the animator.
    uint32_t flags = 2;
    Vector3 target = {0, 0, 0};
    uint8_t has_target = 0;
    // 0 while a dialog supplies the target.
    uint8_t free_look = 1;
    float target_distance = 0;
    // Seconds left to look; -1 while looking away.
    double look_timer = 0;
    double away_timer = 0;

private:
    GameObject* choose_candidate();
    void run_timers(double step);
    void look_at_candidate(GameObject& candidate);
};
