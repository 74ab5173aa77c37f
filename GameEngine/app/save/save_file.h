#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/image_buffer.h"

class DataStream;

// A save file is a JPEG screenshot, a short header, the compressed world data
// and a footer with the display name and the markers it is recognised by.
constexpr uint32_t kSaveMarker = 0x9a70de31;
constexpr uint32_t kSaveFooterTag = 0x1ae08570;
constexpr int32_t kSaveScreenshotQuality = 60;
constexpr int32_t kSaveDataLevel = 6;
// Smaller files are never saves.
constexpr int32_t kSmallestSaveFile = 1024;
// The footer's display name is read into 1024 bytes: 511 units and a terminator.
constexpr uint32_t kLongestDisplayName = 511;
// Marker, L, tag, marker, N, marker.
constexpr int32_t kSaveFooterSize = 20;

// The picture and the header of a save, as written and as read back.
struct SaveGameHeader {
    uint32_t screenshot_size = 0;
    ImageBuffer screenshot;
    uint32_t marker = kSaveMarker;
    double save_core_value = 0.0;
    // Empty when the save has none.
    std::u16string display_name;

    // Frees the picture's pixels and the name.
    void release();
};

// The screenshot as a JPEG at quality 60, then the marker and the save-core
// value. Bytes written, or -1 (logged) for a screenshot without pixels.
int32_t write_save_header(DataStream& stream, SaveGameHeader& header);

// The display name's UTF-16 units, then its length, the tag, the marker, the
// screenshot size and the marker again. Bytes written, or -1 (logged) for an
// empty name.
int32_t write_save_footer(DataStream& stream, const SaveGameHeader& header,
                          const std::u16string& display_name);

// True when the stream holds a save. A footer with the tag replaces the
// display name by its own (empty when it holds none); without the tag the
// name stays as given. Reads only at positions: the stream's position stays.
bool check_save_file(DataStream& stream, std::u16string& display_name);

// Checks the file, decodes its screenshot and reads the header; the stream
// then stands at the world data block. Bytes read, or -1.
int32_t read_save_header(SaveGameHeader& header, DataStream& stream);
