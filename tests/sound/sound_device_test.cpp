/*
 * Checks the sound device from start to release: options and default volumes, streaming passes,
 * listener and distance attenuation, and the global sounds it lists per channel. Tests that change
 * settings before the start build a SoundDeviceFixture with false and call initialize themselves;
 * the others get a running device. ListedSound stands in for real sounds and writes each request
 * into a shared list, which shows the order of stop, release and deletion. GlobalSoundCreationTest
 * uses built content instead, since it creates sounds by resource name. Listed sounds belong to
 * the device, so pointers to them are good only until it deletes them.
 */
#include "core/sound/sound_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/character/camera/scene_camera.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "core/sound/sound.h"
#include "core/sound/sound_package.h"
#include "platform/audio/audio_device.h"
#include "support/sound_content.h"
#include "support/sound_device_fixture.h"

namespace sound_device_test {

using Calls = std::vector<std::string>;

// A sound that records what the device asks of it.
class ListedSound : public Sound {
public:
    // Keeps a reference to the caller's list, which must outlive the sound because the destructor
    // writes to it too.
    ListedSound(const char* name, Calls& calls) : Sound(nullptr, name, false, false), calls_(calls) {}
    ~ListedSound() override { note("deleted"); }

    bool simulate(const CurrentTime& time, uint32_t update_flags) override {
        note("simulate " + std::to_string(update_flags) + " at " + std::to_string(time.world.time));
        return true;
    }
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override {
        note("simulate_late " + std::to_string(update_flags) + " at " + std::to_string(time.world.time));
        return true;
    }
    bool release() override {
        note("release");
        return true;
    }
    // Sets kInHandler just while on_stop runs, which is how the device can tell that a request
    // comes from inside the sound's own handler. kPlaying is cleared before that, so the handler
    // already sees a stopped sound.
    bool stop(bool fire_stop_event) override {
        note(fire_stop_event ? "stop with onStop" : "stop");
        flags &= ~kPlaying;
        if (fire_stop_event && on_stop) {
            flags |= kInHandler;
            on_stop();
            flags &= ~kInHandler;
        }
        return true;
    }
    bool refresh_volume() override {
        note("refresh_volume");
        return refresh_result;
    }

    std::function<void()> on_stop;
    bool refresh_result = true;

private:
    // Entries have the form "name: what", so one list can hold the calls of several sounds in
    // their true order.
    void note(const std::string& what) { calls_.push_back(std::string(own_name.c_str()) + ": " + what); }

    Calls& calls_;
};

class GlobalSoundsTest : public SoundDeviceTest {
protected:
    // Deletes the listed sounds while calls still exists. As a member of this class, calls is
    // destroyed before the base's device, and sounds deleted that late would write to a dead list.
    void TearDown() override { sound.release(); }

    // The device takes over the new sound, so tests never delete it. Setting playing makes a later
    // deletion go through stop first.
    ListedSound* add(int32_t channel, const char* name, bool playing = false) {
        auto* listed = new ListedSound(name, calls);
        if (playing) listed->flags |= Sound::kPlaying;
        EXPECT_TRUE(device().append_global_sound(channel, listed));
        return listed;
    }
    SoundDevice& device() { return sound.device; }
    // Keeps the list's order, so tests can check positions as well as contents.
    Calls names(int32_t channel) {
        Calls listed;
        for (Sound* s : device().global_sounds(channel)) listed.push_back(s->own_name.c_str());
        return listed;
    }

