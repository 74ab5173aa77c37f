// Screen-action sources (".txt"): the import never fails as a whole, keeps
// every list sorted by name without doubles, and what it imports writes as a
// ".as" that reads back to the same bytes.

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "game/screen_action_data.h"
#include "screen_action_package/screen_action_package.h"

namespace {

// Compares each name with the one before it. An equal pair gives 0 from strcmp and fails, so "a",
// "b", "b" is refused at i = 2, while a list of none or one passes.
template <class T>
bool strictly_sorted(const std::vector<T>& items) {
    for (size_t i = 1; i < items.size(); ++i)
        if (std::strcmp(items[i - 1].name.c_str(), items[i].name.c_str()) >= 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScreenActionList list;
    // The result is not looked at, since bad text is no fault here; whatever ended up in the list
    // is what gets checked.
    import_screen_actions(list, input.stream(), "fuzz.txt");
    if (!strictly_sorted(list.screens)) fuzz_fault("imported screens are not sorted or doubled");
    for (const ScreenActionScreen& screen : list.screens)
        if (!strictly_sorted(screen.items)) fuzz_fault("imported actions are not sorted or doubled");

    MemoryStream compiled;
    const int32_t written = write_screen_actions(compiled, list);
    if (written < 0) fuzz_fault("an imported list can't be written");
    // Writing leaves the position behind the last byte, so the read has to be sent back to the
    // start to see the list.
    compiled.set_position(0);
    ScreenActionList again;
    // Comparing with the written count catches a reader that stops early as well as one that
    // refuses the list.
    if (read_screen_actions(compiled, again) != written) fuzz_fault("an imported list doesn't read back");
    MemoryStream rewritten;
    write_screen_actions(rewritten, again);
    if (stream_text(rewritten) != stream_text(compiled)) fuzz_fault("an imported list reads back different");
    return 0;
}

// The last text puts "grid" and "order" lines under a screen that has no action yet, and gives the
// grid a word without numbers.
std::vector<std::string> fuzz_seeds() {
    ScreenActionFile small =
        screen_action_file({screen_action_screen("a", {screen_action("door", 1).fill(0, 0, 3, 3)}),
                            screen_action_screen("b", {})});
    return {screen_action_text(small), screen_action_text(ScreenActionFile()),
            "\r\nscreen a\r\nscreen b\r\ngrid x\r\norder 1\r\n"};
}
