/*
 * Tests the search for hand-written text work, first on a small temporary tree with known findings
 * and then on the engine's sources. The engine test takes its names from the real helper headers
 * through helper_names, so a function newly declared there is looked for without a change here.
 * The small tree uses a fixed list of three names instead, which keeps its expected findings
 * independent of those headers.
 */
#include "layering/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

const std::string kEngine = std::string(GAME_SOURCE_DIR) + "/GameEngine";
// Paths are relative to the scanned root, because the scan compares them with relative paths to
// skip these files.
const std::vector<std::string> kHelperFiles = {"core/foundation/string_utils.h",
                                               "core/foundation/code_page.h"};

std::vector<std::string> helper_names() {
    std::vector<std::string> names;
    for (const std::string& file : kHelperFiles) {
        for (const std::string& name : declared_functions(kEngine + "/" + file)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> described(const TextHelperScan& scan) {
    std::vector<std::string> lines;
    for (const TextHelperFinding& finding : scan.findings) lines.push_back(finding.describe());
    return lines;
}

}  // namespace

// Guards the engine test below: if the declaration pattern missed these names, that scan would
// look for fewer functions and could pass for the wrong reason. Further names are allowed.
TEST(TextHelpers, NamesAreTheHeadersFunctions) {
    const std::vector<std::string> names = helper_names();
    for (const char* name : {"text_or_empty", "lower_ascii", "to_lower_ascii", "lower_ascii_in_place",
                             "equal_ignoring_case", "hex_encode", "hex_decode", "lower_1251"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

class TextHelperScanTest : public TempFolderTest {};

TEST_F(TextHelperScanTest, ReportsCaseLoopsAndPrivateCopiesByFileAndLine) {
    // This file and the next hold a definition and a tolower call but are skipped. Only the .h is
    // listed; the .cpp is matched by its stem.
    write_file("tree/core/foundation/string_utils.h",
               "inline const char* text_or_empty(const char* text) {\n"
               "    return text ? text : \"\";\n"
               "}\n");
    write_file("tree/core/foundation/string_utils.cpp",
               "char lower_ascii(char c) { return static_cast<char>(std::tolower(c)); }\n");
    write_file("tree/core/scene/sky.cpp",
               "namespace {\n"
               "const char* text_or_empty(const char* text) {\n"
               "    return text ? text : \"\";\n"
               "}\n"
               "static std::string to_lower_ascii(std::string text,\n"
               "                                  int unused) {\n"
               "}\n"
               "}  // namespace\n"
               "void f(std::string& out, const char* name) {\n"
               "    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));\n"
               "    return to_lower_ascii(text_or_empty(name));\n"
               "    const std::string lowered = to_lower_ascii(name);\n"
               "    if (::strcasecmp(name, \"sky\") == 0) lower_ascii_in_place(out);\n"
               "}\n");
    // Neither function is a finding: the first has a longer name that merely contains lower_ascii,
    // and the second is an indented class member.
    write_file("tree/core/model/sprite.h",
               "std::string lower_ascii_name(const char* name) {\n}\n"
               "class Parser {\n"
               "    int lower_ascii(int p) const {\n"
               "    }\n"
               "};\n");
    // A direct call is accepted here because platform/ is skipped.
    write_file("tree/platform/gfx/gl.cpp", "int x = std::tolower('A');\n");

    const TextHelperScan scan =
        scan_text_helpers(os_path("tree"), kHelperFiles, {"text_or_empty", "lower_ascii", "to_lower_ascii"});

    // Only sky.cpp and sprite.h are searched; the helper files and platform/ are left out of the
    // count.
    EXPECT_EQ(scan.files, 2);
    const std::vector<std::string> expected = {
        "core/scene/sky.cpp:2: defines its own text_or_empty",
        "core/scene/sky.cpp:5: defines its own to_lower_ascii",
        "core/scene/sky.cpp:10: calls tolower instead of the foundation's text helpers",
        "core/scene/sky.cpp:13: calls strcasecmp instead of the foundation's text helpers",
    };
    EXPECT_EQ(described(scan), expected);
}

TEST(TextHelpers, EngineTextsGoThroughTheFoundationHelpers) {
    const TextHelperScan scan = scan_text_helpers(kEngine, kHelperFiles, helper_names());
    // An empty scan has no findings either, so a wrong path must fail here.
    ASSERT_GT(scan.files, 0);
    std::string report;
    for (const std::string& line : described(scan)) report += "GameEngine/" + line + "\n";
    EXPECT_TRUE(scan.findings.empty()) << scan.findings.size() << " lines do text work by hand:\n" << report;
}
