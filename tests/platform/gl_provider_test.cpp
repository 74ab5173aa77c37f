/*
 * Compares the adapter description that a headless OpenGL provider fills in with what the GL
 * context itself reports, and checks which renderer a new graphics system ends up with. The
 * provider or system has to be created before a test calls gl_string or a GL query, because those
 * read the context that creation leaves current. Tests that need no context run tables of driver
 * strings through the vendor and anisotropy functions. The last tests steer the choice of renderer
 * through the graphics environment and use captured log lines to tell a chosen in-memory renderer
 * from a fallback to it.
 */
#include "platform/gfx/gl_provider.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/display_memory.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "support/layer_log_capture.h"
#include "support/scoped_environment.h"

using namespace platform;

namespace {

constexpr int64_t kMegabyte = 1024 * 1024;

// glGetString returns null on an error, and a std::string must not be built from null, so that
// case becomes an empty string.
std::string gl_string(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool listed(const std::vector<Format>& formats, Format format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Runs without a display, whatever the shell that started the tests has.
class GlProviderTest : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so both display variables
    // are dealt with before environment_ exists and stay so until it is gone.
    ScopedEnvironment display_{"DISPLAY"};
    ScopedEnvironment wayland_{"WAYLAND_DISPLAY"};
    ScopedGfxEnvironment environment_;
};

}  // namespace

TEST_F(GlProviderTest, AdapterIsWhatTheContextDescribes) {
    AdapterDescription adapter;
    std::string error;
    std::shared_ptr<BackendProvider> provider = make_headless_opengl_provider(adapter, error);
    ASSERT_TRUE(provider) << error;
    EXPECT_STREQ("opengl", provider->name());

    const AdapterIdentifier& identifier = adapter.identifier;
    // Needed beside the next check: gl_string turns a failed query into an empty string, and two
    // empty strings would compare equal.
    EXPECT_FALSE(identifier.description.empty());
    EXPECT_EQ(gl_string(GL_RENDERER), identifier.description);
    EXPECT_EQ(gl_string(GL_VERSION), identifier.driver);
    // Both sides use the same function, so this checks only that the provider passes it the
    // context's strings. The mapping itself is tested in the GlVendorId table.
    EXPECT_EQ(gl_vendor_id(gl_string(GL_VENDOR), gl_string(GL_RENDERER)), identifier.vendor_id);

    const DeviceTypeSupport& hal = adapter.device_type(kDeviceTypeHal);
    ASSERT_EQ(kOk, hal.caps_result);
    EXPECT_EQ(3u, shader_version_major(hal.caps.vertex_shader_version));
    EXPECT_EQ(3u, shader_version_major(hal.caps.pixel_shader_version));
    GLint texture_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_size);
    // OpenGL gives one limit for both directions, so width and height are compared with the same
    // number.
    EXPECT_EQ(static_cast<uint32_t>(texture_size), hal.caps.max_texture_width);
    EXPECT_EQ(static_cast<uint32_t>(texture_size), hal.caps.max_texture_height);
    EXPECT_EQ(8u, hal.caps.max_user_clip_planes);
    EXPECT_GE(hal.caps.num_simultaneous_rts, 1u);
    EXPECT_LE(hal.caps.num_simultaneous_rts, 4u);
    EXPECT_GE(hal.caps.max_point_size, 1.0f);

    // Block textures exactly when the context takes them.
    const bool s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    for (Format block : {kFormatDXT1, kFormatDXT3, kFormatDXT5}) {
        EXPECT_EQ(s3tc, listed(hal.texture_formats, block)) << block;
        EXPECT_EQ(s3tc, listed(hal.cube_texture_formats, block)) << block;
    }
    EXPECT_TRUE(listed(hal.texture_formats, kFormatA8R8G8B8));
    EXPECT_TRUE(listed(hal.render_target_formats, kFormatA16B16G16R16F));
    EXPECT_TRUE(listed(hal.depth_stencil_formats, kFormatD24S8));
    EXPECT_FALSE(adapter.display_modes.empty());
}

TEST_F(GlProviderTest, VideoMemoryIsTheDriversFigureOrTheDescriptionsNeverNegative) {
    AdapterDescription adapter;
    std::string error;
    std::shared_ptr<BackendProvider> provider = make_headless_opengl_provider(adapter, error);
    ASSERT_TRUE(provider) << error;
    // A negative total means there is no figure from the driver, and the default description's
    // size must then stand. Otherwise bytes are cut down to whole megabytes: 6442450944 / 1048576
    // gives 6144.
    const int64_t total = gl_total_video_memory();
    if (total < 0) {
        EXPECT_EQ(default_adapter_description().video_memory_mb, adapter.video_memory_mb);
    } else {
        EXPECT_EQ(static_cast<uint32_t>(total / kMegabyte), adapter.video_memory_mb);
    }
    EXPECT_GT(adapter.video_memory_mb, 0u);
    const int64_t free = gl_free_video_memory();
    // -1 is the one negative answer allowed, and zero is refused as well.
    EXPECT_TRUE(free == -1 || free > 0) << free;
}

