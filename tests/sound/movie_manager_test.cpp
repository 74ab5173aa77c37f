#include "core/sound/movie_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/resources/texture_ref.h"
#include "core/sound/sound_device.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/texture_doubles.h"

namespace {

class MovieManagerTest : public GfxDeviceTest {
protected:
    LogCapture log;
    InstalledTextureManager textures{nullptr};
};

}  // namespace

TEST_F(MovieManagerTest, PlayingMarksTheHandlerUntilStopped) {
    movie_manager_t movies;
    FakeTextureHandler& screen = textures.add("screen");
    FakeTextureHandler& wall = textures.add("wall");

    ASSERT_TRUE(movies.play("intro", &screen));
    EXPECT_TRUE(screen.movie_playing);
    EXPECT_TRUE(movies.clip_loaded());
    EXPECT_STREQ(movies.clip(), "intro");

    // One clip at a time: the next one takes over.
    ASSERT_TRUE(movies.play("outro", &wall));
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_TRUE(wall.movie_playing);
    EXPECT_EQ(movies.target(), &wall);

    movies.stop();
    EXPECT_FALSE(wall.movie_playing);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_STREQ(movies.clip(), "");
}

TEST_F(MovieManagerTest, NothingPlaysWithoutAClipOrATexture) {
    movie_manager_t movies;
    FakeTextureHandler& screen = textures.add("screen");
    EXPECT_FALSE(movies.play("", &screen));
    EXPECT_FALSE(movies.play(nullptr, &screen));
    EXPECT_FALSE(movies.play("intro", nullptr));
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 3u);
}

TEST_F(MovieManagerTest, TheFirstManagerInstallsItselfForItsLifetime) {
    {
        movie_manager_t first;
        EXPECT_EQ(MoviePlayer::instance(), &first);
        {
            movie_manager_t second;
            EXPECT_EQ(MoviePlayer::instance(), &first);
        }
        EXPECT_EQ(MoviePlayer::instance(), &first);
    }
    EXPECT_EQ(MoviePlayer::instance(), nullptr);
    SoundDevice device;
    EXPECT_EQ(MoviePlayer::instance(), &device.movies());
}

TEST_F(MovieManagerTest, ReleasingTheReferenceOfAPlayingMovieStopsThePlayer) {
    movie_manager_t movies;
    FakeTextureHandler& screen = textures.add("screen");
    textures.add("wall");
    TextureRef reference;
    TextureRef still;
    reference.set(TextureRef::kKind2D, "screen", 1, 1, 0);
    still.set(TextureRef::kKind2D, "wall", 1, 1, 0);
    ASSERT_TRUE(reference.allocate(1, 0, 0, false));
    ASSERT_TRUE(still.allocate(1, 0, 0, false));
    ASSERT_TRUE(movies.play("intro", &screen));

    still.release(true);
    EXPECT_TRUE(movies.clip_loaded()) << "a texture without a movie leaves the player alone";
    reference.release(true);
    EXPECT_FALSE(movies.clip_loaded());
    EXPECT_FALSE(screen.movie_playing);
    EXPECT_EQ(screen.reference_count, 0);
}
