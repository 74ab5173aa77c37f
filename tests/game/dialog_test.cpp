/*
 * Checks the dialog object from C++: its names, its listing on its data, the alias table that ties
 * names in a dialog to objects, and the binary record it is saved in. Stub services supply the
 * objects and note each lookup, so the tests can tell a stored answer from a new search. The
 * record tests build on the alias tests' dialog, fill it with values at the limits of their
 * fields, save it, alter the bytes and load them into a fresh dialog.
 */
#include "game/dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/byte_writer.h"
#include "support/dialog_play_fixture.h"
#include "support/process_memory.h"
#include "support/stub_model_controller.h"
#include "support/test_objects.h"

namespace dialog_test {

using Texts = std::vector<std::string>;

// Has one dialog, "intro.meet", and three objects that the stub services can find by name. The
// alias table starts empty, and each test fills it through the dialog's own methods.
class DialogAliases : public DialogPlayTest {
protected:
    void SetUp() override {
        DialogPlayTest::SetUp();
        services.objects["hero"] = ObjectHandle(&hero);
        services.objects["crate"] = ObjectHandle(&crate);
        services.particles["smoke"] = ObjectHandle(&smoke);
        make(dialog_file({dialog_label("meet", {dialog_phrase("pkg\\line01", 0.0f, {})})}));
    }
    // Keeps the table's own order, so that the tests can see how it is sorted.
    Texts alias_names() {
        Texts names;
        for (const DialogAlias& alias : dialog->aliases) names.push_back(alias.alias.str());
        return names;
    }

