#pragma once

#include <cstring>
#include <string>

#include "core/foundation/memory_stream.h"

// The valid bytes of a memory stream, as a string for comparisons.
inline std::string bytes_of(MemoryStream& stream) {
    if (stream.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// A number read from its little-endian bytes at an offset.
template <class T>
T value_at(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
