/*
 * Plays one clip on one model: it steps a position between 0 and 1 through the clip, reports the
 * events passed, samples bone poses and sums up the root's movement. init loads the clip and maps
 * skeleton bones to tracks, push and pop register the instance with the clip, and release undoes
 * both. In each frame advance has to run before sample_bone, because it sets the frame pair and
 * the blend that sampling reads. Position, event bits and root state pass from one call to the
 * next, and save_state and load_state exchange a record with a fixed field order.
 */
#include "core/animation/animation_instance.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/animation/animation_map_data.h"
#include "core/animation/model_animator.h"
#include "core/animation/skeleton.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_events.h"

namespace {

// Events are passed on only while the envelope value is above this; otherwise fire_events parks
// them.
constexpr float kFireThreshold = 0.7f;

// The first number given is 1. It becomes the id under which an instance's sounds are started and
// deleted, so two live instances must not share one.
uint32_t next_sound_owner() {
    static uint32_t counter = 0;
    return ++counter;
}

// All zero, so it adds nothing to a sum; an identity pose would bring in its scale and its
// quaternion w of 1.
Transform40 zero_pose() {
    Transform40 pose;
    std::memset(&pose, 0, sizeof(pose));
    return pose;
}

// A frame index of a position; a position that is no number gives frame 0.
int32_t frame_at(int32_t last_frame, double position) {
    // Rounds down: with last_frame 24, position 0.5 gives frame 12 and 0.99 gives 23. The range
    // test comes before the cast because converting a double outside the int32_t range is
    // undefined.
    const double frame = std::floor(last_frame * position);
    if (!(frame > -2147483648.0 && frame < 2147483647.0)) return 0;
    return static_cast<int32_t>(frame);
}

// Bits past the 64 tracked events do not exist: setting or clearing one is
// logged, and testing one answers false.
bool test_bit(uint64_t mask, int32_t bit) {
    return bit >= 0 && bit < AnimationInstance::kMaxTrackedEvents && ((mask >> bit) & 1u) != 0;
}

void set_bit(uint64_t& mask, int32_t bit) {
    if (bit < 0 || bit >= AnimationInstance::kMaxTrackedEvents) {
        log_error("Can't set bit %i: out of data range [0..%i]", bit, AnimationInstance::kMaxTrackedEvents);
        return;
    }
    mask |= uint64_t{1} << bit;
}

void clear_bit(uint64_t& mask, int32_t bit) {
    if (bit < 0 || bit >= AnimationInstance::kMaxTrackedEvents) {
        log_error("Can't set bit %i: out of data range", bit);
        return;
    }
    mask &= ~(uint64_t{1} << bit);
}

// Consumes a bit: true when it was set.
bool take_bit(uint64_t& mask, int32_t bit) {
    if (!test_bit(mask, bit)) return false;
    mask &= ~(uint64_t{1} << bit);
    return true;
}

}  // namespace

// --- AnimationPlayState ---

void AnimationPlayState::start(uint32_t flags) {
    // Reversed play begins at 1 and counts down. The previous position is set equal to the
    // position, so the start itself is not seen as movement.
    const bool reversed = (flags & AnimationInstance::kReversed) != 0;
    direction = reversed ? -1.0f : 1.0f;
    position = reversed ? 1.0 : 0.0;
    previous_position = position;
    restart();
}

// Frame -1 means that no frames are set yet, and advance recognises its first step by it. The
// position is kept.
void AnimationPlayState::restart() {
    frame_a = -1;
    frame_b = -1;
    blend = 0;
}

void AnimationPlayState::set_frames() {
    if (last_frame <= 0) {
        // One frame: a still pose, whatever the position says.
        frame_a = 0;
        frame_b = 1;
        blend = 0;
        return;
    }
    // With last_frame 10 and position 0.37 this gives frames 3 and 4 and a blend of 10 * (0.37 -
    // 0.3) = 0.7. At position 1 frame_b lies one past the last frame, but the blend is then 0 up
    // to rounding, so that frame has next to no weight.
    frame_a = frame_at(last_frame, position);
    frame_b = frame_a + 1;
    blend = last_frame * (position - frame_a * inverse_last_frame);
}

