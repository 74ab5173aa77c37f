/*
 * Builds small Theora clips in memory, writes them to a temporary folder, opens them through
 * platform::VideoClip and compares the decoded pixels with the colours that went in. A test opens
 * a clip, calls start(), waits until a time is decoded and then asks for the picture due at that
 * time. The fixture's helpers wrap these steps, except start(), which each test calls itself.
 * Other tests cover refused files, clips without pictures and destruction while decoding is under
 * way.
 */
#include "platform/video/video_clip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "movie_package/movie_package.h"
#include "support/layer_log_capture.h"
#include "support/temp_folder.h"

namespace {

using movie_package::Chroma;
using movie_package::ClipDesc;
using movie_package::Rgb;

constexpr int kWaitMs = 60000;
// The encoder's rounding and the colour conversion both ways.
constexpr int kTolerance = 10;

// Each colour is strongest in a different channel, so together they expose any swapped pair. Green
// and blue swapped would move the first colour by only 10, within kTolerance, but the second by
// 150.
const std::vector<Rgb> kThreeColours = {{220, 30, 40}, {30, 200, 50}, {40, 50, 210}};

// Three frames at 10 per second: frame i is due at i * 0.1 s and the clip lasts 0.3 s. The tests
// rely on the 64 x 48 size for their own buffers.
ClipDesc three_colour_clip(Chroma chroma = Chroma::k420) {
    ClipDesc desc;
    desc.width = 64;
    desc.height = 48;
    desc.fps_numerator = 10;
    desc.chroma = chroma;
    desc.frames = movie_package::solid_frames(desc.width, desc.height, kThreeColours);
    return desc;
}

// A clip of frames of rising grey: frame i is grey i * 20.
ClipDesc grey_ramp_clip(uint32_t frames) {
    std::vector<Rgb> greys;
    // Keep to 13 frames at most: the cast wraps past 255, so frame 13 would be 260 - 256 = 4,
    // nearly the black of frame 0. Neighbours differ by 20, twice kTolerance.
    for (uint32_t i = 0; i < frames; ++i)
        greys.push_back({uint8_t(i * 20), uint8_t(i * 20), uint8_t(i * 20)});
    ClipDesc desc = three_colour_clip();
    desc.frames = movie_package::solid_frames(desc.width, desc.height, greys);
    return desc;
}

class VideoClipTest : public TempFolderTest {
protected:
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed open
    // therefore comes back as null, and callers must check the pointer before using it. Every call
    // writes the same file name.
    std::unique_ptr<platform::VideoClip> open_clip(const ClipDesc& desc) {
        const std::string bytes = movie_package::write_clip(desc);
        EXPECT_FALSE(bytes.empty());
        write_file("clip.ogv", bytes);
        std::string error;
        auto clip = platform::VideoClip::open(engine_path("clip.ogv"), &error);
        EXPECT_TRUE(clip) << error;
        return clip;
    }

    // The picture shown at time, packed; empty when none is.
    static std::vector<uint8_t> frame_at(platform::VideoClip& clip, double time) {
        // The clip must have been started. A failed wait is only recorded, and the picture is
        // still asked for.
        EXPECT_TRUE(clip.wait_decoded(time, kWaitMs));
        std::vector<uint8_t> pixels(size_t(clip.width()) * clip.height() * 4);
        if (!clip.current_frame(time, pixels.data(), size_t(clip.width()) * 4)) return {};
        return pixels;
    }

