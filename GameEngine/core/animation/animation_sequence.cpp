/*
 * Turns sequence text into a list of animation items bound to their clips, and converts such lists
 * to and from fixed-size binary records. AnimationSequence::parse strips the leading marks, then
 * calls SequenceParser::item with the position the last call returned until the list ends or an
 * item fails. Each item is appended, filled and resolved to a clip on the way, and
 * complete_weights runs last because it needs the finished list. Saving and loading skip the text
 * entirely: store and restore copy the fields, including the duration found when the item was
 * resolved.
 */
#include "core/animation/animation_sequence.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

// The marker line shares the 2048-byte line of its message: a column past it
// gets no marker.
constexpr int32_t kMarkerLimit = 2047;
// A negative column makes report_error leave out the marker line.
constexpr int32_t kNoColumn = -1;
constexpr double kFramesPerSecond = 25.0;

// A tab is not a blank here, so it is treated as part of whatever stands around it.
bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the item list of a sequence text (the text after its prefixes). Every
// position counts from the list's first character.
class SequenceParser {
public:
    // Text and sequence are only referred to, so both must outlive the parser. The length bounds
    // the reads, apart from the error report, which prints the text as a terminated string.
    SequenceParser(const char* text, int32_t length, AnimationSequence& sequence)
        : s_(text), n_(length), sequence_(sequence) {}

    // The position after the item's ']', -1 when the list ends first, 0 on an error.
    int32_t item(int32_t p);

private:
    bool at_end(int32_t p) const { return p >= n_; }
    // Past the end this gives a zero character, which lets number_starts look one character ahead
    // without a bounds check of its own.
    char at(int32_t p) const { return p < n_ ? s_[p] : '\0'; }
    int32_t skip_blanks(int32_t p) const {
        while (p < n_ && is_blank(s_[p])) ++p;
        return p;
    }
    // A number starts here: a digit, or 'x' before a digit (or before '*' where allowed).
    bool number_starts(int32_t p, bool random_allowed) const {
        if (is_digit(at(p))) return true;
        if (at(p) != 'x') return false;
        return is_digit(at(p + 1)) || (random_allowed && at(p + 1) == '*');
    }
    // Reads a number at p; p then stands on the next non-blank character.
    // "x" marks it relative, and "x*" is -1 at once.
    bool read_number(int32_t& p, double& value, bool& relative) const;
    // Reads a name up to a space or ']'; p then stands on the next non-blank character.
    bool read_name(int32_t& p, std::string& name) const;

