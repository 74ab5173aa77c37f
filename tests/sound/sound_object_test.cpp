/*
 * Tests the Sound object from two sides: its own state and saved record with no device behind it,
 * and its playback of generated sine content on a test clock. The record tests send bytes through
 * saved and load, so a change of layout shows as a wrong size, offset or byte. The playback tests
 * build their content first, create sounds from an alias, and where time must pass they advance
 * the clock before calling simulate. Results are read from the flag bits, from the thread a
 * connected sound holds, from its buffer's level and, for placement, from the mixed samples.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/sound/sound.h"
#include "core/sound/sound_buffer.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "core/sound/sound_services.h"
#include "support/log_capture.h"
#include "support/sound_content.h"
#include "support/sound_device_fixture.h"
#include "support/stream_bytes.h"

namespace sound_object_test {

// The record's offsets: the 3D block, then flags, volume and the name's length.
constexpr size_t kFlagsOffset = 64;
// 64 bytes of block, 4 of flags and 4 of volume put the length at 72. It is a single byte,
// followed directly by the characters with no terminator.
constexpr size_t kNameLengthOffset = 72;

// Returns the whole record as bytes, so that two records can be compared with one equality. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::string saved(Sound& sound) {
    MemoryStream stream;
    EXPECT_GT(sound.save(stream), 0);
    return bytes_of(stream);
}

// Loads the bytes into the sound; the result of the load.
int32_t load(Sound& sound, const std::string& bytes) {
    // A good load returns the number of bytes it consumed, which the callers compare with the
    // record's size, and a refused one returns a negative number.
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return sound.load(stream);
}

// The waypoints a teleport finds.
class WaypointServices : public SoundServices {
public:
    // Only "gate" is known. For any other name the position is left untouched and false is
    // returned, which is the failing path the teleport test needs.
    bool find_waypoint(const char* name, Vector3& position) override {
        if (std::string(name) != "gate") return false;
        position = Vector3{4.0f, 0.0f, -2.0f};
        return true;
    }
};

// Sounds of no alias: they never connect, but keep every state of their own.
class SoundObjectTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the installed pointer goes before the repository
    // it refers to, and the log outlasts both.
    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
};

// The bits of the run (instance, registration, handler, pending restart) are
// neither saved nor read; a muted sound stays muted.
TEST_F(SoundObjectTest, RecordRoundTripsWithoutTheRunsOwnBits) {
    // The two booleans are loop and 3D, in that order. They account for kLoop and k3D in the flags
    // expected further down.
    Sound original(nullptr, "engine hum", true, true);
    original.set_position(Vector3{1.0f, 2.0f, 3.0f});
    // Run bits are mixed with bits that must survive. kConnected, kPushed and kInHandler have to
    // vanish from the record, while kPlaying and kMuted have to stay in it.
    original.flags |=
        Sound::kPlaying | Sound::kConnected | Sound::kPushed | Sound::kMuted | Sound::kInHandler;
    original.volume = 35.0f;
    original.set_fade(1.5f, 0.25f);
    ASSERT_TRUE(original.set_event(kOnPlay, "engine_started"));
    ASSERT_TRUE(original.set_event(kOnStop, "engine_stopped"));
    const std::string bytes = saved(original);
    // Block, flags, volume, name, envelope, 24 handler lengths and two names.
    EXPECT_EQ(bytes.size(), 64u + 4 + 4 + 1 + 10 + BlenderHeader::kSavedSize + 24 * 2 + 14 + 14);
    // The 3D block opens with its own size, so the first word of the record is 64.
    EXPECT_EQ(value_at<uint32_t>(bytes, 0), 64u);

    // Built with the opposite loop and 3D settings and an empty name, so whatever matches
    // afterwards came from the record and not from the constructor.
    Sound loaded(nullptr, "", false, false);
    ASSERT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(value_at<uint32_t>(bytes, kFlagsOffset), Sound::kLoop | Sound::k3D | Sound::kAttenuated |
                                                           Sound::kPositionSet | Sound::kPositionChanged |
                                                           Sound::kPlaying | Sound::kMuted);
    // A load adds kRestored to the saved bits when the record says the sound was playing. The mark
    // belongs to the loaded object alone: it is absent from the bytes, which is why saving again
    // gives an identical record.
    EXPECT_EQ(loaded.flags, Sound::kLoop | Sound::k3D | Sound::kAttenuated | Sound::kPositionSet |
                                Sound::kPositionChanged | Sound::kPlaying | Sound::kMuted | Sound::kRestored);
    EXPECT_STREQ(loaded.own_name.c_str(), "engine hum");
    EXPECT_EQ(loaded.volume, 35.0f);
    EXPECT_EQ(loaded.params3d.position.z, 3.0f);
    EXPECT_TRUE(loaded.blend().active);
    EXPECT_STREQ(loaded.script().events.get_event(kOnStop), "engine_stopped");

    // Written back as it was read, the second time too.
    EXPECT_EQ(saved(loaded), bytes);
    // A second generation catches a load that changes something the first comparison would miss,
    // such as a mark that leaks into the next record.
    Sound twice(nullptr, "", false, false);
    ASSERT_EQ(load(twice, saved(loaded)), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(saved(twice), bytes);
}

// The name field keeps 127 characters, yet the load must step over all 200 stored ones. Otherwise
// the envelope and the handler names after it would be read from the wrong offset.
TEST_F(SoundObjectTest, ASavedNameLongerThanItsFieldIsCutAndReadPast) {
    Sound original(nullptr, "x", false, false);
    ASSERT_TRUE(original.set_event(kOnStop, "after_the_name"));
    std::string bytes = saved(original);
    // Replaces two bytes, the length 1 and the single character "x", with the length 200 and 200
    // letters. The rest of the record moves back unchanged. 200 does not fit a signed char, so
    // this also requires the length to be read as unsigned.
    bytes.replace(kNameLengthOffset, 2, std::string(1, static_cast<char>(200)) + std::string(200, 'a'));

    Sound loaded(nullptr, "", false, false);
    // The count must cover the whole enlarged record, including the 73 characters that were cut
    // from the name.
    EXPECT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(loaded.own_name.str(), std::string(127, 'a'));
    // The handler name is stored behind the long name, so finding it intact proves that reading
    // resumed at the right byte.
    EXPECT_STREQ(loaded.script().events.get_event(kOnStop), "after_the_name");
}

// The length promises 250 characters but only 16 follow. The load must report failure, leave the
// sound's present name as it was and log exactly one error.
TEST_F(SoundObjectTest, ASavedNameRunningPastTheRecordIsRefused) {
    Sound original(nullptr, "x", false, false);
    std::string bytes = saved(original).substr(0, kNameLengthOffset);
    bytes += static_cast<char>(250);
    bytes += "only a few bytes";

    Sound loaded(nullptr, "kept", false, false);
    EXPECT_LT(load(loaded, bytes), 0);
    EXPECT_STREQ(loaded.own_name.c_str(), "kept");
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
}

// The first handler given to an event wins. A second assignment returns false and logs both names,
// and an empty handler name is refused even where the event is still free.
TEST_F(SoundObjectTest, AHandlerIsSetOnce) {
    Sound sound(nullptr, "door", false, false);
    EXPECT_TRUE(sound.set_event(kOnPlay, "opened"));
    EXPECT_FALSE(sound.set_event(kOnPlay, "opened_again"));
    EXPECT_TRUE(log.contains(
        "Can't set event class SoundScript::[door].onPlay = [opened_again]: Already assigned to [opened]"));
    EXPECT_FALSE(sound.set_event(kOnStop, ""));
    EXPECT_TRUE(log.contains("Can't set event class SoundScript::[door].onStop to []"));
}

// Follows the envelope's numbers directly, without simulating: set_fade takes the fade-in length
// and the start, fade_out takes the fade-out length.
TEST_F(SoundObjectTest, SetFadeArmsTheEnvelopeAndFadeOutEndsIt) {
    Sound once(nullptr, "once", false, false);
    once.set_fade(2.0f, 0.5f);
    BlenderHeader& envelope = once.blend();
    EXPECT_TRUE(envelope.active);
    EXPECT_EQ(envelope.value, 0.0f);
    EXPECT_EQ(envelope.start, 0.5);
    // Rates are per second: a 2 s fade-in rises by 1 / 2 = 0.5 each second.
    EXPECT_DOUBLE_EQ(envelope.fade_in.rate, 0.5);
    // Without data the sound lasts 0 s: the envelope ends 0.2 s past its start.
    EXPECT_DOUBLE_EQ(envelope.end, 0.7);

    // A looping sound has no natural end to schedule, so its envelope's end is negative until
    // fade_out sets one.
    Sound looping(nullptr, "loop", true, false);
    looping.set_fade(1.0f, 0.0f);
    EXPECT_TRUE(looping.blend().active);
    EXPECT_LT(looping.blend().end, 0.0);

    // A running envelope fades out from now; 0 puts it at rest.
    looping.blend().value = 1.0f;
    // The envelope's own clock is placed at 3 s by hand, so fading out from now must put the end
    // at 3.0. A fade of 0.5 s then falls at 1 / 0.5 = 2 per second.
    looping.blend().elapsed = 3.0;
    looping.fade_out(0.5f);
    EXPECT_DOUBLE_EQ(looping.blend().end, 3.0);
    EXPECT_DOUBLE_EQ(looping.blend().fade_out.rate, 2.0);
    EXPECT_EQ(looping.blend().low, 0.0f);
    looping.fade_out(0.0f);
    EXPECT_FALSE(looping.blend().active);
    EXPECT_EQ(looping.blend().value, 0.0f);
}

// A move of 0.01 from the origin is too small to count: the call returns false and the stored
// position stays 0, although the sound is marked as having a position.
TEST_F(SoundObjectTest, SmallMovesAreIgnoredUntilApplied) {
    Sound sound(nullptr, "step", false, true);
    EXPECT_FALSE(sound.set_position(Vector3{0.01f, 0.0f, 0.0f}));
    EXPECT_NE(sound.flags & Sound::kPositionSet, 0u);
    EXPECT_EQ(sound.params3d.position.x, 0.0f);
    // This move is large enough and leaves a change pending. No simulate runs here, so it is still
    // pending at the next call, and a further step of only 0.01 is accepted.
    EXPECT_TRUE(sound.set_position(Vector3{1.0f, 0.0f, 0.0f}));
    // A change not yet applied takes any move.
    EXPECT_TRUE(sound.set_position(Vector3{1.01f, 0.0f, 0.0f}));
    EXPECT_EQ(sound.params3d.position.x, 1.01f);
}

// Teleport asks the installed SoundServices for the waypoint and takes over the position it
// returns. An empty name and an unknown name both return false, each with its own message.
TEST_F(SoundObjectTest, TeleportGoesToANamedWaypoint) {
    // Declared before the scoped instance so that it is destroyed after it, and the installed
    // pointer stays valid for as long as it is in place.
    WaypointServices services;
    ScopedInstance<SoundServices> installed{&services};
    Sound sound(nullptr, "bell", false, true);
    EXPECT_TRUE(sound.teleport("gate"));
    EXPECT_EQ(sound.params3d.position.x, 4.0f);
    EXPECT_EQ(sound.params3d.position.z, -2.0f);

    EXPECT_FALSE(sound.teleport(""));
    EXPECT_TRUE(log.contains("Fail teleport sound to empty destination: [bell]->NULL"));
    EXPECT_FALSE(sound.teleport("nowhere"));
    EXPECT_TRUE(
        log.contains("Required waypoint with name [nowhere] to execute TELEPORT for Sound object [bell]"));
}

// Registration is a strict pair: pop without push and a second push both fail with a message, and
// a completed pair leaves kPushed clear.
TEST_F(SoundObjectTest, PushAndPopPairUp) {
    Sound sound(nullptr, "door", false, false);
    EXPECT_FALSE(sound.pop());
    EXPECT_TRUE(log.contains("Sound [door] not registered: Can't pop"));
    EXPECT_TRUE(sound.push());
    EXPECT_FALSE(sound.push());
    EXPECT_TRUE(log.contains("Sound [door] already registered: Cant push twice"));
    EXPECT_TRUE(sound.pop());
    EXPECT_EQ(sound.flags & Sound::kPushed, 0u);
}

TEST_F(SoundObjectTest, AReleasedSoundIsLeftAlone) {
    Sound sound(nullptr, "door", false, false);
    sound.flags |= Sound::kAutorelease;
    CurrentTime time(0.1);
    // An autorelease sound that no longer plays is released by its next pass.
    EXPECT_TRUE(sound.simulate(time, 0));
    // Both bits are masked together, so this checks that kAutorelease was cleared as well as that
    // kReleased was set.
    EXPECT_EQ(sound.flags & (Sound::kAutorelease | Sound::kReleased), Sound::kReleased);
}

// The script side holds the face by shared pointer and may keep it after the sound is deleted.
// live_owner then returns null and logs the name of the call it was asked for, while the face's
// event table can still be read.
TEST_F(SoundObjectTest, TheScriptFaceOutlivesItsSound) {
    auto sound = std::make_unique<Sound>(nullptr, "door", false, false);
    std::shared_ptr<SoundScript> face = sound->shared_script();
    EXPECT_EQ(face->live_owner("name"), sound.get());
    sound.reset();
    EXPECT_EQ(face->live_owner("name"), nullptr);
    EXPECT_TRUE(log.contains("Can't call Sound:name(): its sound was deleted"));
    EXPECT_TRUE(face->events.is_empty(kOnPlay));
}

// Sounds of half-second mono sines on a device on the test clock. Effects play
// at the default masters: 0.8 x 0.6 = 48 %, -1058 hundredths of decibels.
class SoundPlaybackTest : public SoundContentTest {
protected:
    // Tests compare with this exactly for a sound at full volume without attenuation. Changing the
    // default masters of the fixture means changing this value too.
    static constexpr int32_t kDefaultEffectLevel = -1058;

    // Every channel gets one resource of 0.5 s, the length on which the timings below rely. The
    // sines must be added before build, and a failed build keeps the test body from running.
    void SetUp() override {
        SoundContentTest::SetUp();
        add_sine(kSoundEffect, "beep", 1, 22050, 0.5);
        add_sine(kSoundAmbient, "wind", 1, 22050, 0.5);
        add_sine(kSoundMusic, "theme", 1, 22050, 0.5);
        ASSERT_TRUE(build());
    }

    // The sounds are released and then destroyed while the device fixture is still alive, and only
    // then does the base class take down its content.
    void TearDown() override {
        for (std::unique_ptr<Sound>& made : sounds_made) made->release();
        sounds_made.clear();
        SoundContentTest::TearDown();
    }

    // A pushed sound of the resource (flags: 1 3D, 2 loop), owned by the test.
    Sound* make(int32_t channel, const char* resource, uint32_t flags, const char* name) {
        // An unknown resource gives a null alias, which is reported here and returned as null, so
        // callers assert on the pointer before using it. A created sound passes into sounds_made;
        // growing that vector moves only the owning pointers, so the returned raw pointer stays
        // valid.
        SoundAlias* alias = sound.device.packages().find_alias(channel, resource);
        Sound* made = alias ? alias->create_sound(flags, name, true, false) : nullptr;
        EXPECT_NE(made, nullptr) << resource;
        if (made) sounds_made.emplace_back(made);
        return made;
    }

    // The level the sound's buffer plays at; 1 without a buffer.
    static int32_t level(const Sound& made) {
        // The value 1 can never equal or fall below the negative default level, so a missing
        // buffer cannot pass for a quieter sound.
        const SoundThread* thread = made.thread();
        return thread && thread->buffer.buffer ? thread->buffer.buffer->volume() : 1;
    }

    SoundDeviceFixture sound;
    std::vector<std::unique_ptr<Sound>> sounds_made;
};

TEST_F(SoundPlaybackTest, PlayingConnectsAndAppliesTheChannelVolume) {
    Sound* beep = make(kSoundEffect, "beep", 0, "b");
    ASSERT_TRUE(beep);
    ASSERT_TRUE(beep->play(false, false));
    // Masking both bits and comparing with both requires each to be set; a plain test for non-zero
    // would accept either one.
    EXPECT_EQ(beep->flags & (Sound::kPlaying | Sound::kConnected), Sound::kPlaying | Sound::kConnected);
    ASSERT_NE(beep->thread(), nullptr);
    EXPECT_TRUE(beep->thread()->buffer.playing());
    EXPECT_EQ(level(*beep), kDefaultEffectLevel);
    EXPECT_FLOAT_EQ(beep->duration(), 0.5f);
}

// Popped with its scene (a room the player left), a sound is not heard:
// played, given a volume or stopped, it keeps that in its record, and pushed
// again it plays as last set.
TEST_F(SoundPlaybackTest, ASoundOfASceneThatIsAwayPlaysInItsRecordOnly) {
    Sound* beep = make(kSoundEffect, "beep", 0, "b");
    ASSERT_TRUE(beep && beep->play(false, false));
    ASSERT_TRUE(beep->pop());
    // Pop takes the connection away but keeps kPlaying, which records that the sound should be
    // heard once its scene is back.
    EXPECT_EQ(beep->flags & (Sound::kPlaying | Sound::kConnected), Sound::kPlaying);

    ASSERT_TRUE(beep->stop(false));
    EXPECT_FALSE(beep->flags & Sound::kPlaying);
    // These calls succeed although nothing is audible: they change the record only, so the sound
    // gains no thread.
    ASSERT_TRUE(beep->play(false, false));
    ASSERT_TRUE(beep->set_volume(50.0f));
    EXPECT_EQ(beep->flags & (Sound::kPlaying | Sound::kConnected), Sound::kPlaying);
    EXPECT_EQ(beep->thread(), nullptr);

    // Entered again: the scene pushes it and starts what plays.
    ASSERT_TRUE(beep->push());
    ASSERT_TRUE(beep->play(false, false));
    ASSERT_NE(beep->thread(), nullptr);
    EXPECT_TRUE(beep->thread()->buffer.playing());
    // The volume given while the sound was away has to reach the buffer on reconnection, so the
    // level must differ from that of a full-volume effect.
    EXPECT_FLOAT_EQ(beep->requested_volume, 50.0f);
    EXPECT_NE(level(*beep), kDefaultEffectLevel);
}

// Volume 0 sets kMuted and gives up the thread but leaves kPlaying, so raising the volume is
// enough to reconnect and resume, with no new call to play.
TEST_F(SoundPlaybackTest, SilenceGivesTheInstanceBackAndSoundReconnects) {
    Sound* beep = make(kSoundEffect, "beep", 0, "b");
    ASSERT_TRUE(beep && beep->play(false, false));
    ASSERT_TRUE(beep->set_volume(0.0f));
    EXPECT_EQ(beep->flags & (Sound::kMuted | Sound::kConnected | Sound::kPlaying),
              Sound::kMuted | Sound::kPlaying);
    EXPECT_EQ(beep->thread(), nullptr);

    ASSERT_TRUE(beep->set_volume(100.0f));
    EXPECT_EQ(beep->flags & (Sound::kMuted | Sound::kConnected | Sound::kPlaying),
              Sound::kConnected | Sound::kPlaying);
    ASSERT_NE(beep->thread(), nullptr);
    EXPECT_TRUE(beep->thread()->buffer.playing());
    EXPECT_EQ(level(*beep), kDefaultEffectLevel);
}

// The range check works on the volume after channel scaling, so the message shows 5.0 x 48 = 240
// and not the 500 that was passed. A refused volume leaves the buffer at its former level.
TEST_F(SoundPlaybackTest, VolumesOutsideThePercentRangeAreRefused) {
    Sound* beep = make(kSoundEffect, "beep", 0, "b");
    ASSERT_TRUE(beep && beep->play(false, false));
    EXPECT_FALSE(beep->set_volume(500.0f));
    const std::vector<std::string> errors = sound.log.texts_with(kSeverityError);
    ASSERT_EQ(errors.size(), 1u);
    // 500 % through the 48 % channel scale, written as text.
    EXPECT_EQ(errors[0].rfind("The sound [b] volume is invalid (240.0", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(") expected in range 0..100%: Can't set sound volume"), std::string::npos);
    EXPECT_EQ(level(*beep), kDefaultEffectLevel);
}

// Once started in autorelease mode the sound is due to be released when it ends, so a further play
// is refused with a message.
TEST_F(SoundPlaybackTest, AnAutoreleaseSoundIsNotPlayedAgain) {
    Sound* beep = make(kSoundEffect, "beep", 0, "b");
    ASSERT_TRUE(beep && beep->play(true, true));
    EXPECT_FALSE(beep->play(false, false));
    EXPECT_TRUE(sound.log.contains("Can't play sound [b]: This sound in AUTORELEASE mode"));
}

TEST_F(SoundPlaybackTest, ANonLoopingSoundStopsAtTheUpdateAfterItsEnd) {
    Sound* beep = make(kSoundEffect, "beep", 0, "b");
    ASSERT_TRUE(beep && beep->play(false, false));
    // Halfway through the 0.5 s of data the sound must still be playing.
    sound.advance(0.25);
    sound.stream_pass();
    EXPECT_TRUE(beep->simulate(sound.now(), 2));
    EXPECT_NE(beep->flags & Sound::kPlaying, 0u);

    // 0.25 + 0.35 = 0.6 s is past the end. Reaching the end is noticed by simulate, which then
    // clears both bits and gives the thread back.
    sound.advance(0.35);
    sound.stream_pass();
    EXPECT_TRUE(beep->simulate(sound.now(), 2));
    EXPECT_EQ(beep->flags & (Sound::kPlaying | Sound::kConnected), 0u);
    EXPECT_EQ(beep->thread(), nullptr);
}

// Looping sounds and the Ambient and Music channels play only under an envelope.
TEST_F(SoundPlaybackTest, LoopingAmbientAndMusicSoundsNeedAnEnvelope) {
    // Each row gives channel, resource, creation flags (2 is loop), whether an envelope is set,
    // and whether the sound should still play after the passes.
    const struct {
        int32_t channel;
        const char* resource;
        uint32_t flags;
        bool fade;
        bool playing;
    } cases[] = {
        {kSoundEffect, "beep", 0, false, true},   {kSoundEffect, "beep", 2, false, false},
        {kSoundAmbient, "wind", 0, false, false}, {kSoundMusic, "theme", 0, false, false},
        {kSoundEffect, "beep", 2, true, true},    {kSoundAmbient, "wind", 0, true, true},
        {kSoundMusic, "theme", 0, true, true},
    };
    for (const auto& c : cases) {
        Sound* made = make(c.channel, c.resource, c.flags, "s");
        ASSERT_TRUE(made);
        if (c.fade) {
            // With an envelope there is no call to play: the updates start the sound themselves.
            made->set_fade(0.2f, 0.0f);
        } else {
            // Play succeeds even for the rows that may not go on without an envelope; it is the
            // updates that follow which stop them.
            ASSERT_TRUE(made->play(false, false));
        }
        // Three passes make 0.15 s, well inside the 0.5 s of data, so a sound found stopped was
        // stopped by the envelope rule and not by its end.
        for (int pass = 0; pass < 3; ++pass) {
            sound.advance(0.05);
            made->simulate(sound.now(), 2);
        }
        EXPECT_EQ((made->flags & Sound::kPlaying) != 0, c.playing) << c.resource << " flags " << c.flags;
        EXPECT_EQ(made->thread() != nullptr, c.playing) << c.resource << " flags " << c.flags;
    }
}

// The fade rises by 1 per second, so a first step of 0.01 s gives 0.01. Counting the whole 5 s
// frame would finish the fade at once and the sound would start at full volume.
TEST_F(SoundPlaybackTest, AFadeInWaitingForItsSoundSkipsALongFrame) {
    Sound* wind = make(kSoundAmbient, "wind", 2, "w");
    ASSERT_TRUE(wind);
    wind->set_fade(1.0f, 0.0f);
    // A long first frame counts as 0.01 s: the fade starts near silence.
    wind->simulate(sound_time(5.0, 5.0), 2);
    EXPECT_NE(wind->flags & Sound::kPlaying, 0u);
    EXPECT_NEAR(wind->blend().value, 0.01f, 1e-4f);
}

// A sound as made: it plays at once at its channel's level (a looping one
// under the envelope it needs), a looping one goes on past its end and any
// other stops, and a 3D one plays placed and quieter with distance.
TEST_F(SoundPlaybackTest, ANewSoundPlaysAtItsChannelLevelLoopingOrPlacedAsMade) {
    // With a range of 0 to 100, a sound at distance 50 lies inside it and must come out quieter
    // than the default, yet still be played.
    sound.settings.device().atten_min_sound_distance = 0.0f;
    sound.settings.device().atten_max_sound_distance = 100.0f;
    const Vector3 far_place{50.0f, 0.0f, 0.0f};
    // Past the default "duplicate_thread_cache_time".
    constexpr double kCachedInstanceSeconds = 6.0;
    SoundAlias* alias = sound.device.packages().find_alias(kSoundEffect, "beep");
    ASSERT_NE(alias, nullptr);
    for (const bool loop : {false, true}) {
        for (const bool is_3d : {false, true}) {
            SCOPED_TRACE(std::string(loop ? "looping" : "once") + (is_3d ? " 3D" : ""));
            // Constructed directly so that loop and 3D come from the constructor's own arguments.
            // The reference stays valid when the vector grows, since the sound itself lives on the
            // heap.
            sounds_made.push_back(std::make_unique<Sound>(alias, "door", loop, is_3d));
            Sound& made = *sounds_made.back();
            EXPECT_STREQ(made.get_name(), "door");
            made.set_position(far_place);
            if (loop) {
                made.set_fade(0.05f, 0.0f);
            } else {
                ASSERT_TRUE(made.play(false, false));
            }
            // 0.15 s in all, enough for the 0.05 s fade-in to finish. The level of a looping sound
            // can therefore be compared with the full channel level.
            for (int pass = 0; pass < 3; ++pass) {
                sound.advance(0.05);
                sound.stream_pass();
                made.simulate(sound.now(), 2);
            }
            ASSERT_NE(made.thread(), nullptr);
            EXPECT_EQ(made.thread()->buffer.has_3d, is_3d);
            if (is_3d) {
                EXPECT_LT(level(made), kDefaultEffectLevel);
            } else {
                EXPECT_EQ(level(made), kDefaultEffectLevel);
            }

            // Well past the half second of its data.
            for (int pass = 0; pass < 4; ++pass) {
                sound.advance(0.25);
                sound.stream_pass();
                made.simulate(sound.now(), 2);
            }
            EXPECT_EQ((made.flags & Sound::kPlaying) != 0, loop);
            EXPECT_EQ(made.thread() != nullptr, loop);

            // A stopped sound's instance stays cached for the next sound of the
            // alias, which takes its 3D flag: the next case waits it out.
            made.stop(false);
            sound.advance(kCachedInstanceSeconds);
            sound.stream_pass();
        }
    }
}

// The attenuation is applied once: a refresh re-applies the requested volume.
TEST_F(SoundPlaybackTest, RefreshingAnAttenuatedSoundKeepsItsFactor) {
    sound.settings.device().atten_min_sound_distance = 0.0f;
    sound.settings.device().atten_max_sound_distance = 100.0f;
    const Vector3 place{50.0f, 0.0f, 0.0f};
    const float factor = sound.device.attenuated_volume(place);
    // The factor has to be clearly between 0 and 1, otherwise applying it twice would be hard to
    // tell from applying it once: 0.5 would become 0.25, but 1.0 would stay 1.0.
    ASSERT_LT(factor, 0.9f);
    ASSERT_GT(factor, 0.1f);

    Sound* beep = make(kSoundEffect, "beep", 1, "b3");
    ASSERT_TRUE(beep);
    beep->set_position(place);
    ASSERT_TRUE(beep->play(false, false));
    const int32_t played = level(*beep);
    EXPECT_LT(played, kDefaultEffectLevel);
    // The volume field holds the attenuated value, here the requested 100 times the factor. A
    // refresh that started from this field would shrink it again each time.
    EXPECT_NEAR(beep->volume, 100.0f * factor, 1e-3f);

    // Two refreshes, so that an error that builds up from one to the next would show as well.
    for (int refresh = 0; refresh < 2; ++refresh) {
        ASSERT_TRUE(beep->refresh_volume());
        EXPECT_EQ(level(*beep), played);
        EXPECT_NEAR(beep->volume, 100.0f * factor, 1e-3f);
    }
}

// A 3D sound left of the listener is louder on the left, in the mixed
// samples: at its first play, played again after a stop, given its volume
// back after silence, loaded from a record saved while stopped, and loaded
// from one saved muted (silent until its volume comes back); the records
// saved again after the loads are the same.
TEST_F(SoundPlaybackTest, A3DSoundStaysPlacedAfterAStopAfterSilenceAndAfterALoad) {
    Sound* beep = make(kSoundEffect, "beep", 1, "b3");
    ASSERT_TRUE(beep);
    beep->set_position(Vector3{-5.0f, 0.0f, 0.0f});
    // Both are made without the 3D flag and without a name, so their placement can come only from
    // the record they load.
    Sound* loaded = make(kSoundEffect, "beep", 0, "");
    Sound* muted = make(kSoundEffect, "beep", 0, "");
    ASSERT_TRUE(loaded && muted);
    // Captured output is cleared just before mixing, so only the sound's present state is
    // measured. The samples are interleaved, left then right, and their magnitudes are summed
    // because the plain values of a sine would cancel out.
    const auto played_placed = [this](Sound& made) {
        ASSERT_NE(made.thread(), nullptr);
        EXPECT_TRUE(made.thread()->buffer.has_3d);
        sound.stream_pass();
        sound.output()->clear();
        sound.mix(0.05);
        double left = 0, right = 0;
        const std::vector<int16_t>& mixed = sound.output()->captured();
        for (size_t i = 0; i + 1 < mixed.size(); i += 2) {
            left += std::abs(mixed[i]);
            right += std::abs(mixed[i + 1]);
        }
        EXPECT_GT(left, 0.0);
        // A factor of 4 demands clear placement. An unplaced mono sound would be about equal on
        // both sides.
        EXPECT_GT(left, 4.0 * right);
    };
    struct Case {
        const char* what;
        std::function<void()> step;
        Sound* placed;
    };
    // The cases depend on their order: each step starts from the state in which the one before
    // left the same beep.
    const Case cases[] = {
        {"first play", [&] { ASSERT_TRUE(beep->play(false, false)); }, beep},
        {"stopped and played again",
         [&] {
             ASSERT_TRUE(beep->stop(false));
             // Stopped, it is silent.
             sound.output()->clear();
             sound.mix(0.05);
             for (int16_t sample : sound.output()->captured()) ASSERT_EQ(sample, 0);
             ASSERT_TRUE(beep->play(false, false));
         },
         beep},
        {"across volume 0",
         [&] {
             ASSERT_TRUE(beep->set_volume(0.0f));
             ASSERT_EQ(beep->thread(), nullptr);
             ASSERT_TRUE(beep->set_volume(100.0f));
         },
         beep},
        {"stopped twice, saved and loaded",
         [&] {
             // Beep is still playing from the previous case. The extra play between the stops
             // makes sure that placement survives repeated stopping before it is saved.
             ASSERT_TRUE(beep->stop(false));
             ASSERT_TRUE(beep->play(false, false));
             ASSERT_TRUE(beep->stop(false));
             const std::string record = saved(*beep);
             ASSERT_GT(load(*loaded, record), 0);
             ASSERT_EQ(saved(*loaded), record);
             ASSERT_TRUE(loaded->play(false, false));
         },
         loaded},
        {"muted, saved and loaded",
         [&] {
             ASSERT_TRUE(beep->play(false, false));
             ASSERT_TRUE(beep->set_volume(0.0f));
             const std::string record = saved(*beep);
             ASSERT_GT(load(*muted, record), 0);
             // Loading a muted, playing record connects nothing. The volume call below is what
             // gives the sound its thread, with no play and no simulate in between.
             EXPECT_EQ(muted->thread(), nullptr);
             EXPECT_EQ(muted->flags & (Sound::kPlaying | Sound::kMuted), Sound::kPlaying | Sound::kMuted);
             ASSERT_EQ(saved(*muted), record);
             ASSERT_TRUE(muted->set_volume(100.0f));
         },
         muted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        played_placed(*c.placed);
    }
}

// Load only marks a playing sound with kRestored and takes no thread. The first simulate connects
// it, starts its buffer and clears the mark, while a record saved without kPlaying stays silent
// through the same update.
TEST_F(SoundPlaybackTest, ASoundSavedWhilePlayingRestartsAtItsFirstUpdate) {
    Sound* playing = make(kSoundEffect, "beep", 0, "p");
    Sound* stopped = make(kSoundEffect, "beep", 0, "s");
    ASSERT_TRUE(playing && stopped);
    ASSERT_TRUE(playing->play(false, false));
    const std::string playing_record = saved(*playing);
    const std::string stopped_record = saved(*stopped);

    Sound* restored = make(kSoundEffect, "beep", 0, "");
    Sound* still = make(kSoundEffect, "beep", 0, "");
    ASSERT_TRUE(restored && still);
    ASSERT_GT(load(*restored, playing_record), 0);
    ASSERT_GT(load(*still, stopped_record), 0);
    EXPECT_EQ(restored->flags & (Sound::kPlaying | Sound::kRestored | Sound::kConnected),
              Sound::kPlaying | Sound::kRestored);

    EXPECT_TRUE(restored->simulate(sound.now(), 2));
    EXPECT_TRUE(still->simulate(sound.now(), 2));
    EXPECT_EQ(restored->flags & (Sound::kPlaying | Sound::kRestored | Sound::kConnected),
              Sound::kPlaying | Sound::kConnected);
    ASSERT_NE(restored->thread(), nullptr);
    EXPECT_TRUE(restored->thread()->buffer.playing());
    EXPECT_EQ(still->flags & (Sound::kPlaying | Sound::kConnected), 0u);
}

}  // namespace sound_object_test
