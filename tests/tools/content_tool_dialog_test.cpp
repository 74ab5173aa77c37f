/*
 * Runs the content tool's "dialog" command on a package in a temporary folder and compares the
 * complete listing or error text. Each test writes the package with write_content and then calls
 * run with a dialog name. A good dialog has to exit with 0 and no errors, a missing or damaged one
 * with 1 and no output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_package/dialog_package.h"
#include "package_writer/package_writer.h"
#include "support/dialog_content.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

class ContentToolDialog : public TempFolderTest {
protected:
    ProgramRun run(const std::string& name) {
        return run_program(CONTENT_TOOL_PATH, {"dialog", folder(), name});
    }

    void write_content() {
        PackageWriter writer;
        writer.package("[dialogs_#.bin]").mask("x.dlg >> x");
        DialogFile file = sample_dialog_file();
        // Adds a command of type 14 to the first phrase before the file is packed. The listing
        // shows it as "type 14", where the other commands have a word such as "voice" or "anim".
        file.labels[0].phrases[0].commands.push_back(dialog_command(14, 2.5f, "guard", "x"));
        add_dialog(writer, 0, "talk", file);
        add_dialog_bytes(writer, 0, "broken", dialog_cut_in_second_label());
        ASSERT_TRUE(writer.write(folder())) << writer.error();
    }
};

// Asks for "Talk" although the dialog is stored as "talk", so the lookup must ignore case. Label
// lines end with their phrase count, and phrase numbers start again at 1 under each label.
TEST_F(ContentToolDialog, ListsLabelsPhrasesAndCommands) {
    write_content();
    const ProgramRun got = run("Talk");
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out,
              "label\tintro\t1\n"
              "phrase\t1\tpkg\\line00\t1\n"
              "command\t0\tvoice\tguard\t\n"
              "command\t2.5\ttype 14\tguard\tx\n"
              "label\tmeet\t2\n"
              "phrase\t1\tpkg\\line01\t0.5\n"
              "command\t0\tvoice\thero\tpkg\\line01\n"
              "command\t0.25\tanim\thero\twave\n"
              "skip\t0\tstop\thero\t\n"
              "phrase\t2\tpkg\\line02\t0.25\n"
              "command\t0\tcamera\t\tcam_meet\n"
              "command\t0.5\tscript\t\tdlg_said\n");
}

// The damaged dialog is cut in its second label, yet nothing of the first may be printed. Its
// errors run from the innermost read to the dialog as a whole.
TEST_F(ContentToolDialog, MissingAndDamagedDialogsFailWithTheirErrors) {
    write_content();
    struct Case {
        std::string name;
        std::string err;
    };
    for (const Case& c : {Case{"ghost", "Can't find dialog [ghost.dlg]\n"},
                          Case{"broken",
                               "Can't read dialog DATA\nCan't read dialog [broken]\n"
                               "Fail read dialog data [broken] header\n"}}) {
        const ProgramRun got = run(c.name);
        EXPECT_EQ(got.status, 1) << c.name;
        EXPECT_EQ(got.err, c.err) << c.name;
        EXPECT_EQ(got.out, "") << c.name;
    }
}

}  // namespace