TEST(GlVendorId, ComesFromTheVendorOrTheRendererName) {
    struct Case {
        const char* vendor;
        const char* renderer;
        uint32_t id;
    };
    // The vendor string alone can't decide: "X.Org" names no chip maker, so 0x1002 has to come
    // from the renderer string. An id of 0 means that neither string names a known vendor.
    const Case cases[] = {
        {"NVIDIA Corporation", "NVIDIA GeForce GTX 1060/PCIe/SSE2", 0x10DE},
        {"ATI Technologies Inc.", "AMD Radeon HD 7700 Series", 0x1002},
        {"AMD", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", 0x1002},
        {"X.Org", "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6)", 0x1002},
        {"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0x8086},
        {"Intel Open Source Technology Center", "Mesa DRI Intel(R) HD Graphics 4000", 0x8086},
        {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", 0},
        {"VMware, Inc.", "SVGA3D; build: RELEASE;", 0},
        // "ati" inside another word names no vendor.
        {"Microsoft Corporation", "D3D12 (Generic Translation)", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id, gl_vendor_id(c.vendor, c.renderer)) << c.vendor << " / " << c.renderer;
    }
}

TEST(GlAnisotropyLimit, SoftwareRasteriserOffersAtMostTwo) {
    struct Case {
        const char* renderer;
        float reported;
        uint32_t limit;
    };
    // A software renderer's name gives 1 whatever was reported. For the others the reported value
    // is held between 1 and 16, so 32 becomes 16 and 0 becomes 1.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16.0f, 1},
        {"softpipe", 16.0f, 1},
        {"Software Rasterizer (swrast)", 8.0f, 1},
        {"llvmpipe (LLVM 15.0.6, 128 bits)", 1.0f, 1},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 16.0f, 16},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6)", 32.0f, 16},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0.0f, 1},
        // The names count as words only.
        {"notllvmpipe GPU", 16.0f, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.limit, gl_anisotropy_limit(c.renderer, c.reported)) << c.renderer;
    }
}

TEST_F(GlProviderTest, HeadlessSoftwareRasteriserAsksForLittleAnisotropy) {
    AdapterDescription adapter;
    std::string error;
    std::shared_ptr<BackendProvider> provider = make_headless_opengl_provider(adapter, error);
    ASSERT_TRUE(provider) << error;
    const std::string renderer = gl_string(GL_RENDERER);
    // The bound below holds only for software rasterisers, so on real hardware the test is skipped
    // instead of failing.
    if (!gl_software_renderer(renderer)) GTEST_SKIP() << "not a software rasteriser: " << renderer;
    const DeviceCaps& caps = adapter.device_type(kDeviceTypeHal).caps;
    EXPECT_GE(caps.max_anisotropy, 1u);
    EXPECT_LE(caps.max_anisotropy, 2u);
}

TEST_F(GlProviderTest, OpenGlSystemAndDisplayMemoryQueryAgreeOnTheMemory) {
    gfx_environment().set_renderer(GfxRenderer::kAuto);
    GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
    ASSERT_TRUE(system);
    // This stops the test if creation fell back to memory, since the GL strings read below need
    // the context of an OpenGL system.
    ASSERT_STREQ("opengl", system->renderer_name());
    AdapterIdentifier identifier;
    ASSERT_EQ(kOk, system->get_adapter_identifier(0, 0, identifier));
    EXPECT_EQ(gl_string(GL_RENDERER), identifier.description);

    const std::vector<DisplayMemoryDevice> devices = enumerate_display_memory_devices();
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ(identifier.description, devices[0].description);
    uint32_t total = 0;
    uint32_t free = 0;
    ASSERT_EQ(kOk, get_available_video_memory(devices[0], kDdsCapsLocalVidMem, total, free));
    EXPECT_GT(total, 0u);
    EXPECT_EQ(static_cast<int64_t>(system->adapters()[0].video_memory_mb) * kMegabyte,
              static_cast<int64_t>(total));
}

TEST_F(GlProviderTest, ForcedMemoryKeepsTheInMemoryDevice) {
    gfx_environment().set_renderer(GfxRenderer::kMemory);
    // Capturing starts before the system is created, so that anything logged during creation is
    // seen.
    LayerLogCapture log;
    GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
    ASSERT_TRUE(system);
    EXPECT_STREQ("memory", system->renderer_name());
    AdapterIdentifier identifier;
    ASSERT_EQ(kOk, system->get_adapter_identifier(0, 0, identifier));
    EXPECT_EQ(default_adapter_description().identifier.description, identifier.description);
    // Memory was asked for here, so nothing may be logged, unlike the fallback in the next test.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(GlProviderTest, RefusedContextFallsBackToMemoryWithOneLogLine) {
    for (GfxRenderer renderer : {GfxRenderer::kAuto, GfxRenderer::kOpenGl}) {
        // Each pass starts from a reset environment, so settings of the pass before can't decide
        // the result.
        gfx_environment().reset();
        gfx_environment().set_renderer(renderer);
        gfx_environment().set_gl_available(false);
        LayerLogCapture log;
        GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
        ASSERT_TRUE(system);
        EXPECT_STREQ("memory", system->renderer_name());
        // One line in total and one match for each phrase together prove that the same line holds
        // both the failure and its reason.
        ASSERT_EQ(1u, log.texts().size());
        EXPECT_EQ(1u, log.count_containing("OpenGL is not available"));
        EXPECT_EQ(1u, log.count_containing("switched off"));
    }
}
