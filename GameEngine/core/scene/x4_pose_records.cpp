// The binary and text records of the waypoint kinds.

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_lines.h"
#include "core/scene/x4_pose.h"

namespace {

// Reads and writes waypoints in two forms, a compact binary record and a text record of "key
// value" lines. The record functions at the end handle the shared part, which is type, name and
// pose, and leave the rest to the kind's own methods. Save and load must keep the same field
// order, since the binary form has no keys. Numbers in the text form are the hex digits of their
// little-endian bytes, so floats survive exactly. Byte counts are summed in a running total, and
// that total is also what a failing step returns.
constexpr int32_t kMaxWaypointNameLength = 127;
// Three floats of four bytes each; read_points() divides by this to bound a stored count.
constexpr int32_t kPointBytes = 12;
constexpr int32_t kPoseFloats = 12;
// Hex digits per stored point; a text line holds at most kTextLineBufferSize - 1 characters.
constexpr int32_t kPointDigits = 2 * kPointBytes;
// Rounded down to whole points: a buffer of 100 characters would leave 99 for text, and 99 / 24
// gives 4 points.
constexpr int32_t kMaxTextPoints = (kTextLineBufferSize - 1) / kPointDigits;

// --- Field helpers of the binary record ------------------------------------

void matrix_to_floats(const Matrix4x3& matrix, float* out) {
    // Row r fills indexes 3r to 3r + 2, so the fourth row lands in 9 to 11. floats_to_matrix()
    // relies on the same layout.
    for (int32_t row = 0; row < 4; ++row) {
        const Vector3& v = matrix.row(row);
        out[row * 3] = v.x;
        out[row * 3 + 1] = v.y;
        out[row * 3 + 2] = v.z;
    }
}

void floats_to_matrix(const float* values, Matrix4x3& matrix) {
    for (int32_t row = 0; row < 4; ++row)
        matrix.row(row) = {values[row * 3], values[row * 3 + 1], values[row * 3 + 2]};
}

int32_t read_vector(DataStream& stream, Vector3& value) {
    float values[3];
    const int32_t got = read_floats(stream, values, 3);
    // The target changes only after a successful read, so a failed one leaves the old vector in
    // place.
    if (got >= 0) value = {values[0], values[1], values[2]};
    return got;
}

int32_t write_vector(DataStream& stream, const Vector3& value) {
    const float values[3] = {value.x, value.y, value.z};
    return write_floats(stream, values, 3);
}

int32_t read_matrix(DataStream& stream, Matrix4x3& matrix) {
    float values[kPoseFloats];
    const int32_t got = read_floats(stream, values, kPoseFloats);
    if (got >= 0) floats_to_matrix(values, matrix);
    return got;
}

int32_t write_matrix(DataStream& stream, const Matrix4x3& matrix) {
    float values[kPoseFloats];
    matrix_to_floats(matrix, values);
    return write_floats(stream, values, kPoseFloats);
}

// Used on sizes and scales as they are loaded, so a stored -2 becomes 2 and later code meets no
// negative extent.
Vector3 absolute(const Vector3& v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// A stored name of at most 127 characters behind an 8- or 16-bit length.
int32_t read_waypoint_name(DataStream& stream, Name128& name, bool wide, const char* owner) {
    std::string text;
    const int32_t got = wide ? read_text16(stream, text, kMaxWaypointNameLength)
                             : read_text8(stream, text, kMaxWaypointNameLength);
    if (got < 0) {
        log_error("Can't read waypoint [%s]: a name is longer than 127 characters or than the record", owner);
        // The name is left untouched on failure, and the negative result goes up to the caller.
        return got;
    }
    name.assign(text);
    return got;
}

// A stored point count, bounded by the bytes left for its points.
int32_t read_points(DataStream& stream, DynamicArray<Vector3>& points, const char* owner) {
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Checked before any memory is requested, so a damaged count cannot ask for a huge array. With
    // 30 bytes left there is room for 30 / 12 = 2 points and a count of 3 is refused. The unsigned
    // comparison also stops values that would turn negative in the cast below.
    if (count > static_cast<uint32_t>(stream.remaining() / kPointBytes)) {
        log_error("Can't read waypoint [%s]: %u points go past the record's end", owner, count);
        return -1;
    }
    if (!points.resize_exact(static_cast<int32_t>(count))) {
        log_error("Can't read waypoint [%s]: no room for %u points", owner, count);
        return -1;
    }
    // If a point fails, the array keeps its new size with the points read so far.
    for (Vector3& point : points)
        if (!add_count(total, read_vector(stream, point))) return total;
    return total;
}

int32_t write_points(DataStream& stream, const DynamicArray<Vector3>& points) {
    int32_t total = 0;
    // The count is written as uint32_t because read_points() reads that type before the points.
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(points.count())))) return total;
    for (const Vector3& point : points)
        if (!add_count(total, write_vector(stream, point))) return total;
    return total;
}

