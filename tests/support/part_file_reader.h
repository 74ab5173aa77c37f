#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes a package part file by hand, field by field, without the engine's
// package database, so tests can check what a writer produced.
struct PartFileEntry {
    int package = 0;
    int part = 0;
    int reserved = 0;
    std::string name;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t reserved2 = 0;
    uint64_t file_time = 0;
};

struct PartFileFolder {
    std::vector<PartFileEntry> entries;
    std::string name;
    std::string extension;
    std::string mask;
    std::string fourth;
};

struct PartFile {
    int32_t directory_offset = 0;
    uint8_t header_method = 0;  // method byte of the directory's header block
    uint8_t data_method = 0;
    int32_t header_raw_size = 0;
    int32_t header_stored_size = 0;
    std::vector<PartFileFolder> folders;
    std::vector<std::string> texts;
};

// False (with the reason in error) for anything that does not decode exactly:
// bad offsets, blocks without headers, counts that disagree, bytes left over.
bool read_part_file(const std::string& bytes, PartFile& part, std::string& error);

// The decoded bytes of one entry, read as the engine reads a block of known length.
std::string read_part_entry(const std::string& bytes, const PartFileEntry& entry);
