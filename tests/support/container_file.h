#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/byte_writer.h"

// A data container file of the given items, in the order given: the u32 count,
// then per item the u16 name length, the name, the u32 size and the bytes.
inline std::string container_file(const std::vector<std::pair<std::string, std::string>>& items) {
    ByteWriter file;
    file.u32(static_cast<uint32_t>(items.size()));
    for (const auto& [name, data] : items) {
        file.u16(static_cast<uint16_t>(name.size())).bytes(name);
        file.u32(static_cast<uint32_t>(data.size())).bytes(data);
    }
    return file.str();
}
