/*
 * Takes named resources through three stages, header, data and allocation, and back again. Flags
 * in each record's entry tell which stages are done, and the loading and freeing methods check
 * them before acting. Instances register with a record through its reference list, and the manager
 * uses these lists to choose what to allocate and what to release. The manager owns the records
 * and keeps them in an array ordered by name. File contents come from the shared FileResources
 * instance, and failures are logged and returned as false.
 */
#include "core/foundation/x4_resource_manager.h"

#include <cstdarg>
#include <cstdio>

#include "core/foundation/containers.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/random.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_checks.h"
#include "core/foundation/time_system.h"

namespace {

// Size of the message buffer in report; longer messages are cut off by vsnprintf.
constexpr int32_t kReportSize = 2048;

// Loading time must not become one long simulation step.
void reset_world_clock() {
    if (TimeSystem* time = TimeSystem::instance()) time->reset_world_clock();
}

// Without a FileResources instance the answer is false, so a record created at such a time is
// marked unavailable.
bool file_present(const char* extension, const char* name, const char* mask) {
    FileResources* resources = FileResources::instance();
    return resources && resources->database().find(extension, name, mask) != 0;
}

bool load_file(const char* extension, const char* name, const char* mask, MemoryStream& out) {
    FileResources* resources = FileResources::instance();
    return resources && resources->load_by_name(mask, out, extension, name);
}

}  // namespace

// ---- X4ResourceData

X4ResourceData::~X4ResourceData() = default;

// The base hooks do nothing and allocate reports success, so a resource kind with nothing to
// allocate still passes through that stage.
bool X4ResourceData::allocate(const char* /*name*/) {
    return true;
}

void X4ResourceData::deallocate() {}

void X4ResourceData::deallocate_debug() {}

void X4ResourceData::release_data() {}

void X4ResourceData::release_header() {}

// ---- X4ResourceEntry

X4ResourceEntry::X4ResourceEntry(const X4ResourceDescriptor& descriptor, const char* record_name)
    : name(record_name),
      title(text_or_empty(descriptor.title)),
      object_kind(text_or_empty(descriptor.object_kind)),
      header_extension(text_or_empty(descriptor.header_extension)),
      second_extension(text_or_empty(descriptor.second_extension)),
      data_extension(text_or_empty(descriptor.data_extension)),
      source_extension(text_or_empty(descriptor.source_extension)),
      package_mask(text_or_empty(descriptor.package_mask)) {}

X4ResourceEntry::~X4ResourceEntry() {
    check_released();
}

bool X4ResourceEntry::report(const char* format, ...) const {
    // Zeroed so that a null format logs an empty message.
    char text[kReportSize] = {};
    va_list args;
    va_start(args, format);
    if (format) std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Hands back the logger's result, so a caller can log and return in one statement.
    return log_resource_error("%s[%s]: %s", title, name.c_str(), text);
}

// Only logs; it frees nothing. Each flag still set at destruction names a stage that was not
// undone, and data left behind shows that release_header and the reset in X4ResourceItem::release
// were not reached.
void X4ResourceEntry::check_released() const {
    if (has(kResourceAllocated)) log_resource_error("~%s(%s): need deallocate resource", title, name.c_str());
    if (has(kResourceDebugAllocated)) {
        log_resource_error("~%s(%s): need deallocate resource debug", title, name.c_str());
    }
    if (has(kResourceHeaderLoaded)) {
        log_resource_error("~%s(%s): need release RAM header data", title, name.c_str());
    }
    if (has(kResourceDataLoaded)) log_resource_error("~%s(%s): need release RAM data", title, name.c_str());
    if (data) {
        log_resource_error("~%s(%s): need release resource data (Flags order logic failed)", title,
                           name.c_str());
    }
}

// ---- X4ResourceReferences

X4ResourceReferences::~X4ResourceReferences() {
    // Instances must be popped before the list goes away; those still listed are counted here.
    if (list.count() > 0)
        log_resource_error("Found %i unreferenced instanced. Require release", list.count());
}

