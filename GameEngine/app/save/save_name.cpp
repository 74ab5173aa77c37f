/*
 * Decides whether a text can serve as a save name and finds the files belonging to one. The UTF-16
 * check first looks for characters the code page lacks, then narrows the text and hands it to the
 * 8-bit check, which returns the first reason it meets. save_files_of matches by same_save_name,
 * so one name can yield several files.
 */
#include "app/save/save_name.h"

#include <cstdio>
#include <cstring>

#include "core/foundation/code_page.h"
#include "core/foundation/string_utils.h"
#include "platform/system/file.h"

namespace {

// Characters a file name on some system cannot hold, with "?", which also
// stands in for every letter the code page lacks.
const char* const kRefusedCharacters = "\\/:*?\"<>|";
const char* const kSaveExtension = ".jpg";
constexpr size_t kExtensionLength = 4;

}  // namespace

std::string save_name_error(const char* name) {
    if (!name || !*name) return "the name is empty";
    const size_t length = std::strlen(name);
    // A name of 123 characters passes; one of 124 is refused.
    if (length > static_cast<size_t>(kLongestSaveName)) {
        char text[64];
        std::snprintf(text, sizeof(text), "it is longer than %i characters", kLongestSaveName);
        return text;
    }
    if (std::strspn(name, " ") == length) return "it is only spaces";
    if (name[0] == '.') return "it begins with a dot";
    if (std::strstr(name, "..")) return "it holds \"..\"";
    for (const char* c = name; *c; ++c) {
        // Where char is signed, Cyrillic bytes from 0x80 up are negative and would pass for
        // control characters without this cast.
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
        if (std::strchr(kRefusedCharacters, *c)) {
            std::string text = "it holds [";
            text += *c;
            return text + "]";
        }
    }
    return std::string();
}

std::string save_name_error(const std::u16string& name) {
    for (char16_t unit : name) {
        // A typed '?' is skipped here because it narrows to itself; the 8-bit check refuses it as
        // a forbidden character.
        if (unit != u'?' && to_narrow(std::u16string(1, unit)) == "?")
            return "it holds a letter outside the English and Cyrillic alphabets";
    }
    return save_name_error(to_narrow(name).c_str());
}

bool same_save_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_1251(a[i]) != lower_1251(b[i])) return false;
    }
    return true;
}

std::vector<std::string> save_files_of(const std::string& folder, const std::string& name) {
    std::vector<std::string> files;
    for (const std::string& file_name : platform::list_directory(folder)) {
        // Equal length makes the substr below cut exactly the base name: for "Slot1" only
        // 9-character file names go on.
        if (file_name.size() != name.size() + kExtensionLength) continue;
        if (!ends_with_ignoring_case(file_name, kSaveExtension)) continue;
        const std::string base = file_name.substr(0, name.size());
        if (!same_save_name(base, name)) continue;
        if (platform::directory_exists(folder + "\\" + file_name)) continue;
        if (file_name == name + kSaveExtension)
            files.insert(files.begin(), file_name);
        else
            files.push_back(file_name);
    }
    return files;
}
