/*
 * Checks how the gfx system answers questions about adapters and when it agrees to create a
 * device. The tests describe adapters in the shared environment, make a system or device through
 * the fixture, and compare the answers with that description. Mode lists, caps and format checks
 * are queried directly, while the device tests run tables of flags or present parameters through
 * create_device. The environment has to be set before the system is made in these tests. Two final
 * tests look at what a created device reports about its back buffers and display mode.
 */
#include "platform/gfx/gfx_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx_environment.h"
#include "support/gfx_device_fixture.h"

using namespace platform;

namespace {

// The modes are chosen to tell lookups apart: four share one format, two of those differ only in
// refresh rate, and a single one has another format. Settings not overwritten here keep the values
// of the default description.
AdapterDescription geforce_8800() {
    AdapterDescription adapter = default_adapter_description("NVIDIA GeForce 8800 GTS");
    adapter.identifier.vendor_id = 0x10DE;
    adapter.identifier.device_id = 0x0193;
    adapter.display_modes = {{320, 240, 60, kFormatX8R8G8B8},
                             {800, 600, 60, kFormatX8R8G8B8},
                             {1024, 768, 60, kFormatX8R8G8B8},
                             {1024, 768, 75, kFormatX8R8G8B8},
                             {1024, 768, 60, kFormatR5G6B5}};
    adapter.desktop_mode = {1024, 768, 60, kFormatX8R8G8B8};
    adapter.video_memory_mb = 640;
    return adapter;
}

}  // namespace

class GfxSystemTest : public GfxDeviceTest {};

TEST_F(GfxSystemTest, DescribedAdapterAnswersIdentifierModesAndCaps) {
    gfx_environment().set_adapters({geforce_8800()});
    GfxRef<GfxSystem> system = make_system();
    ASSERT_TRUE(system);

    ASSERT_EQ(1u, system->get_adapter_count());
    AdapterIdentifier identifier;
    ASSERT_EQ(kOk, system->get_adapter_identifier(0, 0, identifier));
    EXPECT_EQ("NVIDIA GeForce 8800 GTS", identifier.description);
    EXPECT_EQ(0x10DEu, identifier.vendor_id);
    // With one adapter, index 0 is the only valid one, so index 1 is already out of range.
    EXPECT_EQ(kErrInvalidCall, system->get_adapter_identifier(1, 0, identifier));

    ASSERT_EQ(4u, system->get_adapter_mode_count(0, kFormatX8R8G8B8));
    EXPECT_EQ(1u, system->get_adapter_mode_count(0, kFormatR5G6B5));
    DisplayMode mode;
    // The index counts only modes of the asked format. Index 3 is therefore the fourth X8R8G8B8
    // mode, 1024x768 at 75 Hz, and index 4 is refused although the adapter lists five modes in
    // total.
    ASSERT_EQ(kOk, system->enum_adapter_modes(0, kFormatX8R8G8B8, 3, mode));
    EXPECT_EQ((DisplayMode{1024, 768, 75, kFormatX8R8G8B8}), mode);
    EXPECT_EQ(kErrInvalidCall, system->enum_adapter_modes(0, kFormatX8R8G8B8, 4, mode));
    ASSERT_EQ(kOk, system->get_adapter_display_mode(0, mode));
    EXPECT_EQ((DisplayMode{1024, 768, 60, kFormatX8R8G8B8}), mode);

    DeviceCaps caps;
    ASSERT_EQ(kOk, system->get_device_caps(0, kDeviceTypeHal, caps));
    EXPECT_EQ(3u, shader_version_major(caps.vertex_shader_version));
    EXPECT_EQ(3u, shader_version_major(caps.pixel_shader_version));
    EXPECT_TRUE(caps.dev_caps & kDevCapsHwTransformAndLight);
    EXPECT_EQ(kDeviceTypeHal, caps.device_type);
    // An unavailable type answers its failure with zeroed caps.
    EXPECT_EQ(kErrNotAvailable, system->get_device_caps(0, kDeviceTypeRef, caps));
    EXPECT_EQ(0u, caps.vertex_shader_version);
    EXPECT_EQ(0u, caps.dev_caps);
    // The two refusals differ: the reference type answers that it is not available, while the
    // software type answers that the call itself is invalid.
    EXPECT_EQ(kErrInvalidCall, system->get_device_caps(0, kDeviceTypeSw, caps));
}

