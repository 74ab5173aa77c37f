/*
 * Checks the render device from adapter choice through device creation, frames, loss and
 * rebuilding, by comparing its state with two records: the log and the graphics calls noted by the
 * recorder. A fixture makes the device, runs its adapter choice, writes the user's video record
 * and only then creates the graphics device, so whatever a test changes in adapters, settings or
 * record has to be in place before the step that reads it. Both records accumulate, so tests clear
 * them just before the action they measure. Failures and losses are queued in the graphics
 * environment and met by the next creation or frame.
 */
#include "core/render/device/render_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device_hooks.h"
#include "core/render/device/render_state_cache.h"
#include "platform/gfx/gfx_device.h"
#include "platform/window/video.h"
#include "support/render_core_fixture.h"
#include "support/render_device_fixture.h"
#include "support/scoped_environment.h"

using namespace platform;

namespace {

using Texts = std::vector<std::string>;

// The save core's side of a rebuild: each reload event, in order.
class RecordingReloadEvents : public DeviceReloadEvents {
public:
    void signal_start_reload() override { events.push_back("game.onStartReload"); }
    void signal_finish_reload() override { events.push_back("game.onFinishReload"); }
    Texts events;
};

// The main window's side of device creation: no window, messages counted.
class CountingWindowHost : public DeviceWindowHost {
public:
    Window* device_window() override { return nullptr; }
    void pump_messages() override { ++pumps; }
    int pumps = 0;
};

// Installs a reload listener and a window host for the length of each test and offers helpers that
// read the log and the recorded calls. Several tests make a new device per case in one fixture, so
// the listener's events and the host's pump count run on from case to case unless the test clears
// them.
class RenderDeviceFrames : public RenderDeviceTest {
protected:
    // Through start-up and device creation with the user record as given.
    RenderDevice& make_ready_device(const VideoSettings& user = windowed(800, 600),
                                    std::vector<AdapterDescription> adapters = {adapter("Test Adapter")}) {
        // The record is assigned after the adapter has been chosen, so it replaces anything that
        // choice wrote there, such as the lowered settings for a fixed pipeline. Creation then
        // works from exactly the values the test passed in.
        RenderDevice& made = make_initialized_device(std::move(adapters));
        made.current_mode() = user;
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a reference. After a failure here the test runs on with the
        // device it got.
        EXPECT_TRUE(made.initialize_video_device());
        EXPECT_EQ(made.state(), kDeviceReady);
        return made;
    }

    // Fields not set here keep the defaults of VideoSettings, so a test can change one more field
    // and know that it alone differs.
    static VideoSettings windowed(int32_t width, int32_t height) {
        VideoSettings mode;
        mode.window_mode = true;
        mode.width = width;
        mode.height = height;
        return mode;
    }

    static VideoSettings full_screen(int32_t width, int32_t height) {
        VideoSettings mode = windowed(width, height);
        mode.window_mode = false;
        return mode;
    }

    // One frame as the main loop draws it; true when it was presented.
    bool frame() {
        // Both calls are made before the results are combined, so end_frame runs even when
        // begin_frame returned false. Writing them directly around the && would skip the end of a
        // frame that did not begin.
        const bool begun = device().begin_frame();
        const bool ended = device().end_frame();
        return begun && ended;
    }

    // The behaviour flags of the last device creation.
    uint32_t creation_flags() {
        // Reads the flags back out of the recorded text: the fourth comma-separated argument of
        // the latest create_device call. For a call noted as "create_device(0, 1, null, 64, ...)"
        // the result would be 64. With no creation recorded the answer is 0.
        const Texts calls = recorder().texts("create_device");
        if (calls.empty()) return 0;
        std::stringstream args(calls.back().substr(calls.back().find('(') + 1));
        std::string field;
        // Each pass overwrites the field, so after four passes it holds the fourth argument. The
        // blank after the comma does no harm because stoul skips leading white space.
        for (int i = 0; i < 4; ++i) std::getline(args, field, ',');
        return static_cast<uint32_t>(std::stoul(field));
    }

