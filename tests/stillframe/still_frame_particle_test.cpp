/*
 * Checks the screen particle that a still-frame item carries: where the item's rectangle puts it,
 * which particle names and effect masks it accepts, when it resumes from a pause, at which layer
 * it draws and how many emission points its mask yields. The fixture registers its effect and
 * texture first and then builds the content. `frames` owns the items, and an item holds its
 * particle. Tests drive the particle through the item's update or directly with a hand-made
 * StillFrameGeometry, then read the Particle behind it.
 */
#include "core/stillframe/still_frame_particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/stillframe/still_frame_data.h"
#include "support/log_capture.h"
#include "support/particle_render_fixture.h"

namespace {

// Still-frame items carrying screen particles of the fixture's effects.
class StillFrameParticleTest : public ParticleRenderTest {
protected:
    void SetUp() override {
        ParticleRenderTest::SetUp();
        // The smoke effect again under a name ending in "_bg". It is added before build(), so the
        // built content can be searched for it.
        EffectFile background = smoke_effect();
        background.name = "sky_bg";
        add(".effect", "sky_bg", effect_file_bytes(background));
        // PNG colour type 6 is RGBA, hence 4 * 4 pixels of 4 bytes; 0xff throughout makes the
        // alpha opaque.
        add_texture(".png", "opaque", encode_png(4, 4, 6, std::vector<uint8_t>(4 * 4 * 4, 0xff)));
        ASSERT_TRUE(build());
    }
    void TearDown() override {
        // The items go while the base fixture still stands, since their particles run on its
        // effects.
        frames.clear();
        ParticleRenderTest::TearDown();
    }

    StillFrameScriptDataItem& item(const char* name = "menu") {
        StillFrameScriptDataItem* made = frames.create(name);
        EXPECT_NE(made, nullptr);
        return *made;
    }

