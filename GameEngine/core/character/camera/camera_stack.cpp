/*
 * Turns a camera command text into a list of shot records, and reads and writes those records as
 * fixed-size binary data. CameraStack::parse() runs one CommandScanner over the text; each shot()
 * call fills one command and returns the position where the next shot starts. Below it, routines
 * for names, numbers and targets pass positions along in the same way, and a -1 travels up through
 * them until parse() drops the whole list. The finite checks at the end work on plain floats and
 * poses, apart from the scanner.
 */
#include "core/character/camera/camera_stack.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

// Field size including the terminator, so assign() keeps at most one character less.
constexpr int32_t kNameField = static_cast<int32_t>(Name128::kCapacity);
// Hundredths of the command texts: zoom, fov, pan, target heights.
constexpr float kHundredth = 0.01f;
// Used when a shake names an axis but no amplitude, as in "$x".
constexpr float kDefaultShakeDegrees = 20.0f;
constexpr const char* kDefaultTargetBone = "bip01 head";
// A target given a bone by name still carries this offset.
constexpr float kBoneTargetOffset = 0.00000001f * kHundredth;

// --- The 724-byte record -----------------------------------------------------

int32_t write_target(DataStream& stream, const CameraTarget& target) {
    // Two name fields and one float: 128 + 128 + 4 = 260 bytes. The order must match
    // read_target().
    int32_t total = 0;
    if (!add_count(total, write_name_field(stream, target.object_name))) return total;
    if (!add_count(total, write_name_field(stream, target.bone_name))) return total;
    add_count(total, write_value(stream, target.offset));
    return total;
}

int32_t read_target(DataStream& stream, CameraTarget& target) {
    int32_t total = 0;
    if (!add_count(total, read_name_field(stream, target.object_name))) return total;
    if (!add_count(total, read_name_field(stream, target.bone_name))) return total;
    add_count(total, read_value(stream, target.offset));
    return total;
}

// --- The command text ----------------------------------------------------------

