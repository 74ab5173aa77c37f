/*
 * Drives the sound package manager from a requested name to a released buffer, over generated
 * sounds and a device on a test clock. A name resolves to a resource and a path, these select an
 * alias, and the alias hands out playback instances that come back to be cached or deleted. Tests
 * add their sounds first, then build, and then ask packages() for aliases, since the build packs
 * what was added. Update passes with a given time expire cached buffers and idle data. Many tests
 * end by comparing the whole log, so an unexpected message fails them as well.
 */
#include "core/sound/sound_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/script_variable_store.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "sound_package/sound_package.h"
#include "support/recording_loading_progress.h"
#include "support/sound_content.h"
#include "support/sound_device_fixture.h"
#include "support/variable_records.h"

namespace sound_package_test {

using Texts = std::vector<std::string>;

// Sounds of the channels' folders, the alias tables of the globals and a
// sound device on a test clock, in the scene "room".
class SoundPackageTest : public SoundContentTest {
protected:
    // The log is counted last, so what the device wrote while starting stays out of logged().
    void SetUp() override {
        SoundContentTest::SetUp();
        sound.services.scene = "room";
        logged_before_ = sound.log.texts().size();
    }

    // What was logged since the device started.
    Texts logged() const {
        // The offset holds as long as the log only grows: clearing it in a test would put begin()
        // + logged_before_ past the end.
        const Texts all = sound.log.texts();
        return Texts(all.begin() + static_cast<std::ptrdiff_t>(logged_before_), all.end());
    }

    // Packs the sounds with the alias tables and reads the globals.
    bool build_with_tables(const VariableRecord& alias_tables) {
        // The nesting gives the paths their prefix: a text "door" in "alias_room" is reported as
        // "sounds.alias.alias_room.door". The name of the root is not part of the path.
        const VariableRecord globals =
            VariableRecord::array("root", {VariableRecord::array("sounds", {alias_tables})});
        // Both records must reach the writer before build() below packs its content.
        sounds.writer.add(0, 0, ".ptxt4@var", "globals", variable_record_bytes(globals));
        sounds.writer.add(0, 0, ".ptxt4@loc", "locale", variable_record_bytes(VariableRecord::array("root")));
        // The globals are read only after a successful build, as && stops at the first failure.
        return build() && store.globals().initialize();
    }

    SoundPackageManager& packages() { return sound.device.packages(); }

    // The store is declared ahead of the instance that points to it. Members are destroyed in
    // reverse, so it is uninstalled before it goes.
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    SoundDeviceFixture sound;

private:
    size_t logged_before_ = 0;
};

// Entries are chosen to collide: "door" is in the scene's table and the shared one, "beep" is also
// the name of a resource, and "a" is a table beside the text "a|b". "alias_room" belongs to the
// scene "room" set in SetUp.
VariableRecord alias_tables() {
    using V = VariableRecord;
    return V::array("alias", {
                                 V::array("alias_room", {V::string("door", "boom")}),
                                 V::array("alias_shared",
                                          {
                                              V::string("door", "beep"),
                                              V::string("bell", "beep"),
                                              V::string("beep", "boom"),
                                              V::array("a", {V::string("b", "boom")}),
                                              V::string("a|b", "beep"),
                                              V::string("rnd", "hit##"),
                                          }),
                             });
}

// Joins both halves of the result, so one comparison checks the resource and the way it was found.
// The path is "direct" when no table supplied the name.
std::string resolved_text(int32_t channel, const char* requested) {
    const ResolvedSoundName resolved = resolve_sound_alias(channel, requested);
    return std::string(resolved.resource_name.c_str()) + " @ " + resolved.alias_path.c_str();
}

}  // namespace sound_package_test

using namespace sound_package_test;

