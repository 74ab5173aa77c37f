/*
 * Collects package definitions, entries and texts in memory, then turns them into a rules file and
 * one binary file per part. The registration calls only fill shared containers, and limits are
 * checked later, while a part is built. write() saves the rules text first, then walks the ordered
 * set of parts; build_part() encodes the matching entries end to end and appends the directory
 * that describes them. Entry offsets are recorded during that encoding and copied into the
 * directory, so the entry bytes must come first and not move afterwards.
 */
#include "package_writer/package_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/foundation/data_stream.h"
#include "core/foundation/memory_stream.h"

namespace fs = std::filesystem;

namespace {

// One method byte and two int32 sizes, 1 + 4 + 4 = 9. It must match what append_block() writes, or
// looks_like_block() misjudges lengths.
constexpr int32_t kHeaderSize = 9;
// These limits count bytes, and the error texts in build_part() repeat the numbers, so change both
// together.
constexpr size_t kMaxNameLength = 63;
constexpr size_t kMaxFolderTextLength = 127;
constexpr size_t kMaxDataTextLength = 1023;
constexpr int kCompressionLevel = 6;

std::string bytes_of(MemoryStream& stream) {
    if (stream.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The buffer starts at zlib's worst-case size, so compression cannot run out of room. size goes in
// as the capacity and comes back as the real length, to which the string is then cut.
bool zlib_compress(const std::string& raw, std::string& out) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.assign(size, '\0');
    static const Bytef kNothing = 0;
    // Empty input still gets a pointer to a real byte, while the length of 0 keeps that byte from
    // being read.
    const Bytef* input = raw.empty() ? &kNothing : reinterpret_cast<const Bytef*>(raw.data());
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, input, static_cast<uLong>(raw.size()),
                  kCompressionLevel) != Z_OK) {
        return false;
    }
    out.resize(size);
    return true;
}

// Copies the value in the machine's own byte order, so T must be trivially copyable.
template <class T>
void append_value(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A folder name is the extension, then "@" and the mask when there is one.
void split_folder(const std::string& folder, std::string& extension, std::string& mask) {
    // ".lua@scripts" gives ".lua" and "scripts". Without "@" the position is npos, so the whole
    // folder becomes the extension and the mask stays empty.
    size_t at = folder.find('@');
    extension = folder.substr(0, at);
    mask = at == std::string::npos ? std::string() : folder.substr(at + 1);
}

std::string part_key(int package, int part) {
    return std::to_string(package) + ":" + std::to_string(part);
}

}  // namespace

// Goes to the end of the shared line list, so call it before the next package() or line() if the
// mask is to sit under its own definition.
PackageWriter::Package& PackageWriter::Package::mask(const std::string& line) {
    owner_.rules_lines_.push_back(line);
    return *this;
}

// "[pack_#.bin]" has its brackets at 0 and 11, so the 10 characters between them become the
// template. A malformed definition still takes an index and a rules line, but build_part() refuses
// its empty template.
PackageWriter::Package& PackageWriter::package(const std::string& definition) {
    std::string path_template;
    size_t open = definition.find('[');
    size_t close = definition.find(']', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        path_template = definition.substr(open + 1, close - open - 1);
    }
    rules_lines_.push_back(definition);
    int index = static_cast<int>(packages_.size());
    // Held by pointer so that references handed out earlier survive growth of the vector.
    packages_.push_back(std::unique_ptr<Package>(new Package(*this, index, path_template)));
    return *packages_.back();
}

void PackageWriter::line(const std::string& text) {
    rules_lines_.push_back(text);
}

// Nothing is validated or merged here: two entries with the same folder and name are both written.
// The returned reference stays good across later add() calls, because appending to a deque doesn't
// move its elements.
PackageWriter::Entry& PackageWriter::add(int package, int part, const std::string& folder,
                                         const std::string& name, std::string bytes, Storage storage) {
    parts_.insert({package, part});
    Entry entry;
    entry.package = package;
    entry.part = part;
    entry.folder = folder;
    entry.name = name;
    entry.bytes = std::move(bytes);
    entry.storage = storage;
    entries_.push_back(std::move(entry));
    return entries_.back();
}

void PackageWriter::part(int package, int part) {
    parts_.insert({package, part});
}

void PackageWriter::add_text(int package, int part, const std::string& text) {
    // Registers the part too, so one that has only texts is still written.
    parts_.insert({package, part});
    texts_.push_back({{package, part}, text});
}

std::string PackageWriter::rules_text() const {
    std::string text;
    for (const std::string& line : rules_lines_) text += line + "\r\n";
    return text;
}

