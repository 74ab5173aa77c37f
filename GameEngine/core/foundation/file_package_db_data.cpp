/*
 * Builds an index of the files stored inside package part files and hands out access to them by
 * numeric handle. Building scans numbered parts, decodes the directory at the end of each one into
 * temporary records, and merges those into folders sorted by name, where a later part overrides an
 * earlier one. Lookups turn an extension, name and mask into a handle that encodes folder and
 * entry positions. Views and streams resolve that handle back to an entry and then to its part,
 * whose single mapping or stream is shared by the entries stored there, with state flags guarding
 * against double opening.
 */
#include "core/foundation/file_package_db_data.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/text_checks.h"

namespace {

constexpr int32_t kDirectoryOffsetSize = 4;
constexpr int32_t kMaxEntryName = 63;
constexpr int32_t kMaxFolderText = 127;
// One short of the 1024-byte slot a text is kept in, so the ending null still fits.
constexpr int32_t kMaxDataText = 1023;
// Entries a new folder gets room for at once. It is only a head start: insert_pending reserves
// again and checks the outcome before it writes.
constexpr int32_t kFolderReserve = 512;
// The smallest records a block can hold: an entry with an empty name, a
// folder's four empty texts, a data text's length.
constexpr int32_t kMinEntryBytes = 26;
constexpr int32_t kMinFolderTextBytes = 8;
constexpr int32_t kMinDataTextBytes = 2;
// Entries name their part by a byte.
constexpr int32_t kMaxPartNumber = 255;

// Declared apart from its body because GCC does not take the format attribute on a definition
// written this way. The attribute lets the compiler check each call's arguments against its
// format.
std::string describe(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string describe(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message at 511 characters and still ends it with a null, so a long
    // name or path cannot overrun the buffer.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// A part's directory decoded in full before any of it reaches the database.
struct DecodedDirectory {
    int32_t directory_offset = 0;
    int32_t folder_count = 0;
    DynamicArray<PathText> texts;
    DynamicArray<PackageFolder> folders;  // in file order
};

// Reads a text with a 16-bit length of at most max characters; the reason
// when the length is beyond the slot or the block.
bool read_slot_text(MemoryStream& block, int32_t max, std::string& text, std::string& reason,
                    const std::string& what) {
    uint16_t length = 0;
    if (read_value(block, length) < 0) {
        reason = what + " is cut short";
        return false;
    }
    // The slot limit is tested before the block is, so an overlong text is reported as such even
    // when the block is also too short for it.
    if (length > max) {
        reason = describe("%s of %i characters is longer than %i", what.c_str(), length, max);
        return false;
    }
    if (length > block.remaining()) {
        reason = describe("%s of %i characters runs past the block", what.c_str(), length);
        return false;
    }
    // The bytes are taken straight from the block's buffer, which does not advance the position,
    // so the next line must step over them. Without that step the next read would start inside
    // this text.
    text.assign(reinterpret_cast<const char*>(block.buffer() + block.tell()), length);
    block.set_position(block.tell() + length);
    return true;
}

// Must run before decode_header_block, since the folder count that drives the header's loop is
// stored in this block. The layout is the folder count, the text count, then the texts, each
// behind a 16-bit length.
bool decode_data_block(MemoryStream& block, int32_t texts_left, DecodedDirectory& out, std::string& reason) {
    int32_t text_count = 0;
    if (read_value(block, out.folder_count) < 0 || read_value(block, text_count) < 0) {
        reason = "the data block is cut short";
        return false;
    }
    if (out.folder_count < 0 || out.folder_count > FilePackageDBData::kMaxFolders) {
        reason = describe("%i folders are beyond the %i a database can address", out.folder_count,
                          FilePackageDBData::kMaxFolders);
        return false;
    }
    // Each text takes at least its 2-byte length, so a block with 100 bytes left can hold at most
    // 50 texts. A larger count is refused before memory is reserved for it.
    if (text_count < 0 || text_count > block.remaining() / kMinDataTextBytes) {
        reason = describe("%i texts are more than the data block holds", text_count);
        return false;
    }
    // A text's slot is 512 times its smallest form in the block, so the
    // count answers to a bound of its own before any room is made.
    if (text_count > texts_left) {
        reason = describe("%i texts are beyond the %i a database keeps (%i kept already)", text_count,
                          FilePackageDBData::kMaxTexts, FilePackageDBData::kMaxTexts - texts_left);
        return false;
    }
    if (!out.texts.reserve(claimed_room(block, text_count, sizeof(PathText)))) {
        reason = describe("no memory for %i texts", text_count);
        return false;
    }
    std::string text;
    for (int32_t i = 0; i < text_count; ++i) {
        if (!read_slot_text(block, kMaxDataText, text, reason, describe("text %i", i))) return false;
        if (!out.texts.append(PathText(text))) {
            reason = describe("no memory for text %i of %i", i, text_count);
            return false;
        }
    }
    return true;
}

// Reads the fields in their stored order: package, part, reserved, name, offset, size, reserved2,
// file time. The reads are chained with &&, so the first one that fails stops the rest. A bad name
// leaves through its own return, because read_slot_text has already written a more exact reason
// than "cut short". The view and state flags are not part of the record and keep their defaults.
bool decode_entry(MemoryStream& block, PackageEntry& entry, std::string& reason, const std::string& what) {
    std::string name;
    bool ok = read_value(block, entry.package_index) >= 0 && read_value(block, entry.part_number) >= 0 &&
              read_value(block, entry.reserved) >= 0;
    if (ok && !read_slot_text(block, kMaxEntryName, name, reason, what + " name")) return false;
    ok = ok && read_value(block, entry.offset) >= 0 && read_value(block, entry.size) >= 0 &&
         read_value(block, entry.reserved2) >= 0 && read_value(block, entry.file_time) >= 0;
    if (!ok) {
        reason = what + " is cut short";
        return false;
    }
    entry.name.assign(name);
    return true;
}

// Reads as many folders as the data block announced. Each one is an entry count, the entries, then
// four texts, so a folder's own name is known only after its entries and errors have to refer to
// it by number.
bool decode_header_block(MemoryStream& block, DecodedDirectory& out, std::string& reason) {
    for (int32_t f = 0; f < out.folder_count; ++f) {
        PackageFolder folder;
        int32_t entry_count = 0;
        if (read_value(block, entry_count) < 0) {
            reason = describe("folder %i is cut short", f);
            return false;
        }
        // The four folder texts still to come are set aside before dividing. With 112 bytes left,
        // (112 - 8) / 26 allows 4 entries, and a claim of 5 is refused before any room is
        // reserved.
        if (entry_count < 0 || entry_count > FilePackageDBData::kMaxEntries ||
            entry_count > std::max(0, block.remaining() - kMinFolderTextBytes) / kMinEntryBytes) {
            reason =
                describe("folder %i claims %i entries, beyond the %i a folder can address or the block holds",
                         f, entry_count, FilePackageDBData::kMaxEntries);
            return false;
        }
        if (!folder.entries.reserve(entry_count)) {
            reason = describe("no memory for %i entries", entry_count);
            return false;
        }
        for (int32_t e = 0; e < entry_count; ++e) {
            PackageEntry entry;
            if (!decode_entry(block, entry, reason, describe("entry %i of folder %i", e, f))) return false;
            if (!folder.entries.append(std::move(entry))) {
                reason = describe("no memory for entry %i of folder %i", e, f);
                return false;
            }
        }
        std::string texts[4];
        const char* const kTextNames[4] = {"name", "extension", "mask", "fourth text"};
        for (int32_t t = 0; t < 4; ++t) {
            if (!read_slot_text(block, kMaxFolderText, texts[t], reason,
                                describe("folder %i %s", f, kTextNames[t])))
                return false;
        }
        folder.name.assign(texts[0]);
        folder.extension.assign(texts[1]);
        folder.mask.assign(texts[2]);
        folder.fourth_text.assign(texts[3]);
        if (!out.folders.append(std::move(folder))) {
            reason = describe("no memory for folder %i", f);
            return false;
        }
    }
    return true;
}

// Reads and decodes the whole directory of an open part file. A failure is
// logged with the block it concerns and what was wrong with it.
bool decode_directory(DataStream& file, const char* path, int32_t texts_left, DecodedDirectory& out) {
    // The directory is found from the back: the last 4 bytes of the file hold the offset where its
    // two blocks begin. In a file of 1000 bytes that offset is read at position 996.
    const int32_t file_size = file.size();
    if (file_size < kDirectoryOffsetSize) {
        log_error("Fail read package header [%s]", path);
        return log_error("Package [%s]: %i bytes are too short for a directory", path, file_size);
    }
    file.set_position(file_size - kDirectoryOffsetSize);
    if (read_value(file, out.directory_offset) < 0) {
        log_error("Fail read package header [%s]", path);
        return log_error("Package [%s]: its directory offset cannot be read", path);
    }
    // The two blocks carry their headers, so the directory needs room for both.
    const int64_t last_offset =
        static_cast<int64_t>(file_size) - kDirectoryOffsetSize - 2 * kStreamBlockHeaderSize;
    // The limit is worked out in 64 bits and goes negative for a file too small to hold two block
    // headers and the trailing offset. Every offset is then refused, zero included.
    if (out.directory_offset < 0 || out.directory_offset > last_offset) {
        log_error("Fail read package header [%s]", path);
        return log_error("Package [%s]: directory offset %i leaves no room for the directory in %i bytes",
                         path, out.directory_offset, file_size);
    }
    file.set_position(out.directory_offset);

    MemoryStream header;
    MemoryStream data;
    // The blocks lie one after the other, header first, and the second read carries on where the
    // first one stopped. Swapping the two reads would swap their contents.
    if (read_stream_block(false, 0, file, header) <= 0) {
        log_error("Fail read package header [%s]", path);
        return log_error("Package [%s]: the directory's header block at %i cannot be read", path,
                         out.directory_offset);
    }
    if (read_stream_block(false, 0, file, data) <= 0) {
        log_error("Fail read package data [%s]", path);
        return log_error("Package [%s]: the directory's data block cannot be read", path);
    }
    header.set_position(0);
    data.set_position(0);

    std::string reason;
    // Decoded in the reverse of the file order, because the header block cannot be walked without
    // the folder count taken from the data block.
    if (!decode_data_block(data, texts_left, out, reason)) {
        log_error("Fail read package data [%s]", path);
        return log_error("Package [%s]: %s", path, reason.c_str());
    }
    if (!decode_header_block(header, out, reason)) {
        log_error("Fail read package header [%s]", path);
        return log_error("Package [%s]: %s", path, reason.c_str());
    }
    return true;
}

// The parameters are 64-bit so that the sum cannot wrap for the 32-bit values passed in. An offset
// and a size of 2000000000 each add up to 4000000000 and are refused, where a 32-bit sum would
// overflow. An empty range that starts exactly at the end of the file is accepted.
bool lies_within(int64_t offset, int64_t size, int64_t file_size) {
    return offset >= 0 && size >= 0 && offset + size <= file_size;
}

// The first folder with this extension and mask; null when none has them.
template <class Folders>
auto first_folder(Folders& folders, const char* extension, const char* mask) -> decltype(&folders[0]) {
    // A linear scan, since folders are sorted by their full name and not by this pair. The return
    // type follows the container, so a const array yields a const pointer.
    for (auto& folder : folders) {
        if (folder.extension == extension && folder.mask == mask) return &folder;
    }
    return nullptr;
}

}  // namespace

// Binary search that needs the entries in strcmp order, which insert_pending maintains for the
// database's folders. Freshly decoded folders are in file order and must not be searched this way.
// On a miss, position is where the name would be inserted: with "a" and "c" present, "b" gives 1
// and false.
bool PackageFolder::find_entry(const char* entry_name, int32_t& position) const {
    int32_t low = 0;
    int32_t high = entries.count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        int order = std::strcmp(entries[middle].name.c_str(), entry_name);
        if (order == 0) {
            position = middle;
            return true;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    position = low;
    return false;
}

// Relies on clear for the order of release, so that held views return their references while their
// parts still exist.
FilePackageDBData::~FilePackageDBData() {
    clear();
}

// The added 1 keeps 0 free to mean "no entry". In database 0, entry 5 of folder 2 becomes 2 *
// kFolderSpan + 6. A handle is a position, so inserting folders or entries later can make an old
// handle point at something else; overriding an existing entry leaves it unchanged.
uint32_t FilePackageDBData::make_handle(int32_t folder, int32_t entry_index) const {
    return static_cast<uint32_t>(database_index_) * kDatabaseSpan +
           static_cast<uint32_t>(folder) * kFolderSpan + static_cast<uint32_t>(entry_index) + 1;
}

// Undoes make_handle and returns null for a handle that names no current entry. The bounds are
// computed in 64 bits so that the top of the range cannot wrap. The pointer leads into the
// folder's array, so it must not be kept across a merge or clear.
PackageEntry* FilePackageDBData::entry(uint32_t handle) {
    const uint64_t low = static_cast<uint64_t>(database_index_) * kDatabaseSpan;
    if (handle == 0 || handle < low || handle > low + kDatabaseSpan) return nullptr;
    const uint32_t rest = static_cast<uint32_t>(handle - low);
    const int32_t folder = static_cast<int32_t>(rest / kFolderSpan);
    // A remainder of 0 is produced by no entry, as make_handle adds 1; here it turns into -1 and
    // is refused on the next line.
    const int32_t index = static_cast<int32_t>(rest % kFolderSpan) - 1;
    if (index < 0 || folder >= folders_.count() || index >= folders_[folder].entries.count()) return nullptr;
    return &folders_[folder].entries[index];
}

// Finds the part that holds an entry's bytes. The path "dummy" marks a slot that add_part created
// only to fill a gap in the numbering, so it counts as no part at all.
PackagePart* FilePackageDBData::part_of(const PackageEntry& entry) {
    if (entry.package_index >= packages_.count()) return nullptr;
    DynamicArray<PackagePart>& parts = packages_[entry.package_index];
    if (entry.part_number >= parts.count()) return nullptr;
    PackagePart& part = parts[entry.part_number];
    return part.path == "dummy" ? nullptr : &part;
}

// Tries part numbers from 0 upwards and, for each, every package rule, so entries from part 1 of
// any package override those from part 0 of all of them. Nothing is cleared first: parts merge
// into whatever the database already holds. An existing file that cannot be opened ends the build
// with false, and the parts merged before it stay.
bool FilePackageDBData::build(const PackageRuleList& rules) {
    current_part_ = -1;
    GamePaths* paths = GamePaths::instance();
    if (!paths) return log_error("Can't build data packages DB: no paths table");

    bool found_any = true;
    while (found_any && current_part_ < kMaxPartNumber) {
        const int32_t part_number = ++current_part_;
        // The number is padded to three digits, so part 7 is looked up as "007". It has to be set
        // before the rules run, since the path read below is made for this part.
        paths->set_formatted(GamePaths::kPackagePart, "%03i", part_number);
        found_any = false;
        for (int32_t i = 0; apply_package_rule(rules, i) >= 0; ++i) {
            paths->set(GamePaths::kPackageFolderBase, paths->get(GamePaths::kPackageBaseSource));
            // Copied into a local, so the path used for this part does not depend on what the
            // paths table holds afterwards.
            const PathText path(paths->get(GamePaths::kPackageFolder));
            if (!is_existing_file(path.c_str())) continue;
            found_any = true;
            if (debug_flag(kDebugResourceLog)) log_resource("Load package [%s]", path.c_str());
            std::unique_ptr<WinFileStream> file = WinFileStream::open_read(path.c_str());
            if (!file) return log_error("Can't open package [%s] file", path.c_str());
            // The result is not checked: a part with a damaged directory is counted in
            // refused_parts_ and the scan goes on, so a true result from build does not mean that
            // every part was read.
            add_part(i, part_number, path.c_str(), *file);
        }
    }
    // The scan ends on the first part number no package has: the last one read stays.
    if (!found_any) --current_part_;
    return true;
}

// Entries new to their folders while one part merges, by folder name and then
// by entry name; they join their folders in one pass once the part is read,
// so a part's order costs no shifting of the folders' arrays.
struct FilePackageDBData::PendingEntries {
    // std::string orders its characters as strcmp does, so each inner map is already in the order
    // of the folders' arrays. insert_pending depends on that to merge in one pass.
    std::map<std::string, std::map<std::string, PackageEntry>> folders;

    // Uses find and not operator[], so that looking up a name does not leave an empty folder
    // behind in the map.
    PackageEntry* find(const PackageFolder& folder, const char* name) {
        auto waiting = folders.find(folder.name.c_str());
        if (waiting == folders.end()) return nullptr;
        auto found = waiting->second.find(name);
        return found == waiting->second.end() ? nullptr : &found->second;
    }
};

// Counts the texts of every part except the given one. Reading a part again replaces its texts, so
// its old ones must not be charged against the limit.
int32_t FilePackageDBData::texts_kept_beside(int32_t package, int32_t part_number) const {
    int32_t kept = 0;
    for (int32_t p = 0; p < packages_.count(); ++p) {
        for (int32_t n = 0; n < packages_[p].count(); ++n) {
            if (p != package || n != part_number) kept += packages_[p][n].texts.count();
        }
    }
    return kept;
}

// Reads one part's directory and merges its entries. The slot is prepared first and the directory
// is decoded completely before any entry is merged. After a failed decode the part keeps its path
// and whatever directory offset was read, but contributes no entries.
bool FilePackageDBData::add_part(int32_t package, int32_t part_number, const char* path, DataStream& file) {
    if (package < 0 || part_number < 0 || part_number > kMaxPartNumber)
        return log_error("Can't add package [%s]: package %i part %i", path, package, part_number);
    // Growing the outer array may move the inner ones, so the reference to this package's parts is
    // taken only after this loop.
    while (packages_.count() <= package) {
        if (!packages_.append(DynamicArray<PackagePart>()))
            return log_error("Can't add package [%s]: no memory for package %i", path, package);
    }
    DynamicArray<PackagePart>& parts = packages_[package];
    while (parts.count() <= part_number) {
        // Missing numbers below this one get placeholders, so that a part's number remains its
        // index. Adding part 2 to an empty package creates slots 0, 1 and 2, and only slot 2 then
        // receives a real path.
        PackagePart gap;
        gap.path.assign("dummy");
        if (!parts.append(std::move(gap)))
            return log_error("Can't add package [%s]: no memory for part %i", path, part_number);
    }
    parts[part_number].path.assign(path);

    const int32_t file_size = file.size();
    DecodedDirectory directory;
    const int32_t texts_left = kMaxTexts - texts_kept_beside(package, part_number);
    const bool decoded = decode_directory(file, path, texts_left, directory);

    PackagePart& part = parts[part_number];
    part.directory_offset = directory.directory_offset;
    // A damaged directory adds nothing: the part's entries are all or none.
    if (!decoded) {
        ++refused_parts_;
        return false;
    }
    part.folder_count = directory.folder_count;
    part.texts = std::move(directory.texts);

    PendingEntries pending;
    for (const PackageFolder& folder : directory.folders) {
        for (const PackageEntry& entry : folder.entries) {
            // An entry may name a different part than the one whose directory lists it. This
            // file's size says nothing about that part, so only the 32-bit limit applies here;
            // map_view and open_stream check against the real file later. A bad range drops just
            // that entry, not the part.
            const bool own_part = entry.package_index == package && entry.part_number == part_number;
            if (!lies_within(entry.offset, entry.size, own_part ? file_size : INT32_MAX)) {
                log_error(
                    "Can't add package file [%s]: offset +%i with size %i bytes lies outside package [%s]",
                    entry.name.c_str(), entry.offset, entry.size, path);
                continue;
            }
            merge_entry(folder, entry, pending);
        }
    }
    insert_pending(pending);
    return true;
}

// Returns the first position whose folder name is not less than the given one. That is the folder
// itself if present and otherwise its insertion point, which may equal the count, so callers must
// check both the bound and the name.
int32_t FilePackageDBData::folder_position(const char* name) const {
    int32_t low = 0;
    int32_t high = folders_.count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (std::strcmp(folders_[middle].name.c_str(), name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Takes one decoded entry through three outcomes: it overrides an entry with the same extension,
// mask and name; it is refused; or it waits in pending. New folders are inserted at once, but new
// entries reach their folder only in insert_pending, which is why each duplicate check looks in
// both places.
void FilePackageDBData::merge_entry(const PackageFolder& record, const PackageEntry& entry,
                                    PendingEntries& pending) {
    int32_t position = 0;
    // A later part, or a later package of the same part, overrides the entry.
    if (PackageFolder* same = first_folder(folders_, record.extension.c_str(), record.mask.c_str())) {
        PackageEntry* old = same->find_entry(entry.name.c_str(), position)
                                ? &same->entries[position]
                                : pending.find(*same, entry.name.c_str());
        if (old) {
            // Only the location and the time are replaced. The entry keeps its position, so
            // handles to it remain valid and now lead to the newer data.
            old->offset = entry.offset;
            old->size = entry.size;
            old->package_index = entry.package_index;
            old->part_number = entry.part_number;
            old->file_time = entry.file_time;
            return;
        }
    }

    const int32_t at = folder_position(record.name.c_str());
    if (at == folders_.count() || folders_[at].name != record.name) {
        if (folders_.count() >= kMaxFolders) {
            log_error("Can't add package folder [%s]: a database holds at most %i folders",
                      record.name.c_str(), kMaxFolders);
            return;
        }
        PackageFolder folder;
        folder.name = record.name;
        const std::string name = record.name.str();
        // The stored name decides the extension and mask, not the record's own fields. "tex@ui"
        // gives "tex" and "ui". Without an '@', split is npos, so the whole name becomes the
        // extension and the mask is left at its default.
        const size_t split = name.find('@');
        folder.extension.assign(name.substr(0, split));
        if (split != std::string::npos) folder.mask.assign(name.substr(split + 1));
        folder.fourth_text = record.fourth_text;
        folder.entries.reserve(kFolderReserve);
        if (!folders_.insert_at(at, std::move(folder))) {
            log_error("Can't add package folder [%s]: no memory", record.name.c_str());
            return;
        }
    }

    PackageFolder& folder = folders_[at];
    // Reached with a duplicate only when the record's extension and mask did not lead to the
    // folder its name belongs to. Otherwise the override above would already have taken it. The
    // entry registered first is kept.
    if (folder.find_entry(entry.name.c_str(), position) || pending.find(folder, entry.name.c_str())) {
        log_resource_error("Can't add package file [%s]: Already registered", entry.name.c_str());
        return;
    }
    std::map<std::string, PackageEntry>& waiting = pending.folders[folder.name.c_str()];
    // Waiting entries count towards the limit as well, because they will all join this folder when
    // the part is finished.
    if (folder.entries.count() + static_cast<int64_t>(waiting.size()) >= kMaxEntries) {
        log_error("Can't add package file [%s]: folder [%s] holds at most %i entries", entry.name.c_str(),
                  folder.name.c_str(), kMaxEntries);
        return;
    }
    // Copied field by field, since an entry owns its view and cannot be copied whole. The view and
    // flags of the new entry start at their defaults, which insert_pending needs for its byte
    // copies.
    PackageEntry& added = waiting[entry.name.c_str()];
    added.package_index = entry.package_index;
    added.part_number = entry.part_number;
    added.reserved = entry.reserved;
    added.name = entry.name;
    added.offset = entry.offset;
    added.size = entry.size;
    added.reserved2 = entry.reserved2;
    added.file_time = entry.file_time;
}

// Moves the waiting entries into their folders and must run once all of a part's entries have
// passed through merge_entry. A folder that cannot get memory is logged and keeps its old entries,
// and the others still go ahead.
void FilePackageDBData::insert_pending(PendingEntries& pending) {
    for (auto& waiting : pending.folders) {
        const int32_t at = folder_position(waiting.first.c_str());
        // The waiting list can be empty: merge_entry creates it before it finds that the folder is
        // full.
        if (waiting.second.empty() || at == folders_.count() || folders_[at].name != waiting.first.c_str())
            continue;
        DynamicArray<PackageEntry>& entries = folders_[at].entries;
        const int32_t old_count = entries.count();
        const int32_t total = old_count + static_cast<int32_t>(waiting.second.size());
        // Asks for double the capacity, capped at kMaxEntries but at least what is needed now, so
        // that many small parts do not each force a new allocation.
        const int32_t room = std::max(total, std::min(kMaxEntries, 2 * entries.capacity()));
        if (!entries.reserve(room) || !entries.resize_exact(total)) {
            log_error("Can't add package files to folder [%s]: no memory for %i entries",
                      waiting.first.c_str(), total);
            continue;
        }
        // Both runs are sorted: merged from the back, every entry moves once.
        int32_t from = old_count - 1;
        int32_t to = total - 1;
        for (auto added = waiting.second.rbegin(); added != waiting.second.rend(); ++added, --to) {
            while (from >= 0 && std::strcmp(entries[from].name.c_str(), added->first.c_str()) > 0) {
                // Moved as raw bytes with no destructor run. This leaves a second copy of any view
                // pointer in the old slot, which is harmless because every vacated slot is
                // overwritten before the merge ends. Stopping halfway would leave two owners.
                std::memcpy(static_cast<void*>(&entries[to--]), static_cast<const void*>(&entries[from--]),
                            sizeof(PackageEntry));
            }
            // A pending entry owns no view, so its bytes move as they are.
            std::memcpy(static_cast<void*>(&entries[to]), static_cast<const void*>(&added->second),
                        sizeof(PackageEntry));
        }
    }
}

// Returns 0 when nothing matches. Without a mask, the folders of the extension are tried in name
// order and the first hit wins. A folder named "tex" sorts before "tex@ui", so the unmasked folder
// is preferred.
uint32_t FilePackageDBData::find(const char* extension, const char* name, const char* mask) {
    if (!extension || !has_text(name)) return 0;
    int32_t position = 0;
    if (has_text(mask)) {
        PackageFolder* folder = first_folder(folders_, extension, mask);
        if (!folder || !folder->find_entry(name, position)) return 0;
        // first_folder returns a pointer into the array, so subtracting the array's start gives
        // the folder number that the handle needs.
        return make_handle(static_cast<int32_t>(folder - folders_.data()), position);
    }
    for (int32_t f = 0; f < folders_.count(); ++f) {
        if (folders_[f].extension == extension && folders_[f].find_entry(name, position))
            return make_handle(f, position);
    }
    return 0;
}

int32_t FilePackageDBData::count(const char* extension, const char* mask) {
    if (!extension) return 0;
    if (has_text(mask)) {
        PackageFolder* folder = first_folder(folders_, extension, mask);
        return folder ? folder->entries.count() : 0;
    }
    int32_t total = 0;
    for (const PackageFolder& folder : folders_) {
        if (folder.extension == extension) total += folder.entries.count();
    }
    return total;
}

// Numbers the same entries that count adds up, so for equal arguments the indices from 0 to count
// - 1 each yield a handle.
uint32_t FilePackageDBData::handle_at(const char* extension, int32_t index, const char* mask) {
    if (!extension || index < 0) return 0;
    if (has_text(mask)) {
        PackageFolder* folder = first_folder(folders_, extension, mask);
        if (!folder || index >= folder->entries.count()) return 0;
        return make_handle(static_cast<int32_t>(folder - folders_.data()), index);
    }
    for (int32_t f = 0; f < folders_.count(); ++f) {
        if (folders_[f].extension != extension) continue;
        if (index < folders_[f].entries.count()) return make_handle(f, index);
        // The index is carried over from folder to folder. With 3 and 4 entries, index 5 becomes 2
        // and selects the third entry of the second folder.
        index -= folders_[f].entries.count();
    }
    return 0;
}

// Gives 1 when the first entry is newer, -1 when it is older and 0 when they are equal. An invalid
// handle also gives 0, so the result alone cannot tell a failure from equal times.
int32_t FilePackageDBData::compare_file_time(uint32_t handle1, uint32_t handle2) {
    const PackageEntry* first = entry(handle1);
    if (!first) {
        log_resource_error("\n\n\n\nInvalid file index f1\n\n\n\n");
        return 0;
    }
    const PackageEntry* second = entry(handle2);
    if (!second) {
        log_resource_error("\n\n\n\nInvalid file index f2\n\n\n\n");
        return 0;
    }
    const int64_t time1 = static_cast<int64_t>(first->file_time);
    const int64_t time2 = static_cast<int64_t>(second->file_time);
    if (time1 == time2) return 0;
    return time1 > time2 ? 1 : -1;
}

// Maps one entry's bytes through the mapping its part shares. The view stays owned by the entry,
// so callers give it back with unmap_view and do not delete it. The size is written even when
// mapping fails, and is 0 for an invalid handle. An empty entry yields null.
DataFileMap* FilePackageDBData::map_view(uint32_t handle, int32_t* size, void* /*unused*/) {
    PackageEntry* found = entry(handle);
    if (size) *size = found ? found->size : 0;
    if (!found) {
        log_resource_error("Can't map package file: invalid handle %u", handle);
        return nullptr;
    }
    PackagePart* part = part_of(*found);
    if (!part) {
        log_resource_error("Can't access package [%i:%i] intrface", found->package_index, found->part_number);
        return nullptr;
    }
    if (found->state_flags & (kPackageMapped | kPackageOpen)) {
        log_error("Can't open file map [%s]: already opened", found->name.c_str());
        return nullptr;
    }
    if (found->size == 0) {
        log_resource("Try to open empty map to file [%s]: size = 0 Bytes ", found->name.c_str());
        return nullptr;
    }
    if (!part->mapping) part->mapping = std::make_unique<MemoryMapHandler>();
    // A mapping left open for writing is closed so that the next line can open it again through
    // the part's path.
    if (part->mapping->is_open() && part->mapping->write_mode()) part->mapping->close();
    if (!part->mapping->is_open() && !part->mapping->open(part->path.c_str())) {
        log_error("Can't open mapping package file [%s]", part->path.c_str());
        return nullptr;
    }
    // Checked against the real file, because add_part could not do so for entries whose data lies
    // in another part.
    if (!lies_within(found->offset, found->size, part->mapping->mapping().file_size())) {
        log_error(
            "Can't open mapping to package [%s] file [%s]: offset +%i with size %i bytes lies outside the file",
            part->path.c_str(), found->name.c_str(), found->offset, found->size);
        return nullptr;
    }
    auto map = std::make_unique<DataFileMap>();
    if (!map->map(found->offset, found->size, part->mapping.get())) {
        log_error("Can't open mapping to package [%s] file [%s]: offset +%i with size %i bytes",
                  part->path.c_str(), found->name.c_str(), found->offset, found->size);
        return nullptr;
    }
    found->map = std::move(map);
    found->state_flags |= kPackageMapped;
    return found->map.get();
}

// Returns the entry's view and one reference on the part's mapping. The mapping itself stays open
// for later views until clear.
bool FilePackageDBData::unmap_view(uint32_t handle, void* /*unused*/) {
    PackageEntry* found = entry(handle);
    if (!found) return log_resource_error("Can't unmap package file: invalid handle %u", handle);
    PackagePart* part = part_of(*found);
    if (!part) {
        return log_resource_error("Can't access package [%i:%i] intrface", found->package_index,
                                  found->part_number);
    }
    if (!(found->state_flags & kPackageMapped)) {
        log_warning("Can't close file map [%s]: first open as map", found->name.c_str());
        return false;
    }
    // The flag is dropped before the checks below, so the entry can be mapped again even when one
    // of them fails.
    found->state_flags &= ~kPackageMapped;
    if (!found->map) return log_error("Fail close map to [%s]: map has NULL ptr", found->name.c_str());
    if (!found->map->data()) {
        return log_error("Can't unmap package [%s] file [%s]: file not mapped before", part->path.c_str(),
                         found->name.c_str());
    }
    found->map->close();
    if (part->mapping) part->mapping->release_reference();
    found->map.reset();
    return true;
}

// Lends out the part's only stream, placed at the start of the entry. The stream covers the whole
// part file, so the caller must stop after size bytes by itself, and must finish with close_stream
// instead of deleting it.
WinFileStream* FilePackageDBData::open_stream(uint32_t handle, int32_t* size, void* /*unused*/,
                                              bool write_access) {
    PackageEntry* found = entry(handle);
    if (size) *size = found ? found->size : 0;
    if (write_access) {
        log_error("Can't write to package from default resources APi");
        return nullptr;
    }
    if (!found) {
        log_resource_error("Can't open package file: invalid handle %u", handle);
        return nullptr;
    }
    PackagePart* part = part_of(*found);
    if (!part) {
        log_resource_error("Can't access package [%i:%i] intrface", found->package_index, found->part_number);
        return nullptr;
    }
    if (found->state_flags & (kPackageMapped | kPackageOpen)) {
        log_error("Can't open file [%s]: already opened", found->name.c_str());
        return nullptr;
    }
    // Entries of one part share a file position, so only one of them can be open at a time. A
    // second one would move the position under the first reader.
    if (part->state_flags & kPackageOpen) {
        log_error("Can't open package [%s] file [%s]: already opened", part->path.c_str(),
                  found->name.c_str());
        return nullptr;
    }
    if (!part->stream) {
        part->stream = WinFileStream::open_read(part->path.c_str());
        if (!part->stream) {
            log_error("Can't open package file [%s]", part->path.c_str());
            return nullptr;
        }
    }
    if (!lies_within(found->offset, found->size, part->stream->size())) {
        log_error("Can't open package [%s] file [%s]: offset +%i with size %i bytes lies outside the file",
                  part->path.c_str(), found->name.c_str(), found->offset, found->size);
        return nullptr;
    }
    part->stream->set_position(found->offset);
    part->state_flags |= kPackageOpen;
    found->state_flags |= kPackageOpen;
    return part->stream.get();
}

// Clears the open flag on both the entry and its part, which lets another entry of that part be
// opened. The stream object is kept, so the next open_stream needs no new file open.
bool FilePackageDBData::close_stream(uint32_t handle, void* /*unused*/) {
    PackageEntry* found = entry(handle);
    if (!found) return log_resource_error("Can't close package file: invalid handle %u", handle);
    PackagePart* part = part_of(*found);
    if (!part) {
        return log_resource_error("Can't access package [%i:%i] intrface", found->package_index,
                                  found->part_number);
    }
    if (!(found->state_flags & kPackageOpen))
        return log_error("Can't close file [%s]: first open", found->name.c_str());
    found->state_flags &= ~kPackageOpen;
    if (!(part->state_flags & kPackageOpen)) {
        return log_error("Can't close package [%s] file [%s]: first open", part->path.c_str(),
                         found->name.c_str());
    }
    part->state_flags &= ~kPackageOpen;
    return true;
}

// Brings the database back to its empty state and ends the validity of every handle, view and
// stream it gave out. Folders go before packages because part_of needs the packages to find the
// mapping each view belongs to.
void FilePackageDBData::clear() {
    // Views still held give their reference back before the mappings close.
    for (PackageFolder& folder : folders_) {
        for (PackageEntry& item : folder.entries) {
            if (!item.map) continue;
            PackagePart* part = part_of(item);
            if (part && part->mapping) part->mapping->release_reference();
            item.map.reset();
        }
    }
    folders_.free();
    current_part_ = -1;
    refused_parts_ = 0;
    for (DynamicArray<PackagePart>& parts : packages_) {
        for (PackagePart& part : parts) {
            part.texts.free();
            // Dropping the stream here also ends a stream that a caller has not returned through
            // close_stream.
            part.stream.reset();
            if (part.mapping) part.mapping->close();
            part.mapping.reset();
        }
    }
    packages_.free();
    unused_.free();
}
