#pragma once

// Header only: the fuzz targets take their seeds from it too.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/byte_writer.h"

// The components of a track in their in-memory order: position x, y, z,
// scale x, y, z, rotation x, y, z, w.
enum AnimationComponent : int32_t {
    kPositionX,
    kPositionY,
    kPositionZ,
    kScaleX,
    kScaleY,
    kScaleZ,
    kRotationX,
    kRotationY,
    kRotationZ,
    kRotationW,
    kAnimationComponentCount
};

// Builds ".ani4" clips: tracks with their keys, events, particle attachments,
// opaque records and the reference speed, written in the file's order. Any
// field may hold any value, damaged ones included.
//
//     Ani4Writer clip(26, Ani4Writer::kLoops);
//     clip.track("root").keys(kPositionZ, 0, {0.0f, 0.1f, 0.2f});
//     clip.event("footstep", 10, 20);
//     std::string bytes = clip.bytes();
class Ani4Writer {
public:
    static constexpr uint32_t kLoops = 0x1;
    static constexpr uint32_t kReferenceSpeed = 0x1000000;

    struct Channel {
        int32_t start_frame = 0;
        int32_t first_value = -1;
        int32_t last_value = -1;
    };
    struct Track {
        std::string bone;
        int32_t first_frame = 0;
        int32_t last_frame = 0;
        int32_t reserved = 0;
        uint16_t reserved_word = 0;
        Channel channels[kAnimationComponentCount];
    };
    struct Attachment {
        std::string name;
        std::string particle;
        std::string bone;
        float offset[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        float scale[3] = {1, 1, 1};
    };
    struct Event {
        std::string name;
        int32_t from;
        int32_t to;
    };

    explicit Ani4Writer(int32_t frames, uint32_t flags = 0) : frames_(frames), flags_(flags) {}

    // A new track covering frames first .. last (the whole clip by default);
    // the calls below fill the last one added.
    Ani4Writer& track(const std::string& bone, int32_t first_frame = 0, int32_t last_frame = -1) {
        Track track;
        track.bone = bone;
        track.first_frame = first_frame;
        track.last_frame = last_frame < 0 ? frames_ - 1 : last_frame;
        tracks_.push_back(track);
        return *this;
    }
    // Keys of one component for consecutive frames from start_frame (relative
    // to the track's first frame), appended to the value pool.
    Ani4Writer& keys(AnimationComponent component, int32_t start_frame, const std::vector<float>& keys) {
        Channel& channel = tracks_.back().channels[component];
        channel.start_frame = start_frame;
        channel.first_value = static_cast<int32_t>(values_.size());
        channel.last_value = channel.first_value + static_cast<int32_t>(keys.size()) - 1;
        values_.insert(values_.end(), keys.begin(), keys.end());
        return *this;
    }
    // A channel written as given, pool indices included.
    Ani4Writer& channel(AnimationComponent component, int32_t start_frame, int32_t first, int32_t last) {
        tracks_.back().channels[component] = Channel{start_frame, first, last};
        return *this;
    }
    Ani4Writer& value(float v) {
        values_.push_back(v);
        return *this;
    }
    Ani4Writer& event(const std::string& name, int32_t from, int32_t to) {
        events_.push_back(Event{name, from, to});
        return *this;
    }
    Ani4Writer& attachment(const Attachment& attachment) {
        attachments_.push_back(attachment);
        return *this;
    }
    Ani4Writer& spare_attachment(const Attachment& attachment) {
        spares_.push_back(attachment);
        return *this;
    }
    // An opaque record of 176 bytes, each holding the fill value.
    Ani4Writer& record(uint8_t fill) {
        records_.push_back(std::string(176, static_cast<char>(fill)));
        return *this;
    }
    Ani4Writer& reference_speed(float speed) {
        speed_ = speed;
        return *this;
    }

    std::vector<Track>& tracks() { return tracks_; }

    std::string bytes() const {
        ByteWriter out;
        out.u32(static_cast<uint32_t>(frames_)).u32(flags_).u32(static_cast<uint32_t>(tracks_.size()));
        static const AnimationComponent kFileOrder[kAnimationComponentCount] = {
            kPositionX, kPositionY, kPositionZ, kRotationX, kRotationY,
            kRotationZ, kRotationW, kScaleX,    kScaleY,    kScaleZ};
        for (const Track& track : tracks_) {
            for (AnimationComponent component : kFileOrder) {
                const Channel& c = track.channels[component];
                out.u32(static_cast<uint32_t>(c.start_frame))
                    .u32(static_cast<uint32_t>(c.first_value))
                    .u32(static_cast<uint32_t>(c.last_value));
            }
            out.u32(static_cast<uint32_t>(track.reserved))
                .u32(static_cast<uint32_t>(track.first_frame))
                .u32(static_cast<uint32_t>(track.last_frame));
            out.u16(static_cast<uint16_t>(track.bone.size())).bytes(track.bone).u16(track.reserved_word);
        }
        out.u32(static_cast<uint32_t>(values_.size()));
        for (float v : values_) f32(out, v);
        out.u32(static_cast<uint32_t>(records_.size()));
        for (const std::string& record : records_) out.bytes(record);
        out.u32(static_cast<uint32_t>(events_.size()));
        for (const Event& event : events_) {
            name128(out, event.name);
            out.u32(static_cast<uint32_t>(event.from)).u32(static_cast<uint32_t>(event.to));
        }
        write_attachments(out, attachments_);
        write_attachments(out, spares_);
        if (flags_ & kReferenceSpeed) f32(out, speed_);
        return out.str();
    }

private:
    static void f32(ByteWriter& out, float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof(bits));
        out.u32(bits);
    }
    // A name of 128 characters or more fills the field without a terminator.
    static void name128(ByteWriter& out, const std::string& name) {
        std::string field = name.substr(0, 128);
        field.resize(128, '\0');
        out.bytes(field);
    }
    static void write_attachments(ByteWriter& out, const std::vector<Attachment>& list) {
        out.u32(static_cast<uint32_t>(list.size()));
        for (const Attachment& a : list) {
            name128(out, a.name);
            name128(out, a.particle);
            name128(out, a.bone);
            for (float v : a.offset) f32(out, v);
            for (float v : a.scale) f32(out, v);
        }
    }

    int32_t frames_;
    uint32_t flags_;
    std::vector<Track> tracks_;
    std::vector<float> values_;
    std::vector<std::string> records_;
    std::vector<Event> events_;
    std::vector<Attachment> attachments_;
    std::vector<Attachment> spares_;
    float speed_ = 0;
};

// A ".events" text: one "from..to name" line per event, each ended by a line feed.
inline std::string events_text(const std::vector<Ani4Writer::Event>& events) {
    std::string text;
    for (const Ani4Writer::Event& e : events) {
        text += std::to_string(e.from) + ".." + std::to_string(e.to) + " " + e.name + "\n";
    }
    return text;
}
