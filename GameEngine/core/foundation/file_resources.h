#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/file_package_db_data.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"

class DataStream;
class MemoryStream;

// The package database of the run: every resource of the package files named
// by the resource rules, addressed by a resource handle (0 for none). Empty
// until initialised, then unchanging.
class FileResources : public EngineSingleton<FileResources> {
public:
    FileResources();
    virtual ~FileResources();
    FileResources(const FileResources&) = delete;
    FileResources& operator=(const FileResources&) = delete;

    // Reads the resource rules and builds the database from scratch.
    bool initialize();
    bool initialized() const { return initialized_; }

    // Reads the entry's bytes, decoded, into the stream (emptied first; its own
    // buffer is reused when large enough).
    bool load(uint32_t handle, MemoryStream& out);
    bool load_by_name(const char* mask, MemoryStream& out, const char* extension, const char* name);
    // "package\" and the entry's name, for messages; false for a handle that names no entry.
    bool resource_path(uint32_t handle, PathText& out) const;
    // The number of ".ogg" entries whose names begin with the prefix.
    int32_t count_variants(const char* mask, const char* prefix) const;
    // Packages are never written by the run-time: logs and refuses.
    bool save_stream(DataStream& stream);

    // The number of entries with this extension: of the first folder with
    // this mask, or of all folders of the extension when the mask is empty.
    virtual int32_t count(const char* extension, const char* mask) const;
    // The handle of the index-th of those entries, in database order; 0 when
    // the index is beyond them.
    virtual uint32_t handle_at(const char* extension, int32_t index, const char* mask) const;
    // The entry's name; null for a handle that names no entry.
    virtual const char* resource_name(uint32_t handle) const;

    FilePackageDBData& database() const { return *database_; }

private:
    bool initialized_ = false;
    std::unique_ptr<FilePackageDBData> database_;
};