TEST_F(SoundPackageTest, RequestedNamesResolveThroughTheAliasTables) {
    // The four sounds exist in the effect channel alone. That is why "beep" is direct there, while
    // on the music channel the same name goes through the shared table and becomes "boom".
    for (const char* name : {"beep", "boom", "wind01", "windy"}) add_sine(kSoundEffect, name, 1, 22050, 0.1);
    ASSERT_TRUE(build_with_tables(alias_tables()));

    struct Case {
        int32_t channel;
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        // A resource of the channel's folder bypasses the tables.
        {kSoundEffect, "beep", "beep @ direct"},
        {kSoundMusic, "beep", "boom @ sounds.alias.alias_shared.beep"},
        // The scene's table before the shared one.
        {kSoundEffect, "door", "boom @ sounds.alias.alias_room.door"},
        {kSoundEffect, "bell", "beep @ sounds.alias.alias_shared.bell"},
        // A dot walks down the tree; any other character is part of a name.
        {kSoundEffect, "a.b", "boom @ sounds.alias.alias_shared.a.b"},
        {kSoundEffect, "a|b", "beep @ sounds.alias.alias_shared.a|b"},
        // A table is no text.
        {kSoundEffect, "a", "a @ direct"},
        {kSoundEffect, "quiet", "quiet @ direct"},
        // "windy" is counted with the stem, but "wind02" does not exist.
        {kSoundEffect, "wind##", "wind01 @ direct"},
        {kSoundEffect, "x##", "x @ direct"},
        {kSoundEffect, "#", "# @ direct"},
    };
    // The seed makes the numbered draws repeatable. For "wind##" two names are counted; a draw of
    // 1 gives "wind01", and a draw of 2 finds no "wind02" and steps down to "wind01" too.
    random_int15_seed(1);
    for (const Case& c : cases) EXPECT_EQ(resolved_text(c.channel, c.requested), c.expected) << c.requested;

    // There is no "alias_hall", so the lookup falls through to the shared table and "door" now
    // gives "beep". The scene is read at the time of the call, so changing it needs no rebuild.
    sound.services.scene = "hall";
    EXPECT_EQ(resolved_text(kSoundEffect, "door"), "beep @ sounds.alias.alias_shared.door");
    EXPECT_EQ(logged(), Texts{});
}

TEST_F(SoundPackageTest, NumberedVariantsAreDrawnAmongTheExistingNumbers) {
    // The gap sounds leave out 03, so that their count, 3, differs from their highest number, 4.
    // Numbers are drawn up to the count, which leaves "gap04" out of reach.
    for (const char* name : {"hit01", "hit02", "hit03", "gap01", "gap02", "gap04"})
        add_sine(kSoundEffect, name, 1, 22050, 0.1);
    ASSERT_TRUE(build_with_tables(alias_tables()));

    // With a fixed seed the 300 draws come out the same on every run, so the counts below cannot
    // fail by chance.
    random_int15_seed(7);
    std::map<std::string, int> hits;
    std::set<std::string> gaps;
    std::set<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        ++hits[resolve_sound_alias(kSoundEffect, "hit##").resource_name.c_str()];
        gaps.insert(resolve_sound_alias(kSoundEffect, "gap##").resource_name.c_str());
        // The table turns "rnd" into "hit##", and the number is drawn after that lookup. Names
        // from a table may therefore be numbered as well.
        const ResolvedSoundName through_table = resolve_sound_alias(kSoundEffect, "rnd");
        // The digits vary from draw to draw, so only the first three letters are kept; the set
        // must then hold a single entry.
        paths.insert(std::string(through_table.resource_name.c_str()).substr(0, 3) + " @ " +
                     through_table.alias_path.c_str());
    }
    ASSERT_EQ(hits.size(), 3u);
    // An even draw gives about 100 of the 300 to each name. The bound of 60 allows for scatter but
    // catches a variant that is hardly drawn.
    for (const char* name : {"hit01", "hit02", "hit03"}) EXPECT_GT(hits[name], 60) << name;
    // Three are counted; a draw of 3 steps down to the next one that exists.
    EXPECT_EQ(gaps, (std::set<std::string>{"gap01", "gap02"}));
    EXPECT_EQ(paths, std::set<std::string>{"hit @ sounds.alias.alias_shared.rnd"});
}