    // Reports an error of the list at a column (kNoColumn for none); false.
    bool fail(int32_t column, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    const char* s_;
    int32_t n_;
    AnimationSequence& sequence_;
};

// The false it returns turns into 0 where item returns it directly, and 0 is item's error
// position.
bool SequenceParser::fail(int32_t column, const char* format, ...) const {
    char message[2048] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // The finished message goes through "%s", so a percent sign from a clip name is not read as a
    // format again.
    AnimationSequence::report_error(s_, column, "%s", message);
    return false;
}

// For "x2.5 ]" this gives value 2.5 with relative set, and p ends on the ']'. Without the 'x' the
// same digits give relative false.
bool SequenceParser::read_number(int32_t& p, double& value, bool& relative) const {
    p = skip_blanks(p);
    if (at_end(p)) return fail(kNoColumn, "Unexpected EOL: Await for float");
    relative = false;
    if (s_[p] == 'x') {
        relative = true;
        ++p;
        if (at(p) == '*') {
            // The -1 is how a random start travels: item passes it on as the start, and init turns
            // a negative start into kRandomStart.
            value = -1;
            ++p;
            return true;
        }
    }
    const int32_t begin = p;
    while (p < n_ && (is_digit(s_[p]) || s_[p] == '.')) ++p;
    // A number may not be the last thing in the list, since a '[' or ']' still has to follow it.
    if (at_end(p)) return fail(n_, "Unexpected EOL: Await for float end");
    // The digits are copied out because the slice has no terminator of its own.
    value = parse_float(std::string(s_ + begin, static_cast<size_t>(p - begin)).c_str());
    p = skip_blanks(p);
    if (at_end(p)) return fail(kNoColumn, "Unexpected EOL");
    return true;
}

// Only a space or ']' ends a name. A comma does not: "[walk ,2]" sets the speed to 2, while
// "[walk,2]" asks for a clip called "walk,2".
bool SequenceParser::read_name(int32_t& p, std::string& name) const {
    p = skip_blanks(p);
    if (at_end(p)) return fail(kNoColumn, "Unexpected EOL at: Await for text");
    const int32_t begin = p;
    while (p < n_ && s_[p] != ' ' && s_[p] != ']') ++p;
    if (at_end(p)) return fail(n_, "Unexpected EOL : Await for text end");
    name.assign(s_ + begin, static_cast<size_t>(p - begin));
    p = skip_blanks(p);
    if (at_end(p)) return fail(kNoColumn, "Unexpected EOL");
    return true;
}

// Reads, in this order: '#', '&', a number, '[', start, name, length, ',' with speed, and ']'; all
// but the name and brackets may be absent. "#0.5[x0.2 walk 3 ,2]" gives a blend period of 0.5 with
// no blend-in, a start at 0.2 of the clip, a length of 3 seconds and speed 2. A success returns at
// least 3, past both brackets, so 0 and -1 stay free for the error and the end of the list.
int32_t SequenceParser::item(int32_t p) {
    p = skip_blanks(p);
    if (at_end(p)) return -1;
    // A lone '&' makes the sequence idle.
    if (s_[p] == '&' && (p + 1 >= n_ || s_[p + 1] == ' ')) {
        sequence_.flags |= AnimationSequence::kIdle;
        p = skip_blanks(p + 1);
        if (at_end(p)) return -1;
    }

    double blend = -1;
    double weight = 1;
    bool no_blend = false;
    bool weighted = false;
    bool relative = false;
    if (s_[p] == '#') {
        p = skip_blanks(p + 1);
        if (at_end(p)) return -1;
        // A number after the '#' still replaces this 0, but no_blend stays set.
        blend = 0;
        no_blend = true;
    }
    if (s_[p] == '&') {
        p = skip_blanks(p + 1);
        if (at_end(p)) return -1;
        weighted = true;
    }
    if (number_starts(p, false)) {
        if (!read_number(p, blend, relative)) return 0;
        if (relative) return fail(p, "[x] prefix not supported for blending period");
    }
    // A weighted item's number is its weight; it blends in with its partner.
    if (weighted) {
        // "&0.3[run]" has weight 0.3 and, for now, blend period 0; complete_weights later copies
        // in the period of the item it plays with.
        weight = blend;
        blend = 0;
    }
    if (s_[p] != '[') return fail(p, "Expected symbol '%c'", '[');
    p = skip_blanks(p + 1);
    if (at_end(p)) return -1;

    uint32_t item_flags = 0;
    double start = 0;
    // A name that begins with a digit, or with 'x' and a digit, is taken for a start here. Writing
    // a start first avoids that: in "[0 3steps]" the name is read as "3steps".
    if (number_starts(p, true)) {
        if (!read_number(p, start, relative)) return 0;
        if (relative) item_flags |= AnimationSequenceItem::kStartFraction;
    }
    std::string name;
    if (!read_name(p, name)) return 0;
    // "[walk]" plays once, "[walk x3]" three times, and "[walk 3]" for three seconds.
    double length = 1;
    if (number_starts(p, false)) {
        if (!read_number(p, length, relative)) return 0;
        if (relative) item_flags |= AnimationSequenceItem::kLengthInPlays;
    } else {
        item_flags |= AnimationSequenceItem::kLengthInPlays;
    }
    double speed = 1;
    if (s_[p] == ',') {
        ++p;
        if (!read_number(p, speed, relative)) return 0;
        if (relative) return fail(p, "[x] prefix not supported for animation speed");
        if (speed <= 0) return fail(p, "speed value must be more than 0");
    }
    if (s_[p] != ']') return fail(p, "Expected symbol '%c'", ']');

    // The item is appended empty and filled in place, so each failure after this point has to take
    // it out again.
    if (!sequence_.items.append(AnimationSequenceItem())) {
        return fail(kNoColumn, "Can't add animation [%s] to the sequence: out of memory", name.c_str());
    }
    // The '-' marks reversed play and is not part of the clip's name, so it has to go before init
    // looks the clip up.
    if (!name.empty() && name[0] == '-') {
        item_flags |= AnimationSequenceItem::kReversed;
        name.erase(0, 1);
    }
    // A missing number gives a period of 1. An explicit 0, or a '#' alone, is not negative and
    // stays 0.
    if (blend < 0) blend = 1.0;
    // The reference is taken after the append, which may have moved the array.
    AnimationSequenceItem& added = sequence_.items[sequence_.items.count() - 1];
    // A clip of one frame has no duration to play: refused without a message of its own.
    if (!added.init(name.c_str(), item_flags, start, length, speed, weight, blend, no_blend) ||
        added.duration == 0) {
        sequence_.items.remove_at(sequence_.items.count() - 1);
        return 0;
    }
    return p + 1;
}

// Gives each item that leads blended partners the weight they leave, and the
// partners its blend period. False (logged, the sequence emptied) when the
// partners' weights sum above 1.
bool complete_weights(AnimationSequence& sequence) {
    // Walking backwards meets the partners before the item that leads them. For "[a] &0.3[b]
    // &0.2[c]" the sum reaches 0.5 at b, then a gets weight 1 - 0.5 = 0.5, and b and c take a's
    // blend period.
    DynamicArray<AnimationSequenceItem>& items = sequence.items;
    double sum = 0;
    for (int32_t i = items.count() - 1; i >= 0; --i) {
        AnimationSequenceItem& item = items[i];
        if (item.flags & AnimationSequenceItem::kBlended) {
            sum += item.weight;
            continue;
        }
        // An item without partners keeps the weight it was parsed with.
        if (sum == 0) continue;
        // A sum of exactly 1 passes and leaves the leading item with weight 0.
        if (sum > 1) {
            log_error("Invalid blending weights SUM for animation [%s], now=%f", item.name.c_str(), sum);
            sequence.clear();
            return false;
        }
        item.weight = 1 - sum;
        for (int32_t j = i + 1; j < items.count() && (items[j].flags & AnimationSequenceItem::kBlended); ++j)
            items[j].blend_period = item.blend_period;
        // The next group further to the front starts its own sum.
        sum = 0;
    }
    return true;
}

// Field offsets of the stored item.
constexpr int32_t kFlagsAt = 0;
// The name field is 128 bytes, which puts the padding at 4 + 128 = 132. The padding brings the
// first double to 136, a multiple of 8, and six doubles from there end at 136 + 48 = 184, the
// stored size.
constexpr int32_t kNameAt = 4;
constexpr int32_t kPaddingAt = 132;
constexpr int32_t kDurationAt = 136;

// Copying bytes works at offsets that may not be aligned for T. The value keeps the byte order of
// the machine.
template <class T>
void put(char* bytes, int32_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof(T));
}

