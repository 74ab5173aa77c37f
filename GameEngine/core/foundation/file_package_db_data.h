#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/foundation/data_file_map.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/resource_rules.h"
#include "core/foundation/win_file_stream.h"

class DataStream;

// State bits of parts and entries.
enum PackageStateFlag : uint32_t {
    kPackageMapped = 0x4,  // an entry mapped as a view
    kPackageOpen = 0x8,    // an entry open as a stream; on a part, one of its entries
};

// One numbered part file of a package.
struct PackagePart {
    int32_t directory_offset = 0;
    PathText path;  // "dummy" for a record that only fills a gap in the part numbers
    uint32_t state_flags = 0;
    std::unique_ptr<MemoryMapHandler> mapping;  // opened on the first map request, then kept
    std::unique_ptr<WinFileStream> stream;      // opened on the first stream request, then kept
    int32_t folder_count = 0;
    DynamicArray<PathText> texts;  // the directory's texts, kept for completeness
};

// A null pointer is all zero bytes here, so the records that own through
// pointers move as bytes and start zero-filled like any other element.
template <>
struct is_byte_movable<PackagePart> : std::true_type {};

// One resource of a folder; its bytes lie in the part that the package index
// and part number name.
struct PackageEntry {
    uint8_t package_index = 0;
    uint8_t part_number = 0;
    uint16_t reserved = 0;
    uint32_t state_flags = 0;
    FixedText<64> name;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t reserved2 = 0;
    uint64_t file_time = 0;            // a Windows FILETIME, compared as signed
    std::unique_ptr<DataFileMap> map;  // the view while the entry is mapped
};

template <>
struct is_byte_movable<PackageEntry> : std::true_type {};

// The entries of one folder name ("extension@mask") over all parts.
struct PackageFolder {
    Name128 name;
    Name128 extension;
    Name128 mask;
    Name128 fourth_text;
    DynamicArray<PackageEntry> entries;  // sorted by name

    // True when an entry has the name; position is its index, or else the
    // index at which it would be inserted.
    bool find_entry(const char* entry_name, int32_t& position) const;
};

template <>
struct is_byte_movable<PackageFolder> : std::true_type {};

// The operations of a package database. The unnamed slots have no use; they
// keep their trivial answers.
class FilePackageData {
public:
    virtual WinFileStream* open_stream(uint32_t handle, int32_t* size = nullptr, void* unused = nullptr,
                                       bool write_access = false) = 0;
    virtual bool close_stream(uint32_t handle, void* unused = nullptr) = 0;
    virtual DataFileMap* map_view(uint32_t handle, int32_t* size = nullptr, void* unused = nullptr) = 0;
    virtual bool unmap_view(uint32_t handle, void* unused = nullptr) = 0;
    virtual bool reserved_slot4(void*) { return false; }
    virtual void reserved_slot5(void*) {}
    virtual int32_t compare_file_time(uint32_t handle1, uint32_t handle2) = 0;
    virtual uint32_t find(const char* extension, const char* name, const char* mask) = 0;
    virtual int32_t count(const char* extension, const char* mask) = 0;
    virtual uint32_t handle_at(const char* extension, int32_t index, const char* mask) = 0;
    virtual void reserved_slot10(void*) {}
    virtual void clear() = 0;

protected:
    FilePackageData() = default;
    ~FilePackageData() = default;
};

// The merged directories of every part file the rules name. Handles are
// 250000000 x database index + 500000 x folder index + entry index + 1; folder
// indices move while the database is built, so handles are taken after it.
class FilePackageDBData final : public FilePackageData {
public:
    static constexpr uint32_t kDatabaseSpan = 250000000;
    static constexpr uint32_t kFolderSpan = 500000;
    static constexpr int32_t kMaxFolders = 500;
    static constexpr int32_t kMaxEntries = 499999;
    // Directory texts kept over all parts (each a 1024-character slot, so at
    // most 16 MB); a part whose data block claims more than are left is refused.
    static constexpr int32_t kMaxTexts = 16384;

    FilePackageDBData() = default;
    ~FilePackageDBData();
    FilePackageDBData(const FilePackageDBData&) = delete;
    FilePackageDBData& operator=(const FilePackageDBData&) = delete;

    // Reads every part file of every package, part number after part number,
    // until a number for which no package has a file. False only when a part
    // file exists but cannot be opened.
    bool build(const PackageRuleList& rules);

    // Reads the directory of one part file, whose bytes the stream holds, and
    // merges its entries; the part is known by the path afterwards. A damaged
    // directory is logged, adds no entry and gives false. Merging a part of n
    // entries takes n log n steps in whatever order its folders list them.
    bool add_part(int32_t package, int32_t part_number, const char* path, DataStream& file);

    WinFileStream* open_stream(uint32_t handle, int32_t* size = nullptr, void* unused = nullptr,
                               bool write_access = false) override;
    bool close_stream(uint32_t handle, void* unused = nullptr) override;
    DataFileMap* map_view(uint32_t handle, int32_t* size = nullptr, void* unused = nullptr) override;
    bool unmap_view(uint32_t handle, void* unused = nullptr) override;
    int32_t compare_file_time(uint32_t handle1, uint32_t handle2) override;
    uint32_t find(const char* extension, const char* name, const char* mask) override;
    int32_t count(const char* extension, const char* mask) override;
    uint32_t handle_at(const char* extension, int32_t index, const char* mask) override;
    void clear() override;

    // The entry a handle names; null for handle 0, a handle outside this
    // database's range or one whose folder or entry does not exist.
    PackageEntry* entry(uint32_t handle);
    // The part that holds the entry's bytes; null when none does.
    PackagePart* part_of(const PackageEntry& entry);

    int32_t current_part() const { return current_part_; }
    // The parts whose directory was refused since the last clear.
    int32_t refused_parts() const { return refused_parts_; }
    int32_t database_index() const { return database_index_; }
    const DynamicArray<PackageFolder>& folders() const { return folders_; }
    const DynamicArray<DynamicArray<PackagePart>>& packages() const { return packages_; }

    uint32_t make_handle(int32_t folder, int32_t entry) const;

private:
    struct PendingEntries;

    void merge_entry(const PackageFolder& record, const PackageEntry& entry, PendingEntries& pending);
    void insert_pending(PendingEntries& pending);
    int32_t folder_position(const char* name) const;
    int32_t texts_kept_beside(int32_t package, int32_t part_number) const;

    int32_t current_part_ = -1;
    int32_t refused_parts_ = 0;
    DynamicArray<DynamicArray<PackagePart>> packages_;
    int32_t database_index_ = 1;
    DynamicArray<PackageFolder> folders_;
    DynamicArray<PathText> unused_;  // nothing fills it
};