// The field order and the unused word after last_frame are part of the record, and load must match
// them. Writing stops at the first part that add_count refuses, and total is returned as add_count
// left it.
int32_t AnimationPlayState::save(DataStream& stream) const {
    int32_t total = 0;
    const int32_t padding = 0;
    if (!add_count(total, write_value(stream, previous_position))) return total;
    if (!add_count(total, write_value(stream, position))) return total;
    if (!add_count(total, write_value(stream, direction))) return total;
    if (!add_count(total, write_value(stream, speed))) return total;
    if (!add_count(total, write_value(stream, last_frame))) return total;
    if (!add_count(total, write_value(stream, padding))) return total;
    if (!add_count(total, write_value(stream, inverse_last_frame))) return total;
    if (!add_count(total, write_value(stream, frame_a))) return total;
    if (!add_count(total, write_value(stream, frame_b))) return total;
    add_count(total, write_value(stream, blend));
    return total;
}

// Reads straight into the fields, so a record that breaks off leaves the fields before the break
// already changed.
int32_t AnimationPlayState::load(DataStream& stream) {
    int32_t total = 0;
    int32_t padding = 0;
    if (!add_count(total, read_value(stream, previous_position))) return total;
    if (!add_count(total, read_value(stream, position))) return total;
    if (!add_count(total, read_value(stream, direction))) return total;
    if (!add_count(total, read_value(stream, speed))) return total;
    if (!add_count(total, read_value(stream, last_frame))) return total;
    if (!add_count(total, read_value(stream, padding))) return total;
    if (!add_count(total, read_value(stream, inverse_last_frame))) return total;
    if (!add_count(total, read_value(stream, frame_a))) return total;
    if (!add_count(total, read_value(stream, frame_b))) return total;
    add_count(total, read_value(stream, blend));
    return total;
}

// --- RootMotionState ---

void RootMotionState::clear() {
    *this = RootMotionState();
    // Both poses are set to zeros because delta is a running sum and has to begin empty.
    delta = zero_pose();
    previous = zero_pose();
}

int32_t RootMotionState::save(DataStream& stream) const {
    int32_t total = 0;
    const uint8_t padding[3] = {0, 0, 0};
    if (!add_count(total, write_value(stream, static_cast<uint8_t>(valid ? 1 : 0)))) return total;
    if (!add_count(total, stream.write(padding, 3))) return total;
    if (!add_count(total, write_value(stream, weight))) return total;
    if (!add_count(total, write_value(stream, frame_a))) return total;
    if (!add_count(total, write_value(stream, frame_b))) return total;
    if (!add_count(total, write_value(stream, blend))) return total;
    if (!add_count(total, write_floats(stream, transform40_components(previous), 10))) return total;
    add_count(total, write_floats(stream, transform40_components(delta), 10));
    return total;
}

int32_t RootMotionState::load(DataStream& stream) {
    int32_t total = 0;
    uint8_t flag = 0;
    uint8_t padding[3];
    if (!add_count(total, read_value(stream, flag))) return total;
    valid = flag != 0;
    // A short read counts as a failure: any result other than 3 bytes is passed on as -1.
    const int32_t got = stream.read(padding, 3);
    if (!add_count(total, got == 3 ? got : -1)) return total;
    if (!add_count(total, read_value(stream, weight))) return total;
    if (!add_count(total, read_value(stream, frame_a))) return total;
    if (!add_count(total, read_value(stream, frame_b))) return total;
    if (!add_count(total, read_value(stream, blend))) return total;
    if (!add_count(total, read_floats(stream, transform40_components(previous), 10))) return total;
    add_count(total, read_floats(stream, transform40_components(delta), 10));
    return total;
}

// --- AnimationInstance ---

AnimationInstance::AnimationInstance(Model& owner, X4AnimData& clip, const char* name, uint32_t flags)
    : owner(owner), clip(clip), name(name), flags(flags), sound_owner(next_sound_owner()) {
    // Only the envelope range and the root state are prepared here. The clip is loaded later by
    // init, which push and advance call when it is needed.
    envelope.set_low(0);
    envelope.set_high(1);
    root.clear();
}