TEST_F(SoundPackageTest, AliasesAreKeptSortedByteWise) {
    ASSERT_TRUE(build());
    // This alias is made first and the next ones sort on both sides of it. The pointer is compared
    // afterwards to show that insertions leave existing aliases where they are.
    SoundAlias* first = packages().get_alias(kSoundEffect, "beta", "direct");
    for (const char* name : {"Beta", "alpha", "_x", "beta2", "Alpha"})
        packages().get_alias(kSoundEffect, name, "direct");
    // An alias is identified by channel and resource name. Asking again with another path returns
    // the existing one, which keeps the path it was made with.
    EXPECT_EQ(packages().get_alias(kSoundEffect, "beta", "other"), first);
    EXPECT_STREQ(first->alias_path.c_str(), "direct");
    EXPECT_EQ(first->manager, &packages());

    Texts names;
    for (const SoundAlias* alias : packages().aliases(kSoundEffect))
        names.push_back(alias->resource_name.c_str());
    // Byte order puts capitals first, then the underscore (0x5F), then small letters, and a name
    // before its longer form: "beta" precedes "beta2". A locale's or case-blind order would
    // differ.
    EXPECT_EQ(names, (Texts{"Alpha", "Beta", "_x", "alpha", "beta", "beta2"}));
    // The std::string on one side makes this a comparison of text; two char pointers would compare
    // addresses.
    EXPECT_EQ(packages().find_existing(kSoundEffect, "_x")->resource_name.c_str(), std::string("_x"));
    // find_existing() looks without creating, so an unknown name gives null, and so does a name
    // known on another channel.
    EXPECT_EQ(packages().find_existing(kSoundEffect, "gamma"), nullptr);
    EXPECT_EQ(packages().find_existing(kSoundMusic, "beta"), nullptr);

    // Found by the requested name; a missing resource still gets its alias.
    SoundAlias* found = packages().find_alias(kSoundMusic, "theme");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->resource_name.c_str(), "theme");
    EXPECT_EQ(found->channel, kSoundMusic);
    // An empty name and a channel number out of range give null instead of a new alias.
    EXPECT_EQ(packages().find_alias(kSoundMusic, ""), nullptr);
    EXPECT_EQ(packages().get_alias(5, "beta", "direct"), nullptr);
}

TEST_F(SoundPackageTest, PushingTwiceAndPoppingAStrangerAreLogged) {
    ASSERT_TRUE(build());
    SoundAlias& alias = *packages().get_alias(kSoundEffect, "beep", "direct");
    // Constructing a Sound on an alias does not enter it in alias.sounds; that takes push_sound().
    Sound one(&alias, "one", false, false);
    Sound two(&alias, "two", false, false);
    EXPECT_TRUE(alias.push_sound(&one));
    EXPECT_TRUE(alias.push_sound(&two));
    // A repeated push is refused and returns false, and the list keeps a single entry, so one pop
    // is enough to remove it.
    EXPECT_FALSE(alias.push_sound(&one));
    EXPECT_TRUE(alias.pop_sound(&one));
    EXPECT_EQ(alias.sounds, std::vector<Sound*>{&two});
    // Popping a sound that is not in the list is logged but still returns true, unlike the
    // repeated push.
    EXPECT_TRUE(alias.pop_sound(&one));
    // The list holds plain pointers to these local sounds, so they are taken out before the test's
    // end destroys them.
    EXPECT_TRUE(alias.pop_sound(&two));
    EXPECT_TRUE(alias.sounds.empty());
    EXPECT_EQ(logged(), (Texts{"Can't push sound [one] in [beep] from alias [direct]: Already pushed",
                               "Cannot pop sound [one] from [beep] from alias [direct]: Not pushed now"}));
}

