#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "app/save/save_file.h"

// The bytes of a file with a save's three markers in place (the first at n),
// the footer tag and, with the save tag, the display name in the footer.
// Everything else is zero, so a test moves one field at a time.
inline std::string save_file_bytes(size_t size, uint32_t n, uint32_t tag = 0,
                                   const std::u16string& name = std::u16string()) {
    std::string bytes(size, '\0');
    auto put = [&bytes](size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); };
    if (static_cast<uint64_t>(n) + 4 <= size) put(n, kSaveMarker);
    put(size - 4, kSaveMarker);
    put(size - 8, n);
    put(size - 12, kSaveMarker);
    put(size - 16, tag);
    put(size - 20, static_cast<uint32_t>(name.size()));
    std::memcpy(&bytes[size - 20 - 2 * name.size()], name.data(), 2 * name.size());
    return bytes;
}
