/*
 * Looks dialog labels up by names of the form dialog.label and follows the records behind them:
 * made on request, filled from their file on the first lookup, and holding a list of the dialogs
 * pushed to them. The fixture packs one sound file, "talk", and one cut short, "broken", so a test
 * picks its case by the name it asks for. Most checks compare the whole captured log, which makes
 * the number and order of messages part of what is tested. Records made through the manager stay
 * in it, so a later request meets the state an earlier one left.
 */
#include "game/dialog_data_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "game/dialog.h"
#include "support/dialog_content.h"
#include "support/log_capture.h"

namespace {

using Texts = std::vector<std::string>;

class DialogDataManagerTest : public DialogContentTest {
protected:
    void SetUp() override {
        DialogContentTest::SetUp();
        add_dialog("talk", sample_dialog_file());
        add_dialog_bytes("broken", dialog_cut_in_second_label());
        ASSERT_TRUE(build());
    }
    // The manager lets its records go first, while the content set up by the base fixture is still
    // in place.
    void TearDown() override {
        manager.release();
        DialogContentTest::TearDown();
    }

    // Members are destroyed in reverse order, so the log outlives the manager and still captures
    // what is logged while the manager goes.
    LogCapture log;
    DialogDataManager manager;
    // Declared after the manager, so the installation is undone before the object it points to is
    // destroyed.
    ScopedInstance<DialogDataManager> installed{&manager};
};

TEST(DialogLabelName, SplitsAtTheFirstPointAfterLowerCasing) {
    LogCapture log;
    Name128 resource;
    Name128 label;
    // The text is cut at its first point only: "Intro.Meet.Again" gives "intro" and "meet.again",
    // and the second point stays in the label.
    ASSERT_TRUE(split_dialog_label("Intro.Meet.Again", resource, label));
    EXPECT_EQ(resource, "intro");
    EXPECT_EQ(label, "meet.again");
    EXPECT_FALSE(split_dialog_label("Intro", resource, label));
    // The message quotes the name as it was passed, before lower-casing.
    EXPECT_EQ(log.texts(), (Texts{"Invalid dialog label Name: must be [dialog.label], but [Intro]"}));
}

TEST_F(DialogDataManagerTest, FindsLabelsLoadingTheFileOnce) {
    const DialogLabel* meet = manager.find_label("Talk.Meet");
    ASSERT_NE(meet, nullptr);
    EXPECT_EQ(meet->phrases.count(), 2);
    X4DialogData* record = manager.get_data("talk");
    EXPECT_TRUE(record->entry.has(kResourceHeaderLoaded));
    // The same address shows that the second lookup answers from the list already in memory and
    // not from a fresh copy.
    EXPECT_EQ(manager.find_label("talk.intro"), &record->labels()->labels[0]);
    // "Talk.Meet", "talk" and "talk.intro" lead to one record, because the dialog part is
    // lower-cased before the record is looked for.
    EXPECT_EQ(manager.count(), 1);
    // Two different failures: here the dialog is known and only the label is missing, while the
    // next name has no point and is refused before any record is searched.
    EXPECT_EQ(manager.find_label("talk.farewell"), nullptr);
    EXPECT_EQ(manager.find_label("talk"), nullptr);
    EXPECT_EQ(log.texts(), (Texts{"Can't find dialog label [farewell] in dialog [talk]",
                                  "Invalid dialog label Name: must be [dialog.label], but [talk]"}));
}

TEST_F(DialogDataManagerTest, DataWithoutFileIsInvalidAndWarnedOnce) {
    EXPECT_EQ(manager.find_label("ghost.meet"), nullptr);
    EXPECT_EQ(log.texts(),
              (Texts{"Fail while create dialog data [ghost]: Resource file [ghost.dlg] not found",
                     "Can't find dialog [ghost]. Full request name is [ghost.meet]"}));
    // Of the two lines only one is a warning, so a missing file adds a single entry at that
    // severity.
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), 1u);
    EXPECT_EQ(manager.find_label("ghost.meet"), nullptr);
    // The invalid record is kept, so asking again logs just the failed lookup: two lines plus one
    // makes three.
    EXPECT_EQ(log.texts().size(), 3u);
    EXPECT_EQ(log.texts().back(), "Can't find dialog [ghost]. Full request name is [ghost.meet]");
}

TEST_F(DialogDataManagerTest, DamagedFileIsTriedOnce) {
    EXPECT_EQ(manager.find_label("broken.meet"), nullptr);
    // The messages run from the innermost step outwards: the list, the record, its header, then
    // the lookup that wanted it.
    EXPECT_EQ(log.texts(), (Texts{"Can't read dialog DATA", "Can't read dialog [broken]",
                                  "Fail read dialog data [broken] header",
                                  "Can't find dialog [broken]. Full request name is [broken.meet]"}));
    X4DialogData* record = manager.get_data("broken");
    EXPECT_EQ(record->labels(), nullptr);
    // This flag remembers the failed read. The lookup below logs its own failure, yet the count of
    // read errors stays at one.
    EXPECT_TRUE(record->entry.has(kResourceUnavailable));
    EXPECT_EQ(manager.find_label("broken.intro"), nullptr);
    EXPECT_EQ(log.texts().back(), "Can't find dialog [broken]. Full request name is [broken.intro]");
    EXPECT_EQ(log.count("Can't read dialog DATA"), 1u);
}

