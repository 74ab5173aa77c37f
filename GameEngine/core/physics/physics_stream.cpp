/*
 * Carries the physics layer's typed reads and writes over to an engine DataStream as raw bytes.
 * The reads share one rule: a value the stream cannot deliver whole comes back as zero, and a
 * buffer is filled up with zeros. The writes return the stream itself, so calls can be chained.
 */
#include "core/physics/physics_stream.h"

#include <cstring>
#include <limits>

#include "core/foundation/data_stream.h"
#include "platform/physics/physics_cooking.h"

namespace {

template <class T>
T read_as(DataStream& stream) {
    T value{};
    // A short read drops the bytes it did get: 2 of 4 bytes give 0, not half a value.
    if (stream.read(&value, static_cast<int32_t>(sizeof(T))) != static_cast<int32_t>(sizeof(T))) return T{};
    return value;
}

// The engine streams count in i32: larger buffers move in pieces.
constexpr uint32_t kPiece = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

}  // namespace

uint8_t PhysicsStream::read_byte() const {
    return read_as<uint8_t>(stream_);
}

uint16_t PhysicsStream::read_word() const {
    return read_as<uint16_t>(stream_);
}

uint32_t PhysicsStream::read_dword() const {
    return read_as<uint32_t>(stream_);
}

float PhysicsStream::read_float() const {
    return read_as<float>(stream_);
}

double PhysicsStream::read_double() const {
    return read_as<double>(stream_);
}

void PhysicsStream::read_buffer(void* buffer, uint32_t size) const {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    // A request of 3,000,000,000 bytes goes as 2,147,483,647 bytes, then 852,516,353.
    while (size > 0) {
        const uint32_t piece = size < kPiece ? size : kPiece;
        const int32_t got = stream_.read(at, static_cast<int32_t>(piece));
        // What the stream did not give stays zero.
        if (got < static_cast<int32_t>(piece)) {
            // A negative result counts as nothing read.
            const uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
            // size still covers the pieces not yet tried, so they are cleared too. With 4 bytes
            // got of 10, the last 6 become zero.
            std::memset(at + filled, 0, size - filled);
            return;
        }
        at += piece;
        size -= piece;
    }
}

platform::phys::Stream& PhysicsStream::store_byte(uint8_t value) {
    stream_.write(&value, 1);
    return *this;
}

platform::phys::Stream& PhysicsStream::store_word(uint16_t value) {
    stream_.write(&value, 2);
    return *this;
}

platform::phys::Stream& PhysicsStream::store_dword(uint32_t value) {
    stream_.write(&value, 4);
    return *this;
}

platform::phys::Stream& PhysicsStream::store_float(float value) {
    stream_.write(&value, 4);
    return *this;
}

platform::phys::Stream& PhysicsStream::store_double(double value) {
    stream_.write(&value, 8);
    return *this;
}

platform::phys::Stream& PhysicsStream::store_buffer(const void* buffer, uint32_t size) {
    const uint8_t* at = static_cast<const uint8_t*>(buffer);
    // Split as in read_buffer; a size of 0 writes nothing.
    while (size > 0) {
        const uint32_t piece = size < kPiece ? size : kPiece;
        stream_.write(at, static_cast<int32_t>(piece));
        at += piece;
        size -= piece;
    }
    return *this;
}