// --- Hex values of the text record -----------------------------------------

void put_float_bytes(const float* values, int32_t count, uint8_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(bits));
        // Taking the bytes by shifting fixes their order whatever the machine's own: 1.0f has the
        // bits 0x3F800000 and is stored as 00 00 80 3F.
        for (int32_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
}

void get_float_bytes(const uint8_t* bytes, int32_t count, float* values) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        // Each byte is widened to unsigned before the shift, so the top byte never shifts into the
        // sign of an int.
        for (int32_t b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
        std::memcpy(&values[i], &bits, sizeof(bits));
    }
}

// Every float gives exactly eight digits, so three floats make 24, the width that points_of_hex()
// counts on.
std::string hex_of_floats(const float* values, int32_t count) {
    std::string bytes(static_cast<size_t>(count) * 4, '\0');
    put_float_bytes(values, count, reinterpret_cast<uint8_t*>(&bytes[0]));
    return hex_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool floats_of_hex(const char* text, float* values, int32_t count) {
    std::string bytes(static_cast<size_t>(count) * 4, '\0');
    // Decoding goes into a temporary, so bad text leaves the caller's values as they were.
    if (!hex_decode(text, bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]))) return false;
    get_float_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), count, values);
    return true;
}

bool int_of_hex(const char* text, int32_t& value) {
    uint8_t bytes[4];
    if (!hex_decode(text, 4, bytes)) return false;
    uint32_t bits = 0;
    // Lowest byte first, the reverse of hex_of_int(): 02 01 00 00 gives 0x102, which is 258.
    for (int32_t b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[b]) << (8 * b);
    value = static_cast<int32_t>(bits);
    return true;
}

std::string hex_of_int(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    return hex_encode(bytes, 4);
}

std::string hex_of_vector(const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    return hex_of_floats(values, 3);
}

std::string hex_of_points(const DynamicArray<Vector3>& points) {
    std::string text;
    // Points follow each other without a separator; their fixed width alone tells the reader where
    // one ends. No points give an empty text.
    for (const Vector3& point : points) text += hex_of_vector(point);
    return text;
}

bool vector_of_hex(const char* text, Vector3& v) {
    float values[3];
    if (!floats_of_hex(text, values, 3)) return false;
    v = {values[0], values[1], values[2]};
    return true;
}

bool points_of_hex(const char* text, DynamicArray<Vector3>& points) {
    // The array must already have its final size, since its count decides the exact length
    // accepted: two points need 48 digits, no more and no less.
    if (std::strlen(text) != static_cast<size_t>(points.count()) * kPointDigits) return false;
    for (int32_t i = 0; i < points.count(); ++i) {
        // One digit more than a point needs, zeroed, so the copied piece is a terminated string
        // for the decoder.
        char one[kPointDigits + 1] = {};
        std::memcpy(one, text + static_cast<size_t>(i) * kPointDigits, kPointDigits);
        // A bad point ends the loop after earlier ones were already replaced, so the array is not
        // to be used after a false result.
        if (!vector_of_hex(one, points[i])) return false;
    }
    return true;
}

// The line reader ends a value at a line break and drops the blanks before it.
bool fits_text_line(const char* text) {
    // A leading blank would be lost and a line break would cut the value, so such text could not
    // be read back unchanged. An empty text passes; a null one is not allowed.
    return text[0] != ' ' && !std::strpbrk(text, "\r\n");
}

// One "key value" line ended by CR LF.
int32_t write_line(DataStream& stream, const char* key, const std::string& value) {
    std::string line = key;
    // The blank is written even before an empty value, so every line has the same shape.
    line += ' ';
    line += value;
    line += "\r\n";
    return stream.write(line.data(), static_cast<int32_t>(line.size()));
}

// The keyed lines of one text record, counting the bytes they took.
class LineReader {
public:
    LineReader(DataStream& stream, const char* source_name) : stream_(stream), source_(source_name) {}