// With language "en" and part 7, "pack_$_#.bin" becomes "pack_en_007.bin". The template is read
// once, so a "$" inside a substituted value stays as it is. Three digits are a minimum width, not
// a limit.
std::string PackageWriter::expand_template(const std::string& path_template, const Expansion& expansion,
                                           int part) {
    char number[16];
    std::snprintf(number, sizeof(number), "%03i", part);
    std::string out;
    for (char c : path_template) {
        switch (c) {
            case '$':
                out += expansion.language;
                break;
            case '*':
                out += expansion.second_language;
                break;
            case '%':
                out += expansion.platform;
                break;
            case '#':
                out += number;
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Writes method, stored size, original size, then the body: "abc" uncompressed becomes 0, 3, 3 and
// the three letters, 12 bytes in all. On failure out is left untouched.
bool PackageWriter::append_block(std::string& out, const std::string& content, bool compress) {
    if (content.size() > static_cast<size_t>(INT32_MAX)) return false;
    std::string stored;
    if (compress && !zlib_compress(content, stored)) return false;
    const std::string& body = compress ? stored : content;
    append_value<uint8_t>(out, compress ? 1 : 0);
    append_value<int32_t>(out, static_cast<int32_t>(body.size()));
    append_value<int32_t>(out, static_cast<int32_t>(content.size()));
    out += body;
    return true;
}

// The bytes must be longer than a header, start with 0 or 1, and hold a size at offset 1 that
// accounts for the rest: 12 bytes starting with 0 and a size of 3 match. The original size isn't
// examined.
bool PackageWriter::looks_like_block(const std::string& bytes) {
    if (bytes.size() <= static_cast<size_t>(kHeaderSize)) return false;
    if (static_cast<uint8_t>(bytes[0]) > 1) return false;
    int32_t stored_size = 0;
    std::memcpy(&stored_size, bytes.data() + 1, sizeof(stored_size));
    // Added in 64 bits, since a stored size near INT32_MAX would overflow with the header added.
    return static_cast<int64_t>(stored_size) + kHeaderSize == static_cast<int64_t>(bytes.size());
}

bool PackageWriter::encode_entry(const std::string& bytes, Storage storage, std::string& out,
                                 Storage& written_as) {
    out.clear();
    // A stored block of nothing would be 9 bytes, which a reader takes for
    // plain data; and plain data shaped like a header would be taken for a
    // block. Each is written the other way.
    if (storage == Storage::Stored && bytes.empty()) storage = Storage::Plain;
    // Can't undo the switch above, because empty bytes never look like a block.
    if (storage == Storage::Plain && looks_like_block(bytes)) storage = Storage::Stored;
    written_as = storage;
    if (storage == Storage::Plain) {
        out = bytes;
        return true;
    }
    return append_block(out, bytes, storage == Storage::Zlib);
}

// Returns false so that callers can record the message and leave in one statement.
bool PackageWriter::fail(const std::string& text) {
    error_ = text;
    return false;
}

// entries and layout run in parallel: layout[i] belongs to entries[i]. The header block lists the
// folder groups one after another without saying how many there are; that count opens the data
// block.
bool PackageWriter::append_directory(const std::vector<const Entry*>& entries,
                                     const std::vector<EntryLayout>& layout,
                                     const std::vector<std::string>& texts, std::string& out) {
    // Folders in the order they first appear, each with its entries in order.
    std::vector<std::string> folder_order;
    // The map only finds a folder's members. Its own order is sorted by name, so folder_order
    // keeps the order of appearance: .lua, .dds, .lua gives .lua with 0 and 2, then .dds with 1.
    std::map<std::string, std::vector<size_t>> folder_entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto found = folder_entries.find(entries[i]->folder);
        if (found == folder_entries.end()) {
            folder_order.push_back(entries[i]->folder);
            folder_entries[entries[i]->folder].push_back(i);
        } else {
            found->second.push_back(i);
        }
    }

    MemoryStream header;
    for (const std::string& folder : folder_order) {
        const std::vector<size_t>& members = folder_entries[folder];
        write_value(header, static_cast<int32_t>(members.size()));
        for (size_t i : members) {
            const Entry& entry = *entries[i];
            // A negative override means the entry's own number. build_part() has already kept
            // these values within one byte.
            int stored_package = entry.stored_package >= 0 ? entry.stored_package : entry.package;
            int stored_part = entry.stored_part >= 0 ? entry.stored_part : entry.part;
            write_value(header, static_cast<uint8_t>(stored_package));
            write_value(header, static_cast<uint8_t>(stored_part));
            write_value(header, static_cast<uint16_t>(0));
            write_text16(header, entry.name);
            write_value(header, layout[i].offset);
            write_value(header, layout[i].size);
            write_value(header, static_cast<int32_t>(0));
            write_value(header, entry.file_time);
        }
        std::string extension;
        std::string mask;
        split_folder(folder, extension, mask);
        write_text16(header, folder);
        write_text16(header, extension);
        write_text16(header, mask);
        write_text16(header, std::string());
    }

    MemoryStream data;
    write_value(data, static_cast<int32_t>(folder_order.size()));
    write_value(data, static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts) write_text16(data, text);

    if (!append_block(out, bytes_of(header), compress_directory_) ||
        !append_block(out, bytes_of(data), compress_directory_)) {
        return fail("Can't compress the directory");
    }
    return true;
}

// Resets the image first, so a caller can reuse one object. A part without entries or texts still
// gets a directory and its offset.
bool PackageWriter::build_part(int package, int part, const Expansion& expansion, PartImage& image) {
    image = PartImage();
    image.package = package;
    image.part = part;
    if (package < 0 || package >= static_cast<int>(packages_.size())) {
        return fail("Part " + part_key(package, part) + ": no package of that index");
    }
    if (part < 0 || part > 255)
        return fail("Part " + part_key(package, part) + ": part number out of 0..255");
    if (package > 255) return fail("Part " + part_key(package, part) + ": package index out of 0..255");
    const std::string& path_template = packages_[package]->path_template();
    if (path_template.empty()) return fail("Package " + std::to_string(package) + " has no template");
    image.path = expand_template(path_template, expansion, part);
    // One separator style also lets write() spot two parts whose paths differ only in their
    // slashes.
    for (char& c : image.path) {
        if (c == '\\') c = '/';
    }

    std::vector<const Entry*> members;
    for (const Entry& entry : entries_) {
        if (entry.package != package || entry.part != part) continue;
        const std::string where = "Entry [" + entry.name + "] of [" + entry.folder + "]";
        if (entry.name.size() > kMaxNameLength) return fail(where + ": name longer than 63 characters");
        if (entry.folder.size() > kMaxFolderTextLength) {
            return fail(where + ": folder longer than 127 characters");
        }
        if (entry.stored_package > 255 || entry.stored_part > 255) {
            return fail(where + ": stored package index or part number out of 0..255");
        }
        members.push_back(&entry);
    }
    std::vector<std::string> texts;
    for (const auto& text : texts_) {
        if (text.first != std::make_pair(package, part)) continue;
        if (text.second.size() > kMaxDataTextLength) {
            return fail("Part " + part_key(package, part) + ": text longer than 1023 characters");
        }
        texts.push_back(text.second);
    }

    std::string encoded;
    for (const Entry* entry : members) {
        EntryLayout layout;
        layout.folder = entry->folder;
        layout.name = entry->name;
        if (!encode_entry(entry->bytes, entry->storage, encoded, layout.storage)) {
            return fail("Entry [" + entry->name + "]: can't compress");
        }
        // Checked before the casts below, which need offset and size to fit in int32.
        if (image.bytes.size() + encoded.size() > static_cast<size_t>(INT32_MAX)) {
            return fail("Part " + image.path + " grows past 2 GB");
        }
        // The offset is whatever has been written so far: encoded sizes of 20 and 30 give offsets
        // 0 and 20, and a directory offset of 50.
        layout.offset = static_cast<int32_t>(image.bytes.size());
        layout.size = static_cast<int32_t>(encoded.size());
        image.bytes += encoded;
        image.entries.push_back(layout);
    }

    // Must be taken before append_directory() extends the same string.
    image.directory_offset = static_cast<int32_t>(image.bytes.size());
    if (!append_directory(members, image.entries, texts, image.bytes)) return false;
    if (image.bytes.size() + sizeof(int32_t) > static_cast<size_t>(INT32_MAX)) {
        return fail("Part " + image.path + " grows past 2 GB");
    }
    // Goes last, so the directory can be found from the end of the file.
    append_value<int32_t>(image.bytes, image.directory_offset);
    return true;
}

// Stops at the first failure without removing anything, so data.txt and earlier parts may already
// be on disk.
bool PackageWriter::write(const std::string& folder, const Expansion& expansion) {
    error_.clear();
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) return fail("Can't create folder [" + folder + "]: " + code.message());

    auto save = [&](const std::string& relative, const std::string& bytes) {
        fs::path path = fs::path(folder) / relative;
        std::error_code made;
        if (path.has_parent_path()) fs::create_directories(path.parent_path(), made);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes, so the test below covers opening, writing and flushing, and also a
        // parent folder that couldn't be made.
        out.close();
        if (!out) return fail("Can't write [" + path.string() + "]");
        return true;
    };

    if (!save("data.txt", rules_text())) return false;

    std::map<std::string, std::string> written;  // part path -> which part
    PartImage image;
    for (const auto& key : parts_) {
        if (!build_part(key.first, key.second, expansion, image)) return false;
        // A template without "#" gives parts 0 and 1 the same path; the second is refused before
        // it can overwrite the first.
        auto earlier = written.find(image.path);
        if (earlier != written.end()) {
            return fail("Parts " + earlier->second + " and " + part_key(key.first, key.second) +
                        " both expand to [" + image.path + "]");
        }
        written[image.path] = part_key(key.first, key.second);
        // Runs after the layout is final: changed bytes are saved as they are, and no offset is
        // recomputed.
        if (part_hook_) part_hook_(image);
        if (!save(image.path, image.bytes)) return false;
    }
    return true;
}