// Expects release to have run. An instance that is still initialised is only logged here; its
// particles and event sounds are not removed.
AnimationInstance::~AnimationInstance() {
    if (initialised())
        log_error("Animation [%s]->[%s] (%s): Release before desctructor call", name.c_str(),
                  owner.get_name(), owner.resource_name());
    if (pushed()) {
        log_error("Animation [%s]->[%s] (%s): Pop before desctructor call", name.c_str(), owner.get_name(),
                  owner.resource_name());
        // The clip's references must not keep a dangling instance.
        clip.pop(*this);
    }
    remap.free();
}

// Changes only the mark; the registration itself goes through clip.push and clip.pop.
void AnimationInstance::set_pushed(bool on) {
    if (on)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}

// Null while the clip is not loaded; unlike load_clip, this does not ask for loading.
AnimationClip* AnimationInstance::loaded_clip() const {
    return clip.clip();
}

// Null when the owner has no animator or has one that is not a ModelAnimator.
Skeleton* AnimationInstance::skeleton() const {
    auto* animator = dynamic_cast<ModelAnimator*>(owner.animator.get());
    return animator ? &animator->skeleton : nullptr;
}

// Eight hexadecimal digits: number 26 gives "0000001A". Starting and deleting sounds both build
// their id here, so the two agree.
void AnimationInstance::sound_owner_id(Name128& out) const {
    out.format("%08X", sound_owner);
}

bool AnimationInstance::init() {
    // A clip that could not be loaded is not tried again. A failed bone mapping does not set this
    // mark, so the next call retries it.
    if (flags & kFailed) return false;
    if (initialised())
        return log_error("Animation [%s]->[%s] (%s): Can't initialize twice: already initialized",
                         name.c_str(), owner.get_name(), owner.resource_name());
    AnimationClip* data = clip.load_clip();
    if (!data) {
        flags |= kFailed;
        return false;
    }
    if (!remap_bones()) return false;

    // A clip of one frame has no span to move through: it stays at frame 0.
    play.last_frame = std::max(data->frame_count - 1, 0);
    play.inverse_last_frame = play.last_frame > 0 ? 1.0 / play.last_frame : 0.0;
    // Only the frames are reset; a position set before init is kept.
    play.restart();

    if (data->attachments.count() > 0) {
        flags |= kParticlesAttached;
        for (const ParticleAttachment& attachment : data->attachments) {
            // The handle is dropped, since release finds the particle again by the attachment's
            // name.
            int32_t handle = 0;
            owner.create_particle(attachment, owner.world_matrix, handle);
        }
    }
    flags |= kInitialised;
    if (data->events.count() > 0)
        flags |= kHasEvents;
    else
        flags &= ~kHasEvents;
    return true;
}

// The particle names come from the clip, so the particles are removed while it can still be
// reached. Play position and envelope are kept, so a later push or advance goes through init again
// and carries on from there.
void AnimationInstance::release() {
    if (!initialised()) return;
    if (pushed()) pop();
    if (flags & kParticlesAttached) {
        if (AnimationClip* data = loaded_clip()) {
            for (const ParticleAttachment& attachment : data->attachments)
                owner.remove_particle(attachment.name.c_str());
        }
        flags &= ~kParticlesAttached;
    }
    stop_event_sounds();
    remap.free();
    flags &= ~kInitialised;
}

// Initialises on demand, so the first push may load the clip.
bool AnimationInstance::push() {
    if (!initialised() && !init())
        return log_error("Animation [%s]->[%s] (%s): Can't push animation on stack: Initialize first",
                         name.c_str(), owner.get_name(), owner.resource_name());
    if (pushed())
        return log_error("Animation [%s]->[%s] (%s): Can't push animation on stack: Already registered",
                         name.c_str(), owner.get_name(), owner.resource_name());
    return clip.push(*this);
}

bool AnimationInstance::pop() {
    // Dropped even when the instance turns out not to be pushed.
    hold_root = false;
    if (!pushed())
        return log_error("Animation [%s]->[%s] (%s): Can't pop animation from stack: Push first",
                         name.c_str(), owner.get_name(), owner.resource_name());
    return clip.pop(*this);
}