    StillFrameData frames;
};

TEST_F(StillFrameParticleTest, TheParticleSitsAtTheItemsCentreInParticleUnits) {
    StillFrameScriptDataItem& menu = item();
    menu.x = 10.0f;
    menu.y = 20.0f;
    menu.width = 100.0f;
    menu.height = 50.0f;
    ASSERT_TRUE(menu.particle.set_particle("Fire"));
    Particle* particle = menu.particle.particle;
    ASSERT_NE(particle, nullptr);
    EXPECT_TRUE(particle->is_screen());
    EXPECT_STREQ(particle->get_name(), "menu");
    // The centre is (10 + 50, 20 + 25) = (60, 45). One particle unit is 100 pixels and y runs up
    // from the bottom of a 768 high screen: 60 / 100 = 0.6 and (768 - 45) / 100 = 7.23.
    EXPECT_NEAR(particle->world.position.x, 0.6f, 1e-5f);
    EXPECT_NEAR(particle->world.position.y, 7.23f, 1e-5f);
    EXPECT_EQ(particle->world.position.z, 0.0f);

    // The item moves and turns; the particle follows at the next update.
    menu.x = 110.0f;
    // The centre's x is now 110 + 50 = 160, which gives 1.6. A quarter turn on a screen whose y
    // points down takes the particle's x axis to -1 in its upward y.
    menu.angle = 90.0f;
    ASSERT_TRUE(menu.update(CurrentTime(0.0), frames));
    EXPECT_NEAR(particle->world.position.x, 1.6f, 1e-5f);
    EXPECT_NEAR(particle->world.x_axis.y, -1.0f, 1e-5f);

    // The same name in any case keeps the running particle; an empty one removes it.
    EXPECT_TRUE(menu.particle.set_particle("FIRE"));
    EXPECT_EQ(menu.particle.particle, particle);
    // Written straight into the mask, to show that removing the particle also drops the effects
    // chosen for it.
    menu.particle.play_effects = 2;
    EXPECT_TRUE(menu.particle.set_particle(""));
    EXPECT_EQ(menu.particle.particle, nullptr);
    EXPECT_EQ(menu.particle.play_effects, 0u);
}

TEST_F(StillFrameParticleTest, OnlyNamesEndingInBgStartWarm) {
    const struct {
        const char* name;
        bool warm;
    } cases[] = {{"fire", false}, {"Sky_BG", true}};
    for (const auto& c : cases) {
        StillFrameScriptDataItem& menu = item(c.name);
        // Case is ignored both in the lookup and in the check of the ending: "Sky_BG" finds
        // "sky_bg" and still starts presimulated.
        ASSERT_TRUE(menu.particle.set_particle(c.name));
        EXPECT_EQ((menu.particle.particle->flags & Particle::kPresimulate) != 0, c.warm) << c.name;
    }
    // A "_bg" effect that cannot be had is refused and leaves no particle.
    LogCapture log;
    StillFrameScriptDataItem& broken = item("broken");
    EXPECT_FALSE(broken.particle.set_particle("missing_bg"));
    EXPECT_EQ(broken.particle.particle, nullptr);
}

TEST_F(StillFrameParticleTest, EffectsAreFoundByNameOrValueAndOthersRefused) {
    LogCapture log;
    StillFrameScriptDataItem& menu = item();
    // No particle is set in this test: the masks belong to the item's particle slot and can be
    // filled beforehand.
    EXPECT_TRUE(menu.particle.set_effect(true, "SHOW"));
    EXPECT_TRUE(menu.particle.set_effect(false, "scroll"));
    EXPECT_EQ(menu.particle.play_effects, 1u << kEffectShow);
    EXPECT_EQ(menu.particle.pause_effects, 1u << kEffectScrollMove);
    // Pausing on an effect that played takes it out of the play mask.
    EXPECT_TRUE(menu.particle.set_effect(false, kEffectShow));
    EXPECT_EQ(menu.particle.play_effects, 0u);
    EXPECT_EQ(menu.particle.pause_effects, (1u << kEffectShow) | (1u << kEffectScrollMove));

    EXPECT_FALSE(menu.particle.set_effect(true, "spin"));
    // Numbers outside the effects must be refused before they become a bit: 1u << -1 and 1u << 40
    // are undefined for a 32-bit mask.
    EXPECT_FALSE(menu.particle.set_effect(true, 12));
    EXPECT_FALSE(menu.particle.set_effect(false, -1));
    EXPECT_FALSE(menu.particle.set_effect(true, 40));
    EXPECT_EQ(log.texts_with(kSeverityError),
              (std::vector<std::string>{"Can't set undefined effect [spin] for [menu] Sf particle",
                                        "Can't set undefined effect [12] for [menu] Sf particle",
                                        "Can't set undefined effect [-1] for [menu] Sf particle",
                                        "Can't set undefined effect [40] for [menu] Sf particle"}));
    EXPECT_EQ(menu.particle.pause_effects, (1u << kEffectShow) | (1u << kEffectScrollMove));
    // With no particle there is nothing to pause, so the answer is false.
    EXPECT_FALSE(menu.particle.pause(true));
}

TEST_F(StillFrameParticleTest, APlayEffectResumesAPausedParticleInTheFrameItHappens) {
    StillFrameScriptDataItem& menu = item();
    ASSERT_TRUE(menu.particle.set_particle("fire"));
    ASSERT_TRUE(menu.particle.set_effect(true, "show"));
    ASSERT_TRUE(menu.particle.pause(true));
    Particle& particle = *menu.particle.particle;

    // The play mask holds Show alone, so an active Move leaves the pause in place; the next update
    // sees Show and lifts it within that same call.
    menu.effects.active_mask = 1u << kEffectMove;
    menu.particle.update(CurrentTime(0.0), StillFrameGeometry{0, 0, 64, 64, 0});
    EXPECT_TRUE(particle.flags & Particle::kPaused);
    menu.effects.active_mask = 1u << kEffectShow;
    menu.particle.update(CurrentTime(0.0), StillFrameGeometry{0, 0, 64, 64, 0});
    EXPECT_FALSE(particle.flags & Particle::kPaused);
}

TEST_F(StillFrameParticleTest, ParticlesDrawOnlyAtTheirOwnLayer) {
    StillFrameScriptDataItem& menu = item();
    EXPECT_EQ(menu.particle.draw_at_layer(0, CurrentTime(0.0), frames), StillFrameParticle::kNoLayer);
    ASSERT_TRUE(menu.particle.set_particle("fire"));
    menu.particle.particle_order = 3;
    const CurrentTime now(0.0);
    // The answer is the next layer above the given one that still needs a draw call: 3 when asked
    // at 0, none at 3, where the particle itself is due, and none at 5, which is past it.
    EXPECT_EQ(menu.particle.draw_at_layer(0, now, frames), 3);
    EXPECT_EQ(menu.particle.draw_at_layer(5, now, frames), StillFrameParticle::kNoLayer);
    EXPECT_EQ(menu.particle.draw_at_layer(3, now, frames), StillFrameParticle::kNoLayer);
}

// An opaque mask gives a point per two pixels of the item,
// with the item's size held to the limit whatever set it, and a texture
// coordinate of any size placed in one step.
TEST_F(StillFrameParticleTest, MaskPointsStayBoundedForAnyItemSize) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // One point per two pixels across. The item is 4 high, which gives 2 rows, so a width of 100
    // yields 50 * 2 points and an infinite one widest * 2.
    const int32_t widest = static_cast<int32_t>(kStillFrameItemSizeLimit / 2.0f);
    const struct {
        float width;
        float u;
        int32_t points;
    } cases[] = {
        {100.0f, 0.0f, 50 * 2},   {kInf, 0.0f, widest * 2}, {1.0e9f, 0.0f, widest * 2},
        {std::nanf(""), 0.0f, 0}, {-100.0f, 0.0f, 0},       {100.0f, 1.0e30f, 50 * 2},
        {100.0f, kInf, 50 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.u);
        StillFrameScriptDataItem& menu = item();
        ASSERT_TRUE(menu.particle.set_particle("fire"));
        ASSERT_TRUE(menu.particle.mask.set_texture(0, menu, "opaque"));
        menu.image.u = c.u;
        // The first frame starts the emitters; the second builds the points.
        menu.particle.update(CurrentTime(0.0), StillFrameGeometry{0, 0, c.width, 4, 0});
        menu.particle.update(CurrentTime(1.0), StillFrameGeometry{0, 0, c.width, 4, 0});
        EXPECT_EQ(menu.particle.particle->emission_points.count(), c.points);
        // Deleted so that the next case starts with a fresh "menu" and no points left from this
        // one.
        frames.delete_item(&menu);
    }
}

}  // namespace