    // True when the line with the key stands next; its value is then in value().
    bool next(const char* key, bool allow_empty_lines = false) {
        // The code is kept for result(), since a caller that sees only false cannot tell one
        // reason from another.
        result_ = read(key, allow_empty_lines);
        return result_ == 0;
    }
    int32_t result() const { return result_; }
    const char* value() const { return value_; }
    int32_t total() const { return total_; }

private:
    int32_t read(const char* key, bool allow_empty_lines) {
        int32_t consumed = 0;
        const int32_t got = readValidData(stream_, key, nullptr, &consumed, value_, kTextLineBufferSize,
                                          source_, allow_empty_lines);
        // Only accepted lines count, so total() after a miss still covers just the lines taken
        // before it.
        if (got == 0) total_ += consumed;
        return got;
    }

    DataStream& stream_;
    const char* source_;
    // One buffer serves all lines, so a value must be decoded or stored before the next call to
    // next().
    char value_[kTextLineBufferSize] = {};
    int32_t total_ = 0;
    int32_t result_ = 0;
};

// A hex point count that the following line can hold; -1 (logged) otherwise.
int32_t text_point_count(const LineReader& lines, const X4Pose& pose, int32_t& count) {
    if (!int_of_hex(lines.value(), count)) return -1;
    // The count is signed here: eight F digits decode to -1 and are refused. The upper bound is
    // tested before the caller resizes its array.
    if (count < 0 || count > kMaxTextPoints) {
        log_error("Can't read waypoint [%s]: %i points do not fit one line", pose.name.c_str(), count);
        return -1;
    }
    return 0;
}

}  // namespace

// --- Trigger ---------------------------------------------------------------

int32_t X4Pose_Trigger::save_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_vector(stream, size))) return total;
    // The result needs no test at the last field, because total is returned either way.
    add_count(total, write_value(stream, trigger_handle));
    return total;
}

int32_t X4Pose_Trigger::load_data(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_vector(stream, size))) return total;
    size = absolute(size);
    add_count(total, read_value(stream, trigger_handle));
    return total;
}

// The text form carries only the size; the handle is kept in the binary record alone.
int32_t X4Pose_Trigger::write_text_data(DataStream& stream) const {
    return write_line(stream, "size", hex_of_vector(size));
}

int32_t X4Pose_Trigger::read_text_data(DataStream& stream, const char* source_name) {
    LineReader lines(stream, source_name);
    // A missing size line is not an error: the size keeps its value and no bytes are reported. A
    // size line with bad digits does fail.
    if (!lines.next("size")) return lines.total();
    if (!vector_of_hex(lines.value(), size)) return -1;
    size = absolute(size);
    return lines.total();
}

// --- Model -----------------------------------------------------------------

int32_t X4Pose_Model::save_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, instance_handle))) return total;
    if (!add_count(total, write_vector(stream, scale))) return total;
    if (!add_count(total, write_value(stream, texture_set))) return total;
    // The three names share one format, each behind a 16-bit length, and load_data() must go
    // through them in this same order.
    for (const Name128* text : {&model_name, &animation, &face_animation})
        if (!add_count(total, write_text16(stream, text->str()))) return total;
    add_count(total, write_points(stream, trajectory));
    return total;
}

int32_t X4Pose_Model::load_data(DataStream& stream) {
    // Cleared first, so that a record that breaks off early does not leave names from before.
    model_name.clear();
    animation.clear();
    face_animation.clear();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, instance_handle))) return total;
    if (!add_count(total, read_vector(stream, scale))) return total;
    scale = absolute(scale);
    if (!add_count(total, read_value(stream, texture_set))) return total;
    for (Name128* text : {&model_name, &animation, &face_animation})
        if (!add_count(total, read_waypoint_name(stream, *text, true, name.c_str()))) return total;
    if (!add_count(total, read_points(stream, trajectory, name.c_str()))) return total;
    // Relies on pose having been read already, which read_pose_record() does before it calls this
    // method.
    current_transform = pose;
    return total;
}