    // Whether the lines appear in the log in this order (others may come between).
    ::testing::AssertionResult logged_in_order(const Texts& lines) {
        // Walks the log once with a position that only moves forward, comparing whole lines. An
        // expected line that stands too early in the log is therefore reported as missing, just
        // like one that is absent.
        const Texts texts = log.texts();
        size_t at = 0;
        for (const std::string& line : lines) {
            while (at < texts.size() && texts[at] != line) ++at;
            if (at == texts.size()) return ::testing::AssertionFailure() << "not logged in order: " << line;
            // Stepping past the match means that a line expected twice has to be logged twice; the
            // test for a device that cannot be created again relies on this for its repeated error
            // text.
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    int log_count(const std::string& text) {
        int n = 0;
        // The comparison binds tighter than the +=, so each equal line adds one. A line that
        // merely contains the text does not count.
        for (const std::string& t : log.texts()) n += t == text;
        return n;
    }

    RecordingReloadEvents reload;
    CountingWindowHost host;

private:
    // Members are destroyed in reverse order of declaration, so declaring these two after the
    // listener and the host ends the installations while the objects they point to still exist.
    ScopedInstance<DeviceReloadEvents> installed_reload_{&reload};
    ScopedInstance<DeviceWindowHost> installed_host_{&host};
};

}  // namespace

// ---- adapter choice ----

// The game without a display draws few frames; tests, whose graphics
// environment does not pace headless frames, see every one.
TEST_F(RenderDeviceFrames, FramesAreUnseenOnlyInTheGameWithoutADisplay) {
    // SDL picks its video driver when video is initialised, so the variable has to be set before
    // start_video.
    ScopedEnvironment driver("SDL_VIDEODRIVER", "dummy");
    ASSERT_TRUE(platform::start_video()) << platform::window_error_text();
    ASSERT_TRUE(platform::video_headless());
    RenderDevice& device = make_device({adapter("A")});
    EXPECT_TRUE(device.frames_seen());
    // The same device object answers differently before and after this switch, so the answer is
    // worked out from the present environment and not fixed when the device is made. Being
    // headless is not enough on its own: the first check expects true without pacing.
    platform::gfx_environment().set_headless_pacing(true);
    EXPECT_FALSE(device.frames_seen());
    platform::gfx_environment().set_headless_pacing(false);
    platform::stop_video();
}

TEST_F(RenderDeviceFrames, ChoosingTheAdapterLogsItsShadersNameAndClass) {
    make_device({adapter("NVIDIA GeForce 8800 GTS")});
    log.logger().clear();

    ASSERT_TRUE(device().initialize());

    // The adapter's name is logged as the driver gives it in one line and in lower case in the
    // auto-detect line. Index 1 counts as low end, while low memory is a separate mark that stays
    // off here.
    EXPECT_TRUE(logged_in_order({
        "Find video adapter...",
        "Detected vs3.0 and ps3.0",
        "Found Video accelerator: [NVIDIA GeForce 8800 GTS]",
        "DirectX render device connected to [0:HAL]",
        "Auto-Detect information : adapter(nvidia geforce 8800 gts) performance index 1",
    }));
    EXPECT_EQ(device().performance_index(), 1);
    EXPECT_TRUE(device().low_end());
    EXPECT_FALSE(device().low_memory());
    EXPECT_EQ(device().device_type(), kDeviceTypeHal);
}

TEST_F(RenderDeviceFrames, WithoutShaderModelTwoTheRecordIsLoweredForTheFixedPipeline) {
    AdapterDescription described = fixed_function_adapter("Test Adapter");
    // 128 MB is below the low memory limit, which is what makes the last check of this test true;
    // the other checks follow from the missing shader support.
    described.video_memory_mb = 128;
    make_device({described});
    log.logger().clear();

    ASSERT_TRUE(device().initialize());

    EXPECT_TRUE(logged_in_order({
        "Find video adapter...",
        "Try connect to fixed pipeline",
        "DirectX render device connected to FIXED PIPELINE adapter [0:HAL]",
    }));
    // The choice of a fixed pipeline writes into the current record itself, so later steps see the
    // lowered values without asking which pipeline was found.
    const VideoSettings& mode = device().current_mode();
    EXPECT_EQ(mode.details, VideoSettings::kDetailsMinimum);
    EXPECT_EQ(mode.water, VideoSettings::kNormal);
    EXPECT_EQ(mode.water_reflection, VideoSettings::kNo);
    EXPECT_EQ(mode.shadows, VideoSettings::kYes);
    EXPECT_EQ(device().device_type(), kDeviceTypeHal);
    EXPECT_TRUE(device().low_memory());
}

TEST_F(RenderDeviceFrames, AnAdapterTheMachineLacksFallsBackToTheFirstWithAWarning) {
    make_device({adapter("First"), adapter("Second")});
    // Two adapters have the ordinals 0 and 1, so 7 is out of range. It must be written between
    // making the device and initialize, which reads it and corrects the record to 0, so the record
    // and the ordinal in use agree afterwards.
    device().current_mode().adapter = 7;
    log.logger().clear();

    ASSERT_TRUE(device().initialize());

    EXPECT_TRUE(logged_in_order({
        "Video adapter [7] not found: the first adapter [0] is used",
        "Found Video accelerator: [First]",
        "DirectX render device connected to [0:HAL]",
    }));
    EXPECT_EQ(device().current_mode().adapter, 0);
    EXPECT_EQ(device().adapter_ordinal(), 0);
}

TEST_F(RenderDeviceFrames, ChipsetNamesMarkLowMemory) {
    // No memory size is set on this description, so the mark comes from the name, as the second
    // expected log line says. Log lines are compared exactly, spelling included.
    make_device({adapter("Intel(R) G41 Express Chipset")});
    log.logger().clear();

    ASSERT_TRUE(device().initialize());

    EXPECT_TRUE(logged_in_order({
        "Auto-Detect information : adapter(intel(r) g41 express chipset) performance index 0",
        "The video device is suggested by it's name and is marked as LOW MEMORY DEVICE",
    }));
    EXPECT_TRUE(device().low_memory());
    EXPECT_EQ(device().performance_index(), 0);
}

// Today's Intel cards are not the chipsets the name once marked; the software
// rasteriser is the lowest class without being low on memory.
TEST_F(RenderDeviceFrames, TodaysAdaptersAreNotMarkedLowMemoryByName) {
    struct Case {
        const char* description;
        int32_t index;
    };
    const Case cases[] = {
        {"Mesa Intel(R) Arc(tm) A770 Graphics (DG2)", 2},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0},
    };
    for (const Case& c : cases) {
        make_device({adapter(c.description)});
        log.logger().clear();

        ASSERT_TRUE(device().initialize()) << c.description;

        EXPECT_EQ(device().performance_index(), c.index) << c.description;
        // Low end means an index below 2: the card with index 2 is not low end, the rasteriser
        // with index 0 is.
        EXPECT_EQ(device().low_end(), c.index < 2) << c.description;
        EXPECT_FALSE(device().low_memory()) << c.description;
        EXPECT_FALSE(
            log.contains("The video device is suggested by it's name and is marked as LOW MEMORY DEVICE"))
            << c.description;
    }
}

// The limit is applied to the rounded size. 128 is already a multiple of 64 and stays below 140,
// while 129 is rounded up to 192 and passes it. 8 MB is not rounded and counts as low, but a
// reported 0 does not, although it is the smallest number.
TEST_F(RenderDeviceFrames, LowMemoryIsUpToOneHundredFortyMegabytes) {
    // The query rounds above 64 MB up to multiples of 64 MB.
    const struct {
        uint32_t megabytes;
        bool low;
    } cases[] = {{128, true}, {129, false}, {8, true}, {0, false}};
    for (const auto& c : cases) {
        AdapterDescription described = adapter("Test Adapter");
        described.video_memory_mb = c.megabytes;
        make_initialized_device({described});
        EXPECT_EQ(device().low_memory(), c.low) << c.megabytes;
    }
}

TEST_F(RenderDeviceFrames, ResolutionsOfEveryAdapterAreListedOnceWithTheirLabels) {
    make_initialized_device({adapter("First"), adapter("Second")});

    const DynamicArray<ResolutionEntry>& list = device().resolutions();
    // Twelve sizes on each adapter, whatever the rates and window modes.
    ASSERT_EQ(list.count(), 24);
    Texts labels;
    for (const ResolutionEntry& entry : list) labels.push_back(entry.label.c_str());
    // The first adapter's sizes carry no prefix and the second's begin with "2) ", which keeps
    // equal sizes apart. A count of exactly one also shows that a size offered at several refresh
    // rates was not listed again.
    for (const char* label : {"800x600", "2) 800x600", "1920x1080", "2) 1920x1080"}) {
        EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 1u) << label;
    }
    EXPECT_EQ(std::string(list[0].label.c_str()), "640x480");
    // find_resolution returns a position in this same list, so the expected value is found by
    // searching the labels instead of being written as a fixed number. A size on no adapter gives
    // -1.
    const auto listed = std::find(labels.begin(), labels.end(), "1280x720") - labels.begin();
    EXPECT_EQ(device().find_resolution(1280, 720), static_cast<int32_t>(listed));
    EXPECT_EQ(device().find_resolution(1000, 700), -1);
}

