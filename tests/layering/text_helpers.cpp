/*
 * Finds code that repeats the work of shared text helpers. declared_functions collects function
 * names from a header line by line, and scan_text_helpers takes such names and searches a source
 * tree for definitions under them, and for direct calls of C case functions. Matching is by regex
 * on single lines, so the result depends on how the code is laid out.
 */
#include "layering/text_helpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A free function's definition begins its line with a type (namespaces are not indented; a
// class's members are, and may share a helper's name for their own work); a statement that calls
// the function begins with a keyword, assigns, or ends with a ';' on the same line.
bool defines(const std::string& text, const std::string& name) {
    // Group 1 is the type and group 2 the whole name, so lower_ascii_name does not count as
    // lower_ascii. A parameter list left open at the line's end still matches.
    static const std::regex definition(
        R"(^(?:(?:static|inline|constexpr|const)\s+)*([A-Za-z_][\w:<>]*)[\s*&]+(\w+)\s*\([^;]*$)");
    static const char* const kKeywords[] = {"return", "else", "case", "throw", "delete", "new", "co_return"};
    std::smatch match;
    if (!std::regex_search(text, match, definition) || match[2] != name) return false;
    // A line such as "return f(a," fits the pattern with "return" as its type.
    return std::none_of(std::begin(kKeywords), std::end(kKeywords),
                        [&](const char* keyword) { return match[1] == keyword; });
}

}  // namespace

std::vector<std::string> declared_functions(const std::string& header) {
    static const std::regex declaration(R"(^(?:(?:inline|const)\s+)*[A-Za-z_][\w:<>]*[\s*&]+(\w+)\s*\()");
    std::vector<std::string> names;
    std::ifstream in(header);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        // Overloads repeat a name; keeping it once avoids reporting one definition several times.
        if (std::regex_search(text, match, declaration) &&
            std::find(names.begin(), names.end(), match[1].str()) == names.end()) {
            names.push_back(match[1]);
        }
    }
    return names;
}

TextHelperScan scan_text_helpers(const std::string& root, const std::vector<std::string>& helper_files,
                                 const std::vector<std::string>& helper_names) {
    // The word boundary accepts std::tolower( and ::strcasecmp( but not my_tolower(.
    static const std::regex by_hand(
        R"(\b(tolower|toupper|towlower|towupper|strcasecmp|strncasecmp|_stricmp|_strnicmp|_strlwr|_strupr)\s*\()");
    TextHelperScan scan;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!it->is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
        const std::string file = path.lexically_relative(root).generic_string();
        // 9 is the length of "platform/"; generic_string gives forward slashes on every system.
        if (file.compare(0, 9, "platform/") == 0) continue;
        // Dropping the extension lets one listed header cover its source too: string_utils.h and
        // string_utils.cpp share the stem core/foundation/string_utils.
        const fs::path stem = fs::path(file).replace_extension();
        const bool own = std::any_of(
            helper_files.begin(), helper_files.end(),
            [&](const std::string& helper) { return fs::path(helper).replace_extension() == stem; });
        if (own) continue;
        // Counted after the skips, so files holds only the files searched.
        ++scan.files;
        std::ifstream in(path);
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch match;
            if (std::regex_search(text, match, by_hand)) {
                scan.findings.push_back(
                    {file, line, "calls " + match[1].str() + " instead of the foundation's text helpers"});
            }
            for (const std::string& name : helper_names) {
                // The cheap substring search comes first because this runs for each name on each
                // line.
                if (text.find(name) != std::string::npos && defines(text, name))
                    scan.findings.push_back({file, line, "defines its own " + name});
            }
        }
    }
    std::sort(scan.findings.begin(), scan.findings.end(),
              [](const TextHelperFinding& a, const TextHelperFinding& b) {
                  return a.file != b.file ? a.file < b.file : a.line < b.line;
              });
    return scan;
}