bool is_blank(char c) {
    // A tab is not a blank here: between commands it is an unexpected symbol, and inside a name it
    // becomes part of the name.
    return c == ' ' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Ends a name and the shot's word.
bool ends_name(char c) {
    return is_blank(c) || c == ']' || c == ':';
}

// One pass over a command text. Positions run from 0 to the text's length;
// every routine answers the position after what it read, or -1 once it has
// reported an error (its position kept for a follow-up report).
class CommandScanner {
public:
    // Keeps the pointer without copying, so the text must be non-null and outlive the scanner.
    // Both callers check for null first.
    explicit CommandScanner(const char* text)
        : text_(text), length_(static_cast<int32_t>(std::strlen(text))) {}

    int32_t length() const { return length_; }

    // [ prefix ] '[' [ duration ] word { command } ']', blanks around the
    // tokens. Blanks alone give the record with its follow flag only.
    int32_t shot(CameraCommand& command, int32_t position) {
        // Set before anything is read, because word() clears it again when the shot's word carries
        // a '.' mark. For example, "b0.5:2[3 !.a z50]" gives screen_blend 1, blend time 0.5, shape
        // 2, duration 3, the word "a" with kApplyToCameras set and kFollowTargets cleared, and a
        // zoom of 0.5.
        command.flags |= CameraCommand::kFollowTargets;
        int32_t p = skip(position);
        if (p >= length_) return length_;
        // Defaults for a shot without a prefix. They also cover a partial one: "0.5:[a]" keeps the
        // shape at 1.
        command.blend_time = 0;
        command.blend_shape = 1;
        command.screen_blend = 0;
        if (at(p) != '[') {
            p = prefix(command, p);
            if (p < 0) return -1;
            p = skip(p);
        }
        if (at(p) != '[') return fail(p, "Await for '[' symbol");
        ++p;
        // A leading number is always the duration, so "[2a]" means two units of length and the
        // word "a". Without a number, command.duration keeps the value it came in with.
        if (number_follows(p)) {
            // Remembered so that the caret marks the start of the number and not the position
            // after it.
            const int32_t length_at = p;
            p = number(p, command.duration);
            if (p < 0) return -1;
            // A shot that ends before it starts would hold the camera for good.
            if (command.duration < 0) return fail(length_at, "Camera shot length must not be negative");
        }
        p = word(command, p);
        // The inner routine has already reported its own error; this adds a second message with
        // the caret at the same place.
        if (p < 0) return fail(error_position_, "Unexpected EOL");
        for (;;) {
            p = skip(p);
            // A shot must be closed by ']', so text that ends between commands is an error and not
            // an implied end.
            if (p >= length_) return fail(p, "Unexpected EOL");
            if (at(p) == ']') break;
            p = shot_command(command, p);
            if (p < 0) return fail(error_position_, "Expected end of camera position word '['");
        }
        // Skipping the blanks after ']' lets trailing ones bring the position to the text's
        // length, which ends the loop in parse() without an extra empty shot.
        return skip(p + 1);
    }

private:
    // Out-of-range positions read as '\0', which matches no digit or token, so lookahead such as
    // at(p + 1) needs no bounds check.
    char at(int32_t p) const { return p >= 0 && p < length_ ? text_[p] : '\0'; }

    // The first position at or after p that is no blank; the length at the end.
    int32_t skip(int32_t p) const {
        while (p < length_ && is_blank(text_[p])) ++p;
        return p;
    }

    // A number has to start with a digit, or with '-' and a digit. A leading point does not count:
    // "z.5" works because number() is called directly, but in "r.5" the point is left over and
    // fails as an unexpected symbol.
    bool number_follows(int32_t p) const { return is_digit(at(p)) || (at(p) == '-' && is_digit(at(p + 1))); }

    // The message, the whole text and a caret under the failing position
    // (under the last character when the text has ended there).
    int32_t fail(int32_t position, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        va_list args;
        va_start(args, format);
        char message[512];
        std::vsnprintf(message, sizeof(message), format, args);
        va_end(args);
        log_error("%s", message);
        log_message("%s", text_);
        // An error at the end of the text goes under its last character: in a text of 10
        // characters, position 10 gives column 9. The clamp below covers an empty text, where this
        // would be -1.
        const int32_t column = position >= 0 && position < length_ ? position : length_ - 1;
        std::string marker(static_cast<size_t>(column > 0 ? column : 0), ' ');
        marker += '^';
        log_message("%s", marker.c_str());
        // Kept for shot(), which reports once more from the same position.
        error_position_ = position;
        return -1;
    }

    // An optional '-' and a run of digits and points, which must be followed
    // by more text. `failure` replaces the messages of the float reader.
    int32_t number(int32_t position, float& value, const char* failure = nullptr) {
        int32_t p = skip(position);
        if (p >= length_) return fail(p, "%s", failure ? failure : "Unexpected EOL: Await for float");
        const int32_t start = p;
        if (at(p) == '-') ++p;
        while (is_digit(at(p)) || at(p) == '.') ++p;
        // A number can't be the last thing in a text, since at least the closing ']' has to
        // follow.
        if (p >= length_) return fail(p, "%s", failure ? failure : "Unexpected EOL: Await for float end");
        const size_t n = static_cast<size_t>(p - start);
        char digits[64];
        // The run is copied because parse_float() takes a terminated string. Up to 63 characters
        // fit the local buffer; longer runs use a std::string.
        if (n < sizeof(digits)) {
            std::memcpy(digits, text_ + start, n);
            digits[n] = '\0';
            value = parse_float(digits);
        } else {
            value = parse_float(std::string(text_ + start, n).c_str());
        }
        return p;
    }

    // An optional number, then an optional ',' with another optional number.
    int32_t number_pair(int32_t position, float& first, float& second) {
        // Numbers left out keep the caller's defaults: "r,10" leaves the yaw at 0 and sets the
        // pitch, and "$x,3" keeps the default amplitude and sets the second value to 3.
        int32_t p = skip(position);
        if (number_follows(p)) {
            p = number(p, first);
            if (p < 0) return -1;
        }
        const int32_t comma = skip(p);
        // Without a comma the position before the blanks is returned; shot() skips them itself.
        if (at(comma) != ',') return p;
        p = skip(comma + 1);
        if (number_follows(p)) return number(p, second);
        return p;
    }

    // A name up to the next blank, ']' or ':'; `start` gets where it begins.
    int32_t name(int32_t position, int32_t& start, bool may_be_empty) {
        int32_t p = skip(position);
        if (p >= length_) return fail(p, "Unexpected EOL at %i: Await for text", -1);
        start = p;
        while (p < length_ && !ends_name(text_[p])) ++p;
        // A name must be ended by a blank, ']' or ':', so running into the end of the text is an
        // error even after valid characters.
        if (p >= length_) return fail(p, "Unexpected EOL : Await for text end");
        if (p == start && !may_be_empty) return fail(p, "Unexpected EOL at %i: Await for text", p);
        return p;
    }

    void assign(Name128& out, int32_t start, int32_t end) const {
        char field[kNameField];
        // Longer names are cut to the field without a report; the returned position still lies
        // after the full name in the text.
        const int32_t n = end - start < kNameField - 1 ? end - start : kNameField - 1;
        std::memcpy(field, text_ + start, static_cast<size_t>(n));
        field[n] = '\0';
        out.assign(field);
    }

    // [ 'b' ] blend-time [ ':' [ blend-shape ] ]
    int32_t prefix(CameraCommand& command, int32_t position) {
        int32_t p = position;
        // Anything else goes straight to number(), because the blend time is the one part a prefix
        // can't leave out.
        if (at(p) == 'b') {
            command.screen_blend = 1;
            ++p;
        }
        const int32_t blend_at = skip(p);
        p = number(p, command.blend_time);
        if (p < 0) return -1;
        if (command.blend_time < 0) return fail(blend_at, "Camera blend time must not be negative");
        // Marks that a prefix was given, which tells "0[a]" with its blend time of 0 from "[a]"
        // with none.
        command.flags |= CameraCommand::kHasBlend;
        const int32_t colon = skip(p);
        if (at(colon) != ':') return p;
        p = skip(colon + 1);
        if (number_follows(p)) return number(p, command.blend_shape);
        return p;
    }

    // The camera position word, after its '!' and '.' marks.
    int32_t word(CameraCommand& command, int32_t position) {
        int32_t start = 0;
        // The word may be empty, so "[]" is a valid shot.
        const int32_t end = name(position, start, true);
        if (end < 0) return -1;
        // The marks are tested in this order, so "!.a" sets both, while ".!a" handles the point
        // and leaves "!a" as the word.
        if (start < end && text_[start] == '!') {
            command.flags |= CameraCommand::kApplyToCameras;
            ++start;
        }
        if (start < end && text_[start] == '.') {
            command.flags &= ~CameraCommand::kFollowTargets;
            ++start;
        }
        assign(command.word, start, end);
        return end;
    }

    // name [ ':' ( number | bone ) ]
    int32_t target(CameraTarget& target, int32_t position) {
        // Three forms come out differently: "*a" takes the default bone with offset 0, "*a:50"
        // clears the bone and sets the offset to 0.5, and "*a:b" stores bone "b" with the tiny
        // kBoneTargetOffset.
        int32_t start = 0;
        int32_t p = name(position, start, false);
        if (p < 0) return -1;
        assign(target.object_name, start, p);
        const int32_t colon = skip(p);
        if (at(colon) != ':') {
            target.bone_name.assign(kDefaultTargetBone);
            target.offset = 0;
            return p;
        }
        p = skip(colon + 1);
        // The number is tried first, so a bone whose name starts with a digit is read as a height.
        if (number_follows(p)) {
            float height = 0;
            p = number(p, height);
            if (p < 0) return -1;
            target.bone_name.clear();
            target.offset = height * kHundredth;
            return p;
        }
        p = name(p, start, false);
        if (p < 0) return -1;
        assign(target.bone_name, start, p);
        target.offset = kBoneTargetOffset;
        return p;
    }

    int32_t shake(CameraCommand& command, int32_t position) {
        const int32_t p = skip(position);
        if (p >= length_) return fail(p, "Unexpected EOL");
        const char symbol = at(p);
        if (symbol != 'x' && symbol != 'y' && symbol != 'z') return fail(p, "Unknown effect type");
        // x, y and z are the axis bits 1, 2 and 4.
        const int32_t index = symbol - 'x';
        float* const pairs[] = {command.shake_x, command.shake_y, command.shake_z};
        float* pair = pairs[index];
        // The same index picks the value pair and the axis bit: 'y' gives index 1, shake_y and bit
        // 2.
        const uint32_t axis = CameraCommand::kShakeX << index;
        float amplitude = kDefaultShakeDegrees;
        float second = 1;
        const int32_t end = number_pair(p + 1, amplitude, second);
        if (end < 0) return -1;
        // Shakes don't pass through once(), so several axes may be given in one shot; repeating an
        // axis overwrites its earlier pair.
        command.shake_axes |= axis;
        pair[0] = amplitude * kCameraDegrees;
        pair[1] = second;
        return end;
    }

    // One command at p, a character other than a blank or ']'.
    int32_t shot_command(CameraCommand& command, int32_t p) {
        const char symbol = at(p);
        switch (symbol) {
            case '$':
                return shake(command, p + 1);
            case '*': {
                // The flag is set before the argument is read. If the argument then fails, the
                // command is left half filled and the error ends the shot.
                if (!once(command, CameraCommand::kHasTarget, p, "Camera target already defined")) return -1;
                return target(command.target, p + 1);
            }
            case '@': {
                if (!once(command, CameraCommand::kHasCentre, p, "Camera rotation center already defined"))
                    return -1;
                const int32_t q = skip(p + 1);
                // A bare number is a distance with both names cleared, so "@150" gives an offset
                // of 1.5. Otherwise the centre follows the same grammar as a '*' target.
                if (!number_follows(q)) return target(command.centre, q);
                float distance = 0;
                const int32_t end = number(q, distance);
                command.centre.object_name.clear();
                command.centre.bone_name.clear();
                command.centre.offset = distance * kHundredth;
                return end;
            }
            case 'r': {
                if (!once(command, CameraCommand::kHasRotation, p, "Camera rotation already defined"))
                    return -1;
                float yaw = 0;
                float pitch = 0;
                const int32_t end = number_pair(p + 1, yaw, pitch);
                // Converted even when number_pair() has failed; the -1 in end still reaches
                // shot(), which gives up the command.
                command.rotation[0] = yaw * kCameraDegrees;
                command.rotation[1] = pitch * kCameraDegrees;
                return end;
            }
            case 't': {
                if (!once(command, CameraCommand::kHasTwist, p, "Camera twist already defined")) return -1;
                float twist = 0;
                const int32_t end = number(p + 1, twist);
                command.twist = twist * kCameraDegrees;
                return end;
            }
            case 'z': {
                if (!once(command, CameraCommand::kHasZoom, p, "Camera zoom  already defined")) return -1;
                float zoom = 0;
                const int32_t end = number(p + 1, zoom);
                command.zoom = zoom * kHundredth;
                return end;
            }
            case 'f': {
                if (!once(command, CameraCommand::kHasFov, p, "Camera fov already defined")) return -1;
                float fov = 0;
                const int32_t end = number(p + 1, fov, "Unexpected FOV EOL");
                command.fov = fov * kHundredth;
                return end;
            }
            case 'p': {
                if (!once(command, CameraCommand::kHasPan, p, "Camera pan already defined")) return -1;
                float x = 0;
                float y = 0;
                const int32_t end = number_pair(p + 1, x, y);
                command.pan[0] = x * kHundredth;
                command.pan[1] = y * kHundredth;
                return end;
            }
            default:
                return fail(p, "Unexpected symbol");
        }
    }

    // Sets the flag of a command that may stand once in a shot.
    bool once(CameraCommand& command, uint32_t flag, int32_t p, const char* repeated) {
        // Relies on the flags starting without these bits: a bit left over from earlier use would
        // count as a repetition.
        if (command.flags & flag) {
            fail(p, "%s", repeated);
            return false;
        }
        command.flags |= flag;
        return true;
    }

    const char* text_;
    int32_t length_;
    int32_t error_position_ = -1;
};

}  // namespace