// Refuses an instance that already carries the pushed flag, a record without files unless it is
// marked usable without them, and an instance that is already in this list. The flag is a quick
// check on the instance itself; the scan also finds one that is listed while its flag is clear.
bool X4ResourceReferences::push(const X4ResourceEntry& entry, X4ResourceInstance& instance) {
    if (instance.pushed())
        return log_error("Can't push %s [%s] twice", entry.title, instance.instance_name());
    if (entry.has(kResourceUnavailable) && !entry.has(kResourceUsableWithoutFiles)) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, entry.name.c_str());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    for (X4ResourceInstance* listed : list) {
        if (listed != &instance) continue;
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", entry.object_kind,
                           instance.instance_name(), entry.title, entry.name.c_str());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    // The pushed flag is set only once the instance is listed.
    if (!list.append(&instance)) {
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    instance.set_pushed(true);
    return true;
}

bool X4ResourceReferences::pop(X4ResourceInstance& instance, const X4ResourceEntry& entry) {
    if (!instance.pushed()) {
        return log_error("Can't pop %s [%s]: push first", entry.title, instance.instance_name());
    }
    // Cleared before the search, so an instance missing from this list can be pushed again even
    // though the pop reports failure.
    instance.set_pushed(false);
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] != &instance) continue;
        list.remove_at(i);
        return true;
    }
    log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.object_kind,
                       instance.instance_name(), entry.title, entry.name.c_str());
    return log_error("Can't pop %s instance from %s resources repository", entry.title, entry.object_kind);
}

// ---- X4ResourceItem

X4ResourceItem::X4ResourceItem(const X4ResourceDescriptor& descriptor, const char* name, MissingFile missing)
    : entry(descriptor, name) {
    // Only the presence of the header file is checked here; nothing is loaded. If it is missing,
    // the record stays unavailable and load_header, load_data and allocate return false at their
    // first test.
    if (file_present(entry.header_extension, entry.name.c_str(), entry.package_mask)) {
        entry.flags &= ~kResourceUnavailable;
        return;
    }
    entry.flags |= kResourceUnavailable;
    // The setting affects only the warning; the record is marked unavailable either way.
    if (missing == MissingFile::kWarn) {
        log_warning("Fail while create %s [%s]: Resource file [%s%s] not found", entry.title,
                    entry.name.c_str(), entry.name.c_str(), entry.header_extension);
    }
}

X4ResourceItem::~X4ResourceItem() {
    if (references.count() > 0) {
        log_resource_error("Resource %s [%s] has lost references to %s(s):", entry.title, entry.name.c_str(),
                           entry.object_kind);
        for (int32_t i = 0; i < references.count(); ++i) {
            const X4ResourceInstance* instance = references.at(i);
            log_resource(" [%i]->%s", i, instance ? instance->instance_name() : "NULL");
        }
        // Done after the names are logged and before the list's own destructor runs, which would
        // otherwise report the same leftovers again.
        references.list.free();
    }
}

// Default for resource kinds that need nothing from the data file: the stage counts as read.
bool X4ResourceItem::read_data(MemoryStream& /*stream*/) {
    return true;
}

// First stage: finds the header file, lets read_header build entry.data, and marks the header as
// loaded. A second call without a release in between is an error, not a silent success as in
// allocate.
bool X4ResourceItem::load_header() {
    if (entry.has(kResourceUnavailable)) return false;
    if (entry.has(kResourceHeaderLoaded)) {
        return log_resource_error("Can't twice load %s [%s] header resource: Already in RAM", entry.title,
                                  entry.name.c_str());
    }
    // Set before the work and cleared only on success, so each early return and each exception
    // below leaves the record unavailable. Later calls then stop at the first test instead of
    // trying the bad file again.
    entry.flags |= kResourceUnavailable;
    try {
        MemoryStream stream;
        if (!load_file(entry.header_extension, entry.name.c_str(), entry.package_mask, stream)) {
            return log_resource_error("Can't load %s resource [%s] header: header resource not found",
                                      entry.title, entry.name.c_str());
        }
        // A negative result means the reader failed; a result of 0 or more with no data object
        // means it built nothing. Both fail the load and differ only in the message.
        const int32_t result = read_header(stream);
        if (result < 0 || !entry.data) {
            // What a failed reader built is of no use and would outlive the record's release.
            entry.data.reset();
            if (result < 0) {
                return log_resource_error("Fail read %s [%s] header", entry.title, entry.name.c_str());
            }
            return log_resource_error("Fail while load %s [%s] header", entry.title, entry.name.c_str());
        }
    } catch (...) {
        entry.data.reset();
        return log_resource_error("Exception: Failed to load %s [%s] header", entry.title,
                                  entry.name.c_str());
    }
    entry.flags &= ~kResourceUnavailable;
    entry.flags |= kResourceHeaderLoaded;
    released_ = false;
    reset_world_clock();
    return true;
}

