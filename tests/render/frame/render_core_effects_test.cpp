/*
 * Checks the order, arguments and failure handling of the bloom and depth-of-field passes, and the
 * overlay items that show their results. JournalHdrTarget takes the place of the real targets and
 * writes each pass into one journal instead of drawing. The fixture hangs such targets into the
 * core's texture slots, the tests switch effects on through the video mode and the settings, and
 * then compare the journal, the overlay and the colour write mask. Slots without a target stand
 * for an effect that can't run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "support/render_core_fixture.h"

namespace {

// A post-processing target that journals its passes ("blur ProcHDR5 < ProcHDR3
// 1 (4, 0) 5", "... by alpha" when it weighs by alpha) and fails the pass it is told to.
class JournalHdrTarget : public ProcHDR {
public:
    // The journal is held by reference and shared by the targets, so their passes land in one list
    // in the order they ran.
    JournalHdrTarget(const char* name, std::vector<std::string>& journal)
        : ProcHDR(name), journal_(journal) {}

    bool capture_back_buffer() override { return note("capture " + std::string(name())); }
    bool render_blur(int32_t power, const TextureRef& source, float offset_x, float offset_y,
                     float coefficient, bool weigh_by_alpha) override {
        char text[512];
        // The %g format drops trailing zeros, so an offset of 4.0f reads "4" in the expected
        // texts.
        std::snprintf(text, sizeof text, "blur %s < %s %d (%g, %g) %g%s", name(), source.name.c_str(), power,
                      offset_x, offset_y, coefficient, weigh_by_alpha ? " by alpha" : "");
        return note(text);
    }
    bool render_bright(const TextureRef& source) override {
        return note("bright " + std::string(name()) + " < " + source.name.c_str());
    }
    // The glow is optional: null means depth of field alone, and the entry then has no " + " part.
    bool render_depth_of_field(const TextureRef& sharp, const TextureRef& blurred,
                               const TextureRef* glow) override {
        return note("dof " + std::string(name()) + " < " + sharp.name.c_str() + " " + blurred.name.c_str() +
                    (glow ? std::string(" + ") + glow->name.c_str() : std::string()));
    }

    // The pass whose journal entry starts with this text fails.
    std::string fails;

private:
    // The entry is written before the outcome is decided, so a failing pass is in the journal too.
    // An empty prefix lets everything succeed, since it would otherwise match every entry.
    bool note(const std::string& entry) {
        journal_.push_back(entry);
        return fails.empty() || entry.compare(0, fails.size(), fails) != 0;
    }

    std::vector<std::string>& journal_;
};

class RenderCoreEffectsTest : public RenderCoreTest {
protected:
    // Starts with default settings and both effects off, so a test switches on only what it needs.
    void SetUp() override {
        RenderCoreTest::SetUp();
        render_settings().core = RenderCoreSettings();
        video().pp_bloom = VideoSettings::kNo;
        video().pp_depth = VideoSettings::kNo;
    }
    void TearDown() override {
        // The targets are the test's: the references let go of them unreleased.
        for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot)
            core().texture_set()[slot].handler = nullptr;
        // The settings are reached through a free function rather than owned by the fixture, so
        // changes are undone here before the next test.
        render_settings().core = RenderCoreSettings();
        RenderCoreTest::TearDown();
    }

    VideoSettings& video() { return device().current_mode(); }

    // Targets behind the five HDR slots and the depth-of-field slot.
    void add_hdr_targets() {
        for (int32_t slot = RenderTextureSet::kHdrFirst; slot <= RenderTextureSet::kHdrLast; ++slot)
            add_target(slot);
        add_target(RenderTextureSet::kPoissonDof);
    }
    // The target takes the slot's own name, which is how the journal entries come to name the
    // slots. The slot gets a plain pointer, and targets_ keeps the ownership.
    JournalHdrTarget& add_target(int32_t slot) {
        TextureRef& ref = core().texture_set()[slot];
        targets_.push_back(std::make_unique<JournalHdrTarget>(ref.name.c_str(), journal));
        ref.handler = targets_.back().get();
        return *targets_.back();
    }
    // Valid only for slots filled by add_target, as the cast is unchecked and an empty slot has a
    // null handler.
    JournalHdrTarget& target(int32_t slot) {
        return *static_cast<JournalHdrTarget*>(core().texture_set()[slot].handler);
    }

    // Reads the value the cache wants set, not what the device was last told.
    uint32_t color_write() { return core().state_cache().desired_render_state(kStateColorWriteEnable); }

    std::vector<std::string> journal;

private:
    // Held through pointers, so growing the vector doesn't move the targets that the slots and
    // returned references point to.
    std::vector<std::unique_ptr<JournalHdrTarget>> targets_;
};

// The passes swap between ProcHDR5 and ProcHDR4 so that none reads the target it writes. The scene
// goes from 3 to 5 and 4 in two blurs, the bright pass takes 4 to 5, and two more blurs go through
// 4 and back to 5, which is why the item shows ProcHDR5.
TEST_F(RenderCoreEffectsTest, BloomChainCapturesBlursBrightensAndBlursAgain) {
    add_hdr_targets();
    video().pp_bloom = VideoSettings::kYes;

    ASSERT_TRUE(core().render_hdr_effects());

    EXPECT_EQ(journal, (std::vector<std::string>{
                           "capture ProcHDR3",
                           "blur ProcHDR5 < ProcHDR3 1 (4, 0) 5",
                           "blur ProcHDR4 < ProcHDR5 -1 (0, 4) 5",
                           "bright ProcHDR5 < ProcHDR4",
                           "blur ProcHDR4 < ProcHDR5 0 (4, 0) 5",
                           "blur ProcHDR5 < ProcHDR4 0 (0, 4) 5",
                       }));
    const MarkingOverlay::Item* item = overlay.item(RenderCore::kBloomItem);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->texture.name.c_str(), "ProcHDR5");
    EXPECT_EQ(item->fields.order, -1);
    EXPECT_EQ(item->fields.image_flags, BatchTextureState::kBit12 | BatchTextureState::kAdditive);
    EXPECT_EQ(item->fields.color.red, 0.5f);
    EXPECT_EQ(item->fields.color.alpha, 1.0f);
    EXPECT_EQ(item->fields.width, 1024.0f);
    EXPECT_EQ(item->fields.height, 768.0f);
    EXPECT_EQ(overlay.find_item(RenderCore::kDepthOfFieldItem), nullptr);
    EXPECT_EQ(color_write(), 7u);
}

// The captured ProcHDR3 is used twice: as the source of the blurs and again as the sharp picture
// in the combine pass. Only the first blur weighs by alpha.
TEST_F(RenderCoreEffectsTest, DepthOfFieldBlursTheSceneAndCombinesItWithTheSharpOne) {
    add_hdr_targets();
    video().pp_depth = VideoSettings::kYes;
    // Shows up as power 2 in the horizontal blur and negated, as -2, in the vertical one.
    render_settings().core.hdr_depth_downscale_power = 2;
    // A leftover from an earlier frame, there to prove that it gets removed.
    overlay.create_item(RenderCore::kBloomItem);

    ASSERT_TRUE(core().render_hdr_effects());

    EXPECT_EQ(journal, (std::vector<std::string>{
                           "capture ProcHDR3",
                           "blur ProcHDR2 < ProcHDR3 2 (1, 0) 5 by alpha",
                           "blur ProcHDR1 < ProcHDR2 -2 (0, 1) 5",
                           "dof ProcPoissonDOF < ProcHDR3 ProcHDR1",
                       }));
    const MarkingOverlay::Item* item = overlay.item(RenderCore::kDepthOfFieldItem);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->texture.name.c_str(), "ProcPoissonDOF");
    EXPECT_EQ(item->fields.order, -2);
    EXPECT_EQ(item->fields.image_flags, BatchTextureState::kBit12);
    // Bloom is off: its item goes.
    EXPECT_EQ(overlay.find_item(RenderCore::kBloomItem), nullptr);
}

// Each switch drops only the blurs of its own effect, and the debug downscale drops both sets. The
// capture, bright and combine passes stay and name the same sources as before. The scene is
// captured once for both effects.
TEST_F(RenderCoreEffectsTest, BlurSwitchesSkipTheBlurPasses) {
    struct Case {
        bool disable_bloom_blur;
        bool disable_depth_blur;
        bool debug_downscale;
        std::vector<std::string> journal;
    };
    // Bloom first, its glow added by the depth of field's pass.
    const Case cases[] = {
        {true,
         false,
         false,
         {"capture ProcHDR3", "bright ProcHDR5 < ProcHDR4", "blur ProcHDR2 < ProcHDR3 0 (1, 0) 5 by alpha",
          "blur ProcHDR1 < ProcHDR2 0 (0, 1) 5", "dof ProcPoissonDOF < ProcHDR3 ProcHDR1 + ProcHDR5"}},
        {false,
         true,
         false,
         {"capture ProcHDR3", "blur ProcHDR5 < ProcHDR3 1 (4, 0) 5", "blur ProcHDR4 < ProcHDR5 -1 (0, 4) 5",
          "bright ProcHDR5 < ProcHDR4", "blur ProcHDR4 < ProcHDR5 0 (4, 0) 5",
          "blur ProcHDR5 < ProcHDR4 0 (0, 4) 5", "dof ProcPoissonDOF < ProcHDR3 ProcHDR1 + ProcHDR5"}},
        {false,
         false,
         true,
         {"capture ProcHDR3", "bright ProcHDR5 < ProcHDR4",
          "dof ProcPoissonDOF < ProcHDR3 ProcHDR1 + ProcHDR5"}},
    };
    add_hdr_targets();
    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kYes;
    for (const Case& c : cases) {
        RenderCoreSettings& s = render_settings().core;
        // All three switches are written for every case, so none carries over from the one before.
        s.hdr_disable_bloom_blur = c.disable_bloom_blur;
        s.hdr_disable_depth_blur = c.disable_depth_blur;
        s.hdr_debug_downscale = c.debug_downscale;
        journal.clear();
        EXPECT_TRUE(core().render_hdr_effects());
        EXPECT_EQ(journal, c.journal);
        // One item shows both, its colours premultiplied.
        EXPECT_EQ(overlay.find_item(RenderCore::kBloomItem), nullptr);
        // With both effects on the glow is already in the combined picture, so the item is flagged
        // premultiplied where bloom alone uses additive.
        const MarkingOverlay::Item* both = overlay.item(RenderCore::kDepthOfFieldItem);
        ASSERT_NE(both, nullptr);
        EXPECT_STREQ(both->texture.name.c_str(), "ProcPoissonDOF");
        EXPECT_EQ(both->fields.image_flags, BatchTextureState::kBit12 | BatchTextureState::kPremultiplied);
    }
}

// A failed pass ends the chain at once and makes the call return false. The mask then reads 15,
// not the 7 left by a completed run. A failed capture adds no message of its own.
TEST_F(RenderCoreEffectsTest, FailedPassesStopTheChainWithTheirMessage) {
    struct Case {
        const char* failing;
        std::vector<std::string> logged;
        size_t passes;
    };
    // Failures are picked by the start of the journal entry. The second case needs the -1, because
    // "blur ProcHDR4 < ProcHDR5" alone would also fit the later blur with power 0. The pass counts
    // include the failing one: bright is the fourth entry.
    const Case cases[] = {
        {"blur ProcHDR5 < ProcHDR3", {"Can't render blur X in Bloom scene"}, 2},
        {"blur ProcHDR4 < ProcHDR5 -1", {"Can't render blur Y in Bloom scene"}, 3},
        {"bright", {"Can't render bright in Bloom scene"}, 4},
        {"capture", {}, 1},
    };
    add_hdr_targets();
    video().pp_bloom = VideoSettings::kYes;
    for (const Case& c : cases) {
        // The log keeps growing over the cases, so only the lines added after this point are
        // compared.
        const size_t before = logged().size();
        // Set on all the HDR targets, since the passes run on different ones: the capture on
        // ProcHDR3, the blurs on 5 and 4.
        for (int32_t slot = RenderTextureSet::kHdrFirst; slot <= RenderTextureSet::kHdrLast; ++slot)
            target(slot).fails = c.failing;
        journal.clear();
        EXPECT_FALSE(core().render_hdr_effects()) << c.failing;
        EXPECT_EQ(journal.size(), c.passes) << c.failing;
        // Kept in one vector so that both iterators below belong to the same object.
        const std::vector<std::string> all = logged();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  c.logged);
        // The mask stays open for the caller, who switches the effects off.
        EXPECT_EQ(color_write(), 15u);
    }
}

// A missing target is not an error: the call still returns true, and the effect that lacks it only
// loses its item.
TEST_F(RenderCoreEffectsTest, EffectWithoutTargetsIsRemovedAndTheOtherStillDrawn) {
    // Bloom has its targets; the depth of field lacks its combine target.
    for (int32_t slot = RenderTextureSet::kHdrFirst; slot <= RenderTextureSet::kHdrLast; ++slot)
        add_target(slot);
    overlay.create_item(RenderCore::kDepthOfFieldItem);
    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kYes;

    ASSERT_TRUE(core().render_hdr_effects());

    EXPECT_EQ(journal.front(), "capture ProcHDR3");
    // Six passes are the bloom chain alone, so no depth-of-field pass ran.
    EXPECT_EQ(journal.size(), 6u);
    EXPECT_NE(overlay.find_item(RenderCore::kBloomItem), nullptr);
    EXPECT_EQ(overlay.find_item(RenderCore::kDepthOfFieldItem), nullptr);
}

// Even with nothing to run, leftover items are cleared away and the mask ends at 7.
TEST_F(RenderCoreEffectsTest, BothEffectsOffRunNothingAndRemoveBothItems) {
    add_hdr_targets();
    overlay.create_item(RenderCore::kBloomItem);
    overlay.create_item(RenderCore::kDepthOfFieldItem);

    EXPECT_TRUE(core().render_hdr_effects());

    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(overlay.items.empty());
    EXPECT_EQ(color_write(), 7u);
}

// The check for a camera comes before everything else, including the removal of items for effects
// that are off.
TEST_F(RenderCoreEffectsTest, WithoutACameraNothingIsTouched) {
    add_hdr_targets();
    video().pp_bloom = VideoSettings::kYes;
    // Depth of field is off, so with a camera this item would be removed; here it has to survive.
    overlay.create_item(RenderCore::kDepthOfFieldItem);
    cameras.has_camera = false;
    // A value that differs from the 7 and 15 seen elsewhere, so any write to the mask would show.
    core().state_cache().set_render_state(kStateColorWriteEnable, 3);

    EXPECT_TRUE(core().render_hdr_effects());

    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(overlay.items.size(), 1u);
    EXPECT_EQ(color_write(), 3u);
}

// Items are removed by name, so the unrelated "splash" created between the two must remain.
TEST_F(RenderCoreEffectsTest, ClearHdrEffectsRemovesBothItemsOnly) {
    overlay.create_item(RenderCore::kBloomItem);
    overlay.create_item("splash");
    overlay.create_item(RenderCore::kDepthOfFieldItem);

    EXPECT_TRUE(core().clear_hdr_effects());

    ASSERT_EQ(overlay.items.size(), 1u);
    EXPECT_STREQ(overlay.items[0]->name.c_str(), "splash");
}

// Runs the effects through a whole frame rather than by calling them directly, which also needs
// post-processing switched on in the core.
TEST_F(RenderCoreEffectsTest, FrameWithBloomRunsTheChainBetweenTheScenes) {
    add_hdr_targets();
    video().pp_bloom = VideoSettings::kYes;
    core().set_post_processing(true);

    ASSERT_TRUE(core().render_frame());

    EXPECT_EQ(journal.size(), 6u);
    // The scene is closed once and opened again, and the second one is still open when
    // render_frame returns.
    EXPECT_EQ(calls_of({"end_scene", "begin_scene"}),
              (std::vector<std::string>{"begin_scene()", "end_scene()", "begin_scene()"}));
    EXPECT_NE(overlay.find_item(RenderCore::kBloomItem), nullptr);
    // Bloom is still on, so the frame didn't take the path that switches the effects off after a
    // failure.
    EXPECT_EQ(video().pp_bloom, VideoSettings::kYes);
}

// Without its vertex buffer the pass fails and logs a message, whose leading space is part of the
// text. Once the render objects are allocated the same call succeeds.
TEST_F(RenderCoreEffectsTest, FullscreenPassDrawsTheQuadFromTheStillFrameBuffer) {
    EXPECT_FALSE(core().render_fullscreen_pass());
    EXPECT_EQ(logged(), (std::vector<std::string>{" DX Vertex stream not allocated"}));

    ASSERT_TRUE(core().allocate_render_objects());
    // No frame is running, so the test opens the scene itself and closes it at the end.
    ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
    // Drops the calls made by the allocation and begin_scene, so the counts below belong to the
    // pass alone.
    recorder().clear();
    EXPECT_TRUE(core().render_fullscreen_pass());
    const std::vector<std::string> draws = calls_of({"draw_primitive"});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], "draw_primitive(4, 0, 2)");
    EXPECT_EQ(calls_of({"set_stream_source"}).size(), 1u);
    device().device()->end_scene();
}

}  // namespace
