/*
 * Packs a sample quest file and a damaged one into a temporary content folder, runs the content
 * tool's "quest" command on it as a separate program and compares exit status, stdout and stderr
 * in full. Each test calls write_content() before run(), since the program sees nothing but the
 * files in folder(). A success leaves stderr empty, and a failure leaves stdout empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_writer/package_writer.h"
#include "quest_package/quest_package.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace content_tool_quest_test {

class ContentToolQuest : public TempFolderTest {
protected:
    ProgramRun run(const std::string& name) {
        return run_program(CONTENT_TOOL_PATH, {"quest", folder(), name});
    }

    void write_content() {
        PackageWriter writer;
        writer.package("[quests_#.bin]").mask("x.quest >> x");
        writer.add(0, 0, ".quest", "story", quest_file_bytes(sample_quest_file()));
        // Index 4 has to stay the file with a 200-character action name, because the failure test
        // below expects the message about that length.
        writer.add(0, 0, ".quest", "broken", damaged_quest_files().at(4).bytes);
        ASSERT_TRUE(writer.write(folder())) << writer.error();
    }
};

TEST_F(ContentToolQuest, ListsQuestsEventsObjectsActionsCasesAndCalls) {
    write_content();
    // The entry is packed as "story", so this also checks that the lookup ignores the case of the
    // name.
    const ProgramRun got = run("Story");
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    // Calls, conditions and commands have three argument columns, empty ones included, so "log"
    // with one argument still ends in two tabs. The last number of a parent line counts its
    // children: "case near" ends in 2 and has the two commands open_door and log.
    EXPECT_EQ(got.out,
              "quest\tq1\t1\t2\n"
              "event\tstart\t2\n"
              "call\tlog\tq1 started\t\t\n"
              "call\tsay\thero\thello\t3\n"
              "object\tdoor\t2\n"
              "action\topen\t2\n"
              "case\tnear\t1\t2\n"
              "condition\t1\tis_near\thero\t\t\n"
              "command\topen_door\t\t\t\n"
              "command\tlog\topened\t\t\n"
              "case\tfar\t1\t1\n"
              "command\tlog\ttoo far\t\t\n"
              "action\topen=locked\t1\n"
              "case\tlocked\t1\t1\n"
              "command\trattle\ta\tb\tc\n"
              "object\tlamp,switch\t1\n"
              "action\tuse\t1\n"
              "case\tany\t1\t1\n"
              "command\ttoggle\t\t\t\n"
              "quest\tshared\t1\t1\n"
              "event\tinit\t1\n"
              "call\tlog\tshared init\t\t\n"
              "object\tbell\t1\n"
              "action\tring\t1\n"
              "case\tany\t1\t1\n"
              "command\tring\t\t\t\n");
}

TEST_F(ContentToolQuest, MissingAndDamagedQuestsFailWithTheirErrors) {
    write_content();
    struct Case {
        std::string name;
        std::string err;
    };
    // The damaged quest gives three lines, from the innermost cause out to the file, and their
    // order is part of the check.
    for (const Case& c : {Case{"ghost", "Can't find quest data [ghost.quest]\n"},
                          Case{"broken",
                               "Can't read quest action name: length 200 is over 63\n"
                               "Can't read quest data [broken]\n"
                               "Fail read quest data [broken] header\n"}}) {
        const ProgramRun got = run(c.name);
        EXPECT_EQ(got.status, 1) << c.name;
        EXPECT_EQ(got.err, c.err) << c.name;
        EXPECT_EQ(got.out, "") << c.name;
    }
}

}  // namespace content_tool_quest_test
