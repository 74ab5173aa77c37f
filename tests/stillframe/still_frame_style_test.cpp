#include "core/stillframe/still_frame_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/script/script_variable_store.h"
#include "core/stillframe/still_frame_data.h"
#include "support/log_capture.h"
#include "support/particle_render_fixture.h"
#include "support/variable_records.h"

namespace {

using R = VariableRecord;

// The group "menu" with the styles "button", its variant "button#hover" and
// "title", and a group "broken" whose colours do not parse.
R style_tables() {
    const R menu = R::table(
        "menu", {R::array("styles", {R::empty("button"), R::empty("button#hover"), R::empty("title")}),
                 R::array("hex", {R::string("c", ""), R::string("c", "FF0000"), R::empty("c")}),
                 R::array("r", {R::number_value("c", 1.0f), R::empty("c"), R::empty("c")}),
                 R::array("g", {R::number_value("c", 0.2f)}),
                 R::array("a", {R::number_value("c", 0.8f), R::number_value("c", 0.4f), R::empty("c")}),
                 R::array("size", {R::empty("c"), R::empty("c"), R::number_value("c", 2.0f)}),
                 R::array("font", {R::empty("c"), R::empty("c"), R::string("c", "big")}),
                 R::array("shadow", {R::empty("c"), R::empty("c"), R::number_value("c", 0.5f)}),
                 R::array("shex", {R::empty("c"), R::empty("c"), R::string("c", "00FF00")}),
                 R::array("sx", {R::empty("c"), R::empty("c"), R::number_value("c", 3.0f)}),
                 R::array("sy", {R::empty("c"), R::empty("c"), R::number_value("c", 4.0f)}),
                 R::array("sw", {R::empty("c"), R::empty("c"), R::number_value("c", 5.0f)}),
                 R::array("sh", {R::empty("c"), R::empty("c"), R::number_value("c", 6.0f)})});
    const R broken =
        R::table("broken", {R::array("styles", {R::empty("hex"), R::empty("shex")}),
                            R::array("r", {R::number_value("c", 0.6f), R::number_value("c", 0.6f)}),
                            R::array("hex", {R::string("c", "zz0000"), R::empty("c")}),
                            R::array("shex", {R::empty("c"), R::string("c", "12")})});
    return R::array("root", {R::array("style", {R::array("text", {menu, broken})})});
}

class StillFrameStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bytes = variable_record_bytes(style_tables());
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(store.globals().read_single_file(stream, "globals", 0), static_cast<int32_t>(bytes.size()));
        item = frames.create("caption");
        give_text(*item);
        log.logger().clear();
    }

    // An item counts as a text item while it has a laid-out element.
    static void give_text(StillFrameScriptDataItem& target) {
        target.text.elements->push_back(StillFrameDataItemTextElement());
    }

    LogCapture log;
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    StillFrameData frames;
    StillFrameScriptDataItem* item = nullptr;
};