TEST_F(SoundPackageTest, AnIdleAliasClosesItsDataAfterThirtySeconds) {
    add_sine(kSoundAmbient, "wind", 1, 22050, 0.5);
    ASSERT_TRUE(build());
    SoundAlias& alias = *packages().find_alias(kSoundAmbient, "wind");
    // Asking for the duration is what opens the data here; no instance has been made yet.
    EXPECT_NEAR(alias.duration(), 0.5, 1e-3);
    ASSERT_TRUE(alias.data.is_open());

    // A playback instance keeps it in use; the pass notes the time.
    packages().ready = false;
    // With ready false the instance comes without a buffer, and release_thread() below decides by
    // that whether to keep it.
    SoundThread* thread = alias.acquire_thread(false, false);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(thread->buffer.allocated());
    // While an instance is out, a pass moves idle_since forward to its own time. The thirty
    // seconds therefore count from 100, the last pass that saw the data in use.
    packages().update(sound_time(100.0, 0.05));
    EXPECT_FLOAT_EQ(alias.idle_since, 100.0f);
    // An instance without a buffer is not cached.
    EXPECT_TRUE(alias.release_thread(thread));
    EXPECT_TRUE(alias.threads.empty());

    // 129 - 100 = 29 seconds is still within the limit; the pass at 130.5 makes it 30.5 and closes
    // the data.
    packages().update(sound_time(129.0, 0.05));
    EXPECT_TRUE(alias.data.is_open());
    packages().update(sound_time(130.5, 0.05));
    EXPECT_FALSE(alias.data.is_open());
    // The next use opens it again.
    EXPECT_NEAR(alias.duration(), 0.5, 1e-3);
    EXPECT_TRUE(alias.data.is_open());
    // The instance has already left the alias's list, so a second release finds nothing, returns
    // false and is logged.
    EXPECT_FALSE(alias.release_thread(thread));
    EXPECT_EQ(logged(), Texts{"Can't release sound [wind] from alias [direct] thread: not found"});
}

TEST_F(SoundPackageTest, SoundsAreMadeOnlyWhenHeardOrAskedInert) {
    add_sine(kSoundMusic, "theme", 2, 22050, 0.2);
    ASSERT_TRUE(build());
    SoundAlias& theme = *packages().get_alias(kSoundMusic, "theme", "direct");
    SoundAlias& missing = *packages().get_alias(kSoundEffect, "nothing", "direct");

    // A muted master volume gives null without a log entry for an ordinary sound, so callers have
    // to expect null from create_sound() even when the resource exists.
    sound.device.volume_settings().master = 0.0f;
    EXPECT_EQ(theme.create_sound(0, "quiet", false, false), nullptr);
    // The last argument asks for an inert sound, which is made in spite of the muted volume.
    std::unique_ptr<Sound> inert(theme.create_sound(2, "loaded", false, true));
    ASSERT_NE(inert, nullptr);
    EXPECT_EQ(inert->alias(), &theme);
    // Although it is on the music channel, this sound made with 2 carries no loop flag, unlike the
    // one made with 0 below.
    EXPECT_EQ(inert->flags & Sound::kLoop, 0u);

    sound.device.volume_settings().master = 1.0f;
    std::unique_ptr<Sound> music(theme.create_sound(0, "music", false, false));
    ASSERT_NE(music, nullptr);
    // Music always loops.
    EXPECT_NE(music->flags & Sound::kLoop, 0u);
    EXPECT_TRUE(theme.sounds.empty());
    // The third argument also pushes the new sound onto the alias; the one made without it left
    // the list empty.
    std::unique_ptr<Sound> pushed(theme.create_sound(1, "pushed", true, false));
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(theme.sounds, std::vector<Sound*>{pushed.get()});
    EXPECT_NE(pushed->flags & Sound::k3D, 0u);
    // The sound must leave the list before its unique_ptr deletes it, or the alias would keep a
    // dangling pointer.
    EXPECT_TRUE(theme.pop_sound(pushed.get()));
    // A missing resource fails even for an inert sound, and this failure is logged with the
    // sound's name. Making the alias for it was not an error.
    EXPECT_EQ(missing.create_sound(0, "nope", false, true), nullptr);
    EXPECT_EQ(logged(), Texts{"Sound resource [nothing] NOT found: Fail create sounds object [nope]"});
}

