// The store's achievement file: any bytes read give a list of distinct
// usable names, and a list written after a change reads back the same.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/store/achievement_store.h"
#include "platform/system/paths.h"
#include "support/temp_folder.h"

namespace {

// Made on the first call and shared by all later inputs of the process.
const std::string& folder() {
    // Removed as the process exits.
    static const ScopedTempFolder made("achievement-fuzz");
    if (made.path().empty()) fuzz_fault("no temporary folder");
    return made.path();
}

void check_names(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (!platform::AchievementStore::valid_name(names[i])) fuzz_fault("a listed name is not usable");
        for (size_t k = 0; k < i; ++k)
            if (names[k] == names[i]) fuzz_fault("a name is listed twice");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string os_path = folder() + "/achievements.txt";
    // "wb" empties the file left by an earlier input and keeps CR and LF bytes unchanged.
    std::FILE* file = std::fopen(os_path.c_str(), "wb");
    if (!file) fuzz_fault("the achievement file can't be written");
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const std::string path = platform::to_engine_path(os_path);
    platform::AchievementStore store(path);
    check_names(store.achievements());
    // A copy, edited in step with the store to predict its list.
    std::vector<std::string> expected = store.achievements();
    if (!expected.empty()) {
        if (!store.clear(expected.front())) fuzz_fault("a listed achievement can't be cleared");
        expected.erase(expected.begin());
    }
    if (!store.set("ACH_FUZZ")) fuzz_fault("an achievement can't be set");
    // From a, b the result is b, ACH_FUZZ. A name already present must keep its place; if it was
    // first, it was just cleared and returns at the end.
    if (std::find(expected.begin(), expected.end(), "ACH_FUZZ") == expected.end())
        expected.push_back("ACH_FUZZ");
    // A second store has to read the file, so this shows that the changes reached the disk; the
    // comparison includes order.
    platform::AchievementStore again(path);
    if (again.achievements() != expected) fuzz_fault("a written list reads back different");
    std::remove(os_path.c_str());
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // The second seed mixes an empty line, a lone CR, a repeated name and a 300-character name.
    // The last needs its explicit length, or the string would end at the zero byte.
    return {"ACH_START\r\nACH_END\r\n", "a\n\nb\rb\r\n" + std::string(300, 'x') + "\n",
            std::string("z\0y\n", 4)};
}