TEST_F(GfxSystemTest, CreationChecksFollowTheDescription) {
    gfx_environment().set_adapters({geforce_8800()});
    GfxRef<GfxSystem> system = make_system();
    ASSERT_TRUE(system);
    const GfxSystem& s = *system;
    struct Case {
        const char* what;
        Result expected;
        Result actual;
    };
    // The answers are computed while the table is being built, so the loop below only compares
    // them. In full screen the back buffer may differ from the display format by its alpha channel
    // but not by its colour layout. In a window the R5G6B5 back buffer is accepted. A display
    // format for which the adapter lists no mode is refused.
    const Case cases[] = {
        {"full-screen X8R8G8B8", kOk,
         s.check_device_type(0, kDeviceTypeHal, kFormatX8R8G8B8, kFormatX8R8G8B8, false)},
        {"full-screen A8R8G8B8 on X8R8G8B8", kOk,
         s.check_device_type(0, kDeviceTypeHal, kFormatX8R8G8B8, kFormatA8R8G8B8, false)},
        {"full-screen R5G6B5 on X8R8G8B8", kErrNotAvailable,
         s.check_device_type(0, kDeviceTypeHal, kFormatX8R8G8B8, kFormatR5G6B5, false)},
        {"windowed R5G6B5 on X8R8G8B8", kOk,
         s.check_device_type(0, kDeviceTypeHal, kFormatX8R8G8B8, kFormatR5G6B5, true)},
        {"display format without modes", kErrNotAvailable,
         s.check_device_type(0, kDeviceTypeHal, kFormatX1R5G5B5, kFormatX1R5G5B5, false)},
        {"unavailable REF", kErrNotAvailable,
         s.check_device_type(0, kDeviceTypeRef, kFormatX8R8G8B8, kFormatX8R8G8B8, false)},
        {"second adapter", kErrInvalidCall,
         s.check_device_type(1, kDeviceTypeHal, kFormatX8R8G8B8, kFormatX8R8G8B8, false)},
        {"D24S8 depth surface", kOk,
         s.check_device_format(0, kDeviceTypeHal, kFormatX8R8G8B8, kUsageDepthStencil, kResourceSurface,
                               kFormatD24S8)},
        {"D15S1 depth surface", kErrNotAvailable,
         s.check_device_format(0, kDeviceTypeHal, kFormatX8R8G8B8, kUsageDepthStencil, kResourceSurface,
                               kFormatD15S1)},
        {"DXT5 texture", kOk,
         s.check_device_format(0, kDeviceTypeHal, kFormatX8R8G8B8, 0, kResourceTexture, kFormatDXT5)},
        {"DXT5 with generated mips", kOkNoAutoGen,
         s.check_device_format(0, kDeviceTypeHal, kFormatX8R8G8B8, kUsageAutoGenMipMap, kResourceTexture,
                               kFormatDXT5)},
        {"A8 render target", kErrNotAvailable,
         s.check_device_format(0, kDeviceTypeHal, kFormatX8R8G8B8, kUsageRenderTarget, kResourceTexture,
                               kFormatA8)},
        {"D24S8 with A8R8G8B8", kOk,
         s.check_depth_stencil_match(0, kDeviceTypeHal, kFormatX8R8G8B8, kFormatA8R8G8B8, kFormatD24S8)},
        {"D32 with A8R8G8B8", kErrNotAvailable,
         s.check_depth_stencil_match(0, kDeviceTypeHal, kFormatX8R8G8B8, kFormatA8R8G8B8, kFormatD32)},
    };
    // The case's text is printed on a failure, since the two result codes alone would not say
    // which check went wrong.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;

    struct SampleCase {
        MultiSampleType type;
        Result expected;
        uint32_t levels;
    };
    // The level count belongs to the sample type: 4 for the non-maskable type and 1 for the others
    // that are supported. A known type without support is not available, whereas 17 lies outside
    // the valid types and makes the call invalid.
    const SampleCase samples[] = {
        {kMultiSampleNone, kOk, 1},
        {kMultiSampleNonMaskable, kOk, 4},
        {kMultiSample4, kOk, 1},
        {kMultiSample16, kErrNotAvailable, 0},
        {MultiSampleType(17), kErrInvalidCall, 0},
    };
    for (const SampleCase& c : samples) {
        // The 99 is a value no case expects, so a refused check must have written the 0 itself.
        uint32_t levels = 99;
        EXPECT_EQ(c.expected, s.check_device_multi_sample_type(0, kDeviceTypeHal, kFormatA8R8G8B8, false,
                                                               c.type, &levels))
            << c.type;
        EXPECT_EQ(c.levels, levels) << c.type;
    }
}

