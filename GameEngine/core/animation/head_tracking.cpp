/*
 * Works out where an object's head, eyes and spine should turn and how strongly the tracked bones
 * follow. A fixed bone table, scaled by the weights of a tracker map, yields the tracker setups.
 * TrackingState::update() comes first: it picks a target from the dialog, a character or the eye
 * pose, and for a character runs the look and away timers. look_point() then answers for a single
 * bone, and the distance it stores steers the timers in the next update.
 */
#include "core/animation/head_tracking.h"

#include <cmath>
#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"

// ---- the tracked-bone table

namespace {

// A row's position is the index that tracked_bone_index() returns and init_tracker_from_map()
// takes. The first number grows up the spine, 0.1, 0.2, 0.3, and reaches 1.0 at the head and eyes.
constexpr TrackedBone kTrackedBones[kTrackedBoneCount] = {
    {"bip01 spine", kTrackerOther, 0.1f, 0.4f, 6, 1.5f, 0.7f},
    {"bip01 spine1", kTrackerOther, 0.2f, 0.4f, 6, 1.5f, 0.7f},
    {"bip01 spine2", kTrackerOther, 0.3f, 0.4f, 6, 1.5f, 0.7f},
    {"bip01 head", kTrackerHead, 1.0f, 0.7f, 3, 0.4f, 0.2f},
    {"eyel", kTrackerEye, 1.0f, 1.0f, 2, 0.2f, 0.1f},
    {"eyer", kTrackerEye, 1.0f, 1.0f, 2, 0.2f, 0.1f},
};

constexpr const char* kHeadBone = "bip01 head";
constexpr float kFarDistance = 20.0f;
constexpr float kNoMainCharacter = 1000.0f;
// How far below its head a crouching partner is looked at, in head heights.
constexpr float kCrouchDrop = 0.3f;
constexpr float kCameraPointDistance = 100.0f;

float distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vector3 world_position(GameObject& object) {
    Matrix4x3 pose;
    object.get_world_matrix(pose);
    return pose.position;
}

// The bone's world position; false (silently) when the object lacks the bone.
bool bone_position(GameObject& object, const char* bone, Vector3& out) {
    // The output is written only on success, so a caller can fill in a fallback first, as update()
    // does with the owner's own position. A negative index marks a missing bone and must not reach
    // the matrix call.
    const int32_t index = object.find_bone(bone);
    Matrix4x3 pose;
    if (index < 0 || !object.get_bone_world_matrix(pose, index, 0)) return false;
    out = pose.position;
    return true;
}

}  // namespace

// Does no range check, so the -1 that tracked_bone_index() gives for an unknown name must not be
// passed in.
const TrackedBone& tracked_bone(int32_t row) {
    return kTrackedBones[row];
}

// Compares the name exactly, case included. The -1 for a null or unlisted name becomes a plain
// false in init_tracker_from_map().
int32_t tracked_bone_index(const char* name) {
    if (!name) return -1;
    for (int32_t row = 0; row < kTrackedBoneCount; ++row) {
        if (std::strcmp(kTrackedBones[row].name, name) == 0) return row;
    }
    return -1;
}

// ---- trackers

bool init_tracker_from_map(int32_t row, const DynamicArray<TrackerMapRecord>& records, const char* bone_name,
                           TrackerSetup& out) {
    if (row < 0 || row >= kTrackedBoneCount) return false;
    const TrackerMapRecord* record = find_tracker_record(records, bone_name);
    if (!record) return false;
    const TrackedBone& bone = kTrackedBones[row];
    // The map's weight is scaled by the row's own factor: 0.5 with a factor of 0.2 gives a blend
    // of 0.1. A product of 0 means no tracker, and the output is still untouched at that point.
    const float weight = record->weights[TrackerMapRecord::kTrackerWeight] * bone.weight_factor;
    if (weight == 0) return false;
    out.kind = bone.kind;
    out.blend_factor = weight;
    out.distance_factor = bone.distance_factor;
    out.smoothing_samples = bone.smoothing_samples;
    out.start_delay = bone.start_delay;
    out.step = bone.step;
    return true;
}

bool tracker_for_bone(const DynamicArray<TrackerMapRecord>& records, const char* bone_name,
                      TrackerSetup& out) {
    return init_tracker_from_map(tracked_bone_index(bone_name), records, bone_name, out);
}