TEST_F(StillFrameStyleTest, FullNamesAndVariantsPickTheirColumn) {
    struct Step {
        const char* name;
        bool result;
        const char* style_name;
        float red;
        float green;
        float alpha;
        const char* error;
    };
    const std::vector<Step> steps = {
        {"#hover", false, "", 0.5f, 0.5f, 1.0f, nullptr},
        // r of 1 is full intensity, kept as 0.5.
        {"menu.button", true, "menu.button", 0.5f, 0.1f, 0.8f, nullptr},
        {"#hover", true, "menu.button#hover", 0.5f, 0.0f, 0.4f, nullptr},
        {"#hover", true, "menu.button#hover", 0.5f, 0.0f, 0.4f, nullptr},
        {"#", true, "menu.button", 0.5f, 0.1f, 0.8f, nullptr},
        {"#pressed", false, "menu.button#pressed", 0.5f, 0.1f, 0.8f, nullptr},
        {"menu.missing", false, "menu.missing", 0.5f, 0.1f, 0.8f,
         "Stillframe: Can't find sub-style [missing] for stillframe [caption]"},
        {"other.button", false, "other.button", 0.5f, 0.1f, 0.8f,
         "Stillframe: Can't find style [other.button] for stillframe [caption]"},
        {"#hover", false, "other.button#hover", 0.5f, 0.1f, 0.8f, nullptr},
        {"nogroup", false, "nogroup", 0.5f, 0.1f, 0.8f,
         "Stillframe: invalid style name [nogroup] for stillframe [caption]"},
        {".button", false, ".button", 0.5f, 0.1f, 0.8f,
         "Stillframe: invalid style name [.button] for stillframe [caption]"},
        {nullptr, true, "", 0.5f, 0.1f, 0.8f, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name ? step.name : "none");
        log.logger().clear();
        EXPECT_EQ(item->set_style(step.name), step.result);
        EXPECT_STREQ(item->style_name.c_str(), step.style_name);
        EXPECT_FLOAT_EQ(item->color.red, step.red);
        EXPECT_NEAR(item->color.green, step.green, 1e-6f);
        EXPECT_FLOAT_EQ(item->color.alpha, step.alpha);
        const std::vector<std::string> expected =
            step.error ? std::vector<std::string>{step.error} : std::vector<std::string>{};
        EXPECT_EQ(log.texts_with(kSeverityError), expected);
    }
}

TEST_F(StillFrameStyleTest, ATextItemTakesFontSizeAndShadow) {
    item->text.text = "abc";
    item->set_style("menu.title");
    EXPECT_EQ(item->text.font_size, 2.0f);
    EXPECT_STREQ(item->text.font_name.c_str(), "big");
    EXPECT_EQ(item->text.text, "abc");
    EXPECT_FLOAT_EQ(item->shadow_color.green, 0.5f);
    EXPECT_FLOAT_EQ(item->shadow_color.red, 0.0f);
    EXPECT_FLOAT_EQ(item->shadow_color.alpha, 0.5f);
    EXPECT_EQ(item->shadow_dx, 3.0f);
    EXPECT_EQ(item->shadow_dy, 4.0f);
    EXPECT_EQ(item->shadow_dw, 5.0f);
    EXPECT_EQ(item->shadow_dh, 6.0f);
    // Empty cells changed nothing.
    EXPECT_FLOAT_EQ(item->color.red, 0.5f);
    EXPECT_FLOAT_EQ(item->color.alpha, 1.0f);
}

TEST_F(StillFrameStyleTest, AnItemWithoutTextOrParticleOnlyChecksTheTable) {
    StillFrameScriptDataItem* plain = frames.create("plain");
    EXPECT_TRUE(plain->set_style("menu.title"));
    EXPECT_FALSE(plain->set_style("menu.gone"));
    EXPECT_TRUE(plain->set_style("menu.button"));
    EXPECT_FLOAT_EQ(plain->color.red, 0.5f);
    EXPECT_FLOAT_EQ(plain->color.green, 0.5f);
    EXPECT_EQ(plain->shadow_color.alpha, 0.0f);
    EXPECT_EQ(plain->shadow_dx, 1.0f);
    EXPECT_STREQ(plain->text.font_name.c_str(), "console");
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{"Stillframe: Can't find sub-style [gone] for stillframe [plain]"});
}

TEST_F(StillFrameStyleTest, AColourThatDoesNotParseFailsAfterWhatCameBefore) {
    struct Case {
        const char* style;
        const char* error;
        float red;
    };
    // The item colour's text comes before "r"; the shadow's after it.
    const std::vector<Case> cases = {
        {"broken.hex", "Fail execute string func [color.setRGBText] for stillframe [caption]", 0.5f},
        {"broken.shex", "Fail execute string func [this->shadow.color.setRGBText] for stillframe [caption]",
         0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        item->color.red = 0.5f;
        log.logger().clear();
        EXPECT_FALSE(item->set_style(c.style));
        EXPECT_EQ(log.texts_with(kSeverityError).back(), c.error);
        EXPECT_FLOAT_EQ(item->color.red, c.red);
        EXPECT_STREQ(item->style_name.c_str(), c.style);
    }
}

TEST_F(StillFrameStyleTest, WithoutGlobalVariablesTheTableIsMissing) {
    ScriptVariableStore empty;
    ScopedInstance<ScriptVariableStore> installed_empty{&empty};
    EXPECT_FALSE(item->set_style("menu.button"));
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{"\n\nCan't find script variable [globals.style.text.menu]"});
    EXPECT_STREQ(item->style_name.c_str(), "menu.button");
}