template <class T>
T get(const char* bytes, int32_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

}  // namespace

// ---- AnimationSequenceItem

bool AnimationSequenceItem::init(const char* clip_name, uint32_t item_flags, double start_at,
                                 double length_value, double speed_value, double weight_value, double blend,
                                 bool no_blend) {
    flags = item_flags;
    // The random start is settled first and leaves start at 0, so a reversed item with a random
    // start also passes through the reversed case below and ends with start 1.
    start = start_at;
    if (start < 0) {
        flags |= kRandomStart;
        start = 0;
    }
    if (weight_value < 1) flags |= kBlended;
    if (no_blend) flags |= kNoBlendIn;
    // A reversed item starts at its end.
    if ((flags & kReversed) && start == 0) {
        start = 1.0;
        flags |= kStartFraction;
    }
    name.assign(clip_name);
    length = length_value;
    speed = speed_value;
    weight = weight_value;
    blend_period = blend;
    // Comes last because it looks the clip up by the name set above and adjusts the flags.
    return resolve();
}

bool AnimationSequenceItem::resolve() {
    AnimationCore* core = AnimationCore::instance();
    // Without an animation core there is no data, and so no clip, which ends in the logged failure
    // below.
    X4AnimData* data = core ? core->animations().find_or_create(name.c_str()) : nullptr;
    // The header is loaded at most once, and a file already marked unavailable is not tried again
    // for each item that names it.
    if (data && !data->entry.has(kResourceHeaderLoaded) && !data->entry.has(kResourceUnavailable))
        data->load_header();
    const AnimationClip* clip = data ? data->clip() : nullptr;
    if (!clip)
        return log_system_error("Animation stack compiler: Can't load animation [%s] data", name.c_str());
    // Frames bound the intervals between them: 26 frames last 25 / 25 = 1 second, and a single
    // frame lasts 0, which the parser refuses.
    duration = (clip->frame_count - 1) / kFramesPerSecond;
    if (clip->loops()) {
        flags |= kClipLoops;
    } else {
        // Clearing matters when an item is resolved again, as its flag may come from an earlier
        // clip or a stored record.
        flags &= ~kClipLoops;
    }
    return true;
}

