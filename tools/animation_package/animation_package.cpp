/*
 * Builds animation clips, event texts and tracker maps in memory and serialises them as
 * little-endian byte strings. Calls on an Ani4Writer collect tracks, events, attachments and
 * records in separate lists, while the keys of the tracks share one value pool that channels refer
 * to by index. Nothing is laid out until bytes() walks those lists in file order, so calls for
 * different lists can be mixed freely, but a track must exist before its keys or channels. The
 * walk clip and the tracker map at the end are ready-made samples built with the same pieces.
 */
#include "animation_package/animation_package.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void put_u16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The cast wraps modulo 2^32, so negative values keep their two's complement form: -1 becomes FF
// FF FF FF.
void put_i32(std::string& out, int32_t value) {
    put_u32(out, static_cast<uint32_t>(value));
}

void put_f32(std::string& out, float value) {
    uint32_t bits = 0;
    // Copying the bits avoids a pointer cast that would break the aliasing rules; 1.0f is
    // 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof(bits));
    put_u32(out, bits);
}

// A name of 128 characters or more fills the field without a terminator.
void put_name128(std::string& out, const std::string& name) {
    std::string field = name.substr(0, 128);
    field.resize(128, '\0');
    out += field;
}

// An empty list still writes its zero count. Each entry takes 444 bytes: three 128-byte names and
// fifteen floats.
void put_attachments(std::string& out, const std::vector<Ani4Writer::Attachment>& list) {
    put_u32(out, static_cast<uint32_t>(list.size()));
    for (const Ani4Writer::Attachment& a : list) {
        put_name128(out, a.name);
        put_name128(out, a.particle);
        put_name128(out, a.bone);
        for (float v : a.offset) put_f32(out, v);
        for (float v : a.scale) put_f32(out, v);
    }
}

}  // namespace

Ani4Writer& Ani4Writer::track(const std::string& bone, int32_t first_frame, int32_t last_frame) {
    Track track;
    track.bone = bone;
    track.first_frame = first_frame;
    // Any negative last frame means the clip's last one, so a 26-frame clip gives 25. To store a
    // negative number here, set it through tracks() afterwards.
    track.last_frame = last_frame < 0 ? frames_ - 1 : last_frame;
    tracks_.push_back(track);
    return *this;
}

// Needs an earlier track() call, since back() on an empty list is undefined.
Ani4Writer& Ani4Writer::keys(AnimationComponent component, int32_t start_frame,
                             const std::vector<float>& keys) {
    Channel& channel = tracks_.back().channels[component];
    channel.start_frame = start_frame;
    // The range is taken before the keys are appended, and its end is inclusive. With one value in
    // the pool, 26 keys get 1..26. An empty key list gives a last index one below the first.
    channel.first_value = static_cast<int32_t>(values_.size());
    channel.last_value = channel.first_value + static_cast<int32_t>(keys.size()) - 1;
    values_.insert(values_.end(), keys.begin(), keys.end());
    return *this;
}

Ani4Writer& Ani4Writer::channel(AnimationComponent component, int32_t start_frame, int32_t first,
                                int32_t last) {
    tracks_.back().channels[component] = Channel{start_frame, first, last};
    return *this;
}

// Adds to the pool without any channel pointing at it; channel() can refer to it by index, and
// later keys() ranges start after it.
Ani4Writer& Ani4Writer::value(float v) {
    values_.push_back(v);
    return *this;
}

Ani4Writer& Ani4Writer::event(const std::string& name, int32_t from, int32_t to) {
    events_.push_back(Event{name, from, to});
    return *this;
}

Ani4Writer& Ani4Writer::attachment(const Attachment& attachment) {
    attachments_.push_back(attachment);
    return *this;
}

Ani4Writer& Ani4Writer::spare_attachment(const Attachment& attachment) {
    spares_.push_back(attachment);
    return *this;
}

Ani4Writer& Ani4Writer::record(uint8_t fill) {
    records_.push_back(std::string(176, static_cast<char>(fill)));
    return *this;
}

// Stores the number only. bytes() writes it when the clip was constructed with kReferenceSpeed
// among its flags.
Ani4Writer& Ani4Writer::reference_speed(float speed) {
    speed_ = speed;
    return *this;
}

std::string Ani4Writer::bytes() const {
    std::string out;
    put_i32(out, frames_);
    put_u32(out, flags_);
    put_u32(out, static_cast<uint32_t>(tracks_.size()));
    // In the file a track's rotation comes before its scale.
    static const AnimationComponent kFileOrder[kAnimationComponentCount] = {
        kPositionX, kPositionY, kPositionZ, kRotationX, kRotationY,
        kRotationZ, kRotationW, kScaleX,    kScaleY,    kScaleZ};
    for (const Track& track : tracks_) {
        // Channels are indexed by the enum, whose order differs from the file's, so the loop must
        // go through this table and not count from 0 to 9.
        for (AnimationComponent component : kFileOrder) {
            const Channel& c = track.channels[component];
            put_i32(out, c.start_frame);
            put_i32(out, c.first_value);
            put_i32(out, c.last_value);
        }
        // The reserved fields have no builder call; they stay 0 unless changed through tracks().
        put_i32(out, track.reserved);
        put_i32(out, track.first_frame);
        put_i32(out, track.last_frame);
        put_u16(out, static_cast<uint16_t>(track.bone.size()));
        out += track.bone;
        put_u16(out, track.reserved_word);
    }
    put_u32(out, static_cast<uint32_t>(values_.size()));
    for (float v : values_) put_f32(out, v);
    put_u32(out, static_cast<uint32_t>(records_.size()));
    for (const std::string& record : records_) out += record;
    put_u32(out, static_cast<uint32_t>(events_.size()));
    for (const Event& event : events_) {
        put_name128(out, event.name);
        put_i32(out, event.from);
        put_i32(out, event.to);
    }
    put_attachments(out, attachments_);
    put_attachments(out, spares_);
    // The speed is an optional tail with no count or marker of its own; the flag in the header is
    // the only sign that it is present.
    if (flags_ & kReferenceSpeed) put_f32(out, speed_);
    return out;
}

