#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/foundation/fixed_text.h"

struct Matrix4x3;
struct Vector3;

// The abstract byte stream every reader and writer works on. Reads and writes
// return the bytes moved (>= 0) or a negative error; record readers add up the
// counts of their fields and stop at the first negative one.
class DataStream {
public:
    DataStream() = default;
    virtual ~DataStream();
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    virtual bool reserve(int32_t extra) = 0;
    virtual int32_t write(const void* data, int32_t n) = 0;
    virtual int32_t read(void* destination, int32_t n) = 0;
    virtual int32_t tell() = 0;
    // Origin 0: range start + offset; 1: tell + offset; 2: range start + range size - offset.
    virtual int32_t seek_in_range(int32_t offset, int32_t origin, int32_t range_start, int32_t range_size);
    // Origin 0: offset; 1: tell + offset; 2: size - offset.
    virtual int32_t seek(int32_t offset, int32_t origin);
    virtual int32_t set_position(int32_t position) = 0;
    virtual int32_t size() = 0;
    // Both leave the position where it was and return it.
    virtual int32_t write_at(int32_t position, const void* data, int32_t n);
    virtual int32_t read_at(int32_t position, void* destination, int32_t n);
    virtual void flush();

    // Bytes from the position to the end, 0 when the position is past it.
    int32_t remaining();

    // Advanced by the text-line readers and quoted in their messages.
    int32_t line_counter = 0;
};

// Field helpers: numbers are little-endian in their in-memory width, which is
// this machine's layout, so a field moves as its bytes.
template <class T>
int32_t write_value(DataStream& stream, const T& value) {
    static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "numbers only");
    return stream.write(&value, static_cast<int32_t>(sizeof(T)));
}

// A short read counts as the end of the data (-1); the value is then zero.
template <class T>
int32_t read_value(DataStream& stream, T& value) {
    static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "numbers only");
    value = T();
    int32_t got = stream.read(&value, static_cast<int32_t>(sizeof(T)));
    if (got < 0) return got;
    if (got != static_cast<int32_t>(sizeof(T))) {
        value = T();
        return -1;
    }
    return got;
}

// Texts with a length prefix of 8, 16 or 32 bits and no terminator. Writing
// fails (-1) when the text is too long for its prefix; reading refuses a length
// beyond what remains in the stream or beyond max_length (-1, text empty).
int32_t write_text8(DataStream& stream, const std::string& text);
int32_t write_text16(DataStream& stream, const std::string& text);
int32_t write_text32(DataStream& stream, const std::string& text);
int32_t read_text8(DataStream& stream, std::string& text, int32_t max_length = 255);
int32_t read_text16(DataStream& stream, std::string& text, int32_t max_length = 65535);
int32_t read_text32(DataStream& stream, std::string& text, int32_t max_length);

// Formats with the printf rules (at most 2047 characters) and writes the text
// without terminator; returns the text's length.
int32_t stream_printf(DataStream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Adds a field's result to a running total; false once the field failed, the
// total then holding the error.
inline bool add_count(int32_t& total, int32_t result) {
    if (result < 0) {
        total = result;
        return false;
    }
    total += result;
    return true;
}

// A run of f32 fields: the bytes moved, or the first failure.
inline int32_t write_floats(DataStream& stream, const float* values, int32_t count) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!add_count(total, write_value(stream, values[i]))) return total;
    }
    return total;
}

inline int32_t read_floats(DataStream& stream, float* values, int32_t count) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!add_count(total, read_value(stream, values[i]))) return total;
    }
    return total;
}

// A three-vector as three f32 fields, moved field by field: the bytes moved,
// or the first failure.
int32_t write_vector3(DataStream& stream, const Vector3& v);
int32_t read_vector3(DataStream& stream, Vector3& v);
// A pose as its four rows (x axis, y axis, z axis, position), each a
// three-vector: the bytes moved, or the first failure.
int32_t write_matrix4x3(DataStream& stream, const Matrix4x3& m);
int32_t read_matrix4x3(DataStream& stream, Matrix4x3& m);
// A name in its whole 128-byte field, zero bytes after the text; the reader
// keeps what stands before the first zero (at most 127 characters).
int32_t write_name_field(DataStream& stream, const FixedText<128>& name);
int32_t read_name_field(DataStream& stream, FixedText<128>& name);
