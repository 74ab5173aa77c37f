/*
 * Checks how graphics adapters are classed by name, how their usable modes and device combinations
 * are listed, and how their video memory is found. Each enumeration test describes adapters, and
 * the fixture puts them into an in-memory graphics system and runs the enumerator over it. The
 * result is a tree from adapter to device type to combination, with the allowed depth,
 * multisample, vertex processing and presentation options at its leaves. Log texts are compared as
 * well, because they tell the user why a device was left out.
 */
#include "core/render/device/adapter_enumerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_system.h"
#include "support/log_capture.h"
#include "support/render_device_fixture.h"

namespace {

using namespace platform;

// Fills in only the description and leaves the rest zero, which is enough for code that judges an
// adapter by its text.
AdapterInfo described(const char* description) {
    AdapterInfo info{};
    info.identifier.description.assign(description);
    return info;
}

TEST(AdapterPerformance, DescriptionsGiveTheirClass) {
    struct Case {
        const char* description;
        int32_t index;
        bool low_memory;
    };
    // Classes run from 0, the lowest, to 2. A name that fits nothing gets 2, so an unfamiliar card
    // is not held back. The number alone does not decide: GeForce 7100 is in class 0 but Radeon
    // Pro WX 7100 in class 2. Low memory is a separate answer, and in this table it is set only on
    // rows of class 0, though not on all of those.
    const Case cases[] = {
        {"NVIDIA GeForce 8800 GTS", 1, false},
        {"NVIDIA GeForce 8500 GT", 0, false},
        {"NVIDIA GeForce GTX 260", 2, false},
        {"NVIDIA GeForce 9600M", 1, false},
        {"NVIDIA GeForce 7100", 0, false},
        {"NVIDIA GeForce GT 120", 1, false},
        {"NVIDIA Quadro FX", 2, false},
        {"NVIDIA GeForce Go", 1, false},
        {"ATI Radeon HD 4850", 2, false},
        {"ATI Radeon HD 3450", 1, false},
        {"ATI Radeon HD 1234", 0, false},
        {"ATI Radeon X1950 Pro", 0, false},
        {"Radeon X800", 0, false},
        {"ATI Radeon Xpress", 2, false},
        {"Intel(R) G41 Express Chipset", 0, true},
        {"Matrox Parhelia", 0, true},
        {"SiS Mirage 3", 0, true},
        {"NVIDIA RIVA TNT2", 0, true},
        {"Unknown Adapter", 2, false},
        // A five-digit run ends both searches: neither 9800 nor 800 counts.
        {"NVIDIA 12345 9800", 2, false},
        {"NVIDIA 12345 800", 2, false},
        // Names of the same makers' other lines of that day.
        {"ATI Radeon 9800 Pro", 0, false},
        {"Intel(R) GMA 950", 0, true},
        {"Mobile Intel(R) 965 Express Chipset Family", 0, true},
        {"Mesa DRI Intel(R) 945GM x86/MMX/SSE2", 0, true},
        {"Mesa DRI Intel(R) G41", 0, true},
        // Later lines, as the drivers name them: the top class.
        {"NVIDIA GeForce RTX 3080/PCIe/SSE2", 2, false},
        {"NVIDIA GeForce RTX 4090/PCIe/SSE2", 2, false},
        {"NVIDIA GeForce GTX 1080 Ti/PCIe/SSE2", 2, false},
        {"NVIDIA GeForce GT 1030/PCIe/SSE2", 2, false},
        {"NVIDIA GeForce GTX TITAN/PCIe/SSE2", 2, false},
        {"NVIDIA GeForce MX150/PCIe/SSE2", 2, false},
        {"NVIDIA Quadro P2000/PCIe/SSE2", 2, false},
        {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", 2, false},
        {"Radeon RX 580 Series (POLARIS10, DRM 3.40.0, 5.10.0-21-amd64, LLVM 11.0.1)", 2, false},
        {"AMD Radeon R9 200 Series", 2, false},
        {"AMD Radeon Pro WX 7100", 2, false},
        {"AMD Radeon 680M (rembrandt, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", 2, false},
        {"Mesa Intel(R) Arc(tm) A770 Graphics (DG2)", 2, false},
        {"Mesa Intel(R) UHD Graphics 630 (CFL GT2)", 2, false},
        {"Mesa Intel(R) Graphics (ADL GT2)", 2, false},
        {"Intel(R) HD Graphics 4000", 2, false},
        {"NV134", 2, false},
        // Mesa's software rasterisers: the lowest class, memory not in question.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, false},
        {"softpipe", 0, false},
        {"Mesa DRI swrast", 0, false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        // Set afresh for each row, so a true left by an earlier adapter cannot pass for this one's
        // answer.
        bool low_memory = false;
        EXPECT_EQ(classify_adapter_performance(described(c.description), low_memory), c.index)
            << c.description;
        EXPECT_EQ(low_memory, c.low_memory) << c.description;
    }
}

TEST(AdapterPerformance, LogsTheLowerCaseDescriptionAndIndex) {
    LogCapture log;
    bool low_memory = false;
    // The returned class is covered by the table above; here only the log matters. Comparing the
    // whole list also shows that one call writes exactly one line.
    classify_adapter_performance(described("NVIDIA GeForce 8800 GTS"), low_memory);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{
                  "Auto-Detect information : adapter(nvidia geforce 8800 gts) performance index 1"});
}

TEST(AdapterFormats, ChannelBitsFollowTheFormatTables) {
    struct Case {
        Format format;
        uint32_t color;
        uint32_t alpha;
    };
    // The colour figure is the narrowest of the three channels, not their sum: R5G6B5 gives 5
    // although green has 6, and R3G3B2 gives 2. A depth format has no colour or alpha and gives
    // zero for both.
    const Case cases[] = {
        {kFormatA8R8G8B8, 8, 8}, {kFormatX8R8G8B8, 8, 0},     {kFormatR8G8B8, 8, 0},
        {kFormatR5G6B5, 5, 0},   {kFormatA1R5G5B5, 5, 1},     {kFormatA4R4G4B4, 4, 4},
        {kFormatA8R3G3B2, 2, 8}, {kFormatA2R10G10B10, 10, 2}, {kFormatD24S8, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(color_channel_bits(c.format), c.color) << c.format;
        EXPECT_EQ(alpha_channel_bits(c.format), c.alpha) << c.format;
    }
    EXPECT_STREQ(device_type_name(kDeviceTypeHal), "HAL");
    EXPECT_STREQ(device_type_name(kDeviceTypeRef), "REF");
    EXPECT_STREQ(device_type_name(kDeviceTypeSw), "SW");
    // A type without a name of its own gets a fixed text instead of a null pointer, so the result
    // can go straight into a log message.
    EXPECT_STREQ(device_type_name(kDeviceTypeNullRef), "--unknown--");
}

// Enumeration over the in-memory graphics system.
class AdapterEnumeration : public RenderDeviceTest {
protected:
    // Runs a whole enumeration. The adapters are put into the environment before the system is
    // created from it, and the limits are set before enumerating. Tests may call it again with
    // other adapters, and the new system then takes the place of the old one in system_.
    bool enumerate(std::vector<AdapterDescription> adapters) {
        gfx_environment().set_adapters(std::move(adapters));
        system_ = create_gfx_system(kSdkVersion);
        enumerator_.set_system(system_.get());
        // This minimum is what rules out depth formats with fewer than 16 bits, such as D15S1.
        enumerator_.set_min_depth_bits(16);
        enumerator_.set_uses_depth_buffer(true);
        return enumerator_.enumerate();
    }

    // The first adapter's HAL entry; REF and SW follow at indexes 1 and 2. Use it only after
    // enumerate has succeeded, since before that there is no adapter 0.
    const DeviceTypeInfo& hal() const { return enumerator_.adapter(0).device_types[0]; }

    AdapterEnumerator enumerator_;
    GfxRef<GfxSystem> system_;
};

TEST_F(AdapterEnumeration, ListsOnlyLargeEnoughThirtyTwoBitModesOnce) {
    AdapterDescription description = adapter("Test");
    // Three of the seven modes survive. 320x240 is too small, 800x400 fails on its height alone,
    // R5G6B5 has only 16 bits, and the repeated 800x600 at 60 Hz is kept once. The 75 Hz mode
    // differs by its rate and stays.
    description.display_modes = {
        {640, 480, 60, kFormatX8R8G8B8}, {320, 240, 60, kFormatX8R8G8B8}, {800, 400, 60, kFormatX8R8G8B8},
        {800, 600, 60, kFormatR5G6B5},   {800, 600, 60, kFormatX8R8G8B8}, {800, 600, 60, kFormatX8R8G8B8},
        {800, 600, 75, kFormatX8R8G8B8},
    };
    ASSERT_TRUE(enumerate({description}));

    const AdapterInfo& info = enumerator_.adapter(0);
    std::vector<std::string> modes;
    for (const DisplayMode& mode : info.display_modes) {
        modes.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                        std::to_string(mode.refresh_rate) + "/" + std::to_string(mode.format));
    }
    // The number after the slash is the format's numeric value, the same for all three as only
    // X8R8G8B8 modes are left.
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480@60/22", "800x600@60/22", "800x600@75/22"}));
    EXPECT_STREQ(info.identifier.description.c_str(), "Test");
    // The index refers to the filtered list, where the 75 Hz mode is third. The refresh rate has
    // to match as well: the same size at 85 Hz is not found and gives -1.
    EXPECT_EQ(find_display_mode(info, DisplayMode{800, 600, 75, kFormatX8R8G8B8}), 2);
    EXPECT_EQ(find_display_mode(info, DisplayMode{800, 600, 85, kFormatX8R8G8B8}), -1);
}

TEST_F(AdapterEnumeration, CombinationsCarryTheirOptions) {
    AdapterDescription description = adapter("Test");
    description.display_modes = {{1024, 768, 60, kFormatX8R8G8B8}};
    // A reference into the description, so the changes below are part of it when it is copied for
    // the enumeration.
    DeviceTypeSupport& hal_support = description.device_type(kDeviceTypeHal);
    hal_support.depth_stencil_formats = {kFormatD16, kFormatD15S1, kFormatD24S8};
    hal_support.multi_samples = {{kMultiSample4, 3}};
    hal_support.caps.presentation_intervals =
        kPresentIntervalImmediate | kPresentIntervalOne | kPresentIntervalTwo;
    hal_support.caps.dev_caps = kDevCapsHwTransformAndLight;
    ASSERT_TRUE(enumerate({description}));

    // Full screen and windowed entries alternate here, so index 0 is the full screen form and
    // index 1 the windowed form of the first back-buffer format.
    ASSERT_EQ(hal().combos.count(), 4);  // two back-buffer formats, full screen and windowed
    const DeviceCombo& full = hal().combos[0];
    EXPECT_EQ(full.back_buffer_format, kFormatA8R8G8B8);
    EXPECT_FALSE(full.windowed);
    EXPECT_EQ(full.adapter_format, kFormatX8R8G8B8);
    // D15S1 falls short of the 16 depth bits asked for.
    ASSERT_EQ(full.depth_stencil_formats.count(), 2);
    EXPECT_EQ(full.depth_stencil_formats[0], kFormatD16);
    EXPECT_EQ(full.depth_stencil_formats[1], kFormatD24S8);
    ASSERT_EQ(full.multi_sample_types.count(), 2);
    // Only four-sample mode was declared, yet there are two entries: drawing without multisampling
    // is put first, which moves this one to index 1.
    EXPECT_EQ(full.multi_sample_types[1].type, kMultiSample4);
    EXPECT_EQ(full.multi_sample_types[1].quality_levels, 3u);
    std::vector<int32_t> kinds(full.vertex_processing_kinds.begin(), full.vertex_processing_kinds.end());
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1, 2, 3}));
    std::vector<uint32_t> full_intervals(full.present_intervals.begin(), full.present_intervals.end());
    // The default interval is offered although the caps do not name it, and it comes second, after
    // immediate. Code that picks an interval by position relies on this order.
    EXPECT_EQ(full_intervals, (std::vector<uint32_t>{kPresentIntervalImmediate, kPresentIntervalDefault,
                                                     kPresentIntervalOne, kPresentIntervalTwo}));

    const DeviceCombo& windowed = hal().combos[1];
    EXPECT_TRUE(windowed.windowed);
    std::vector<uint32_t> windowed_intervals(windowed.present_intervals.begin(),
                                             windowed.present_intervals.end());
    // The same caps give one choice fewer in a window: waiting for two refreshes is offered in
    // full screen only.
    EXPECT_EQ(windowed_intervals, (std::vector<uint32_t>{kPresentIntervalImmediate, kPresentIntervalDefault,
                                                         kPresentIntervalOne}));
}