TEST_F(SoundPackageTest, ReleasingWhileQuittingReportsWhatWasLeft) {
    add_sine(kSoundEffect, "beep", 1, 22050, 0.2);
    ASSERT_TRUE(build());
    SoundAlias& alias = *packages().get_alias(kSoundEffect, "beep", "direct");
    packages().ready = false;
    // Two instances are left out on purpose, to be found by the release while quitting.
    ASSERT_NE(alias.acquire_thread(false, false), nullptr);
    ASSERT_NE(alias.acquire_thread(false, false), nullptr);
    // Held by pointer so that the sound can be destroyed in the middle of the test, between two
    // calls of release_all().
    auto kept = std::make_unique<Sound>(&alias, "kept", false, false);
    ASSERT_TRUE(alias.push_sound(kept.get()));

    // Outside quitting nothing is reported and the data closes.
    EXPECT_TRUE(alias.release_data());
    EXPECT_FALSE(alias.data.is_open());
    // Outside quitting the data closes under the instances, which stay in the list and belong to
    // whoever acquired them.
    EXPECT_EQ(alias.threads.size(), 2u);
    EXPECT_EQ(logged(), Texts{});

    sound.services.quitting_game = true;
    // While quitting, the two leftover instances are reported and deleted, but the pushed sound is
    // merely reported. That sound is why the call returns false.
    EXPECT_FALSE(alias.release_data());
    EXPECT_TRUE(alias.threads.empty());
    // The alias cannot go while a sound is on it, so it stays in its channel's list and a later
    // release_all() can try again.
    EXPECT_FALSE(packages().release_all());
    EXPECT_EQ(packages().aliases(kSoundEffect).size(), 1u);
    EXPECT_TRUE(alias.pop_sound(kept.get()));
    kept.reset();
    EXPECT_TRUE(packages().release_all());
    EXPECT_TRUE(packages().aliases(kSoundEffect).empty());
    // The first three entries come from release_data(), the next two from the failed
    // release_all(). The last release_all() finds nothing left and adds none.
    EXPECT_EQ(logged(),
              (Texts{"Not all sounds threads released. Try automatic release.",
                     "Threads count = [2] name = [beep] alias = [direct]",
                     " Not all sounds instances released. Cant release sound [beep] from alias [direct]",
                     " Not all sounds instances released. Cant release sound [beep] from alias [direct]",
                     "Not all sounds released from sound package effect"}));
}

TEST_F(SoundPackageTest, ACachedInstanceLeftAtQuittingGoesWithoutAReport) {
    add_sine(kSoundEffect, "beep", 1, 22050, 0.2);
    ASSERT_TRUE(build());
    SoundAlias& alias = *packages().get_alias(kSoundEffect, "beep", "direct");
    // This instance has a buffer, so releasing it caches it in the list instead of deleting it.
    SoundThread* played = alias.acquire_thread(false, true);
    ASSERT_NE(played, nullptr);
    ASSERT_TRUE(alias.release_thread(played));
    ASSERT_EQ(alias.threads.size(), 1u);

    sound.services.quitting_game = true;
    // A cached instance was already given back by its user, so it is dropped without the report
    // that instances still out get in the test above.
    EXPECT_TRUE(packages().release_all());
    EXPECT_TRUE(packages().aliases(kSoundEffect).empty());
    EXPECT_EQ(logged(), Texts{});
}

