/*
 * Drives the sound classes exported to Lua by running script code and comparing the answers as
 * text. The first fixture gives scripts a "door" sound that has no alias and a plain device, which
 * is enough for names, events, volumes and refusals. The second adds a packaged "beep" and a
 * device on a test clock, so that global sounds really play, end and are deleted. In both,
 * registrations and package content have to be in place before the script state is started.
 * Scripts hold handles that may outlive their sounds, so several tests check what a handle answers
 * after its sound is gone.
 */
#include "core/sound/script_sound.h"

#include <gtest/gtest.h>

#include <luabind/luabind.hpp>
#include <luabind/std_shared_ptr_converter.hpp>
#include <memory>

#include "core/script/blender.h"
#include "core/sound/sound.h"
#include "core/sound/sound_buffer.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "support/script_content.h"
#include "support/sound_content.h"
#include "support/sound_device_fixture.h"

namespace script_sound_test {

// The sound the scripts reach as the global "door"; a sound of no alias.
std::shared_ptr<SoundScript> g_door;

// Reads g_door when it is called, so the pointer must be set before the script state starts.
void register_door(lua_State* state) {
    luabind::globals(state)["door"] = g_door;
}

class ScriptSoundTest : public ScriptContentTest {
protected:
    void SetUp() override {
        // The base is set up first, then the door's script object is published and the
        // registrations are added; the tests call start() only after that.
        ScriptContentTest::SetUp();
        g_door = door->shared_script();
        add_sound_script_registration();
        add_blender_script_registration();
        add_script_api_registration(kApiTrigger, &register_door);
    }
    void TearDown() override {
        // g_door is released after the base teardown, so the script object stays alive while the
        // base cleans up. The sound itself lives until the fixture's members are destroyed.
        ScriptContentTest::TearDown();
        g_door.reset();
    }

    std::string eval(const std::string& expression) {
        // The value goes through a global because run() reports only success. A script error gives
        // "<error>", which no test expects, so it shows up as a mismatch; a nil value reads back
        // as "nil".
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }

    SoundDevice device;
    ScopedInstance<SoundDevice> installed_device{&device};
    // Declared last and therefore destroyed first, while the device is still installed.
    std::unique_ptr<Sound> door = std::make_unique<Sound>(nullptr, "door", false, false);
};

TEST_F(ScriptSoundTest, ClassesAnswerTheirNames) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(eval("soundManager:classof()"), "SoundManager");
    EXPECT_EQ(eval("door:classof()"), "Sound");
    EXPECT_EQ(eval("door:name()"), "door");
    EXPECT_EQ(eval("door.blend:classof()"), "Blender");
    // The values are part of what scripts see, as they may pass plain numbers. They skip 5: Music
    // is 4 and Master is 6, and the volume test relies on 5 being refused.
    const struct {
        const char* name;
        const char* value;
    } channels[] = {{"Effect", "0"},      {"Voice", "1"}, {"Ambient", "2"},
                    {"AmbientLoop", "3"}, {"Music", "4"}, {"Master", "6"}};
    for (const auto& channel : channels)
        EXPECT_EQ(eval(std::string("SoundManager.") + channel.name), channel.value) << channel.name;
}

TEST_F(ScriptSoundTest, EventsAreSetOnceAndOutOfRangeAnswersNothing) {
    ASSERT_TRUE(start(""));
    // An event not yet set answers the same empty string as an index out of range, so a script
    // can't tell the two apart by getEvent alone.
    EXPECT_EQ(eval("door:getEvent(14)"), "");
    EXPECT_EQ(eval("door:setEvent(13, 'opened')"), "true");
    EXPECT_EQ(eval("door:getEvent(13)"), "opened");
    // A slot takes one assignment. The second is refused and logged with both names, the new one
    // first and then the one kept.
    EXPECT_EQ(eval("door:setEvent(13, 'again')"), "false");
    EXPECT_TRUE(log.contains(
        "Can't set event class SoundScript::[door].onPlay = [again]: Already assigned to [opened]"));
    // 24 and -1 are refused by setEvent with false and by getEvent with an empty string; neither
    // raises a script error.
    EXPECT_EQ(eval("door:setEvent(24, 'x')"), "false");
    EXPECT_EQ(eval("door:setEvent(-1, 'x')"), "false");
    EXPECT_EQ(eval("door:getEvent(24)"), "");
    EXPECT_EQ(eval("door:getEvent(-1)"), "");
}

