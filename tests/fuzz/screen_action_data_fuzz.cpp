// Screen-action files (".as"): a file read writes back to the bytes it was
// read from but for names cut at a zero byte, is in name order, and every
// screen and action of it is found by its name. A refused file leaves the
// list empty.

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "game/screen_action_data.h"
#include "screen_action_package/screen_action_package.h"

namespace {

bool names_cut_at_zero(const ScreenActionList& list, const std::string& bytes) {
    // A name cut at a zero byte writes back shorter: compare only lists without such names.
    size_t names = 0;
    for (const ScreenActionScreen& screen : list.screens) {
        names += screen.name.length();
        for (const ScreenAction& action : screen.items) names += action.name.length();
    }
    size_t records = list.screens.size();
    for (const ScreenActionScreen& screen : list.screens) records += screen.items.size();
    const size_t fixed =
        4 + list.screens.size() * (2 + 4) +
        (records - list.screens.size()) * (2 + 3 * 4 + 3 * 4 + ScreenActionGrid::kWords * 4 + 4);
    return fixed + names != bytes.size();
}

// Each name once, in byte order.
template <class T>
bool sorted(const std::vector<T>& items) {
    for (size_t i = 1; i < items.size(); ++i)
        if (std::strcmp(items[i - 1].name.c_str(), items[i].name.c_str()) >= 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScreenActionList list;
    list.screens.emplace_back("old");
    const int32_t read = read_screen_actions(input.stream(), list);
    if (read < 0) {
        if (!list.screens.empty()) fuzz_fault("a refused file left screens");
        return 0;
    }
    const std::string bytes = input.text().substr(0, static_cast<size_t>(read));
    MemoryStream out;
    if (write_screen_actions(out, list) < 0) fuzz_fault("a list read can't be written");
    if (!names_cut_at_zero(list, bytes) && stream_text(out) != bytes)
        fuzz_fault("a list read writes back different");

    if (!sorted(list.screens)) fuzz_fault("a list read is out of name order");
    for (int32_t i = 0; i < static_cast<int32_t>(list.screens.size()); ++i) {
        const ScreenActionScreen& screen = list.screens[static_cast<size_t>(i)];
        if (list.find_screen(screen.name.c_str()) != i) fuzz_fault("a listed screen is not found");
        if (!sorted(screen.items)) fuzz_fault("a screen read is out of name order");
        for (int32_t j = 0; j < static_cast<int32_t>(screen.items.size()); ++j)
            if (screen.find_action(screen.items[static_cast<size_t>(j)].name.c_str()) != j)
                fuzz_fault("a listed action is not found");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds = {screen_action_file_bytes(sample_screen_action_file()),
                                      screen_action_file_bytes(ScreenActionFile())};
    for (const DamagedScreenActionFile& damaged : damaged_screen_action_files())
        seeds.push_back(damaged.bytes);
    return seeds;
}
