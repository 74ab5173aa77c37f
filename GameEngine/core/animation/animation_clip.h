#pragma once

#include <cstdint>
#include <memory>

#include "core/animation/transform40.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/model/x4_model_format.h"

class DataStream;

// Clips run at 25 frames per second: frame k lies at k / 25 s, and a clip of
// N frames lasts (N - 1) / 25 s.
constexpr int32_t kAnimationFramesPerSecond = 25;

// The keys of one component: values for consecutive frames lie at
// consecutive pool indices from first_value to last_value. A first_value
// below 0 means the component has no keys.
struct KeyChannel {
    int32_t start_frame;  // relative to the track's first frame
    int32_t first_value;
    int32_t last_value;

    bool has_keys() const { return first_value >= 0; }
};

// The keys of one animated bone. In memory scale precedes rotation; the
// file stores rotation first.
struct AnimationTrack {
    KeyChannel position[3];
    KeyChannel scale[3];
    KeyChannel rotation[4];  // quaternion x, y, z, w
    int32_t reserved;
    int32_t first_frame;
    int32_t last_frame;
    Name128 bone_name;
    uint16_t reserved_word;

    // The file form; the bytes read or the first negative result. A name
    // longer than 127 characters is refused.
    int32_t read(DataStream& stream);
};

// A named frame range the playing model reacts to ("footstep", "sound=...").
struct AnimationEvent {
    Name128 name;
    int32_t from;
    int32_t to;
};

// A 176-byte record kept with the clip so the stream stays aligned; nothing
// interprets it.
struct ClipRecord {
    uint8_t bytes[176];
};

// An effect shown on the model while an instance of the clip is set up: the
// same record the model resources carry.
using ParticleAttachment = X4ModelParticle;

// A loaded ".ani4" clip, owned by its repository item.
class AnimationClip : public X4ResourceData {
public:
    // Flag bits: the clip loops by default; a reference speed follows in the
    // file. Bits 1-3 are accepted without meaning; every other bit is invalid.
    static constexpr uint32_t kLoops = 0x1;
    static constexpr uint32_t kReferenceSpeed = 0x1000000;
    static constexpr uint32_t kValidFlags = 0x100000F;

    ~AnimationClip() override;

    // The ".ani4" body; the bytes read or the first negative result. Events
    // outside the clip's frames are clamped into them (logged). Key value
    // indices outside the value pool and counts beyond what remains of the
    // stream refuse the clip (logged, -1).
    int32_t read(DataStream& stream, const char* clip_name);
    // Appends the events of the clip's ".events" text; false only when the
    // text exists but can't be loaded.
    bool read_events_text(const char* clip_name);
    // Appends an event for each line "from..to name" ended by a line feed;
    // lines of another shape are passed over. Names keep 127 characters.
    void append_events_text(const char* text, int32_t size);
    // The pose of the track "root" at frame 0; false (logged) without one.
    bool root_matrix(Matrix4x3& out) const;
    // Frees the six arrays.
    void clear();

    // Index of the bone's track (case-sensitive), -1 when it has none.
    int32_t find_track(const char* bone_name) const;
    bool loops() const { return (flags & kLoops) != 0; }
    bool has_reference_speed() const { return (flags & kReferenceSpeed) != 0; }
    // (N - 1) / 25 seconds.
    float duration() const;

    void release_header() override { clear(); }

    int32_t frame_count = 0;
    uint32_t flags = 0;
    DynamicArray<AnimationTrack> tracks;  // sorted by bone name, byte-wise
    DynamicArray<float> values;
    DynamicArray<ClipRecord> records;
    // The file's events, then those of the ".events" text.
    DynamicArray<AnimationEvent> events;
    DynamicArray<ParticleAttachment> attachments;
    DynamicArray<ParticleAttachment> spare_attachments;
    // The movement speed the clip was made for; meaningful with kReferenceSpeed.
    float reference_speed = 0;
};

// Reads a whole clip, then (when that succeeded) the events of its ".events"
// text. The bytes read, or negative with `out` null; an exception while
// reading is logged and gives -1.
int32_t read_animation_clip(DataStream& stream, const char* clip_name, std::unique_ptr<AnimationClip>& out);

// Each frees the array, reads an i32 count (refused, -1, beyond what remains
// of the stream) and that many records.
int32_t read_clip_record_array(DynamicArray<ClipRecord>& records, DataStream& stream);
int32_t read_event_array(DynamicArray<AnimationEvent>& events, DataStream& stream);

// Samples one track's stepped keys at a clip frame into `pose`. Position and
// scale components without keys keep the caller's values; the rotation
// starts from identity. The track index must be valid.
void sample_bone_keys(const AnimationClip& clip, int32_t track, int32_t frame, Transform40& pose);

// The repository item of one clip; the whole clip is its header, and
// allocating it only marks it allocated.
class X4AnimData : public X4ResourceItem {
public:
    explicit X4AnimData(const char* name);

    // The loaded clip, or null while the header is not loaded.
    AnimationClip* clip() const { return static_cast<AnimationClip*>(entry.data.get()); }
    // The clip, its header loaded on first need; null (logged) when it can't be had.
    AnimationClip* load_clip();

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The clips: items made on first request, kept sorted by name; released at
// loading stage 4 when nobody references them and allocated at stage 10.
class AnimationDataManager
    : public X4ResourceManager<X4AnimData, resource_family(kFamilyAnimData).release_stage,
                               resource_family(kFamilyAnimData).allocation_stage> {};