// Second stage, valid only after load_header. When it fails, the header flag remains set, so
// release still finds the record and clears that stage.
bool X4ResourceItem::load_data() {
    if (entry.has(kResourceUnavailable)) return false;
    if (!entry.has(kResourceHeaderLoaded)) {
        return log_resource_error("Can't load %s [%s] data resource: First load header", entry.title,
                                  entry.name.c_str());
    }
    if (entry.has(kResourceDataLoaded)) {
        return log_resource_error("Can't twice load %s [%s] data resource: Already in RAM", entry.title,
                                  entry.name.c_str());
    }
    // Same scheme as in load_header: only the successful path clears the flag again.
    entry.flags |= kResourceUnavailable;
    // A kind without a data extension has no second file. The stage then passes without reading,
    // and the flag below is set all the same, so that allocate can go on.
    if (has_text(entry.data_extension)) {
        try {
            MemoryStream stream;
            if (!load_file(entry.data_extension, entry.name.c_str(), entry.package_mask, stream)) {
                return log_resource_error("Can't load %s resource [%s] data: resource not found", entry.title,
                                          entry.name.c_str());
            }
            // A reader that fails but keeps the record read a bad file; one that drops it has none.
            const bool read = entry.data && read_data(stream);
            // Tested after the call because read_data may drop the data object itself.
            if (!entry.data) {
                return log_resource_error("Fail while load %s [%s] data", entry.title, entry.name.c_str());
            }
            if (!read) return log_resource_error("Fail read %s [%s] data", entry.title, entry.name.c_str());
        } catch (...) {
            entry.data.reset();
            return log_resource_error("Exception: Failed to load %s [%s] data", entry.title,
                                      entry.name.c_str());
        }
    }
    entry.flags |= kResourceDataLoaded;
    entry.flags &= ~kResourceUnavailable;
    reset_world_clock();
    return true;
}

// Third stage. It loads the data when needed but not the header, which must already be there. A
// record that is already allocated returns true at once, so repeated calls do nothing.
bool X4ResourceItem::allocate() {
    if (entry.has(kResourceUnavailable)) return false;
    if (entry.has(kResourceAllocated)) return true;
    if (!entry.has(kResourceDataLoaded) && !load_data()) return false;

    // While this is set, a nested call to allocate, load_header or load_data on the same record
    // returns false.
    entry.flags |= kResourceUnavailable;
    bool allocated = false;
    {
        // No allocation may run while a progress frame is drawn.
        SaveCoreLockGuard lock;
        try {
            // The data object may be null, which counts as a failed allocation.
            allocated = entry.data && entry.data->allocate(entry.name.c_str());
        } catch (...) {
            allocated = false;
        }
    }
    // Cleared on failure too, unlike in the loading stages, so a failed allocation can be tried
    // again later. The catch above makes sure that an exception also gets here.
    entry.flags &= ~kResourceUnavailable;
    if (!allocated) {
        return log_resource_error("Can't allocate %s [%s]: Allocation failed", entry.title,
                                  entry.name.c_str());
    }
    entry.flags |= kResourceAllocated;
    reset_world_clock();
    return true;
}

// Drops the flags without calling the deallocate hooks, then allocates again from the data in RAM,
// loading it first if needed. The data object's allocate therefore has to cope with being called
// anew. If the record is unavailable, the flags are gone and the result is false.
bool X4ResourceItem::reallocate() {
    entry.flags &= ~(kResourceAllocated | kResourceDebugAllocated);
    return allocate();
}

