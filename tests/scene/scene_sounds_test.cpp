/*
 * Exercises the sound rows and the dialog list of a Scene: adding, finding, deleting, restoring
 * and refreshing volumes. The scene reaches sounds and dialogs through SceneServices, which
 * SoundServices implements by making Member objects and noting each creation, play, stop, volume
 * and progress call in one shared list. The Members write to that same list, so a test can compare
 * the exact order of what happened. The scene has to be created after the services are installed
 * and released before the object repository goes away.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "support/test_objects.h"

namespace scene_sounds_test {

namespace {

using Texts = std::vector<std::string>;

// Bits of the flag word that SoundServices::sound_flags() reports. The tests set them directly to
// put a sound into a given state.
constexpr uint32_t kPlaying = 0x2;
constexpr uint32_t kOnStack = 0x4;
constexpr uint32_t kInHandler = 0x10;

// A sound or dialog of the scene: its flag word is the payload; it notes
// what is done to it.
class Member : public TestObject {
public:
    Member(const char* name, GameObjectType type, Texts& calls) : TestObject(name, type), calls_(calls) {}
    bool push() override { return note("push"); }
    bool pop() override { return note("pop"); }
    // Only notes the call and does not delete the object. Whether the scene really destroys it is
    // seen from TestObject::instances.
    bool release() override { return note("release"); }
    // The playing bit is noted as it stands during the call, so a test can tell whether the scene
    // cleared it before simulating.
    bool simulate(const CurrentTime&, uint32_t flags) override {
        return note("simulate " + std::to_string(flags) + " playing " + std::to_string(payload & kPlaying));
    }

    // Answers for sound_has_buffer() and sound_envelope_active(), set by a test after the sound is
    // made.
    bool has_buffer = false;
    bool envelope_active = false;

private:
    bool note(const std::string& what) {
        calls_.push_back(what + " " + name().c_str());
        return true;
    }
    // A reference to the list of SoundServices, which therefore has to outlive each Member.
    Texts& calls_;
};

// Sounds and dialogs made and driven the way a sound device and the dialog
// records would, every call noted.
class SoundServices : public SceneServices {
public:
    // The request is noted before device_makes is looked at, so refused creations show up in calls
    // as well. The flags become the payload, and so the sound's flag word.
    GameObject* create_sound(int32_t channel, const char* name, const char* alias, uint32_t flags) override {
        calls.push_back("create " + std::to_string(channel) + " " + name + " " + alias + " " +
                        std::to_string(flags));
        if (!device_makes) return nullptr;
        Member* sound = make(name, kObjectSound);
        sound->payload = flags;
        return sound;
    }
    bool sound_muted() override { return muted; }
    uint32_t sound_flags(GameObject& sound) override { return member(sound).payload; }
    bool sound_has_buffer(GameObject& sound) override { return member(sound).has_buffer; }
    void stop_sound(GameObject& sound) override { calls.push_back(std::string("stop ") + sound.get_name()); }
    bool sound_envelope_active(GameObject& sound) override { return member(sound).envelope_active; }
    // Clears this one bit and leaves the rest of the flag word alone.
    void clear_sound_playing(GameObject& sound) override { member(sound).payload &= ~kPlaying; }
    bool play_sound(GameObject& sound) override {
        calls.push_back(std::string("play ") + sound.get_name());
        return true;
    }
    // The call is noted even for a name listed in failing_volume, which makes it possible to check
    // that the scene goes on after a failure.
    bool refresh_sound_volume(GameObject& sound) override {
        calls.push_back(std::string("volume ") + sound.get_name());
        return failing_volume.count(sound.get_name()) == 0;
    }

    // Lower-cases the text and cuts it at the first point: "Intro.Meet" gives "intro" and "meet".
    // Without a point it answers false and leaves both names untouched.
    bool split_dialog_label(const char* full, Name128& resource, Name128& label) override {
        std::string text = full;
        // std::tolower() is undefined for negative values, which a plain char can hold, hence the
        // cast to unsigned char.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t point = text.find('.');
        if (point == std::string::npos) return false;
        resource.assign(text.substr(0, point).c_str());
        label.assign(text.substr(point + 1).c_str());
        return true;
    }
    // The resource "missing" plays the part of a dialog that cannot be made. Other dialogs are
    // named by joining both halves again, the name under which the scene finds them.
    GameObject* create_dialog(Scene&, const char* resource, const char* label) override {
        if (std::strcmp(resource, "missing") == 0) return nullptr;
        return make((std::string(resource) + "." + label).c_str(), kObjectDialog);
    }
    // Bit 0 of a dialog's payload stands for "pushed". Nothing in this class sets it; a test does
    // so by hand.
    bool dialog_pushed(GameObject& dialog) override { return member(dialog).payload & 0x1; }
    void report_progress(int32_t stage, float fraction) override {
        calls.push_back("progress " + std::to_string(stage) + " " + std::to_string(fraction));
    }

    // Hands out a raw pointer and keeps no record of it. The object lives on through the handle
    // that the scene stores.
    Member* make(const char* name, GameObjectType type) { return new Member(name, type, calls); }

    Texts calls;
    bool device_makes = true;
    bool muted = false;
    std::set<std::string> failing_volume;

private:
    // An unchecked cast, valid only while the sounds and dialogs in the scene come from make(). A
    // plain TestObject put into a row would break it.
    static Member& member(GameObject& object) { return static_cast<Member&>(object); }
};

class SceneSoundsTest : public ObjectRepositoryFixture {
protected:
    // The scene lets go of its objects while the repository that resolves their handles still
    // exists, so the base class comes last.
    void TearDown() override {
        scene->release();
        scene.reset();
        ObjectRepositoryFixture::TearDown();
    }

    Texts errors() const { return log.texts_with(kSeverityError); }
    // A sound listed in the row with the flags, as a loaded scene holds it.
    Member& listed_sound(int32_t row, const char* name, uint32_t flags) {
        Member* sound = services.make(name, kObjectSound);
        sound->payload = flags;
        EXPECT_TRUE(scene->sound_rows[row].append(ObjectHandle(sound)));
        return *sound;
    }
    Texts row_names(int32_t row) {
        Texts out;
        for (ObjectHandle handle : scene->sound_rows[row]) {
            GameObject* object = object_from_handle(handle);
            // An entry whose handle resolves to nothing is shown as "(none)", which keeps the
            // length and order of the row visible.
            out.push_back(object ? object->get_name() : "(none)");
        }
        return out;
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    SoundServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    RenderCore render;
    ScopedInstance<RenderCore> installed_render{&render};
    // Declared last, so it is built when the clocks, services and render core are already
    // installed, and would be destroyed ahead of them.
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("room");
};

TEST_F(SceneSoundsTest, RowsOutsideTheFiveAreRefusedByEverySoundOperation) {
    listed_sound(0, "first", 0);
    const struct {
        const char* operation;
        // Each operation refuses in its own way (-1, a null pointer or false). The wrappers turn
        // these into one yes or no.
        std::function<bool(int32_t)> refused;
    } cases[] = {
        {"find_sound", [&](int32_t row) { return scene->find_sound(row, "first") == -1; }},
        {"add_sound", [&](int32_t row) { return scene->add_sound(row, "new", "alias", 0) == nullptr; }},
        {"delete_sound", [&](int32_t row) { return !scene->delete_sound("first", row); }},
        {"delete_sound_at", [&](int32_t row) { return !scene->delete_sound_at(row, 0, "first"); }},
    };
    for (const auto& c : cases) {
        // The rows are 0 to 4, so -1 and 5 lie just outside on either side and 1000 lies far
        // beyond.
        for (int32_t row : {-1, 5, 1000}) {
            LogCapture one;
            EXPECT_TRUE(c.refused(row)) << c.operation << " " << row;
            EXPECT_EQ(one.texts_with(kSeverityError), Texts{"INVALID SOUND INDEX"})
                << c.operation << " " << row;
        }
    }
    // The row is checked before anything is asked of the services, and the sound in row 0 is
    // untouched.
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(row_names(0), Texts{"first"});
}

TEST_F(SceneSoundsTest, UnnamedSoundsAreAllAutoSoundIdAndTheFirstIsFound) {
    scene->add_sound(0, "shot", "gun", 0);
    scene->add_sound(1, nullptr, "steps", 0x100);
    scene->add_sound(1, nullptr, "steps", 0);

    // add_sound() adds 0x4 to the flags it passes on: 0 becomes 4, and 0x100, which is 256,
    // becomes 260.
    EXPECT_EQ(services.calls, (Texts{"create 0 shot gun 4", "create 1 auto-sound-id steps 260",
                                     "create 1 auto-sound-id steps 4"}));
    // The check for duplicates does not apply to unnamed sounds, so both share one name and a
    // lookup reaches just the first.
    EXPECT_EQ(row_names(1), (Texts{"auto-sound-id", "auto-sound-id"}));
    EXPECT_EQ(scene->find_sound(1, "auto-sound-id"), 0);
    // An empty or null name finds nothing. It is not turned into the automatic name, as
    // add_sound() does with null.
    EXPECT_EQ(scene->find_sound(1, ""), -1);
    EXPECT_EQ(scene->find_sound(1, nullptr), -1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(SceneSoundsTest, ANamedSoundIsRefusedTwiceInARowButNotInAnother) {
    scene->add_sound(2, "wind", "wind_loop", 0);
    services.calls.clear();

    EXPECT_EQ(scene->add_sound(2, "wind", "wind_loop", 0), nullptr);
    EXPECT_EQ(errors(), Texts{"Scene sound [wind] already exist in scene [room]"});
    // The duplicate is found before the services are asked to make a sound, so there is no object
    // to dispose of.
    EXPECT_TRUE(services.calls.empty());

    scene->add_sound(3, "wind", "wind_loop", 0);
    EXPECT_EQ(row_names(2), Texts{"wind"});
    EXPECT_EQ(row_names(3), Texts{"wind"});
}

TEST_F(SceneSoundsTest, ALongNameReachesTheSoundItMadeAtEveryLookup) {
    // 200 characters; a sound keeps 127 of them, so the two are one name.
    const std::string name = std::string(150, 'w') + std::string(50, 'a');
    // The two names differ only from character 150 on, past the 127 that are kept. Comparing a
    // full name with a kept one would miss the duplicate.
    const std::string same = std::string(150, 'w') + std::string(50, 'b');
    scene->add_sound(2, name.c_str(), "wind_loop", 0);
    scene->add_sound(2, same.c_str(), "wind_loop", 0);
    // The message carries the name as it was passed in, with its 200 characters, not the shortened
    // one.
    EXPECT_EQ(errors(), Texts{"Scene sound [" + same + "] already exist in scene [room]"});
    EXPECT_EQ(row_names(2), Texts{std::string(127, 'w')});
    EXPECT_EQ(scene->find_sound(2, same.c_str()), 0);
    // One character short of the kept name: shortening must not turn the lookup into a prefix
    // match.
    EXPECT_EQ(scene->find_sound(2, std::string(126, 'w').c_str()), -1);

    EXPECT_TRUE(scene->delete_sound(same.c_str(), 2));
    EXPECT_TRUE(scene->sound_rows[2].empty());
}

TEST_F(SceneSoundsTest, ASoundTheDeviceDoesNotMakeLeavesTheRowEmpty) {
    services.device_makes = false;
    EXPECT_EQ(scene->add_sound(4, "theme", "music", 0), nullptr);
    EXPECT_TRUE(scene->sound_rows[4].empty());
}

TEST_F(SceneSoundsTest, AnUnknownSoundFailsToDeleteOnlyWhileTheDeviceIsHeard) {
    listed_sound(0, "shot", 0);
    const struct {
        // While the sound is muted an unknown name counts as deleted and nothing is logged.
        // Otherwise the same call fails with an error.
        bool muted;
        bool result;
        Texts errors;
    } cases[] = {
        {true, true, {}},
        {false, false, {"Can't find scene sound [bang]: Sound Delete failed"}},
    };
    for (const auto& c : cases) {
        services.muted = c.muted;
        LogCapture one;
        EXPECT_EQ(scene->delete_sound("bang", 0), c.result) << c.muted;
        // Compares messages of any severity, so the muted case has to be completely silent.
        EXPECT_EQ(one.texts(), c.errors) << c.muted;
    }
    EXPECT_EQ(row_names(0), Texts{"shot"});
}

TEST_F(SceneSoundsTest, DeletingStopsAPlayingSoundAndMovesTheLastIntoItsPlace) {
    listed_sound(0, "a", kPlaying);
    listed_sound(0, "b", 0);
    listed_sound(0, "c", 0);

    EXPECT_TRUE(scene->delete_sound("a", 0));
    // A playing sound is stopped before it is released. "b" below is not playing, so only its
    // release is noted.
    EXPECT_EQ(services.calls, (Texts{"stop a", "release a"}));
    // The last entry fills the gap: deleting index 0 of a, b, c leaves c, b. Indices held across a
    // deletion may therefore point at another sound.
    EXPECT_EQ(row_names(0), (Texts{"c", "b"}));

    services.calls.clear();
    EXPECT_TRUE(scene->delete_sound_at(0, 1, "b"));
    EXPECT_EQ(services.calls, Texts{"release b"});
    EXPECT_EQ(row_names(0), Texts{"c"});
    // Three sounds were made and two deleted, so the scene destroyed the objects as well as
    // dropping their handles.
    EXPECT_EQ(TestObject::instances, 1);
}

TEST_F(SceneSoundsTest, EmptyEntriesAndSoundsInTheirOwnHandlerAreNotDeleted) {
    // Playing and inside its own event handler: deleting it now would take the sound away while
    // that handler is still running, so the scene refuses.
    listed_sound(1, "busy", kPlaying | kInHandler);
    scene->sound_rows[1].append(ObjectHandle());

    const struct {
        int32_t index;
        const char* error;
    } cases[] = {
        {0, "Sound [busy] try to delete self from our event handler"},
        {1, "Can't delete NULL scene sound 1"},
        {2, "Can't delete NULL scene sound 2"},
        {-1, "Can't delete NULL scene sound -1"},
    };
    // The row has two entries, so index 2 is the first one past the end. It is reported in the
    // same words as the empty entry at 1 and the negative index.
    for (const auto& c : cases) {
        LogCapture one;
        EXPECT_FALSE(scene->delete_sound_at(1, c.index, "busy")) << c.index;
        EXPECT_EQ(one.texts_with(kSeverityError), Texts{c.error});
    }
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(row_names(1), (Texts{"busy", "(none)"}));
}

TEST_F(SceneSoundsTest, RestoringStartsOnlyPlayingSoundsThatAreNotOnStackWithABuffer) {
    listed_sound(0, "quiet", 0);
    listed_sound(0, "lost", kPlaying);
    listed_sound(1, "held", kPlaying | kOnStack).has_buffer = true;
    listed_sound(1, "unbuffered", kPlaying | kOnStack);
    listed_sound(2, "fading", kPlaying).envelope_active = true;

    const CurrentTime now(0.0);
    EXPECT_TRUE(scene->restore_sounds(now));

    // "quiet" is not playing and "held" is on the stack with its buffer, so neither is touched.
    // "unbuffered" is on the stack too but has no buffer, so it is started again. "fading" has an
    // active envelope: its playing bit is cleared first, then it is simulated with flags 0 instead
    // of being played.
    EXPECT_EQ(services.calls, (Texts{"play lost", "play unbuffered", "simulate 0 playing 0 fading"}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(SceneSoundsTest, RestoringStopsAtAnEntryThatResolvesToNothing) {
    listed_sound(0, "lost", kPlaying);
    scene->sound_rows[2].append(ObjectHandle());
    listed_sound(3, "later", kPlaying);

    const CurrentTime now(0.0);
    EXPECT_FALSE(scene->restore_sounds(now));

    // Rows are walked in order, so "lost" in row 0 has already started when the empty entry in row
    // 2 ends the walk; "later" in row 3 is never reached. There is no undoing of what was started.
    EXPECT_EQ(services.calls, Texts{"play lost"});
    EXPECT_EQ(errors(), Texts{"The [ambient] sound [0] in scene [room] has NULL ptr"});
}

TEST_F(SceneSoundsTest, VolumesAreReappliedToEveryLiveSoundUnlessSkipped) {
    listed_sound(0, "a", kPlaying);
    listed_sound(4, "b", 0);
    listed_sound(4, "c", kPlaying);
    services.failing_volume = {"b"};

    // With true the whole pass is skipped and still counts as success.
    EXPECT_TRUE(scene->refresh_sound_volumes(true));
    EXPECT_TRUE(services.calls.empty());

    // One failure makes the result false but does not end the pass: "c" comes after the failing
    // "b" and is refreshed too.
    EXPECT_FALSE(scene->refresh_sound_volumes(false));
    EXPECT_EQ(services.calls, (Texts{"volume a", "volume b", "volume c"}));
}

TEST_F(SceneSoundsTest, ASecondMainDialogIsRefusedEvenUnderAnotherName) {
    scene->create_dialog("Intro.Meet", true);
    ASSERT_EQ(scene->dialogs.count(), 1);
    GameObject* main = object_from_handle(scene->dialogs[0]);
    // The stored name is the lower-cased one, whatever the case of the label given.
    EXPECT_EQ(std::string(main->get_name()), "intro.meet");
    EXPECT_EQ(scene->main_dialog(), ObjectHandle(main));
    EXPECT_EQ(services.calls, Texts{"progress 16 0.000000"});

    // What counts is that a main dialog exists, not its name. An ordinary dialog of the same name
    // is accepted just below and does not replace the main one.
    EXPECT_EQ(scene->create_dialog("outro.bye", true), nullptr);
    EXPECT_EQ(errors(), Texts{"Can't create new main scene dialog: Delete old main scene dialog first"});

    scene->create_dialog("outro.bye", false);
    EXPECT_EQ(scene->dialogs.count(), 2);
    EXPECT_EQ(scene->main_dialog(), ObjectHandle(main));
}

TEST_F(SceneSoundsTest, DialogCreationRefusalsAreLogged) {
    scene->create_dialog("intro.meet", false);
    const struct {
        const char* label;
        const char* error;
    } cases[] = {
        {"intro.meet", "Dialog with name [intro.meet] already exist in scene [room]"},
        {"intro", "Can't validate dialog name"},
        {"missing.talk", "Cannot create dialog instance [missing.talk] (in scene [room]"},
    };
    for (const auto& c : cases) {
        LogCapture one;
        EXPECT_EQ(scene->create_dialog(c.label, false), nullptr) << c.label;
        EXPECT_EQ(one.texts_with(kSeverityError), Texts{c.error}) << c.label;
    }
    // Only the dialog made at the start is listed, and as it was not created as the main one,
    // main_dialog() stays empty.
    EXPECT_EQ(scene->dialogs.count(), 1);
    EXPECT_TRUE(scene->main_dialog().empty());
}

TEST_F(SceneSoundsTest, ADialogMadeInAPushedSceneIsPushed) {
    scene->set_pushed(true);
    scene->create_dialog("intro.meet", false);
    scene->set_pushed(false);
    // The push comes straight after creation and before the progress report. The scene's pushed
    // state is taken back first, so that TearDown releases a scene that is not pushed.
    EXPECT_EQ(services.calls, (Texts{"push intro.meet", "progress 16 0.000000"}));
}

TEST_F(SceneSoundsTest, DialogNamesByIndex) {
    scene->create_dialog("intro.meet", false);
    scene->dialogs.append(ObjectHandle());

    const struct {
        int32_t index;
        const char* name;
    } cases[] = {
        {-1, "INVALID DIALOG INDEX"}, {0, "intro.meet"}, {1, "NULL DIALOG PTR"}, {2, "INVALID DIALOG INDEX"}};
    for (const auto& c : cases) EXPECT_STREQ(scene->get_dialog_name(c.index), c.name) << c.index;
}

TEST_F(SceneSoundsTest, DeletingTheMainDialogPopsItAndClearsTheMainDialog) {
    scene->create_dialog("intro.meet", true);
    scene->create_dialog("outro.bye", false);
    const ObjectHandle main = scene->main_dialog();
    // Makes dialog_pushed() answer true, so the deletion has to pop the dialog before it releases
    // it.
    static_cast<Member*>(object_from_handle(main))->payload = 0x1;
    services.calls.clear();

    EXPECT_TRUE(scene->delete_dialog("intro.meet"));
    EXPECT_EQ(services.calls, (Texts{"pop intro.meet", "release intro.meet"}));
    EXPECT_TRUE(scene->main_dialog().empty());
    EXPECT_TRUE(scene->find_dialog("intro.meet").empty());
    EXPECT_FALSE(scene->find_dialog("outro.bye").empty());

    // The first deletion removed the entry, so a repeated one fails and is logged.
    EXPECT_FALSE(scene->delete_dialog("intro.meet"));
    EXPECT_EQ(errors(), Texts{"delDialog(): Can't find dialog object [intro.meet] in scene [room]"});
    // A new main dialog is allowed once the old one is gone.
    scene->create_dialog("intro.again", true);
    EXPECT_FALSE(scene->main_dialog().empty());
}

}  // namespace

}  // namespace scene_sounds_test