void AnimationSequenceItem::store(char (&bytes)[kStoredSize]) const {
    // Zeroing first fixes the bytes after the name, so equal items give equal records.
    std::memset(bytes, 0, sizeof(bytes));
    put(bytes, kFlagsAt, flags);
    std::memcpy(bytes + kNameAt, name.c_str(), name.length());
    put(bytes, kPaddingAt, uint32_t{0});
    // restore lists the same six fields in the same order; the position in the list decides the
    // offset, so the two lists must change together.
    const double values[] = {duration, blend_period, start, length, speed, weight};
    for (int32_t i = 0; i < 6; ++i) put(bytes, kDurationAt + 8 * i, values[i]);
}

// Takes the duration and looping flag as stored and does not look the clip up; resolve does that.
void AnimationSequenceItem::restore(const char (&bytes)[kStoredSize]) {
    flags = get<uint32_t>(bytes, kFlagsAt);
    // The stored field may lack its terminator: the name is cut at 127 characters.
    char stored[Name128::kCapacity] = {};
    // The last byte of the zeroed buffer is left alone and so serves as the terminator.
    std::memcpy(stored, bytes + kNameAt, Name128::kCapacity - 1);
    name.assign(stored);
    double* values[] = {&duration, &blend_period, &start, &length, &speed, &weight};
    for (int32_t i = 0; i < 6; ++i) *values[i] = get<double>(bytes, kDurationAt + 8 * i);
}

// ---- AnimationSequence

bool AnimationSequence::parse(const char* text) {
    if (!text || !*text) return log_system_error("Expected animation sequence, but found empty string");
    // The cap keeps the length, and each position counted from it, within an int32_t.
    const int32_t length = static_cast<int32_t>(strnlen(text, INT32_MAX - 1));
    int32_t p = 0;
    while (p < length && text[p] == ' ') ++p;
    // The order is fixed: "^ *[a]" is accepted, while in "*^[a]" the '^' reaches the item parser,
    // which expects a '['.
    if (text[p] == '^') {
        flags |= kCaret;
        ++p;
    }
    while (p < length && text[p] == ' ') ++p;
    bool loop = false;
    if (text[p] == '*') {
        loop = true;
        ++p;
    }
    // Error columns count from here, so the marker lines up with the list that report_error
    // prints, not with the full text.
    const char* list = text + p;
    SequenceParser parser(list, length - p, *this);
    for (int32_t position = 0;;) {
        position = parser.item(position);
        if (position == -1) break;
        if (position == 0) return false;
    }
    // Setting the flag after init leaves the item's start value in place;
    // AnimationStack::append_item replaces it with a random position when it sees the flag.
    if (loop && items.count() > 0) items[0].flags |= AnimationSequenceItem::kRandomStart;
    if (!complete_weights(*this)) return false;
    // An idle mark on a single item is dropped with a message, and the parse still succeeds.
    if (items.count() == 1 && (flags & kIdle)) {
        log_error("IDLE NOT VALID FOR SINGLE ANIMATION: {%s}", list);
        flags &= ~kIdle;
    }
    return true;
}