// Undoes allocation, debug allocation and loaded data, in that order, and touches only the stages
// whose flag is set. The header stays, so load_data or allocate can bring the rest back without
// reading it again.
void X4ResourceItem::deallocate() {
    if (entry.has(kResourceAllocated)) {
        // Each hook runs before its flag is cleared, and is skipped when there is no data object.
        if (entry.data) entry.data->deallocate();
        entry.flags &= ~kResourceAllocated;
    }
    if (entry.has(kResourceDebugAllocated)) {
        if (entry.data) entry.data->deallocate_debug();
        entry.flags &= ~kResourceDebugAllocated;
    }
    if (entry.has(kResourceDataLoaded)) {
        if (entry.data) entry.data->release_data();
        entry.flags &= ~kResourceDataLoaded;
    }
}

// Goes back to the state before load_header. The data object is destroyed only after deallocate
// and release_header have run on it. The unavailable flag is not touched, so a record whose load
// failed stays refused.
void X4ResourceItem::release() {
    deallocate();
    if (entry.has(kResourceHeaderLoaded)) {
        // The object can be missing while the header flag is set, for instance after an exception
        // in load_data.
        if (entry.data) entry.data->release_header();
        entry.data.reset();
        entry.flags &= ~kResourceHeaderLoaded;
        // Set only when a header was really dropped; the next successful load_header clears it.
        released_ = true;
    }
}

// Picks up at whichever stage is missing: the header and data after release, the data alone after
// deallocate. It does not allocate.
bool X4ResourceItem::load_again() {
    if (!entry.has(kResourceHeaderLoaded) && !load_header()) return false;
    return entry.has(kResourceDataLoaded) || load_data();
}

// ---- X4ResourceManagerBase

X4ResourceManagerBase::X4ResourceManagerBase(int32_t release_stage, int32_t allocation_stage)
    : random_value_(random_unit()), release_stage_(release_stage), allocation_stage_(allocation_stage) {}

X4ResourceManagerBase::~X4ResourceManagerBase() {
    clear();
}

// The result goes into the ready state, so a derived manager can return false here to keep it from
// becoming ready.
bool X4ResourceManagerBase::on_all_allocated() {
    return true;
}

void X4ResourceManagerBase::on_all_deallocated() {}

// Returns null when the name is absent. insert_at then tells where it belongs, which is the
// position insert_item needs to keep the array sorted.
X4ResourceItem* X4ResourceManagerBase::find_item(const char* name, int32_t* insert_at) const {
    const Name128 key(name);
    const int32_t index = find_sorted_name(
        items_, key.c_str(), [](const X4ResourceItem* item) { return item->name(); }, insert_at);
    return index < 0 ? nullptr : items_[index];
}

// Takes ownership of the item. If the array cannot take it, the item is deleted and null is
// returned, so the caller must go on with the returned pointer and not its own.
X4ResourceItem* X4ResourceManagerBase::insert_item(int32_t position, X4ResourceItem* item) {
    if (!items_.insert_at(position, item)) {
        item->entry.report("can't be added to its repository");
        delete item;
        return nullptr;
    }
    return item;
}

// An index out of range is ignored. The record is deleted without a release, so it should be
// released beforehand; otherwise its destructor logs the stages still open. The ordered removal
// keeps the array sorted for find_item.
void X4ResourceManagerBase::erase_item(int32_t index) {
    if (index < 0 || index >= items_.count()) return;
    delete items_[index];
    items_.remove_ordered(index);
    if (items_.empty()) items_.free();
}

// A manager without a stage of its own still reports under the keep-alive stage, with no progress
// value to show.
void X4ResourceManagerBase::report_step(int32_t stage, double step, int32_t handled) const {
    if (stage == LoadingProgress::kNoStage) {
        report_loading_progress(LoadingProgress::kKeepAliveStage, 0.0f);
    } else {
        report_loading_progress(stage, static_cast<float>(step * handled));
    }
}

