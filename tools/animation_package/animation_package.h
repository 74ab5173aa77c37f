#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Animation files for tests, fuzz seeds, benchmarks and the demo: ".ani4"
// clips, their ".events" texts and ".amap" tracker maps, written byte by byte
// (little-endian) from a small description. Any field may hold any value,
// damaged ones included.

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
// opaque records and the reference speed, written in the file's order.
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
    Ani4Writer& track(const std::string& bone, int32_t first_frame = 0, int32_t last_frame = -1);
    // Keys of one component for consecutive frames from start_frame (relative
    // to the track's first frame), appended to the value pool.
    Ani4Writer& keys(AnimationComponent component, int32_t start_frame, const std::vector<float>& keys);
    // A channel written as given, pool indices included.
    Ani4Writer& channel(AnimationComponent component, int32_t start_frame, int32_t first, int32_t last);
    Ani4Writer& value(float v);
    Ani4Writer& event(const std::string& name, int32_t from, int32_t to);
    Ani4Writer& attachment(const Attachment& attachment);
    Ani4Writer& spare_attachment(const Attachment& attachment);
    // An opaque record of 176 bytes, each holding the fill value.
    Ani4Writer& record(uint8_t fill);
    Ani4Writer& reference_speed(float speed);

    std::vector<Track>& tracks() { return tracks_; }
    int32_t frames() const { return frames_; }
    uint32_t flags() const { return flags_; }

    std::string bytes() const;

private:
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
std::string events_text(const std::vector<Ani4Writer::Event>& events);

// One bone of an ".amap" tracker map: channel weights 0..3 and the tracker weight.
struct AmapBone {
    std::string name;
    float weights[5] = {1, 1, 1, 0, 0};
};

// A bone driven by the body channel whose tracker has the weight.
AmapBone amap_tracked(const std::string& name, float tracker_weight);

// The ".amap" bytes: an i32 count, then per bone its zero-filled 128-byte
// name and five f32 weights. Bones are stored sorted byte-wise, as the game
// searches them; `sorted` false keeps the given order.
std::string amap_bytes(std::vector<AmapBone> bones, bool sorted = true);

// The walk of the figure `character_model` (tools/model_package): 26 frames
// (one second), looping; the thighs swing 0.4 radians forward and back about
// z, the hips bob, and "root" moves 1.2 units along x per loop. The left foot
// is down over frames 10..20 (the event "footstep=left").
Ani4Writer character_walk_clip();
// The figure's tracker map: every bone driven by the body channel, the head
// and the spine with trackers.
std::vector<AmapBone> character_tracker_map();