int32_t AnimationSequence::parse_item(const char* text, AnimationSequence& sequence, int32_t position) {
    if (!text) return -1;
    // Each call builds its own parser, so the position is the only thing a caller carries from one
    // item to the next.
    SequenceParser parser(text, static_cast<int32_t>(strnlen(text, INT32_MAX - 1)), sequence);
    return parser.item(position);
}

void AnimationSequence::report_error(const char* text, int32_t column, const char* format, ...) {
    char message[2048] = {};
    va_list args;
    va_start(args, format);
    if (format) std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    log_system_error("%s", message);
    log_message("%s", text_or_empty(text));
    if (column < 0 || column >= kMarkerLimit) return;
    // Column 3 gives three spaces and then the mark, under the fourth character of the list.
    std::string marker(static_cast<size_t>(column), ' ');
    marker += '^';
    log_message("%s", marker.c_str());
}

void AnimationSequence::clear() {
    items.free();
}

bool AnimationSequence::copy_from(const AnimationSequence& other) {
    flags = other.flags;
    // The own items go before the copy, so the other must be a different sequence;
    // AnimationStack::append_sequence tests for that before it calls.
    items.free();
    if (!items.resize_exact(other.items.count())) return false;
    for (int32_t i = 0; i < other.items.count(); ++i) items[i] = other.items[i];
    return true;
}

int32_t AnimationSequence::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, flags))) return total;
    // The result needs no check here, since a failure already shows as a negative total.
    add_count(total, write_sequence_items(stream, items));
    return total;
}

int32_t AnimationSequence::load(DataStream& stream) {
    items.free();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, flags))) return total;
    add_count(total, read_sequence_items(stream, items));
    return total;
}

int32_t write_sequence_items(DataStream& stream, const DynamicArray<AnimationSequenceItem>& items) {
    int32_t total = 0;
    // An empty list is stored as its count alone, and the reader stops at the same point.
    if (!add_count(total, write_value(stream, items.count())) || items.count() == 0) return total;
    // The records are gathered into one buffer so that the stream sees a single write.
    std::vector<char> bytes(static_cast<size_t>(items.count()) * AnimationSequenceItem::kStoredSize);
    for (int32_t i = 0; i < items.count(); ++i) {
        char stored[AnimationSequenceItem::kStoredSize];
        items[i].store(stored);
        std::memcpy(bytes.data() + static_cast<size_t>(i) * sizeof(stored), stored, sizeof(stored));
    }
    add_count(total, stream.write(bytes.data(), static_cast<int32_t>(bytes.size())));
    return total;
}

int32_t read_sequence_items(DataStream& stream, DynamicArray<AnimationSequenceItem>& items) {
    items.free();
    int32_t count = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    const int32_t left = stream.remaining();
    // With 400 bytes left at most 400 / 184 = 2 items are accepted. The same bound keeps the
    // multiplication for the size below from overflowing.
    if (count < 0 || count > left / AnimationSequenceItem::kStoredSize) {
        log_error("Animation sequence: %i stored items don't fit in the %i bytes left", count, left);
        return -1;
    }
    if (count == 0) return total;
    // An array that cannot be had stays empty, and its items are not read.
    if (!items.resize_exact(count)) return total;
    const int32_t size = count * AnimationSequenceItem::kStoredSize;
    std::vector<char> bytes(static_cast<size_t>(size));
    const int32_t got = stream.read(bytes.data(), size);
    // A short read counts as a failure even when the stream reports no error, and the zeroed items
    // are freed so that none is taken for a stored one.
    if (got != size) {
        items.free();
        return got < 0 ? got : -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        char stored[AnimationSequenceItem::kStoredSize];
        std::memcpy(stored, bytes.data() + static_cast<size_t>(i) * sizeof(stored), sizeof(stored));
        items[i].restore(stored);
    }
    return total + got;
}
