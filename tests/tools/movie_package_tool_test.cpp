/*
 * Runs the movie package tool as a separate program and opens the clip it writes with the
 * platform's own video reader, then checks that wrong arguments leave no file behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video/video_clip.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

class MoviePackageTool : public TempFolderTest {};

TEST_F(MoviePackageTool, WritesAClipOfTheAskedFramesAndRate) {
    const ProgramRun run = run_program(MOVIE_PACKAGE_TOOL_PATH, {os_path("bar.ogv"), "6", "12"});
    ASSERT_EQ(0, run.status) << run.err;
    std::string error;
    auto clip = platform::VideoClip::open(engine_path("bar.ogv"), &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(64u, clip->width());
    EXPECT_EQ(48u, clip->height());
    EXPECT_DOUBLE_EQ(12.0, clip->frame_rate());
    EXPECT_NEAR(0.5, clip->duration(), 1e-9);
    clip->start();
    std::vector<uint8_t> pixels(64 * 48 * 4);
    // At 12 frames per second the sixth and last frame covers 0.417 to 0.5 seconds, so 0.45 can be
    // served only if the whole clip decodes.
    ASSERT_TRUE(clip->wait_decoded(0.45, 5000));
    EXPECT_TRUE(clip->current_frame(0.45, pixels.data(), 64 * 4));
}

TEST_F(MoviePackageTool, RefusesCountsOutOfRange) {
    // Zero frames, a rate that is not a number and no arguments at all.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{os_path("a.ogv"), "0"}, {os_path("a.ogv"), "5", "x"}, {}}) {
        const ProgramRun run = run_program(MOVIE_PACKAGE_TOOL_PATH, arguments);
        EXPECT_EQ(2, run.status);
        EXPECT_FALSE(exists("a.ogv"));
    }
}

}  // namespace