bool AnimationInstance::remap_bones() {
    Skeleton* bones = skeleton();
    // Freed first so that each early return leaves it empty. sample_bone then answers false for
    // every bone, and advance tries the mapping again.
    remap.free();
    if (!bones) return false;
    // Indices are stale until the rebuild: the animator remaps after it.
    if (bones->flags & Skeleton::kRebuild) return true;
    AnimationClip* data = clip.load_clip();
    if (!data) return false;

    AnimationCore* core = AnimationCore::instance();
    AnimationMapData* map_item = core ? core->tracker_maps().map_for_model(owner.resource_name()) : nullptr;
    const TrackerMap* map = map_item ? map_item->map() : nullptr;
    if (!map)
        return log_error("Expected character tracker data for model [%s] or [%s]", owner.resource_name(),
                         map_item ? map_item->name() : AnimationTrackerMapManager::kDefaultMap);

    const int32_t count = bones->bones.count();
    if (count == 0 || !remap.resize_exact(count)) return false;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        const char* bone_name = bones->bones[i].name.c_str();
        int32_t track = data->find_track(bone_name);
        if (track < 0) {
            // A track may carry the model's name in front: bone "spine" of a model named "hero" is
            // also looked up as "hero:spine".
            Name128 qualified;
            qualified.format("%s:%s", owner.get_name(), bone_name);
            track = data->find_track(qualified.c_str());
        }
        if (track >= 0 && channel >= 0 && channel < TrackerMapRecord::kWeights) {
            if (const TrackerMapRecord* record = find_tracker_record(map->records, bone_name)) {
                // A face bone belongs to the face stack alone.
                const bool face = record->weights[SkeletonBone::kFaceChannel] != 0;
                // A bone with weights for both body and face is refused for a body instance and
                // kept for a face instance. A bone without a record never gets here and keeps its
                // track.
                if (record->weights[channel] == 0 || (channel == SkeletonBone::kBodyChannel && face))
                    track = -1;
            }
        }
        // -1 marks a bone this clip does not move. If all entries are -1 the method answers false,
        // and init fails with it.
        remap[i] = track;
        any = any || track >= 0;
    }
    return any;
}

// Goes back to the end that play starts from: 0 forwards, 1 backwards. The root state is cleared
// as well, so that the jump is not taken for root movement.
void AnimationInstance::rewind() {
    play.position = play.direction > 0 ? 0.0 : 1.0;
    play.previous_position = play.position;
    play.restart();
    root.clear();
}

// The mark is tested before pop, because popping an instance that is not pushed logs an error.
void AnimationInstance::reset() {
    rewind();
    envelope.stop();
    if (pushed()) pop();
}

// Both positions get the new value, so the jump does not count as passing the frames between. The
// value is not limited here; advance clamps or wraps it after its next step.
void AnimationInstance::set_position(double position) {
    if (play.position == position) return;
    play.position = position;
    play.previous_position = position;
    play.restart();
}

void AnimationInstance::set_speed(float speed) {
    play.speed = speed;
}

// play includes last_frame and its inverse, so this instance then steps through the other clip's
// frame span until init sets its own again.
void AnimationInstance::copy_times_from(const AnimationInstance& other) {
    play = other.play;
    envelope = other.envelope;
    root = other.root;
}

