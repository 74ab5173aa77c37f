// The scene's sound rows holding the sound device's real sounds, through the
// game's scene services.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save/scene_loading.h"
#include "app/services/game_scene_services.h"
#include "core/animation/model_morph.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "support/sound_content.h"
#include "support/sound_device_fixture.h"
#include "support/stream_bytes.h"
#include "support/world_doubles.h"

namespace {

// A half-second voice "hello" and a second of wind, a sound device on the
// test clock and a scene "room" made with the game's scene services.
class GameSceneSoundPlaybackTest : public SoundContentTest {
protected:
    // Both sounds must be added before build(), and the device is made before the scene whose
    // sounds will play on it.
    void SetUp() override {
        SoundContentTest::SetUp();
        add_sine(kSoundVoice, "hello", 1, 22050, 0.5);
        add_sine(kSoundAmbient, "wind", 2, 44100, 1.0);
        ASSERT_TRUE(build());
        sound.emplace();
        scene = std::make_unique<Scene>("room");
    }
    void TearDown() override {
        // If build() fails, SetUp stops early and there is no scene, yet TearDown still runs. The
        // scene goes before the sound device because its sounds may still be using it.
        if (scene) scene->release();
        scene.reset();
        sound.reset();
        SoundContentTest::TearDown();
    }

    // Goes through the installed instance, the same way other code reaches the services, so the
    // tests also cover the installation below.
    SceneServices& services() { return scene_services(); }

    std::optional<SoundDeviceFixture> sound;
    std::unique_ptr<Scene> scene;
    CallList calls;

private:
    RenderCore render_;
    // Declared after render_, whose address it takes, and therefore withdrawn before render_ is
    // destroyed.
    ScopedInstance<RenderCore> installed_render_{&render_};
    ScopedInstance<SceneServices> installed_services_{&game_scene_services()};
};

TEST_F(GameSceneSoundPlaybackTest, ASceneSoundHoldsABufferOnlyWhilePlayingAndKnowsItsLength) {
    Sound* line = scene->add_sound(kSoundVoice, "line", "hello", 0);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->get_name(), "line");
    EXPECT_EQ(line->get_subtype(), kSoundVoice);

    EXPECT_FALSE(services().sound_has_buffer(*line));
    // The length is asked for before the first play, while there is no buffer: it has to be known
    // without one. The voice was made 0.5 seconds long, and a millisecond of difference is
    // allowed.
    EXPECT_NEAR(services().sound_length(*line), 0.5f, 0.001f);
    ASSERT_TRUE(services().play_sound(*line));
    EXPECT_TRUE(services().sound_has_buffer(*line));
    EXPECT_NE(services().sound_flags(*line) & Sound::kPlaying, 0u);

    // Stopping gives the buffer back at once and clears kPlaying, with no frame update in between.
    services().stop_sound(*line);
    EXPECT_FALSE(services().sound_has_buffer(*line));
    EXPECT_EQ(services().sound_flags(*line) & Sound::kPlaying, 0u);
}

TEST_F(GameSceneSoundPlaybackTest, AModelsVoicePlaysInTheVoiceRowWithItsRealLength) {
    RecordingModel speaker("hero", calls);
    // The voice is placed in the row of the speaker's scene, so the speaker needs one before add()
    // is called.
    speaker.scene = scene.get();
    MorphVoices& voices = scene_morph_voices();

    ASSERT_TRUE(voices.add(speaker, "hero.morph", "hello"));
    // find_sound gives an index into the row, so 0 here means the first place and not a failure.
    EXPECT_EQ(scene->find_sound(kSoundVoice, "hero.morph"), 0);
    ASSERT_TRUE(voices.play(speaker, "hero.morph"));
    EXPECT_TRUE(voices.is_playing(speaker, "hero.morph"));
    EXPECT_NEAR(voices.length(speaker, "hero.morph"), 0.5f, 0.001f);

    voices.stop(speaker, "hero.morph");
    // Stopping ends the playing but keeps the voice; it takes remove() to make exists() false.
    EXPECT_FALSE(voices.is_playing(speaker, "hero.morph"));
    EXPECT_TRUE(voices.remove(speaker, "hero.morph"));
    EXPECT_FALSE(voices.exists(speaker, "hero.morph"));
}

