#pragma once

#include <cstdint>

#include "core/animation/transform40.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/model/model_animation.h"
#include "core/script/blender.h"

class AnimationClip;
class CurrentTime;
class DataStream;
class Model;
class Skeleton;
class X4AnimData;
struct SkeletonBone;

// Where an instance is in its clip. Positions are normalised: 0 is frame 0,
// 1 the last frame. 56 bytes when saved.
struct AnimationPlayState {
    static constexpr int32_t kSavedSize = 56;

    double previous_position = 0;
    double position = 0;
    float direction = 1;
    float speed = 1;
    // N - 1 for a clip of N frames.
    int32_t last_frame = 0;
    double inverse_last_frame = 0;
    // The frame pair around the position and the fraction from A toward B;
    // -1 until the first advance after a (re)start.
    int32_t frame_a = -1;
    int32_t frame_b = -1;
    double blend = 0;

    // Direction -1 and position 1 for a reversed instance (AnimationInstance
    // flags), else +1 and 0; the frame pair is unset.
    void start(uint32_t flags);
    // Keeps the position and direction; unsets the frame pair.
    void restart();
    // The frame pair and blend of the position. A clip of one frame (or none)
    // is a still pose at frame 0.
    void set_frames();

    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
};

// The root movement an instance has collected since the stack last took it.
// 104 bytes when saved.
struct RootMotionState {
    static constexpr int32_t kSavedSize = 104;

    bool valid = false;
    // The effective weight at the last sample.
    float weight = 0;
    // The frame pair of the last root sample; -1 when none.
    int32_t frame_a = -1;
    int32_t frame_b = -1;
    double blend = 0;
    Transform40 previous{};
    // Summed weighted deltas; zero when empty.
    Transform40 delta{};

    void clear();

    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
};

// One model's use of one clip: its play position, a weight envelope that fades
// it in and out, the skeleton-to-track remap, the events it has fired and the
// root motion it has collected. Messages name the clip, the model's object
// name and its resource name.
class AnimationInstance : public EventSoundOwner, public X4ResourceInstance {
public:
    // Flag bits.
    static constexpr uint32_t kLoop = 0x1;
    static constexpr uint32_t kReversed = 0x8;
    static constexpr uint32_t kChanged = 0x20;
    static constexpr uint32_t kPushed = 0x200;
    static constexpr uint32_t kInitialised = 0x400;
    static constexpr uint32_t kJustLoaded = 0x800;
    static constexpr uint32_t kApplyRootOffset = 0x2000;
    static constexpr uint32_t kHasEvents = 0x100000;
    static constexpr uint32_t kParticlesAttached = 0x200000;
    static constexpr uint32_t kOwnsSounds = 0x400000;
    static constexpr uint32_t kFailed = 0x800000;

    // Events past this many are not tracked.
    static constexpr int32_t kMaxTrackedEvents = 64;
    // The event bit that also records the "release_sounds" state.
    static constexpr int32_t kReleaseSoundsBit = 63;

    // Mode bits of sample_bone().
    static constexpr uint32_t kModeNoParent = 0x1;
    static constexpr uint32_t kModeCollectRoot = 0x2;
    static constexpr uint32_t kModeRootBone = 0x4;

    // Weights 1, frames unset, envelope at rest (low 0, high 1).
    AnimationInstance(Model& owner, X4AnimData& clip, const char* name, uint32_t flags);
    // Reports an instance still initialised or pushed, then frees the remap.
    ~AnimationInstance() override;
    AnimationInstance(const AnimationInstance&) = delete;
    AnimationInstance& operator=(const AnimationInstance&) = delete;

    // Loads the clip, builds the remap, attaches the clip's particles; false
    // (logged) when already initialised or the clip has no data (then for good).
    bool init();
    // Only when initialised: pops, detaches the particles, stops the event
    // sounds and frees the remap.
    void release();
    // Initialises when needed, then registers on the clip.
    bool push();
    // Clears the hold-root byte and leaves the clip's references.
    bool pop();
    // Per skeleton bone the clip track, or -1; emptied while the skeleton
    // waits for a rebuild. True when some bone has a track.
    bool remap_bones();

    // Advances the envelope, the events and the position by one step. False
    // only when the instance could not be initialised.
    bool advance(const CurrentTime& time, bool suppress_events);
    // The clip's pose of the bone at the current position, scaled by the rate;
    // scales the effective weight by k. With kModeCollectRoot the movement
    // goes into the root-motion state, and with either root mode the pose is
    // all zeros. False when the bone has no track or the clip is not loaded.
    bool sample_bone(Transform40& out, int32_t bone_index, float k, uint32_t mode, const SkeletonBone& bone,
                     float rate);

    // Back to the start (position 0, or 1 when playing backwards), envelope
    // inactive at 0, root motion emptied, popped when pushed.
    void reset();
    // Moves to the position (0..1) when it differs; the frames are unset.
    void set_position(double position);
    void set_speed(float speed);
    // The play state, envelope and root-motion state of the other.
    void copy_times_from(const AnimationInstance& other);

    // The play state, envelope, channel, flags, active events, root-motion
    // state and item weight: bytes, or the first negative result.
    int32_t save_state(DataStream& stream) const;
    // The same record; the instance is left unpushed and marked just loaded.
    int32_t load_state(DataStream& stream);

    void play_event_sound(const char* name, const Vector3& position) override;
    void stop_event_sounds() override;

    // The owner id of the instance's event sounds.
    void sound_owner_id(Name128& out) const;
    bool initialised() const { return (flags & kInitialised) != 0; }
    const char* instance_name() const override { return name.c_str(); }
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool on) override;
    // The loaded clip; null while it is not.
    AnimationClip* loaded_clip() const;

    // Recomputed per bone by the stack.
    float effective_weight = 1;
    float item_weight = 1;
    Model& owner;
    X4AnimData& clip;
    Name128 name;
    AnimationPlayState play;
    BlenderHeader envelope;
    // Index into the bones' channel masks: 0 body, 3 face.
    int32_t channel = 0;
    uint32_t flags = 0;
    uint64_t pending_starts = 0;
    uint64_t pending_ends = 0;
    uint64_t active_events = 0;
    DynamicArray<int32_t> remap;
    RootMotionState root;
    // Set by the character controller: the pelvis stays at the first frame.
    bool hold_root = false;
    // Names the instance's event sounds ("%08X"); unique for the run.
    uint32_t sound_owner = 0;

private:
    // Position back to the start of the direction of play, frames and root motion unset.
    void rewind();
    void sample_at(int32_t track, int32_t frame_a, int32_t frame_b, double blend, float rate,
                   Transform40& out) const;
    void collect_root_motion(int32_t track, float rate);
    void fire_events(const CurrentTime& time, bool fire_now);
    Skeleton* skeleton() const;
};