    // Every pixel is the colour, as B, G, R, X.
    static void expect_colour(const std::vector<uint8_t>& pixels, const Rgb& colour) {
        // An ASSERT here leaves this helper, not the calling test, so a wrong picture reports one
        // pixel instead of thousands. The fourth byte of each pixel isn't checked.
        ASSERT_FALSE(pixels.empty());
        for (size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_NEAR(pixels[i + 0], colour.b, kTolerance) << "pixel " << i / 4;
            ASSERT_NEAR(pixels[i + 1], colour.g, kTolerance) << "pixel " << i / 4;
            ASSERT_NEAR(pixels[i + 2], colour.r, kTolerance) << "pixel " << i / 4;
        }
    }
};

TEST_F(VideoClipTest, EachFrameShowsItsColourFromItsGranuleTime) {
    for (Chroma chroma : {Chroma::k420, Chroma::k422, Chroma::k444}) {
        SCOPED_TRACE(static_cast<int>(chroma));
        auto clip = open_clip(three_colour_clip(chroma));
        ASSERT_TRUE(clip);
        EXPECT_EQ(64u, clip->width());
        EXPECT_EQ(48u, clip->height());
        EXPECT_DOUBLE_EQ(10.0, clip->frame_rate());
        EXPECT_NEAR(0.3, clip->duration(), 1e-9);
        clip->start();
        // Each frame is due from its start and until the next one's.
        for (size_t i = 0; i < kThreeColours.size(); ++i) {
            SCOPED_TRACE(i);
            expect_colour(frame_at(*clip, i * 0.1), kThreeColours[i]);
            // One millisecond before the next frame is due. Asking twice within one frame's time
            // also shows that taking a picture doesn't use it up.
            expect_colour(frame_at(*clip, i * 0.1 + 0.099), kThreeColours[i]);
        }
    }
}

TEST_F(VideoClipTest, NoFrameBeforeTheClipStartsOrBeforeDecoding) {
    auto clip = open_clip(three_colour_clip());
    ASSERT_TRUE(clip);
    std::vector<uint8_t> pixels(64 * 48 * 4);
    EXPECT_FALSE(clip->current_frame(0.0, pixels.data(), 64 * 4));
    clip->start();
    ASSERT_TRUE(clip->wait_decoded(0.0, kWaitMs));
    // Frame 0 is decoded by now, so only the negative time can be the reason for refusing.
    EXPECT_FALSE(clip->current_frame(-0.5, pixels.data(), 64 * 4));
    EXPECT_TRUE(clip->current_frame(0.0, pixels.data(), 64 * 4));
}

TEST_F(VideoClipTest, ATimeFarAheadShowsTheFrameDueThenSkippingTheRest) {
    auto clip = open_clip(grey_ramp_clip(12));
    ASSERT_TRUE(clip);
    clip->start();
    expect_colour(frame_at(*clip, 0.0), {0, 0, 0});
    // More frames than the decoder queues lie between.
    expect_colour(frame_at(*clip, 1.05), {200, 200, 200});
    // Frame 10 covers 1.0 to 1.1 s and is grey 10 * 20 = 200; frame 11 follows with 220. Frames 1
    // to 9 are never asked for.
    expect_colour(frame_at(*clip, 1.15), {220, 220, 220});
}

TEST_F(VideoClipTest, FinishedOnceTheLastFrameIsTakenAndItsTimeIsOver) {
    auto clip = open_clip(three_colour_clip());
    ASSERT_TRUE(clip);
    clip->start();
    EXPECT_FALSE(clip->finished());
    expect_colour(frame_at(*clip, 0.25), kThreeColours[2]);
    // finished() takes no time, so what it answers depends on the times already asked for: 0.25 is
    // inside the last frame, 0.3 is the end of the clip.
    EXPECT_FALSE(clip->finished());
    // The last frame still shows until the end.
    expect_colour(frame_at(*clip, 0.3), kThreeColours[2]);
    EXPECT_TRUE(clip->finished());
}

TEST_F(VideoClipTest, APaddedPitchLeavesTheRowEndsAlone) {
    auto clip = open_clip(three_colour_clip());
    ASSERT_TRUE(clip);
    clip->start();
    ASSERT_TRUE(clip->wait_decoded(0.1, kWaitMs));
    const size_t row = 64 * 4;
    const size_t pitch = row + 12;
    std::vector<uint8_t> pixels(pitch * 48, 0xAB);
    // A pitch of 252 bytes can't hold a row of 64 * 4 = 256, so the call has to refuse.
    EXPECT_FALSE(clip->current_frame(0.1, pixels.data(), row - 4));
    ASSERT_TRUE(clip->current_frame(0.1, pixels.data(), pitch));
    for (size_t y = 0; y < 48; ++y) {
        const std::vector<uint8_t> line(pixels.begin() + y * pitch, pixels.begin() + y * pitch + row);
        expect_colour(line, kThreeColours[1]);
        // The 12 bytes after each row must still hold the 0xAB fill.
        for (size_t x = row; x < pitch; ++x) ASSERT_EQ(0xAB, pixels[y * pitch + x]) << y << " " << x;
    }
}

TEST_F(VideoClipTest, ASoundStreamBesideTheVideoIsIgnored) {
    ClipDesc desc = three_colour_clip();
    desc.with_other_stream = true;
    auto clip = open_clip(desc);
    ASSERT_TRUE(clip);
    clip->start();
    expect_colour(frame_at(*clip, 0.2), kThreeColours[2]);
}

TEST_F(VideoClipTest, BadFilesAreRefusedWithTheReasonLogged) {
    const std::string good = movie_package::write_clip(three_colour_clip());
    ASSERT_GT(good.size(), 200u);
    std::string damaged = good;
    // XOR with a non-zero value changes the byte whatever it was, so the checksum that every Ogg
    // page carries no longer fits.
    damaged[good.size() / 2] ^= 0x5A;
    ClipDesc wide;
    // 4112 is 257 * 16, and Theora codes pictures in multiples of 16, so it is the size limit that
    // refuses this clip.
    wide.width = 4112;
    wide.height = 16;
    ClipDesc sound_only = three_colour_clip();
    // Without frames, write_clip gives a clip of headers alone.
    sound_only.frames.clear();
    const std::string headers_only = movie_package::write_clip(sound_only);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Each reason is a part of the expected error text. Every Ogg page begins with "OggS", so
    // searching from offset 4 skips the first page's mark and finds the second page; cutting there
    // leaves exactly one page.
    const Case cases[] = {
        {"empty", "", "not an Ogg file"},
        {"text", "This is not a video at all, only some words in a file.", "not an Ogg file"},
        {"cut in half", good.substr(0, good.size() / 2), "cut short"},
        {"cut in the headers", good.substr(0, 60), "cut short"},
        {"first page alone", headers_only.substr(0, headers_only.find("OggS", 4)),
         "incomplete Theora headers"},
        {"damaged page", damaged, "a damaged page"},
        {"too wide", movie_package::write_clip(wide), "a picture of 4112 x 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("bad.ogv", c.bytes);
        // A fresh capture for each case, so the count of one belongs to this open alone.
        LayerLogCapture log;
        std::string error;
        EXPECT_FALSE(platform::VideoClip::open(engine_path("bad.ogv"), &error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(1u, log.count_containing("Can't open video ["))
            << (log.texts().empty() ? "" : log.texts()[0]);
    }
    LayerLogCapture log;
    EXPECT_FALSE(platform::VideoClip::open(engine_path("missing.ogv")));
    EXPECT_EQ(1u, log.count_containing("the file cannot be read"));
}

TEST_F(VideoClipTest, AClipWithHeadersAloneHasNoFramesAndEndsAtOnce) {
    ClipDesc desc = three_colour_clip();
    desc.frames.clear();
    auto clip = open_clip(desc);
    ASSERT_TRUE(clip);
    EXPECT_EQ(0.0, clip->duration());
    clip->start();
    // The wait succeeds though there is no picture: true means that decoding has got as far as it
    // can for that time, not that a frame exists.
    ASSERT_TRUE(clip->wait_decoded(0.0, kWaitMs));
    std::vector<uint8_t> pixels(64 * 48 * 4);
    EXPECT_FALSE(clip->current_frame(0.0, pixels.data(), 64 * 4));
    EXPECT_TRUE(clip->finished());
}

TEST_F(VideoClipTest, DestroyingAClipStopsItsWorkerMidway) {
    ClipDesc desc = three_colour_clip();
    desc.frames = movie_package::moving_bar(desc.width, desc.height, 40, 3);
    // Nothing takes the frames: the worker waits on a full queue until told to stop.
    for (int round = 0; round < 5; ++round) {
        auto clip = open_clip(desc);
        ASSERT_TRUE(clip);
        clip->start();
        // Odd rounds destroy the clip after some frames are decoded, even rounds right after
        // start(), when the worker may hardly have begun.
        if (round % 2 == 1) clip->wait_decoded(0.1, kWaitMs);
        clip.reset();
    }
    // Never started.
    EXPECT_TRUE(open_clip(desc));
}

TEST_F(VideoClipTest, TheMovingBarIsWhereItsFrameDrewIt) {
    ClipDesc desc = three_colour_clip();
    desc.frames = movie_package::moving_bar(desc.width, desc.height, 4, 16);
    auto clip = open_clip(desc);
    ASSERT_TRUE(clip);
    clip->start();
    for (uint32_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> pixels = frame_at(*clip, f * 0.1);
        ASSERT_FALSE(pixels.empty());
        // The middle row: white inside the bar, black well outside it.
        const uint8_t* row = pixels.data() + 24 * 64 * 4;
        // Offset 1 is the green byte; for white and black any channel would do. The bar moves 16
        // pixels a frame: in frame 2, x = 36 must be white and x = 44 black.
        EXPECT_GT(row[(f * 16 + 4) * 4 + 1], 200);
        EXPECT_LT(row[((f * 16 + 12) % 64) * 4 + 1], 50);
    }
}

}  // namespace
