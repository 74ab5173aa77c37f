#pragma once

#include <cstdint>

// The package database: every resource of the run's package files, addressed
// by a resource handle (0 for none). Until packages are loaded it holds no
// entries, so every enumeration is empty.
class FileResources {
public:
    FileResources() = default;
    virtual ~FileResources() = default;
    FileResources(const FileResources&) = delete;
    FileResources& operator=(const FileResources&) = delete;

    // The engine's database; null before the global root creates it.
    static FileResources* instance();
    static void set_instance(FileResources* resources);

    // The number of entries with this extension: of the first folder with
    // this mask, or of all folders of the extension when the mask is empty.
    virtual int32_t count(const char* extension, const char* mask) const;
    // The handle of the index-th of those entries, in database order; 0 when
    // the index is beyond them.
    virtual uint32_t handle_at(const char* extension, int32_t index, const char* mask) const;
    // The entry's name; null for a handle that names no entry.
    virtual const char* resource_name(uint32_t handle) const;
};