// A sound saved while it played comes back under its handle, inert: not
// pushed, holding no buffer, waiting to start again.
TEST_F(GameSceneSoundPlaybackTest, ASavedSceneSoundLoadsBackInertUnderItsHandle) {
    // The load further down has to make a new Sound, because the saved one is deleted first; the
    // factories are registered for that.
    register_save_object_factories();
    Sound* wind = scene->add_sound(kSoundAmbient, "gust", "wind", 0);
    ASSERT_NE(wind, nullptr);
    ASSERT_TRUE(wind->play(false, false));
    // The handle is taken while the sound is alive. After delete_sound the pointer is no longer
    // valid, but the handle value can still be looked up, and it has to lead to the newly loaded
    // object.
    const ObjectHandle handle(wind);
    MemoryStream stream;
    ASSERT_GT(sound->repository.save_object(stream, wind), 0);
    ASSERT_TRUE(scene->delete_sound("gust", kSoundAmbient));

    stream.set_position(0);
    ASSERT_GT(sound->repository.load_object(stream), 0);

    auto* loaded = dynamic_cast<Sound*>(object_from_handle(handle));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->get_name(), "gust");
    EXPECT_EQ(loaded->get_subtype(), kSoundAmbient);
    // Neither flag may come back from the save: the loaded sound is in no scene row and holds no
    // pushed resource. kRestored is what marks it instead.
    EXPECT_EQ(loaded->flags & (Sound::kConnected | Sound::kPushed), 0u);
    EXPECT_NE(loaded->flags & Sound::kRestored, 0u);
    EXPECT_FALSE(services().sound_has_buffer(*loaded));
    // The scene's row does not hold the loaded sound, so the test releases and deletes it itself.
    loaded->release();
    delete loaded;
}

// A sound whose alias is gone (here the record names another channel, which
// has no "wind") does not fail the load: it comes back as a silent dummy of
// its name and channel, and saves the same record again.
TEST_F(GameSceneSoundPlaybackTest, ASavedSoundWithoutItsAliasLoadsAsASilentDummy) {
    register_save_object_factories();
    Sound* wind = scene->add_sound(kSoundAmbient, "gust", "wind", 0);
    ASSERT_NE(wind, nullptr);
    const ObjectHandle handle(wind);
    MemoryStream stream;
    ASSERT_GT(sound->repository.save_object(stream, wind), 0);
    ASSERT_TRUE(scene->delete_sound("gust", kSoundAmbient));
    // The subtype field follows the type, scene and handle words.
    const int32_t other_channel = kSoundVoice;
    // Three words of four bytes come first, so the field starts at 3 * 4 = 12. Just these four
    // bytes are replaced, and the name "gust" and the alias "wind" stay as they were saved.
    stream.set_position(12);
    stream.write(&other_channel, 4);
    stream.set_position(0);
    // Drops what was logged so far, so that the count of 1 below belongs to the load alone.
    sound->log.logger().clear();

    // The result equals the size of the stream: the whole record is consumed even when a dummy is
    // made, so whatever followed it would still be read from the right place.
    ASSERT_EQ(sound->repository.load_object(stream), stream.size());
    EXPECT_EQ(sound->log.count("Can't create new sound instance [wind] for loading. Create dummy"), 1u);
    auto* dummy = dynamic_cast<Sound*>(object_from_handle(handle));
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->alias(), nullptr);
    EXPECT_STREQ(dummy->get_name(), "gust");
    // The dummy has no alias object but keeps the alias name from the record, which lets a later
    // save write it out again.
    EXPECT_STREQ(dummy->name().c_str(), "wind");
    EXPECT_EQ(dummy->get_subtype(), kSoundVoice);

    MemoryStream first;
    ASSERT_GT(sound->repository.save_object(first, dummy), 0);
    // The first dummy has to go before its record is loaded, since the next one comes back under
    // the same handle.
    dummy->release();
    delete dummy;
    first.set_position(0);
    ASSERT_EQ(sound->repository.load_object(first), first.size());
    dummy = dynamic_cast<Sound*>(object_from_handle(handle));
    ASSERT_NE(dummy, nullptr);
    MemoryStream again;
    ASSERT_GT(sound->repository.save_object(again, dummy), 0);
    // Compares the saves of two dummies, the second loaded from the first one's record, so nothing
    // is lost or added on the way.
    EXPECT_EQ(bytes_of(again), bytes_of(first));
    EXPECT_FALSE(dummy->play(false, false));
    dummy->release();
    delete dummy;
}

// Unlike a valid channel that lacks the alias, a channel number that does not exist makes the load
// fail: the result is negative and no object is left under the handle.
TEST_F(GameSceneSoundPlaybackTest, ASavedSoundOfNoChannelIsRefused) {
    register_save_object_factories();
    MemoryStream stream;
    Sound* wind = scene->add_sound(kSoundAmbient, "gust", "wind", 0);
    ASSERT_NE(wind, nullptr);
    const ObjectHandle handle(wind);
    ASSERT_GT(sound->repository.save_object(stream, wind), 0);
    ASSERT_TRUE(scene->delete_sound("gust", kSoundAmbient));
    // The subtype field follows the type, scene and handle words.
    const int32_t bad_channel = 5;
    stream.set_position(12);
    stream.write(&bad_channel, 4);
    stream.set_position(0);
    sound->log.logger().clear();

    EXPECT_LT(sound->repository.load_object(stream), 0);
    EXPECT_EQ(object_from_handle(handle), nullptr);
    EXPECT_TRUE(sound->log.contains("Can't create sound [wind] of channel [5] for loading"));
}

}  // namespace