// The envelope goes first: once it is inactive, the instance rewinds, leaves the clip and still
// reports success. False comes only from a failed init.
bool AnimationInstance::advance(const CurrentTime& time, bool suppress_events) {
    const float before = envelope.value;
    envelope.update(time);
    if (!envelope.active) {
        rewind();
        if (initialised() && pushed()) pop();
        return true;
    }
    if (envelope.value != before) flags |= kChanged;
    if (!initialised()) {
        if (!init()) {
            rewind();
            if (pushed()) pop();
            return false;
        }
    } else if (remap.empty()) {
        // A loaded instance keeps its flags but not its remap.
        remap_bones();
    }
    // At zero weight the position stands still and no events are looked at. A waiting root offset
    // is kept for a later call.
    if (envelope.value == 0) return true;

    if (flags & kApplyRootOffset) {
        // Cleared before use, so the offset is tried once and not again when the clip has no root
        // track.
        flags &= ~kApplyRootOffset;
        Matrix4x3 root_offset;
        AnimationClip* data = loaded_clip();
        if (data && data->root_matrix(root_offset)) owner.apply_animation_root_offset(root_offset, time);
    }

    // The events cover the stretch moved in the previous call, because the position is stepped
    // only further down.
    AnimationClip* data = loaded_clip();
    if ((flags & kHasEvents) && data && data->events.count() > 0)
        fire_events(time, !suppress_events && envelope.active && envelope.value > kFireThreshold);

    flags &= ~kJustLoaded;
    CurrentTime step;
    // Only this capped copy moves the position; the events above get the caller's time unchanged.
    step.copy_capped(time, StepLimit{envelope.start, envelope.elapsed});
    const bool first = play.frame_a < 0 || play.frame_b < 0;
    play.previous_position = play.position;
    // A step of 0.04 s at speed 1 with last_frame 24 gives 25 * 0.04 / 24 = 1/24, which is one
    // frame. A still clip has an inverse of 0 and so never moves.
    double moved =
        kAnimationFramesPerSecond * step.game.delta * play.speed * play.direction * play.inverse_last_frame;
    // Only the part within a turn counts; a damaged record must not overflow the float.
    if (!(std::fabs(moved) < 1e6)) moved = 0;
    play.position += static_cast<float>(moved);
    if (!std::isfinite(play.position)) play.position = 0;
    if (flags & kLoop) {
        // As many whole turns off as bring it into 0..1 (1 itself stays).
        if (play.position > 1) play.position -= std::ceil(play.position - 1);
        // -0.25 becomes 0.75, as its floor is -1. In the same way the line above turns 2.5 into
        // 0.5, because ceil(1.5) is 2.
        if (play.position < 0) play.position -= std::floor(play.position);
    } else {
        // A clip that does not loop stops at its end and holds that pose for as long as the
        // envelope stays active.
        play.position = std::min(std::max(play.position, 0.0), 1.0);
    }
    play.set_frames();
    // The first frames become the starting point for collect_root_motion. A root state that
    // already has frames, such as a loaded one, is left alone.
    if (first && (root.frame_a < 0 || root.frame_b < 0)) {
        root.frame_a = play.frame_a;
        root.frame_b = play.frame_b;
        root.blend = play.blend;
    }
    if (play.position != play.previous_position) flags |= kChanged;
    return true;
}

// Needs a loaded clip, which advance checks before the call. With fire_now the events go to the
// owner, where the last argument is false for a start and true for an end; without it they are
// parked in the pending bits.
void AnimationInstance::fire_events(const CurrentTime& time, bool fire_now) {
    const AnimationClip& data = *loaded_clip();
    const int64_t from = frame_at(play.last_frame, play.previous_position);
    const int64_t to = frame_at(play.last_frame, play.position);
    auto crossed = [&](int64_t frame) { return frame >= from && (frame <= to || to < from); };

    for (int32_t i = 0; i < data.events.count(); ++i) {
        const AnimationEvent& event = data.events[i];
        bool starts = crossed(event.from);
        bool ends = crossed(event.to);
        if (fire_now) {
            // take_bit stands first in both tests so that a parked bit is used up even when the
            // frame is crossed right now. The other way round it would stay set and fire once more
            // later.
            starts = take_bit(pending_starts, i) || starts;
            ends = take_bit(pending_ends, i) || ends;
            // The active bit keeps a running event from being started again when its first frame
            // is met twice.
            if (starts && !test_bit(active_events, i)) {
                owner.on_animation_event(this, event.name.c_str(), time, false);
                set_bit(active_events, i);
            }
            // Tested after the start, so an event lying wholly within one step both starts and
            // ends in this call.
            if (ends && test_bit(active_events, i)) {
                owner.on_animation_event(this, event.name.c_str(), time, true);
                clear_bit(active_events, i);
            }
        } else {
            if (starts) {
                // A newer mark replaces the opposite one. If start and end are both passed while
                // parked, only the end remains, and it is ignored later unless the event was
                // already active.
                clear_bit(pending_ends, i);
                set_bit(pending_starts, i);
            }
            if (ends) {
                clear_bit(pending_starts, i);
                set_bit(pending_ends, i);
            }
        }
    }

    // Applies only once the instance has played an event sound, and whether or not fire_now is
    // set.
    if (!(flags & kOwnsSounds)) return;
    const bool at_end = take_bit(pending_starts, kReleaseSoundsBit) || crossed(play.last_frame);
    if (at_end && !test_bit(active_events, kReleaseSoundsBit)) {
        owner.on_animation_event(this, "release_sounds", time, false);
        set_bit(active_events, kReleaseSoundsBit);
    }
    const bool at_start = take_bit(pending_ends, kReleaseSoundsBit) || crossed(0);
    if (at_start && test_bit(active_events, kReleaseSoundsBit)) {
        owner.on_animation_event(this, "release_sounds", time, true);
        clear_bit(active_events, kReleaseSoundsBit);
    }
}