TEST_F(SoundPackageTest, AReplayDuplicatesTheCachedBufferUntilItExpires) {
    const std::string ogg = add_sine(kSoundEffect, "beep", 1, 22050, 0.5);
    ASSERT_TRUE(build());
    // Cached buffers are kept for 5 seconds; the advances of 4.5 and 1.0 below fall on either side
    // of that.
    sound.settings.device().duplicate_thread_cache_time = 5.0f;
    SoundAlias& alias = *packages().find_alias(kSoundEffect, "beep");
    SoundThread* first = alias.acquire_thread(false, true);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->buffer.allocated());
    EXPECT_FALSE(first->buffer.streaming());
    // Decoded by hand so that the buffer holds PCM for the replay to share.
    ASSERT_TRUE(alias.data.decode_into(first->buffer));

    // Moves the clock on between acquiring and releasing, so that cache_time is seen to hold the
    // time of the release.
    sound.advance(2.0);
    EXPECT_TRUE(alias.release_thread(first));
    ASSERT_EQ(alias.threads, std::vector<SoundThread*>{first});
    EXPECT_TRUE(first->buffer.flags & SoundBuffer::kCached);
    EXPECT_DOUBLE_EQ(first->buffer.cache_time, sound.world_time());

    // The replay shares the decoded PCM instead of decoding again.
    SoundThread* second = alias.acquire_thread(false, true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->buffer.flags & SoundBuffer::kCached);
    platform::AudioLockRegion region;
    // Locking with 0, 0 gives the whole buffer, which is two bytes for each 16-bit sample. Nothing
    // was decoded into the second instance here, so matching PCM must come from the first.
    ASSERT_EQ(second->buffer.buffer->lock(0, 0, region), platform::AudioResult::ok);
    DecodedOgg decoded;
    std::string error;
    ASSERT_TRUE(decode_ogg_vorbis(ogg, decoded, error)) << error;
    ASSERT_EQ(region.first_bytes, decoded.streams[0].samples.size() * 2);
    EXPECT_EQ(std::memcmp(region.first, decoded.streams[0].samples.data(), region.first_bytes), 0);
    second->buffer.buffer->unlock(region);

    // Once another instance holds the PCM the cached one goes at the next pass.
    packages().update(sound.now());
    ASSERT_EQ(alias.threads, std::vector<SoundThread*>{second});
    EXPECT_TRUE(alias.release_thread(second));
    // 4.5 seconds after the release the buffer is still cached; one more second makes 5.5, beyond
    // the limit of 5.
    sound.advance(4.5);
    packages().update(sound.now());
    EXPECT_EQ(alias.threads.size(), 1u);
    sound.advance(1.0);
    packages().update(sound.now());
    EXPECT_TRUE(alias.threads.empty());
    // The buffer's cache time and the data's thirty idle seconds run separately, so the data
    // outlives the buffer here.
    EXPECT_TRUE(alias.data.is_open());
    EXPECT_EQ(logged(), Texts{});
}

TEST_F(SoundPackageTest, AStreamingInstanceIsDeletedWhenReleased) {
    // Twelve seconds are long enough to be streamed, while the half second of the replay test was
    // not.
    add_sine(kSoundMusic, "theme", 2, 44100, 12.0);
    ASSERT_TRUE(build());
    SoundAlias& alias = *packages().find_alias(kSoundMusic, "theme");
    SoundThread* thread = alias.acquire_thread(false, false);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->buffer.allocated());
    EXPECT_TRUE(thread->buffer.streaming());
    // A streaming ring is never duplicated.
    SoundThread* other = alias.acquire_thread(false, false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(alias.threads.size(), 2u);
    // Where a plain buffer would be cached, a streaming one is deleted at once, so the list
    // empties without an update pass.
    EXPECT_TRUE(alias.release_thread(thread));
    EXPECT_TRUE(alias.release_thread(other));
    EXPECT_TRUE(alias.threads.empty());
    EXPECT_EQ(logged(), Texts{});
}

