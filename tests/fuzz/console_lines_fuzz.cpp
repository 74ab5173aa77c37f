// The developer console over a "console.ini" and the keys typed into it: the
// bytes up to the first zero are the INI text, joined forced to the
// configuration as the console's load joins its file; each later byte is a
// key, or an operation of a script on items named like the console's. The
// console leaves every item it did not make, and closing it leaves nothing
// of its own. Lua is not run: without a script system an executed line is
// only logged.

#include <string>
#include <vector>

#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/stillframe/console.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "fuzz_target.h"

namespace {

// Codes of the bytes: the console's keys, then the console closing, a script
// making or deleting an item of the name the next byte picks, and an entry
// logged. Any other byte is typed.
enum Code : uint8_t {
    kEnter = 1,
    kTab,
    kPageUp,
    kPageDown,
    kLineUp,
    kLineDown,
    kHistoryPrevious,
    kHistoryNext,
    kWordLeft,
    kWordRight,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kClearLine,
    kDeleteWordBack,
    kBackspace,
    kDelete,
    kOpen,
    kUpdate,
    kClose,
    kScriptCreates,
    kScriptDeletes,
    kLogEntry,
};

// The keys' operations, in the order of their codes.
using Step = void (Console::*)();
constexpr Step kKeys[] = {
    &Console::execute,
    &Console::complete_command,
    &Console::page_up,
    &Console::page_down,
    &Console::scroll_up_line,
    &Console::scroll_down_line,
    &Console::history_previous,
    &Console::history_next,
    &Console::word_left,
    &Console::word_right,
    &Console::cursor_left,
    &Console::cursor_right,
    &Console::cursor_home,
    &Console::cursor_end,
    &Console::clear_line,
    &Console::delete_word_back,
    &Console::backspace,
    &Console::delete_char,
    &Console::open,
    &Console::update,
};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kUpdate, "a code without its key");

constexpr int32_t kLineLimit = 3;

// A name the console gives one of its items.
std::string console_name(uint8_t pick) {
    switch (pick % (kLineLimit + 4)) {
        case 0:
            return Console::kBackgroundItem;
        case 1:
            return Console::kInputItem;
        default:
            // One line more than the console makes.
            return Console::kLineItemPrefix + std::to_string(pick % (kLineLimit + 4) - 2);
    }
}

OverlayOwner& overlay() {
    static OverlayOwner owner;
    return owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    static ScopedInstance<RenderOverlay> installed_overlay{&overlay()};
    StillFrameData& frames = overlay().still_frames;
    const std::string text = input.text();
    const size_t split = text.find('\0');
    const std::string ini = text.substr(0, split);
    const std::string keys = split == std::string::npos ? std::string() : text.substr(split + 1);

    IniFile store;
    ScopedInstance<IniFile> installed_store{&store};
    MemoryStream ini_stream;
    ini_stream.wrap(ini.data(), static_cast<int32_t>(ini.size()));
    store.parse(ini_stream, true);

    Console console;
    console.line_limit = kLineLimit;
    console.load();
    // The items a script made, and what the console must leave of them.
    std::vector<StillFrameItemHandle> script_items;
    const auto check_script_items = [&] {
        for (const StillFrameItemHandle& handle : script_items) {
            if (!handle.find()) fuzz_fault("the console deleted an item it did not make");
        }
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint8_t key = static_cast<uint8_t>(keys[i]);
        const uint8_t next = i + 1 < keys.size() ? static_cast<uint8_t>(keys[i + 1]) : 0;
        if (key >= kEnter && key <= kUpdate) {
            (console.*kKeys[key - kEnter])();
        } else if (key == kClose) {
            console.release_frames();
            if (frames.count() != static_cast<int32_t>(script_items.size()))
                fuzz_fault("a closed console left items of its own");
        } else if (key == kScriptCreates) {
            if (StillFrameScriptDataItem* item = frames.create(console_name(next).c_str()))
                script_items.emplace_back(item);
            ++i;
        } else if (key == kScriptDeletes) {
            if (StillFrameScriptDataItem* item = frames.find(console_name(next).c_str())) {
                const StillFrameItemHandle gone(item);
                frames.delete_item(item);
                for (auto it = script_items.begin(); it != script_items.end(); ++it) {
                    if (it->item == gone.item && it->serial == gone.serial) {
                        script_items.erase(it);
                        break;
                    }
                }
            }
            ++i;
        } else if (key == kLogEntry) {
            log_message("entry %zu", i);
        } else {
            console.insert_char(key);
        }
        check_script_items();
        if (console.cursor() < 0 || console.cursor() > static_cast<int32_t>(console.edit_line().size()))
            fuzz_fault("the cursor left the edit line");
    }
    console.release_frames();
    check_script_items();
    if (frames.count() != static_cast<int32_t>(script_items.size()))
        fuzz_fault("a closed console left items of its own");
    frames.clear();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    const std::string ini =
        "[commands]\n"
        "hello = \"said = 'hello'\"\n"
        "help = \"said = 'help'\"\n"
        "bare =\n";
    const auto keys = [](std::initializer_list<uint8_t> codes, const std::string& typed = std::string()) {
        std::string out(codes.begin(), codes.end());
        return out + typed;
    };
    std::vector<std::string> seeds;
    // A command without a value, run.
    seeds.push_back(ini + '\0' + keys({kOpen}) + "\\bare" + keys({kEnter, kClose}));
    // Completion, history and scrolling.
    seeds.push_back(ini + '\0' + keys({kOpen, kLogEntry, kLogEntry}) + "he" +
                    keys({kTab, kEnter, kHistoryPrevious, kWordLeft, kDeleteWordBack, kPageUp, kLineDown,
                          kPageDown, kUpdate, kClose}));
    // Script items under the console's names, made before it opens and after
    // its own went.
    seeds.push_back(ini + '\0' +
                    keys({kScriptCreates, 1, kOpen, kScriptDeletes, 0, kScriptCreates, 0, kScriptDeletes, 3,
                          kScriptCreates, 3, kLogEntry, kUpdate}) +
                    "x" + keys({kClose, kOpen, kClose}));
    // Entries without a name or a value, and a category never closed.
    seeds.push_back("[commands]\nx=\n=y\nz\n[broken\n" + std::string(1, '\0') + "\\x" +
                    keys({kEnter, kHistoryPrevious, kEnter, kTab}) + "\\z" + keys({kEnter}));
    return seeds;
}