void AnimationInstance::sample_at(int32_t track, int32_t frame_a, int32_t frame_b, double blend, float rate,
                                  Transform40& out) const {
    const AnimationClip& data = *loaded_clip();
    out = transform40_identity();
    // Phrased so that a blend that is not a number also falls back to frame_a.
    if (!(blend >= 0 && blend <= 1)) blend = 0;
    if (blend != 0 && frame_a != frame_b) {
        if (blend != 1) {
            // Both poses begin as identity, so a component without keys is blended between two
            // equal values.
            Transform40 a = transform40_identity();
            Transform40 b = transform40_identity();
            sample_bone_keys(data, track, frame_a, a);
            sample_bone_keys(data, track, frame_b, b);
            const float t = static_cast<float>(blend);
            out = blend_pose(a, b, t);
        } else {
            sample_bone_keys(data, track, frame_b, out);
        }
    } else {
        sample_bone_keys(data, track, frame_a, out);
    }
    // All ten components are scaled, the identity values included, so the result is a weighted
    // term and no longer a unit rotation: a w of 1 at rate 0.5 becomes 0.5.
    if (rate != 1) {
        float* values = transform40_components(out);
        for (int32_t i = 0; i < 10; ++i) values[i] *= rate;
    }
}

namespace {

// The weighted change from one root pose to the next, added to the sum. The
// rotation takes the shorter way round.
void add_root_delta(Transform40& sum, const Transform40& now, const Transform40& before, float weight) {
    float d[10];
    const float* a = transform40_components(now);
    const float* b = transform40_components(before);
    for (int32_t i = 0; i < 10; ++i) d[i] = a[i] - b[i];
    // Rounding can carry the product slightly past 1, where acos gives no number, so it is clamped
    // first.
    const float dot = std::min(1.0f, std::max(-1.0f, quaternion_dot(now.rotation, before.rotation)));
    if (2.0f * std::acos(dot) > 3.1415927f) {
        // q and -q are the same rotation, so the difference is taken towards -now instead. If now
        // equals -before, the plain difference would be -2 * before, while this gives 0.
        for (int32_t i = 0; i < 4; ++i) d[i] = -(a[i] + b[i]);
    }
    float* s = transform40_components(sum);
    for (int32_t i = 0; i < 10; ++i) s[i] += d[i] * weight;
}

}  // namespace

// Adds the root's movement since the last call to root.delta. The root state keeps its own last
// pose and frames, so the sum does not depend on play.previous_position.
void AnimationInstance::collect_root_motion(int32_t track, float rate) {
    if (root.frame_a < 0 || root.frame_b < 0) {
        if (root.valid) root.clear();
        return;
    }
    if (!root.valid) {
        // The first pose only serves as the reference for the next call; nothing is added to delta
        // yet.
        sample_at(track, root.frame_a, root.frame_b, root.blend, rate, root.previous);
        root.valid = true;
        root.weight = effective_weight;
        return;
    }
    const bool forward = play.direction > 0;
    // Playing forwards, a frame lower than the last one means that the end was passed; playing
    // backwards, a higher one does.
    const bool wrapped = forward ? play.frame_a < root.frame_a : play.frame_a > root.frame_a;
    if (wrapped) {
        // Past the last frame: the clip holds its last pose there.
        const int32_t beyond = play.last_frame < INT32_MAX ? play.last_frame + 1 : play.last_frame;
        const int32_t end_frame = forward ? beyond : 0;
        const int32_t start_frame = forward ? 0 : beyond;
        Transform40 end_pose;
        sample_at(track, end_frame, end_frame, 0, rate, end_pose);
        // A wrap is summed in two parts. If the root moves 0.1 per frame and goes from frame 23
        // over the last frame 24 to frame 1, this adds 2.4 - 2.3 = 0.1, and the part below adds
        // 0.1 - 0 = 0.1. A single difference would give 0.1 - 2.3 = -2.2, a jump back.
        add_root_delta(root.delta, end_pose, root.previous, effective_weight);
        sample_at(track, start_frame, start_frame, 0, rate, root.previous);
    }
    Transform40 now;
    sample_at(track, play.frame_a, play.frame_b, play.blend, rate, now);
    add_root_delta(root.delta, now, root.previous, effective_weight);
    root.previous = now;
    root.frame_a = play.frame_a;
    root.frame_b = play.frame_b;
    root.blend = play.blend;
    root.weight = effective_weight;
}