TEST_F(AdapterEnumeration, PureDeviceAddsPureVertexProcessing) {
    AdapterDescription description = adapter("Test");
    description.device_type(kDeviceTypeHal).caps.dev_caps = kDevCapsHwTransformAndLight | kDevCapsPureDevice;
    ASSERT_TRUE(enumerate({description}));
    const DeviceCombo& combo = hal().combos[0];
    std::vector<int32_t> kinds(combo.vertex_processing_kinds.begin(), combo.vertex_processing_kinds.end());
    // The pure device flag adds kinds 4 and 5 after the four that hardware transform and lighting
    // gives. With no flags at all, below, a single kind is left.
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

    description.device_type(kDeviceTypeHal).caps.dev_caps = 0;
    // The enumerator worked on a copy, so the changed description has to be passed in again. The
    // second run replaces the first one's results, and hal() must be called anew to see them.
    ASSERT_TRUE(enumerate({description}));
    EXPECT_EQ(hal().combos[0].vertex_processing_kinds.count(), 1);
}

TEST_F(AdapterEnumeration, CapsFailuresDropOrReduceTheDeviceType) {
    AdapterDescription description = adapter("Test");
    description.display_modes = {{1024, 768, 60, kFormatX8R8G8B8}};
    // The two errors lead to different ends. Not available keeps the device type with the barest
    // options, while invalid device leaves an entry with ordinal -1 and no combinations.
    description.device_type(kDeviceTypeRef).caps_result = kErrNotAvailable;
    description.device_type(kDeviceTypeSw).caps_result = kErrInvalidDevice;
    ASSERT_TRUE(enumerate({description}));

    const AdapterInfo& info = enumerator_.adapter(0);
    const DeviceTypeInfo& ref = info.device_types[1];
    EXPECT_EQ(ref.adapter_ordinal, 0);
    ASSERT_EQ(ref.combos.count(), 4);
    // With no caps to go by, each list shrinks to one safe choice: a 16-bit depth format, no
    // multisampling with one quality level, and the default interval. The four combinations
    // themselves remain.
    for (const DeviceCombo& combo : ref.combos) {
        ASSERT_EQ(combo.depth_stencil_formats.count(), 1);
        EXPECT_EQ(combo.depth_stencil_formats[0], kFormatD16);
        ASSERT_EQ(combo.multi_sample_types.count(), 1);
        EXPECT_EQ(combo.multi_sample_types[0].type, kMultiSampleNone);
        EXPECT_EQ(combo.multi_sample_types[0].quality_levels, 1u);
        ASSERT_EQ(combo.present_intervals.count(), 1);
        EXPECT_EQ(combo.present_intervals[0], kPresentIntervalDefault);
    }
    const DeviceTypeInfo& sw = info.device_types[2];
    // The entry stays in the list, so the indexes of the other device types do not shift; -1 marks
    // it as unusable.
    EXPECT_EQ(sw.adapter_ordinal, -1);
    EXPECT_EQ(sw.combos.count(), 0);

    // The second number in the message is the value of the device type, 2 for REF and 3 for SW,
    // not its index in the list, which is 1 or 2. Both failures are only warnings, as HAL still
    // works.
    EXPECT_EQ(log.texts_with(kSeverityWarning),
              (std::vector<std::string>{
                  "Can't get device(0,2) [REF] caps: This device does not support the queried technique",
                  "Can't get device(0,3) [SW] caps: The requested device type is not valid"}));
}