// ---- present parameters and creation ----

TEST_F(RenderDeviceFrames, WindowedRecordCopiesOneBackBufferWithoutMultisampling) {
    // The record asks for multisampling and a refresh rate so that the test can show both being
    // dropped. Direct3D 9 allows multisampling only with the discard swap effect and wants a
    // refresh rate of 0 in a window.
    VideoSettings mode = windowed(800, 600);
    mode.aa = 2;
    mode.frequency = 6;  // 85 Hz: no effect in a window
    log.logger().clear();

    make_ready_device(mode);

    const PresentParameters& params = device().present_parameters();
    EXPECT_TRUE(params.windowed);
    EXPECT_EQ(params.swap_effect, kSwapEffectCopy);
    EXPECT_EQ(params.back_buffer_count, 1u);
    EXPECT_EQ(params.full_screen_refresh_rate, 0u);
    EXPECT_EQ(params.multi_sample_type, kMultiSampleNone);
    EXPECT_EQ(params.back_buffer_format, kFormatX8R8G8B8);
    EXPECT_EQ(params.auto_depth_stencil_format, kFormatD24S8);
    EXPECT_EQ(params.presentation_interval, static_cast<uint32_t>(kPresentIntervalOne));
    EXPECT_TRUE(logged_in_order({"Use user frequency aim [85]",
                                 "Screen [22][75](1)+[1] (AA [0][0]) 800x600, 0 Hz, 32bit, Window mode",
                                 "[render] Select mixed VP"}));

    // Present names the back buffer.
    recorder().clear();
    EXPECT_TRUE(frame());
    // Direct3D 9 accepts a source rectangle only with the copy swap effect, so the window names
    // 800x600 here, while the full screen test expects null for the discard effect.
    EXPECT_EQ(recorder().texts("present"), Texts{"present([0 0 800 600], null, null)"});
}