bool MapTrackerSource::make_tracker(const char* bone_name, BoneTracker& out) const {
    // Fills a local setup first, so a bone without a usable record leaves the caller's tracker as
    // it was.
    TrackerSetup setup;
    if (!tracker_for_bone(records_, bone_name, setup)) return false;
    out.kind = setup.kind;
    out.blend_factor = setup.blend_factor;
    out.distance_factor = setup.distance_factor;
    out.sample_count = setup.smoothing_samples;
    out.start_delay = setup.start_delay;
    out.delay_step = setup.step;
    return true;
}

// ---- settings

TrackerSettings& tracker_settings() {
    static ListedRecord<TrackerSettings> settings;
    return settings.get();
}

namespace {

// The idle drift's amplitudes and phases.
constexpr float kMaxTrackerWave = 1000.0f;
// A head's or an eye's turn from its rest, in halves of a turn.
constexpr float kMaxTrackerAngle = 1.0f;

void read_vector(const char* key, Vector3& target) {
    static const char* const kAxes[] = {".x", ".y", ".z"};
    float* values[] = {&target.x, &target.y, &target.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        Name128 name;
        // The key "AmpX" becomes AmpX.x, AmpX.y and AmpX.z, one setting per axis.
        name.format("%s%s", key, kAxes[axis]);
        read_setting("tracker", name.c_str(), *values[axis], -kMaxTrackerWave, kMaxTrackerWave);
    }
}

}  // namespace

void read_tracker_settings() {
    // The shared record goes back to its defaults before any key is read, so nothing from an
    // earlier read carries over.
    TrackerSettings& s = tracker_settings() = TrackerSettings();
    const struct {
        const char* key;
        Vector3* target;
    } vectors[] = {
        {"AmpX", &s.amp_x},           {"AmpY", &s.amp_y},
        {"fAmpX", &s.f_amp_x},        {"fAmpY", &s.f_amp_y},
        {"PhaseX", &s.phase_x},       {"PhaseY", &s.phase_y},
        {"fLimX", &s.f_lim_x},        {"fLimY", &s.f_lim_y},
        {"fPhaseX", &s.f_phase_x},    {"fPhaseY", &s.f_phase_y},
        {"head_AmpX", &s.head_amp_x}, {"head_PhaseX", &s.head_phase_x},
        {"head_AmpY", &s.head_amp_y}, {"head_PhaseY", &s.head_phase_y},
    };
    for (const auto& vector : vectors) read_vector(vector.key, *vector.target);
    read_setting("tracker", "head_angle_limit", s.head_angle_limit, 0.0f, kMaxTrackerAngle);
    read_setting("tracker", "eye_angle_limit", s.eye_angle_limit, 0.0f, kMaxTrackerAngle);
    read_setting("tracker", "min_hands_distance", s.min_hands_distance, 0.0f, kMaxSettingDistance);
    read_setting("tracker", "max_hands_distance", s.max_hands_distance, 0.0f, kMaxSettingDistance);
    read_setting("tracker", "tracker_reset_time", s.tracker_reset_time, 0.0f, kMaxSettingPeriod);
    read_setting("tracker", "trace_controller_target", s.trace_controller_target);
}

double random_in_range(double a, double b) {
    // A draw of 0.25 between 2 and 6 gives 2 + 0.25 * 4 = 3.
    return a + random_unit() * (b - a);
}

// ---- HeadTrackingServices

HeadTrackingServices& head_tracking_services() {
    // Stands in while no services are installed, so callers get the base class's answers and need
    // no null check.
    static HeadTrackingServices none;
    HeadTrackingServices* installed = HeadTrackingServices::instance();
    return installed ? *installed : none;
}

float HeadTrackingServices::head_height(GameObject& object) {
    Model* model = dynamic_cast<Model*>(&object);
    return model ? model->get_head_height(false) : 0.0f;
}

// ---- TrackingState

GameObject* TrackingState::choose_candidate() {
    GameObject* main = object_from_handle(scene_services().main_character());
    const float reach = main ? distance(world_position(*main), world_position(*owner)) : kNoMainCharacter;
    // The main character wins within reach. When it is too far, absent or the owner itself, the
    // nearest model in the owner's scene is taken; an owner without a scene gets none.
    if (main && main != owner && reach <= kMainCharacterReach) return main;
    return owner->scene ? owner->scene->find_nearest_model(owner) : nullptr;
}

