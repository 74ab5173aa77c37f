/*
 * Checks the textures that the frame renders into or copies from the back buffer: how they are
 * sized, allocated, drawn into and released. The render core works out sizes from the back buffer,
 * the settings and the video preset and attaches handlers to fixed slots; a handler must have its
 * size before it allocates, and its texture before it can be drawn into or copied to. Drawing is
 * bracketed by begin_render and end_render, which replace and restore the device's target,
 * viewport and depth surface. Further tests cover the shadow atlas, where splits share one
 * texture, and the blur tap tables.
 */
#include "core/render/frame/post_process_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_taps.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "support/render_device_fixture.h"

namespace {

class RenderTargetTest : public RenderDeviceTest {
protected:
    // Uses EXPECT because ASSERT returns without a value and so cannot be used in a function that
    // returns a reference. The device exists after this call, unlike after make_initialized_device
    // alone.
    RenderDevice& ready_device() {
        RenderDevice& made = make_initialized_device();
        EXPECT_TRUE(made.create_device());
        return made;
    }
};

// The cast is unchecked, so the handler must hold a 2D texture. A handler without a texture gives
// null, which the callers test for.
platform::Texture* texture_of(DXTextureHandler& handler) {
    return static_cast<platform::Texture*>(handler.texture());
}

// A three-byte picture whose pixels differ.
ImageBuffer picture(int32_t width, int32_t height) {
    ImageBuffer image;
    // The height comes before the width here, the reverse of this function's own parameters.
    EXPECT_TRUE(image.set_size(false, height, width));
    // The product wraps at 256, so byte 37 becomes 259 - 256 = 3. Matching bytes of neighbouring
    // pixels are three apart and therefore differ by 21 modulo 256.
    for (int32_t i = 0; i < image.data_size(); ++i) image.pixels()[i] = static_cast<uint8_t>(i * 7);
    return image;
}

}  // namespace

TEST_F(RenderTargetTest, DepthTargetTakesTheBackBufferSizeWithItsDepthSurface) {
    RenderDevice& made = ready_device();
    ProcDepth depth;
    ASSERT_TRUE(depth.allocate());
    platform::Texture* texture = texture_of(depth);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(depth.width, static_cast<int32_t>(made.back_buffer_width()));
    EXPECT_EQ(depth.height, static_cast<int32_t>(made.back_buffer_height()));
    EXPECT_EQ(texture->format(), platform::kFormatA8R8G8B8);
    EXPECT_EQ(texture->usage(), static_cast<uint32_t>(platform::kUsageRenderTarget));
    // Direct3D accepts render targets in the default pool only, so the pool follows from the
    // usage.
    EXPECT_EQ(texture->pool(), platform::kPoolDefault);
    EXPECT_EQ(texture->get_level_count(), 1u);
    ASSERT_NE(depth.color_surface(), nullptr);
    ASSERT_NE(depth.depth_surface(), nullptr);
    // The colour surface is the texture's own top level, so whatever is drawn into it can be
    // sampled later without a copy. The depth surface is a separate object that must match it in
    // size.
    EXPECT_EQ(depth.color_surface(), texture->level(0));
    EXPECT_EQ(depth.depth_surface()->format(), platform::kFormatD24X8);
    EXPECT_EQ(depth.depth_surface()->width(), texture->level(0)->width());

    // A second allocation is refused with a log line and keeps the existing texture; the caller
    // has to deallocate first.
    EXPECT_FALSE(depth.allocate());
    EXPECT_TRUE(log.contains("Can't twice allocate procdepth texture"));
    EXPECT_EQ(depth.texture(), texture);

    // The surfaces must go together with the texture, as a surface still held would keep default
    // pool memory alive and block a device reset.
    depth.deallocate();
    EXPECT_EQ(depth.texture(), nullptr);
    EXPECT_EQ(depth.color_surface(), nullptr);
    EXPECT_EQ(depth.depth_surface(), nullptr);
}

TEST_F(RenderTargetTest, ScreenshotTargetTakesTheScreenshotSize) {
    ready_device();
    ProcScreenShotExport screenshot;
    // This target takes its size from these two fields and not from the back buffer, so they have
    // to be set before allocate.
    screenshot.screenshot_width = 200;
    screenshot.screenshot_height = 150;
    ASSERT_TRUE(screenshot.allocate());
    platform::Texture* texture = texture_of(screenshot);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(screenshot.name(), "procsavescreenshot");
    EXPECT_EQ(texture->format(), platform::kFormatX8R8G8B8);
    EXPECT_EQ(texture->usage(), static_cast<uint32_t>(platform::kUsageRenderTarget));
    EXPECT_EQ(texture->level(0)->width(), 200u);
    EXPECT_EQ(texture->level(0)->height(), 150u);
}