TEST_F(RenderDeviceFrames, FullScreenRecordTakesItsModeRateAndMultisampling) {
    VideoSettings mode = full_screen(1024, 768);
    mode.aa = 1;  // 2x: the second entry of the device's list
    mode.pp_depth = VideoSettings::kYes;
    log.logger().clear();

    make_ready_device(mode);

    const PresentParameters& params = device().present_parameters();
    EXPECT_FALSE(params.windowed);
    EXPECT_EQ(params.swap_effect, kSwapEffectDiscard);
    EXPECT_EQ(params.back_buffer_count, 2u);
    EXPECT_EQ(params.full_screen_refresh_rate, 60u);
    EXPECT_EQ(params.multi_sample_type, kMultiSampleNonMaskable);
    EXPECT_EQ(params.multi_sample_quality, 3u);
    EXPECT_EQ(params.back_buffer_format, kFormatA8R8G8B8);
    // The AA pair is the multisample type and its quality, so [1][3] matches the two values
    // checked above. The buffer count is now 2, and the back buffer format is the one with alpha,
    // number 21.
    EXPECT_TRUE(logged_in_order({"Screen [21][75](2)+[1] (AA [1][3]) 1024x768, 60 Hz, 32bit"}));
    EXPECT_EQ(log_count("Use user frequency aim [60]"), 0);

    recorder().clear();
    EXPECT_TRUE(frame());
    EXPECT_EQ(recorder().texts("present"), Texts{"present(null, null, null)"});
}

TEST_F(RenderDeviceFrames, RefreshRateAimsAtTheDesktopOrSixtyHertz) {
    const struct {
        uint32_t desktop;
        uint32_t chosen;
        bool user_aim;
    } cases[] = {{0, 60, true}, {120, 60, true}, {75, 75, false}, {70, 60, false}};
    // A desktop at 75 Hz is followed. At 0 or 120 the desktop is passed over, and the user's rate
    // of 60 is aimed at and logged. At 70 the result is also 60 but without that log line, so the
    // two ways to 60 can be told apart only by the count.
    for (const auto& c : cases) {
        AdapterDescription described = adapter("Test Adapter");
        described.desktop_mode.refresh_rate = c.desktop;
        log.logger().clear();
        make_ready_device(full_screen(1024, 768), {described});
        EXPECT_EQ(device().present_parameters().full_screen_refresh_rate, c.chosen) << c.desktop;
        EXPECT_EQ(log_count("Use user frequency aim [60]"), c.user_aim ? 1 : 0) << c.desktop;
    }
}

TEST_F(RenderDeviceFrames, ChoicesFallBackToWhatTheDeviceOffers) {
    AdapterDescription described = adapter("Test Adapter");
    // This is a reference into the description, so the limits below change the adapter itself.
    // They have to be set before make_ready_device receives it.
    DeviceTypeSupport& hal = described.device_type(kDeviceTypeHal);
    hal.caps.presentation_intervals = kPresentIntervalImmediate | kPresentIntervalOne;
    hal.multi_samples = {{kMultiSample2, 1}};
    // The usual D24S8 is not offered. D15S1 is chosen although D16 comes first, because it has a
    // stencil bit and D16 has none.
    hal.depth_stencil_formats = {kFormatD16, kFormatD15S1};
    VideoSettings mode = full_screen(1024, 768);
    mode.vsync = VideoSettings::kVSyncTwo;
    mode.aa = 3;  // 8x, beyond the list's end

    make_ready_device(mode, {described});

    const PresentParameters& params = device().present_parameters();
    EXPECT_EQ(params.presentation_interval, static_cast<uint32_t>(kPresentIntervalOne));
    EXPECT_EQ(params.multi_sample_type, kMultiSample2);
    EXPECT_EQ(params.auto_depth_stencil_format, kFormatD15S1);
}

TEST_F(RenderDeviceFrames, DeviceWithoutHardwareVertexProcessingIsCreatedInSoftware) {
    log.logger().clear();
    make_ready_device(windowed(800, 600), {fixed_function_adapter("Test Adapter")});

    EXPECT_EQ(device().vertex_processing(), kVertexProcessingSoftware);
    // The flags are compared as a whole, so this also shows that no other creation flag goes along
    // with software processing.
    EXPECT_EQ(creation_flags(), static_cast<uint32_t>(kCreateSoftwareVertexProcessing));
    EXPECT_EQ(log_count("[render] Select software VP"), 1);
}

TEST_F(RenderDeviceFrames, DriverManagementKeyAddsItsFlag) {
    const struct {
        const char* ini;
        uint32_t flags;
        int lines;
    } cases[] = {
        {"", kCreateMixedVertexProcessing, 0},
        {"[render]\r\ndisable_driver_management = NO\r\n", kCreateMixedVertexProcessing, 0},
        {"[render]\r\ndisable_driver_management = YES\r\n",
         kCreateMixedVertexProcessing | kCreateDisableDriverManagement, 1},
    };
    for (const auto& c : cases) {
        // Clearing first removes the key of the previous case, so the empty text really tests an
        // absent key. The store is filled before the device is made because the key takes effect
        // in the creation flags.
        store.store().clear();
        store.parse(c.ini);
        log.logger().clear();
        make_ready_device();
        EXPECT_EQ(creation_flags(), c.flags) << c.ini;
        EXPECT_EQ(log_count("[render]: Disable driver management"), c.lines) << c.ini;
    }
}

