/*
 * Tests the include rules at three levels: the order in cmake/layers.txt, the mapping from path to
 * folder, and the scan of a tree. The scan runs first on a small tree written to a temporary
 * folder, where each expected message is known, and then on the engine's own sources. Both scans
 * load the real table, so moving a folder in it can change the results of the small tree too.
 */
#include "layering/include_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

const std::string kLayerTable = std::string(GAME_SOURCE_DIR) + "/cmake/layers.txt";

// Turns the findings into plain strings, so that a whole scan compares with a list in one step and
// a mismatch prints readable text.
std::vector<std::string> described(const IncludeScan& scan) {
    std::vector<std::string> lines;
    for (const RefusedInclude& refused : scan.refused) lines.push_back(refused.describe());
    return lines;
}

}  // namespace

TEST(IncludeLayers, TableAllowsOwnAndEarlierFoldersOnly) {
    const IncludeLayers layers = IncludeLayers::load(kLayerTable);
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Pairs given in both directions, such as core/render and core/scene, pin the order of the two
    // folders. core/extra is not in the table, so it is refused on either side.
    const Case cases[] = {
        {"core/render", "core/scene", false},      {"core/scene", "core/render", true},
        {"core/render", "core/render", true},      {"platform", "core/foundation", false},
        {"core/foundation", "platform", true},     {"core/foundation", "core/script", false},
        {"core/script", "core/foundation", true},  {"core/render", "core/model", false},
        {"core/model", "core/render", true},       {"core/render", "core/character", false},
        {"core/render", "core/stillframe", false}, {"core/stillframe", "core/render", true},
        {"core/stillframe", "game", true},         {"game", "core/stillframe", false},
        {"core/sound", "core/input", true},        {"core/input", "core/sound", false},
        {"core/animation", "core/physics", false}, {"core/character", "core/physics", true},
        {"app", "core/stillframe", true},          {"core/stillframe", "app", false},
        {"core/render", "core/extra", false},      {"core/extra", "core/foundation", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layers.allows(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
    // With an empty table the loop below would check nothing.
    ASSERT_FALSE(layers.folders().empty());
    // Together these two checks hold app at the end of the table and platform at its start, since
    // a folder may include only itself and those before it.
    for (const std::string& folder : layers.folders()) {
        EXPECT_TRUE(layers.allows("app", folder)) << folder;
        EXPECT_TRUE(layers.allows(folder, "platform")) << folder;
    }
}

TEST(IncludeLayers, FolderOfPathIsItsTableFolder) {
    // A list built here keeps this test independent of the table file.
    const IncludeLayers layers({"platform", "core/foundation", "core/render", "game", "app"});
    struct Case {
        const char* path;
        const char* folder;
    };
    // The empty results cover a folder whose name merely begins like a listed one, a file directly
    // in core, a folder path with nothing after it, and an unlisted top folder.
    const Case cases[] = {
        {"core/render/frame/render_core.h", "core/render"},
        {"core/render/render_core.h", "core/render"},
        {"platform/gfx/gfx_device.h", "platform"},
        {"app/startup/main.cpp", "app"},
        {"game/game_core.h", "game"},
        {"core/renderer/x.h", ""},
        {"core/x.h", ""},
        {"core/render", ""},
        {"tools/x.h", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(layers.folder_of(c.path), c.folder) << c.path;
}

class IncludeScanTest : public TempFolderTest {};

TEST_F(IncludeScanTest, ReportsRefusedIncludesByFileAndLine) {
    write_file("tree/core/render/frame/batch_renderer.cpp",
               "#include \"core/render/frame/batch_renderer.h\"\n"
               "\n"
               "#include \"core/foundation/logger.h\"\n"
               "#include \"core/scene/x4_light.h\"\n"
               "#include <vector>\n"
               "// #include \"core/model/x4_model.h\"\n"
               "#  include \"core/model/x4_model.h\"\n");
    write_file("tree/core/render/frame/batch_renderer.h",
               "#pragma once\n#include \"platform/gfx/gfx_device.h\"\n");
    write_file("tree/core/scene/x4_light.h", "#pragma once\n#include \"core/render/frame/render_core.h\"\n");
    // The first include stays within platform and passes; the second names a later folder.
    write_file("tree/platform/system/file.cpp",
               "#include \"platform/system/file.h\"\n#include \"core/foundation/logger.h\"\n");
    // The header's folder is listed but the file's is not, which gives the other wording of the
    // reason.
    write_file("tree/core/extra/extra.cpp", "#include \"core/foundation/logger.h\"\n");
    write_file("tree/app/main.cpp", "#include \"core/extra/extra.h\"\n#include \"game/game_core.h\"\n");
    // The include would be refused in a source file, but the .txt extension keeps it from being
    // read or counted.
    write_file("tree/core/scene/notes.txt", "#include \"app/app.h\"\n");

    const IncludeScan scan = scan_includes(IncludeLayers::load(kLayerTable), os_path("tree"));

    // Six sources count, including the two headers with nothing to report; notes.txt does not.
    EXPECT_EQ(scan.files, 6);
    const std::vector<std::string> expected = {
        "app/main.cpp:1: includes \"core/extra/extra.h\": the header is in no folder of the layer table",
        "core/extra/extra.cpp:1: includes \"core/foundation/logger.h\": the file is in no folder of the "
        "layer table",
        "core/render/frame/batch_renderer.cpp:4: includes \"core/scene/x4_light.h\": core/render may not "
        "include "
        "core/scene, a later folder",
        "core/render/frame/batch_renderer.cpp:7: includes \"core/model/x4_model.h\": core/render may not "
        "include "
        "core/model, a later folder",
        "platform/system/file.cpp:2: includes \"core/foundation/logger.h\": platform may not include "
        "core/foundation, a later folder",
    };
    EXPECT_EQ(described(scan), expected);
}

TEST(IncludeLayers, EngineIncludesFollowTheTable) {
    const IncludeScan scan =
        scan_includes(IncludeLayers::load(kLayerTable), std::string(GAME_SOURCE_DIR) + "/GameEngine");
    // A wrong path would give an empty scan, and the check for no refusals would then pass without
    // reading a file.
    ASSERT_GT(scan.files, 0);
    std::string report;
    for (const std::string& line : described(scan)) report += "GameEngine/" + line + "\n";
    EXPECT_TRUE(scan.refused.empty()) << scan.refused.size() << " includes against cmake/layers.txt:\n"
                                      << report;
}