int32_t X4Pose_Model::write_text_data(DataStream& stream) const {
    // Refused before the first line is written, because the reader takes the whole trajectory from
    // a single line.
    if (trajectory.count() > kMaxTextPoints) {
        log_error("Can't write waypoint [%s]: %i trajectory points do not fit one line", name.c_str(),
                  trajectory.count());
        return -1;
    }
    int32_t total = 0;
    if (!add_count(total, write_line(stream, "size", hex_of_vector(scale)))) return total;
    if (!add_count(total, write_line(stream, "model", model_name.str()))) return total;
    if (!add_count(total, write_line(stream, "animation", animation.str()))) return total;
    if (!add_count(total, write_line(stream, "face-animation", face_animation.str()))) return total;
    if (!add_count(total, write_line(stream, "texture", hex_of_int(texture_set)))) return total;
    // Must come before the trajectory line: the reader sizes its array from this count and then
    // checks the digits against it.
    if (!add_count(total, write_line(stream, "count", hex_of_int(trajectory.count())))) return total;
    add_count(total, write_line(stream, "trajectory", hex_of_points(trajectory)));
    return total;
}

int32_t X4Pose_Model::read_text_data(DataStream& stream, const char* source_name) {
    // Only the model name and texture set are reset here. The two animations keep their values
    // unless their lines are present.
    model_name.clear();
    texture_set = 0;
    LineReader lines(stream, source_name);
    if (!lines.next("size")) return lines.total();
    if (!vector_of_hex(lines.value(), scale)) return -1;
    scale = absolute(scale);
    if (!lines.next("model")) return lines.total();
    model_name.assign(lines.value());
    // Both animation lines are optional, and a record without them goes on to the texture line.
    if (lines.next("animation")) animation.assign(lines.value());
    if (lines.next("face-animation")) face_animation.assign(lines.value());
    // Text that ends before the texture line is still accepted, with the trajectory left as it
    // was.
    if (!lines.next("texture")) return lines.total();
    if (!int_of_hex(lines.value(), texture_set)) return -1;
    int32_t count = 0;
    // Once a texture line was there, the count is required: a missing, malformed or too large one
    // fails the record.
    if (!lines.next("count") || text_point_count(lines, *this, count) < 0) return -1;
    if (!trajectory.resize_exact(count)) {
        log_error("Can't read waypoint [%s]: no room for %i points", name.c_str(), count);
        return -1;
    }
    // Zeroed so that a record without the trajectory line gives points at the origin and not
    // leftovers.
    for (Vector3& point : trajectory) point = {};
    if (!lines.next("trajectory")) return lines.total();
    // With a count of 0 the line's value is not looked at.
    if (count != 0 && !points_of_hex(lines.value(), trajectory)) return -1;
    return lines.total();
}

// --- Camera ----------------------------------------------------------------

int32_t X4Pose_Camera::save_data(DataStream& stream) const {
    int32_t total = 0;
    // The limits table is handled as one run of 4 * kLimitFloats floats starting at its first
    // element, here and in the three methods below.
    if (!add_count(total, write_floats(stream, &limits[0][0], 4 * kLimitFloats))) return total;
    if (!add_count(total, write_value(stream, min_range))) return total;
    if (!add_count(total, write_value(stream, max_range))) return total;
    add_count(total, write_matrix(stream, pose2));
    return total;
}

int32_t X4Pose_Camera::load_data(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_floats(stream, &limits[0][0], 4 * kLimitFloats))) return total;
    if (!add_count(total, read_value(stream, min_range))) return total;
    if (!add_count(total, read_value(stream, max_range))) return total;
    add_count(total, read_matrix(stream, pose2));
    return total;
}

int32_t X4Pose_Camera::write_text_data(DataStream& stream) const {
    float pose2_values[kPoseFloats];
    matrix_to_floats(pose2, pose2_values);
    int32_t total = 0;
    if (!add_count(total, write_line(stream, "limit", hex_of_floats(&limits[0][0], 4 * kLimitFloats))))
        return total;
    if (!add_count(total, write_line(stream, "min_range", hex_of_floats(&min_range, 1)))) return total;
    if (!add_count(total, write_line(stream, "max_range", hex_of_floats(&max_range, 1)))) return total;
    add_count(total, write_line(stream, "pose2", hex_of_floats(pose2_values, kPoseFloats)));
    return total;
}

int32_t X4Pose_Camera::read_text_data(DataStream& stream, const char* source_name) {
    // A record without a limit line therefore ends with all limits at 0, whereas the two ranges
    // keep their earlier values if their lines are missing.
    std::memset(limits, 0, sizeof(limits));
    LineReader lines(stream, source_name);
    // A missing line is tolerated but a present one must decode: the first half of the test skips
    // the former, the second half rejects the latter.
    if (lines.next("limit") && !floats_of_hex(lines.value(), &limits[0][0], 4 * kLimitFloats)) return -1;
    if (lines.next("min_range") && !floats_of_hex(lines.value(), &min_range, 1)) return -1;
    if (lines.next("max_range") && !floats_of_hex(lines.value(), &max_range, 1)) return -1;
    if (!lines.next("pose2")) return lines.total();
    // Decoded aside first, so pose2 is replaced only by a complete matrix.
    float values[kPoseFloats];
    if (!floats_of_hex(lines.value(), values, kPoseFloats)) return -1;
    floats_to_matrix(values, pose2);
    return lines.total();
}

