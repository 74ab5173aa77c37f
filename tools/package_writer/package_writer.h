#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Builds a content folder: the rules file "data.txt" and the numbered part
// files of every package, each a run of entries followed by the directory
// (a header block and a data block, both with the 9-byte block header, then
// the i32 offset of the directory).
//
//     PackageWriter writer;
//     PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask(".lua >> scripts");
//     writer.add(pack, 0, ".lua@scripts", "main", bytes);
//     writer.write(folder);
class PackageWriter {
public:
    // How an entry's bytes lie in its part file.
    enum class Storage {
        Zlib,    // block with header, method 1
        Stored,  // block with header, method 0
        Plain,   // the bytes alone
    };

    // What the reader puts in place of "$", "*", "%" and "#" in a template.
    struct Expansion {
        std::string language = "en";
        std::string second_language = "en";
        std::string platform = "pc";
    };

    struct Entry {
        int package = 0;
        int part = 0;
        std::string folder;  // ".dds" or ".lua@scripts"
        std::string name;    // at most 63 characters
        std::string bytes;
        Storage storage = Storage::Zlib;
        uint64_t file_time = 0;  // FILETIME, 100-ns units since 1601
        // Package index and part number as written into the directory; -1
        // writes the entry's own.
        int stored_package = -1;
        int stored_part = -1;

        Entry& time(uint64_t value) {
            file_time = value;
            return *this;
        }
        Entry& stored_as(int package_index, int part_number) {
            stored_package = package_index;
            stored_part = part_number;
            return *this;
        }
    };

    // One package definition of the rules file; its index is its rule index.
    class Package {
    public:
        // Appends a mask line below the definition, as it is written in the file.
        Package& mask(const std::string& line);
        int index() const { return index_; }
        // The text between "[" and the first "]"; empty for a malformed definition.
        const std::string& path_template() const { return template_; }

    private:
        friend class PackageWriter;
        Package(PackageWriter& owner, int index, std::string path_template)
            : owner_(owner), index_(index), template_(std::move(path_template)) {}
        PackageWriter& owner_;
        int index_;
        std::string template_;
    };

    // Where one entry landed in its part file.
    struct EntryLayout {
        std::string folder;
        std::string name;
        int32_t offset = 0;
        int32_t size = 0;
        Storage storage = Storage::Zlib;  // as written, after the plain-versus-block rule
    };

    // One part file, built in memory before it is written.
    struct PartImage {
        int package = 0;
        int part = 0;
        std::string path;  // relative to the content folder, with "/"
        std::string bytes;
        int32_t directory_offset = 0;
        std::vector<EntryLayout> entries;
    };

    // Appends a package definition line such as "[pack_$_#.bin]".
    Package& package(const std::string& definition);
    // Appends a line to the rules file as it is (comments, deliberate mistakes).
    // Lines that define packages must go through package(), which numbers them.
    void line(const std::string& text);

    // Adds an entry to the part file of the package with that part number.
    Entry& add(int package, int part, const std::string& folder, const std::string& name, std::string bytes,
               Storage storage = Storage::Zlib);
    Entry& add(const Package& package, int part, const std::string& folder, const std::string& name,
               std::string bytes, Storage storage = Storage::Zlib) {
        return add(package.index(), part, folder, name, std::move(bytes), storage);
    }
    // Makes the part file exist even when it has no entry.
    void part(int package, int part);
    // Adds a text to the data block of the part's directory.
    void add_text(int package, int part, const std::string& text);
    // Directory blocks are zlib blocks unless told to be stored ones.
    void set_compress_directory(bool compress) { compress_directory_ = compress; }
    // Called with every part image before it is written; it may change the bytes.
    void set_part_hook(std::function<void(PartImage&)> hook) { part_hook_ = std::move(hook); }

    std::string rules_text() const;
    bool build_part(int package, int part, const Expansion& expansion, PartImage& image);
    // Writes data.txt and every part file into the folder (an OS path, made
    // when missing). False with error() set when anything cannot be written.
    bool write(const std::string& folder, const Expansion& expansion);
    bool write(const std::string& folder) { return write(folder, Expansion()); }

    const std::string& error() const { return error_; }
    const std::deque<Entry>& entries() const { return entries_; }

    // The reader's template expansion; the part number is printed as "%03i".
    static std::string expand_template(const std::string& path_template, const Expansion& expansion,
                                       int part);
    // Appends one block with its 9-byte header: zlib when compress, else stored.
    static bool append_block(std::string& out, const std::string& content, bool compress);
    // True when a reader that knows the length would take these bytes for a block.
    static bool looks_like_block(const std::string& bytes);
    // The bytes of the entry as they go into a part file, after the plain-versus-block rule.
    static bool encode_entry(const std::string& bytes, Storage storage, std::string& out,
                             Storage& written_as);

private:
    bool fail(const std::string& text);
    bool append_directory(const std::vector<const Entry*>& entries, const std::vector<EntryLayout>& layout,
                          const std::vector<std::string>& texts, std::string& out);

    std::vector<std::unique_ptr<Package>> packages_;
    std::vector<std::string> rules_lines_;
    std::deque<Entry> entries_;
    std::set<std::pair<int, int>> parts_;
    std::vector<std::pair<std::pair<int, int>, std::string>> texts_;
    bool compress_directory_ = true;
    std::function<void(PartImage&)> part_hook_;
    std::string error_;
};
