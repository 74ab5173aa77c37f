#pragma once

#include <gtest/gtest.h>

#include "platform/window/event_injection.h"
#include "platform/window/video.h"
#include "platform/window/window_events.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

// A test with the window layer's video running headless: nothing is shown and
// no display is touched. Only test programs that link the window layer use it.
class HeadlessVideoTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(platform::start_video()) << platform::window_error_text();
        ASSERT_TRUE(platform::video_headless());
        drain_events();
    }

    void TearDown() override {
        platform::end_injection();
        platform::stop_video();
        TempFolderTest::TearDown();
    }

    // Drops every event queued so far, such as those a new window raises.
    static void drain_events() {
        platform::WindowEvent event;
        while (platform::poll_event(event)) {
        }
    }

private:
    ScopedEnvironment driver_{"SDL_VIDEODRIVER", "dummy"};
};
