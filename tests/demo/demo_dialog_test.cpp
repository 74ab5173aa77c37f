// The demo's trigger box and dialog, played in this process: the figure's
// walk crosses the box, then the dialog plays its voices with their subtitles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_overlay.h"
#include "core/scene/scene.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "demo_voices.h"
#include "game/dialog.h"
#include "game/game_services.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"
#include "support/scoped_environment.h"

namespace demo_dialog_test {

namespace fs = std::filesystem;

// The demo stops after its dialog, before it saves.
const char* const kStopAfterTheDialog = "function demo_save() log(\"The demo stops after its dialog\") end";

// The script's lines about the trigger and the dialog, and the dialog's
// stopped voices, in order.
std::vector<std::string> talk_lines() {
    std::vector<std::string> lines;
    const Logger& logger = *Logger::instance();
    for (int32_t i = 0; i < logger.entry_count(); ++i) {
        const char* text = logger.entry(i).text;
        if (!text) continue;
        if (std::strncmp(text, "Dialog: Stopped", 15) == 0) lines.emplace_back(text);
        if (std::strncmp(text, "log():", 6) != 0) continue;
        for (const char* topic : {"Trigger", "onEnter", "onLeave", "Dialog", "Subtitle"}) {
            if (std::strstr(text, topic)) {
                lines.emplace_back(text + 6);
                break;
            }
        }
    }
    return lines;
}

class DemoDialog : public DemoInProcessTest {
protected:
    std::string pack() { return DemoInProcessTest::pack(kStopAfterTheDialog); }
};

TEST_F(DemoDialog, TheWalkCrossesTheDoorAndTheDialogPlaysItsSubtitles) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stops after its dialog", 5000));

    EXPECT_EQ(talk_lines(),
              (std::vector<std::string>{
                  "Trigger [door] found: true, enabled: true, again: false", "onEnter: walker01 door",
                  "onLeave: walker01 door", "Trigger [door] holds 0 after the walk",
                  "Dialog [demo.welcome] of 2 phrases plays: true", "Dialog [demo.welcome] started",
                  "Subtitle on: demo\\welcome01", "Dialog: Stopped voice [demo.welcome.welcome01]",
                  "Subtitle off: demo\\welcome01", "Dialog [demo.welcome] of [demo] notes: welcome",
                  "Subtitle on: demo\\welcome02", "Dialog: Stopped voice [demo.welcome.welcome02]",
                  "Subtitle off: demo\\welcome02", "Dialog [demo.welcome] finished, phrase -2"}));

    // The finished dialog stays the room's main dialog; the scene no longer
    // holds its teleport points for it.
    Scene* scene = game_services().current_scene();
    ASSERT_NE(scene, nullptr);
    GameObject* main = object_from_handle(scene->main_dialog());
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->get_name(), "demo.welcome");
    EXPECT_FALSE(static_cast<Dialog*>(main)->is_playing());
    EXPECT_FALSE(game_core().is_dialog_running());
}

class DemoSubtitles : public DemoDialog {
protected:
    static const StillFrameScriptDataItem* find(const char* name) {
        return static_cast<OverlayOwner*>(RenderOverlay::instance())->still_frames.find(name);
    }

    // The subtitle of the voice line, from its start until it goes: a light
    // still-frame text in the console font with a dark shadow, centred near
    // the bottom of the screen on a dark band, so that it reads on the light
    // floor. It stays while the line plays and at least as long as reading
    // it takes at 15 characters a second, and goes once both are over.
    static void expect_subtitle(DemoRoom& room, const char* name, const char* text) {
        SCOPED_TRACE(name);
        const TimeSystem& clocks = *TimeSystem::instance();
        const std::string voice = std::string("demo\\") + name;
        ASSERT_TRUE(room.frames_until_logged(("log():Subtitle on: " + voice).c_str(), 5000));
        const double started = clocks.game_clock.time;
        const StillFrameScriptDataItem* shown = find("demo.subtitle");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text.text, text);
        EXPECT_STREQ(shown->text.font_name.c_str(), "console.center");
        EXPECT_EQ(shown->text.elements->size(), std::strlen(text));
        EXPECT_TRUE(shown->visible());
        EXPECT_GT(shown->y, 600.0f);
        EXPECT_LE(shown->y + shown->height, 768.0f);
        EXPECT_GE(std::min({shown->color.red, shown->color.green, shown->color.blue}), 0.85f);
        EXPECT_GT(shown->shadow_color.alpha, 0.5f);
        EXPECT_LE(std::max({shown->shadow_color.red, shown->shadow_color.green, shown->shadow_color.blue}),
                  0.1f);
        EXPECT_TRUE(shown->shadow_dx != 0.0f || shown->shadow_dy != 0.0f);

