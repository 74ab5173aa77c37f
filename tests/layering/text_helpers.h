#pragma once

#include <string>
#include <vector>

// The names of the functions a header declares at file scope ("bool f(...);" or an inline
// definition), in the order they appear; empty when the file can't be read.
std::vector<std::string> declared_functions(const std::string& header);

// A line of engine code that does the foundation's text work by hand: where it is (path relative
// to the scanned root, 1-based line) and what it does.
struct TextHelperFinding {
    std::string file;
    int line = 0;
    std::string reason;

    std::string describe() const { return file + ":" + std::to_string(line) + ": " + reason; }
};

struct TextHelperScan {
    int files = 0;
    std::vector<TextHelperFinding> findings;  // by file, then line
};

// Reads the .h and .cpp files under `root`, skipping platform/ (which comes before the
// foundation) and the helpers' own files, and reports every call of the C library's case
// mapping or comparison and every function defined under one of the helpers' names.
TextHelperScan scan_text_helpers(const std::string& root, const std::vector<std::string>& helper_files,
                                 const std::vector<std::string>& helper_names);