TEST_F(RenderDeviceFrames, SecondCreationWhileADeviceExistsFails) {
    make_ready_device();
    log.logger().clear();

    EXPECT_FALSE(device().create_device());

    // The whole log is compared, so the refused call may write this one line and nothing else.
    EXPECT_EQ(log.texts(), Texts{"Can't create render device: already exist"});
}

TEST_F(RenderDeviceFrames, FirstCreationFailureFallsBackToTheSafeRecord) {
    make_initialized_device({adapter("Test Adapter")});
    device().current_mode() = windowed(800, 600);
    // Just one creation is made to fail. Since the device ends in safe mode, the user's record was
    // not tried a second time after this error: another try would have succeeded and kept the
    // 800x600 window. The safe record is full screen even though the user's was a window.
    gfx_environment().fail_next(GfxFailKind::kDevice, 1, kOutOfMemory);

    ASSERT_TRUE(device().initialize_video_device());

    EXPECT_EQ(device().current_mode_index(), RenderDevice::kSafeMode);
    EXPECT_FALSE(device().present_parameters().windowed);
    EXPECT_EQ(device().present_parameters().back_buffer_width, 1920u);
    EXPECT_TRUE(log.contains("Direct3D could not allocate sufficient memory to complete the call."));
}

TEST_F(RenderDeviceFrames, NoDeviceAtStartUpFailsTheInitialisation) {
    make_initialized_device({adapter("Test Adapter")});
    // Two failures use up both records, the user's and then the safe one, which is why the error
    // text is expected twice and the state becomes failed.
    gfx_environment().fail_next(GfxFailKind::kDevice, 2, kErrNotAvailable);

    EXPECT_FALSE(device().initialize_video_device());

    EXPECT_EQ(device().state(), kDeviceFailed);
    EXPECT_EQ(log_count("This device does not support the queried technique"), 2);
    EXPECT_FALSE(device().has_device());
}

// ---- loss and recovery ----

TEST_F(RenderDeviceFrames, PlainLossKeepsRendering) {
    make_ready_device();
    // The first argument is how many checks report a plain loss before the second argument's
    // result appears. With 100 the three frames below stay within the plain loss, so the result
    // that would start a rebuild is not reached.
    gfx_environment().lose_devices(100, kErrDeviceNotReset);
    recorder().clear();

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame());

    EXPECT_EQ(device().state(), kDeviceReady);
    EXPECT_EQ(recorder().count("create_device"), 0u);
    EXPECT_EQ(reload.events, Texts{});
}

TEST_F(RenderDeviceFrames, LostDeviceIsCreatedAgainBetweenTheReloadEvents) {
    const struct {
        Result after;
        const char* line;
    } cases[] = {{kErrDeviceNotReset, "D3DERR_DEVICENOTRESET"},
                 {kErrDriverInternalError, "D3DERR_DRIVERINTERNALERROR"}};
    // Both results lead to a rebuild, so an internal driver error is handled like a device that is
    // ready to be reset.
    for (const auto& c : cases) {
        make_ready_device();
        // The listener lives as long as the fixture, so events of the case before would otherwise
        // be counted again.
        reload.events.clear();
        gfx_environment().lose_devices(1, c.after);
        log.logger().clear();
        recorder().clear();

        EXPECT_FALSE(frame());  // lost, then not reset: marked for the rebuild
        EXPECT_EQ(device().state(), kDeviceLost);
        // The frame that notices the loss only marks the device. The new one is created during the
        // next frame, and nothing is signalled or created twice after that.
        EXPECT_EQ(recorder().count("create_device"), 0u);
        EXPECT_EQ(log_count(c.line), 1);

        // The return value is left open on purpose of this check: what matters is the state, the
        // single creation and the pair of events in order.
        frame();  // rebuilt
        EXPECT_EQ(device().state(), kDeviceReady);
        EXPECT_EQ(recorder().count("create_device"), 1u);
        EXPECT_EQ(reload.events, (Texts{"game.onStartReload", "game.onFinishReload"}));

        recorder().clear();
        EXPECT_TRUE(frame());
        EXPECT_EQ(recorder().count("present"), 1u);
        EXPECT_EQ(reload.events.size(), 2u);
        // One device in the environment means that the old one was released and not kept beside
        // its replacement.
        EXPECT_EQ(gfx_environment().devices().size(), 1u);
    }
}

