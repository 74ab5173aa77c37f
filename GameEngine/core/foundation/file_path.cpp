/*
 * Splits path text into a list of components, joins it back and creates the folders a path names.
 * Text enters through append, which does the cleaning and splitting; build joins any leading part
 * of the list again. make_directories relies on build to probe ever shorter prefixes and then to
 * create the missing folders from the outside in. The suffix and extension edits touch the last
 * component alone.
 */
#include "core/foundation/file_path.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "platform/system/file.h"

namespace {

constexpr size_t kMaxAppendText = 2048;

}  // namespace

void FilePath::append(const char* text) {
    if (!text || !*text) return;
    // Scanning one character past the limit is enough to tell a text of exactly 2048 characters
    // from a longer one.
    size_t length = strnlen(text, kMaxAppendText + 1);
    if (length > kMaxAppendText) return;

    std::string copy;
    copy.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '"') continue;
        copy += (c == '/') ? '\\' : c;
    }
    // The quotes are gone by now, so a quoted "C:\a" is recognised as a drive too.
    if (copy.size() > 1 && copy[0] != '\\' && copy[1] == ':') components_.free();

    size_t start = 0;
    // Leading, doubled and trailing separators give empty pieces, which are skipped:
    // "\data\\x.txt" becomes "data" and "x.txt".
    while (start <= copy.size()) {
        size_t end = copy.find('\\', start);
        if (end == std::string::npos) end = copy.size();
        if (end > start) {
            Name128 component;
            component.assign(copy.substr(start, end - start));
            components_.append(component);
        }
        start = end + 1;
    }
}

// Components are copied as they stand, so a drive in the other path does not restart this one as
// it would in append.
void FilePath::append_path(const FilePath& other) {
    for (const Name128& component : other.components_) components_.append(component);
}

void FilePath::append_suffix(const char* suffix) {
    if (components_.empty() || !suffix) return;
    Name128& last = components_[components_.count() - 1];
    last.assign(last.str() + suffix);
}

std::string FilePath::build(int32_t n) const {
    if (n < 0 || n > components_.count()) n = components_.count();
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) text += '\\';
        text += components_[i].c_str();
    }
    return text;
}

void FilePath::remove_extension() {
    if (components_.empty()) return;
    Name128& last = components_[components_.count() - 1];
    const char* name = last.c_str();
    // Only the text after the last separator is the extension.
    const char* dot = nullptr;
    for (const char* c = name + last.length(); c > name;) {
        --c;
        // A suffix can bring a separator into a component; a dot before it belongs to a folder
        // name.
        if (*c == '\\') return;
        if (*c == '.') {
            dot = c;
            break;
        }
    }
    if (!dot) return;
    if (dot == name) {
        log_error("FILEPATH [%s] DELETED TO NULL", build().c_str());
        last.clear();
        return;
    }
    // The copy is needed because name points into the field that assign zeroes first.
    last.assign(std::string(name, static_cast<size_t>(dot - name)));
}

// The extension must bring its own dot: "a.txt" with ".bin" gives "a.bin". Null only removes the
// old one.
void FilePath::set_extension(const char* extension) {
    remove_extension();
    if (components_.empty() || !extension) return;
    Name128& last = components_[components_.count() - 1];
    last.assign(last.str() + extension);
}

bool FilePath::make_directories() const {
    int32_t folders = components_.count() - 1;
    int32_t existing = folders;
    while (existing > 0 && !platform::directory_exists(build(existing)) &&
           !platform::file_exists(build(existing))) {
        --existing;
    }
    // For "C:\a\b\f.txt" with only "C:" present, existing is 1 and "C:\a" and "C:\a\b" are
    // created. A path of a single component has no folder to test and gives false.
    if (existing <= 0) return false;
    for (int32_t k = existing + 1; k <= folders; ++k) {
        if (!platform::create_directory(build(k))) return false;
    }
    return true;
}

bool create_file_folders(const char* path_text) {
    FilePath path;
    path.append(path_text);
    return path.make_directories();
}
