#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The rules of save names. A save name is the base name of its file: the
// file is the name followed by ".jpg" in the save folder, and the save list
// names it back from there. Names are Windows-1251 texts; names that differ
// only in case (the code page's folding) are one save.

// The longest name whose file name (with ".jpg") a path component holds.
constexpr int32_t kLongestSaveName = 123;

// Why the text cannot be a save name, or "" when it can: empty, longer than
// kLongestSaveName, only spaces, a leading dot, "..", a control character or
// a character that a file name cannot hold or that stands for a letter the
// code page lacks ("\\/:*?\"<>|").
std::string save_name_error(const char* name);

// The same for a name typed as UTF-16: a character the code page lacks is
// refused first, since the 8-bit name would not say it.
std::string save_name_error(const std::u16string& name);

// Whether two save names are one save.
bool same_save_name(const std::string& a, const std::string& b);

// The names of the folder's save files ("<name>.jpg", the extension in any
// case) that are the save of that name, the exact file name first when
// present.
std::vector<std::string> save_files_of(const std::string& folder, const std::string& name);