        const StillFrameScriptDataItem* band = find("demo.subtitle_band");
        ASSERT_NE(band, nullptr);
        EXPECT_TRUE(band->visible());
        EXPECT_LT(band->order, shown->order);
        EXPECT_STREQ(band->image.slot.texture.name.c_str(), "procWhiteMap");
        EXPECT_LE(std::max({band->color.red, band->color.green, band->color.blue}), 0.1f);
        EXPECT_GE(band->color.alpha, 0.6f);
        EXPECT_LE(band->x, shown->x);
        EXPECT_GE(band->x + band->width, shown->x + shown->width);
        EXPECT_LT(band->y, shown->y);
        EXPECT_GT(band->y + band->height, shown->y + shown->height);

        const auto still_shown = [text] {
            const StillFrameScriptDataItem* item = find("demo.subtitle");
            return item && item->text.text == text;
        };
        int frames = 0;
        while (still_shown()) {
            ASSERT_LT(++frames, 2000);
            ASSERT_NE(find("demo.subtitle_band"), nullptr) << "at frame " << frames;
            room.frame();
        }
        SoundAlias* alias = SoundDevice::instance()->packages().find_alias(kSoundVoice, voice.c_str());
        ASSERT_NE(alias, nullptr);
        const double least = std::max(alias->duration(), reading_time(text));
        // The start is heard as a queued script call, a frame after the line began.
        const double frame = DemoRoom::kFrameMs / 1000.0;
        const double stayed = clocks.game_clock.time - started;
        EXPECT_GE(stayed, least - frame - 1e-6);
        EXPECT_LT(stayed, least + 0.5);
    }

    static double reading_time(const char* text) { return std::strlen(text) / 15.0; }
};

TEST_F(DemoSubtitles, EachShowsOnADarkBandWhileItsLineIsSpokenWhichIsLongEnoughToReadIt) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    const struct Line {
        const char* name;
        const char* text;
    } lines[] = {{"welcome01", "Welcome to the demo room."},
                 {"welcome02", "Each voice line shows its subtitle while it plays."}};
    for (const Line& line : lines) {
        ASSERT_NO_FATAL_FAILURE(expect_subtitle(room, line.name, line.text));
        SoundAlias* alias = SoundDevice::instance()->packages().find_alias(
            kSoundVoice, (std::string("demo\\") + line.name).c_str());
        ASSERT_NE(alias, nullptr);
        EXPECT_GE(alias->duration(), reading_time(line.text)) << line.name;
    }
    EXPECT_EQ(find("demo.subtitle"), nullptr);
    EXPECT_EQ(find("demo.subtitle_band"), nullptr);
}

// A text that takes longer to read than its line plays stays until it is read.
TEST_F(DemoSubtitles, ATextLongerThanItsLineStaysUntilItIsRead) {
    const char* const kText = "This last line says far more than its voice line has time for, so it stays.";
    const std::string content = DemoInProcessTest::pack(std::string(kStopAfterTheDialog) +
                                                        "\ndemo_subtitles.welcome02 = \"" + kText + "\"");
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_NO_FATAL_FAILURE(expect_subtitle(room, "welcome02", kText));
    SoundAlias* alias = SoundDevice::instance()->packages().find_alias(kSoundVoice, "demo\\welcome02");
    ASSERT_NE(alias, nullptr);
    ASSERT_GT(reading_time(kText), alias->duration() + 1.0);
    EXPECT_EQ(find("demo.subtitle_band"), nullptr);
}

// Without a sound card the game goes on silent: the voices, not muted by the
// script, each last their sound's length on the game clock, and the dialog
// ends.
TEST_F(DemoDialog, WithoutASoundCardEachVoiceLineLastsItsSoundsLength) {
    ScopedEnvironment no_card("SDL_AUDIODRIVER", "no_such_driver");
    const std::string content = DemoInProcessTest::pack(kStopAfterTheDialog, true);
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    const TimeSystem& clocks = *TimeSystem::instance();
    for (const char* line : {"welcome01", "welcome02"}) {
        const std::string voice = std::string("demo\\") + line;
        ASSERT_TRUE(room.frames_until_logged(("log():Subtitle on: " + voice).c_str(), 5000)) << line;
        const double started = clocks.game_clock.time;
        ASSERT_TRUE(room.frames_until_logged(("log():Subtitle off: " + voice).c_str(), 5000)) << line;
        SoundAlias* alias = SoundDevice::instance()->packages().find_alias(kSoundVoice, voice.c_str());
        ASSERT_NE(alias, nullptr) << line;
        EXPECT_GT(alias->duration(), 0.1) << line;
        // From its start to its end, within a few frames of the game clock.
        EXPECT_NEAR(clocks.game_clock.time - started, alias->duration(), 0.05) << line;
    }
    ASSERT_TRUE(room.frames_until_logged("The demo stops after its dialog", 5000));
    EXPECT_FALSE(game_core().is_dialog_running());
}

}  // namespace demo_dialog_test