TEST_F(AdapterEnumeration, WithoutUsableCombinationsNothingIsFound) {
    AdapterDescription description = adapter("Test");
    // The only mode is below the size limit, so no combination can be built and the run as a whole
    // fails, this time with an error in the log.
    description.display_modes = {{320, 200, 60, kFormatX8R8G8B8}};
    EXPECT_FALSE(enumerate({description}));
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{"Can't find valid video adapters for game render"});
}

TEST_F(AdapterEnumeration, WithoutASystemEnumerationFails) {
    // Called directly and not through the fixture's helper, so no system has been set. The call
    // must fail cleanly and leave an adapter count of zero.
    EXPECT_FALSE(enumerator_.enumerate());
    EXPECT_EQ(enumerator_.adapter_count(), 0);
    EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{"Can't initialize DirectX9"});
}

TEST_F(AdapterEnumeration, VideoMemoryIsRoundedUpAsTheQueryReportsIt) {
    struct Case {
        int64_t bytes;
        int32_t megabytes;
    };
    constexpr int64_t kMb = 1024 * 1024;
    // Sizes go up to the next usual card size: 100 becomes 128, and 140 becomes 192 rather than
    // 256, so the steps are not all powers of two. An exact 512 stays as it is, and a value with
    // all 32 bits set gives 0.
    const Case cases[] = {
        {12 * kMb, 16},   {40 * kMb, 64},    {100 * kMb, 128},
        {140 * kMb, 192}, {0xFFFFFFFFll, 0}, {512 * kMb, 512},
    };
    for (const Case& c : cases) {
        AdapterDescription description = adapter("Test");
        description.display_memory_bytes = c.bytes;
        ASSERT_TRUE(enumerate({description}));
        // With a single adapter the answer comes from the display memory set above; with several,
        // the next test shows that the description picks the device.
        EXPECT_EQ(query_video_memory_mb(enumerator_.adapter(0)), c.megabytes) << c.bytes;
    }
}

TEST_F(AdapterEnumeration, VideoMemoryOfManyDevicesGoesByDescription) {
    AdapterDescription first = adapter("First");
    first.video_memory_mb = 256;
    AdapterDescription second = adapter("Second");
    second.video_memory_mb = 1024;
    ASSERT_TRUE(enumerate({first, second}));
    // The second adapter is found by its name and gives its own 1024, not the 256 of the first.
    EXPECT_EQ(query_video_memory_mb(enumerator_.adapter(1)), 1024);

    AdapterInfo stranger = described("Elsewhere");
    // A description that no device carries gives -1, which callers must keep apart from a size of
    // zero.
    EXPECT_EQ(query_video_memory_mb(stranger), -1);

    gfx_environment().set_display_memory_available(false);
    // This adapter is known and has a size, but without the display memory query the answer is
    // still -1.
    EXPECT_EQ(query_video_memory_mb(enumerator_.adapter(0)), -1);
}

}  // namespace