TEST_F(ScriptSoundTest, FreqAlwaysAnswersFalse) {
    ASSERT_TRUE(start(""));
    const float volume = door->volume;
    // The call is accepted without a log line and changes nothing, so the volume read before it
    // must still match exactly.
    EXPECT_EQ(eval("door:freq(2)"), "false");
    EXPECT_EQ(door->volume, volume);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ScriptSoundTest, ADeletedSoundsHandleLogsAndAnswersNothing) {
    // The script keeps its own references to the sound and to its blender, so both handles survive
    // the release of the C++ side.
    ASSERT_TRUE(start("kept = door\nkept_blend = door.blend"));
    // Drops the test's reference to the script object, then the next line deletes the sound. The
    // handles in the script's globals are still reachable, so the collection that follows can't
    // remove them.
    g_door.reset();
    door.reset();
    run("collectgarbage()");
    // Calls that need the sound answer false, 0 or an empty string according to their result type.
    // classof still answers "Sound", as it doesn't depend on the sound being alive.
    const struct {
        const char* call;
        const char* answer;
    } calls[] = {
        {"kept:play()", "false"},  {"kept:stop()", "false"},    {"kept:volume(50)", "false"},
        {"kept:duration()", "0"},  {"kept:name()", ""},         {"kept:setEvent(13, 'x')", "false"},
        {"kept:getEvent(13)", ""}, {"kept:classof()", "Sound"}, {"kept_blend:enabled()", "false"},
    };
    for (const auto& call : calls) EXPECT_EQ(eval(call.call), call.answer) << call.call;
    EXPECT_TRUE(log.contains("Can't call Sound:play(): its sound was deleted"));
    EXPECT_TRUE(log.contains("Can't call Sound:name(): its sound was deleted"));
}

TEST_F(ScriptSoundTest, ScriptVolumesTakeChannelsAndTheMaster) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(run("soundManager:set_volume(SoundManager.Master, 50)"));
    // Scripts use percent and the device uses a fraction of 1, so 50 is stored as 0.5 and reads
    // back as 50.
    EXPECT_FLOAT_EQ(device.volume_settings().level, 0.5f);
    ASSERT_TRUE(run("soundManager:set_volume(SoundManager.Music, 25)"));
    EXPECT_FLOAT_EQ(device.volume_settings().channels[kSoundMusic].level, 0.25f);
    EXPECT_EQ(eval("soundManager:get_volume(SoundManager.Master)"), "50");
    EXPECT_EQ(eval("soundManager:get_volume(4)"), "25");
    EXPECT_TRUE(log.texts().empty());

    for (int32_t channel : {5, 7, -1}) {
        // Cleared for each channel, so the count of 2 below is one line from the get and one from
        // the set.
        log.logger().clear();
        EXPECT_EQ(eval("soundManager:get_volume(" + std::to_string(channel) + ")"), "0") << channel;
        EXPECT_TRUE(log.contains("Use valid sound channel")) << channel;
        ASSERT_TRUE(run("soundManager:set_volume(" + std::to_string(channel) + ", 10)"));
        EXPECT_EQ(log.count("Use valid sound channel"), 2u) << channel;
    }
    // The refused sets of 10 must not have reached the master, which keeps the 0.5 set at the
    // start.
    EXPECT_FLOAT_EQ(device.volume_settings().level, 0.5f);
}

TEST_F(ScriptSoundTest, ChannelsOutsideTheFiveAreRefused) {
    ASSERT_TRUE(start(""));
    // The answer follows the call's result type: false for tests and deletes, nil for sounds, 0
    // for the count. Number 6, the master in the volume calls, is not a channel that can hold
    // sounds, so create refuses it as well.
    const struct {
        const char* call;
        const char* answer;
    } calls[] = {
        {"soundManager:test(5, 'a')", "false"},
        {"soundManager:get(-1, 'a')", "nil"},
        {"soundManager:create(6, 'a', 'b')", "nil"},
        {"soundManager:delete(9, 'a')", "false"},
        {"soundManager:getCount(5)", "0"},
        {"soundManager:getByIndex(5, 0)", "nil"},
        {"soundManager:gTest(5, 'a')", "false"},
        {"soundManager:gGet(5, 'a')", "nil"},
        {"soundManager:gCreate(5, 'a', 'b')", "nil"},
        {"soundManager:gDelete(5, 'a')", "false"},
        {"soundManager:gPlay(-2, 'a', 'b')", "nil"},
    };
    for (const auto& call : calls) {
        log.logger().clear();
        EXPECT_EQ(eval(call.call), call.answer) << call.call;
        // The whole log is compared, so the channel check must end the call: a further complaint
        // about the names would fail here.
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Use valid sound channel"}) << call.call;
    }
}