int32_t write_camera_command(DataStream& stream, const CameraCommand& command) {
    // Five names of 128 bytes and 21 four-byte values make 640 + 84 = 724 bytes. The sequence of
    // fields is the format itself, so a change here needs the same change in
    // read_camera_command(). Writing stops at the first field that add_count() rejects.
    int32_t total = 0;
    if (!add_count(total, write_value(stream, command.flags))) return total;
    if (!add_count(total, write_name_field(stream, command.word))) return total;
    if (!add_count(total, write_value(stream, command.duration))) return total;
    if (!add_count(total, write_value(stream, command.shake_axes))) return total;
    for (const float* pair : {command.shake_x, command.shake_y, command.shake_z})
        if (!add_count(total, write_floats(stream, pair, 2))) return total;
    if (!add_count(total, write_value(stream, command.blend_time))) return total;
    if (!add_count(total, write_value(stream, command.blend_shape))) return total;
    if (!add_count(total, write_value(stream, command.screen_blend))) return total;
    if (!add_count(total, write_target(stream, command.target))) return total;
    if (!add_count(total, write_target(stream, command.centre))) return total;
    if (!add_count(total, write_floats(stream, command.rotation, 2))) return total;
    if (!add_count(total, write_value(stream, command.twist))) return total;
    if (!add_count(total, write_value(stream, command.zoom))) return total;
    if (!add_count(total, write_value(stream, command.fov))) return total;
    add_count(total, write_floats(stream, command.pan, 2));
    return total;
}

