/*
 * Looks up string values in an INI-style text file that stands in for a registry. Each lookup
 * builds the file's path, reads the file afresh and scans it line by line until the key's section
 * and the value's name both match, so an edit to the file shows at the next lookup. The folder
 * override is shared state that set_registry_folder changes without a lock.
 */
#include "platform/system/registry.h"

#include <strings.h>

#include <cstdint>

#include "platform/system/environment.h"
#include "platform/system/file.h"

namespace platform {

namespace {

// The registry file is a few lines; a larger file is read only this far.
constexpr int64_t kMaxRegistryBytes = 1 << 20;

// A function-local static is built on first use, so it is ready even when called during another
// file's static initialisation.
std::string& folder_override() {
    static std::string folder;
    return folder;
}

std::string registry_file_path() {
    std::string folder = folder_override();
    if (folder.empty()) {
        folder = executable_path();
        size_t slash = folder.rfind('\\');
        // A path without a separator leaves the folder empty, and the bare "registry.ini" is then
        // looked up from the working folder.
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + "registry.ini";
}

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool read_whole(const std::string& path, std::string& text) {
    File file = File::open_read(path);
    if (!file.is_open()) return false;
    int64_t size = file.size();
    if (size < 0) return false;
    if (size > kMaxRegistryBytes) size = kMaxRegistryBytes;
    text.assign(static_cast<size_t>(size), '\0');
    int64_t got = size > 0 ? file.read(&text[0], size) : 0;
    // Cuts the buffer to what was actually read, so no zero padding is parsed as text.
    text.resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

bool registry_read_string(const std::string& key_path, const std::string& value_name, std::string& out) {
    std::string text;
    if (!read_whole(registry_file_path(), text)) return false;

    bool in_key = false;
    size_t position = 0;
    while (position < text.size()) {
        // Either line-end character ends a line; "\r\n" thus yields an extra empty line, which is
        // skipped below.
        size_t end = text.find_first_of("\r\n", position);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(position, end - position));
        position = end + 1;

        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // Any other section header switches matching off again, and a header without "]" does
            // so too. A key may have several sections, and all of them are searched.
            in_key =
                close != std::string::npos && equal_ignoring_case(trim(line.substr(1, close - 1)), key_path);
            continue;
        }
        if (!in_key) continue;
        size_t equals = line.find('=');
        // The split is at the first "=", so a value may contain more of them: "a = b=c" gives
        // "b=c".
        if (equals == std::string::npos || !equal_ignoring_case(trim(line.substr(0, equals)), value_name)) {
            continue;
        }
        std::string value = trim(line.substr(equals + 1));
        // One pair of quotes is removed after trimming, which lets a quoted value keep spaces at
        // its ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        out = value;
        // The first match wins; later duplicates are never reached. out stays untouched when
        // nothing matches.
        return true;
    }
    return false;
}

void set_registry_folder(const std::string& engine_folder) {
    folder_override() = engine_folder;
}

}  // namespace platform