TEST_F(ScriptSoundTest, CreateRefusesEmptyNames) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(eval("soundManager:create(SoundManager.Voice, '', 'hello')"), "nil");
    EXPECT_TRUE(log.contains("Can't create sound on channel [voice]: sound object name is EMPTY!!!"));
    // Arguments left out are no script error; they count as empty names and the call answers nil.
    // With 'hi' alone the object name passes and the missing resource name is the one logged.
    EXPECT_EQ(eval("soundManager:create(SoundManager.Voice)"), "nil");
    EXPECT_EQ(eval("soundManager:create(SoundManager.Voice, 'hi')"), "nil");
    EXPECT_TRUE(log.contains("Can't create sound [hi] on channel [voice]: ogg resource name is EMPTY!!!"));
}

// The scripts with a sound device on the test clock and a half-second mono
// 22050 Hz "beep" among the effects.
class ScriptSoundDeviceTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        // The package is written before the script starts, and Plain storage is chosen for its one
        // sound.
        PackageWriter::Package& package = writer.package("[sounds_#.bin]").mask("x.ogg >> x");
        writer.add(package, 0, sound_folder_name(kSoundEffect), "beep", sine_ogg(1, 22050, 0.5),
                   PackageWriter::Storage::Plain);
        add_sound_script_registration();
        add_blender_script_registration();
    }

    bool start_sounds(const std::string& code) {
        const bool started = start(code);
        // Drops the lines logged while starting, so the tests see only what their own calls cause.
        // This is the device fixture's log, not the one the first fixture's tests read.
        sound.log.logger().clear();
        return started;
    }

    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }

    Sound* global_sound(int32_t channel, const char* name) {
        const int32_t index = sound.device.find_global_sound(channel, name);
        // The pointer belongs to the device and is good only until the sound is deleted, so look
        // it up again after playing on.
        return index >= 0 ? sound.device.global_sounds(channel)[index] : nullptr;
    }

    // Runs the streaming pass and the device's update after the seconds.
    void play_on(double seconds) {
        // The clock moves first, so that both the streaming pass and the update work with the new
        // time.
        sound.advance(seconds);
        sound.stream_pass();
        sound.update();
    }

    SoundDeviceFixture sound;
};

TEST_F(ScriptSoundDeviceTest, GPlayPlaysOnceAndTheDeviceDeletesTheSoundAfterItsEnd) {
    ASSERT_TRUE(start_sounds("function beep_stopped(s) stopped = s:name() end"));
    ASSERT_TRUE(run("s = soundManager:gPlay(SoundManager.Effect, 'b', 'beep')"));
    EXPECT_EQ(eval("s:name()"), "b");
    // Setting the event after gPlay is still in time, because the clock stands until play_on moves
    // it.
    EXPECT_EQ(eval("s:setEvent(14, 'beep_stopped')"), "true");
    Sound* made = global_sound(kSoundEffect, "b");
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->thread(), nullptr);
    // A reference into the sound's thread, so it may be used only before the sound ends and is
    // deleted below.
    const SoundBuffer& buffer = made->thread()->buffer;
    EXPECT_FALSE(buffer.streaming());
    ASSERT_TRUE(buffer.buffer);
    // Half a second of mono at 22050 Hz is 11025 frames of two bytes, so the buffer holds the
    // whole sound and needs no streaming.
    EXPECT_EQ(buffer.buffer->size(), 22050u);
    EXPECT_EQ(buffer.buffer->volume(), -1058);

    EXPECT_EQ(eval("s:play()"), "false");
    EXPECT_TRUE(sound.log.contains("Can't play sound [b]: This sound in AUTORELEASE mode"));
    EXPECT_EQ(eval("soundManager:gTest(SoundManager.Effect, 'b')"), "true");

    play_on(0.25);
    EXPECT_EQ(global("stopped"), "nil");
    // Together with the first 0.25 s the clock reaches 0.40, 0.55 and 0.70 s. The sound's end at
    // 0.5 s falls in the second step, and the third leaves one more update for its deletion.
    for (int frame = 0; frame < 3; ++frame) play_on(0.15);
    // The handler got the name from s:name(), so the stop event runs while the sound still exists
    // and the deletion comes after it.
    EXPECT_EQ(global("stopped"), "b");
    EXPECT_EQ(global_sound(kSoundEffect, "b"), nullptr);
    EXPECT_EQ(eval("soundManager:gGet(SoundManager.Effect, 'b')"), "nil");
    EXPECT_TRUE(sound.log.contains("Can't get sound with name [b]: Not Found"));
    // The script's handle outlived its sound.
    EXPECT_EQ(eval("s:name()"), "");
    EXPECT_TRUE(sound.log.contains("Can't call Sound:name(): its sound was deleted"));
}

