/*
 * Reads a part file held in memory into a description that tests can check. The last four bytes
 * give the offset of the directory, which is two stream blocks: the header block with the folder
 * records, then the data block with the folder count and a list of texts. Both blocks are read out
 * first, because the count in the second says how many records to take from the first. Entry
 * contents are left alone until read_part_entry is given the file's bytes and an entry.
 */
#include "support/part_file_reader.h"

#include <cstring>

#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "support/stream_bytes.h"

namespace {

bool refuse(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

bool read_text(MemoryStream& stream, std::string& text, int32_t max_length) {
    return read_text16(stream, text, max_length) >= 0;
}

// The fields are read in stored order and the && chain stops at the first failure. Entries are
// appended as they are read, with no space reserved from the count, so a count larger than the
// data ends at the first unreadable record.
bool read_folder(MemoryStream& header, PartFileFolder& folder) {
    int32_t count = 0;
    if (read_value(header, count) < 0 || count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        PartFileEntry entry;
        uint8_t package = 0;
        uint8_t part = 0;
        uint16_t reserved = 0;
        bool ok = read_value(header, package) >= 0 && read_value(header, part) >= 0 &&
                  read_value(header, reserved) >= 0 && read_text(header, entry.name, 63) &&
                  read_value(header, entry.offset) >= 0 && read_value(header, entry.size) >= 0 &&
                  read_value(header, entry.reserved2) >= 0 && read_value(header, entry.file_time) >= 0;
        if (!ok) return false;
        entry.package = package;
        entry.part = part;
        entry.reserved = reserved;
        folder.entries.push_back(entry);
    }
    return read_text(header, folder.name, 127) && read_text(header, folder.extension, 127) &&
           read_text(header, folder.mask, 127) && read_text(header, folder.fourth, 127);
}

}  // namespace

// The result is reset at the start; on failure it keeps whatever was filled in up to then.
bool read_part_file(const std::string& bytes, PartFile& part, std::string& error) {
    part = PartFile();
    if (bytes.size() < sizeof(int32_t)) return refuse(error, "shorter than the directory offset");
    MemoryStream file;
    file.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    file.set_position(file.size() - 4);
    read_value(file, part.directory_offset);
    if (part.directory_offset < 0 || part.directory_offset > file.size() - 4) {
        return refuse(error, "directory offset outside the file");
    }

    // A block header takes 9 bytes: one for the method and four for each of the two sizes. In a
    // 100-byte file an offset of 87 passes (87 + 9 = 96) and 88 is refused.
    if (static_cast<size_t>(part.directory_offset) + 9 > bytes.size() - 4) {
        return refuse(error, "directory shorter than a block header");
    }
    file.set_position(part.directory_offset);
    part.header_method = static_cast<uint8_t>(bytes[part.directory_offset]);
    std::memcpy(&part.header_stored_size, bytes.data() + part.directory_offset + 1, 4);
    std::memcpy(&part.header_raw_size, bytes.data() + part.directory_offset + 5, 4);
    MemoryStream header;
    MemoryStream data;
    if (read_stream_block(true, 0, file, header) < 0) return refuse(error, "header block unreadable");
    // Peeked here, before the read below moves the stream past this byte.
    if (file.tell() < file.size()) part.data_method = static_cast<uint8_t>(bytes[file.tell()]);
    if (read_stream_block(true, 0, file, data) < 0) return refuse(error, "data block unreadable");
    if (file.tell() != file.size() - 4) return refuse(error, "bytes between the directory and its offset");

    int32_t folder_count = 0;
    int32_t text_count = 0;
    if (read_value(data, folder_count) < 0 || read_value(data, text_count) < 0 || folder_count < 0 ||
        text_count < 0) {
        return refuse(error, "data block counts unreadable");
    }
    for (int32_t i = 0; i < text_count; ++i) {
        std::string text;
        if (!read_text(data, text, 1023)) return refuse(error, "data block text unreadable");
        part.texts.push_back(text);
    }
    if (data.remaining() != 0) return refuse(error, "data block has bytes left over");

    for (int32_t i = 0; i < folder_count; ++i) {
        PartFileFolder folder;
        if (!read_folder(header, folder)) return refuse(error, "folder record unreadable");
        for (const PartFileEntry& entry : folder.entries) {
            // The sum is taken in 64 bits, as offset 2147483647 plus size 1 would overflow 32. An
            // entry may end exactly where the directory starts.
            if (entry.offset < 0 || entry.size < 0 ||
                static_cast<int64_t>(entry.offset) + entry.size > part.directory_offset) {
                return refuse(error, "entry [" + entry.name + "] outside the entry area");
            }
        }
        part.folders.push_back(folder);
    }
    if (header.remaining() != 0) return refuse(error, "header block has bytes left over");
    return true;
}

std::string read_part_entry(const std::string& bytes, const PartFileEntry& entry) {
    // The negative checks come first, because the cast to size_t would turn -1 into a huge value.
    if (entry.offset < 0 || entry.size < 0 || static_cast<size_t>(entry.offset) + entry.size > bytes.size()) {
        return "<outside the file>";
    }
    // A length of 0 would mean "not given" to the block reader.
    if (entry.size == 0) return std::string();
    MemoryStream source;
    source.wrap(bytes.data() + entry.offset, entry.size);
    MemoryStream target;
    if (read_stream_block(true, entry.size, source, target) < 0) return "<unreadable>";
    return bytes_of(target);
}