TEST_F(RenderTargetTest, TargetThatCannotBeMadeIsReducedThenGivenUp) {
    ready_device();
    ProcScreenShotExport screenshot;
    screenshot.screenshot_width = 64;
    screenshot.screenshot_height = 32;
    // The count is far larger than the number of tries, so every reduced size fails as well and
    // the handler has to reach its limit.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                          platform::kErrOutOfVideoMemory);
    // Remembers how much was logged by the device setup, so that the comparison below covers the
    // lines of this allocation alone and in order.
    const size_t before = log.texts().size();
    EXPECT_FALSE(screenshot.allocate());
    const std::string reason = get_d3d_error_text(platform::kErrOutOfVideoMemory);
    // Both sides are halved on each failure: 64x32, then 32x16, then 16x8. At that size the
    // handler stops reducing, logs the device's reason and leaves the texture null.
    const std::vector<std::string> want = {
        "Reduce image [procsavescreenshot] size to 32x16",
        "Reduce image [procsavescreenshot] size to 16x8",
        "Can't reduce image [procsavescreenshot] more",
        "Cannot allocate texture [procsavescreenshot]. Reason: [" + reason + "]",
        "Cant allocate procedure texture [procsavescreenshot]",
    };
    const std::vector<std::string> logged = log.texts();
    EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(before), logged.end()),
              want);
    EXPECT_EQ(screenshot.texture(), nullptr);
}

TEST_F(RenderTargetTest, ImportWithoutAPictureSucceedsWithoutATexture) {
    ready_device();
    ProcScreenShotImport import("procsavescreenshot0");
    import.texture_type = DXTextureHandler::kType2D;
    // Having no picture yet is not an error: allocate reports success and the texture stays null,
    // so callers cannot take success as proof of a texture.
    EXPECT_TRUE(import.allocate());
    EXPECT_EQ(import.texture(), nullptr);
}

TEST_F(RenderTargetTest, ImportedPictureBecomesTheTexture) {
    ready_device();
    ProcScreenShotImport import("procsavescreenshot1");
    import.texture_type = DXTextureHandler::kType2D;
    ImageBuffer image = picture(40, 24);
    // With a device present the import creates the texture straight away; no separate allocate is
    // needed.
    ASSERT_TRUE(import.import_image(image));
    platform::Texture* texture = texture_of(import);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->level(0)->width(), 40u);
    EXPECT_EQ(texture->level(0)->height(), 24u);
    // The handler keeps the picture as well as the texture, which is what lets an import made
    // before the device exists load later.
    EXPECT_EQ(import.image().width(), 40);

    // A second picture replaces the first.
    ImageBuffer second = picture(16, 8);
    ASSERT_TRUE(import.import_image(second));
    // The texture is asked for again because the import replaced the first one, and the pointer
    // taken above may no longer be valid.
    ASSERT_NE(texture_of(import), nullptr);
    EXPECT_EQ(texture_of(import)->level(0)->width(), 16u);
}

TEST_F(RenderTargetTest, PictureImportedBeforeTheDeviceLoadsAtAllocation) {
    // The device is initialised but not created, so the import below can store the picture but has
    // nothing to make a texture with.
    make_initialized_device();
    ProcScreenShotImport import("procsavescreenshot2");
    import.texture_type = DXTextureHandler::kType2D;
    ImageBuffer image = picture(20, 10);
    ASSERT_TRUE(import.import_image(image));
    EXPECT_EQ(import.texture(), nullptr);
    ASSERT_TRUE(device().create_device());
    ASSERT_TRUE(import.allocate());
    ASSERT_NE(texture_of(import), nullptr);
    EXPECT_EQ(texture_of(import)->level(0)->width(), 20u);
}

namespace {

// A render core on a 1280 x 720 device with its procedural textures registered.
class RenderTargetSizingTest : public RenderTargetTest {
protected:
    void SetUp() override {
        RenderTargetTest::SetUp();
        // These settings are global. They are reset before and after each test so that the
        // downscale powers of one test do not change the sizes in another.
        render_settings().core = RenderCoreSettings();
        platform::AdapterDescription description = adapter("Test Adapter");
        // The adapter has to list 1280 x 720, as the expected sizes in these tests are fractions
        // or multiples of that back buffer.
        description.display_modes.push_back({1280, 720, 60, platform::kFormatX8R8G8B8});
        RenderDevice& made = make_initialized_device({description});
        VideoSettings& mode = made.current_mode();
        mode.window_mode = true;
        mode.width = 1280;
        mode.height = 720;
        ASSERT_TRUE(made.initialize_video_device());
        core_ = std::make_unique<RenderCore>();
        // Makes this core the current instance for as long as the scope object lives, for code
        // that looks the core up instead of being handed it.
        installed_core_.emplace(core_.get());
        // The render targets are found among these procedural textures, so they must be registered
        // before a test attaches any slot.
        core_->texture_manager().create_procedural_textures();
    }
    void TearDown() override {
        // The order matters: the slots give back their textures while the core and its manager
        // still exist, then the core stops being the current instance, and only then is it
        // destroyed.
        core_->release_texture_refs(core_->texture_set());
        installed_core_.reset();
        core_.reset();
        render_settings().core = RenderCoreSettings();
        RenderTargetTest::TearDown();
    }