bool AnimationInstance::sample_bone(Transform40& out, int32_t bone_index, float k, uint32_t mode,
                                    const SkeletonBone& bone, float rate) {
    // Multiplied before the tests, so effective_weight changes even when the bone has no track and
    // false is returned. collect_root_motion uses the product as its weight.
    effective_weight *= k;
    if (bone_index < 0 || bone_index >= remap.count()) return false;
    const int32_t track = remap[bone_index];
    if (track < 0 || !loaded_clip()) return false;

    int32_t frame_a = play.frame_a;
    int32_t frame_b = play.frame_b;
    double blend = play.blend;
    const char* bone_name = bone.name.c_str();
    // A held bone is asked for frame -1 without a blend. The root motion below reads the play
    // state itself, so holding does not touch it.
    if (hold_root && (std::strcmp(bone_name, "body") == 0 || std::strcmp(bone_name, "bip01 pelvis") == 0)) {
        frame_a = frame_b = -1;
        blend = 0;
    }
    sample_at(track, frame_a, frame_b, blend, rate, out);
    if (mode & kModeCollectRoot) collect_root_motion(track, rate);
    // A root bone's own movement goes to the root motion only.
    if (mode & (kModeCollectRoot | kModeRootBone)) out = zero_pose();
    return true;
}

// Plays the sound under this instance's id, so that stop_event_sounds can later delete it together
// with the others. The mark is set even when no services exist.
void AnimationInstance::play_event_sound(const char* sound, const Vector3& position) {
    Name128 id;
    sound_owner_id(id);
    if (ModelEventServices* services = ModelEventServices::instance())
        services->play_global_sound_owned(sound, position, id.c_str());
    flags |= kOwnsSounds;
}

void AnimationInstance::stop_event_sounds() {
    // Acts only if the clip has events and a sound was started; otherwise there is nothing under
    // this id to delete.
    if ((flags & (kHasEvents | kOwnsSounds)) != (kHasEvents | kOwnsSounds)) return;
    Name128 id;
    sound_owner_id(id);
    if (ModelEventServices* services = ModelEventServices::instance())
        services->delete_global_sounds(id.c_str());
    flags &= ~kOwnsSounds;
}

int32_t AnimationInstance::save_state(DataStream& stream) const {
    int32_t total = 0;
    // Registration and the loaded mark belong to this run, not to the record.
    const uint32_t saved_flags = flags & ~(kPushed | kJustLoaded);
    // The order here is the record format and has to match load_state. The parked starts and ends
    // and the bone map are not written.
    if (!add_count(total, play.save(stream))) return total;
    if (!add_count(total, envelope.save(stream))) return total;
    if (!add_count(total, write_value(stream, channel))) return total;
    if (!add_count(total, write_value(stream, saved_flags))) return total;
    if (!add_count(total, write_value(stream, active_events))) return total;
    if (!add_count(total, root.save(stream))) return total;
    add_count(total, write_value(stream, item_weight));
    return total;
}

int32_t AnimationInstance::load_state(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, play.load(stream))) return total;
    if (!add_count(total, envelope.load(stream))) return total;
    if (!add_count(total, read_value(stream, channel))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    // The loaded flags replace the current ones, but the pushed mark is dropped, so the instance
    // counts as unregistered until push runs again. A saved initialised mark survives, and advance
    // then rebuilds the empty bone map without calling init.
    flags = (flags & ~kPushed) | kJustLoaded;
    if (!add_count(total, read_value(stream, active_events))) return total;
    if (!add_count(total, root.load(stream))) return total;
    add_count(total, read_value(stream, item_weight));
    return total;
}
