/*
 * Reads animation clips from a stream and samples their keys. A clip keeps its key values in one
 * shared pool, and each of a track's ten channels names a range of that pool, so the ranges are
 * checked once at load and sampling indexes without further tests. X4AnimData loads its clip on
 * first demand through read_animation_clip(), which reads the binary data and then adds events
 * from an optional text file. Sampling picks the stored value of a whole frame and does not
 * interpolate.
 */
#include "core/animation/animation_clip.h"

#include <cstdlib>
#include <cstring>

#include "core/foundation/containers.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/scene/stored_names.h"

namespace {

// Three 4-byte fields: a start frame and the first and last index into the value pool. The
// smallest track below therefore comes to 120 + 12 + 4 = 136 bytes.
constexpr int32_t kChannelBytes = 12;
constexpr int32_t kEventBytes = 136;
// The smallest stored track: ten channels, three words, an empty name and its two length words.
constexpr int32_t kMinTrackBytes = 10 * kChannelBytes + 3 * 4 + 2 + 2;

int32_t read_channel(DataStream& stream, KeyChannel& channel) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, channel.start_frame))) return total;
    if (!add_count(total, read_value(stream, channel.first_value))) return total;
    add_count(total, read_value(stream, channel.last_value));
    return total;
}

int32_t read_channels(DataStream& stream, KeyChannel* channels, int32_t count) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!add_count(total, read_channel(stream, channels[i]))) return total;
    }
    return total;
}

// A count of fixed-size records, then the records in one read.
template <class T>
int32_t read_record_array(DynamicArray<T>& array, DataStream& stream, int32_t record_bytes,
                          const char* what) {
    // Freed first, so a stored count of 0 leaves the array empty instead of keeping old records.
    array.free();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, record_bytes, what))) return total;
    if (count == 0) return total;
    if (!array.resize_exact(count)) {
        log_error("Can't read %s records: no memory for %i of them", what, count);
        return -1;
    }
    const int32_t bytes = count * record_bytes;
    // The bytes land directly in the elements, so T must have exactly the stored layout and
    // record_bytes must equal its size.
    const int32_t got = stream.read(array.data(), bytes);
    if (got < 0) return got;
    if (got != bytes) return -1;
    return total + got;
}

int32_t read_value_pool(DynamicArray<float>& values, DataStream& stream) {
    return read_record_array(values, stream, static_cast<int32_t>(sizeof(float)), "animation key value");
}

// Every keyed channel must index the pool, or sampling would read outside it.
bool check_value_indices(const AnimationClip& clip, const char* clip_name) {
    // Indices run from 0 to count - 1: with 100 stored values a last_value of 100 is refused.
    // Channels without keys are skipped, as sample_bone_keys() skips them too.
    const int32_t count = clip.values.count();
    auto inside = [count](const KeyChannel* channels, int32_t n, const KeyChannel*& bad) {
        for (int32_t i = 0; i < n; ++i) {
            const KeyChannel& c = channels[i];
            if (!c.has_keys()) continue;
            if (c.first_value >= count || c.last_value < 0 || c.last_value >= count) {
                bad = &c;
                return false;
            }
        }
        return true;
    };
    for (const AnimationTrack& track : clip.tracks) {
        const KeyChannel* bad = nullptr;
        // Stops at the first group that fails, so bad points to the channel the message below
        // reports.
        if (inside(track.position, 3, bad) && inside(track.scale, 3, bad) && inside(track.rotation, 4, bad))
            continue;
        return log_error("Invalid animation [%s] bone [%s] keys: values %i..%i outside the %i stored values",
                         clip_name, track.bone_name.c_str(), bad->first_value, bad->last_value, count);
    }
    return true;
}

// An event outside the clip is moved to the nearest frame and logged, but does not make the clip
// fail. With a last frame of 29, 35 becomes 29 and -2 becomes 0. The message comes before the
// assignment because it shows the old value.
void clamp_event_frame(int32_t& value, const char* clip_name, int32_t index, const AnimationEvent& event,
                       const char* which, int32_t last_frame) {
    int32_t clamped = value;
    if (clamped < 0) clamped = 0;
    if (clamped > last_frame) clamped = last_frame;
    if (clamped == value) return;
    log_error(
        "Invalid animation event range [%s][%i:%s] range: %s=%i, but must be in range [0..%i]. Changed to %i",
        clip_name, index, event.name.c_str(), which, value, last_frame, clamped);
    value = clamped;
}