    VideoSettings& video() { return device().current_mode(); }
    ProcRenderTarget* target(int32_t slot) {
        // Gives null both for an empty slot and for a handler of another kind, so the callers
        // check the result before using it.
        return dynamic_cast<ProcRenderTarget*>(core_->texture_set()[slot].handler);
    }

    std::unique_ptr<RenderCore> core_;
    std::optional<ScopedInstance<RenderCore>> installed_core_;
};

}  // namespace

TEST_F(RenderTargetSizingTest, TargetsAreSizedFromTheBackBufferAndThePreset) {
    RenderCoreSettings& s = render_settings().core;
    // The powers are halvings. 1280 x 720 halved once is 640 x 360 for the copy; halved once more
    // it is 320 x 180 for bloom, and the copy halved twice is 160 x 90 for the depth blur.
    s.hdr_bb_downscale_power = 1;
    s.hdr_bloom_downsample_power = 1;
    s.hdr_depth_downscale_power = 2;
    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kYes;
    video().details = VideoSettings::kDetailsNormal;
    video().shadows = VideoSettings::kYes;
    device().update_postprocess_flag();
    // This is the size of one split. The atlas holds two by two of them, so 512 x 256 makes a
    // texture of 1024 x 512.
    core_->set_shadow_target_size(512, 256);
    ASSERT_TRUE(core_->allocate_render_objects());

    struct Case {
        int32_t slot;
        int32_t width, height;
        platform::Format format;
        bool depth;
        bool renderable;
    } cases[] = {
        {RenderTextureSet::kHdrFirst + 2, 640, 360, platform::kFormatX8R8G8B8, false, false},  // copy
        {RenderTextureSet::kHdrFirst, 160, 90, platform::kFormatX8R8G8B8, true, true},         // dof blur
        {RenderTextureSet::kHdrFirst + 1, 160, 90, platform::kFormatX8R8G8B8, true, true},
        {RenderTextureSet::kPoissonDof, 640, 360, platform::kFormatX8R8G8B8, true, true},
        {RenderTextureSet::kHdrFirst + 3, 320, 180, platform::kFormatX8R8G8B8, true, true},  // bloom
        {RenderTextureSet::kHdrFirst + 4, 320, 180, platform::kFormatX8R8G8B8, true, true},
        {RenderTextureSet::kMirror, 640, 360, platform::kFormatX8R8G8B8, true, true},  // details 1: half
        // The splits' atlas: two splits across and two down.
        {RenderTextureSet::kShadowSplitFirst, 1024, 512, platform::kFormatR32F, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ProcRenderTarget* made = target(c.slot);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->width, c.width);
        EXPECT_EQ(made->height, c.height);
        EXPECT_EQ(made->format, c.format);
        EXPECT_EQ(made->uses_depth, c.depth);
        EXPECT_EQ(made->renderable, c.renderable);
    }
    // The atlas brings its own clear colour, all bits set, which reappears as 4294967295 in the
    // clear call of the shadow split test.
    EXPECT_EQ(target(RenderTextureSet::kShadowSplitFirst)->clear_color, 0xFFFFFFFFu);
    EXPECT_TRUE(target(RenderTextureSet::kShadowSplitFirst)->use_own_clear_color);
    // One atlas serves all the splits, so the remaining split slots stay empty and code must go
    // through the first slot to reach any tile.
    for (int32_t slot = RenderTextureSet::kShadowSplitFirst + 1; slot <= RenderTextureSet::kShadowSplitLast;
         ++slot)
        EXPECT_EQ(core_->texture_set()[slot].handler, nullptr) << slot;

    // The sized bloom target now allocates at its size.
    ProcRenderTarget* bloom = target(RenderTextureSet::kHdrFirst + 4);
    // Attaching the slots fixed the sizes alone. The texture manager is not marked as loaded here,
    // so the texture has to be asked for.
    ASSERT_TRUE(bloom->allocate());
    ASSERT_NE(texture_of(*bloom), nullptr);
    EXPECT_EQ(texture_of(*bloom)->level(0)->width(), 320u);
    EXPECT_EQ(texture_of(*bloom)->level(0)->height(), 180u);
    // So does a shadow split: its format is one the device renders into.
    ProcRenderTarget* split = target(RenderTextureSet::kShadowSplitFirst);
    ASSERT_TRUE(split->allocate());
    ASSERT_NE(texture_of(*split), nullptr);
    EXPECT_EQ(texture_of(*split)->level(0)->width(), 1024u);
}