TEST_F(ScriptSoundDeviceTest, TheScriptMasterReappliesPlayingSounds) {
    ASSERT_TRUE(start_sounds(""));
    ASSERT_TRUE(run("s = soundManager:gPlay(SoundManager.Effect, 'b', 'beep')"));
    Sound* made = global_sound(kSoundEffect, "b");
    ASSERT_TRUE(made && made->thread() && made->thread()->buffer.buffer);
    ASSERT_TRUE(run("soundManager:set_volume(SoundManager.Master, 50)"));
    // Halving the master lowers the playing buffer from the -1058 seen in the test above to -2058,
    // without the sound being restarted.
    EXPECT_EQ(made->thread()->buffer.buffer->volume(), -2058);
    EXPECT_EQ(eval("soundManager:get_volume(SoundManager.Master)"), "50");
    EXPECT_EQ(eval("soundManager:get_volume(5)"), "0");
    EXPECT_TRUE(sound.log.contains("Use valid sound channel"));
}

TEST_F(ScriptSoundDeviceTest, GlobalSoundsAreCreatedFoundAndDeleted) {
    ASSERT_TRUE(start_sounds(""));
    EXPECT_EQ(eval("soundManager:gCreate(SoundManager.Effect, 'quiet', 'beep'):name()"), "quiet");
    EXPECT_EQ(eval("soundManager:gGet(SoundManager.Effect, 'quiet'):name()"), "quiet");
    // Global names are kept per channel, so "quiet" among the effects is not found among the
    // voices.
    EXPECT_EQ(eval("soundManager:gTest(SoundManager.Voice, 'quiet')"), "false");
    EXPECT_EQ(eval("soundManager:gDelete(SoundManager.Effect, 'quiet')"), "true");
    EXPECT_EQ(eval("soundManager:gTest(SoundManager.Effect, 'quiet')"), "false");
    EXPECT_EQ(eval("soundManager:gDelete(SoundManager.Effect, 'missing')"), "false");
    EXPECT_TRUE(sound.log.contains("Can't find global sound [missing]: Sound Delete failed"));
}

TEST_F(ScriptSoundDeviceTest, ALongNameReachesTheGlobalSoundItMade) {
    // 200 characters, and one that differs only past the 127 a sound keeps.
    ASSERT_TRUE(
        start_sounds("name = string.rep('q', 150) .. string.rep('a', 50)\n"
                     "same = string.rep('q', 150) .. string.rep('b', 50)\n"));
    // Both names start with 150 times q, so cutting them to 127 characters makes them the same
    // name.
    const std::string kept(127, 'q');
    EXPECT_EQ(eval("soundManager:gCreate(SoundManager.Effect, name, 'beep'):name()"), kept);
    // The clash is found on the cut name, while the log shows the full 200 characters the script
    // passed.
    EXPECT_EQ(eval("soundManager:gCreate(SoundManager.Effect, same, 'beep')"), "nil");
    EXPECT_TRUE(sound.log.contains("Global sound [" + std::string(150, 'q') + std::string(50, 'b') +
                                   "] already exist"));
    EXPECT_EQ(sound.device.global_sounds(kSoundEffect).size(), 1u);
    EXPECT_EQ(eval("soundManager:gGet(SoundManager.Effect, same):name()"), kept);
    EXPECT_EQ(eval("soundManager:gTest(SoundManager.Effect, same)"), "true");
    // Lookup cuts the name and then wants an exact match: 126 times q is only a prefix of the
    // stored name and finds nothing.
    EXPECT_EQ(eval("soundManager:gTest(SoundManager.Effect, string.rep('q', 126))"), "false");
    EXPECT_EQ(eval("soundManager:gDelete(SoundManager.Effect, same)"), "true");
    EXPECT_EQ(eval("soundManager:gTest(SoundManager.Effect, name)"), "false");
    // Deleting through the other long name removed the sound, so the name is free to be created
    // again.
    EXPECT_EQ(eval("soundManager:gCreate(SoundManager.Effect, name, 'beep'):name()"), kept);
}

}  // namespace script_sound_test