TEST_F(GfxSystemTest, MissingRuntimeOrAnotherVersionGivesNoSystem) {
    // The runtime is still available here, so the version number is the only reason for the
    // refusal.
    EXPECT_FALSE(create_gfx_system(31));
    gfx_environment().set_runtime_available(false);
    EXPECT_FALSE(create_gfx_system(kSdkVersion));
}

TEST_F(GfxSystemTest, DeviceCreationChecksVertexProcessingAgainstTheCaps) {
    AdapterDescription fixed = default_adapter_description("Old Card");
    // The second adapter gets fixed-function caps for its HAL type, while the first keeps the
    // defaults. The table can then show the same flags accepted on adapter 0 and refused on
    // adapter 1.
    fixed.device_type(kDeviceTypeHal).caps = fixed_function_caps(kDeviceTypeHal, 0);
    gfx_environment().set_adapters({default_adapter_description(), fixed});
    GfxRef<GfxSystem> system = make_system();
    ASSERT_TRUE(system);
    struct Case {
        uint32_t adapter;
        uint32_t flags;
        Result expected;
    };
    // Exactly one of software, hardware and mixed vertex processing has to be given: none and two
    // at once are both refused. The pure device flag goes with hardware processing but not with
    // mixed. On the fixed-function adapter only the software row passes, and an unrelated flag
    // beside it does no harm.
    const Case cases[] = {
        {0, kCreateSoftwareVertexProcessing, kOk},
        {0, kCreateHardwareVertexProcessing, kOk},
        {0, kCreateMixedVertexProcessing, kOk},
        {0, kCreateHardwareVertexProcessing | kCreatePureDevice, kOk},
        {0, 0, kErrInvalidCall},
        {0, kCreateHardwareVertexProcessing | kCreateSoftwareVertexProcessing, kErrInvalidCall},
        {0, kCreateMixedVertexProcessing | kCreatePureDevice, kErrInvalidCall},
        {1, kCreateSoftwareVertexProcessing | kCreateDisableDriverManagement, kOk},
        {1, kCreateHardwareVertexProcessing, kErrInvalidCall},
        {1, kCreateMixedVertexProcessing, kErrInvalidCall},
    };
    // The device reference lives for one pass of the loop, so one case's device is released before
    // the next is created.
    for (const Case& c : cases) {
        PresentParameters params = windowed_parameters(64, 32);
        GfxRef<GfxDevice> device;
        EXPECT_EQ(c.expected,
                  system->create_device(c.adapter, kDeviceTypeHal, nullptr, c.flags, params, device))
            << c.adapter << " " << c.flags;
        EXPECT_EQ(c.expected == kOk, static_cast<bool>(device));
    }
    PresentParameters params = windowed_parameters(64, 32);
    GfxRef<GfxDevice> device;
    // The flags and parameters are ones that work on the HAL type, which leaves the device type as
    // the cause of the failure.
    EXPECT_EQ(kErrNotAvailable, system->create_device(0, kDeviceTypeRef, nullptr,
                                                      kCreateSoftwareVertexProcessing, params, device));
}

