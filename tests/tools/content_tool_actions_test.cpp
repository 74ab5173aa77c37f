/*
 * Runs the content tool's "actions" command as a separate program on a package written to a
 * temporary folder, and checks its status, output and error text. Each test calls write_content
 * first, then run with a scene name. One test covers a readable scene, the other a missing and a
 * damaged one.
 */
#include <gtest/gtest.h>

#include <string>

#include "package_writer/package_writer.h"
#include "screen_action_package/screen_action_package.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

class ContentToolActions : public TempFolderTest {
protected:
    ProgramRun run(const std::string& scene) {
        return run_program(CONTENT_TOOL_PATH, {"actions", folder(), scene});
    }

    // Stores a good file as "room" and a damaged one as "broken". The ASSERT inside needs a void
    // function, and its failure leaves only this function, not the calling test.
    void write_content() {
        PackageWriter writer;
        writer.package("[actions_#.bin]").mask("x.as >> x");
        writer.add(0, 0, ".as", "room", screen_action_file_bytes(sample_screen_action_file()));
        writer.add(0, 0, ".as", "broken", damaged_screen_action_files()[0].bytes);
        ASSERT_TRUE(writer.write(folder())) << writer.error();
    }
};

// The number after a screen's name is its count of actions: "desk" says 3 and three action lines
// follow.
TEST_F(ContentToolActions, ListsScreensAndActions) {
    write_content();
    const ProgramRun got = run("room");
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out,
              "screen\tdesk\t3\n"
              "action\tbook\t5\t100\t200\t0\t0\t0.75\t0\t65\n"
              "action\tdoor\t9\t512\t384\t0\t0\t0\t1\t1024\n"
              "action\tpen\t5\t1024\t768\t0.1\t0\t0\t0\t2352\n"
              "screen\twindow\t1\n"
              "action\tspr:lamp=on\t2\t40\t60\t1\t0.25\t0\t0\t64\n");
}

TEST_F(ContentToolActions, MissingAndDamagedFilesFailWithTheirErrors) {
    write_content();
    struct Case {
        std::string scene;
        std::string err;
    };
    // "ghost" is not in the package. "broken" reports the cause first and the failed file after
    // it.
    for (const Case& c : {Case{"ghost", "Can't find screen actions [ghost.as]\n"},
                          Case{"broken",
                               "Can't read screen actions screen name: length 128 is over 127\n"
                               "Fail read actions data [broken] header\n"}}) {
        const ProgramRun got = run(c.scene);
        EXPECT_EQ(got.status, 1) << c.scene;
        EXPECT_EQ(got.err, c.err) << c.scene;
        // A failed run must print nothing on the normal output, not even a partial listing.
        EXPECT_EQ(got.out, "") << c.scene;
    }
}

}  // namespace
