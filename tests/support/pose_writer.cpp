/*
 * Turns the fields of one waypoint into test input, either as a binary record or as text lines.
 * Both forms pass their floats through the same bit copy and take the point count from
 * stored_count, so a damaged count appears alike in each. Values aren't checked against each
 * other, which lets a test write records whose lengths, counts and contents disagree.
 */
#include "support/pose_writer.h"

#include <cstring>

#include "support/byte_writer.h"

namespace {

void floats(ByteWriter& out, const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        // Copying the bits keeps NaNs and negative zero exactly as given, which a numeric
        // conversion would not.
        std::memcpy(&bits, &values[i], sizeof(bits));
        out.u32(bits);
    }
}

uint32_t stored_count(const PoseRecordFields& f) {
    // The field is 64 bits wide so that counts up to 4294967295 fit beside the negative "use the
    // real number" case. With two points, -1 gives 2 and 5 gives 5.
    return f.point_count < 0 ? static_cast<uint32_t>(f.points.size()) : static_cast<uint32_t>(f.point_count);
}

void points(ByteWriter& out, const PoseRecordFields& f) {
    out.u32(stored_count(f));
    // The points given are written whatever count precedes them, and each with its own number of
    // floats, so a record can end early or carry extra data.
    for (const std::vector<float>& point : f.points)
        floats(out, point.data(), static_cast<int32_t>(point.size()));
}

std::string point_hex(const PoseRecordFields& f) {
    std::string text;
    for (const std::vector<float>& point : f.points)
        text += PoseWriter::hex(point.data(), static_cast<int32_t>(point.size()));
    return text;
}

}  // namespace

std::string PoseWriter::type_name(uint32_t type) {
    static const char* const kNames[] = {"Point",    "Trigger", "Model",  "Camera",
                                         "Particle", "Light",   "Volume", "((ANY))"};
    // Type 7 still has a name; from 8 on the text says "Nothing".
    return type < 8 ? kNames[type] : "Nothing";
}

std::string PoseWriter::hex(const float* values, int32_t count) {
    ByteWriter bytes;
    floats(bytes, values, count);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes.str()) {
        // Without the unsigned cast, a byte of 0x80 or more could be negative and index outside
        // the digits.
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Passes the integer's bits through hex as if they were a float, with no numeric conversion: 2
// becomes "02000000".
std::string PoseWriter::hex_int(int32_t value) {
    float as_float = 0;
    std::memcpy(&as_float, &value, sizeof(value));
    return hex(&as_float, 1);
}

std::string PoseWriter::binary(const PoseRecordFields& f) {
    ByteWriter out;
    // The length is cut to 8 bits while the bytes are written in full: a name of 300 bytes is
    // stored with length 44. The model's texts do the same at 16 bits.
    out.u32(f.magic).u32(f.type).u8(static_cast<uint8_t>(f.name.size())).bytes(f.name);
    floats(out, f.pose, 12);
    switch (f.type) {
        case 1:
            floats(out, f.size, 3);
            out.u32(static_cast<uint32_t>(f.handle));
            break;
        case 2:
            // A model stores its handle before the size, a trigger after it; the text form has no
            // handle at all.
            out.u32(static_cast<uint32_t>(f.handle));
            floats(out, f.size, 3);
            out.u32(static_cast<uint32_t>(f.texture_set));
            for (const std::string* text : {&f.model, &f.animation, &f.face_animation})
                out.u16(static_cast<uint16_t>(text->size())).bytes(*text);
            points(out, f);
            break;
        case 3:
            floats(out, f.limits, 36);
            floats(out, &f.min_range, 1);
            floats(out, &f.max_range, 1);
            floats(out, f.pose2, 12);
            break;
        case 4:
        case 5:
            out.u32(static_cast<uint32_t>(f.handle));
            floats(out, f.size, 3);
            out.u8(static_cast<uint8_t>(f.resource_name.size())).bytes(f.resource_name);
            break;
        case 6:
            points(out, f);
            break;
        // Points and unknown types end after the pose.
        default:
            break;
    }
    return out.str();
}

std::string PoseWriter::lines(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string text = "\r\n\r\n";
    // An empty value still leaves the blank after its key.
    for (const auto& [key, value] : lines) text += key + " " + value + "\r\n";
    return text;
}

std::string PoseWriter::text(const PoseRecordFields& f) {
    std::vector<std::pair<std::string, std::string>> out = {
        {"type", type_name(f.type)}, {"id", f.name}, {"pose", hex(f.pose, 12)}};
    const std::string count = hex_int(static_cast<int32_t>(stored_count(f)));
    switch (f.type) {
        case 1:
            out.push_back({"size", hex(f.size, 3)});
            break;
        case 2:
            out.push_back({"size", hex(f.size, 3)});
            out.push_back({"model", f.model});
            out.push_back({"animation", f.animation});
            out.push_back({"face-animation", f.face_animation});
            out.push_back({"texture", hex_int(f.texture_set)});
            out.push_back({"count", count});
            out.push_back({"trajectory", point_hex(f)});
            break;
        case 3:
            out.push_back({"limit", hex(f.limits, 36)});
            out.push_back({"min_range", hex(&f.min_range, 1)});
            out.push_back({"max_range", hex(&f.max_range, 1)});
            out.push_back({"pose2", hex(f.pose2, 12)});
            break;
        case 4:
            out.push_back({"size", hex(f.size, 3)});
            out.push_back({"particle", f.resource_name});
            break;
        case 5:
            out.push_back({"size", hex(f.size, 3)});
            out.push_back({"light", f.resource_name});
            break;
        case 6:
            out.push_back({"count", count});
            out.push_back({"items", point_hex(f)});
            break;
        default:
            break;
    }
    return lines(out);
}
