/*
 * Builds positioning, text, vector and name fields on the few primitives a concrete stream
 * supplies. Field helpers pass each result through add_count, so a call ends with either the sum
 * of bytes moved or the first negative error in place of that sum. Nothing is rewound after a
 * failure, so the position may stand in the middle of a record. Readers must take fields in the
 * order the matching writer put them.
 */
#include "core/foundation/data_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/foundation/vector_math.h"

DataStream::~DataStream() = default;

// For a range starting at 40 with size 20, offset 5 leads to 45 from origin 0 and to 55 from
// origin 2, where a positive offset moves back from the end. Origin 1 ignores the range, and an
// unknown origin leaves the position alone. The target is not clamped to the range here.
int32_t DataStream::seek_in_range(int32_t offset, int32_t origin, int32_t range_start, int32_t range_size) {
    switch (origin) {
        case 0:
            set_position(range_start + offset);
            break;
        case 1:
            set_position(tell() + offset);
            break;
        case 2:
            set_position(range_start + range_size - offset);
            break;
        default:
            break;
    }
    return 0;
}

int32_t DataStream::seek(int32_t offset, int32_t origin) {
    switch (origin) {
        case 0:
            set_position(offset);
            break;
        case 1:
            set_position(tell() + offset);
            break;
        case 2:
            set_position(size() - offset);
            break;
        default:
            break;
    }
    return 0;
}

// The return value comes from set_position, not from the count of bytes written.
int32_t DataStream::write_at(int32_t position, const void* data, int32_t n) {
    int32_t saved = tell();
    set_position(position);
    write(data, n);
    return set_position(saved);
}

int32_t DataStream::read_at(int32_t position, void* destination, int32_t n) {
    int32_t saved = tell();
    set_position(position);
    read(destination, n);
    return set_position(saved);
}

void DataStream::flush() {}

int32_t DataStream::remaining() {
    int32_t position = tell();
    int32_t total = size();
    return position < 0 || position >= total ? 0 : total - position;
}

namespace {

template <class Length>
int32_t write_text(DataStream& stream, const std::string& text) {
    // The second limit keeps prefix plus text within int32_t. It decides for the 32-bit prefix,
    // where the longest text is 2147483643 bytes; for the 8-bit prefix the first limit decides, at
    // 255. A refused text leaves the stream untouched.
    if (text.size() > static_cast<size_t>(std::numeric_limits<Length>::max()) ||
        text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - sizeof(Length))) {
        return -1;
    }
    Length length = static_cast<Length>(text.size());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0 && !add_count(total, stream.write(text.data(), static_cast<int32_t>(length))))
        return total;
    return total;
}

template <class Length>
int32_t read_text(DataStream& stream, std::string& text, int32_t max_length) {
    text.clear();
    Length length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    // Widened to 64 bits so that a 32-bit length such as 4294967295 stays positive and fails the
    // max_length test instead of wrapping. The test stands before resize, so a damaged length
    // can't cause a huge allocation, and remaining() is measured after the prefix was consumed.
    int64_t wanted = static_cast<int64_t>(length);
    if (wanted < 0 || wanted > max_length || wanted > stream.remaining()) return -1;
    if (wanted == 0) return total;
    text.resize(static_cast<size_t>(wanted));
    int32_t got = stream.read(&text[0], static_cast<int32_t>(wanted));
    if (got != static_cast<int32_t>(wanted)) {
        text.clear();
        return got < 0 ? got : -1;
    }
    // The prefix counts too: a 16-bit length of 5 and its text give 7.
    return total + got;
}

}  // namespace

int32_t write_text8(DataStream& stream, const std::string& text) {
    return write_text<uint8_t>(stream, text);
}
int32_t write_text16(DataStream& stream, const std::string& text) {
    return write_text<uint16_t>(stream, text);
}
int32_t write_text32(DataStream& stream, const std::string& text) {
    return write_text<uint32_t>(stream, text);
}

int32_t read_text8(DataStream& stream, std::string& text, int32_t max_length) {
    return read_text<uint8_t>(stream, text, max_length);
}
int32_t read_text16(DataStream& stream, std::string& text, int32_t max_length) {
    return read_text<uint16_t>(stream, text, max_length);
}
int32_t read_text32(DataStream& stream, std::string& text, int32_t max_length) {
    return read_text<uint32_t>(stream, text, max_length);
}

int32_t stream_printf(DataStream& stream, const char* format, ...) {
    char text[2048];
    std::memset(text, 0, sizeof(text));
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    // The length is measured in the buffer because vsnprintf returns the untruncated length, which
    // could exceed what the buffer holds. A null format leaves the zeroed buffer, so the length is
    // 0.
    int32_t length = static_cast<int32_t>(std::strlen(text));
    stream.write(text, length);
    return length;
}

int32_t write_vector3(DataStream& stream, const Vector3& v) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, v.x))) return total;
    if (!add_count(total, write_value(stream, v.y))) return total;
    // The result needs no test, since total already holds the sum or the error.
    add_count(total, write_value(stream, v.z));
    return total;
}

int32_t read_vector3(DataStream& stream, Vector3& v) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, v.x))) return total;
    if (!add_count(total, read_value(stream, v.y))) return total;
    add_count(total, read_value(stream, v.z));
    return total;
}

int32_t write_matrix4x3(DataStream& stream, const Matrix4x3& m) {
    int32_t total = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!add_count(total, write_vector3(stream, m.row(i)))) return total;
    }
    return total;
}

// On failure the rows already read keep their new values, so the caller must not use the matrix as
// a whole. Success gives 48 bytes, 12 for each row.
int32_t read_matrix4x3(DataStream& stream, Matrix4x3& m) {
    int32_t total = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!add_count(total, read_vector3(stream, m.row(i)))) return total;
    }
    return total;
}

int32_t write_name_field(DataStream& stream, const FixedText<128>& name) {
    // Zeroed first so that the bytes after the name are written as zeros and not as leftover stack
    // contents.
    char field[128] = {};
    std::memcpy(field, name.c_str(), name.length());
    return stream.write(field, 128);
}

int32_t read_name_field(DataStream& stream, FixedText<128>& name) {
    // One byte more than is read, so a field with no zero in its 128 bytes still ends in a
    // terminator for assign.
    char field[129] = {};
    const int32_t got = stream.read(field, 128);
    // Cleared before the checks, so a failed or short read leaves an empty name instead of the old
    // one.
    name.clear();
    if (got < 0) return got;
    if (got != 128) return -1;
    name.assign(field);
    return got;
}
