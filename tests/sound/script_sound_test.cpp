#include "core/sound/script_sound.h"

#include <gtest/gtest.h>

#include <luabind/luabind.hpp>
#include <luabind/std_shared_ptr_converter.hpp>
#include <memory>

#include "core/script/blender.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "support/script_content.h"

namespace script_sound_test {

// The sound the scripts reach as the global "door"; a sound of no alias.
std::shared_ptr<SoundScript> g_door;

void register_door(lua_State* state) {
    luabind::globals(state)["door"] = g_door;
}

class ScriptSoundTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        g_door = door->shared_script();
        add_sound_script_registration();
        add_blender_script_registration();
        add_script_api_registration(kApiTrigger, &register_door);
    }
    void TearDown() override {
        ScriptContentTest::TearDown();
        g_door.reset();
    }

    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }

    SoundDevice device;
    ScopedInstance<SoundDevice> installed_device{&device};
    std::unique_ptr<Sound> door = std::make_unique<Sound>(nullptr, "door", false, false);
};

TEST_F(ScriptSoundTest, ClassesAnswerTheirNames) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(eval("soundManager:classof()"), "SoundManager");
    EXPECT_EQ(eval("door:classof()"), "Sound");
    EXPECT_EQ(eval("door:name()"), "door");
    EXPECT_EQ(eval("door.blend:classof()"), "Blender");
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
    EXPECT_EQ(eval("door:getEvent(14)"), "");
    EXPECT_EQ(eval("door:setEvent(13, 'opened')"), "true");
    EXPECT_EQ(eval("door:getEvent(13)"), "opened");
    EXPECT_EQ(eval("door:setEvent(13, 'again')"), "false");
    EXPECT_TRUE(log.contains(
        "Can't set event class SoundScript::[door].onPlay = [again]: Already assigned to [opened]"));
    EXPECT_EQ(eval("door:setEvent(24, 'x')"), "false");
    EXPECT_EQ(eval("door:setEvent(-1, 'x')"), "false");
    EXPECT_EQ(eval("door:getEvent(24)"), "");
    EXPECT_EQ(eval("door:getEvent(-1)"), "");
}

TEST_F(ScriptSoundTest, FreqAlwaysAnswersFalse) {
    ASSERT_TRUE(start(""));
    const float volume = door->volume;
    EXPECT_EQ(eval("door:freq(2)"), "false");
    EXPECT_EQ(door->volume, volume);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ScriptSoundTest, ADeletedSoundsHandleLogsAndAnswersNothing) {
    ASSERT_TRUE(start("kept = door\nkept_blend = door.blend"));
    g_door.reset();
    door.reset();
    run("collectgarbage()");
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
    EXPECT_FLOAT_EQ(device.volume_settings().level, 0.5f);
    ASSERT_TRUE(run("soundManager:set_volume(SoundManager.Music, 25)"));
    EXPECT_FLOAT_EQ(device.volume_settings().channels[kSoundMusic].level, 0.25f);
    EXPECT_EQ(eval("soundManager:get_volume(SoundManager.Master)"), "50");
    EXPECT_EQ(eval("soundManager:get_volume(4)"), "25");
    EXPECT_TRUE(log.texts().empty());

    for (int32_t channel : {5, 7, -1}) {
        log.logger().clear();
        EXPECT_EQ(eval("soundManager:get_volume(" + std::to_string(channel) + ")"), "0") << channel;
        EXPECT_TRUE(log.contains("Use valid sound channel")) << channel;
        ASSERT_TRUE(run("soundManager:set_volume(" + std::to_string(channel) + ", 10)"));
        EXPECT_EQ(log.count("Use valid sound channel"), 2u) << channel;
    }
    EXPECT_FLOAT_EQ(device.volume_settings().level, 0.5f);
}

TEST_F(ScriptSoundTest, ChannelsOutsideTheFiveAreRefused) {
    ASSERT_TRUE(start(""));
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
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Use valid sound channel"}) << call.call;
    }
}

TEST_F(ScriptSoundTest, CreateRefusesEmptyNames) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(eval("soundManager:create(SoundManager.Voice, '', 'hello')"), "nil");
    EXPECT_TRUE(log.contains("Can't create sound on channel [voice]: sound object name is EMPTY!!!"));
    EXPECT_EQ(eval("soundManager:create(SoundManager.Voice)"), "nil");
    EXPECT_EQ(eval("soundManager:create(SoundManager.Voice, 'hi')"), "nil");
    EXPECT_TRUE(log.contains("Can't create sound [hi] on channel [voice]: ogg resource name is EMPTY!!!"));
}

}  // namespace script_sound_test
