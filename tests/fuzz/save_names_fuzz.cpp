// Save names as the scripts give them: the input is names separated by zero
// bytes, each checked and saved through the script class "Game", then the
// save list built. Every name the check takes is saved to a file of its own in
// the save folder that the list names back; every other one is refused;
// nothing is written anywhere else.

#include <filesystem>
#include <string>
#include <vector>

#include "app/save/game_script.h"
#include "app/save/save_game.h"
#include "app/save/save_name.h"
#include "core/foundation/game_paths.h"
#include "core/scene/scene.h"
#include "fuzz_target.h"
#include "platform/system/environment.h"
#include "platform/system/paths.h"
#include "world_engine.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMostNames = 6;

// A game is saved only while a scene is loaded: this one lives for the run
// and is released before the engine's globals go, which were made first.
class NamesScene {
public:
    NamesScene() { SaveGame::instance()->set_current_scene(new Scene("names")); }
    ~NamesScene() {
        if (SaveGame* save = SaveGame::instance()) save->release_scenes(false);
    }
};

bool prepare() {
    make_world_engine();
    static const NamesScene scene;
    return true;
}

// Each save takes the picture prepared for it, of the size of the game's own
// pictures: a file under 1024 bytes is no save.
void prepare_picture(SaveGame& save) {
    save.prepared_screenshot.set_size(false, 240, 320);
    save.prepared_screenshot.fill(0x204080);
}

void engine() {
    static const bool made = prepare();
    (void)made;
}

std::string save_folder() {
    return platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFolder));
}

// Every file of the per-user folder lies in the save folder.
void check_nothing_outside_saves() {
    const fs::path user = platform::user_data_folder();
    std::error_code error;
    for (fs::recursive_directory_iterator it(user, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        if (it->path().parent_path() != fs::path(save_folder()))
            fuzz_fault("a save wrote outside the save folder");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine();
    FuzzInput input(data, size);
    SaveGame& save = *SaveGame::instance();
    const std::string text = input.text();

    // The input as typed text too: the check of UTF-16 names.
    std::u16string typed;
    for (size_t i = 0; i + 1 < text.size() && i < 400; i += 2)
        typed +=
            static_cast<char16_t>(static_cast<uint8_t>(text[i]) | (static_cast<uint8_t>(text[i + 1]) << 8));
    save_name_error(typed);

    std::vector<std::string> saved;
    size_t start = 0;
    for (size_t n = 0; n < kMostNames && start <= text.size(); ++n) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        start = end + 1;
        const bool valid = game_script::check_save_name(name.c_str()).empty();
        prepare_picture(save);
        if (game_script::save(save, name.c_str()) != valid)
            fuzz_fault("the name check and the save disagree");
        if (!valid) continue;
        // A later name of the same save replaces the earlier one.
        for (std::string& earlier : saved)
            if (same_save_name(earlier, name)) earlier.clear();
        saved.push_back(name);
    }
    check_nothing_outside_saves();

    game_script::dir_build(save);
    for (const std::string& name : saved) {
        if (name.empty()) continue;
        bool listed = false;
        for (int32_t i = 0; i < game_script::dir_count(save); ++i)
            listed = listed || game_script::dir_name(save, i) == name;
        if (!listed) fuzz_fault("a saved name is not listed");
    }
    std::error_code error;
    fs::remove_all(save_folder(), error);
    save.save_list().clear();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    using namespace std::string_literals;
    return {"keep\0keep.old\0keep.jpg\0keep."s, "\""s, ".\0.x\0..\0a\\b\0Z:x"s, "slot1\0Slot1"s,
            "game\0game.ini"s, std::string(200, 'n'), std::string(kLongestSaveName, 'n'),
            "   \0a?b\0tab\there"s,
            // "Привет" and "ПРИВЕТ" in the code page.
            "\xCF\xF0\xE8\xE2\xE5\xF2\0\xCF\xD0\xC8\xC2\xC5\xD2"s};
}