void TrackingState::run_timers(double step) {
    double far = target_distance;
    if (far < kNearDistance) far = kNearDistance;
    if (far > kFarDistance) far = kFarDistance;
    // At a distance of 20 far_share is 1, so a pause lasts 8 to 10; at kNearDistance near_share is
    // 1, so the look after a pause lasts 6 to 7. Closer targets are looked at longer and left for
    // less time.
    const double near_share = kNearDistance / far;
    const double far_share = 0.05 * far;
    // The sign of look_timer is the state: negative while looking away, 0 when a fresh look is
    // due, positive while looking. away_timer counts down only in the negative state.
    if (look_timer < 0) {
        away_timer -= step;
        if (away_timer <= 0) look_timer = random_in_range(1 + 5 * near_share, 2 + 5 * near_share);
        return;
    }
    // A fresh look lasts longer than the ones after a pause.
    if (look_timer == 0) look_timer = 5 + 3 * random_unit();
    look_timer -= step;
    if (look_timer <= 0) {
        look_timer = -1;
        away_timer = random_in_range(3 + 5 * far_share, 5 + 5 * far_share);
    }
}

void TrackingState::look_at_candidate(GameObject& candidate) {
    Vector3 head;
    has_target = bone_position(candidate, kHeadBone, head) ? 1 : 0;
    if (!has_target) return;
    target = head;
    const int32_t mode = scene_services().camera_mode();
    if (mode != kCameraModeGame && mode != kCameraModeGta) return;
    if (!head_tracking_services().is_crouching(candidate)) return;
    // A head height of 1.5 lowers the point by 0.45.
    target.y -= kCrouchDrop * head_tracking_services().head_height(candidate);
}

void TrackingState::update(const CurrentTime& time) {
    ObjectHandle handle;
    GameObject::get_handle(owner, handle);
    has_target = 0;
    free_look = 1;

    SceneServices& scene = scene_services();
    if (scene.dialog_running()) {
        free_look = 0;
        if (head_tracking_services().dialog_look_target(handle, target)) has_target = 1;
        // Leaves a fresh look due, so free looking after the dialog does not resume in the middle
        // of a pause.
        look_timer = 0;
        return;
    }
    if (!owner) return;

    GameObject* candidate = choose_candidate();
    // The distance dates from an earlier look_point() call. Within kNearDistance the timer
    // restarts on each update, which keeps the owner from settling into a pause while the target
    // stays close.
    if (target_distance < kNearDistance) look_timer = 0;
    if (!candidate) {
        Matrix4x3 eyes;
        if (!tracker_settings().trace_controller_target || !head_tracking_services().eye_pose(*owner, eyes)) {
            return;
        }
        Vector3 height = world_position(*owner);
        bone_position(*owner, kHeadBone, height);
        // Takes the eyes' place on the ground plane but the owner's own head height, or its
        // origin's height without a head bone, so the gaze stays level.
        target = {eyes.position.x, height.y, eyes.position.z};
        has_target = 1;
        // The timers don't run on this path, and a negative value left from a pause would make
        // look_point() refuse the target.
        look_timer = 0;
        return;
    }
    run_timers(time.game.delta);
    look_at_candidate(*candidate);
}

// Relies on the state left by update(). A dialog target is returned for any limit, even 0; in free
// look the limit is the greatest distance at which the bone follows, and a negative one means
// looking toward the camera's view point instead.
bool TrackingState::look_point(const Vector3& bone_position, float limit, Vector3& point) {
    if (!has_target) return false;
    if (!free_look) {
        point = target;
        return true;
    }
    if (limit < 0) {
        Matrix4x3 camera;
        if (!head_tracking_services().current_camera(camera)) return false;
        // The camera looks along its negative z axis, so the point lies 100 units in front of it.
        point = {camera.position.x - kCameraPointDistance * camera.z_axis.x,
                 camera.position.y - kCameraPointDistance * camera.z_axis.y,
                 camera.position.z - kCameraPointDistance * camera.z_axis.z};
        return true;
    }
    // Stored before the tests below, so the timers get a current distance even when the bone is
    // not turned.
    target_distance = distance(target, bone_position);
    if (limit == 0 || limit < target_distance || look_timer < 0) return false;
    point = target;
    return true;
}

// Writes the target, has_target and free_look in the order load() reads them, stopping at the
// first failure. The timers and the distance are not part of the record.
int32_t TrackingState::save(DataStream& stream) const {
    int32_t total = 0;
    for (float value : {target.x, target.y, target.z}) {
        if (!add_count(total, write_value(stream, value))) return total;
    }
    if (!add_count(total, write_value(stream, has_target))) return total;
    add_count(total, write_value(stream, free_look));
    return total;
}

int32_t TrackingState::load(DataStream& stream) {
    // A failed read returns at once, and the fields read before it keep their new values.
    int32_t total = 0;
    for (float* value : {&target.x, &target.y, &target.z}) {
        if (!add_count(total, read_value(stream, *value))) return total;
    }
    if (!add_count(total, read_value(stream, has_target))) return total;
    add_count(total, read_value(stream, free_look));
    return total;
}
