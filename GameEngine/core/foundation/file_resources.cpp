/*
 * Builds the package database from the resource rules and reads its entries as decoded bytes.
 * Until initialize has run the database is empty; afterwards a lookup by name or index gives a
 * handle, and load turns that handle into bytes, from a mapped view if there is one and otherwise
 * from a stream. The remaining queries read the same database, so handles are good only until the
 * next initialize clears it.
 */
#include "core/foundation/file_resources.h"

#include <cstring>

#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_rules.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_checks.h"

namespace {

// Variant names are compared at most this far.
constexpr size_t kVariantCompare = 64;

// Entries from the prefix's place onwards that begin with it; none when the
// prefix is itself an entry's name.
int32_t count_prefixed(const PackageFolder& folder, const char* prefix) {
    int32_t position = 0;
    // Entries are sorted by name, so those that begin with the prefix follow its insertion place
    // in one run. With "step1", "step2" and "stop", the prefix "step" would go in at 0 and the
    // count is 2.
    if (folder.find_entry(prefix, position)) return 0;
    const size_t length = strnlen(prefix, kVariantCompare);
    int32_t count = 0;
    for (int32_t i = position; i < folder.entries.count(); ++i) {
        if (std::strncmp(folder.entries[i].name.c_str(), prefix, length) != 0) break;
        ++count;
    }
    return count;
}

}  // namespace

FileResources::FileResources() : database_(std::make_unique<FilePackageDBData>()) {}

FileResources::~FileResources() = default;

bool FileResources::initialize() {
    // Both are reset before anything can fail, so a repeated call that fails does not leave the
    // object marked as initialized with the old entries.
    initialized_ = false;
    database_->clear();
    GamePaths* paths = GamePaths::instance();
    if (!paths) return log_resource_error("Can't initialize file resources: no paths table");

    PackageRuleList rules;
    if (!read_resource_rules(rules)) {
        return log_resource_error("Can't initialize resource rules from file [%s]",
                                  paths->get(GamePaths::kRulesFile));
    }
    // The language, part and folder base are set before build runs; the folder base is switched to
    // its other value only after build has succeeded.
    paths->set(GamePaths::kPackageLanguage, paths->get(GamePaths::kLanguage));
    paths->set(GamePaths::kPackagePart, "00");
    paths->set(GamePaths::kPackageFolderBase, paths->get(GamePaths::kPackageBaseSource));
    if (!database_->build(rules)) return log_resource_error("Fail to build data packages DB");
    paths->set(GamePaths::kPackageFolderBase, paths->get(GamePaths::kExecutableFolderCopy));
    initialized_ = true;
    return true;
}

// Both ways of reading hand the bytes to read_stream_block, whose negative result means failure.
// The view or stream is given back before that result is tested, so the error return needs no
// release of its own.
bool FileResources::load(uint32_t handle, MemoryStream& out) {
    // Every handle that names no entry is refused here, not only 0.
    if (!database_->entry(handle)) return log_resource_error("Can't load invalid file handler");
    // The stream's own buffer stays, so that a stream loaded again and again
    // is filled in place once it has grown to the size its resources need.
    out.empty();

    int32_t size = 0;
    int32_t result = 0;
    if (DataFileMap* map = database_->map_view(handle, &size)) {
        MemoryStream view;
        view.wrap(map->data(), map->size());
        result = read_stream_block(true, size, view, out);
        database_->unmap_view(handle);
    } else {
        WinFileStream* stream = database_->open_stream(handle, &size, nullptr, false);
        PathText path;
        resource_path(handle, path);
        if (!stream) {
            // With a size of 0 a missing stream counts as success, and out stays empty as prepared
            // above. Only a failure with a known size is reported.
            if (size == 0) return true;
            return log_resource_error("\t\tFailed load resource [%s]: READ OPENING FAILED", path.c_str());
        }
        // A length of 0 would make the block reader look for a header: an
        // empty entry simply reads as an empty stream.
        if (size > 0) result = read_stream_block(false, size, *stream, out);
        database_->close_stream(handle);
    }
    if (result < 0) {
        // A read that failed midway may have left part of the resource in the stream, so it is
        // dropped before the error is returned.
        out.clear();
        PathText path;
        resource_path(handle, path);
        return log_resource_error("\t\tFailed load resource [%s]: READ FAILED", path.c_str());
    }
    return true;
}

bool FileResources::load_by_name(const char* mask, MemoryStream& out, const char* extension,
                                 const char* name) {
    // The parameters arrive in a different order from the one find takes. Handle 0 is stopped here
    // so that the message can show the name and mask that were asked for.
    const uint32_t handle = database_->find(extension, name, mask);
    if (handle == 0) {
        return log_resource_error("\t\tFailed load resource [%s%s] with mask [%s]: NOT FOUND",
                                  text_or_empty(name), text_or_empty(extension), text_or_empty(mask));
    }
    return load(handle, out);
}

// On false the output is left as it was. The text is the same for entries of all parts, since it
// holds no package or part number.
bool FileResources::resource_path(uint32_t handle, PathText& out) const {
    const PackageEntry* found = database_->entry(handle);
    if (!found) return false;
    out.format("package\\%s", found->name.c_str());
    return true;
}

int32_t FileResources::count_variants(const char* mask, const char* prefix) const {
    if (!prefix) return 0;
    const DynamicArray<PackageFolder>& folders = database_->folders();
    if (has_text(mask)) {
        for (const PackageFolder& folder : folders) {
            // The first folder with this mask decides, even when its count is 0.
            if (folder.extension == ".ogg" && folder.mask == mask) return count_prefixed(folder, prefix);
        }
        return 0;
    }
    // Without a mask the counts are not added up: if three folders hold 0, 3 and 2 matches, the
    // answer is 3.
    for (const PackageFolder& folder : folders) {
        if (folder.extension != ".ogg") continue;
        const int32_t count = count_prefixed(folder, prefix);
        if (count != 0) return count;
    }
    return 0;
}

bool FileResources::save_stream(DataStream& /*stream*/) {
    return log_error("Stream save not possible in release exe");
}

int32_t FileResources::count(const char* extension, const char* mask) const {
    return database_->count(extension, mask);
}

// To walk a set, run the index from 0 to one below count, passing the same extension and mask to
// both.
uint32_t FileResources::handle_at(const char* extension, int32_t index, const char* mask) const {
    return database_->handle_at(extension, index, mask);
}

const char* FileResources::resource_name(uint32_t handle) const {
    const PackageEntry* found = database_->entry(handle);
    // The pointer leads into the entry itself, so it must not be kept across a new initialize.
    return found ? found->name.c_str() : nullptr;
}
