// The demo's sounds, played in this process on the sound output's dummy driver.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "core/foundation/logger.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"

namespace demo_sound_test {

namespace fs = std::filesystem;

// The script's lines about its chime and its music, in order.
std::vector<std::string> sound_lines() {
    std::vector<std::string> lines;
    const Logger& logger = *Logger::instance();
    for (int32_t i = 0; i < logger.entry_count(); ++i) {
        const char* text = logger.entry(i).text;
        if (!text || std::strncmp(text, "log():", 6) != 0) continue;
        if (std::strstr(text, "chime") || std::strstr(text, "music") || std::strstr(text, "Music"))
            lines.emplace_back(text + 6);
    }
    return lines;
}

class DemoSound : public DemoInProcessTest {
protected:
    std::string pack() { return DemoInProcessTest::pack(kStayInTheRoom); }
};

// The chime is played once and rings out (or the restore's release of the
// global sounds stops it); the music's envelope starts it, and once the
// envelope has faded out the music stops.
TEST_F(DemoSound, TheChimeRingsOutAndTheMusicFadesInAndOut) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));

    EXPECT_TRUE(game_core().sound_output_open());
    EXPECT_EQ(sound_lines(),
              (std::vector<std::string>{"Chime [chime] rings for 0.4 s", "onStop: chime [chime] rang out",
                                        "Music [tune] of 4.0 s fades in", "onPlay: music [tune] starts",
                                        "Music [tune] fades out", "onStop: music [tune] stopped"}));

    // The device deleted the chime once it had stopped; the music stays
    // listed, stopped.
    SoundDevice& device = *SoundDevice::instance();
    room.frame();
    EXPECT_EQ(device.find_global_sound(kSoundEffect, "chime"), -1);
    const int32_t tune = device.find_global_sound(kSoundMusic, "tune");
    ASSERT_GE(tune, 0);
    EXPECT_EQ(device.global_sounds(kSoundMusic)[static_cast<size_t>(tune)]->flags & Sound::kPlaying, 0u);
}

}  // namespace demo_sound_test
