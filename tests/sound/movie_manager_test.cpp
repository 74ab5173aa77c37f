/*
 * Checks that the movie player puts a clip's pictures into a target texture, plays the sound that
 * goes with it and lets go of both when the clip ends or is stopped. The tests write short clips
 * of solid colours, start them with play() and move time on by hand through update(), so the
 * picture due at each step is known. A first update makes the texture and later ones draw into it.
 * Other tests cover a target that is released or destroyed during play, the installed player
 * instance and the game clock that drives it.
 */
#include "core/sound/movie_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/dx_file_texture_handler.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/texture_settings.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "movie_package/movie_package.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/video/video_clip.h"
#include "support/layer_log_capture.h"
#include "support/sound_content.h"
#include "support/sound_device_fixture.h"
#include "support/texture_doubles.h"
#include "support/texture_handler_fixture.h"

namespace {

using movie_package::Rgb;

constexpr uint32_t kClipWidth = 64;
constexpr uint32_t kClipHeight = 48;
// Ten frames a second: three frames make a clip of 0.3 s.
constexpr double kFrameSeconds = 0.1;
// Real milliseconds and not clip time. A wait ends when the decoder is ready, so the size matters
// only when decoding hangs.
constexpr int kDecodeWaitMs = 60000;

// Any two of the three colours differ in some channel by far more than the tolerance in shows(),
// so one frame cannot pass for another.
const Rgb kRed{220, 30, 30};
const Rgb kGreen{30, 200, 40};
const Rgb kBlue{40, 40, 210};

// Gives null both without a texture and for a texture of another kind. The kind is checked first
// because the cast below is valid only for a plain texture.
platform::Surface* top_surface(DXTextureHandler& handler) {
    platform::BaseTexture* texture = handler.texture();
    if (!texture || texture->resource_type() != platform::kResourceTexture) return nullptr;
    return static_cast<platform::Texture*>(texture)->level(0);
}

// Whether every pixel of the clip's area is the colour (within the codec's
// loss) and every byte of the rows' padding is still zero.
::testing::AssertionResult shows(DXTextureHandler& handler, const Rgb& colour) {
    platform::Surface* surface = top_surface(handler);
    if (!surface) return ::testing::AssertionFailure() << "no texture";
    const std::vector<uint8_t>& bytes = surface->bytes();
    // The bytes of a row that carry pixels: 64 * 4 = 256. Whatever the pitch adds is padding.
    const size_t row = kClipWidth * 4;
    for (uint32_t y = 0; y < kClipHeight; ++y) {
        // Rows are a pitch apart, not a width apart: with 12 bytes of padding row 2 starts at 2 *
        // 268 = 536.
        const uint8_t* line = bytes.data() + y * surface->pitch();
        for (uint32_t x = 0; x < kClipWidth; ++x) {
            const uint8_t* pixel = line + x * 4;
            // Pixels lie in memory as blue, green, red and a fourth byte that is not compared. A
            // channel may be off by up to 8.
            if (std::abs(pixel[0] - colour.b) > 8 || std::abs(pixel[1] - colour.g) > 8 ||
                std::abs(pixel[2] - colour.r) > 8) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(pixel[2])
                                                     << "," << int(pixel[1]) << "," << int(pixel[0]);
            }
        }
        // Runs from byte 256 to the pitch, so it does nothing when rows have no padding. A copy
        // that ignored the pitch would leave picture bytes here.
        for (size_t i = row; i < surface->pitch(); ++i) {
            if (line[i] != 0) return ::testing::AssertionFailure() << "padding of row " << y << " written";
        }
    }
    return ::testing::AssertionSuccess();
}

class MovieManagerTest : public TextureHandlerTest {
protected:
    void SetUp() override {
        TextureHandlerTest::SetUp();
        // The settings outlive a test, so the flag is saved here and restored in TearDown() for
        // the tests that follow.
        caching_ = texture_settings().enable_texture_caching;
    }
    void TearDown() override {
        texture_settings().enable_texture_caching = caching_;
        TextureHandlerTest::TearDown();
    }

    // A clip of solid frames in the movie folder.
    void write_clip(const std::string& name, const std::vector<Rgb>& colours) {
        movie_package::ClipDesc desc;
        desc.width = kClipWidth;
        desc.height = kClipHeight;
        desc.frames = movie_package::solid_frames(kClipWidth, kClipHeight, colours);
        // play() is given the bare name, and the clip is looked up as ".movie/default/<name>.ogv".
        std::filesystem::create_directories(os_path(".movie/default"));
        // A fatal check inside a helper leaves the helper and not the test, so after a failed
        // write the test goes on to its play().
        ASSERT_TRUE(movie_package::write_clip_file(os_path(".movie/default/" + name + ".ogv"), desc));
    }