    Calls calls;
};

// Polls every 5 ms and returns false after 60 s, so a thread that never gets there fails the test
// instead of hanging it. The steady clock keeps the limit unaffected by changes of the system
// time.
template <class Predicate>
bool wait_for(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace sound_device_test

using namespace sound_device_test;

TEST(SoundDeviceStart, InitializeCreatesTheDeviceAndStartsStreaming) {
    // With false the fixture leaves the start to the test, so the setting below is in place when
    // initialize reads it.
    SoundDeviceFixture sound(false);
    sound.settings.device().use_soft_3d_attenuation = false;
    ASSERT_TRUE(sound.initialize());

    const Calls lines = sound.log.texts();
    // Fatal, since the next lines index the first three entries.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(100, '-'));
    EXPECT_EQ(lines[1], "Initialize sound:");
    EXPECT_EQ(lines[2], "Set sound primary buffer quality to 44100Hz/16Bit/2Ch");
    EXPECT_TRUE(sound.device.streaming());
    EXPECT_TRUE(sound.device.has_output());
    EXPECT_EQ(sound.device.audio()->primary_format().rate, 44100u);
    // The one setting has to reach both the audio layer and the device's own distance calculation.
    EXPECT_FALSE(sound.device.audio()->soft_attenuation());
    EXPECT_FALSE(sound.device.attenuation_enabled());

    // After release a streaming pass reports false rather than working without a device.
    sound.release();
    EXPECT_FALSE(sound.device.streaming());
    EXPECT_FALSE(sound.device.has_output());
    EXPECT_FALSE(sound.device.stream_pass());
}

TEST(SoundDeviceStart, QualityRowsSetThePrimaryRate) {
    const struct {
        int32_t quality;
        const char* line;
    } rows[] = {
        {0, "Set sound primary buffer quality to 11025Hz/16Bit/2Ch"},
        {1, "Set sound primary buffer quality to 22050Hz/16Bit/2Ch"},
        {2, "Set sound primary buffer quality to 44100Hz/16Bit/2Ch"},
    };
    for (const auto& row : rows) {
        // A new fixture for each row, because a device refuses to be initialized a second time.
        SoundDeviceFixture sound(false);
        sound.device.options().quality = row.quality;
        ASSERT_TRUE(sound.initialize());
        EXPECT_TRUE(sound.log.contains(row.line)) << row.quality;
    }
}

TEST(SoundDeviceStart, SwitchedOffDeviceIsNotKept) {
    SoundDeviceFixture sound(false);
    sound.settings.device().disable_sound_device = true;

    // A failed start leaves no half-made device: there is no audio object and no thread, and the
    // device counts as muted. Creating a sound then returns null and lists nothing.
    EXPECT_FALSE(sound.initialize());
    EXPECT_TRUE(sound.log.contains("Can't create DirectSound8 interface: [DSERR_NODRIVER]"));
    EXPECT_FALSE(sound.log.contains("Set sound primary buffer quality to 44100Hz/16Bit/2Ch"));
    EXPECT_EQ(sound.device.audio(), nullptr);
    EXPECT_FALSE(sound.device.has_output());
    EXPECT_TRUE(sound.device.muted());
    EXPECT_FALSE(sound.device.streaming());
    EXPECT_EQ(sound.device.create_global_sound("beep", kSoundEffect, "beep", 0), nullptr);
    EXPECT_TRUE(sound.device.global_sounds(kSoundEffect).empty());
    // The switch applies to this device only.
    EXPECT_EQ(platform::audio_device_failure(), platform::AudioResult::ok);
}

TEST(SoundDeviceStart, DisabledSoundMakesNoDevice) {
    SoundDeviceFixture sound(false);
    sound.device.options().disabled = true;

    // Sound turned off by option counts as a successful start, unlike the failure above, so the
    // caller can go on without output.
    EXPECT_TRUE(sound.initialize());
    EXPECT_EQ(sound.log.texts(), Calls{"Sound disabled"});
    EXPECT_FALSE(sound.device.has_output());
    EXPECT_FALSE(sound.device.streaming());
}

TEST_F(SoundDeviceTest, SecondInitializeIsRefused) {
    EXPECT_FALSE(sound.device.initialize());
    EXPECT_TRUE(sound.log.contains("Sound device already initialized"));
    EXPECT_TRUE(sound.device.has_output());
}

TEST(SoundDeviceStart, DefaultVolumesFillVolumesNotRead) {
    for (const bool loaded : {false, true}) {
        SoundDeviceFixture sound(false);
        sound.settings.device().def_volume_efect = 0.1f;
        sound.settings.device().def_volume_voice = 0.2f;
        sound.settings.device().def_volume_ambient = 0.3f;
        sound.settings.device().def_volume_music = 0.4f;
        sound.settings.device().def_volume_master = 0.5f;
        SoundVolumeSettings& volumes = sound.device.volume_settings();
        volumes.loaded = loaded;
        ASSERT_TRUE(sound.initialize());

        // Five channels but four defaults: the ambient value serves both Ambient and AmbientLoop.
        const float expected[] = {0.1f, 0.2f, 0.3f, 0.3f, 0.4f};
        for (int32_t c = 0; c < kSoundChannelCount; ++c) {
            EXPECT_FLOAT_EQ(volumes.channels[c].volume, loaded ? 1.0f : expected[c]) << c;
            EXPECT_FLOAT_EQ(volumes.channels[c].level, 1.0f);
        }
        EXPECT_FLOAT_EQ(volumes.master, loaded ? 0.8f : 0.5f);
    }
}

TEST_F(SoundDeviceTest, VolumesMultiplyMastersAndChannelPairs) {
    SoundVolumeSettings& volumes = sound.device.volume_settings();
    volumes.master = 0.8f;
    volumes.level = 0.5f;
    volumes.channels[kSoundMusic].volume = 0.5f;
    volumes.channels[kSoundMusic].level = 0.25f;

    // Overall volume is master times level, 0.8 × 0.5 = 0.4. A channel's is its own pair only, 0.5
    // × 0.25 = 0.125, without the masters. An index that is no real channel gives 0, and the
    // device counts as muted once one overall factor is 0.
    EXPECT_FLOAT_EQ(sound.device.overall_volume(), 0.4f);
    EXPECT_FLOAT_EQ(sound.device.channel_volume(kSoundMusic), 0.125f);
    EXPECT_FLOAT_EQ(sound.device.channel_volume(kSoundMaster), 0.0f);
    EXPECT_FLOAT_EQ(sound.device.channel_volume(-1), 0.0f);
    EXPECT_FALSE(sound.device.muted());
    volumes.level = 0.0f;
    EXPECT_TRUE(sound.device.muted());
}

TEST_F(SoundDeviceTest, StreamingRestsWhilePausedOrInactive) {
    ASSERT_TRUE(sound.device.streaming());
    // The fixture holds the game paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(sound.device.decoding_passes(), 0u);

    // Made inactive before the pause is lifted, so that there is no moment in which a pass would
    // be allowed.
    sound.services.active = false;
    sound.let_streaming_run(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(sound.device.decoding_passes(), 0u);

    sound.services.active = true;
    // When the thread wakes is not known, so the test waits for the first pass instead of sleeping
    // for a fixed time.
    EXPECT_TRUE(wait_for([&] { return sound.device.decoding_passes() > 0; }));
}

// Without its thread the device decodes only in the passes its caller runs,
// when they are due as the thread's would be.
TEST(SoundDeviceStart, WithoutTheStreamingThreadThePassesAreTheCallers) {
    SoundDeviceFixture sound(false);
    sound.device.options().streaming_thread = false;
    ASSERT_TRUE(sound.initialize());
    EXPECT_FALSE(sound.device.streaming());
    EXPECT_TRUE(sound.device.has_output());

    // A pass is due only when the game is both unpaused and active.
    const struct {
        bool paused;
        bool active;
        bool due;
    } rows[] = {{true, true, false}, {false, false, false}, {false, true, true}};
    for (const auto& row : rows) {
        sound.services.paused = row.paused;
        sound.services.active = row.active;
        EXPECT_EQ(sound.device.stream_due(), row.due) << row.paused << row.active;
    }
    // Asking whether a pass is due must not run one; the count rises only with the explicit call
    // below.
    EXPECT_EQ(sound.device.decoding_passes(), 0u);
    EXPECT_TRUE(sound.stream_pass());
    EXPECT_EQ(sound.device.decoding_passes(), 1u);

    sound.release();
    EXPECT_FALSE(sound.device.stream_pass());
}

TEST_F(SoundDeviceTest, StreamingPassDecodesOnlyWhenMastersAreHeard) {
    SoundVolumeSettings& volumes = sound.device.volume_settings();
    volumes.master = 0.0f;
    // A pass with nothing to hear still returns true, as it is no failure, but it is not counted
    // as decoding. Either factor at 0 is enough for that.
    EXPECT_TRUE(sound.stream_pass());
    volumes.master = 1.0f;
    volumes.level = 0.0f;
    EXPECT_TRUE(sound.stream_pass());
    EXPECT_EQ(sound.device.decoding_passes(), 0u);

    volumes.level = 0.5f;
    EXPECT_TRUE(sound.stream_pass());
    EXPECT_EQ(sound.device.decoding_passes(), 1u);
}

TEST_F(SoundDeviceTest, ListenerFollowsTheCurrentCamera) {
    // Camera 0 is the one below and any other index gives null, so setting index to -1 leaves the
    // scene without a current camera.
    class CameraScene : public Scene {
    public:
        CameraScene() : Scene("room") {}
        int32_t active_camera_index() const override { return index; }
        SceneCamera* camera(int32_t i) override { return i == 0 ? &eye : nullptr; }
        int32_t index = 0;
        SceneCamera eye;
    } scene;
    // A turned pose at an uneven position, so that mixed-up axes would show. For it the listener's
    // front is expected along -X and its top along -Y.
    scene.eye.pose = Matrix4x3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {3, 4, 5}};
    sound.device.set_current_scene(&scene);

    ASSERT_TRUE(sound.update());
    const platform::AudioListener heard = sound.device.audio()->listener();
    EXPECT_FLOAT_EQ(heard.position.x, 3.0f);
    EXPECT_FLOAT_EQ(heard.position.y, 4.0f);
    EXPECT_FLOAT_EQ(heard.position.z, 5.0f);
    EXPECT_FLOAT_EQ(heard.front.x, -1.0f);
    EXPECT_FLOAT_EQ(heard.front.z, 0.0f);
    EXPECT_FLOAT_EQ(heard.top.y, -1.0f);
    // Distances are measured from the camera.
    EXPECT_FLOAT_EQ(sound.device.attenuated_volume(Vector3{3, 4, 5 + 100}), 0.01f);

    // Without a current camera the listener stays where it was.
    scene.index = -1;
    // Moving the unused camera to the origin shows that its pose is no longer read: the listener
    // keeps x = 3.
    scene.eye.pose.position = Vector3{0, 0, 0};
    ASSERT_TRUE(sound.update());
    EXPECT_FLOAT_EQ(sound.device.audio()->listener().position.x, 3.0f);
    // The scene is local to this test, so the device must drop its pointer before the scene is
    // destroyed.
    sound.device.set_current_scene(nullptr);
}

TEST_F(SoundDeviceTest, SoftAttenuationByDistance) {
    // The factor is -ln((distance − min) / (max − min)), clamped to the two values. With -2 and
    // 100, distance 38 gives 40 / 102 = 0.392 and a factor of 0.936, while 35 gives 1.014 and is
    // cut to 1. With 5 and 20, distance 12.5 is halfway, so the factor is ln 2 = 0.69315. At the
    // minimum distance itself the ratio is 0, which counts as the loudest.
    struct Row {
        float min_distance, max_distance, min_value, max_value, distance, factor;
    };
    const Row rows[] = {
        // The defaults: full volume near the listener, about -ln of the way
        // between the distances, the minimum value at and beyond the maximum.
        {-2, 100, 0.01f, 1, 0, 1},
        {-2, 100, 0.01f, 1, 35, 1},
        {-2, 100, 0.01f, 1, 38, 0.93609f},
        {-2, 100, 0.01f, 1, 50, 0.67373f},
        {-2, 100, 0.01f, 1, 100, 0.01f},
        {-2, 100, 0.01f, 1, 500, 0.01f},
        // A positive minimum distance: closer than it is the loudest, not a
        // logarithm of a negative.
        {5, 20, 0.01f, 1, 2, 1},
        {5, 20, 0.01f, 1, 5, 1},
        {5, 20, 0.01f, 0.8f, 11, 0.8f},
        {5, 20, 0.01f, 0.8f, 12.5f, 0.69315f},
        // Values clamp at both ends.
        {0, 100, 0.2f, 0.5f, 1, 0.5f},
        {0, 100, 0.2f, 0.5f, 90, 0.2f},
    };
    for (const Row& row : rows) {
        SoundDeviceSettings& settings = sound.settings.device();
        settings.atten_min_sound_distance = row.min_distance;
        settings.atten_max_sound_distance = row.max_distance;
        settings.atten_min_sound_value = row.min_value;
        settings.atten_max_sound_value = row.max_value;
        // The listener is at the origin here, so the Z coordinate is the distance.
        EXPECT_NEAR(sound.device.attenuated_volume(Vector3{0, 0, row.distance}), row.factor, 1e-4f)
            << row.min_distance << ".." << row.max_distance << " at " << row.distance;
    }
    EXPECT_TRUE(sound.log.texts_with(kSeverityError).empty());
}

TEST_F(SoundDeviceTest, AttenuationRefusesAnEmptyDistanceRange) {
    SoundDeviceSettings& settings = sound.settings.device();
    // A maximum equal to or below the minimum would make the divisor zero or negative. The sound
    // then keeps full volume at any distance.
    for (const float max_distance : {10.0f, 5.0f}) {
        settings.atten_min_sound_distance = 10.0f;
        settings.atten_max_sound_distance = max_distance;
        EXPECT_FLOAT_EQ(sound.device.attenuated_volume(Vector3{0, 0, 50}), 1.0f);
        EXPECT_FLOAT_EQ(sound.device.attenuated_volume(Vector3{0, 0, 0}), 1.0f);
    }
    // Four calls met the bad range but just one error is logged; attenuation is asked for often
    // and would otherwise flood the log.
    EXPECT_EQ(sound.log.texts_with(kSeverityError).size(), 1u);

    // The range is valid again, and at 99 the formula would give 0.01. The 1.0 therefore comes
    // from the switch alone.
    settings.use_soft_3d_attenuation = false;
    settings.atten_max_sound_distance = 100.0f;
    EXPECT_FLOAT_EQ(sound.device.attenuated_volume(Vector3{0, 0, 99}), 1.0f);
}

TEST_F(GlobalSoundsTest, NamedSoundIsRefusedTwiceUnlessDuplicatesAllowed) {
    add(kSoundMusic, "theme");
    EXPECT_EQ(device().create_global_sound("theme", kSoundMusic, "theme", 0), nullptr);
    EXPECT_EQ(sound.log.count("Global sound [theme] already exist"), 1u);

    // With flag 8, or on another channel, the name is not checked.
    device().create_global_sound("theme", kSoundMusic, "theme", 8);
    device().create_global_sound("theme", kSoundAmbient, "theme", 0);
    EXPECT_EQ(sound.log.count("Global sound [theme] already exist"), 1u);

    // A lookup gives the index in the channel's list, or -1 for no match or no such channel. Names
    // are compared with case.
    EXPECT_EQ(device().find_global_sound(kSoundMusic, "theme"), 0);
    EXPECT_EQ(device().find_global_sound(kSoundMusic, "Theme"), -1);
    EXPECT_EQ(device().find_global_sound(kSoundMaster, "theme"), -1);
}

TEST_F(GlobalSoundsTest, DeletingStopsReleasesAndMovesTheLastIntoPlace) {
    add(kSoundEffect, "a");
    add(kSoundEffect, "b", true);
    add(kSoundEffect, "c");

    // A playing sound is stopped with its event first, then released, then deleted, so its handler
    // runs on a complete object. Afterwards "c" is at index 1 instead of 2: an index must not be
    // kept across a deletion.
    ASSERT_TRUE(device().delete_global_sound(kSoundEffect, 1, "b"));
    EXPECT_EQ(calls, (Calls{"b: stop with onStop", "b: release", "b: deleted"}));
    EXPECT_EQ(names(kSoundEffect), (Calls{"a", "c"}));

    // After the deletion the list has two entries, so 2 is just past its end. The name argument is
    // used for the message here.
    EXPECT_FALSE(device().delete_global_sound(kSoundEffect, -1, "x"));
    EXPECT_FALSE(device().delete_global_sound(kSoundEffect, 2, "x"));
    EXPECT_EQ(sound.log.count("Can't find global sound [x]: Sound Delete failed"), 2u);
}

TEST_F(GlobalSoundsTest, SoundCannotDeleteItselfFromItsHandler) {
    ListedSound* looped = add(kSoundAmbient, "wind", true);
    bool refused = false;
    // The handler runs inside the outer deletion. If this inner call went through, the sound would
    // be freed while the outer one still uses it; so it is refused and the outer one finishes.
    looped->on_stop = [&] { refused = !device().delete_global_sound(kSoundAmbient, 0, "wind"); };

    ASSERT_TRUE(device().delete_global_sound(kSoundAmbient, 0, "wind"));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(sound.log.contains("Global Sound [wind] try to delete self from our event handler"));
    EXPECT_EQ(calls.back(), "wind: deleted");
    EXPECT_TRUE(device().global_sounds(kSoundAmbient).empty());
}

TEST_F(GlobalSoundsTest, DeletingByNameAndByObject) {
    add(kSoundVoice, "line");
    add(kSoundVoice, "other");
    add(kSoundVoice, "line");
    // Removes all matches in the channel, not only the first. The last argument decides whether
    // finding none is an error: with true it logs and returns false, with false it returns true
    // quietly.
    ASSERT_TRUE(device().delete_global_sounds_by_name("line", kSoundVoice, true));
    EXPECT_EQ(names(kSoundVoice), Calls{"other"});

    EXPECT_TRUE(device().delete_global_sounds_by_name("line", kSoundVoice, false));
    EXPECT_FALSE(device().delete_global_sounds_by_name("line", kSoundVoice, true));
    EXPECT_EQ(sound.log.count("Can't find global sound [line]: Sound Delete failed"), 1u);

    // Only the Ambient list is searched for an object.
    ListedSound* ambient = add(kSoundAmbient, "track");
    ListedSound* effect = add(kSoundEffect, "track");
    // Refused although the object is listed and has the same name as the ambient one, so the
    // pointer and not the name decides.
    EXPECT_FALSE(device().delete_global_sound_object(effect));
    EXPECT_TRUE(device().delete_global_sound_object(ambient));
    EXPECT_TRUE(device().global_sounds(kSoundAmbient).empty());
    EXPECT_EQ(names(kSoundEffect), Calls{"track"});
}

TEST_F(GlobalSoundsTest, UpdateRunsEverySoundThenDeletesTheReleased) {
    ListedSound* effect = add(kSoundEffect, "e");
    add(kSoundMusic, "m");
    sound.advance(2.5);

    ASSERT_TRUE(sound.update());
    // Each sound gets both calls before the next sound's turn, simulate_late before simulate, and
    // the channels go in order.
    EXPECT_EQ(calls, (Calls{"e: simulate_late 0 at 2.500000", "e: simulate 2 at 2.500000",
                            "m: simulate_late 0 at 2.500000", "m: simulate 2 at 2.500000"}));

    // A released sound inside its own handler is skipped, not retried forever.
    calls.clear();
    // A released sound can't be deleted while its handler runs, so it stays listed until an update
    // finds the flag cleared. The update itself still succeeds.
    effect->flags |= Sound::kReleased | Sound::kInHandler;
    ASSERT_TRUE(sound.update());
    EXPECT_EQ(names(kSoundEffect), Calls{"e"});

    effect->flags &= ~Sound::kInHandler;
    calls.clear();
    // Deletes the sound, so effect must not be used from here on.
    ASSERT_TRUE(sound.update());
    EXPECT_TRUE(device().global_sounds(kSoundEffect).empty());
    EXPECT_EQ(calls.back(), "e: deleted");
    EXPECT_EQ(names(kSoundMusic), Calls{"m"});
}

TEST_F(GlobalSoundsTest, RefreshReappliesEveryListedVolume) {
    add(kSoundEffect, "a");
    ListedSound* failing = add(kSoundMusic, "b");
    EXPECT_TRUE(device().refresh_volumes());
    // One failure makes the result false, but "a" still got its call in both rounds.
    failing->refresh_result = false;
    EXPECT_FALSE(device().refresh_volumes());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "a: refresh_volume"), 2);
}

