#pragma once

#include <cstdint>
#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"

// The short texts of a scene's record: a 16-bit length, then the characters
// without terminator. A text holds at most 127 characters; a longer stored
// one, or one past the end of the record, is a format error (logged, -1, the
// text left empty). `owner` names the scene in the message.
inline int32_t write_short_text(DataStream& stream, const Name128& text) {
    const auto length = static_cast<uint16_t>(std::strlen(text.c_str()));
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0 && !add_count(total, stream.write(text.c_str(), length))) return total;
    return total;
}

inline int32_t read_short_text(DataStream& stream, Name128& text, const char* owner) {
    text.clear();
    uint16_t length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    if (length >= Name128::kCapacity) {
        log_error("Scene [%s] record: a text of %u characters is longer than 127", owner, length);
        return -1;
    }
    if (length > stream.remaining()) {
        log_error("Scene [%s] record: a text of %u characters passes the end of the record", owner, length);
        return -1;
    }
    char characters[Name128::kCapacity] = {};
    if (length > 0 && !add_count(total, stream.read(characters, length))) return total;
    text.assign(characters);
    return total;
}
