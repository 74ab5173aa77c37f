#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/animation/animation_instance.h"
#include "core/animation/animation_sequence.h"
#include "core/animation/skeleton.h"
#include "core/animation/transform40.h"
#include "core/script/blender.h"

class CurrentTime;
class DataStream;
class Model;

// The instances that together drive one channel of a model's skeleton
// (channel 0 the body, 3 the face), oldest first. Sequences are scheduled on
// it item by item; every update advances the instances, retires those that
// have faded out and replays the idle sequence when the schedule runs dry.
class AnimationStack {
public:
    AnimationStack() = default;
    explicit AnimationStack(Model& owner) { init(owner); }
    // Frees the idle items and releases and deletes every instance.
    ~AnimationStack();
    AnimationStack(const AnimationStack&) = delete;
    AnimationStack& operator=(const AnimationStack&) = delete;

    void init(Model& owner);

    // Schedules the items of a parsed sequence after (or, from its first item,
    // in place of) what plays. `make_idle` keeps a copy to replay when the
    // stack runs dry; `keep_idle` leaves the idle sequence as it is;
    // `reuse_last` lets the first item continue the last instance of the
    // same clip and speed. False when an item failed.
    bool append_sequence(const AnimationSequence& sequence, int32_t channel, bool make_idle, bool keep_idle,
                         bool reuse_last);
    // One item; `next` (none for the last) gives its fade-out. False when its
    // instance could not be created or initialised.
    bool append_item(const AnimationSequenceItem& item, const AnimationSequenceItem* next, bool first,
                     int32_t channel, bool make_idle, bool reuse_last);
    // A new instance of the named clip into the empty slot, started at the
    // position with the speed; false (logged) for a used slot or a clip that
    // can't be had.
    bool create_instance(std::unique_ptr<AnimationInstance>& slot, const char* name, float speed,
                         float start_position, uint32_t flags, int32_t channel);

    // Per update: the schedule, the stack envelope (idle replay or the
    // model's notice), every instance, then the retiring of faded ones. True
    // when an instance advanced.
    bool advance(const CurrentTime& time, bool suppress_events);
    // Blends the instances' poses of one bone into `local` (from the incoming
    // pose) with the channel masks; with AnimationInstance::kModeCollectRoot
    // the instances' root motion is added into `root_motion`. True when an
    // instance contributed.
    bool sample_bone(Transform40& local, Transform40& root_motion, const Transform40& rest,
                     int32_t bone_index, const float (&masks)[SkeletonBone::kChannels], uint32_t mode,
                     const SkeletonBone& bone, float speed_factor);

    // True when the model's pose changed or an instance did; clears the
    // instances' changed bits.
    bool take_changed();
    // Some initialised instance has a fading or full weight and a position past 0.
    bool is_moving() const;
    // Pushes every instance; false when one failed.
    bool push_all();
    // Pops every pushed instance; false when one failed.
    bool pop_all();
    // Releases and deletes every instance.
    void clear_instances();
    // Builds the bone remaps of the initialised instances again; the animator
    // calls it after the skeleton was rebuilt.
    void remap_bones();

    // The first initialised body instance's speed or direction; 0 when none.
    float get_anim_speed() const;
    float get_anim_direction() const;
    // The effective-weighted sum of the initialised body instances' positions.
    float get_anim_position() const;
    // Plays in step with the source when both hold as many instances: each
    // instance of the same clip takes the source's times.
    void copy_times(const AnimationStack& source);

    // Bytes, or the first negative result.
    int32_t save(DataStream& stream) const;
    // Releases everything, then reads the record.
    int32_t load(DataStream& stream);

    int32_t instance_count() const { return static_cast<int32_t>(instances.size()); }

    Model* owner = nullptr;
    // Seconds left of the scheduled sequence.
    double remaining = 0;
    // Ends when the last scheduled item ends.
    BlenderHeader envelope;
    // -1 when there is no idle sequence.
    int32_t idle_channel = -1;
    AnimationSequence idle;
    std::vector<std::unique_ptr<AnimationInstance>> instances;
    // Set by advance() when a fresh blend-in asks the animator to reset its
    // tracker smoothing; the animator clears it when it does.
    bool tracker_reset_requested = false;

private:
    // Releases, pops and deletes the instance at the index.
    void drop_instance(size_t index);
};