// Brings each referenced record that is not yet allocated through all missing stages. One failure
// is logged and does not stop the others, but it keeps the manager from becoming ready.
bool X4ResourceManagerBase::allocate_all() {
    auto pending = [](const X4ResourceItem* item) {
        return item->referenced() && !item->entry.has(kResourceAllocated);
    };
    // Counted beforehand to size the progress steps. With three pending records step is 1/3.
    int32_t total = 0;
    for (const X4ResourceItem* item : items_) {
        if (pending(item)) ++total;
    }
    const double step = total > 0 ? 1.0 / total : 1.0;

    bool failed = false;
    int32_t handled = 0;
    // The count is read anew each round, so the loop also copes with items_ growing while a record
    // loads.
    for (int32_t i = 0; i < items_.count(); ++i) {
        X4ResourceItem* item = items_[i];
        if (!pending(item)) continue;
        // The order matters: unavailable records are refused first, the header is loaded if
        // missing, and allocate then fetches the data itself.
        const bool ok = !item->entry.has(kResourceUnavailable) &&
                        (item->entry.has(kResourceHeaderLoaded) || item->load_header()) && item->allocate();
        if (!ok) {
            log_resource_error("Can't allocate %s resource [%s]", item->entry.title, item->name());
            failed = true;
        }
        // The count from before this record is passed, so three records report 0, 0.33 and 0.67;
        // the full 1.0 follows after the loop.
        report_step(allocation_stage_, step, handled++);
    }
    if (allocation_stage_ != LoadingProgress::kNoStage) report_loading_progress(allocation_stage_, 1.0f);

    // The hook runs only when no record failed.
    ready_ = !failed && on_all_allocated();
    return ready_;
}

// The records stay in the array with their headers, so allocate_all can bring back those still
// referenced. Records that have data in RAM but are not allocated are passed over.
void X4ResourceManagerBase::deallocate_all() {
    for (X4ResourceItem* item : items_) {
        if (item->entry.has(kResourceAllocated)) item->deallocate();
        report_loading_progress(LoadingProgress::kKeepAliveStage, 0.0f);
    }
    // Cleared before the hook runs, so the hook already sees the manager as not ready.
    ready_ = false;
    on_all_deallocated();
}

void X4ResourceManagerBase::release_unreferenced() {
    // The manager stays not ready until allocate_all succeeds again, even if nothing is released
    // here.
    ready_ = false;
    auto unused = [](const X4ResourceItem* item) {
        // A record with no references that has only its header or data loaded does not count and
        // keeps them.
        return item->entry.has(kResourceAllocated) && !item->referenced();
    };
    int32_t total = 0;
    for (const X4ResourceItem* item : items_) {
        if (unused(item)) ++total;
    }
    const double step = total > 0 ? 1.0 / total : 1.0;

    int32_t handled = 0;
    for (X4ResourceItem* item : items_) {
        if (!unused(item)) continue;
        // Frees the contents down to the header but keeps the record itself, so it can still be
        // found by name and loaded again.
        item->release();
        report_step(release_stage_, step, handled++);
    }
    if (release_stage_ != LoadingProgress::kNoStage) report_loading_progress(release_stage_, 1.0f);
}

// Every record gives up its contents before the first one is deleted. The second release inside
// clear then finds no stage flags set.
void X4ResourceManagerBase::release_all() {
    for (X4ResourceItem* item : items_) item->release();
    clear();
}

// Releases and deletes the records one at a time. A record whose render link cannot be released
// keeps its place in the array, without its contents, and the next clear tries it again.
void X4ResourceManagerBase::clear() {
    // Walked backwards so that a kept record leaves the order of the rest intact.
    for (int32_t i = items_.count() - 1; i >= 0; --i) {
        X4ResourceItem* item = items_[i];
        // Must come before the delete, since the record's destructor only logs open stages and
        // does not undo them.
        item->release();
        // Deleting a record whose link is still chained would leave the
        // render registry pointing at freed memory.
        if (item->render_link && !item->render_link->release()) {
            item->entry.report("render link is still registered: kept for the next release");
            continue;
        }
        delete item;
        items_.remove_ordered(i);
    }
    // The array's storage goes only when no kept record remains in it.
    if (items_.empty()) items_.free();
}
