/*
 * Checks how the rules text becomes packages with mask lines, and how a package is then applied to
 * the numbered path slots. The tests write a data.txt through read(), which parses it into the
 * fixture's rule list, and compare the parsed fields and the exact log texts. The last tests cover
 * expand_path_template alone and apply_package_rule, which puts expanded templates into paths().
 */
#include "core/foundation/resource_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "support/content_folder.h"
#include "support/log_capture.h"

namespace {

using Texts = std::vector<std::string>;

class ResourceRulesTest : public ContentFolderTest {
protected:
    // Writes the text as data.txt, replacing what an earlier call wrote, and parses it into rules.
    // The list is not emptied here, so a test that reads several texts and counts the results
    // frees it in between.
    bool read(const std::string& text) {
        write_file("data.txt", text);
        return read_resource_rules(rules);
    }

    PackageRuleList rules;
    LogCapture log;
};

}  // namespace

TEST_F(ResourceRulesTest, ReadsPackagesAndTheirMaskLinesInFileOrder) {
    ASSERT_TRUE(
        read("# content of the game\r\n"
             "\r\n"
             "[main_#.bin] ignored after the bracket\r\n"
             "  scripts.lua >> data\\scripts\r\n"
             "+textures.tga->.dds >> [+art\\textures]\r\n"
             "[voice_$.bin]\r\n"
             "[\t]\r\n"
             "-~speech.ogg >>\tvoice\r\n"));
    ASSERT_EQ(rules.count(), 3);
    EXPECT_STREQ(rules[0].path_template.c_str(), "main_#.bin");
    EXPECT_STREQ(rules[1].path_template.c_str(), "voice_$.bin");
    // A template is taken as written between the brackets, so a lone tab survives, while blanks
    // around masks and sources are dropped.
    EXPECT_STREQ(rules[2].path_template.c_str(), "\t");
    ASSERT_EQ(rules[0].masks.count(), 2);
    EXPECT_EQ(rules[1].masks.count(), 0);
    ASSERT_EQ(rules[2].masks.count(), 1);

    // Traced from "+textures.tga->.dds >> [+art\textures]": the plus signs are counted and removed
    // on both sides, the arrow splits the extensions, and the brackets become a flag instead of
    // staying in the source.
    const PackageMaskRule& textures = rules[0].masks[1];
    EXPECT_STREQ(textures.mask.c_str(), "textures");
    EXPECT_EQ(textures.mask_plus_count, 1);
    EXPECT_STREQ(textures.extension_before.c_str(), ".tga");
    EXPECT_STREQ(textures.extension_after.c_str(), ".dds");
    EXPECT_STREQ(textures.source.c_str(), "art\\textures");
    EXPECT_EQ(textures.flags, kMaskRuleBracketed);
    EXPECT_EQ(textures.source_plus_count, 1);

    EXPECT_STREQ(rules[0].masks[0].mask.c_str(), "scripts");
    EXPECT_EQ(rules[2].masks[0].flags, kMaskRuleMinus | kMaskRuleTilde);
    EXPECT_STREQ(rules[2].masks[0].source.c_str(), "voice");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ResourceRulesTest, MaskLinesSplitIntoTheirParts) {
    struct Case {
        const char* line;
        const char* mask;
        int32_t mask_plus;
        const char* before;
        const char* after;
        const char* source;
        int32_t source_plus;
        int32_t flags;
    };
    // The mask is the run of characters just before the first dot, so "a b++c.d" gives "c" with
    // two pluses and loses "a b". Extensions start at that first dot, which keeps ".tar.gz" whole,
    // and without an arrow the second equals the first. Brackets count only when they enclose the
    // whole source: "[music" and "[a] >> b" stay plain text, while "[++]" leaves an empty source
    // with two pluses.
    const Case cases[] = {
        {".a->.b >> src", "", 0, ".a", ".b", "src", 0, 0},
        {"models.mh4 >> models", "models", 0, ".mh4", ".mh4", "models", 0, 0},
        {"a b++c.d >> s", "c", 2, ".d", ".d", "s", 0, 0},
        {"x.y >>   ++src \t ", "x", 0, ".y", ".y", "src", 2, 0},
        {"x.y >>[music", "x", 0, ".y", ".y", "[music", 0, 0},
        {"~++snd.ogg >> [++]", "snd", 2, ".ogg", ".ogg", "", 2, kMaskRuleTilde | kMaskRuleBracketed},
        {"-x.y >> [a] >> b", "x", 0, ".y", ".y", "[a] >> b", 0, kMaskRuleMinus},
        {"x.tar.gz->.z >> s", "x", 0, ".tar.gz", ".z", "s", 0, 0},
        {"x.a >> b.c", "x", 0, ".a", ".a", "b.c", 0, 0},
    };
    for (const Case& c : cases) {
        // The cases share the fixture's list, and the checks below expect exactly one package with
        // one mask.
        rules.free();
        ASSERT_TRUE(read(std::string("[p]\r\n") + c.line + "\r\n")) << c.line;
        ASSERT_EQ(rules.count(), 1) << c.line;
        ASSERT_EQ(rules[0].masks.count(), 1) << c.line;
        const PackageMaskRule& rule = rules[0].masks[0];
        EXPECT_STREQ(rule.mask.c_str(), c.mask) << c.line;
        EXPECT_EQ(rule.mask_plus_count, c.mask_plus) << c.line;
        EXPECT_STREQ(rule.extension_before.c_str(), c.before) << c.line;
        EXPECT_STREQ(rule.extension_after.c_str(), c.after) << c.line;
        EXPECT_STREQ(rule.source.c_str(), c.source) << c.line;
        EXPECT_EQ(rule.source_plus_count, c.source_plus) << c.line;
        EXPECT_EQ(rule.flags, c.flags) << c.line;
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ResourceRulesTest, PackageTemplateEndsAtTheFirstBracket) {
    // The text after the first closing bracket is ignored, so "[a]b]" gives "a". An empty pair of
    // brackets is still a package, with an empty template.
    ASSERT_TRUE(read("[a]b]\r\n[]\r\n"));
    ASSERT_EQ(rules.count(), 2);
    EXPECT_STREQ(rules[0].path_template.c_str(), "a");
    EXPECT_STREQ(rules[1].path_template.c_str(), "");
}

TEST_F(ResourceRulesTest, OverlongMaskKeepsTheCharactersNearestTheDot) {
    // That makes 130 characters, of which the last 127 are kept. The three that do not fit match
    // the three errors expected below, the plus in front is not counted, and reading still
    // succeeds.
    const std::string mask = "abc" + std::string(127, 'm');
    ASSERT_TRUE(read("[p]\r\n+" + mask + ".x >> s\r\n"));
    EXPECT_EQ(rules[0].masks[0].mask.str(), std::string(127, 'm'));
    EXPECT_EQ(rules[0].masks[0].mask_plus_count, 0);
    EXPECT_EQ(log.texts_with(kSeverityError),
              Texts(3, "Can't add string to start : Out of pre-allocated buffer size"));
}

TEST_F(ResourceRulesTest, CommentsAndBlankLinesGiveNoRules) {
    EXPECT_TRUE(read("# only\r\n\r\n   \r\n\t\t\r\n# comments\r\n"));
    EXPECT_EQ(rules.count(), 0);
    // An empty file is a success with no rules, unlike a missing file, which fails.
    EXPECT_TRUE(read(""));
    EXPECT_EQ(rules.count(), 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ResourceRulesTest, MissingFileIsReported) {
    // No data.txt has been written in this test, so the reader finds no file and names the full
    // path it tried.
    EXPECT_FALSE(read_resource_rules(rules));
    EXPECT_EQ(log.texts_with(kSeverityError),
              Texts{"Expected game resources rules file at [" + engine_path("data.txt") + "]"});
}

TEST_F(ResourceRulesTest, SyntaxErrorsNameTheKeptLineAndKeepEarlierRules) {
    struct Case {
        const char* bad_line;
        const char* message;
    };
    // One case for each separator a line can lack: the closing bracket, the dot before the
    // extension, and the double ">>", for which a single ">" is not enough. The message quotes the
    // bad line without its line ending.
    const Case cases[] = {
        {"[pack.bin", "2: Expected symbol ']' at package definition end: \n--\n[pack.bin\n--\n"},
        {"-scripts lua >> x",
         "2: Expected symbol '.' at package extension mask definition: \n--\n-scripts lua >> x\n--\n"},
        {"scripts.lua > x",
         "2: Expected symbol '>>' at package source definition: \n--\nscripts.lua > x\n--\n"},
    };
    for (const Case& c : cases) {
        rules.free();
        log.logger().clear();
        // Two blank lines before the bad one are not counted.
        EXPECT_FALSE(
            read(std::string("[first.bin]\r\n\r\n\r\n# a comment\r\n") + c.bad_line + "\r\n[later.bin]\r\n"))
            << c.bad_line;
        EXPECT_EQ(log.texts_with(kSeverityError), Texts{c.message});
        // Reading stops at the bad line: the package before it stays in the list, and [later.bin]
        // after it is not added.
        ASSERT_EQ(rules.count(), 1) << c.bad_line;
        EXPECT_STREQ(rules[0].path_template.c_str(), "first.bin");
    }
}

TEST_F(ResourceRulesTest, MaskLineBeforeAnyPackageIsASyntaxError) {
    // A mask line belongs to the package above it, so without one it is an error, and the valid
    // package that follows is not read either.
    EXPECT_FALSE(read("# families first\r\nscripts.lua >> scripts\r\n[p.bin]\r\n"));
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        Texts{
            "1: Expected package definition '[' before extension mask definition: \n--\nscripts.lua >> scripts\n--\n"});
    EXPECT_EQ(rules.count(), 0);
}

TEST_F(ResourceRulesTest, ExpandReplacesTheFourMarksOnly) {
    // In this argument order "$" becomes "en", "*" becomes "de", "%" becomes "pc" and "#" becomes
    // "002". Repeated marks are replaced one by one, so "$$" gives "enen", and other punctuation
    // passes through unchanged.
    EXPECT_STREQ(expand_path_template("pack_$_%#.bin", "en", "de", "pc", "002").c_str(), "pack_en_pc002.bin");
    EXPECT_STREQ(expand_path_template("*\\$$\\#%x", "en", "de", "pc", "002").c_str(), "de\\enen\\002pcx");
    EXPECT_STREQ(expand_path_template("a/b@c[]+!.~", "en", "de", "pc", "002").c_str(), "a/b@c[]+!.~");
    EXPECT_STREQ(expand_path_template("", "en", "de", "pc", "002").c_str(), "");
}

TEST_F(ResourceRulesTest, ApplyingARuleFillsThePackageSlots) {
    ASSERT_TRUE(
        read("[sub\\pack_$_%#.bin]\r\n"
             "++music.wav->.ogg >> sound\\$\r\n"
             "later.x >> y\r\n"
             "[tex_#.bin]\r\n"
             "textures.tga->.dds >> [+art\\%]\r\n"
             "[empty.bin]\r\n"));
    // Supplies the text for "#" in the templates applied below, as in "pack_en_pc002.bin".
    paths().set(GamePaths::kPackagePart, "002");

    // The result is the plus count of the package's first mask line, here the two of "++music".
    // Only that line fills the slots; "later.x" leaves no trace in them.
    EXPECT_EQ(apply_package_rule(rules, 0), 2);
    EXPECT_EQ(std::string(paths().get(33)), engine_path());
    EXPECT_STREQ(paths().get(34), ".wav");
    EXPECT_STREQ(paths().get(35), ".ogg");
    EXPECT_STREQ(paths().get(36), "sound\\en");
    // Slot 37 holds the expanded template with its folder, slot 38 only the file name after the
    // last backslash.
    EXPECT_STREQ(paths().get(37), "sub\\pack_en_pc002.bin");
    EXPECT_STREQ(paths().get(38), "pack_en_pc002.bin");
    EXPECT_STREQ(paths().get(39), "music");
    EXPECT_EQ(std::string(paths().get(GamePaths::kPackageFolder)),
              engine_path() + "\\sub\\pack_en_pc002.bin");

    // A bracketed source starts from the executable's drive.
    EXPECT_EQ(apply_package_rule(rules, 1), 0);
    EXPECT_STREQ(paths().get(33), "Z:");
    EXPECT_STREQ(paths().get(36), "art\\pc");
    EXPECT_STREQ(paths().get(37), "tex_002.bin");

    // A package without mask lines gives -1, and an index past the end of the list gives -100.
    // Neither touches the slots, so slot 37 still holds the template of rule 1.
    EXPECT_EQ(apply_package_rule(rules, 2), -1);
    EXPECT_EQ(apply_package_rule(rules, 3), -100);
    EXPECT_EQ(apply_package_rule(rules, 300), -100);
    EXPECT_STREQ(paths().get(37), "tex_002.bin");
}