int32_t read_camera_command(DataStream& stream, CameraCommand& command) {
    // Mirrors write_camera_command() field by field. A read that stops early leaves the remaining
    // fields as they were, so the result must be checked before the command is used.
    int32_t total = 0;
    if (!add_count(total, read_value(stream, command.flags))) return total;
    if (!add_count(total, read_name_field(stream, command.word))) return total;
    if (!add_count(total, read_value(stream, command.duration))) return total;
    if (!add_count(total, read_value(stream, command.shake_axes))) return total;
    for (float* pair : {command.shake_x, command.shake_y, command.shake_z})
        if (!add_count(total, read_floats(stream, pair, 2))) return total;
    if (!add_count(total, read_value(stream, command.blend_time))) return total;
    if (!add_count(total, read_value(stream, command.blend_shape))) return total;
    if (!add_count(total, read_value(stream, command.screen_blend))) return total;
    if (!add_count(total, read_target(stream, command.target))) return total;
    if (!add_count(total, read_target(stream, command.centre))) return total;
    if (!add_count(total, read_floats(stream, command.rotation, 2))) return total;
    if (!add_count(total, read_value(stream, command.twist))) return total;
    if (!add_count(total, read_value(stream, command.zoom))) return total;
    if (!add_count(total, read_value(stream, command.fov))) return total;
    add_count(total, read_floats(stream, command.pan, 2));
    return total;
}