// With the texture manager loaded, attaching makes each texture at once: at
// the size the environment gives, never at the unset one.
TEST_F(RenderTargetSizingTest, TargetsOfALoadedTextureManagerAreMadeAtTheirSize) {
    render_settings().core.hdr_bb_downscale_power = 1;
    render_settings().core.hdr_bloom_downsample_power = 1;
    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kNo;
    video().details = VideoSettings::kDetailsNormal;
    video().shadows = VideoSettings::kYes;
    core_->set_shadow_target_size(256, 128);
    // This has to come before the targets are attached. It makes attaching allocate at once, which
    // works only if the size is already set at that moment.
    core_->texture_manager().set_allocated(true);

    ASSERT_TRUE(core_->allocate_render_objects());

    struct Case {
        int32_t slot;
        uint32_t width, height;
    } cases[] = {
        {RenderTextureSet::kHdrFirst + 2, 640, 360},
        {RenderTextureSet::kHdrFirst + 4, 320, 180},
        {RenderTextureSet::kMirror, 640, 360},
        {RenderTextureSet::kShadowSplitFirst, 512, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ProcRenderTarget* made = target(c.slot);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(texture_of(*made), nullptr);
        EXPECT_EQ(texture_of(*made)->level(0)->width(), c.width);
        EXPECT_EQ(texture_of(*made)->level(0)->height(), c.height);
    }
    // The copy target is never drawn into: it has no surfaces of its own.
    EXPECT_EQ(target(RenderTextureSet::kHdrFirst + 2)->color_surface(), nullptr);
    // An allocation attempted before the size was known would log a line containing "Fail", even
    // if a later attempt then succeeded.
    for (const std::string& text : log.texts()) EXPECT_EQ(text.find("Fail"), std::string::npos) << text;
}

TEST_F(RenderTargetSizingTest, PresetWithoutEffectsReleasesTheirTargets) {
    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kYes;
    video().details = VideoSettings::kDetailsHigh;
    device().update_postprocess_flag();
    ASSERT_TRUE(core_->allocate_hdr_targets());
    ASSERT_TRUE(core_->allocate_reflection_target());
    // Details 2: the mirror takes the whole back buffer.
    EXPECT_EQ(target(RenderTextureSet::kMirror)->width, 1280);
    EXPECT_EQ(target(RenderTextureSet::kMirror)->height, 720);

    // Bloom alone keeps the copy and the bloom targets only.
    video().pp_depth = VideoSettings::kNo;
    // The same call both attaches and releases: run again after a preset change, it empties the
    // slots that the new preset has no use for.
    ASSERT_TRUE(core_->allocate_hdr_targets());
    const int32_t released[] = {RenderTextureSet::kHdrFirst, RenderTextureSet::kHdrFirst + 1,
                                RenderTextureSet::kPoissonDof};
    for (int32_t slot : released) EXPECT_EQ(core_->texture_set()[slot].handler, nullptr) << slot;
    EXPECT_NE(target(RenderTextureSet::kHdrFirst + 2), nullptr);
    EXPECT_NE(target(RenderTextureSet::kHdrFirst + 4), nullptr);

    video().pp_bloom = VideoSettings::kNo;
    // The mirror depends on the water reflection setting and the shadow atlas on the shadow
    // setting, so the effects have to be turned off one by one.
    video().water_reflection = VideoSettings::kNo;
    video().shadows = VideoSettings::kNo;
    ASSERT_TRUE(core_->allocate_hdr_targets());
    ASSERT_TRUE(core_->allocate_reflection_target());
    // Shadows turned off make this call return false, while the two calls above report success
    // although they have nothing to attach.
    EXPECT_FALSE(core_->allocate_shadow_targets());
    const int32_t unused[] = {RenderTextureSet::kMirror, RenderTextureSet::kHdrFirst,
                              RenderTextureSet::kHdrFirst + 1, RenderTextureSet::kHdrFirst + 2,
                              RenderTextureSet::kPoissonDof};
    for (int32_t slot : unused) EXPECT_EQ(core_->texture_set()[slot].handler, nullptr) << slot;
    EXPECT_EQ(core_->texture_set()[RenderTextureSet::kShadowSplitFirst].handler, nullptr);
}

TEST_F(RenderTargetTest, TargetTheEnvironmentHasNotSizedIsRefused) {
    ready_device();
    // Unlike the depth target, this one does not fall back to the back buffer's size. With width
    // and height unset it refuses and leaves no texture.
    ProcHDR unsized("prochdr1");
    EXPECT_FALSE(unsized.allocate());
    EXPECT_TRUE(log.contains("Setup texture [prochdr1] first. Fail allocate"));
    EXPECT_EQ(unsized.texture(), nullptr);

    // Once sized it takes the back buffer's format.
    ProcMirror mirror("procmirror");
    mirror.width = 64;
    mirror.height = 32;
    ASSERT_TRUE(mirror.allocate());
    ASSERT_NE(texture_of(mirror), nullptr);
    EXPECT_EQ(texture_of(mirror)->format(), device().device()->present_parameters().back_buffer_format);
    EXPECT_EQ(texture_of(mirror)->level(0)->width(), 64u);
}

TEST_F(RenderTargetTest, DrawingIntoATargetReplacesAndRestoresTheDeviceTargets) {
    RenderDevice& made = ready_device();
    platform::GfxDevice& gfx = *made.device();
    ProcDepth depth;
    ASSERT_TRUE(depth.allocate());
    // A colour other than black or white, so that the pixel read below can only come from this
    // target's own clear.
    depth.clear_color = 0xFF102030u;
    platform::GfxRef<platform::Surface> back_buffer;
    ASSERT_EQ(gfx.get_render_target(0, back_buffer), platform::kOk);
    platform::Viewport before;
    ASSERT_EQ(gfx.get_viewport(before), platform::kOk);
    // Starts the recording after the allocation and the reads above, so that the list below begins
    // with begin_render's first call.
    recorder().clear();

    ASSERT_TRUE(depth.begin_render());
    platform::GfxRef<platform::Surface> current;
    ASSERT_EQ(gfx.get_render_target(0, current), platform::kOk);
    EXPECT_EQ(current.get(), depth.color_surface());
    platform::Viewport inside;
    ASSERT_EQ(gfx.get_viewport(inside), platform::kOk);
    EXPECT_EQ(inside.width, static_cast<uint32_t>(depth.width));
    // The mask drops the top byte, leaving the three colour bytes. The pixel is read before
    // anything is drawn, so begin_render itself must have cleared the target.
    EXPECT_EQ(depth.color_surface()->read_pixel(0, 0) & 0xFFFFFFu, 0x102030u);
    ASSERT_TRUE(depth.end_render());

    std::vector<std::string> names;
    // Texture calls are counted separately below, and reads of the render target are dropped
    // because this test makes some of its own between begin and end.
    for (const platform::GfxCall& call : recorder().calls())
        if (call.name != "set_texture" && call.name.find("get_render_target") == std::string::npos)
            names.push_back(call.name);
    // The second get_viewport is this test's own read between begin and end. The viewport follows
    // the target in both halves because Direct3D resets it to the full size whenever render target
    // 0 changes; setting it first would lose it.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "begin_scene", "get_viewport", "set_render_target", "set_viewport",
                         "get_depth_stencil_surface", "set_depth_stencil_surface", "clear", "get_viewport",
                         "end_scene", "set_render_target", "set_viewport", "set_depth_stencil_surface"}));
    EXPECT_EQ(recorder().count("set_texture"), 16u);
    ASSERT_EQ(gfx.get_render_target(0, current), platform::kOk);
    EXPECT_EQ(current.get(), back_buffer.get());
    platform::Viewport after;
    ASSERT_EQ(gfx.get_viewport(after), platform::kOk);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
}

