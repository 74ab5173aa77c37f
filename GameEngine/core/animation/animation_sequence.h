#pragma once

#include <cstdint>
#include <type_traits>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class DataStream;

// One animation of a sequence: which clip, from where, for how long, how fast
// and with what weight. Stored as 184 bytes, the same in ".adb" rule files
// and in saves (see kStoredSize).
struct AnimationSequenceItem {
    // `start` is a fraction of the duration, otherwise seconds.
    static constexpr uint32_t kStartFraction = 0x01;
    // `length` counts plays, otherwise seconds.
    static constexpr uint32_t kLengthInPlays = 0x02;
    static constexpr uint32_t kReversed = 0x04;
    // The clip loops by default.
    static constexpr uint32_t kClipLoops = 0x08;
    static constexpr uint32_t kRandomStart = 0x10;
    // Plays together with the nearest earlier item without this flag.
    static constexpr uint32_t kBlended = 0x20;
    static constexpr uint32_t kNoBlendIn = 0x40;

    static constexpr int32_t kStoredSize = 184;

    // Fills the flags and values of a zeroed item as the parser found them and
    // resolves its clip: a negative start means a random start at 0, a weight
    // below 1 blends, and a reversed item without start begins at its end.
    bool init(const char* clip_name, uint32_t item_flags, double start_at, double length_value,
              double speed_value, double weight_value, double blend, bool no_blend);
    // Binds the item to its clip, loading the clip's header when needed: fills
    // the duration and the looping flag. False (logged) without a clip.
    bool resolve();

    // The stored form, field by field.
    void store(char (&bytes)[kStoredSize]) const;
    void restore(const char (&bytes)[kStoredSize]);

    uint32_t flags = 0;
    Name128 name;
    // Seconds of one play: (frames - 1) / 25.
    double duration = 0;
    double blend_period = 0;
    double start = 0;
    double length = 0;
    double speed = 0;
    double weight = 0;
};

// Animations to play in order, as a sequence text lists them.
class AnimationSequence {
public:
    static constexpr uint32_t kIdle = 0x1;
    // The text began with '^'.
    static constexpr uint32_t kCaret = 0x2;

    AnimationSequence() = default;
    AnimationSequence(AnimationSequence&&) noexcept = default;
    AnimationSequence& operator=(AnimationSequence&&) noexcept = default;

    // Appends the items of a text to this sequence, which the caller passes
    // empty. False on any error, after logging it; the items parsed before
    // the error stay, and the caller discards the sequence.
    bool parse(const char* text);
    // Parses the item at a position of the item list (the text after its
    // prefixes): the position after its ']', -1 when the list ends before an
    // item starts, 0 on an error.
    static int32_t parse_item(const char* text, AnimationSequence& sequence, int32_t position);
    // Logs a parse error: the message as a system error, then the item list,
    // then (for a column of 0 or more) a marker under that column.
    static void report_error(const char* text, int32_t column, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Frees the items; the flags stay.
    void clear();
    // Takes the other's flags and a copy of its items; false when the items
    // could not be copied (this sequence then has none).
    bool copy_from(const AnimationSequence& other);

    // The flags, the item count and the items: bytes, or the first negative result.
    int32_t save(DataStream& stream) const;
    // Replaces the flags and items with stored ones; a count that does not fit
    // in what remains is refused (logged, -1, no items).
    int32_t load(DataStream& stream);

    uint32_t flags = 0;
    DynamicArray<AnimationSequenceItem> items;
};

template <>
struct is_byte_movable<AnimationSequence> : std::true_type {};

// The item count and the items, the half of a stored sequence after its flags.
int32_t write_sequence_items(DataStream& stream, const DynamicArray<AnimationSequenceItem>& items);
// Frees the items, then reads a count and that many items. A count that does
// not fit in what remains is refused (logged, -1, no items).
int32_t read_sequence_items(DataStream& stream, DynamicArray<AnimationSequenceItem>& items);