    // One frame of the render core's update after the decoder has caught up.
    void frame(movie_manager_t& movies, double delta) {
        // Without a loaded clip there is nothing to wait for, and the update still runs.
        if (platform::VideoClip* clip = movies.video()) {
            // Waits for the time that the update is about to reach. Otherwise the picture shown
            // would depend on how fast the decoder happens to be.
            ASSERT_TRUE(clip->wait_decoded(movies.clip_time() + delta, kDecodeWaitMs));
        }
        movies.update(delta);
    }

    TimeSystem clocks;
    // Declared after the clocks, so they are uninstalled before they are destroyed.
    ScopedInstance<TimeSystem> installed_clocks{&clocks};

private:
    bool caching_ = false;
};

// A player that keeps the steps it was given.
class StepRecordingPlayer : public MoviePlayer {
public:
    bool play(const char*, DXTextureHandler*) override { return false; }
    void stop() override {}
    bool clip_loaded() const override { return false; }
    // Keeps the step instead of playing, so a test can compare both its size and the number of
    // calls.
    void update(double game_delta) override { steps.push_back(game_delta); }

    std::vector<double> steps;
};

// A movie test with a sound device on the test clock and sounds in the
// channels' folders of the content.
// The player keeps its target until it stops, so the target outlives the
// test's body and the clip stops before the graphics device goes.
class MovieTrackTest : public MovieManagerTest {
protected:
    void TearDown() override {
        // Stopping twice does no harm, so this is also right for a test that has already stopped
        // its clip.
        sound.device.movies().stop();
        MovieManagerTest::TearDown();
    }

    SoundDeviceFixture sound;
    SoundContent sounds;
    DXMovieTextureHandler screen{"screen"};
};

}  // namespace

TEST_F(MovieManagerTest, FramesGoIntoAPaddedTextureUntilTheClipEnds) {
    write_clip("intro", {kRed, kGreen, kBlue});
    make_device();
    // Set before the texture is made, since the pitch is fixed then: 256 + 12 = 268 bytes.
    platform::gfx_environment().set_texture_row_padding(12);
    texture_settings().enable_texture_caching = true;
    // A value of its own for the real clock, looked for in last_use_time once a picture has been
    // drawn.
    clocks.real_clock.time = 42.0;
    movie_manager_t movies;
    DXMovieTextureHandler screen("screen");

    ASSERT_TRUE(movies.play("intro", &screen));
    EXPECT_TRUE(screen.movie_playing);
    EXPECT_TRUE(movies.clip_loaded());
    EXPECT_TRUE(movies.clip_in_progress());
    EXPECT_EQ(screen.texture(), nullptr);

    // The first update only asks for the texture, of the clip's size.
    movies.update(kFrameSeconds);
    ASSERT_NE(top_surface(screen), nullptr);
    EXPECT_EQ(top_surface(screen)->width(), kClipWidth);
    EXPECT_EQ(top_surface(screen)->pitch(), kClipWidth * 4 + 12);
    // The step passed to the update that made the texture is not counted, so the clip starts from
    // its first picture.
    EXPECT_EQ(movies.clip_time(), 0.0);

    // A step of zero draws the picture at time 0 without moving on.
    frame(movies, 0.0);
    EXPECT_TRUE(shows(screen, kRed));
    EXPECT_EQ(screen.last_use_time, 42.0) << "a drawn movie texture is not aged out";
    frame(movies, kFrameSeconds);
    EXPECT_TRUE(shows(screen, kGreen));
    // Past the end: the last picture is shown once more, then the clip stops.
    frame(movies, 2 * kFrameSeconds + 0.05);
    EXPECT_TRUE(shows(screen, kBlue));
    // Ended but still loaded: the last picture stays in the texture until the next update stops
    // the clip and gives the texture back.
    EXPECT_FALSE(movies.clip_in_progress());
    EXPECT_TRUE(movies.clip_loaded());
    frame(movies, kFrameSeconds);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_EQ(screen.texture(), nullptr);
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 0u);
}

TEST_F(MovieManagerTest, APlayStopsTheClipStillPlayingAndASecondStopDoesNothing) {
    write_clip("intro", {kRed, kGreen});
    write_clip("outro", {kBlue});
    make_device();
    movie_manager_t movies;
    DXMovieTextureHandler screen("screen");
    DXMovieTextureHandler wall("wall");

    ASSERT_TRUE(movies.play("intro", &screen));
    // Makes the texture, so that there is something to give back when the next play() takes over.
    movies.update(0.0);
    ASSERT_NE(screen.texture(), nullptr);

    ASSERT_TRUE(movies.play("outro", &wall));
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_EQ(screen.texture(), nullptr) << "the stopped clip's texture is given back";
    EXPECT_TRUE(wall.movie_playing);
    EXPECT_EQ(movies.target(), &wall);
    EXPECT_STREQ(movies.clip(), "outro");

    // The first update makes the wall's texture and the second draws into it.
    movies.update(0.0);
    frame(movies, 0.0);
    EXPECT_TRUE(shows(wall, kBlue));
    movies.stop();
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_EQ(wall.texture(), nullptr);

    // What the handler holds after the stop is its own.
    ASSERT_TRUE(wall.create_dynamic_texture(8, 8));
    // The player is already stopped, so it must not release a texture that the handler made for
    // itself afterwards.
    movies.stop();
    EXPECT_NE(wall.texture(), nullptr);
    movies.update(kFrameSeconds);
    // Still the handler's own 8 by 8 texture: an update without a clip leaves the old target
    // alone.
    EXPECT_EQ(top_surface(wall)->width(), 8u);
}

