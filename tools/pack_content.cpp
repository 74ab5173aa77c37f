// pack-content SOURCE_DIR OUT_DIR [--lang L] [--platform P]
//
// Builds a content folder (data.txt and the part files of every package) from
// a source tree:
//
//   SOURCE_DIR/data.txt               the rules file, copied line by line
//   SOURCE_DIR/<i>/<NNN>/<name>.<ext> an entry of package i (the i-th "[...]"
//                                     line, from 0) in part NNN ("000", "001"
//                                     ...): folder ".<ext>", entry name <name>
//   SOURCE_DIR/<i>/<NNN>/@<mask>/...  the same, in the folder ".<ext>@<mask>"
//
// Every entry is zlib-compressed (an empty file is stored as nothing), except
// the pictures, sounds and videos, which the run-time maps straight from the part file
// and which are stored as their bytes alone. Every entry keeps its file's
// last-write time. Part numbers must run from 000 without a
// gap over all packages, since the run-time stops at the first missing one.
// The templates expand with the language (default "en", also the second
// language) and the platform (default "pc").

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "package_writer/package_writer.h"
#include "platform/system/file.h"
#include "platform/system/paths.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "pack-content: %s\n", text.c_str());
    return 1;
}

bool read_whole(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return !in.bad();
}

// The reader's test for a package definition: after trimming blanks and
// dropping a leading "-" and then "~", the line starts with "[".
bool defines_package(const std::string& line) {
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] == '#') return false;
    if (line[i] == '-') ++i;
    if (i < line.size() && line[i] == '~') ++i;
    return i < line.size() && line[i] == '[';
}

// Entries the run-time reads through a mapping of the part file, not through
// a stream that unpacks blocks.
bool mapped_whole(const std::string& extension) {
    for (const char* mapped : {".dds", ".jpg", ".png", ".tga", ".ogg", ".ogv"}) {
        if (extension == mapped) return true;
    }
    return false;
}

uint64_t file_time_of(const fs::path& path) {
    platform::FileTime time;
    if (!platform::file_write_time(platform::to_engine_path(path.string()), time)) return 0;
    return (static_cast<uint64_t>(time.high) << 32) | time.low;
}

bool is_number(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<fs::path> sorted_children(const fs::path& folder) {
    std::vector<fs::path> children;
    for (const fs::directory_entry& child : fs::directory_iterator(folder)) children.push_back(child.path());
    std::sort(children.begin(), children.end());
    return children;
}

// Adds the files of one folder as entries of the folder ".<ext>" + suffix.
bool add_files(PackageWriter& writer, int package, int part, const fs::path& folder,
               const std::string& suffix, std::string& error) {
    for (const fs::path& path : sorted_children(folder)) {
        std::string file = path.filename().string();
        if (fs::is_directory(path)) {
            if (!suffix.empty() || file.size() < 2 || file[0] != '@') {
                error = "unexpected folder [" + path.string() + "]: only \"@mask\" folders go in a part";
                return false;
            }
            if (!add_files(writer, package, part, path, file, error)) return false;
            continue;
        }
        size_t dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0) {
            error = "file [" + path.string() + "] has no extension to name its folder";
            return false;
        }
        std::string bytes;
        if (!read_whole(path, bytes)) {
            error = "can't read [" + path.string() + "]";
            return false;
        }
        PackageWriter::Storage storage = bytes.empty() || mapped_whole(file.substr(dot))
                                             ? PackageWriter::Storage::Plain
                                             : PackageWriter::Storage::Zlib;
        writer.add(package, part, file.substr(dot) + suffix, file.substr(0, dot), std::move(bytes), storage)
            .time(file_time_of(path));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    PackageWriter::Expansion expansion;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "--lang" || argument == "--platform") && i + 1 < argc) {
            std::string value = argv[++i];
            if (argument == "--lang") {
                expansion.language = value;
                expansion.second_language = value;
            } else {
                expansion.platform = value;
            }
        } else if (argument.rfind("--", 0) == 0) {
            return fail("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: pack-content SOURCE_DIR OUT_DIR [--lang L] [--platform P]\n");
        return 1;
    }
    const fs::path source = positional[0];
    const std::string out = positional[1];

    std::string rules;
    if (!read_whole(source / "data.txt", rules))
        return fail("can't read [" + (source / "data.txt").string() + "]");

    PackageWriter writer;
    int package_count = 0;
    std::string line;
    std::istringstream lines(rules);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (defines_package(line)) {
            writer.package(line);
            ++package_count;
        } else {
            writer.line(line);
        }
    }

    std::map<int, std::vector<int>> packages_of_part;
    std::error_code code;
    for (const fs::path& package_folder : sorted_children(source)) {
        if (!fs::is_directory(package_folder)) continue;
        std::string name = package_folder.filename().string();
        if (!is_number(name) || std::atoi(name.c_str()) >= package_count) {
            return fail("folder [" + package_folder.string() + "] names no package of data.txt");
        }
        int package = std::atoi(name.c_str());
        for (const fs::path& part_folder : sorted_children(package_folder)) {
            std::string part_name = part_folder.filename().string();
            if (!fs::is_directory(part_folder) || part_name.size() != 3 || !is_number(part_name)) {
                return fail("[" + part_folder.string() + "] is not a part folder (\"000\", \"001\" ...)");
            }
            int part = std::atoi(part_name.c_str());
            writer.part(package, part);
            packages_of_part[part].push_back(package);
            std::string error;
            if (!add_files(writer, package, part, part_folder, std::string(), error)) return fail(error);
        }
    }
    int expected = 0;
    for (const auto& part : packages_of_part) {
        if (part.first != expected) {
            char number[16];
            std::snprintf(number, sizeof(number), "%03i", expected);
            return fail(std::string("no package has part ") + number +
                        ", so the later parts would never be read");
        }
        ++expected;
    }

    if (!writer.write(out, expansion)) return fail(writer.error());
    return 0;
}
