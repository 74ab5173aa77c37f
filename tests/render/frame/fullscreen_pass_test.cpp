#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/device/render_device.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/texture_ref.h"
#include "platform/gfx/gfx_environment.h"
#include "support/render_core_fixture.h"

namespace {

// The core's bloom targets on the 640 x 640 back buffer, loaded: the copy
// ProcHDR3 320 x 320, the bloom pair ProcHDR4 and ProcHDR5 160 x 160.
class FullscreenPassTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        render_settings().core = RenderCoreSettings();
        render_settings().core.hdr_bb_downscale_power = 1;
        render_settings().core.hdr_bloom_downsample_power = 1;
        device().current_mode().pp_bloom = VideoSettings::kYes;
        device().current_mode().pp_depth = VideoSettings::kNo;
        ASSERT_TRUE(core().allocate_render_objects());
        for (int32_t slot : {kCopy, kBloomA, kBloomB}) ASSERT_TRUE(hdr(slot).allocate());
        recorder().clear();
    }
    void TearDown() override {
        render_settings().core = RenderCoreSettings();
        RenderCoreTest::TearDown();
    }

public:
    // Public for the pass tables' functions.
    static constexpr int32_t kCopy = RenderTextureSet::kHdrFirst + 2;
    static constexpr int32_t kBloomA = RenderTextureSet::kHdrFirst + 3;
    static constexpr int32_t kBloomB = RenderTextureSet::kHdrFirst + 4;

    ProcHDR& hdr(int32_t slot) { return *dynamic_cast<ProcHDR*>(core().texture_set()[slot].handler); }
    const TextureRef& ref(int32_t slot) { return core().texture_set()[slot]; }

    // The device's steps of a pass, by name.
    std::vector<std::string> steps() {
        std::vector<std::string> result;
        for (const platform::GfxCall& call : recorder().calls())
            if (call.name == "set_render_target" || call.name == "draw_primitive" || call.name == "end_scene")
                result.push_back(call.name);
        return result;
    }
};

}  // namespace

TEST_F(FullscreenPassTest, EachPassDrawsItsQuadIntoItsTarget) {
    struct Case {
        const char* name;
        bool (*pass)(FullscreenPassTest&);
    } cases[] = {
        {"blur",
         [](FullscreenPassTest& t) { return t.hdr(kBloomB).render_blur(1, t.ref(kCopy), 2.0f, 0.0f, 3.0f); }},
        {"bright", [](FullscreenPassTest& t) { return t.hdr(kBloomB).render_bright(t.ref(kBloomA)); }},
        {"combine",
         [](FullscreenPassTest& t) {
             return t.hdr(kBloomA).render_depth_of_field(t.ref(kCopy), t.ref(kBloomB));
         }},
    };
    ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        EXPECT_TRUE(c.pass(*this));
        EXPECT_EQ(steps(), (std::vector<std::string>{"set_render_target", "draw_primitive", "end_scene",
                                                     "set_render_target"}));
    }
    device().device()->end_scene();
}

// A pass whose target refuses drawing fails and draws nothing; a pass
// without its source says which one is missing.
TEST_F(FullscreenPassTest, RefusedTargetOrMissingSourceFailsThePass) {
    TextureRef missing;
    missing.set(TextureRef::kKind2D, "nothing", 0, 0, 0);
    struct Case {
        const char* name;
        bool refusing;
        bool (*pass)(FullscreenPassTest&, const TextureRef&);
        const char* logged;
    } cases[] = {
        {"refused blur", true,
         [](FullscreenPassTest& t, const TextureRef&) {
             return t.hdr(kBloomB).render_blur(0, t.ref(kCopy), 1, 0, 2);
         },
         nullptr},
        {"refused bright", true,
         [](FullscreenPassTest& t, const TextureRef&) {
             return t.hdr(kBloomB).render_bright(t.ref(kBloomA));
         },
         nullptr},
        {"blur without source", false,
         [](FullscreenPassTest& t, const TextureRef& m) { return t.hdr(kBloomB).render_blur(0, m, 1, 0, 2); },
         "Can't generate [prochdr5] procedure texture: source not allocated"},
        {"combine without full source", false,
         [](FullscreenPassTest& t, const TextureRef& m) {
             return t.hdr(kBloomB).render_depth_of_field(m, t.ref(kBloomA));
         },
         "Can't generate [prochdr5] procedure texture: full source not allocated"},
        {"combine without blur source", false,
         [](FullscreenPassTest& t, const TextureRef& m) {
             return t.hdr(kBloomB).render_depth_of_field(t.ref(kCopy), m);
         },
         "Can't generate [prochdr5] procedure texture: blur source not allocated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hdr(kBloomB).renderable = !c.refusing;
        recorder().clear();
        const size_t before = logged().size();
        EXPECT_FALSE(c.pass(*this, missing));
        EXPECT_EQ(recorder().count("draw_primitive"), 0u);
        if (c.logged) {
            ASSERT_GT(logged().size(), before);
            EXPECT_EQ(logged().back(), c.logged);
        }
    }
}

TEST_F(FullscreenPassTest, BackBufferCopyRetriesWhileTheDeviceStillDrawsAreBounded) {
    struct Case {
        uint32_t still_drawing;
        bool copied;
        size_t attempts;
    } cases[] = {
        {0, true, 1},
        {3, true, 4},
        {15, true, 16},
        {16, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.still_drawing);
        platform::gfx_environment().fail_next(platform::GfxFailKind::kSurfaceLevel, c.still_drawing,
                                              platform::kErrWasStillDrawing);
        recorder().clear();
        EXPECT_EQ(hdr(kCopy).capture_back_buffer(), c.copied);
        EXPECT_EQ(recorder().count("get_surface_level"), c.attempts);
        EXPECT_EQ(recorder().count("stretch_rect"), c.copied ? 1u : 0u);
    }
}