// --- Particle and Light ----------------------------------------------------

int32_t X4Pose_Resource::save_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, handle))) return total;
    if (!add_count(total, write_vector(stream, size))) return total;
    // The name goes behind an 8-bit length, unlike the 16-bit lengths of the model's names;
    // load_data() passes false for wide to match.
    add_count(total, write_text8(stream, resource_name.str()));
    return total;
}

int32_t X4Pose_Resource::load_data(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, handle))) return total;
    if (!add_count(total, read_vector(stream, size))) return total;
    size = absolute(size);
    add_count(total, read_waypoint_name(stream, resource_name, false, name.c_str()));
    return total;
}

int32_t X4Pose_Resource::write_text_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_line(stream, "size", hex_of_vector(size)))) return total;
    // The key comes from resource_key(), which lets the kinds that share this code use their own
    // word for the resource line. Reading asks for the same key.
    add_count(total, write_line(stream, resource_key(), resource_name.str()));
    return total;
}

int32_t X4Pose_Resource::read_text_data(DataStream& stream, const char* source_name) {
    resource_name.clear();
    LineReader lines(stream, source_name);
    if (!lines.next("size")) return lines.total();
    if (!vector_of_hex(lines.value(), size)) return -1;
    size = absolute(size);
    // Without this line the waypoint is still valid and its resource name stays empty, as cleared
    // above.
    if (lines.next(resource_key())) resource_name.assign(lines.value());
    return lines.total();
}

// --- Volume ----------------------------------------------------------------

int32_t X4Pose_Volume::save_data(DataStream& stream) const {
    return write_points(stream, points);
}

// The volume has no fields besides its points, so the bounds checks on the count are those of
// read_points().
int32_t X4Pose_Volume::load_data(DataStream& stream) {
    return read_points(stream, points, name.c_str());
}

int32_t X4Pose_Volume::write_text_data(DataStream& stream) const {
    // Same limit as for a model's trajectory: all points share the items line.
    if (points.count() > kMaxTextPoints) {
        log_error("Can't write waypoint [%s]: %i volume points do not fit one line", name.c_str(),
                  points.count());
        return -1;
    }
    int32_t total = 0;
    if (!add_count(total, write_line(stream, "count", hex_of_int(points.count())))) return total;
    add_count(total, write_line(stream, "items", hex_of_points(points)));
    return total;
}

int32_t X4Pose_Volume::read_text_data(DataStream& stream, const char* source_name) {
    LineReader lines(stream, source_name);
    lines.next("count");  // a missing line leaves an empty value, which the decoding refuses
    int32_t count = 0;
    // The count sets the array size before the items are decoded, so it has to be accepted first.
    if (text_point_count(lines, *this, count) < 0) return -1;
    if (!points.resize_exact(count)) {
        log_error("Can't read waypoint [%s]: no room for %i points", name.c_str(), count);
        return -1;
    }
    for (Vector3& point : points) point = {};
    if (!lines.next("items")) return lines.total();
    // This check also runs for a count of 0, where only an empty value fits.
    if (!points_of_hex(lines.value(), points)) return -1;
    return lines.total();
}

// --- Records ---------------------------------------------------------------

int32_t read_pose_record(DataStream& stream, std::unique_ptr<X4Pose>& pose) {
    pose.reset();
    const int32_t start = stream.tell();
    uint32_t magic = 0;
    // A wrong or unreadable marker is refused before anything is created, and pose stays null.
    if (read_value(stream, magic) < 0 || magic != X4Pose::kRecordMagic) return -1;
    uint32_t type = 0;
    if (read_value(stream, type) < 0) return -1;
    // From here pose is set, so a later failure leaves a partly filled waypoint in it. Callers
    // must go by the returned number.
    pose = create_pose(static_cast<int32_t>(type));
    if (!pose) return -1;
    X4Pose& read = *pose;
    int32_t total = 0;
    // The name is not known yet, so the type's name labels a possible error message.
    if (!add_count(total, read_waypoint_name(stream, read.name, false, X4Pose::type_name(read.kind))))
        return total;
    // The pose has to precede load_data(), because the model copies it into its current transform
    // there.
    if (!add_count(total, read_matrix(stream, read.pose))) return total;
    if (!add_count(total, read.load_data(stream))) return total;
    // Measured from the stream, since total does not include the marker and type read at the
    // start.
    return stream.tell() - start;
}

