#pragma once

#include <string>
#include <vector>

// The engine's folders in include order, lowest first, as cmake/layers.txt
// lists them: a folder includes itself and the folders before it only.
class IncludeLayers {
public:
    explicit IncludeLayers(std::vector<std::string> folders) : folders_(std::move(folders)) {}

    // Reads the list (one folder a line, '#' starts a comment); empty when the file can't be read.
    static IncludeLayers load(const std::string& path);

    const std::vector<std::string>& folders() const { return folders_; }
    // The folder a path relative to GameEngine/ belongs to ("core/render/frame/batch.h" ->
    // "core/render"), or empty when it belongs to none.
    std::string folder_of(const std::string& path) const;
    // Whether code in folder `from` may include a header of folder `to`; unknown folders never may.
    bool allows(const std::string& from, const std::string& to) const;

private:
    int position(const std::string& folder) const;

    std::vector<std::string> folders_;
};

// An include the layers refuse: where it is (path relative to the scanned root, 1-based line),
// what it names and why it is refused.
struct RefusedInclude {
    std::string file;
    int line = 0;
    std::string header;
    std::string reason;

    std::string describe() const { return file + ":" + std::to_string(line) + ": " + reason; }
};

struct IncludeScan {
    int files = 0;
    std::vector<RefusedInclude> refused;  // by file, then line
};

// Reads every #include of "core/", "game/", "app/" and "platform/" in the .h and .cpp files under
// `root` and keeps those the layers refuse.
IncludeScan scan_includes(const IncludeLayers& layers, const std::string& root);
