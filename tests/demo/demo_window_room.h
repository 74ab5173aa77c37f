#pragma once

// The demo's room played in a window on the OpenGL device (headless, the
// software rasteriser), the tour skipped with Escape and the room handed
// over: the base of the picture tests that read the back buffer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo_keys.h"
#include "demo_voices.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"
#include "support/gl_picture.h"
#include "support/scoped_environment.h"

class DemoWindowRoomTest : public DemoInProcessTest {
protected:
    platform::GfxRenderer gfx_renderer() const override { return platform::GfxRenderer::kOpenGl; }

    // Packs the demo with the script tail, starts it in a window with the
    // player's video settings given ("res_width = ..." lines) and plays until
    // the room is handed over, then the frames given more; with copies of the
    // room packed as scenes of those names.
    void start_in_window(const std::string& script_tail, const std::string& video, int settle_frames,
                         const std::vector<std::string>& room_copies = {}) {
        const std::string content = pack(script_tail, false, room_copies);
        ASSERT_FALSE(HasFailure());
        std::filesystem::create_directories(os_path("data/Bellcrane/Demo"));
        write_file("data/Bellcrane/Demo/setup.ini", "[video]\nwindowMode = yes\n" + video);
        room_ = std::make_unique<DemoRoom>(content);
        ASSERT_TRUE(room_->start());
        // Escape skips the tour, whose frames the software rasteriser would draw one by one.
        for (int tries = 0; tries < 100 && DemoRoom::log_count("log():Tour skipped") == 0; ++tries) {
            ASSERT_TRUE(room_->window_key(kKeyEscape));
            room_->window_frames(5);
        }
        ASSERT_TRUE(room_->window_frames_until_logged("E shows the room's screen", 3000));
        room_->window_frames(settle_frames);
    }
    void TearDown() override {
        room_.reset();
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    // The frame the last game frame left on the back buffer; with
    // GAME_PICTURE_DUMP set, also written there as "<name>_<n>.ppm".
    static Picture back_buffer(const char* name) {
        platform::GfxDevice* device = platform::gfx_environment().last_device();
        if (!device) return {};
        platform::GfxRef<platform::Surface> back;
        EXPECT_EQ(platform::kOk, device->get_back_buffer(0, 0, platform::kBackBufferMono, back));
        if (!back) return {};
        Picture picture = Picture::read(*device, *back);
        if (const char* dump = std::getenv("GAME_PICTURE_DUMP")) {
            static int dumped = 0;
            picture.write_ppm(std::string(dump) + "/" + name + "_" + std::to_string(dumped++) + ".ppm");
        }
        return picture;
    }

    ScopedEnvironment stay_{"DEMO_STAY", "1"};
    std::unique_ptr<DemoRoom> room_;
};
