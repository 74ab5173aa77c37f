// The bundled demo, packed as `make run` packs it and played by the built
// `game` until it quits by itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_content.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Far beyond the second or so the demo needs; only a hang reaches it.
constexpr int kPatienceMs = 60000;

class Demo : public TempFolderTest {
protected:
    // Packs the demo as `make run` does into the folder "demo"; its path.
    std::string pack_demo() {
        const std::string source = os_path("demo-source");
        const std::string content = os_path("demo");
        fs::copy(DEMO_SOURCE_DIR, source, fs::copy_options::recursive);
        const ProgramRun pictures = run_program(DEMO_TEXTURE_TOOL_PATH, {"package", source + "/0/000"});
        EXPECT_EQ(pictures.status, 0) << pictures.err;
        const ProgramRun packed = run_program(PACK_CONTENT_PATH, {source, content});
        EXPECT_EQ(packed.status, 0) << packed.err;
        const ProgramRun loose = run_program(DEMO_TEXTURE_TOOL_PATH, {"loose", content});
        EXPECT_EQ(loose.status, 0) << loose.err;
        return content;
    }

    ScopedEnvironment video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(Demo, PlaysToItsEndAndExitsWithZero) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());
    fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/game.ini", content + "/game.ini");
    fs::copy_file(GAME_PATH, content + "/game");

    RunningProgram game(content + "/game", {});
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.wait(kPatienceMs)) << "the demo did not end by itself";
    EXPECT_EQ(game.result().status, 0);

    std::string missing;
    EXPECT_TRUE(contains_in_order(
        read_log_texts(os_path("data/Bellcrane/Demo/log/game.log")),
        {"Import external texture [splash_screen.dds].", "Import external texture [textures/demo_badge.png].",
         "log():Badge imported: true",
         "Can't register external texture [textures/demo_badge.png]: Texture already registered in game DB",
         "log():Badge imported again: false", "Can't find resource for scene [demo_room]. Create debug scene",
         "Success load scene [demo_room]", "log():Game saved as [slot1]: true", "log():Saves found: 1",
         "----------------------------------- SUCCESS LOADED GAME [slot1] ---------------------------------------------",
         "log():Save [slot1] loaded into scene [demo_room]", "log():The demo is over",
         "Called exit from script", "Exit from game."},
        missing))
        << "missing or out of order: " << missing;
    EXPECT_TRUE(fs::exists(os_path("data/Bellcrane/Demo/save/slot1.jpg")));
    // The loading screens resolve to the packaged pictures, the room's default
    // light set loads, and the scene is released before it is destroyed.
    for (const std::string& text : read_log_texts(os_path("data/Bellcrane/Demo/log/game.log"))) {
        for (const char* fault :
             {"Cannot allocate", "CRITICAL", "Required default lightset", "required call release"})
            EXPECT_EQ(text.find(fault), std::string::npos) << text;
    }
}

TEST_F(Demo, PackedCrateLoadsInTheContentTool) {
    const std::string content = pack_demo();
    ASSERT_FALSE(HasFailure());

    const ProgramRun shown = run_program(CONTENT_TOOL_PATH, {"model", content, "crate"});

    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out.rfind("<model type='default'>\n", 0), 0u) << shown.out;
    EXPECT_NE(shown.out.find("<BBOXsize length='1.0000' height='1.0000' width='1.0000'/>"), std::string::npos)
        << shown.out;
}

}  // namespace