TEST_F(SoundPackageTest, LoadingStagesGiveBackAndTakeAgainTheBuffers) {
    for (const char* name : {"unused", "idle", "used"}) add_sine(kSoundEffect, name, 1, 22050, 0.3);
    ASSERT_TRUE(build());
    RecordingLoadingProgress progress;
    SoundAlias& unused = *packages().find_alias(kSoundEffect, "unused");
    SoundAlias& idle = *packages().find_alias(kSoundEffect, "idle");
    SoundAlias& used = *packages().find_alias(kSoundEffect, "used");
    // The three aliases differ in what is held: an instance without a sound, open data alone, and
    // an instance with a pushed sound. It is the pushed sound that makes an alias used.
    SoundThread* unused_thread = unused.acquire_thread(false, false);
    ASSERT_NE(unused_thread, nullptr);
    ASSERT_TRUE(idle.open_data());
    SoundThread* used_thread = used.acquire_thread(false, false);
    ASSERT_NE(used_thread, nullptr);
    Sound playing(&used, "playing", false, false);
    ASSERT_TRUE(used.push_sound(&playing));

    EXPECT_TRUE(packages().deallocate_unused());
    EXPECT_FALSE(packages().ready);
    EXPECT_FALSE(unused_thread->buffer.allocated());
    EXPECT_TRUE(used_thread->buffer.allocated());
    ASSERT_EQ(progress.reports.size(), 3u);
    // Progress runs evenly from start to end, every report under stage 6.
    const float fractions[] = {0.0f, 0.5f, 1.0f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(progress.reports[i].stage, 6);
        EXPECT_FLOAT_EQ(progress.reports[i].fraction, fractions[i]);
    }

    // While loading, new instances wait for stage 12; a used alias whose data
    // was closed gets its buffers back there.
    used_thread->buffer.deallocate();
    ASSERT_TRUE(used.release_data());
    progress.reports.clear();
    EXPECT_TRUE(packages().allocate_used());
    EXPECT_TRUE(packages().ready);
    EXPECT_TRUE(used_thread->buffer.allocated());
    // The instance without a pushed sound is not restored along with the used one.
    EXPECT_FALSE(unused_thread->buffer.allocated());
    ASSERT_EQ(progress.reports.size(), 2u);
    EXPECT_FLOAT_EQ(progress.reports[0].fraction, 0.0f);
    EXPECT_FLOAT_EQ(progress.reports[1].fraction, 1.0f);
    EXPECT_EQ(progress.reports[1].stage, 12);
    EXPECT_TRUE(used.pop_sound(&playing));
    EXPECT_EQ(logged(), Texts{});
}

TEST_F(SoundPackageTest, StreamingRefillsPlayTheMusicWithoutAGap) {
    // Fifteen seconds is longer than the ring and shorter than the 20 seconds played, so the run
    // covers both refills and the loop back to the start.
    const std::string ogg = add_sine(kSoundMusic, "theme", 2, 44100, 15.0, 330.0);
    ASSERT_TRUE(build());
    ASSERT_NE(sound.output(), nullptr);
    DecodedOgg decoded;
    std::string error;
    ASSERT_TRUE(decode_ogg_vorbis(ogg, decoded, error)) << error;
    const std::vector<int16_t>& pcm = decoded.streams[0].samples;

    SoundAlias& alias = *packages().find_alias(kSoundMusic, "theme");
    SoundThread* thread = alias.acquire_thread(false, true);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->buffer.streaming());
    // 44100 samples of 2 channels at 2 bytes are 176400 bytes a second, so the ring holds ten
    // seconds.
    EXPECT_EQ(thread->buffer.write_size, 1764000u);
    ASSERT_TRUE(thread->buffer.play(true));
    // Volume 0 has to mean unattenuated, as the output is compared with the decoded samples bit
    // for bit.
    ASSERT_TRUE(thread->buffer.set_volume(0));

    // The streaming thread's passes between pulls of the mix, for 20 seconds.
    sound.output()->clear();
    // 80 steps of 0.25 make 20 seconds. A pass follows each advance, well before the ten-second
    // ring runs dry.
    for (int step = 0; step < 80; ++step) {
        sound.advance(0.25);
        packages().update(sound.now());
    }
    const std::vector<int16_t>& heard = sound.output()->captured();
    ASSERT_GE(heard.size(), size_t(20 * 44100 * 2));
    size_t differing = 0;
    size_t first = heard.size();
    for (size_t i = 0; i < size_t(20 * 44100 * 2); ++i) {
        // The modulo follows the loop: past the last sample of the music the output must continue
        // with its first, without silence between.
        if (heard[i] != pcm[i % pcm.size()]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_EQ(differing, 0u) << "first at sample " << first;
    // Stopped before its release, as a streaming instance is deleted there.
    EXPECT_TRUE(thread->buffer.stop());
    EXPECT_TRUE(alias.release_thread(thread));
    EXPECT_EQ(logged(), Texts{});
}
