#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/code_page.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/script/script_variable.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_text.h"
#include "font_package/font_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

// The console font: cells 8 x 16 with a line gap of 2; every glyph advances
// 8 and shows 7, so a line's width is 8 per character less 1.
constexpr float kLineHeight = 18.0f;

// An item of the installed overlay over a package that holds the console
// font, laid out through the render core's font repository.
class StillFrameTextTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".font4", "console", font_file_bytes(console_font()));
        ASSERT_TRUE(build());
        item = overlay.still_frames.create("caption");
        ASSERT_NE(item, nullptr);
    }

    void TearDown() override {
        overlay.still_frames.clear();
        core.font_data().release_all();
        ResourceContentTest::TearDown();
    }

    StillFrameItemText& text() { return item->text; }
    size_t element_count() const { return item->text.elements->size(); }

    LogCapture log;
    RenderCore core;
    ScopedInstance<RenderCore> installed_core{&core};
    OverlayOwner overlay;
    ScopedInstance<RenderOverlay> installed_overlay{&overlay};
    StillFrameScriptDataItem* item = nullptr;
};

TEST_F(StillFrameTextTest, TheLayoutSizesTheItemByItsFlags) {
    struct Case {
        const char* value;
        bool auto_width;
        uint8_t auto_height;
        float start_width;
        float width;
        float height;
        size_t elements;
    };
    const Case cases[] = {
        // The automatic width takes the laid-out width, with no limit to wrap at.
        {"abc", true, 1, 64.0f, 23.0f, kLineHeight, 3},
        {"abc def", true, 1, 40.0f, 55.0f, kLineHeight, 7},
        // Without it the width stays and the text wraps inside it.
        {"abc", false, 1, 64.0f, 64.0f, kLineHeight, 3},
        {"abc def", false, 1, 40.0f, 40.0f, 2 * kLineHeight, 7},
        // The height follows the text only with the automatic height.
        {"abc", true, 0, 64.0f, 23.0f, 64.0f, 3},
        // A width past any integer lays out at the widest limit.
        {"abc", false, 1, 1e21f, 1024.0f, kLineHeight, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + std::string(c.auto_width ? " auto" : " fixed"));
        item->reset();
        item->width = c.start_width;
        text().flags = c.auto_width ? StillFrameItemText::kAutoWidth : 0;
        text().auto_height = c.auto_height;
        EXPECT_TRUE(text().set_text(nullptr, c.value, -1.0f, nullptr));
        EXPECT_EQ(item->width, c.width);
        EXPECT_EQ(item->height, c.height);
        EXPECT_EQ(text().measured_width, c.width);
        EXPECT_EQ(text().text_width, c.width);
        EXPECT_EQ(element_count(), c.elements);
        EXPECT_EQ(text().text, c.value);
    }
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST_F(StillFrameTextTest, AKnownFontPutsItsGlyphsOnAFreshImageFrame) {
    StillFrameItemImage& image = item->image;
    image.u = 0.3f;
    image.du = 0.5f;
    image.su = 2.0f;
    image.pending_time = 3.0;
    image.anim_frames = 4;
    image.anim_index = 2;
    image.texture_frame_fps = 12.0f;
    image.slot.kind = StillFrameTextureSlot::kWrapU | StillFrameTextureSlot::kWrapV;
    image.slot.variant = 3;

    text().flags = StillFrameItemText::kAutoWidth;
    ASSERT_TRUE(text().set_text(nullptr, "ab", 0.5f, "Console.center"));
    EXPECT_STREQ(image.slot.texture.name.c_str(), "console");
    EXPECT_EQ(image.u, 0.0f);
    EXPECT_EQ(image.du, 1.0f);
    EXPECT_EQ(image.su, 0.0f);
    EXPECT_EQ(image.pending_time, 0.0);
    EXPECT_EQ(image.anim_frames, 0);
    EXPECT_EQ(image.anim_index, 0);
    EXPECT_EQ(image.texture_frame_fps, 0.0f);
    EXPECT_EQ(image.slot.kind, 0u);
    EXPECT_EQ(image.slot.variant, 0);
    EXPECT_EQ(text().font_size, 0.5f);
    EXPECT_STREQ(text().font_name.c_str(), "Console.center");
    // Half the size halves the height; the width is the text's in font units.
    EXPECT_EQ(item->height, 0.5f * kLineHeight);
    EXPECT_EQ(item->width, 15.0f);
    ASSERT_EQ(element_count(), 2u);
    // Centred, a text half as wide as its box starts a quarter into it.
    EXPECT_FLOAT_EQ((*text().elements)[0].x0, -0.25f);
}

TEST_F(StillFrameTextTest, WithoutAFontOrALayoutTheItemTurnsWhite) {
    struct Case {
        const char* font;
        const char* value;
        // The text is kept once the font is known.
        const char* kept;
        Texts errors;
    };
    const Case cases[] = {
        {"nofont", "abc", "kept", {"Can`t find font [nofont]"}},
        {"console", "  \t ", "  \t ", {"Try to show EMPTY string (spaces or tabs only)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        LogCapture case_log;
        item->reset();
        ASSERT_TRUE(text().set_text(nullptr, "kept", -1.0f, "console"));
        ASSERT_EQ(element_count(), 4u);
        item->image.slot.kind |= StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated;
        item->width = 30.0f;

        text().set_text(nullptr, c.value, -1.0f, c.font);
        EXPECT_STREQ(item->image.slot.texture.name.c_str(), "ProcWhiteMap");
        EXPECT_EQ(item->image.slot.kind & (StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated),
                  0u);
        EXPECT_EQ(element_count(), 0u);
        // A white rectangle of the size the item had.
        EXPECT_EQ(item->width, 30.0f);
        EXPECT_EQ(text().text, c.kept);
        EXPECT_EQ(case_log.texts_with(kSeverityError), c.errors);
    }
}

TEST_F(StillFrameTextTest, NoTextIsRefusedAfterTheSizeAndFontAreTaken) {
    ASSERT_TRUE(text().set_text(nullptr, "abc", -1.0f, nullptr));
    ASSERT_EQ(element_count(), 3u);

    EXPECT_FALSE(text().set_text(nullptr, nullptr, 3.0f, "big"));
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{"Stillframe [caption] can't be set by NULL text ptr"});
    EXPECT_EQ(element_count(), 0u);
    EXPECT_EQ(text().text, "abc");
    EXPECT_EQ(text().font_size, 3.0f);
    EXPECT_STREQ(text().font_name.c_str(), "big");
}

TEST_F(StillFrameTextTest, OnlyASizeAboveZeroAndANamedFontChangeThem) {
    const std::string long_name(200, 'f');
    struct Case {
        float size;
        const char* font;
        float font_size;
        std::string font_name;
    };
    const Case cases[] = {
        {0.0f, "", 2.0f, "console.left"},
        {-1.0f, nullptr, 2.0f, "console.left"},
        {0.5f, "console", 0.5f, "console"},
        {1.0f, long_name.c_str(), 1.0f, std::string(127, 'f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        text().font_size = 2.0f;
        text().font_name.assign("console.left");
        text().set_text(nullptr, "abc", c.size, c.font);
        EXPECT_EQ(text().font_size, c.font_size);
        EXPECT_EQ(text().font_name.str(), c.font_name);
    }
}

TEST_F(StillFrameTextTest, VariablesGiveTheirTextWideOrNarrow) {
    EXPECT_FALSE(text().set_from_variable(nullptr, 2.0f, "big"));
    EXPECT_FALSE(text().set_from_variable_narrow(nullptr, 2.0f));
    EXPECT_EQ(log.texts_with(kSeverityError),
              Texts(2, "Stillframe: Can't set wchar text to NULL ptr for stillframe [caption]"));
    EXPECT_EQ(text().font_size, 1.0f);
    EXPECT_STREQ(text().font_name.c_str(), "console");

    ScriptVariable value("caption");
    const std::u16string wide = u"ab \u0416";
    value.set_wide_string(wide);
    text().font_name.assign("console.center");
    ASSERT_TRUE(text().set_from_variable(&value, 2.0f, "console"));
    EXPECT_EQ(text().wide_text, wide);
    EXPECT_EQ(text().font_size, 2.0f);
    EXPECT_STREQ(text().font_name.c_str(), "console");
    EXPECT_EQ(element_count(), 4u);

    text().font_name.assign("console.center");
    ASSERT_TRUE(text().set_from_variable_narrow(&value, 3.0f));
    EXPECT_EQ(text().text, to_narrow(wide));
    EXPECT_EQ(text().wide_text, wide);
    EXPECT_EQ(text().font_size, 3.0f);
    EXPECT_STREQ(text().font_name.c_str(), "console.center");
}

TEST_F(StillFrameTextTest, TheIntervalCoefficientSpacesTheLines) {
    struct Case {
        float coefficient;
        float step;
    };
    // Two lines of 18 in a text 36 high: a step of half the box, divided by the coefficient.
    const Case cases[] = {{1.0f, 0.5f}, {2.0f, 0.25f}, {0.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coefficient);
        text().interval_coeff = c.coefficient;
        ASSERT_TRUE(text().set_text(u"a\nb", nullptr, 1.0f, nullptr));
        const StillFrameTextElementList& elements = *text().elements;
        ASSERT_GE(elements.size(), 2u);
        EXPECT_FLOAT_EQ(elements[1].y0 - elements[0].y0, c.step);
    }
}

TEST_F(StillFrameTextTest, ResetKeepsTheTextsAndTheIntervalCoefficient) {
    text().interval_coeff = 2.0f;
    ASSERT_TRUE(text().set_text(nullptr, "abc", 4.0f, "console.right"));
    text().flags = StillFrameItemText::kAutoWidth;
    text().auto_height = 0;

    text().reset();
    EXPECT_EQ(text().font_size, 1.0f);
    EXPECT_STREQ(text().font_name.c_str(), "console");
    EXPECT_EQ(text().flags, 0u);
    EXPECT_EQ(text().auto_height, 1);
    EXPECT_EQ(element_count(), 0u);
    EXPECT_EQ(text().interval_coeff, 2.0f);
    EXPECT_EQ(text().text, "abc");
}

}  // namespace