CameraStack::~CameraStack() {
    destroy();
}

bool CameraStack::parse(const char* text) {
    if (!text || !*text) return log_error("Expected commands for camera. Found empty string");
    CommandScanner scanner(text);
    int32_t position = 0;
    do {
        // A fresh record for each shot, so that flags from one shot don't make commands in the
        // next look repeated.
        CameraCommand command;
        position = scanner.shot(command, position);
        // One bad shot discards the whole list, including commands that were there before this
        // call, since parse() appends without clearing first.
        if (position < 0) return clear();
        if (!commands.append(command)) {
            clear();
            return log_error("Can't add camera command: out of memory");
        }
    } while (position < scanner.length());
    return true;
}

int32_t CameraStack::parse_entry(CameraCommand& command, const char* text, int32_t position) {
    // Position 0 starts a text, and a returned position continues it. One at or past the end
    // yields the follow flag and the text's length.
    if (!text || position < 0) return -1;
    return CommandScanner(text).shot(command, position);
}

bool CameraStack::clear() {
    // The constant false lets parse() clear and report failure in one return.
    commands.free();
    return false;
}

void CameraStack::destroy() {
    // Owners are expected to call clear() before destruction; commands still held are freed here,
    // but with an error in the log.
    if (commands.count() > 0) log_error("Camera stack is not released before destructor call");
    commands.free();
}

bool floats_finite(const float* values, int32_t count) {
    // Stops at the first NaN or infinity; a count of 0 gives true.
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

bool pose_finite(const Matrix4x3& pose) {
    // Checks the three axes and the position, reading each row as three consecutive floats from x.
    for (int32_t row = 0; row < 4; ++row)
        if (!floats_finite(&pose.row(row).x, 3)) return false;
    return true;
}
