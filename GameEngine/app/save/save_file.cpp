/*
 * Writes and reads the parts of a save file around its world data: a JPEG picture with a short
 * header in front, and a footer behind. The header is written before the footer, because encoding
 * the picture yields the size that the footer stores. Recognition works from the end: fixed footer
 * fields are found by their distance from it, and the picture size leads to the marker in front.
 * Reading the header runs that check first.
 */
#include "app/save/save_file.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/foundation/containers.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

// Answers 4, or the stream's negative result with value left at 0. The position is put back before
// the result is tested, so a failed read keeps it too. The bytes are joined lowest first on any
// machine: 31 de 70 9a gives 0x9a70de31.
int32_t read_u32_at(DataStream& stream, int32_t position, uint32_t& value) {
    value = 0;
    uint8_t bytes[4] = {};
    const int32_t start = stream.tell();
    const int32_t got = stream.read_at(position, bytes, 4);
    stream.set_position(start);
    if (got < 0) return got;
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return 4;
}

}  // namespace

void SaveGameHeader::release() {
    screenshot.release();
    display_name.clear();
    display_name.shrink_to_fit();
}

// Leaves the encoded size in header.screenshot_size without writing it; write_save_footer does
// that, so the same header object has to pass through here first.
int32_t write_save_header(DataStream& stream, SaveGameHeader& header) {
    if (!header.screenshot.pixels()) {
        log_error("Screen shot is invalid. Need insert invalid image");
        return -1;
    }
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    if (!header.screenshot.encode_jpeg(jpeg, kSaveScreenshotQuality)) {
        byte_buffer_free(jpeg);
        return -1;
    }
    header.screenshot_size = static_cast<uint32_t>(jpeg.count);
    int32_t total = 0;
    const bool written = add_count(total, stream.write(jpeg.data, jpeg.count));
    // Freed before the result is tested, so that a failed write does not leak the JPEG.
    byte_buffer_free(jpeg);
    if (!written) return total;
    if (!add_count(total, write_value(stream, header.marker))) return total;
    add_count(total, write_value(stream, header.save_core_value));
    return total;
}

int32_t write_save_footer(DataStream& stream, const SaveGameHeader& header,
                          const std::u16string& display_name) {
    if (display_name.empty()) {
        log_error("Can't write save game footer: localized name empty");
        return -1;
    }
    // Counts UTF-16 units, not bytes: "Camp" gets length 4 behind 8 bytes of text.
    const uint32_t length = static_cast<uint32_t>(display_name.size());
    int32_t total = 0;
    for (char16_t unit : display_name) {
        if (!add_count(total, write_value(stream, static_cast<uint16_t>(unit)))) return total;
    }
    if (!add_count(total, write_value(stream, length))) return total;
    if (!add_count(total, write_value(stream, kSaveFooterTag))) return total;
    if (!add_count(total, write_value(stream, header.marker))) return total;
    if (!add_count(total, write_value(stream, header.screenshot_size))) return total;
    add_count(total, write_value(stream, header.marker));
    return total;
}

bool check_save_file(DataStream& stream, std::u16string& display_name) {
    const int64_t size = stream.size();
    // Streams address bytes with 32-bit positions: a larger file is no save.
    if (size < kSmallestSaveFile || size > INT32_MAX) return false;
    const int32_t end = static_cast<int32_t>(size);

    uint32_t tag = 0;
    if (read_u32_at(stream, end - 16, tag) < 0) return false;
    if (tag == kSaveFooterTag) {
        uint32_t length = 0;
        if (read_u32_at(stream, end - 20, length) < 0) return false;
        // A name longer than its buffer, or one that would start before the
        // file does, is a damaged footer.
        if (length > kLongestDisplayName || static_cast<int64_t>(length) * 2 + kSaveFooterSize > size)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(length) * 2);
        if (length > 0) {
            const int32_t start = stream.tell();
            // The text ends where the length field begins: in a 2000-byte file a name of 4 units
            // has its length at 1980 and starts at 1972.
            const int32_t got = stream.read_at(end - 20 - static_cast<int32_t>(length) * 2, bytes.data(),
                                               static_cast<int32_t>(bytes.size()));
            stream.set_position(start);
            if (got < 0) return false;
        }
        std::u16string name;
        for (uint32_t i = 0; i < length; ++i) {
            const char16_t unit = static_cast<char16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
            // Read as a terminated text: a zero unit ends it.
            if (unit == 0) break;
            name.push_back(unit);
        }
        // Set before the markers are compared, so the caller's name can have changed even when the
        // answer is false.
        display_name = name;
    }

    uint32_t screenshot_size = 0;
    if (read_u32_at(stream, end - 8, screenshot_size) < 0) return false;
    // Added in 64 bits, because a size near the 32-bit limit would wrap and pass. The bound also
    // keeps the cast to int32_t below in range.
    if (static_cast<int64_t>(screenshot_size) + 4 > size) return false;
    uint32_t last = 0;
    uint32_t middle = 0;
    uint32_t first = 0;
    if (read_u32_at(stream, end - 4, last) < 0 || read_u32_at(stream, end - 12, middle) < 0 ||
        read_u32_at(stream, static_cast<int32_t>(screenshot_size), first) < 0)
        return false;
    // With a file of 50000 bytes and a picture of 12000, the three stand at 49996, 49988 and
    // 12000, the last being the header's marker right behind the picture.
    return last == kSaveMarker && middle == kSaveMarker && first == kSaveMarker;
}

// The stream must stand at position 0: the check looks for the front marker at an absolute
// position, while the picture is read from the current one.
int32_t read_save_header(SaveGameHeader& header, DataStream& stream) {
    if (!check_save_file(stream, header.display_name)) return -1;
    uint32_t screenshot_size = 0;
    if (read_u32_at(stream, stream.size() - 8, screenshot_size) < 0) return -1;
    // The check bounded the size by the file's; the picture starts where the stream stands.
    if (static_cast<int64_t>(screenshot_size) > stream.remaining()) return -1;
    header.screenshot_size = screenshot_size;

    std::vector<uint8_t> jpeg(screenshot_size > 0 ? screenshot_size : 1);
    int32_t total = 0;
    const int32_t got = stream.read(jpeg.data(), static_cast<int32_t>(screenshot_size));
    if (got != static_cast<int32_t>(screenshot_size)) return -1;
    total += got;
    if (!header.screenshot.load_from_memory(jpeg.data(), static_cast<int32_t>(screenshot_size), false))
        return -1;
    if (!add_count(total, read_value(stream, header.marker))) return -1;
    if (!add_count(total, read_value(stream, header.save_core_value))) return -1;
    return total;
}