TEST_F(RenderDeviceFrames, DeviceThatCannotBeCreatedAgainStopsTryingAndTheGameGoesOn) {
    make_ready_device();
    gfx_environment().lose_devices(0, kErrDeviceNotReset);
    // Busy for good: every attempt answers that the device is lost.
    gfx_environment().fail_next(GfxFailKind::kDevice, 100000, kErrDeviceLost);
    log.logger().clear();
    recorder().clear();

    // Ten frames are drawn, yet the creations counted below are those of one rebuild. Once the
    // state is failed, later frames return false without trying again, and the critical line is
    // logged once.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(frame());

    const uint32_t attempts = RenderDevice::kCreateAttempts;
    // The user's record and then the safe one, each a bounded number of times.
    EXPECT_EQ(recorder().count("create_device"), 2 * attempts);
    // Messages are pumped between two attempts but not after the last one of a record. If the
    // limit were 3, there would be 6 creations and 4 pumps.
    EXPECT_EQ(host.pumps, 2 * static_cast<int>(attempts - 1));
    EXPECT_EQ(device().state(), kDeviceFailed);
    EXPECT_EQ(device().current_mode_index(), RenderDevice::kSafeMode);
    EXPECT_FALSE(device().has_device());
    EXPECT_TRUE(logged_in_order({
        "D3DERR_DEVICENOTRESET",
        get_d3d_error_text(kErrDeviceLost),
        "Can't restore D3D device: Back to safe settings",
        get_d3d_error_text(kErrDeviceLost),
        "Can't restore safe D3D device",
        "Critical D3D error: Can't create D3D Device",
    }));
    EXPECT_EQ(log_count("Critical D3D error: Can't create D3D Device"), 1);
    // No start event either: a rebuild that fails signals nothing, so the listener is not left
    // with a start that has no finish.
    EXPECT_EQ(reload.events, Texts{});
}

// ---- frame services ----

