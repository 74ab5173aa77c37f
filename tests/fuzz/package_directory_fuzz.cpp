// Package part files: the directory at a part's end (the offset, a header
// block and a data block) read into the package database, which merges its
// entries with those of the parts read before.

#include <string>
#include <vector>

#include "core/foundation/file_package_db_data.h"
#include "fuzz_target.h"
#include "package_writer/package_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    FilePackageDBData database;
    // The bytes as a first part and as a later one, which overrides its entries.
    database.add_part(0, 0, "fuzz_000.bin", input.stream());
    database.add_part(1, 1, "fuzz_001.bin", input.stream());

    // Every entry merged is found again by its folder and name.
    for (const PackageFolder& folder : database.folders()) {
        for (const PackageEntry& entry : folder.entries) {
            if (entry.name.empty()) continue;
            PackageEntry* found = database.entry(
                database.find(folder.extension.c_str(), entry.name.c_str(), folder.mask.c_str()));
            if (!found || found->name != entry.name) fuzz_fault("a merged entry is not found by its name");
        }
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    for (bool compress : {true, false}) {
        PackageWriter writer;
        PackageWriter::Package& pack =
            writer.package("[pack_#.bin]").mask(".lua >> scripts").mask(".dds >> textures");
        writer.add(pack, 0, ".lua@scripts", "main", "print('main')");
        writer.add(pack, 0, ".lua@scripts", "menu", std::string(300, 'm'), PackageWriter::Storage::Stored);
        writer.add(pack, 0, ".dds", "stone", std::string(64, '\x7f'), PackageWriter::Storage::Plain).time(42);
        writer.add(pack, 0, ".dds", "wall", "moved").stored_as(0, 1);
        writer.add_text(0, 0, "text of the part");
        writer.set_compress_directory(compress);
        PackageWriter::PartImage image;
        if (writer.build_part(0, 0, PackageWriter::Expansion(), image)) seeds.push_back(image.bytes);
    }
    // A folder listed in reverse order beside another, a later copy of a name among them.
    PackageWriter reversed;
    PackageWriter::Package& pack = reversed.package("[pack_#.bin]").mask(".lua >> scripts");
    for (const char* name : {"e", "d", "c", "b", "a", "c"}) reversed.add(pack, 0, ".lua@scripts", name, name);
    reversed.add(pack, 0, ".dds", "b", "b");
    reversed.add_text(0, 0, "");
    PackageWriter::PartImage listed;
    if (reversed.build_part(0, 0, PackageWriter::Expansion(), listed)) seeds.push_back(listed.bytes);

    PackageWriter empty;
    empty.package("[empty_#.bin]");
    empty.part(0, 0);
    PackageWriter::PartImage image;
    if (empty.build_part(0, 0, PackageWriter::Expansion(), image)) seeds.push_back(image.bytes);
    return seeds;
}