TEST_F(DialogDataManagerTest, HeaderLoadsOnlyOnce) {
    X4DialogData* record = manager.get_data("talk");
    ASSERT_TRUE(record->load_header());
    // A second load is refused and reported instead of replacing labels that callers may hold
    // pointers to.
    EXPECT_FALSE(record->load_header());
    EXPECT_EQ(log.texts(), (Texts{"Can't twice load dialog data [talk] header resource: Already in RAM"}));
}

TEST_F(DialogDataManagerTest, CompilingIsRefused) {
    write_file("talk.xls", "label\tphrase\n");
    EXPECT_FALSE(manager.compile(os_path("talk.xls").c_str()));
    EXPECT_EQ(log.texts(), (Texts{"dialog compilation NOT possible in game",
                                  "Fail to compile dialog data from file [" + os_path("talk.xls") + "]"}));
    EXPECT_FALSE(exists("talk.dlg"));
}

TEST_F(DialogDataManagerTest, DialogsAreMadeOnlyForValidRecords) {
    // A record exists even for a dialog without a file, so the call goes through a real object and
    // the refusal comes from create_dialog.
    EXPECT_EQ(manager.get_data("ghost")->create_dialog(nullptr, "meet"), nullptr);
    EXPECT_EQ(log.texts().back(), "dialog data[ghost]: resource is invalid");
    // The caller owns the dialog that create_dialog hands out.
    std::unique_ptr<Dialog> dialog(manager.get_data("talk")->create_dialog(nullptr, "meet"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->get_name(), "talk.meet");
    EXPECT_EQ(dialog->data, manager.get_data("talk"));
    // Making a dialog does not read the file; the labels are still unloaded at this point.
    EXPECT_FALSE(manager.get_data("talk")->entry.has(kResourceHeaderLoaded));
}

TEST_F(DialogDataManagerTest, PushesAndPopsDialogs) {
    X4DialogData* record = manager.get_data("talk");
    Dialog first(record, nullptr, "meet");
    Dialog second(record, nullptr, "intro");
    ASSERT_TRUE(record->push_instance(first));
    ASSERT_TRUE(record->push_instance(second));
    EXPECT_TRUE(first.state & Dialog::kPushed);
    // The dialog's own pushed flag gives the refusal, hence the "twice" message.
    EXPECT_FALSE(record->push_instance(first));
    EXPECT_EQ(log.texts(), (Texts{"dialog data[talk]: Can't push dialog [talk.meet] twice"}));

    ASSERT_TRUE(record->pop_instance(first));
    EXPECT_FALSE(first.state & Dialog::kPushed);
    // Popping the older entry leaves the other one, which is now found at index 0.
    ASSERT_EQ(record->dialogs.count(), 1);
    EXPECT_EQ(record->dialogs[0], &second);
    EXPECT_FALSE(record->pop_instance(first));
    EXPECT_EQ(log.texts().back(), "dialog data[talk]: Can't pop dialog [talk.meet]: push first");
    ASSERT_TRUE(record->pop_instance(second));
    EXPECT_TRUE(record->dialogs.empty());
}

TEST_F(DialogDataManagerTest, PushRefusesInvalidRecordsAndListedDialogs) {
    X4DialogData* ghost = manager.get_data("ghost");
    Dialog lost(ghost, nullptr, "meet");
    EXPECT_FALSE(ghost->push_instance(lost));
    EXPECT_FALSE(lost.state & Dialog::kPushed);

    X4DialogData* record = manager.get_data("talk");
    Dialog listed(record, nullptr, "meet");
    ASSERT_TRUE(record->push_instance(listed));
    // With the flag cleared by hand, the push gets past the "twice" check and reaches the search
    // of the record's list, which finds the dialog there.
    listed.state &= ~Dialog::kPushed;
    EXPECT_FALSE(record->push_instance(listed));
    // Marked pushed but not listed.
    Dialog stray(record, nullptr, "intro");
    stray.state |= Dialog::kPushed;
    EXPECT_FALSE(record->pop_instance(stray));
    EXPECT_EQ(log.texts(), (Texts{
                               "Fail while create dialog data [ghost]: Resource file [ghost.dlg] not found",
                               "Can't push dialog data: resourse [ghost] is invalid",
                               "dialog data[ghost]: Can't push dialog [ghost.meet] instance to repository",
                               "Can't push dialog [talk.meet] to dialog data [talk]: Already registered",
                               "dialog data[talk]: Can't push dialog [talk.meet] instance to repository",
                               "Can't delete dialog [talk.intro] from dialog data references list [talk]",
                               "dialog data[talk]: Can't pop dialog [talk.intro] instance from repository",
                           }));
    // The dialog is still listed but its flag is cleared, so a pop would be refused. The list is
    // emptied directly, or the record would keep a pointer to a local object.
    record->dialogs.free();
}

TEST_F(DialogDataManagerTest, ReleasingReportsDialogsStillPushed) {
    // This record is made outside the manager so that the test decides when it is destroyed.
    auto record = std::make_unique<X4DialogData>("talk");
    ASSERT_NE(record->find_label("meet"), nullptr);
    Dialog dialog(record.get(), nullptr, "meet");
    ASSERT_TRUE(record->push_instance(dialog));
    record.reset();
    // The dialog outlives its record here, so the pointer is cleared before anything can follow it
    // into freed memory.
    dialog.data = nullptr;
    EXPECT_EQ(log.texts(),
              (Texts{"Resource dialog data [talk] has lost references to dialog(s):", " [0]->talk.meet"}));
}

}  // namespace
