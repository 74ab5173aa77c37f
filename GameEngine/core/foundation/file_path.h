#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

// A list of 128-character names; the component list of a path, the name lists
// of the console's completion.
using NameList = DynamicArray<Name128>;

// A path as a list of components joined with "\"; there is no leading
// separator, so an absolute path's first component is its drive.
class FilePath {
public:
    FilePath() = default;
    explicit FilePath(const char* text) { append(text); }

    // Ignores null, empty and texts over 2048 characters; "/" becomes "\",
    // double quotes are dropped, a drive restarts the path, non-empty pieces
    // are appended cut to 127 characters.
    void append(const char* text);
    void append_path(const FilePath& other);
    // Appends text to the last component's name.
    void append_suffix(const char* suffix);
    // The first n components joined with "\" (all when n < 0 or n > count).
    std::string build(int32_t n = -1) const;
    // Cuts the last component's text from its last "."; a name that is all
    // extension is logged and cut to empty.
    void remove_extension();
    void set_extension(const char* extension);
    // Creates the folders named by all components but the last, below the
    // longest prefix that exists; false when none exists or a creation fails.
    bool make_directories() const;
    void clear() { components_.free(); }

    int32_t count() const { return components_.count(); }
    const Name128& component(int32_t index) const { return components_[index]; }
    const NameList& components() const { return components_; }

private:
    NameList components_;
};

// Creates the folders of a file path.
bool create_file_folders(const char* path_text);