// A letterboxed frame clears the whole buffer black for its bands, then the
// frame in fog colour; a frame that fills the buffer needs only the second.
// Each clears the target, the depth and the stencil.
TEST_F(RenderDeviceFrames, ClearsTheBandsBlackAndTheFrameInFogColour) {
    const struct {
        int32_t width, height;  // the mode the frame is shaped for, on an 800x600 buffer
        // The 229 is 229.5 cut down to a whole number, E5 in hexadecimal. Red fog gives E5FF0000,
        // which is 3858694144, and the black of the bands is E5000000, which is 3841982464, so the
        // bands carry the same alpha. The flags value 7 is target 1, depth 2 and stencil 4 added
        // together.
        Texts clears;
    } cases[] = {
        // Alpha min(1, 0.5 + 0.5 x 0.8) x 255 = 229.
        {800, 600, {"clear(0, null, 7, 3858694144, 1, 0)"}},
        {600, 800, {"clear(0, null, 7, 3841982464, 1, 0)", "clear(0, null, 7, 3858694144, 1, 0)"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.width);
        make_ready_device(windowed(800, 600));
        // Changing the record after creation leaves the buffer at 800x600 and alters only the
        // shape the frame is fitted to. A 600x800 frame is taller than wide and cannot fill it.
        device().current_mode() = windowed(test.width, test.height);
        device().set_fog_color(Vector3{1.0f, 0.0f, 0.0f});
        recorder().clear();

        ASSERT_TRUE(device().begin_frame());
        // Checked before end_frame, so the clears are known to belong to begin_frame.
        EXPECT_EQ(recorder().texts("clear"), test.clears);
        EXPECT_TRUE(device().end_frame());
    }
}

TEST_F(RenderDeviceFrames, GammaRampIsSetOnlyInFullScreen) {
    for (bool window_mode : {true, false}) {
        make_ready_device(window_mode ? windowed(800, 600) : full_screen(800, 600));
        // Calls made during creation are dropped, so the single ramp expected in full screen comes
        // from the frame itself.
        recorder().clear();
        EXPECT_TRUE(frame());
        EXPECT_EQ(recorder().count("set_gamma_ramp"), window_mode ? 0u : 1u);
    }
}

TEST(GammaRamp, EntriesFollowTheGammaCurve) {
    GammaRamp ramp;
    build_gamma_ramp(ramp, 0.0f);
    for (int i = 0; i < 256; ++i) {
        // At gamma 0 the curve is a straight line: 65535 / 255 is exactly 257, so entry 128 is
        // 32896. The product is taken before the division and stays well within an int.
        ASSERT_EQ(ramp.red[static_cast<size_t>(i)], i * 65535 / 255) << i;
        ASSERT_EQ(ramp.green[static_cast<size_t>(i)], ramp.red[static_cast<size_t>(i)]);
        ASSERT_EQ(ramp.blue[static_cast<size_t>(i)], ramp.red[static_cast<size_t>(i)]);
    }

    // The expected values follow 65535 x (index / 255) raised to 1 - 2 x gamma, cut to a whole
    // number. Gamma 0.25 gives the exponent 0.5 and 32831 at entry 64; gamma -0.5 gives the
    // exponent 2 and 16512 at entry 128. So a positive gamma brightens and a negative one darkens.
    const struct {
        float gamma;
        size_t index;
        uint16_t value;
    } cases[] = {{0.25f, 64, 32831},
                 {-0.5f, 128, 16512},
                 {-1.0f, 200, 31618},
                 // The exponent stops at 0.1.
                 {0.5f, 128, 61170},
                 {1.0f, 128, 61170}};
    for (const auto& c : cases) {
        build_gamma_ramp(ramp, c.gamma);
        EXPECT_EQ(ramp.red[c.index], c.value) << c.gamma;
        // Any positive exponent leaves 0 and 1 where they are, so the ends of the ramp hold for
        // each gamma. Without the lower bound, gamma 0.5 would give the exponent 0 and lift the
        // black entry to full brightness.
        EXPECT_EQ(ramp.red[0], 0) << c.gamma;
        EXPECT_EQ(ramp.red[255], 65535) << c.gamma;
    }
}

TEST_F(RenderDeviceFrames, TextureSettingChoosesFiltersAndAnisotropy) {
    const struct {
        int32_t texture;
        uint32_t anisotropy;
        // The triples are written in the order mip, min, mag. Normal and maximum choose the same
        // filters and differ only in the degree of anisotropy.
        SamplerFilters general;  // class 0
    } cases[] = {
        {VideoSettings::kTextureMin, 1, {kTexfLinear, kTexfLinear, kTexfLinear}},
        {VideoSettings::kTextureNormal, 8, {kTexfLinear, kTexfAnisotropic, kTexfAnisotropic}},
        {VideoSettings::kTextureMax, 16, {kTexfLinear, kTexfAnisotropic, kTexfAnisotropic}},
    };
    for (const auto& c : cases) {
        VideoSettings mode = windowed(800, 600);
        mode.texture = c.texture;
        make_ready_device(mode);
        EXPECT_EQ(device().anisotropy(), c.anisotropy) << c.texture;
        // This is the device's limit and stays 16 whatever the setting; anisotropy() is the degree
        // actually chosen.
        EXPECT_EQ(device().max_anisotropy(), 16u);
        const SamplerFilters& general = device().filter_class(0).current;
        EXPECT_EQ(general.mip, c.general.mip) << c.texture;
        EXPECT_EQ(general.min, c.general.min) << c.texture;
        EXPECT_EQ(general.mag, c.general.mag) << c.texture;
    }

    // The best triples and the classes with their own limits.
    const struct {
        int32_t filter_class;
        SamplerFilters best;
    } classes[] = {
        {0, {kTexfLinear, kTexfAnisotropic, kTexfAnisotropic}},
        {6, {kTexfLinear, kTexfLinear, kTexfLinear}},
        {14, {kTexfPoint, kTexfAnisotropic, kTexfAnisotropic}},
        {15, {kTexfNone, kTexfPoint, kTexfAnisotropic}},
        {16, {kTexfNone, kTexfAnisotropic, kTexfAnisotropic}},
        {17, {kTexfNone, kTexfPoint, kTexfPoint}},
    };
    // These checks use the device left by the last case above, the one with the maximum texture
    // setting.
    for (const auto& c : classes) {
        const SamplerFilters& best = device().filter_class(c.filter_class).best;
        EXPECT_EQ(best.mip, c.best.mip) << c.filter_class;
        EXPECT_EQ(best.min, c.best.min) << c.filter_class;
        EXPECT_EQ(best.mag, c.best.mag) << c.filter_class;
    }
    EXPECT_EQ(device().address_mode(0), static_cast<uint32_t>(kTaddressClamp));
    EXPECT_EQ(device().address_mode(1), static_cast<uint32_t>(kTaddressWrap));
    EXPECT_EQ(device().address_mode(2), static_cast<uint32_t>(kTaddressMirror));
    EXPECT_EQ(device().address_mode(3), static_cast<uint32_t>(kTaddressBorder));
}

// The point-sprite class is filled twice a set-up (current and best triple).
TEST_F(RenderDeviceFrames, PointSpriteAdviceIsLoggedEachTimeItsClassIsFilledOutsideTheMode) {
    make_ready_device(windowed(800, 600));
    const struct {
        int32_t width;
        int32_t height;
        size_t lines;
    } cases[] = {{800, 600, 0}, {1024, 768, 0}, {640, 480, 2}, {800, 480, 2}};
    for (const auto& c : cases) {
        // Only the record changes; the device is still the one created for 800x600. The advice
        // appears when that size exceeds the mode in either direction: 800x480 is wide enough, but
        // 600 lines do not fit into 480.
        device().current_mode().width = c.width;
        device().current_mode().height = c.height;
        log.logger().clear();
        // Called directly to repeat the filter set-up without a new device, so the log holds the
        // lines of one set-up.
        device().setup_texture_filters();
        const Texts texts = log.texts();
        EXPECT_EQ(static_cast<size_t>(std::count(texts.begin(), texts.end(),
                                                 "Use point sprite filter for best image quality")),
                  c.lines)
            << c.width << "x" << c.height;
    }
}

TEST_F(RenderDeviceFrames, FiltersAndAddressModesStayWithinTheCaps) {
    AdapterDescription described = adapter("Test Adapter");
    DeviceCaps& caps = described.device_type(kDeviceTypeHal).caps;
    // Minification can only use points, magnification can also be linear, and no mip filter is
    // listed at all. The maximum setting asks for anisotropy, so each part has to step down on its
    // own: to none, point and linear.
    caps.texture_filter_caps = kPtFilterCapsMinfPoint | kPtFilterCapsMagfPoint | kPtFilterCapsMagfLinear;
    caps.texture_address_caps = kPtAddressCapsWrap;
    VideoSettings mode = windowed(800, 600);
    mode.texture = VideoSettings::kTextureMax;

    make_ready_device(mode, {described});

    const SamplerFilters& general = device().filter_class(0).current;
    EXPECT_EQ(general.mip, static_cast<uint32_t>(kTexfNone));
    EXPECT_EQ(general.min, static_cast<uint32_t>(kTexfPoint));
    EXPECT_EQ(general.mag, static_cast<uint32_t>(kTexfLinear));
    for (int32_t selector = 0; selector < RenderDevice::kAddressModeCount; ++selector) {
        // Wrap is the only address mode offered, so clamp, mirror and border all give way to it.
        EXPECT_EQ(device().address_mode(selector), static_cast<uint32_t>(kTaddressWrap)) << selector;
    }
}

TEST_F(RenderDeviceFrames, PostProcessingNeedsAnEffectAndNoDebugKey) {
    const struct {
        int32_t depth;
        int32_t bloom;
        const char* ini;
        bool on;
    } cases[] = {
        {VideoSettings::kNo, VideoSettings::kNo, "", false},
        {VideoSettings::kYes, VideoSettings::kNo, "", true},
        {VideoSettings::kNo, VideoSettings::kYes, "", true},
        {VideoSettings::kYes, VideoSettings::kYes, "[debug]\r\ndebug_disable_postprocessing = YES\r\n",
         false},
    };
    // The flag depends only on the record and the settings, so no graphics device is created here.
    make_device();
    for (const auto& c : cases) {
        store.store().clear();
        store.parse(c.ini);
        device().current_mode().pp_depth = c.depth;
        device().current_mode().pp_bloom = c.bloom;
        // One device serves all cases, and the last follows two that switched the flag on. The
        // update must therefore also be able to clear it, and the debug key wins even with both
        // effects chosen.
        device().update_postprocess_flag();
        EXPECT_EQ(device().post_processing(), c.on) << c.depth << c.bloom << c.ini;
    }
}

TEST(D3dErrorText, ResultsHaveTheirTexts) {
    const struct {
        uint32_t result;
        const char* text;
    } cases[] = {
        {kFail, "An undetermined error occurred inside the Direct3D subsystem"},
        {kOutOfMemory, "Direct3D could not allocate sufficient memory to complete the call."},
        {kErrOutOfVideoMemory,
         "Microsoft\xAE Direct3D\xAE does not have enough display memory to perform the operation"},
        {kErrConflictingRenderState, "The currently set render states cannot be used together."},
        {kErrDriverInternalError,
         "Internal driver error. Applications should generally shut down when receiving this error. For more information, see Driver Internal Errors"},
        {kErrDeviceLost,
         "The device has been lost but cannot be reset at this time. Therefore, rendering is not possible"},
        {kErrDeviceNotReset, "The device has been lost but can be reset at this time"},
        {kErrNotAvailable, "This device does not support the queried technique"},
        {kErrInvalidCall,
         "The method call is invalid. For example, a method's parameter may have an invalid value"},
        {kOk, "Unknown Error"},
        {0x80004001u, "Unknown Error"},
    };
    // EXPECT_STREQ compares the characters, not the pointers. Success and codes without an entry
    // share the same unknown text, so the function returns a string for them too. The result is
    // printed in hexadecimal, the usual form of such codes.
    for (const auto& c : cases) EXPECT_STREQ(get_d3d_error_text(c.result), c.text) << std::hex << c.result;
}

// The reflection pass's plane: loaded into the device and switched on in the
// render core's state cache; taking it away switches it off there only.
using RenderDeviceClipPlane = RenderCoreTest;

TEST_F(RenderDeviceClipPlane, PlaneIsLoadedAndFlaggedInTheStateCache) {
    // The four numbers are the factors of x, y and z and the constant. Direct3D keeps points where
    // the sum is not negative, here those with y of at least 2.5.
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.5f};
    device().set_clip_plane(plane);

    float loaded[4] = {};
    ASSERT_EQ(device().device()->get_clip_plane(0, loaded), kOk);
    // Copied into vectors because == on the arrays themselves would compare addresses.
    EXPECT_EQ(std::vector<float>(loaded, loaded + 4), std::vector<float>(plane, plane + 4));
    EXPECT_TRUE(device().clip_plane_set());
    // This reads the state the cache wants, while the plane above was read from the device, so the
    // two halves of the call are checked separately.
    EXPECT_EQ(core().state_cache().desired_render_state(kStateClipPlaneEnable), 1u);

    device().set_clip_plane(nullptr);

    EXPECT_FALSE(device().clip_plane_set());
    EXPECT_EQ(core().state_cache().desired_render_state(kStateClipPlaneEnable), 0u);
    // The recorder is not cleared in this test, so one call in total means that passing null
    // loaded no plane into the device.
    EXPECT_EQ(recorder().count("set_clip_plane"), 1u);
}
