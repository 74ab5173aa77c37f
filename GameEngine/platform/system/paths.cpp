/*
 * Translates between engine paths and OS paths, and finds files whose names differ in case from
 * what the engine asked for. to_os_path and to_engine_path work on the text without needing the
 * file to exist. resolve_os_path starts from to_os_path and searches folders on disk when the
 * exact name does not exist.
 */
#include "platform/system/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

namespace platform {

// to_os_path tests for this letter on its own, in both cases, so the two must change together.
const char* const kRootDrive = "Z:";

namespace {

bool exists(const std::string& os_path) {
    struct stat st;
    return ::stat(os_path.c_str(), &st) == 0;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b".
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The entry of a folder whose name equals the given one ignoring case, or "".
std::string find_entry_ignoring_case(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        // When several entries differ just in case, the first one readdir returns wins.
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// "Z:" alone becomes "/" and "Z:a" becomes "/a". Another drive letter is not stripped: "C:\a"
// becomes the relative "C:/a".
std::string to_os_path(const std::string& engine_path) {
    std::string path = engine_path;
    bool absolute = false;
    if (path.size() >= 2 && path[1] == ':' && (path[0] == 'Z' || path[0] == 'z')) {
        path.erase(0, 2);
        absolute = true;
    }
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (absolute && (path.empty() || path[0] != '/')) path.insert(0, "/");
    return path;
}

std::string to_engine_path(const std::string& os_path) {
    if (os_path.empty()) return std::string();
    std::string path = os_path;
    if (path[0] != '/') {
        std::error_code ec;
        path = std::filesystem::absolute(path, ec).string();
        if (ec) path = os_path;
    }
    // Trailing separators go, so "/a/b/" gives "Z:\a\b", but the root keeps its one: "/" gives
    // "Z:\", whose three characters stop the loop.
    std::string result;
    if (!path.empty() && path[0] == '/') result = kRootDrive;
    for (char c : path) result += (c == '/') ? '\\' : c;
    while (result.size() > 3 && result.back() == '\\') result.pop_back();
    return result;
}

std::string resolve_os_path(const std::string& engine_path) {
    std::string direct = to_os_path(engine_path);
    if (direct.empty() || exists(direct)) return direct;

    bool absolute = direct[0] == '/';
    // current keeps a trailing slash so that parts can be appended directly; for a relative path
    // it starts empty, which the folder search reads as ".".
    std::string current = absolute ? "/" : "";
    for (const std::string& part : split(direct)) {
        std::string candidate = current + part;
        if (!exists(candidate)) {
            std::string match = find_entry_ignoring_case(current, part);
            // One part without a match gives up the whole search, so a file still to be created
            // gets the name as written.
            if (match.empty()) return direct;
            candidate = current + match;
        }
        current = candidate + "/";
    }
    if (current.size() > 1) current.pop_back();
    return current;
}

}  // namespace platform