    // Only hero is a model, which set_look asks for. The other two have the same type and differ
    // in where the services list them: crate among the objects, smoke among the particles.
    BareNamedModel hero{"hero"};
    TestObject crate{"crate", kObjectParticle};
    TestObject smoke{"smoke", kObjectParticle};
};

TEST_F(DialogAliases, TheDialogIsNamedAfterItsDataAndLabel) {
    // get_name joins the data name and the label, while name() is the data name alone.
    EXPECT_EQ(dialog->get_name(), std::string("intro.meet"));
    EXPECT_EQ(dialog->name().str(), "intro");
    EXPECT_EQ(dialog->get_type(), kObjectDialog);
    EXPECT_EQ(dialog->current_phrase_index, Dialog::kReady);
    EXPECT_TRUE(dialog->get_scene_handle().empty());
    EXPECT_TRUE(log.contains("Game object error [intro]: Memory broken in GameObject index access"));
}

// Pushing and popping must pair up: the list on the data goes from 0 to 1 and back to 0. A second
// push or pop changes nothing, logs and answers false.
TEST_F(DialogAliases, PushListsTheDialogOnItsDataOnce) {
    EXPECT_TRUE(dialog->push());
    EXPECT_EQ(data->dialogs.count(), 1);
    EXPECT_FALSE(dialog->push());
    EXPECT_TRUE(log.contains("Can't push dialog [intro.meet] twice"));
    EXPECT_TRUE(dialog->pop());
    EXPECT_EQ(data->dialogs.count(), 0);
    EXPECT_FALSE(dialog->pop());
    EXPECT_TRUE(log.contains("Can't pop dialog [intro.meet]: push first"));
}

TEST_F(DialogAliases, AliasesStaySortedAndAreLookedUpOnce) {
    EXPECT_EQ(dialog->resolve_alias("hero"), ObjectHandle(&hero));
    EXPECT_TRUE(dialog->resolve_alias("nobody").empty());
    EXPECT_EQ(dialog->resolve_alias("crate"), ObjectHandle(&crate));
    // take_calls also empties the list of calls, so the later check for no calls covers only the
    // repeated lookup of "nobody".
    EXPECT_EQ(services.take_calls(), (Texts{"find_object hero", "find_object nobody", "find_object crate"}));
    // A name that found nothing keeps its 0, even once such an object exists.
    services.objects["nobody"] = ObjectHandle(&crate);
    EXPECT_TRUE(dialog->resolve_alias("nobody").empty());
    EXPECT_TRUE(services.take_calls().empty());
    EXPECT_EQ(alias_names(), (Texts{"crate", "hero", "nobody"}));
    // Index 1 is "hero" only once "crate" has been sorted in before it: an index into the table
    // does not stay with its alias when others are added. The automatic look is what a looked-up
    // model starts with.
    EXPECT_EQ(dialog->aliases[1].look_mode, kDialogLookAuto);
}

TEST_F(DialogAliases, ParticlesStartWithoutLook) {
    dialog->resolve_alias("smoke");
    EXPECT_EQ(dialog->aliases[0].object, ObjectHandle(&smoke));
    EXPECT_EQ(dialog->aliases[0].look_mode, kDialogLookNone);
}

TEST_F(DialogAliases, LookTextsSetTheModeOfTheObjectsFirstAlias) {
    const struct {
        const char* look;
        int32_t mode;
        const char* target;
    } cases[] = {
        {"NONE", kDialogLookNone, ""},
        {"AUTO", kDialogLookAuto, ""},
        {"Crate:Bip01 Head", kDialogLookTarget, "crate:bip01 head"},
    };
    // Two aliases now stand for one model, with "hero" sorted first and "speaker" second. They
    // start with different looks, which makes it visible which of them set_look changes.
    ASSERT_TRUE(dialog->add_alias("hero", "speaker", "none"));
    dialog->resolve_alias("hero");
    ASSERT_EQ(alias_names(), (Texts{"hero", "speaker"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        // Through the second alias of the model: the first one changes.
        EXPECT_TRUE(dialog->set_look("speaker", c.look));
        EXPECT_EQ(dialog->aliases[0].look_mode, c.mode);
        EXPECT_EQ(dialog->aliases[0].look_target.str(), c.target);
    }
    // The alias that the calls named still has the look it was added with.
    EXPECT_EQ(dialog->aliases[1].look_mode, kDialogLookNone);
}

TEST_F(DialogAliases, LookNeedsAModel) {
    EXPECT_FALSE(dialog->set_look("crate", "auto"));
    EXPECT_TRUE(log.contains("Can't set look for non-model object [crate]"));
    EXPECT_FALSE(dialog->set_look("ghost", "auto"));
    EXPECT_TRUE(log.contains("Required object [ghost] to execute LOOK dialog command"));
    // set_look has its lookups logged by the services, unlike resolve_alias, whose calls are noted
    // without that word.
    EXPECT_EQ(services.take_calls(), (Texts{"find_object crate logged", "find_object ghost logged"}));
}

TEST_F(DialogAliases, AnAliasNameIsBoundOnce) {
    ASSERT_TRUE(dialog->add_alias("hero", "speaker", "auto"));
    // The answer is true although the new binding is refused, because the alias exists and the
    // look is still applied. "speaker" stays with hero, and the text "hero" becomes its look
    // target.
    EXPECT_TRUE(dialog->add_alias("crate", "speaker", "hero"));
    EXPECT_TRUE(
        log.contains("Can't add dialog alias ([speaker]->[crate]): alias already used with object [hero]"));
    // The look still goes to the bound model.
    EXPECT_EQ(dialog->aliases[0].object, ObjectHandle(&hero));
    EXPECT_EQ(dialog->aliases[0].look_mode, kDialogLookTarget);
    EXPECT_EQ(dialog->aliases[0].look_target.str(), "hero");
}

// Goes through the three states in order: no alias for the model, an alias with an automatic look,
// and an alias with a target. Only the last gives a position.
TEST_F(DialogAliases, SpeakerHeadPositionIsTheLookTargetsPose) {
    Matrix4x3 pose = {};
    EXPECT_FALSE(dialog->get_speaker_head_position(ObjectHandle(&hero), pose));
    dialog->add_alias("hero", "speaker", "auto");
    EXPECT_FALSE(dialog->get_speaker_head_position(ObjectHandle(&hero), pose));
    dialog->set_look("speaker", "door:Hinge");
    // Drops the calls made while setting up, so that the check below sees only the request for the
    // pose.
    services.take_calls();
    services.posed.position = {1, 2, 3};
    EXPECT_TRUE(dialog->get_speaker_head_position(ObjectHandle(&hero), pose));
    EXPECT_EQ(services.take_calls(), Texts{"get_pose door:hinge bip01 head 12"});
    EXPECT_EQ(pose.position.y, 2.0f);
}

TEST_F(DialogAliases, ReleaseEmptiesTheAliasTable) {
    dialog->resolve_alias("hero");
    EXPECT_TRUE(dialog->release());
    EXPECT_EQ(dialog->aliases.count(), 0);
    // The capacity is checked too: release gives the table's memory back and does not merely empty
    // it.
    EXPECT_EQ(dialog->aliases.capacity(), 0);
}

// ---- the saved record

class DialogRecord : public DialogAliases {
protected:
    // Leaves three aliases, sorted as "crate", the long name and "speaker", so "speaker" with its
    // target is at index 2. The alias of 127 characters and the handler name of 2047 are the
    // longest that a record may hold. That handler is also the last one written, directly before
    // the label, which the tests that cut the record rely on.
    void SetUp() override {
        DialogAliases::SetUp();
        dialog->add_alias("hero", "speaker", "door:hinge");
        dialog->resolve_alias("crate");
        dialog->resolve_alias(std::string(127, 'n').c_str());
        dialog->current_phrase_index = 2;
        dialog->state = Dialog::kClosing | Dialog::kDontRestoreCamera | 0x40000000;
        dialog->current_speaker = ObjectHandle(&hero);
        dialog->previous_speaker = ObjectHandle(7);
        dialog->set_handler(Dialog::kOnSubtitleFinished, std::string(2047, 'h').c_str());
        dialog->set_handler(Dialog::kOnStarted, "");
    }
    // Gives the record as a plain string, which the tests can compare, cut and patch.
    std::string saved(Dialog& from) {
        MemoryStream stream;
        EXPECT_GT(from.save(stream), 0);
        return stream_text(stream);
    }
    // Writes the bytes and goes back to the start before reading. The result is above 0 for a
    // loaded record and below 0 for a refused one.
    int32_t load(Dialog& into, const std::string& bytes) {
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);
        return into.load(stream);
    }
};

TEST_F(DialogRecord, RoundTripsByteIdentically) {
    const std::string bytes = saved(*dialog);
    Dialog copy("intro");
    ASSERT_GT(load(copy, bytes), 0);
    // Saving the copy again compares the whole record, including fields not named below. The
    // checks that follow are still needed, as a field left out by save would be missing from both
    // records.
    EXPECT_EQ(saved(copy), bytes);
    EXPECT_EQ(copy.label.str(), "meet");
    EXPECT_STREQ(copy.get_name(), "intro.meet");
    EXPECT_EQ(copy.current_phrase_index, 2);
    EXPECT_EQ(copy.aliases.count(), 3);
    EXPECT_EQ(copy.aliases[2].look_target.str(), "door:hinge");
    EXPECT_EQ(copy.handler(Dialog::kOnSubtitleFinished).size(), 2047u);
    EXPECT_EQ(copy.current_speaker, ObjectHandle(&hero));
}

// The label comes last, behind its tag: an older record without it still
// loads, and its dialog has no label to play.
TEST_F(DialogRecord, ARecordWithoutItsLabelLoadsWithoutIt) {
    const std::string bytes = saved(*dialog);
    // Four bytes of tag, two of length with the low byte first, and the four letters make 10. The
    // size must be given, because the text would otherwise end at its zero byte.
    const std::string label_block = std::string("DLBL\x04\x00meet", 10);
    // Makes sure the block really is the end of the record before the next line cuts it off.
    ASSERT_EQ(bytes.substr(bytes.size() - label_block.size()), label_block);
    const std::string older = bytes.substr(0, bytes.size() - label_block.size());
    Dialog copy("intro");
    EXPECT_GT(load(copy, older), 0);
    EXPECT_TRUE(log.contains("Dialog [intro] was saved without its label: it can't play"));
    EXPECT_TRUE(copy.label.empty());
    EXPECT_STREQ(copy.get_name(), "intro");
    EXPECT_EQ(copy.handler(Dialog::kOnSubtitleFinished).size(), 2047u);
    // An empty label is still written, as the tag and a length of 0, so the new record is 6 bytes
    // longer than the older one.
    EXPECT_EQ(saved(copy), older + std::string("DLBL\x00\x00", 6));
}

TEST_F(DialogRecord, PushedStateIsNotTakenFromTheRecord) {
    dialog->push();
    Dialog copy("intro");
    ASSERT_GT(load(copy, saved(*dialog)), 0);
    // The copy is not in its data's list, so a pushed flag taken from the record would be untrue.
    // kClosing does come back, so it is not the whole state that is dropped.
    EXPECT_FALSE(copy.state & Dialog::kPushed);
    EXPECT_TRUE(copy.state & Dialog::kClosing);
    dialog->pop();
}

TEST_F(DialogRecord, DamagedRecordsAreRefusedAndLeaveTheDialogAsItWas) {
    const std::string good = saved(*dialog);
    // Offsets: index 0, flags 4, alias count 8, first alias text length 12.
    auto with = [&](size_t offset, const std::string& bytes) {
        // Overwrites bytes in place and keeps the record's size, so only the patched field is
        // wrong.
        std::string damaged = good;
        damaged.replace(offset, bytes.size(), bytes);
        return damaged;
    };
    // The record ends with the longest handler name (its length, then 2047
    // bytes) and the label behind its tag (10 bytes).
    const std::string before_label = good.substr(0, good.size() - 10);
    // The handler name is preceded by a length of four bytes. The text cut here ends just where
    // that length belongs, so a case can put its own length and name there.
    const std::string before_last = before_label.substr(0, before_label.size() - 2047 - 4);
    // Numbers have their low byte first. The phrase index is 2147483647, the largest int32_t, so
    // adding 1 would overflow. The alias count is 65536, the alias text lengths 128 and 65535, and
    // the handler name lengths 4096 and 2048. The handler name of 2048 and the label of 128 have
    // all their bytes in the record, so only the limit on their length can refuse them. The last
    // label claims 5 bytes where 4 are left.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"phrase index with no next phrase", with(0, std::string("\xff\xff\xff\x7f", 4))},
        {"alias count beyond the record", with(8, std::string("\x00\x00\x01\x00", 4))},
        {"negative alias count", with(8, std::string("\xff\xff\xff\xff", 4))},
        {"alias text of 128", with(12, std::string("\x80\x00", 2))},
        {"alias text beyond the record", with(12, std::string("\xff\xff", 2))},
        {"cut in the aliases", good.substr(0, 40)},
        {"cut in the handlers", good.substr(0, good.size() - 100)},
        {"handler name beyond the record", before_last + std::string("\x00\x10\x00\x00", 4)},
        {"handler name of 2048", before_last + std::string("\x00\x08\x00\x00", 4) + std::string(2048, 'h')},
        {"label of 128", before_label + std::string("DLBL\x80\x00", 6) + std::string(128, 'l')},
        {"label beyond the record", before_label + std::string("DLBL\x05\x00meet", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog copy("intro");
        // A value from before the load, to show that a refused record does not replace it. The
        // label cases fail only after the aliases and handlers have gone by, and even then nothing
        // read may remain.
        copy.set_handler(Dialog::kOnFinished, "kept");
        // Made anew for each case, so the single text expected is the one from this load.
        LogCapture errors;
        EXPECT_LT(load(copy, c.bytes), 0);
        ASSERT_EQ(errors.texts().size(), 1u);
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix; the reason after it differs from case to case.
        EXPECT_EQ(errors.texts()[0].rfind("Can't load dialog [intro]: ", 0), 0u) << errors.texts()[0];
        EXPECT_EQ(copy.aliases.count(), 0);
        EXPECT_EQ(copy.current_phrase_index, Dialog::kReady);
        EXPECT_EQ(copy.handler(Dialog::kOnFinished), "kept");
    }
}

// An alias count is bounded by the smallest saved alias, 14 bytes, while an
// alias takes far more in memory: aliases are made as they are read.
TEST_F(DialogRecord, AliasesClaimedByADamagedRecordCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 8 << 20;
    // Index 0, flags 0, then a count of 8388608 / 14 = 599186, the most that the filler could
    // hold, so the count alone is not refused. The first alias then reads its length as 65535 and
    // fails.
    const std::string bytes =
        ByteWriter().u32(0).u32(0).u32(kFiller / 14).bytes(std::string(kFiller, '\xFF')).str();
    EXPECT_TRUE(refused_within_address_space(
        int64_t{48} << 20,
        [this, &bytes]() {
            Dialog copy("intro");
            return load(copy, bytes) >= 0;
        },
        {"Can't load dialog [intro]: alias text is longer than its field or the record"}));
}

}  // namespace dialog_test
