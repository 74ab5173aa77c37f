/*
 * Moves length-prefixed names between a stream and fixed 128-byte fields, and checks item counts
 * against the bytes left before handing them to the caller. The public name functions differ only
 * in prefix width and share one reader and one writer. Reads return the bytes consumed, prefix
 * included, or a negative result, and a refused name leaves the field empty.
 */
#include "core/scene/stored_names.h"

#include <cstdint>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

constexpr int32_t kMaxName = static_cast<int32_t>(Name128::kCapacity) - 1;

int32_t read_stored_name(DataStream& stream, Name128& name, const char* what, bool wide) {
    name.clear();
    int32_t total = 0;
    uint32_t length = 0;
    if (wide) {
        uint16_t length16 = 0;
        if (!add_count(total, read_value(stream, length16))) return total;
        length = length16;
    } else {
        uint8_t length8 = 0;
        if (!add_count(total, read_value(stream, length8))) return total;
        length = length8;
    }
    // Tested before the cast below and before a byte reaches the field: 127 passes, 128 is
    // refused, which keeps room for the terminator.
    if (length > static_cast<uint32_t>(kMaxName)) {
        log_error("Stored data broken: %s name of %u bytes (at most %i)", what, length, kMaxName);
        return -1;
    }
    if (static_cast<int32_t>(length) > stream.remaining()) {
        log_error("Stored data broken: %s name of %u bytes past the end of the data", what, length);
        return -1;
    }
    if (length == 0) return total;
    const int32_t got = stream.read(name.data(), static_cast<int32_t>(length));
    // A short read could leave half a name behind, so the field is emptied; the stream's own
    // negative result is passed on.
    if (got != static_cast<int32_t>(length)) {
        name.clear();
        return got < 0 ? got : -1;
    }
    return total + got;
}

int32_t write_stored_name(DataStream& stream, const Name128& name, bool wide) {
    const std::string text = name.str();
    return wide ? write_text16(stream, text) : write_text8(stream, text);
}

}  // namespace

int32_t read_name8(DataStream& stream, Name128& name, const char* what) {
    return read_stored_name(stream, name, what, false);
}

int32_t read_name16(DataStream& stream, Name128& name, const char* what) {
    return read_stored_name(stream, name, what, true);
}

int32_t write_name8(DataStream& stream, const Name128& name) {
    return write_stored_name(stream, name, false);
}

int32_t write_name16(DataStream& stream, const Name128& name) {
    return write_stored_name(stream, name, true);
}

int32_t read_item_count(DataStream& stream, int32_t& count, int32_t min_item_bytes, const char* what) {
    count = 0;
    uint32_t stored = 0;
    const int32_t got = read_value(stream, stored);
    if (got < 0) return got;
    // Widened to 64 bits, since 0x80000000 items of 4 bytes would wrap to 0 in 32 bits and pass. A
    // minimum of 0 or less counts as 1 byte.
    const int64_t bytes = static_cast<int64_t>(stored) * (min_item_bytes > 0 ? min_item_bytes : 1);
    const int32_t left = stream.remaining();
    if (static_cast<int64_t>(stored) > INT32_MAX || bytes > left) {
        log_error("Stored data broken: %u %s records can't fit in the %i bytes left", stored, what, left);
        return -1;
    }
    count = static_cast<int32_t>(stored);
    return got;
}