TEST_F(GlobalSoundsTest, ReleaseRunsQueuedCallsBetweenStopsWithScriptsUnblocked) {
    ScriptSystem scripts;
    // Makes this script system the current one, so that the device works with its block state and
    // queue.
    ScopedInstance<ScriptSystem> installed(&scripts);
    scripts.set_disabled(true);

    Calls seen;
    ListedSound* first = add(kSoundAmbient, "first", true);
    ListedSound* second = add(kSoundAmbient, "second", true);
    add(kSoundMusic, "quiet");
    // The handlers capture locals by reference. That holds because the release below deletes the
    // sounds before the locals go.
    first->on_stop = [&] {
        seen.push_back(scripts.disabled() ? "blocked" : "open");
        ScriptEvent posted;
        posted.init1("on_first_stopped");
        scripts.engine().push_event(posted);
        seen.push_back("queued " + std::to_string(scripts.engine().queue().count()));
    };
    second->on_stop = [&] { seen.push_back("queued " + std::to_string(scripts.engine().queue().count())); };

    device().release_global_sounds();
    // The call queued by the first handler is gone when the second runs, so the queue was worked
    // off between the two stops. "open" shows that the block was lifted for the handlers, and the
    // check below shows it put back.
    EXPECT_EQ(seen, (Calls{"open", "queued 1", "queued 0"}));
    EXPECT_TRUE(scripts.disabled());
    for (int32_t c = 0; c < kSoundChannelCount; ++c) EXPECT_TRUE(device().global_sounds(c).empty());
    // A sound that was not playing has no stop event to run but is still released.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "quiet: release"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "first: deleted"), 1);
}