// A begin that fails once the target is bound puts the device's target,
// viewport and depth surface back: the frame goes on drawing where it was.
TEST_F(RenderTargetTest, DrawingThatCannotBeginLeavesTheDeviceTargetsAsTheyWere) {
    RenderDevice& made = ready_device();
    platform::GfxDevice& gfx = *made.device();
    platform::GfxRef<platform::Surface> back_buffer;
    ASSERT_EQ(gfx.get_render_target(0, back_buffer), platform::kOk);
    platform::GfxRef<platform::Surface> depth_surface;
    // Kept for the comparison at the end and to give the device a depth surface again at the start
    // of each case.
    ASSERT_EQ(gfx.get_depth_stencil_surface(depth_surface), platform::kOk);
    platform::Viewport before;
    ASSERT_EQ(gfx.get_viewport(before), platform::kOk);
    struct Case {
        const char* name;
        bool oversized;        // the target claims more than its texture: the viewport is refused
        bool no_device_depth;  // the device has no depth surface to save
        const char* logged;
    } cases[] = {
        {"viewport refused", true, false, "Couldn't set Viewport before beginning procedure render"},
        {"no depth surface", false, true,
         "Couldn't get DepthStencil surface before beginning procedure render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcDepth target;
        ASSERT_TRUE(target.allocate());
        // Doubling the width after the allocation leaves the texture as it was, so the viewport
        // made from the width reaches past the surface and the device refuses it.
        if (c.oversized) target.width *= 2;
        // Without a depth surface on the device, begin_render fails when it tries to save the
        // current one. That step comes after the target and viewport are switched, so both must be
        // put back.
        ASSERT_EQ(gfx.set_depth_stencil_surface(c.no_device_depth ? nullptr : depth_surface.get()),
                  platform::kOk);

        EXPECT_FALSE(target.begin_render());
        EXPECT_TRUE(log.contains(c.logged));
        platform::GfxRef<platform::Surface> current;
        ASSERT_EQ(gfx.get_render_target(0, current), platform::kOk);
        EXPECT_EQ(current.get(), back_buffer.get());
        platform::Viewport after;
        ASSERT_EQ(gfx.get_viewport(after), platform::kOk);
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
        platform::GfxRef<platform::Surface> depth_after;
        // The result is not checked, since asking for a depth surface when none is set is an error
        // in Direct3D. The null reference is what counts.
        gfx.get_depth_stencil_surface(depth_after);
        EXPECT_EQ(depth_after.get(), c.no_device_depth ? nullptr : depth_surface.get());
        // The device's scene was ended with the failed begin: a new one begins.
        EXPECT_EQ(gfx.begin_scene(), platform::kOk);
        EXPECT_EQ(gfx.end_scene(), platform::kOk);
    }
}

TEST_F(RenderTargetTest, DrawingIntoATargetIsRefusedWithoutItsTexture) {
    ready_device();
    ProcDepth depth;
    EXPECT_FALSE(depth.begin_render());
    EXPECT_TRUE(log.contains("First allocate render target texture, then render"));
    ASSERT_TRUE(depth.allocate());
    // The second reason to refuse: the texture exists, but the handler is marked as not to be
    // drawn into, as the back buffer copy is.
    depth.renderable = false;
    recorder().clear();
    EXPECT_FALSE(depth.begin_render());
    // The refusal comes before any device call, so no scene is opened and there is nothing to
    // restore.
    EXPECT_TRUE(recorder().calls().empty());
}

TEST(PassTaps, FiveTapBlurSamplesTheCentreAndOddTexelsWithNormalisedGaussianWeights) {
    PassTap taps[5];
    const float sigma = 2.0f;
    // The two numbers after the size are the step along u and v, so 1 and 0 blur horizontally.
    // Taps come as the centre followed by plus and minus pairs at 1 and 3 texels.
    gaussian_taps(5, 256.0f, 128.0f, 1.0f, 0.0f, sigma, taps);
    const float texel = 1.0f / 256.0f;
    const float want_u[5] = {0.0f, texel, -texel, 3.0f * texel, -3.0f * texel};
    float sum = 0.0f;
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(taps[k].u, want_u[k]) << k;
        EXPECT_EQ(taps[k].v, 0.0f) << k;
        sum += taps[k].weight;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // Only ratios are compared, as they are free of the normalising divisor. With sigma 2 they are
    // exp(-1/8), about 0.882, and exp(-9/8), about 0.325. The five raw weights sum to about 3.414,
    // so the centre ends up near 0.293.
    EXPECT_NEAR(taps[1].weight / taps[0].weight, std::exp(-1.0f / (2.0f * sigma * sigma)), 1e-5f);
    EXPECT_NEAR(taps[3].weight / taps[0].weight, std::exp(-9.0f / (2.0f * sigma * sigma)), 1e-5f);
    EXPECT_FLOAT_EQ(taps[3].weight, taps[4].weight);

    // Vertical thirteen taps reach six pairs out.
    PassTap tall[13];
    gaussian_taps(13, 256.0f, 128.0f, 0.0f, 2.0f, sigma, tall);
    // Pair n sits at 2n - 1 texels, so the sixth pair is at 11. Times the step of 2 and over the
    // height of 128 that is 22 / 128, and the last tap is the negative side.
    EXPECT_FLOAT_EQ(tall[12].v, -11.0f * 2.0f / 128.0f);
    EXPECT_EQ(tall[12].u, 0.0f);

    // The combine pass's coefficient 0 puts all weight on the centre, never a NaN.
    gaussian_taps(5, 256.0f, 128.0f, 1.0f, 1.0f, 0.0f, taps);
    EXPECT_EQ(taps[0].weight, 1.0f);
    for (int32_t k = 1; k < 5; ++k) EXPECT_EQ(taps[k].weight, 0.0f) << k;
}

TEST(PassTaps, PoissonTapsAreScaledByTheOffsetsOverTheSize) {
    PassTap taps[kPoissonTapCount];
    poisson_taps(200.0f, 100.0f, 2.0f, 3.0f, taps);
    // A table entry is multiplied by the offset and divided by the size of the same axis:
    // -0.326212 * 2 / 200 is about -0.00326. For v the factors are 3 and 100.
    EXPECT_FLOAT_EQ(taps[0].u, -0.326212f * 2.0f / 200.0f);
    EXPECT_FLOAT_EQ(taps[6].v, 0.767022f * 3.0f / 100.0f);
    EXPECT_EQ(taps[4].weight, 0.0f);
}

namespace {

struct CasterJournal {
    bool drawn = false;
};

bool draw_casters(void* user) {
    // The callback receives an untyped pointer, so whoever passes this function must also pass a
    // CasterJournal.
    auto* journal = static_cast<CasterJournal*>(user);
    journal->drawn = true;
    // The casters draw while the split is the device's target.
    platform::gfx_environment().recorder().record("casters", "");
    return true;
}

}  // namespace

// The first split clears the whole atlas once; each split then draws its
// casters into its own tile, the later ones without clearing again, so that
// no split wipes what an earlier one drew.
TEST_F(RenderTargetSizingTest, ShadowSplitDrawsItsCastersIntoItsTileOfTheAtlasClearedOnceByTheFirst) {
    // The atlas is larger than the 1280 x 720 back buffer, as it usually is.
    core_->set_shadow_target_size(1024, 512);
    ASSERT_TRUE(core_->allocate_shadow_targets());
    TextureRef& reference = core_->texture_set()[RenderTextureSet::kShadowSplitFirst];
    CasterJournal journal;

    // Not loaded yet: nothing is drawn.
    EXPECT_FALSE(render_shadow_split(reference, 3, draw_casters, &journal));
    EXPECT_FALSE(journal.drawn);

    ProcRenderTarget* atlas = target(RenderTextureSet::kShadowSplitFirst);
    ASSERT_TRUE(atlas->allocate());
    // The casters' depth in 16 bits, which the receivers read.
    ASSERT_NE(atlas->depth_texture(), nullptr);
    EXPECT_EQ(atlas->depth_texture()->format(), platform::kFormatD16);
    // A split the atlas has no tile for.
    EXPECT_FALSE(render_shadow_split(reference, 4, draw_casters, &journal));
    EXPECT_FALSE(journal.drawn);

    // The calls from the switch to the atlas to the scene's end.
    const auto drawn = [this, &reference, &journal](int32_t split) {
        // Both the record and the flag are reset for each split, so a callback that ran for an
        // earlier split does not count for this one.
        recorder().clear();
        journal.drawn = false;
        EXPECT_TRUE(render_shadow_split(reference, split, draw_casters, &journal)) << split;
        EXPECT_TRUE(journal.drawn) << split;
        std::vector<std::string> order;
        bool ended = false;
        for (const platform::GfxCall& call : recorder().calls()) {
            // Stops at the end of the scene. The calls after it restore the previous target and
            // viewport and would otherwise appear in the list.
            if (ended) break;
            if (call.name == "set_render_target" || call.name == "casters") order.push_back(call.name);
            // These two are recorded with their arguments, since the rectangle and the clear
            // values are the point; for the target switch the name is enough.
            if (call.name == "clear" || call.name == "set_viewport") order.push_back(call.text());
            if (call.name == "end_scene") ended = true;
        }
        return order;
    };
    // Split 3 is column 3 % 2 = 1 and row 3 / 2 = 1, so its tile begins at 1024, 512. Split 0
    // first sets a viewport over the full 2048 x 1024 because a Direct3D clear is limited to the
    // viewport; with its own tile set first, the other three would keep old depth.
    const struct {
        int32_t split;
        std::vector<std::string> order;
    } cases[] = {
        // The whole atlas's depth cleared (nothing reads its colour), then the top left tile.
        {0,
         {"set_render_target", "set_viewport(0, 0, 2048, 1024, 0, 1)", "clear(0, null, 2, 4294967295, 1, 0)",
          "set_viewport(0, 0, 1024, 512, 0, 1)", "casters"}},
        // The bottom right tile, not cleared again.
        {3, {"set_render_target", "set_viewport(1024, 512, 1024, 512, 0, 1)", "casters"}},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn(c.split), c.order) << c.split;
}

namespace {

// What the device's colour write state was while the casters drew.
struct ColorWriteJournal {
    platform::GfxDevice* device = nullptr;
    RenderStateCache* cache = nullptr;
    uint32_t wanted = 0xFFu;
    uint32_t on_device = 0xFFu;
};

bool note_color_writes(void* user) {
    auto* journal = static_cast<ColorWriteJournal*>(user);
    // Read before the commit below, so this is what the split asked for, while the second reading
    // is what reached the device.
    journal->wanted = journal->cache->desired_render_state(kStateColorWriteEnable);
    // A caster's draw commits the cache first.
    journal->cache->commit();
    // A desired value takes effect on the device at a commit, so this reading is meaningful only
    // after it.
    EXPECT_EQ(journal->device->get_render_state(platform::kRsColorWriteEnable, journal->on_device),
              platform::kOk);
    return true;
}

}  // namespace

// The casters write no colour into the atlas; every split, the first that
// clears and the later ones, gives the next pass the colour writes it had
// before, on the device as well as in the cache, whatever they were.
TEST_F(RenderTargetSizingTest, ShadowCastersDrawWithoutColourWritesAndTheNextPassGetsItsOwnBack) {
    core_->set_shadow_target_size(256, 256);
    ASSERT_TRUE(core_->allocate_shadow_targets());
    ASSERT_TRUE(target(RenderTextureSet::kShadowSplitFirst)->allocate());
    TextureRef& reference = core_->texture_set()[RenderTextureSet::kShadowSplitFirst];
    platform::GfxDevice& gfx = *device().device();
    RenderStateCache& cache = core_->state_cache();
    platform::GfxDevice* const saved_device = cache.device();
    // The cache is pointed at the fixture's device so that its commits arrive where this test
    // reads them. The earlier device is put back at the end.
    cache.set_device(&gfx);
    const auto device_writes = [&gfx] {
        // Starts at a value that none of the cases uses, so a read that failed to fill it in does
        // not look like a match.
        uint32_t value = 0xFFu;
        EXPECT_EQ(gfx.get_render_state(platform::kRsColorWriteEnable, value), platform::kOk);
        return value;
    };
    using platform::kColorWriteAlpha;
    using platform::kColorWriteRed;
    // All channels (the default), colour without alpha (the scene with the
    // blur factor), colour with alpha, red alone.
    const uint32_t before[] = {kColorWriteRgb | kColorWriteAlpha, kColorWriteRgb,
                               kColorWriteRgb | kColorWriteAlpha, kColorWriteRed};
    for (uint32_t writes : before) {
        // Split 0 clears the atlas and split 3 does not, so both ways through the function have to
        // restore the state.
        for (int32_t split : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "writes " << writes << " split " << split);
            cache.set_render_state(kStateColorWriteEnable, writes);
            // Commits so that the device really holds this mask before the split; otherwise the
            // comparison after it would have no known starting point.
            cache.commit();
            ColorWriteJournal journal{&gfx, &cache};
            ASSERT_TRUE(render_shadow_split(reference, split, note_color_writes, &journal));
            EXPECT_EQ(journal.wanted, 0u);
            EXPECT_EQ(journal.on_device, 0u);
            EXPECT_EQ(cache.desired_render_state(kStateColorWriteEnable), writes);
            // Had the split restored the cache alone, the device would still be at 0 until the
            // next commit, and a clear or draw made before it would write no colour.
            EXPECT_EQ(device_writes(), writes);
        }
    }
    cache.set_device(saved_device);
}