// The group "fx": "smoke" carries the particle "fire" paused, with a power,
// the item's picture as its mask and two triggers; "odd" names an effect
// that does not exist; "broken" a particle that cannot be had.
R particle_tables() {
    const R fx = R::table(
        "fx", {R::array("styles", {R::empty("smoke"), R::empty("odd"), R::empty("broken")}),
               R::array("particle", {R::string("c", "fire"), R::string("c", "fire"), R::string("c", "gone")}),
               R::array("particle_pause", {R::boolean("c", true), R::boolean("c", false)}),
               R::array("particle_power", {R::number_value("c", 2.5f)}),
               R::array("particle_mask", {R::boolean("c", true), R::boolean("c", false)}),
               R::array("particle_play_effect", {R::string("c", "show"), R::string("c", "spin")}),
               R::array("particle_pause_effect", {R::string("c", "Hide")})});
    return R::array("root", {R::array("style", {R::array("text", {fx})})});
}

class StillFrameParticleStyleTest : public ParticleRenderTest {
protected:
    void SetUp() override {
        ParticleRenderTest::SetUp();
        const std::string bytes = variable_record_bytes(particle_tables());
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(store.globals().read_single_file(stream, "globals", 0), static_cast<int32_t>(bytes.size()));
    }
    void TearDown() override {
        frames.clear();
        ParticleRenderTest::TearDown();
    }

    // Resuming a particle restarts it at the clocks' time.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    StillFrameData frames;
};

TEST_F(StillFrameParticleStyleTest, AnItemWithoutTextTakesTheParticleAndItsSettings) {
    LogCapture log;
    StillFrameScriptDataItem* item = frames.create("puff");
    item->image.slot.texture.set(TextureRef::kKind2D, "smoke", 0, 0, 1);
    ASSERT_TRUE(item->set_style("fx.smoke"));
    const StillFrameParticle& particle = item->particle;
    ASSERT_NE(particle.particle, nullptr);
    EXPECT_TRUE(particle.particle->flags & Particle::kPaused);
    EXPECT_EQ(particle.particle_mask_power, 2.5f);
    EXPECT_STREQ(particle.mask.texture.name.c_str(), "smoke");
    EXPECT_EQ(particle.play_effects, 1u << kEffectShow);
    EXPECT_EQ(particle.pause_effects, 1u << kEffectHide);
    log.logger().clear();

    // The same particle keeps running; an unknown trigger fails after the
    // rows before it were applied.
    Particle* running = particle.particle;
    EXPECT_FALSE(item->set_style("fx.odd"));
    EXPECT_EQ(particle.particle, running);
    EXPECT_FALSE(running->flags & Particle::kPaused);
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        (std::vector<std::string>{"Can't set undefined effect [spin] for [puff] Sf particle",
                                  "Fail execute string func [particle.setEffect] for stillframe [puff]"}));
}

TEST_F(StillFrameParticleStyleTest, AParticleThatCannotBeHadFailsAndATextItemNeverTakesOne) {
    LogCapture log;
    StillFrameScriptDataItem* plain = frames.create("plain");
    EXPECT_FALSE(plain->set_style("fx.broken"));
    EXPECT_EQ(plain->particle.particle, nullptr);
    EXPECT_EQ(log.texts_with(kSeverityError).back(),
              "Fail execute string func [this->particle.setParticle] for stillframe [plain]");

    StillFrameScriptDataItem* caption = frames.create("caption");
    caption->text.elements->push_back(StillFrameDataItemTextElement());
    EXPECT_TRUE(caption->set_style("fx.smoke"));
    EXPECT_EQ(caption->particle.particle, nullptr);
    EXPECT_EQ(caption->particle.play_effects, 0u);
}

}  // namespace