// Writes the marker, type, name and pose in the order read_pose_record() expects, then the kind's
// own data. A failure part way leaves the earlier bytes in the stream.
int32_t write_pose_record(DataStream& stream, const X4Pose& pose) {
    const int32_t start = stream.tell();
    int32_t total = 0;
    if (!add_count(total, write_value(stream, X4Pose::kRecordMagic))) return total;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(pose.get_type())))) return total;
    if (!add_count(total, write_text8(stream, pose.name.str()))) return total;
    if (!add_count(total, write_matrix(stream, pose.pose))) return total;
    if (!add_count(total, pose.save_data(stream))) return total;
    return stream.tell() - start;
}

int32_t read_pose_text(DataStream& stream, const char* source_name, std::unique_ptr<X4Pose>& pose) {
    pose.reset();
    LineReader lines(stream, source_name);
    // Blank lines are allowed only before the type line, since write_pose_text() puts two of them
    // ahead of each record.
    if (!lines.next("type", true)) return lines.result() == -2 ? -2 : lines.result();
    int32_t type = 0;
    while (type <= X4Pose::kAny && std::strcmp(lines.value(), X4Pose::type_name(type)) != 0) ++type;
    // The search ran through all type names without a match, so the word is unknown and pose stays
    // null.
    if (type > X4Pose::kAny) return -1;
    std::unique_ptr<X4Pose> made = create_pose(type);
    if (!made) return -1;

    // A record that stops after its type or id line is still accepted: the waypoint is returned
    // with what was read and the rest as created.
    if (lines.next("id")) {
        made->name.assign(lines.value());
        if (lines.next("pose")) {
            float values[kPoseFloats];
            // Bad digits drop the new waypoint with the local pointer, and the caller's pose
            // remains null.
            if (!floats_of_hex(lines.value(), values, kPoseFloats)) return -1;
            floats_to_matrix(values, made->pose);
            const int32_t kind_bytes = made->read_text_data(stream, source_name);
            if (kind_bytes < 0) return kind_bytes;
            // Ownership passes to the caller only after the kind's own lines were read without an
            // error.
            pose = std::move(made);
            return lines.total() + (pose->kind == X4Pose::kPoint ? 0 : kind_bytes);
        }
    }
    pose = std::move(made);
    return lines.total();
}

int32_t write_pose_text(DataStream& stream, const X4Pose& pose) {
    const char* type = X4Pose::type_name(pose.get_type());
    // Every free text of the waypoint is checked before anything is written, since one bad name
    // would make the following lines unreadable.
    for (const char* text :
         {pose.name.c_str(), pose.get_resource_name(), pose.get_animation(), pose.get_face_animation()}) {
        if (!fits_text_line(text)) {
            log_error("Can't write waypoint [%s] as text: a name holds a line break or starts with a blank",
                      pose.name.c_str());
            return -1;
        }
    }
    // A null type name could not be turned into a line, and kAny is refused as a type to store.
    if (!type || pose.get_type() == X4Pose::kAny) {
        log_error("Can't write waypoint [%s]: invalid type 0x%08X", pose.name.c_str(),
                  static_cast<uint32_t>(pose.get_type()));
        return -1;
    }
    // The record goes out whole or not at all.
    MemoryStream record;
    float values[kPoseFloats];
    matrix_to_floats(pose.pose, values);
    int32_t total = 0;
    // Two empty lines set the record apart from whatever stands before it in the stream.
    if (!add_count(total, record.write("\r\n\r\n", 4))) return total;
    if (!add_count(total, write_line(record, "type", type))) return total;
    if (!add_count(total, write_line(record, "id", pose.name.str()))) return total;
    if (!add_count(total, write_line(record, "pose", hex_of_floats(values, kPoseFloats)))) return total;
    // The kind's lines come last, and a refusal here, such as too many points, leaves the real
    // stream untouched.
    if (!add_count(total, pose.write_text_data(record))) return total;
    const int32_t written = stream.write(record.buffer(), record.size());
    // A short write counts as failure too: a negative result is passed on, and any other wrong
    // count becomes -1.
    if (written != record.size()) return written < 0 ? written : -1;
    return written;
}
