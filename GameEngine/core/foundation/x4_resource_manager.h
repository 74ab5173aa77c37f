#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class MemoryStream;

// State bits of a resource record.
enum X4ResourceFlag : uint32_t {
    kResourceHeaderLoaded = 0x2,
    kResourceDataLoaded = 0x4,
    kResourceAllocated = 0x100,
    kResourceDebugAllocated = 0x200,
    // Set while a step runs and kept after a failed load: every step is then refused.
    kResourceUnavailable = 0x8000,
    // A substitute that may be pushed although its files are missing.
    kResourceUsableWithoutFiles = 0x100000,
};

// The fixed texts of a family's records, used by every message and file
// lookup. Empty texts ("") stand for "none".
struct X4ResourceDescriptor {
    const char* title;             // the family in messages: "model"
    const char* object_kind;       // the instances that use it: "object"
    const char* header_extension;  // the file the header step reads
    const char* second_extension;  // an extra file of the family
    const char* data_extension;    // the file the data step reads; "" when the header holds all
    const char* source_extension;  // the editable source
    const char* package_mask;
};

// What a family's header reader builds: the loaded part of a record. The
// record deletes it when it is released.
class X4ResourceData {
public:
    virtual ~X4ResourceData();
    // The family's allocation (device buffers and the like); the default has none.
    virtual bool allocate(const char* name);
    virtual void deallocate();
    virtual void deallocate_debug();
    // Drops what the data step read; what the header step built stays.
    virtual void release_data();
    // Drops what the header step built, just before the object is deleted.
    virtual void release_header();
};

// An object instance that references records: it has a name and a pushed
// flag of its own, so it is listed by at most one push at a time.
class X4ResourceInstance {
public:
    virtual const char* instance_name() const = 0;
    virtual bool pushed() const = 0;
    virtual void set_pushed(bool pushed) = 0;

protected:
    ~X4ResourceInstance() = default;
};

// The render core's link of a record into its object registry. The render
// core owns the link; the record only asks it to unchain before it is deleted.
class X4RenderLinkHook {
public:
    // False while the registry refuses it (locked).
    virtual bool release() = 0;

protected:
    ~X4RenderLinkHook() = default;
};

// The header every record starts with.
class X4ResourceEntry {
public:
    X4ResourceEntry(const X4ResourceDescriptor& descriptor, const char* record_name);
    ~X4ResourceEntry();
    X4ResourceEntry(const X4ResourceEntry&) = delete;
    X4ResourceEntry& operator=(const X4ResourceEntry&) = delete;

    // Logs "<title>[<name>]: <text>" as a resource error; returns false.
    bool report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Reports every state a deleted record should no longer have.
    void check_released() const;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }

    std::unique_ptr<X4ResourceData> data;  // null while the header is not loaded
    Name128 name;
    uint32_t flags = 0;
    const char* title;
    const char* object_kind;
    const char* header_extension;
    const char* second_extension;
    const char* data_extension;
    const char* source_extension;
    const char* package_mask;
};

// The instances that pushed a record, in push order as changed by pops.
class X4ResourceReferences {
public:
    X4ResourceReferences() = default;
    ~X4ResourceReferences();
    X4ResourceReferences(const X4ResourceReferences&) = delete;
    X4ResourceReferences& operator=(const X4ResourceReferences&) = delete;

    bool push(const X4ResourceEntry& entry, X4ResourceInstance& instance);
    bool pop(X4ResourceInstance& instance, const X4ResourceEntry& entry);

    int32_t count() const { return list.count(); }
    X4ResourceInstance* at(int32_t index) const { return list[index]; }

    DynamicArray<X4ResourceInstance*> list;
};

// The part of every family's item that does not depend on the family: the
// references, the header and the load steps. A family adds its readers and
// its own fields.
class X4ResourceItem {
public:
    // Whether a missing header file is worth a warning at build.
    enum class MissingFile { kWarn, kSilent };

    X4ResourceItem(const X4ResourceDescriptor& descriptor, const char* name,
                   MissingFile missing = MissingFile::kWarn);
    virtual ~X4ResourceItem();
    X4ResourceItem(const X4ResourceItem&) = delete;
    X4ResourceItem& operator=(const X4ResourceItem&) = delete;