TEST_F(RenderTargetSizingTest, TheScreenShotTextureHoldsTheLastFrameAtTheBackBufferSize) {
    platform::GfxDevice& gfx = *device().device();
    // Stands in for a finished frame: the whole back buffer gets one known colour.
    ASSERT_EQ(gfx.clear(0, nullptr, platform::kClearTarget, 0xFF405060u, 1.0f, 0), platform::kOk);
    // Scripts and the camera shots name it in mixed case.
    TextureRef picture;
    // The registered handler is found although the case differs, so the lookup of procedural names
    // must stay insensitive to case.
    picture.set(TextureRef::kKind2D, "procScreenShot", 0, 0, 1);
    ASSERT_TRUE(picture.allocate(0, 0, 0, false));
    auto* shot = dynamic_cast<ProcScreenShot*>(picture.handler);
    ASSERT_NE(shot, nullptr);
    // Allocating also takes the first picture. The pixel check below has no capture call before
    // it.
    ASSERT_TRUE(shot->allocate());
    const platform::Surface* level = texture_of(*shot)->level(0);
    EXPECT_EQ(level->width(), device().back_buffer_width());
    EXPECT_EQ(level->height(), device().back_buffer_height());
    EXPECT_EQ(level->read_pixel(10, 10) & 0xFFFFFFu, 0x405060u);

    // A later frame is taken on request.
    ASSERT_EQ(gfx.clear(0, nullptr, platform::kClearTarget, 0xFF102030u, 1.0f, 0), platform::kOk);
    // The capture refills the existing texture, so the level pointer taken above still shows the
    // new frame.
    ASSERT_TRUE(shot->capture_back_buffer());
    EXPECT_EQ(level->read_pixel(10, 10) & 0xFFFFFFu, 0x102030u);
    // This reference is a local one outside the core's texture set, so TearDown does not release
    // it. It has to be given back while the core still exists.
    picture.release(true);
}

