/*
 * Keeps a list of unique names in memory and mirrors it to a text file, one name per line. The
 * constructor loads the list through read(); set() and clear() change the vector first, then call
 * write(), and undo the change if that fails. Memory and file therefore agree on what a caller was
 * told.
 */
#include "platform/store/achievement_store.h"

#include <algorithm>
#include <cstddef>

#include "platform/system/file.h"

namespace platform {

AchievementStore::AchievementStore(std::string path) : path_(std::move(path)) {
    read();
}

bool AchievementStore::valid_name(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           name.find_first_of("\r\n", 0) == std::string::npos && name.find('\0') == std::string::npos;
}

bool AchievementStore::set(const std::string& name) {
    if (!valid_name(name)) return false;
    // A name already in the list counts as success without touching the file, which also keeps the
    // list free of duplicates.
    if (is_set(name)) return true;
    achievements_.push_back(name);
    if (write()) return true;
    achievements_.pop_back();
    return false;
}

bool AchievementStore::clear(const std::string& name) {
    if (!valid_name(name)) return false;
    auto found = std::find(achievements_.begin(), achievements_.end(), name);
    if (found == achievements_.end()) return true;
    // erase() invalidates the iterator, so the position is kept as an index. Clearing B from A, B,
    // C notes 1, and a failed write puts B back between A and C.
    const size_t index = static_cast<size_t>(found - achievements_.begin());
    achievements_.erase(found);
    if (write()) return true;
    achievements_.insert(achievements_.begin() + static_cast<std::ptrdiff_t>(index), name);
    return false;
}

bool AchievementStore::is_set(const std::string& name) const {
    return std::find(achievements_.begin(), achievements_.end(), name) != achievements_.end();
}

void AchievementStore::read() {
    achievements_.clear();
    File file = File::open_read(path_);
    if (!file.is_open()) return;
    const int64_t size = std::min<int64_t>(file.size(), kMaxFileSize);
    if (size <= 0) return;
    std::string text(static_cast<size_t>(size), '\0');
    text.resize(static_cast<size_t>(file.read(&text[0], size)));

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        if (valid_name(name) && !is_set(name)) achievements_.push_back(name);
        // Steps over one break character only. In "A\r\nB" the next search starts at the \n and
        // yields an empty name, which valid_name() rejects, so both \n and \r\n endings work.
        start = end + 1;
    }
}

bool AchievementStore::write() const {
    std::string text;
    for (const std::string& name : achievements_) text += name + "\r\n";
    // Through a temporary file, so a failed write keeps the earlier list.
    const std::string temporary = path_ + ".tmp";
    {
        // The inner scope closes the file before the rename, and flush() has pushed its data to
        // disk by then.
        File file = File::create_write(temporary);
        if (!file.is_open()) return false;
        const int64_t size = static_cast<int64_t>(text.size());
        if (file.write(text.data(), size) != size || !file.flush()) {
            file.close();
            delete_file(temporary);
            return false;
        }
    }
    return rename_file(temporary, path_);
}

}  // namespace platform