class GlobalSoundCreationTest : public SoundContentTest {
protected:
    void SetUp() override {
        SoundContentTest::SetUp();
        add_sine(kSoundMusic, "theme", 2, 44100, 0.5);
        add_sine(kSoundEffect, "beep", 1, 22050, 0.5);
        ASSERT_TRUE(build());
    }
    // The device goes first, so that no sound is left using the content when that is torn down.
    void TearDown() override {
        sound.release();
        SoundContentTest::TearDown();
    }

    SoundDeviceFixture sound;
};

TEST_F(GlobalSoundCreationTest, UnnamedSoundsAreNumberedAndListedSoundsTakeNoSlot) {
    SoundDevice& device = sound.device;
    Sound* first = device.create_global_sound(nullptr, kSoundMusic, "theme", 0);
    Sound* second = device.create_global_sound(nullptr, kSoundMusic, "theme", 0);
    ASSERT_TRUE(first && second);
    // Sounds without a name get one from the channel's name and a running number of eight digits,
    // so two of the same resource do not clash.
    EXPECT_STREQ(first->own_name.c_str(), "AUTO-music-00000001");
    EXPECT_STREQ(second->own_name.c_str(), "AUTO-music-00000002");
    EXPECT_EQ(device.global_sounds(kSoundMusic), (std::vector<Sound*>{first, second}));
    // A handle word of 0 means that the object has no repository slot; a listed sound is held by
    // the device's list instead.
    EXPECT_EQ(GameObject::get_handle_word(first), 0u);

    // Not listed: the sound is the caller's and has a repository slot; the
    // next object registers as usual.
    Sound* own = device.create_global_sound("own", kSoundEffect, "beep", 4 | 1);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(GameObject::get_handle_word(own), 0u);
    EXPECT_TRUE(device.global_sounds(kSoundEffect).empty());
    // The device does not know this sound, so the caller has to release it before deleting it.
    own->release();
    delete own;

    // A missing resource leaves the repository as it was.
    EXPECT_EQ(device.create_global_sound("lost", kSoundEffect, "missing", 0), nullptr);
    Sound* after = device.create_global_sound("after", kSoundEffect, "beep", 4);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(GameObject::get_handle_word(after), 0u);
    after->release();
    delete after;

    EXPECT_EQ(device.create_global_sound("x", kSoundEffect, "", 0), nullptr);
}

TEST_F(GlobalSoundCreationTest, AliasTextFindsTheFirstChannelNamingIt) {
    // Set by the lookup to the channel where the name was found. Starting from -1 shows that it
    // was really written.
    int32_t channel = -1;
    SoundAlias* alias = sound.device.resolve_alias_text("beep", channel);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(channel, kSoundEffect);
    EXPECT_STREQ(alias->resource_name.c_str(), "beep");
    alias = sound.device.resolve_alias_text("theme", channel);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(channel, kSoundMusic);
    EXPECT_EQ(sound.device.resolve_alias_text("nothing", channel), nullptr);

    // The new sound is neither listed nor registered, so it has no owner until the append below
    // hands it to the device, which deletes it on release.
    Sound* made = sound.device.create_alias_sound(*alias, "AUTO", false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GameObject::get_handle_word(made), 0u);
    ASSERT_TRUE(sound.device.append_global_sound(channel, made));
}
