/*
 * Checks the direction of includes between source folders against an ordered list. load reads the
 * list, folder_of maps a relative path to a listed folder, and the folder's index decides what it
 * may include. scan_includes walks a source tree, puts the including file and the named header
 * through folder_of alike, and records the pairs that allows turns down.
 */
#include "layering/include_layers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

IncludeLayers IncludeLayers::load(const std::string& path) {
    std::vector<std::string> folders;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        const size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) continue;
        const size_t end = line.find_last_not_of(" \t\r");
        folders.push_back(line.substr(begin, end - begin + 1));
    }
    return IncludeLayers(std::move(folders));
}

std::string IncludeLayers::folder_of(const std::string& path) const {
    for (const std::string& folder : folders_) {
        // The '/' test keeps "core/renderer/x.h" out of "core/render". The strict size test keeps
        // that index in range, so a bare "core/render" matches nothing.
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/') {
            return folder;
        }
    }
    return std::string();
}

int IncludeLayers::position(const std::string& folder) const {
    auto found = std::find(folders_.begin(), folders_.end(), folder);
    return found == folders_.end() ? -1 : static_cast<int>(found - folders_.begin());
}

bool IncludeLayers::allows(const std::string& from, const std::string& to) const {
    const int from_position = position(from);
    const int to_position = position(to);
    // The test on to_position matters: an unknown header has -1, which would otherwise pass as
    // earlier than every folder.
    return from_position >= 0 && to_position >= 0 && to_position <= from_position;
}

namespace {

std::string refusal(const std::string& from, const std::string& to, const std::string& header) {
    const std::string what = "includes \"" + header + "\": ";
    // The including file is tested first, so it is the one named when both are unknown.
    if (from.empty()) return what + "the file is in no folder of the layer table";
    if (to.empty()) return what + "the header is in no folder of the layer table";
    return what + from + " may not include " + to + ", a later folder";
}

}  // namespace

IncludeScan scan_includes(const IncludeLayers& layers, const std::string& root) {
    static const std::regex include_line(R"(^\s*#\s*include\s*["<]((core|game|app|platform)/[^">]*)[">])");
    IncludeScan scan;
    std::error_code error;
    // With the error_code overloads a missing root throws nothing: the loop is skipped and files
    // stays 0.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!it->is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
        ++scan.files;
        const std::string file = path.lexically_relative(root).generic_string();
        const std::string from = layers.folder_of(file);
        std::ifstream in(path);
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch match;
            // The plain search spares most lines the slower regex.
            if (text.find("include") == std::string::npos || !std::regex_search(text, match, include_line)) {
                continue;
            }
            const std::string header = match[1];
            const std::string to = layers.folder_of(header);
            if (!layers.allows(from, to))
                scan.refused.push_back({file, line, header, refusal(from, to, header)});
        }
    }
    // Directory order is unspecified, so sorting makes the report repeatable.
    std::sort(scan.refused.begin(), scan.refused.end(), [](const RefusedInclude& a, const RefusedInclude& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return scan;
}