TEST_F(MovieManagerTest, NothingPlaysWithoutAClipFileANameOrATexture) {
    LayerLogCapture layer_log;
    write_clip("intro", {kRed});
    make_device();
    movie_manager_t movies;
    DXMovieTextureHandler screen("screen");
    // Starts with the mark of an Ogg page, so the file is found and then fails as a clip. It is
    // moved into the movie folder, which write_clip() has created above.
    write_file("broken.ogv", "OggS but not a clip");
    std::filesystem::rename(os_path("broken.ogv"), os_path(".movie/default/broken.ogv"));

    EXPECT_FALSE(movies.play("", &screen));
    EXPECT_FALSE(movies.play(nullptr, &screen));
    EXPECT_FALSE(movies.play("intro", nullptr));
    EXPECT_FALSE(movies.play("missing", &screen));
    EXPECT_FALSE(movies.play("broken", &screen));
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_FALSE(movies.clip_loaded());
    const std::vector<std::string> errors = log.texts_with(kSeverityError);
    // One error for each of the five refused calls, in the order of the calls.
    ASSERT_EQ(errors.size(), 5u);
    // Index 3 belongs to the fourth call, "missing". A result of 0 from rfind with position 0
    // means that the message starts with this text; the reason after it is left open.
    EXPECT_EQ(errors[3].rfind("Can't play movie [" + engine_path(".movie\\default\\missing.ogv") + "]: ", 0),
              0u)
        << errors[3];
    // Two and not five: only "missing" and "broken" get as far as opening a file.
    EXPECT_EQ(layer_log.count_containing("Can't open video"), 2u);
    movies.update(kFrameSeconds);
    EXPECT_EQ(screen.texture(), nullptr);
}

TEST_F(MovieManagerTest, AClipWhoseTextureCannotBeMadeStops) {
    write_clip("intro", {kRed});
    make_device();
    movie_manager_t movies;
    DXMovieTextureHandler screen("screen");
    // Succeeds because the texture is not asked for until the first update, which is why the
    // failure is set up between the two.
    ASSERT_TRUE(movies.play("intro", &screen));
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                          platform::kErrOutOfVideoMemory);
    movies.update(kFrameSeconds);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_TRUE(log.contains("Can't play movie [intro]: no texture for it"));
}