TEST_F(GfxSystemTest, DeviceCreationChecksPresentParameters) {
    GfxRef<GfxSystem> system = make_system();
    ASSERT_TRUE(system);
    struct Case {
        const char* what;
        PresentParameters params;
        Result expected;
    };
    // The table keeps its own copy of the parameters. A variable can therefore be changed and
    // pushed again, as happens with the refresh rate going from 75 to 85.
    std::vector<Case> cases;
    cases.push_back({"full screen in a listed mode", full_screen_parameters(1024, 768), kOk});
    cases.push_back({"full screen in no mode", full_screen_parameters(1000, 700), kErrInvalidCall});
    PresentParameters rate = full_screen_parameters(1024, 768);
    rate.full_screen_refresh_rate = 75;
    cases.push_back({"listed refresh rate", rate, kOk});
    rate.full_screen_refresh_rate = 85;
    cases.push_back({"unlisted refresh rate", rate, kErrInvalidCall});
    PresentParameters interval = full_screen_parameters(1024, 768);
    interval.presentation_interval = kPresentIntervalTwo;
    cases.push_back({"full screen interval two", interval, kOk});
    // The parameters accepted for full screen are turned into a windowed set. The swap effect and
    // buffer count change along with the mode, so that the interval of two is what remains to be
    // refused.
    interval.windowed = true;
    interval.swap_effect = kSwapEffectCopy;
    interval.back_buffer_count = 1;
    cases.push_back({"windowed interval two", interval, kErrInvalidCall});
    PresentParameters windowed_rate = windowed_parameters(64, 32);
    // A refresh rate belongs to a display mode, so even a plain 60 is refused for a window.
    windowed_rate.full_screen_refresh_rate = 60;
    cases.push_back({"windowed refresh rate", windowed_rate, kErrInvalidCall});
    PresentParameters sampled = full_screen_parameters(1024, 768);
    sampled.multi_sample_type = kMultiSample4;
    cases.push_back({"4x multisampling with discard", sampled, kOk});
    // Valid qualities run from 0 to one below the level count. With one level for 4 samples, 0 is
    // accepted and 1 is already too high.
    sampled.multi_sample_quality = 1;
    cases.push_back({"quality beyond the levels", sampled, kErrInvalidCall});
    PresentParameters copied = windowed_parameters(64, 32);
    // The windowed parameters present by copying, which cannot be combined with multisampling. The
    // accepted case above uses discard.
    copied.multi_sample_type = kMultiSample2;
    cases.push_back({"multisampling with copy", copied, kErrInvalidCall});
    PresentParameters depth = windowed_parameters(64, 32);
    depth.auto_depth_stencil_format = kFormatD32;
    cases.push_back({"unsupported depth format", depth, kErrInvalidCall});
    PresentParameters buffers = full_screen_parameters(1024, 768);
    buffers.back_buffer_count = 4;
    cases.push_back({"four back buffers", buffers, kErrInvalidCall});
    for (Case& c : cases) {
        GfxRef<GfxDevice> device;
        EXPECT_EQ(c.expected, system->create_device(0, kDeviceTypeHal, nullptr,
                                                    kCreateHardwareVertexProcessing, c.params, device))
            << c.what;
    }
}

TEST_F(GfxSystemTest, WindowedDeviceTakesTheDesktopForWhatIsLeftOpen) {
    gfx_environment().set_adapters({geforce_8800()});
    // Zero sizes, an unknown format and a zero buffer count all mean that the value is left to the
    // device. It takes 1024x768 and X8R8G8B8 from the desktop mode and makes one back buffer.
    PresentParameters params = windowed_parameters(0, 0);
    params.back_buffer_format = kFormatUnknown;
    params.back_buffer_count = 0;
    GfxRef<GfxDevice> device = make_device(params);
    ASSERT_TRUE(device);
    // The filled-in values are read from the device, as these are the ones it really uses for its
    // back buffer.
    const PresentParameters& used = device->present_parameters();
    EXPECT_EQ(1024u, used.back_buffer_width);
    EXPECT_EQ(768u, used.back_buffer_height);
    EXPECT_EQ(kFormatX8R8G8B8, used.back_buffer_format);
    EXPECT_EQ(1u, used.back_buffer_count);
    ASSERT_NE(nullptr, device->back_buffer(0));
    EXPECT_EQ(1024u, device->back_buffer(0)->width());
}

TEST_F(GfxSystemTest, FullScreenDeviceRunsTheDisplayInItsMode) {
    gfx_environment().set_adapters({geforce_8800()});
    GfxRef<GfxDevice> device = make_device(full_screen_parameters(1024, 768));
    ASSERT_TRUE(device);
    DisplayMode mode;
    ASSERT_EQ(kOk, device->get_display_mode(0, mode));
    // The adapter lists this size at both 60 and 75 Hz, and the device runs at 60.
    EXPECT_EQ((DisplayMode{1024, 768, 60, kFormatX8R8G8B8}), mode);
    // The parameters give two back buffers, so index 1 exists and index 2 answers null.
    ASSERT_NE(nullptr, device->back_buffer(1));
    EXPECT_EQ(nullptr, device->back_buffer(2));
}