TEST_F(RenderTargetSizingTest, BackBufferCopyTakesTheLetterboxedViewAtTheTargetSize) {
    render_settings().core.hdr_bb_downscale_power = 1;
    video().pp_bloom = VideoSettings::kYes;
    ASSERT_TRUE(core_->allocate_hdr_targets());
    // The copy target sits two slots after the first HDR slot. At this point it has a size but no
    // texture.
    auto* copy = dynamic_cast<ProcHDR*>(target(RenderTextureSet::kHdrFirst + 2));
    ASSERT_NE(copy, nullptr);
    // Without a texture there is nothing to copy into, so the capture is refused with a log line
    // instead of allocating on demand.
    EXPECT_FALSE(copy->capture_back_buffer());
    EXPECT_TRUE(log.contains("First allocate down texture, then render"));

    ASSERT_TRUE(copy->allocate());
    platform::GfxDevice& gfx = *device().device();
    ASSERT_EQ(gfx.clear(0, nullptr, platform::kClearTarget, 0xFF204060u, 1.0f, 0), platform::kOk);
    // Leaves the allocation and the clear out of the record, so the stretch counted below belongs
    // to the capture.
    recorder().clear();
    ASSERT_TRUE(copy->capture_back_buffer());
    const platform::Surface* level = texture_of(*copy)->level(0);
    ASSERT_EQ(level->width(), 640u);
    // The centre of the 640 x 360 target lies inside the view however high the letterbox bars are,
    // so its colour depends on the copy alone.
    EXPECT_EQ(level->read_pixel(320, 180) & 0xFFFFFFu, 0x204060u);
    // A single stretch both cuts out the view and scales it down to the target, without a surface
    // in between.
    EXPECT_EQ(recorder().count("stretch_rect"), 1u);
    EXPECT_TRUE(copy->has_alpha());
}