// The leading digits as a number; a run too long for 32 bits stops at its largest value.
int32_t decimal_value(const char* digits) {
    // The limit is tested after each digit, so the 64-bit value stays far from overflow however
    // long the run is.
    int64_t value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        value = value * 10 + (*digits - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// Reads one event per line with a small state machine. "12..40 step left" gives the event "step
// left" from 12 to 40: digits, two points, digits, exactly one blank, then the name, which may
// itself contain blanks. A line that departs from this is skipped without a message up to its
// '\n'. The events are added to those already in the clip.
void AnimationClip::append_events_text(const char* text, int32_t size) {
    enum State { kLineStart, kFrom, kFirstPoint, kSecondPoint, kTo, kBlank, kName, kInvalid };
    State state = kLineStart;
    int32_t from_at = 0;
    int32_t to_at = 0;
    int32_t name_at = 0;
    int32_t name_end = 0;
    auto digit = [](signed char c) { return c >= '0' && c <= '9'; };
    for (int32_t i = 0; i < size; ++i) {
        // Signed, as the format has it: a byte of 0x80 or more is below the blank.
        const signed char c = static_cast<signed char>(text[i]);
        if (c == '\n') {
            // An event is added only when its '\n' arrives, so the text must end its last line
            // with one.
            if (state == kName) {
                // No control character ended the name, so it runs up to the '\n'.
                if (name_end < name_at) name_end = i;
                AnimationEvent event{};
                event.name.assign(std::string(text + name_at, static_cast<size_t>(name_end - name_at)));
                // No length is needed: the states have ensured that the first number is followed
                // by a '.' and the second by a blank, and decimal_value() stops there.
                event.from = decimal_value(text + from_at);
                event.to = decimal_value(text + to_at);
                if (!events.append(event)) log_error("Can't add animation event [%s]", event.name.c_str());
            }
            state = kLineStart;
            continue;
        }
        switch (state) {
            case kLineStart:
                from_at = i;
                state = digit(c) ? kFrom : kInvalid;
                break;
            case kFrom:
                if (c == '.') {
                    state = kFirstPoint;
                } else if (!digit(c)) {
                    state = kInvalid;
                }
                break;
            case kFirstPoint:
                state = c == '.' ? kSecondPoint : kInvalid;
                break;
            case kSecondPoint:
                to_at = i;
                state = digit(c) ? kTo : kInvalid;
                break;
            case kTo:
                if (c == ' ') {
                    state = kBlank;
                } else if (!digit(c)) {
                    state = kInvalid;
                }
                break;
            case kBlank:
                name_at = i;
                // A value below name_at means that the end of the name has not been seen yet.
                name_end = -1;
                // A second blank is refused here, so a name cannot begin with one.
                state = c > ' ' ? kName : kInvalid;
                break;
            case kName:
                // The first byte below the blank ends the name, and later ones do not move the
                // end. In a file with "\r\n" line ends this keeps the '\r' out of the name.
                if (c < ' ' && name_end < name_at) name_end = i;
                break;
            case kInvalid:
                break;
        }
    }
}

// ---- AnimationTrack

int32_t AnimationTrack::read(DataStream& stream) {
    // Rotation comes before scale in the stream. This order has to stay as stored, although the
    // check and the sampling take scale first.
    int32_t total = 0;
    if (!add_count(total, read_channels(stream, position, 3))) return total;
    if (!add_count(total, read_channels(stream, rotation, 4))) return total;
    if (!add_count(total, read_channels(stream, scale, 3))) return total;
    if (!add_count(total, read_value(stream, reserved))) return total;
    if (!add_count(total, read_value(stream, first_frame))) return total;
    if (!add_count(total, read_value(stream, last_frame))) return total;
    if (!add_count(total, read_name16(stream, bone_name, "animation bone"))) return total;
    add_count(total, read_value(stream, reserved_word));
    return total;
}

// ---- AnimationClip

AnimationClip::~AnimationClip() = default;

int32_t AnimationClip::read(DataStream& stream, const char* clip_name) {
    const char* name = clip_name ? clip_name : "";
    int32_t total = 0;
    if (!add_count(total, read_value(stream, frame_count))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    // log_error() does not supply the negative count a failed read must return, so the comma
    // expression makes the result -1.
    if ((flags & ~kValidFlags) != 0)
        return log_error("Animation flags format invalid. Please re-export this animation"), -1;
    // At least one frame is required, because the events are later clamped to 0..frame_count - 1,
    // which would be an empty range for 0 frames.
    if (frame_count < 1) return log_error("Invalid animation [%s]: %i frames", name, frame_count), -1;

    int32_t track_count = 0;
    if (!add_count(total, read_item_count(stream, track_count, kMinTrackBytes, "animation track")))
        return total;
    tracks.free();
    if (!tracks.resize_exact(track_count))
        return log_error("Can't read animation [%s]: no memory for %i tracks", name, track_count), -1;
    for (AnimationTrack& track : tracks) {
        if (!add_count(total, track.read(stream))) return total;
    }
    if (!add_count(total, read_value_pool(values, stream))) return total;
    // Possible only now that both the tracks and the pool are read, and needed before the clip is
    // sampled.
    if (!check_value_indices(*this, name)) return -1;
    if (!add_count(total, read_clip_record_array(records, stream))) return total;
    if (!add_count(total, read_event_array(events, stream))) return total;
    if (!add_count(total, read_particle_attachments(attachments, stream))) return total;
    if (!add_count(total, read_particle_attachments(spare_attachments, stream))) return total;

    for (int32_t i = 0; i < events.count(); ++i) {
        AnimationEvent& event = events[i];
        clamp_event_frame(event.from, name, i, event, "from", frame_count - 1);
        clamp_event_frame(event.to, name, i, event, "to", frame_count - 1);
    }
    // The speed is the last item of the stream and is present only when the clip says so. Reading
    // it without that test would run into whatever follows.
    if (has_reference_speed() && !add_count(total, read_value(stream, reference_speed))) return total;
    return total;
}

bool AnimationClip::read_events_text(const char* clip_name) {
    FileResources* resources = FileResources::instance();
    // The text file is optional: none in the database counts as success. One that is listed but
    // cannot be loaded returns false, and the whole clip is then refused.
    if (!resources || !clip_name || !resources->database().find(".events", clip_name, "")) return true;
    MemoryStream text;
    if (!resources->load_by_name("", text, ".events", clip_name)) return false;
    append_events_text(reinterpret_cast<const char*>(text.buffer()), text.size());
    return true;
}

bool AnimationClip::root_matrix(Matrix4x3& out) const {
    const int32_t root = find_track("root");
    if (root < 0) return log_error("Required root bone for animation");
    // Starts from identity, so position and scale components without keys keep their identity
    // values at frame 0.
    Transform40 pose = transform40_identity();
    sample_bone_keys(*this, root, 0, pose);
    transform40_to_matrix(pose, out);
    return true;
}

// Frees the arrays only; frame_count, flags and reference_speed keep their values.
void AnimationClip::clear() {
    tracks.free();
    values.free();
    records.free();
    events.free();
    attachments.free();
    spare_attachments.free();
}

int32_t AnimationClip::find_track(const char* bone_name) const {
    if (!bone_name) return -1;
    // The search relies on tracks in bone name order. read() does not sort them, so they must be
    // stored that way.
    return find_sorted_name(tracks, bone_name,
                            [](const AnimationTrack& track) { return track.bone_name.c_str(); });
}

float AnimationClip::duration() const {
    // Frames mark points in time, so the length is the number of gaps between them: 31 frames span
    // 30 gaps, and a single frame lasts 0.
    return frame_count > 1 ? static_cast<float>(frame_count - 1) / kAnimationFramesPerSecond : 0.0f;
}

// ---- readers

int32_t read_animation_clip(DataStream& stream, const char* clip_name, std::unique_ptr<AnimationClip>& out) {
    // Emptied first and filled only after both reads succeed, so a caller sees either a complete
    // clip or null. Exceptions from the reading also end as a logged -1.
    out.reset();
    try {
        auto clip = std::make_unique<AnimationClip>();
        const int32_t read = clip->read(stream, clip_name);
        if (read < 0) return read;
        // Must follow read(), which replaces the events array and would discard events added from
        // the text before it.
        if (!clip->read_events_text(clip_name)) return -1;
        out = std::move(clip);
        return read;
    } catch (...) {
        log_error("Invalid animation file [%s] data format. please re-export this animation",
                  clip_name ? clip_name : "");
        return -1;
    }
}

int32_t read_clip_record_array(DynamicArray<ClipRecord>& records, DataStream& stream) {
    return read_record_array(records, stream, static_cast<int32_t>(sizeof(ClipRecord)), "animation clip");
}

int32_t read_event_array(DynamicArray<AnimationEvent>& events, DataStream& stream) {
    static_assert(sizeof(AnimationEvent) == kEventBytes, "events are read as stored");
    const int32_t read = read_record_array(events, stream, kEventBytes, "animation event");
    // A stored name may fill its whole field; it keeps 127 characters.
    for (AnimationEvent& event : events) event.name.data()[Name128::kCapacity - 1] = '\0';
    return read;
}

// ---- sampling

void sample_bone_keys(const AnimationClip& clip, int32_t track_index, int32_t frame, Transform40& pose) {
    const AnimationTrack& track = clip.tracks[track_index];
    // Wide arithmetic: the stored frames may lie anywhere in 32 bits.
    int64_t local = static_cast<int64_t>(frame) - track.first_frame;
    // The frame is held inside the track and made relative to its start. In a track from 10 to 40,
    // frame 5 gives 0 and frame 50 gives 30.
    if (frame < track.first_frame) local = 0;
    if (frame > track.last_frame) local = static_cast<int64_t>(track.last_frame) - track.first_frame;

    auto sample = [&](const KeyChannel& channel, float& component) {
        if (!channel.has_keys()) return;
        // Before its start frame a channel holds its first value, after its end the last one. With
        // start 3 and the values 200..205, local frame 5 reads 202, frame 1 reads 200 and frame 20
        // reads 205. Equal first and last indices make a constant.
        const int64_t d = local - channel.start_frame;
        int64_t index = channel.first_value + d;
        if (d < 0) index = channel.first_value;
        if (d > static_cast<int64_t>(channel.last_value) - channel.first_value) index = channel.last_value;
        component = clip.values[static_cast<int32_t>(index)];
    };
    // Rotation is reset to identity before sampling, while position and scale components without
    // keys keep what the caller put in the pose. Callers must therefore fill in those two first.
    pose.rotation = Quaternion{0, 0, 0, 1};
    sample(track.position[0], pose.position.x);
    sample(track.position[1], pose.position.y);
    sample(track.position[2], pose.position.z);
    sample(track.scale[0], pose.scale.x);
    sample(track.scale[1], pose.scale.y);
    sample(track.scale[2], pose.scale.z);
    sample(track.rotation[0], pose.rotation.x);
    sample(track.rotation[1], pose.rotation.y);
    sample(track.rotation[2], pose.rotation.z);
    sample(track.rotation[3], pose.rotation.w);
}

// ---- X4AnimData

X4AnimData::X4AnimData(const char* name)
    : X4ResourceItem(resource_family(kFamilyAnimData).descriptor, name) {}

AnimationClip* X4AnimData::load_clip() {
    // The header read brings in the whole clip, so a loaded header means that no further reading
    // is needed.
    if (!entry.has(kResourceHeaderLoaded) && !load_header()) return nullptr;
    return clip();
}

int32_t X4AnimData::read_header(MemoryStream& stream) {
    std::unique_ptr<AnimationClip> clip;
    const int32_t read = read_animation_clip(stream, name(), clip);
    // Ownership passes to the entry only on success; a failed read leaves the entry's data
    // untouched.
    if (read >= 0) entry.data = std::move(clip);
    return read;
}
