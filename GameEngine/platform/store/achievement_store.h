#pragma once

#include <string>
#include <vector>

namespace platform {

// The store's achievement service, kept offline: the achievements unlocked
// for the user, one name a line in a file of the per-user folder. Every change
// is written at once.
class AchievementStore {
public:
    // Longest achievement name accepted.
    static constexpr size_t kMaxNameLength = 255;
    // A larger file is not an achievement list: it is read no further.
    static constexpr int64_t kMaxFileSize = 1 << 20;

    // Reads the file (an engine path); a missing file holds none.
    explicit AchievementStore(std::string path);

    // Unlock and lock again; false for an unusable name (empty, too long, or
    // with a line break) or when the file cannot be written, the list then
    // as it was.
    bool set(const std::string& name);
    bool clear(const std::string& name);
    bool is_set(const std::string& name) const;
    const std::vector<std::string>& achievements() const { return achievements_; }

    // A name the file can hold.
    static bool valid_name(const std::string& name);

private:
    void read();
    bool write() const;

    std::string path_;
    std::vector<std::string> achievements_;
};

}  // namespace platform