TEST_F(MovieManagerTest, ReleasingTheReferenceOfAPlayingMovieStopsThePlayer) {
    write_clip("screen", {kRed});
    InstalledTextureManager textures{gfx_device()};
    movie_manager_t movies;
    FakeTextureHandler& screen = textures.add("screen");
    textures.add("wall");
    TextureRef reference;
    TextureRef still;
    // The reference names the handler that the movie plays into, which ties its release to the
    // player.
    reference.set(TextureRef::kKind2D, "screen", 1, 1, 0);
    still.set(TextureRef::kKind2D, "wall", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    ASSERT_TRUE(still.allocate(1, 0, 0, false));
    ASSERT_TRUE(movies.play("screen", &screen));

    // Released first, while the clip plays into the other handler, to show that the stop depends
    // on the handler and not on any release.
    still.release(true);
    EXPECT_TRUE(movies.clip_loaded()) << "a texture without a movie leaves the player alone";
    reference.release(true);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_EQ(screen.reference_count, 0);
}

TEST_F(MovieManagerTest, AHandlerDestroyedWhileItsClipPlaysStopsThePlayer) {
    write_clip("intro", {kRed});
    make_device();
    movie_manager_t movies;
    {
        // Declared in an inner scope after the player, so it is destroyed while the player still
        // has it as its target.
        DXMovieTextureHandler screen("screen");
        ASSERT_TRUE(movies.play("intro", &screen));
    }
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_EQ(movies.target(), nullptr);
    // Would write into a destroyed handler if the player had kept its target.
    movies.update(kFrameSeconds);
}

TEST_F(MovieManagerTest, TheFirstManagerInstallsItselfForItsLifetime) {
    {
        movie_manager_t first;
        EXPECT_EQ(MoviePlayer::instance(), &first);
        {
            // Finds an instance already installed, so it neither replaces it nor removes it when
            // it goes.
            movie_manager_t second;
            EXPECT_EQ(MoviePlayer::instance(), &first);
        }
        EXPECT_EQ(MoviePlayer::instance(), &first);
    }
    EXPECT_EQ(MoviePlayer::instance(), nullptr);
    // The device has a manager of its own, which installs itself because the first one is gone.
    SoundDevice device;
    EXPECT_EQ(MoviePlayer::instance(), &device.movies());
}

TEST_F(MovieManagerTest, TheRenderCoreMovesThePlayerOnByTheGameClock) {
    StepRecordingPlayer player;
    ScopedInstance<MoviePlayer> installed{&player};
    RenderCore core;
    // The two clocks get different steps, so the recorded value tells which one was used. One
    // entry also shows that the player is updated once per frame.
    clocks.game_clock.delta = 0.25;
    clocks.real_clock.delta = 0.5;
    core.update();
    EXPECT_EQ(player.steps, std::vector<double>{0.25});
}

TEST_F(MovieTrackTest, TheAmbientSoundOfTheClipsNameFadesInAndGoesWithTheClip) {
    sounds.add_sine(kSoundAmbient, "intro", 2, 44100, 1.0);
    sounds.add_sine(kSoundEffect, "outro", 1, 22050, 0.5);
    ASSERT_TRUE(sounds.build(folder()));
    write_clip("intro", {kRed, kGreen});
    write_clip("outro", {kBlue});
    make_device();
    movie_manager_t& movies = sound.device.movies();
    ASSERT_EQ(MoviePlayer::instance(), &movies);
    // A reference to the device's own list, so the later checks see tracks come and go.
    const std::vector<Sound*>& ambient = sound.device.global_sounds(kSoundAmbient);

    ASSERT_TRUE(movies.play("intro", &screen));
    Sound* track = movies.sound_track();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(ambient, std::vector<Sound*>{track});
    EXPECT_STREQ(track->get_name(), "AUTO-ambient-00000001");
    EXPECT_EQ(GameObject::get_handle_word(track), 0u) << "the track takes no repository slot";
    EXPECT_TRUE(track->blend().active);
    EXPECT_EQ(track->blend().start, 0.0);
    EXPECT_EQ(track->blend().fade_in.rate, 1.0) << "a fade-in of 1 s";
    // The device's update starts it through its envelope.
    sound.advance(0.05);
    ASSERT_TRUE(sound.update());
    EXPECT_TRUE(track->flags & Sound::kPlaying);

    // The clip runs to its end; the next frame stops it with its track.
    movies.update(0.0);
    frame(movies, 0.0);
    EXPECT_TRUE(shows(screen, kRed));
    // The clip lasts 2 * 0.1 = 0.2 s, so a step of 0.3 s passes its end. The last picture is shown
    // and the track is still in the list.
    frame(movies, 3 * kFrameSeconds);
    EXPECT_TRUE(shows(screen, kGreen));
    EXPECT_EQ(ambient.size(), 1u);
    frame(movies, kFrameSeconds);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_EQ(movies.sound_track(), nullptr);
    EXPECT_TRUE(ambient.empty());
    EXPECT_EQ(screen.texture(), nullptr);

    // An ".ogg" of the name in another folder is no sound track: a silent clip.
    ASSERT_TRUE(movies.play("outro", &screen));
    EXPECT_EQ(movies.sound_track(), nullptr);
    EXPECT_TRUE(ambient.empty());
    movies.stop();
    movies.stop();

    // Each track has a name of its own.
    ASSERT_TRUE(movies.play("intro", &screen));
    ASSERT_NE(movies.sound_track(), nullptr);
    // The number is 2 because the silent "outro" used none.
    EXPECT_STREQ(movies.sound_track()->get_name(), "AUTO-ambient-00000002");
    EXPECT_EQ(sound.log.texts_with(kSeverityError).size(), 0u);
}

TEST_F(MovieTrackTest, AStopAfterTheDeviceLetGoOfTheTrackLeavesItAlone) {
    sounds.add_sine(kSoundAmbient, "intro", 1, 22050, 1.0);
    ASSERT_TRUE(sounds.build(folder()));
    write_clip("intro", {kRed});
    make_device();
    movie_manager_t& movies = sound.device.movies();
    ASSERT_TRUE(movies.play("intro", &screen));
    ASSERT_NE(movies.sound_track(), nullptr);

    // Takes the track away while the player is still playing the clip, so the stop below must not
    // release it a second time.
    sound.device.release_global_sounds();
    movies.stop();
    // The player forgets the track, and the clip and the texture still go as in any other stop.
    EXPECT_EQ(movies.sound_track(), nullptr);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_TRUE(sound.device.global_sounds(kSoundAmbient).empty());
    EXPECT_EQ(screen.texture(), nullptr);
}