    bool load_header();
    bool load_data();
    // The allocation protocol: a busy record fails, an allocated one passes;
    // the data step runs first when needed, then the data's own allocation
    // under the save-core lock. A failed allocation is logged.
    bool allocate();
    // The protocol again for data that took the place of allocated data: the
    // old allocation's marks go first.
    bool reallocate();
    // Drops the allocations and the data part; the header stays.
    void deallocate();
    // Deallocates, then drops the header.
    void release();
    // Whether the header was dropped by a release since it was last loaded.
    bool released() const { return released_; }
    // For a family whose instances read the record while pushed: a record
    // released while nobody referenced it (its scene was left) is read again,
    // header and data. True when both are in memory; a failed step is logged
    // and leaves the record unavailable.
    bool load_again();

    bool push(X4ResourceInstance& instance) { return references.push(entry, instance); }
    bool pop(X4ResourceInstance& instance) { return references.pop(instance, entry); }

    const char* name() const { return entry.name.c_str(); }
    bool referenced() const { return references.count() > 0; }

    X4ResourceReferences references;
    X4ResourceEntry entry;
    // Set by the families whose records are drawn; not owned.
    X4RenderLinkHook* render_link = nullptr;

protected:
    // Builds entry.data from the header file; negative on failure. May throw.
    virtual int32_t read_header(MemoryStream& stream) = 0;
    // Reads the data file into entry.data, for families with a data
    // extension; false on failure. May throw.
    virtual bool read_data(MemoryStream& stream);

private:
    bool released_ = false;
};

// The part of every repository that does not depend on the item type: the
// sorted items and the batch operations between levels.
class X4ResourceManagerBase {
public:
    X4ResourceManagerBase(int32_t release_stage, int32_t allocation_stage);
    // Clears. A record whose render link still cannot unchain is left behind
    // undeleted rather than freed under the registry.
    virtual ~X4ResourceManagerBase();
    X4ResourceManagerBase(const X4ResourceManagerBase&) = delete;
    X4ResourceManagerBase& operator=(const X4ResourceManagerBase&) = delete;

    virtual bool on_all_allocated();
    virtual void on_all_deallocated();

    // Loads and allocates every referenced record not yet allocated, with
    // progress reports; true when all of them succeeded.
    bool allocate_all();
    void deallocate_all();
    // Releases the allocated records that nobody references.
    void release_unreferenced();
    // Releases every record, then clears.
    void release_all();
    // Releases and deletes every record. A record whose render link cannot
    // unchain yet stays for the next call.
    void clear();

    int32_t count() const { return items_.count(); }
    bool ready() const { return ready_; }
    // Before a load: the next allocate_all decides again.
    void clear_ready() { ready_ = false; }
    double random_value() const { return random_value_; }
    int32_t release_stage() const { return release_stage_; }
    int32_t allocation_stage() const { return allocation_stage_; }

protected:
    X4ResourceItem* item_at(int32_t index) const { return items_[index]; }
    // The item of that name (compared within the name field's 127
    // characters), or null with insert_at set to its sorted place.
    X4ResourceItem* find_item(const char* name, int32_t* insert_at = nullptr) const;
    // Takes the new item at its sorted place; null (the item deleted) when
    // the list cannot grow.
    X4ResourceItem* insert_item(int32_t position, X4ResourceItem* item);
    // Deletes the item at that index and closes the gap, keeping the order;
    // the list is freed once empty.
    void erase_item(int32_t index);

private:
    void report_step(int32_t stage, double step, int32_t handled) const;

    uint32_t reserved_word_ = 0;
    double random_value_;
    bool ready_ = false;
    DynamicArray<X4ResourceItem*> items_;  // sorted by name in byte order
    int32_t release_stage_;
    int32_t allocation_stage_;
};

// The repository of one family: T is the family's item type (built from a
// name), the stages are the loading-progress stages of its release and its
// allocation (17 for none).
template <class T, int32_t kReleaseStage, int32_t kAllocationStage>
class X4ResourceManager : public X4ResourceManagerBase {
    static_assert(std::is_base_of<X4ResourceItem, T>::value, "repository items are X4ResourceItem");

public:
    X4ResourceManager() : X4ResourceManagerBase(kReleaseStage, kAllocationStage) {}

    T* item(int32_t index) const { return static_cast<T*>(item_at(index)); }
    T* find(const char* name) const { return static_cast<T*>(find_item(name)); }

    // The record of that name, built (with the extra arguments) when missing.
    template <class... Args>
    T* find_or_create(const char* name, Args&&... args) {
        const Name128 key(name);
        int32_t position = 0;
        if (X4ResourceItem* found = find_item(key.c_str(), &position)) return static_cast<T*>(found);
        return static_cast<T*>(insert_item(position, new T(key.c_str(), std::forward<Args>(args)...)));
    }
};