std::string events_text(const std::vector<Ani4Writer::Event>& events) {
    std::string text;
    for (const Ani4Writer::Event& e : events) {
        // Gives lines such as "10..20 footstep=left".
        text += std::to_string(e.from) + ".." + std::to_string(e.to) + " " + e.name + "\n";
    }
    return text;
}

AmapBone amap_tracked(const std::string& name, float tracker_weight) {
    AmapBone bone;
    bone.name = name;
    bone.weights[4] = tracker_weight;
    return bone;
}

// The list is taken by value so that sorting leaves the caller's copy alone. Each bone takes 148
// bytes after the 4-byte count, so nine bones make 1336.
std::string amap_bytes(std::vector<AmapBone> bones, bool sorted) {
    if (sorted) {
        std::sort(bones.begin(), bones.end(),
                  [](const AmapBone& a, const AmapBone& b) { return a.name < b.name; });
    }
    std::string out;
    put_u32(out, static_cast<uint32_t>(bones.size()));
    for (const AmapBone& bone : bones) {
        put_name128(out, bone.name);
        for (float weight : bone.weights) put_f32(out, weight);
    }
    return out;
}

Ani4Writer character_walk_clip() {
    constexpr int32_t kFrames = 26;
    constexpr float kTwoPi = 6.2831853f;
    std::vector<float> root_x;
    std::vector<float> hips_y;
    std::vector<float> swing_z;
    std::vector<float> swing_w;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        // Dividing by 25 rather than 26 makes the last frame complete the cycle, so its pose
        // matches frame 0 and the loop closes without a jump, apart from the root's travel.
        const float phase = kTwoPi * static_cast<float>(frame) / static_cast<float>(kFrames - 1);
        const float angle = 0.4f * std::sin(phase);
        root_x.push_back(1.2f * static_cast<float>(frame) / static_cast<float>(kFrames - 1));
        // Twice the phase gives two bobs per loop, one for each step, between 0.88 and 0.92.
        hips_y.push_back(0.9f + 0.02f * std::cos(2.0f * phase));
        // A quaternion turning about z holds the sine and cosine of half the angle: at the full
        // 0.4 radians, z is about 0.199 and w about 0.980.
        swing_z.push_back(std::sin(angle / 2));
        swing_w.push_back(std::cos(angle / 2));
    }
    std::vector<float> against_z;
    // Negating z alone reverses the turn, because the cosine is the same for both signs; the right
    // thigh can therefore share swing_w.
    for (float z : swing_z) against_z.push_back(-z);

    Ani4Writer clip(kFrames, Ani4Writer::kLoops);
    // Every track keys all its components, as a sample starts from the
    // identity; one key holds a component still. Tracks are stored sorted by
    // bone name.
    using Keys = std::vector<float>;
    auto track = [&clip](const char* bone, const Keys& x, const Keys& y, const Keys& z,
                         const Keys& rotation_z, const Keys& rotation_w) {
        // track() makes this bone the last track, so the separate statements below still fill it.
        clip.track(bone).keys(kPositionX, 0, x).keys(kPositionY, 0, y).keys(kPositionZ, 0, z);
        clip.keys(kRotationX, 0, {0}).keys(kRotationY, 0, {0}).keys(kRotationZ, 0, rotation_z);
        clip.keys(kRotationW, 0, rotation_w)
            .keys(kScaleX, 0, {1})
            .keys(kScaleY, 0, {1})
            .keys(kScaleZ, 0, {1});
    };
    // The writer keeps tracks in call order and does not sort them, so these calls must themselves
    // follow the name order.
    track("bip01", {0}, hips_y, {0}, {0}, {1});
    track("bip01 l thigh", {0}, {0}, {-0.12f}, swing_z, swing_w);
    track("bip01 r thigh", {0}, {0}, {0.12f}, against_z, swing_w);
    track("root", root_x, {0}, {0}, {0}, {1});
    // Each foot lands a little after it swung furthest forward.
    clip.event("footstep=left", 10, 20);
    clip.event("footstep=right", 23, 25);
    return clip;
}

std::vector<AmapBone> character_tracker_map() {
    std::vector<AmapBone> bones;
    for (const char* name : {"bip01", "bip01 l foot", "bip01 l thigh", "bip01 pelvis", "bip01 r foot",
                             "bip01 r thigh", "root"}) {
        AmapBone bone;
        bone.name = name;
        bones.push_back(bone);
    }
    // These two are appended out of name order; amap_bytes() puts them in place when it sorts,
    // which is its default.
    bones.push_back(amap_tracked("bip01 head", 1.0f));
    bones.push_back(amap_tracked("bip01 spine", 0.5f));
    return bones;
}
