/*
 * Checks how FontText turns a choice such as "console.center" and a text into placed quads. The
 * part before the first dot picks a font from a FontData repository and the rest picks the
 * alignment; set_text then splits the text into words, gathers words into lines and writes one
 * quad record per glyph entry. The fixture adds a console font resource, but a test must call
 * build() before its first setup, and setup comes before set_text. Expected positions are worked
 * out by hand from the font's cell sizes and compared with the quads, while refused input is
 * checked through the captured log.
 */
#include "core/render/resources/font_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/batch_records.h"
#include "core/render/frame/overlay_texture.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/x4_font_data.h"
#include "font_package/font_package.h"
#include "support/log_capture.h"
#include "support/overlay_items_double.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

// A quad as the test works it out: corners, then the glyph's texture values
// in quad order.
struct Quad {
    // Corners are in box units: the box runs from -0.5 to 0.5, so a text that starts at its left
    // and top edge begins at (-0.5, -0.5).
    float x0, y0, x1, y1;
    float t[4];
};

// The quad of a console glyph at the given corners.
Quad glyph_quad(char code, float x0, float y0, float x1, float y1) {
    const FontFileGlyph glyph = console_glyph(code);
    // The font file and the quad order their four texture values differently: quad values 0 to 3
    // are file values 0, 2, 1, 3. Copying them straight would swap the middle two.
    return {x0, y0, x1, y1, {glyph.texture[0], glyph.texture[2], glyph.texture[1], glyph.texture[3]}};
}

// Corners are the result of float arithmetic and get a tolerance; texture values are expected to
// arrive unchanged and must match exactly. The size check comes first because the loop indexes
// both lists. Its failure leaves this helper only, so the calling test goes on.
void expect_quads(const TextElementList& got, const std::vector<Quad>& expected, const std::string& what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        const StillFrameDataItemTextElement& g = got[i];
        const Quad& e = expected[i];
        EXPECT_NEAR(g.x0, e.x0, 1e-5) << what << " quad " << i;
        EXPECT_NEAR(g.y0, e.y0, 1e-5) << what << " quad " << i;
        EXPECT_NEAR(g.x1, e.x1, 1e-5) << what << " quad " << i;
        EXPECT_NEAR(g.y1, e.y1, 1e-5) << what << " quad " << i;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(g.texture[k], e.t[k]) << what << " quad " << i << " value " << k;
    }
}

// Each test gets a fresh fixture, so the repository starts without records and the log without
// messages. That is why the tests can compare whole message lists and record counts.
class FontTextTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // The font is only added here. Each test calls build() itself, which leaves room to add
        // further fonts before it.
        add(".font4", "console", font_file_bytes(console_font()));
    }

    // Lays the text out in the font of the choice; the quads it made.
    TextElementList lay_out(const char* choice, const char* text, float width_limit,
                            float box_height = 0.0f) {
        // The layout object is gone when this returns, so its lines are copied to the fixture;
        // height and width land there too. A later call overwrites all three, so check them before
        // laying out the next text.
        FontText layout;
        layout.setup(repository, choice, width_limit, 1.0f, nullptr, 1);
        TextElementList quads;
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns the quads.
        EXPECT_TRUE(layout.set_text(text, &height, &width, box_height, quads)) << text;
        lines = layout.lines();
        return quads;
    }

    LogCapture log;
    FontData repository;
    float height = 0.0f;
    float width = 0.0f;
    std::vector<FontText::Line> lines;
};

// The split is at the first dot, so "console.center.left" asks for an alignment named
// "center.left", which does not exist. No dot means left, while a dot followed by nothing or by an
// unknown name means none. A bad alignment is an error in the log but still leaves a valid font.
TEST_F(FontTextTest, TheChoiceNamesTheFontAndTheAlignment) {
    ASSERT_TRUE(build());
    struct Case {
        const char* choice;
        int32_t alignment;
        Texts errors;
    };
    const Case cases[] = {
        {"console.center", FontText::kAlignCenter, {}},
        {"console.left", FontText::kAlignLeft, {}},
        {"Console.RIGHT", FontText::kAlignRight, {}},
        {"console.align", FontText::kAlignJustified, {}},
        {"console.", FontText::kAlignNone, {}},
        {"console", FontText::kAlignLeft, {}},
        {nullptr, FontText::kAlignLeft, {}},
        {"console.bogus", FontText::kAlignNone, {"Invalid TEXT_ALIGN map name [bogus]"}},
        {"console.center.left", FontText::kAlignNone, {"Invalid TEXT_ALIGN map name [center.left]"}},
    };
    // Taken from the first case and compared by address with the later ones, so a second load of
    // the same font would show.
    const X4FontData* first = nullptr;
    for (const Case& c : cases) {
        const char* what = c.choice ? c.choice : "(none)";
        // A capture for each case keeps the errors of earlier cases out of the comparison.
        LogCapture case_log;
        FontText text;
        text.setup(repository, c.choice, 0.0f, 1.0f, nullptr, 1);
        EXPECT_EQ(text.alignment(), c.alignment) << what;
        ASSERT_NE(text.font(), nullptr) << what;
        EXPECT_TRUE(text.valid()) << what;
        // One record for every choice: the font is loaded once and shared.
        if (!first) first = text.font();
        EXPECT_EQ(text.font(), first) << what;
        EXPECT_EQ(case_log.texts_with(kSeverityError), c.errors) << what;
    }
    // Nine choices leave one record: "Console" finds the same one as "console", and so does a null
    // choice, which falls back to the console font.
    EXPECT_EQ(repository.count(), 1);
}

TEST_F(FontTextTest, TheRenderCoresRepositoryHoldsTheFonts) {
    ASSERT_TRUE(build());
    RenderCore core;
    // The setup overload without a repository argument works on the installed core's font_data(),
    // so the core must be installed before the call.
    ScopedInstance<RenderCore> installed(&core);
    FontText text;
    text.setup("console.center", 0.0f, 1.0f, nullptr, 1);
    ASSERT_NE(text.font(), nullptr);
    ASSERT_EQ(core.font_data().count(), 1);
    EXPECT_EQ(core.font_data().item(0)->font(), text.font());
    EXPECT_STREQ(core.font_data().item(0)->entry.title, "font data");
    EXPECT_STREQ(core.font_data().item(0)->entry.object_kind, "font");
    // The records are released while the core is still installed. The font pointer held by the
    // text is not read after this.
    core.font_data().release_all();
}

// The item passed to setup receives a texture only when the choice names a font that loads. The
// two failing calls come first, while the texture is still unused, so that a wrongly set one would
// show.
TEST_F(FontTextTest, AFontGivesTheItemItsTexture) {
    ASSERT_TRUE(build());
    ItemsOverlay overlay;
    ScopedInstance<RenderOverlay> installed_overlay{&overlay};
    OverlayItem* item = overlay.create_item("caption");

    // Without a choice the item is left alone, as it is when the font is missing.
    FontText text;
    text.setup(repository, nullptr, 0.0f, 1.0f, item, 1);
    text.setup(repository, "missing", 0.0f, 1.0f, item, 1);
    EXPECT_EQ(overlay.item("caption")->texture.in_use, 0);

    // The alignment suffix and the capitals do not reach the texture: its name is plain "console".
    text.setup(repository, "CONSOLE.center", 0.0f, 1.0f, item, 1);
    EXPECT_EQ(overlay.item("caption")->texture.in_use, 1);
    EXPECT_STREQ(overlay.item("caption")->texture.name.c_str(), "console");
}

// Needs no build(), because no font is loaded. Name, texture and alpha get recognisable values
// beforehand, so that a partial change before the refusal would show.
TEST_F(FontTextTest, AnEmptyTextureNameChangesNothing) {
    TextureRef texture;
    texture.set(TextureRef::kKind2D, "kept", 0, 0, 0);
    OverlayQuad item;
    item.name.assign("caption");
    item.texture_state.first = &texture;
    item.texture_name.assign("kept");
    item.alpha = 0.5f;
    EXPECT_FALSE(set_overlay_texture(item, ""));
    EXPECT_FALSE(set_overlay_texture(item, nullptr));
    // The empty string and the null pointer give the same message, once each, and it names the
    // item rather than the texture.
    EXPECT_EQ(log.texts_with(kSeverityError),
              Texts(2, "Can't set empty texture name for stillframe [caption]"));
    EXPECT_STREQ(texture.name.c_str(), "kept");
    EXPECT_STREQ(item.texture_name.c_str(), "kept");
    EXPECT_EQ(item.alpha, 0.5f);
}

// Loading gives a warning, once; asking for the font gives an error each time. The choice's
// alignment part does not appear in either message, as the file is looked up by the font name
// alone.
TEST_F(FontTextTest, AMissingFontIsReportedAndDrawsNothing) {
    ASSERT_TRUE(build());
    FontText text;
    text.setup(repository, "nofont.center", 0.0f, 1.0f, nullptr, 1);
    EXPECT_EQ(text.font(), nullptr);
    EXPECT_EQ(log.texts_with(kSeverityWarning),
              Texts{"Fail while create font data [nofont]: Resource file [nofont.font4] not found"});
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{"Can`t find font [nofont]"});

    // The record stays, marked missing: asking again only repeats the error.
    text.setup(repository, "nofont", 0.0f, 1.0f, nullptr, 1);
    EXPECT_EQ(repository.count(), 1);
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), 1u);
    EXPECT_EQ(log.texts_with(kSeverityError), Texts(2, "Can`t find font [nofont]"));

    // Three quads and a height of -1 are marks: a refused text must leave the caller's list and
    // outputs as they were.
    TextElementList quads(3);
    float height = -1.0f;
    EXPECT_FALSE(text.set_text("ab", &height, nullptr, 0.0f, quads));
    EXPECT_FALSE(text.set_text(u"ab", &height, nullptr, 0.0f, quads));
    EXPECT_EQ(log.texts_with(kSeverityError).back(), "Font not initialized. Cannot setup text");
    // Two errors from the setups and two from the refused texts, one for each character form.
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 4u);
    EXPECT_EQ(quads.size(), 3u);
    EXPECT_EQ(height, -1.0f);
}

TEST_F(FontTextTest, ADamagedFontFileLoadsNoFont) {
    FontFile empty = console_font();
    // The file is present and found but has no glyphs, so the failure is in reading its header,
    // unlike a file that is missing.
    empty.glyphs.clear();
    add(".font4", "empty", font_file_bytes(empty));
    ASSERT_TRUE(build());
    FontText text;
    text.setup(repository, "empty", 0.0f, 1.0f, nullptr, 1);
    EXPECT_EQ(text.font(), nullptr);
    EXPECT_TRUE(log.contains("Fail read font data [empty] header"));
    EXPECT_TRUE(log.contains("Can`t find font [empty]"));
    // Failed once, the record is not read again.
    text.setup(repository, "empty", 0.0f, 1.0f, nullptr, 1);
    int reads = 0;
    // The comparison adds 1 for each matching line, counting the reads over both setups.
    for (const std::string& line : log.texts()) reads += line == "Fail read font data [empty] header";
    EXPECT_EQ(reads, 1);
}

// An empty or null text is refused just like one of blanks, in both character forms. Five narrow
// and three wide values give eight errors, and the quads already in the list stay.
TEST_F(FontTextTest, TextsOfSpacesAndTabsOnlyAreRefused) {
    ASSERT_TRUE(build());
    FontText text;
    text.setup(repository, "console", 0.0f, 1.0f, nullptr, 1);
    const char* const narrow[] = {"", "   ", "\t", " \t \t ", nullptr};
    const char16_t* const wide[] = {u"", u"  \t", nullptr};
    int refused = 0;
    TextElementList quads(2);
    for (const char* value : narrow) {
        EXPECT_FALSE(text.set_text(value, nullptr, nullptr, 0.0f, quads));
        ++refused;
    }
    for (const char16_t* value : wide) {
        EXPECT_FALSE(text.set_text(value, nullptr, nullptr, 0.0f, quads));
        ++refused;
    }
    EXPECT_EQ(log.texts_with(kSeverityError),
              Texts(static_cast<size_t>(refused), "Try to show EMPTY string (spaces or tabs only)"));
    // Each refusal follows the running script's position.
    const Texts texts = log.texts();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] != "Try to show EMPTY string (spaces or tabs only)") continue;
        // Guards the index below: for a refusal at entry 0, i - 1 would wrap around to a huge
        // value.
        ASSERT_GT(i, 0u);
        // rfind with position 0 can match only at the start, so this asks whether the previous
        // entry begins with the dashes.
        EXPECT_EQ(texts[i - 1].rfind("------------------", 0), 0u) << texts[i - 1];
    }
    EXPECT_EQ(quads.size(), 2u);
    // A blank text with something else in it is laid out.
    EXPECT_TRUE(text.set_text(" \t.", nullptr, nullptr, 0.0f, quads));
}

// A run of spaces is a word of its own, so "ab  cd" has three words. A tab is one word of length
// 8, and a line break is a word of length 1 that carries the flag.
TEST_F(FontTextTest, WordsSplitAtSpacesTabsAndLineBreaks) {
    ASSERT_TRUE(build());
    struct Word {
        int32_t length;
        uint32_t flags;
    };
    struct Case {
        const char* text;
        std::vector<Word> words;
    };
    const uint32_t kBreak = FontText::kLineBreak;
    // The doubled backslashes put a real backslash and letter into the text. Such an escape counts
    // only when a space follows, and that space stays as a word: backslash, t, space and "b" after
    // "a" give lengths 8, 1 and 1.
    const Case cases[] = {
        {"ab  cd", {{2, 0}, {2, 0}, {2, 0}}},
        {" a", {{1, 0}, {1, 0}}},
        {"a\tb", {{1, 0}, {8, 0}, {1, 0}}},
        {"a\\t b", {{1, 0}, {8, 0}, {1, 0}, {1, 0}}},
        {"a\nb", {{1, 0}, {1, kBreak}, {1, 0}}},
        {"a\\n b", {{1, 0}, {1, kBreak}, {1, 0}, {1, 0}}},
        {"\n\nb", {{1, kBreak}, {1, kBreak}, {1, 0}}},
        // Without its space a backslash is an ordinary character.
        {"a\\nb", {{4, 0}}},
        {"a\\n", {{3, 0}}},
    };
    for (const Case& c : cases) {
        FontText text;
        text.setup(repository, "console", 0.0f, 1.0f, nullptr, 1);
        TextElementList quads;
        ASSERT_TRUE(text.set_text(c.text, nullptr, nullptr, 0.0f, quads)) << c.text;
        ASSERT_EQ(text.words().size(), c.words.size()) << c.text;
        int32_t glyphs = 0;
        for (size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(text.words()[i].length, c.words[i].length) << c.text << " word " << i;
            EXPECT_EQ(text.words()[i].flags, c.words[i].flags) << c.text << " word " << i;
            glyphs += static_cast<int32_t>(text.words()[i].glyphs.size());
        }
        // Line breaks have a glyph entry too, so they take up a place in the quad list although
        // nothing is drawn for them.
        EXPECT_EQ(static_cast<int32_t>(quads.size()), glyphs) << c.text;
    }
    // The wide form marks its words.
    FontText wide;
    wide.setup(repository, "console", 0.0f, 1.0f, nullptr, 1);
    TextElementList quads;
    ASSERT_TRUE(wide.set_text(u"a\tb", nullptr, nullptr, 0.0f, quads));
    ASSERT_EQ(wide.words().size(), 3u);
    // The flag is on the tab's word as well, and the tab keeps its length of 8.
    for (const FontText::Word& word : wide.words()) EXPECT_EQ(word.flags, FontText::kWide);
    EXPECT_EQ(wide.words()[1].length, 8);
}

TEST_F(FontTextTest, ALineBreakEscapeGivesTwoLinesOfQuads) {
    ASSERT_TRUE(build());
    // Cell 8 x 16, line gap 2, advance 8, visible width 7; width limit 30 and
    // size 1 give a scale of 1/30. Two lines: height (16 + 2) x 2 = 36, quad
    // height 16/36, line step 18/36. A line's last glyph counts 7 wide.
    const float s = 1.0f / 30.0f;
    const float h = 16.0f / 36.0f;
    const TextElementList quads = lay_out("console", "a\\n b", 30.0f);
    EXPECT_EQ(height, 36.0f);
    EXPECT_EQ(width, 30.0f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].word_count, 1);
    EXPECT_NEAR(lines[0].width, 7 * s, 1e-6);
    EXPECT_EQ(lines[1].word_count, 2);
    EXPECT_NEAR(lines[1].width, 15 * s, 1e-6);
    // "a" on line 0; the escape's space and "b" on line 1; the line break's
    // record stays zero at the end.
    expect_quads(quads,
                 {glyph_quad('a', -0.5f, -0.5f, -0.5f + 8 * s, -0.5f + h),
                  glyph_quad(' ', -0.5f, 0.0f, -0.5f + 8 * s, h),
                  glyph_quad('b', -0.5f + 8 * s, 0.0f, -0.5f + 16 * s, h), Quad{0, 0, 0, 0, {0, 0, 0, 0}}},
                 "escape");

    // A real line feed: the same two lines without the space.
    expect_quads(lay_out("console", "a\nb", 30.0f),
                 {glyph_quad('a', -0.5f, -0.5f, -0.5f + 8 * s, -0.5f + h),
                  glyph_quad('b', -0.5f, 0.0f, -0.5f + 8 * s, h), Quad{0, 0, 0, 0, {0, 0, 0, 0}}},
                 "line feed");
}

// A box height of 0 means no placing, and the text starts at the top as it does in a box of its
// own height, where 1 - 36/36 is 0. A box smaller than the text moves the first line above the top
// edge.
TEST_F(FontTextTest, TheBoxHeightPlacesTheFirstLine) {
    ASSERT_TRUE(build());
    const float s = 1.0f / 30.0f;
    const float h = 16.0f / 36.0f;
    struct Case {
        float box;
        float top;  // of line 0
    };
    // A text 36 high: a box of 72 starts it at 1 - 36/72; a box of 18 gives
    // 1 - 2 = -1, divided by the two lines.
    const Case cases[] = {{0.0f, 0.0f}, {72.0f, 0.5f}, {36.0f, 0.0f}, {18.0f, -0.5f}};
    for (const Case& c : cases) {
        const TextElementList quads = lay_out("console", "a\nb", 30.0f, c.box);
        expect_quads(
            quads,
            {glyph_quad('a', -0.5f, c.top - 0.5f, -0.5f + 8 * s, c.top - 0.5f + h),
             glyph_quad('b', -0.5f, c.top, -0.5f + 8 * s, c.top + h), Quad{0, 0, 0, 0, {0, 0, 0, 0}}},
            "box " + std::to_string(c.box));
    }
}

TEST_F(FontTextTest, AlignmentsPlaceEachLine) {
    ASSERT_TRUE(build());
    // "ab" is 15 wide; a width limit of 32 makes the line 15/32.
    const float s = 1.0f / 32.0f;
    const float w = 15 * s;
    // One line is 16 + 2 = 18 high, so its quads take 16/18 of the text's height.
    const float h = 16.0f / 18.0f;
    struct Case {
        const char* choice;
        float start;
    };
    // With w = 15/32 the free part is 17/32: right alignment starts after all of it, centre after
    // half, 17/64. No alignment starts at the left, and so does a justified text here, because its
    // single line is also its last.
    const Case cases[] = {
        {"console.left", 0.0f},
        {"console", 0.0f},
        {"console.bogus", 0.0f},
        {"console.right", 1.0f - w},
        {"console.center", 0.5f * (1.0f - w)},
        {"console.align", 0.0f},
    };
    for (const Case& c : cases) {
        const float x = c.start - 0.5f;
        expect_quads(lay_out(c.choice, "ab", 32.0f),
                     {glyph_quad('a', x, -0.5f, x + 8 * s, -0.5f + h),
                      glyph_quad('b', x + 8 * s, -0.5f, x + 16 * s, -0.5f + h)},
                     c.choice);
    }
}

TEST_F(FontTextTest, JustifiedLinesSpreadTheirWordsButTheLast) {
    ASSERT_TRUE(build());
    // Line 0: "ab", " ", "cd" = 16 + 8 + 15 = 39 of 48, above 0.75: the gap
    // (1 - 39/48) / 2 follows each word. Line 1 (the last) keeps its words together.
    const float s = 1.0f / 48.0f;
    // The line has three words, as the space between "ab" and "cd" is one, so the rest is shared
    // by two gaps: (1 - 0.8125) / 2 = 0.09375. The space is therefore shifted by one gap and "cd"
    // by two, while letters inside a word stay together.
    const float gap = (1.0f - 39 * s) / 2.0f;
    const float h = 16.0f / 36.0f;
    const float x = -0.5f;
    expect_quads(lay_out("console.align", "ab cd\\n e", 48.0f),
                 {glyph_quad('a', x, -0.5f, x + 8 * s, -0.5f + h),
                  glyph_quad('b', x + 8 * s, -0.5f, x + 16 * s, -0.5f + h),
                  glyph_quad(' ', x + 16 * s + gap, -0.5f, x + 24 * s + gap, -0.5f + h),
                  glyph_quad('c', x + 24 * s + 2 * gap, -0.5f, x + 32 * s + 2 * gap, -0.5f + h),
                  glyph_quad('d', x + 32 * s + 2 * gap, -0.5f, x + 40 * s + 2 * gap, -0.5f + h),
                  glyph_quad(' ', x, 0.0f, x + 8 * s, h), glyph_quad('e', x + 8 * s, 0.0f, x + 16 * s, h),
                  Quad{0, 0, 0, 0, {0, 0, 0, 0}}},
                 "justified");
}

TEST_F(FontTextTest, WideWordsWrapOntoLinesOfTheirOwn) {
    ASSERT_TRUE(build());
    // Width limit 20: "abc" (24) is wider than the box and stays alone on
    // line 0; " " (8) and "de" (8 + 7) do not fit together.
    FontText text;
    text.setup(repository, "console", 20.0f, 1.0f, nullptr, 1);
    text.set_wrap(false);
    TextElementList quads;
    // The 8-bit form wraps whatever the flag says.
    ASSERT_TRUE(text.set_text("abc de", nullptr, nullptr, 0.0f, quads));
    ASSERT_EQ(text.lines().size(), 3u);
    // Lines that end by wrapping count the full advance of their last glyph, 24 for "abc" and 8
    // for the space. The text's last line ends on the visible width, so "de" is 8 + 7 = 15.
    const float expected[3][2] = {{1, 24 / 20.0f}, {1, 8 / 20.0f}, {1, 15 / 20.0f}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(text.lines()[i].word_count, expected[i][0]) << i;
        EXPECT_NEAR(text.lines()[i].width, expected[i][1], 1e-6) << i;
    }
    // The wide form follows the flag: unwrapped, one line.
    ASSERT_TRUE(text.set_text(u"abc de", nullptr, nullptr, 0.0f, quads));
    ASSERT_EQ(text.lines().size(), 1u);
    EXPECT_EQ(text.lines()[0].word_count, 3);
    text.set_wrap(true);
    ASSERT_TRUE(text.set_text(u"abc de", nullptr, nullptr, 0.0f, quads));
    EXPECT_EQ(text.lines().size(), 3u);

    // A word too wide for an empty line starts a new line after it, even as
    // the text's last word: the text is two lines high.
    float height = 0.0f;
    ASSERT_TRUE(text.set_text("abc", &height, nullptr, 0.0f, quads));
    ASSERT_EQ(text.lines().size(), 2u);
    EXPECT_EQ(text.lines()[1].word_count, 0);
    EXPECT_EQ(height, 36.0f);

    // A width limit above 1024 counts as 1024.
    text.setup(repository, "console", 5000.0f, 1.0f, nullptr, 1);
    ASSERT_TRUE(text.set_text("ab", nullptr, nullptr, 0.0f, quads));
    EXPECT_EQ(text.layout_width(), 1024.0f);
    EXPECT_FLOAT_EQ(text.horizontal_scale(), 1.0f / 1024.0f);
}

// At the width of its widest line (an item's automatic width) a text stays
// on one line, whatever its glyphs' fractional advances add up to; at a
// box a little narrower its last word wraps.
TEST_F(FontTextTest, ATextAtItsOwnWidthStaysOnOneLine) {
    FontFile file = console_font();
    for (size_t i = 0; i < file.glyphs.size(); ++i) {
        // Advances run from 4 to 8.44 in steps of 0.37, and the visible width is always 0.6 less
        // than the advance.
        file.glyphs[i].advance = 4.0f + 0.37f * static_cast<float>(i % 13);
        file.glyphs[i].visible_width = file.glyphs[i].advance - 0.6f;
    }
    add(".font4", "proportional", font_file_bytes(file));
    ASSERT_TRUE(build());
    std::string name = "Corner by the left wall forty characters long, and more words typed on ";
    while (name.size() < 123) name += "and on ";
    name.resize(123);
    for (const bool wide_form : {false, true}) {
        for (size_t length = 1; length <= name.size(); ++length) {
            // The closing bar ends each text on a visible glyph, even where the cut falls on a
            // space.
            const std::string line = name.substr(0, length) + "|";
            FontText text;
            text.setup(repository, "proportional", 0.0f, 1.0f, nullptr, 1);
            TextElementList quads;
            float width = 0.0f;
            // Copying character by character is enough, since the name is plain ASCII.
            const std::u16string wide(line.begin(), line.end());
            ASSERT_TRUE(wide_form ? text.set_text(wide.c_str(), nullptr, &width, 0.0f, quads)
                                  : text.set_text(line.c_str(), nullptr, &width, 0.0f, quads))
                << line;
            EXPECT_EQ(text.lines().size(), 1u) << line;
            // A text of one word has no last word to move to a second line, and the narrower box
            // is tried with the 8-bit form only.
            if (wide_form || text.words().size() < 2) continue;
            // A new limit is followed by another set_text, which lays the text out again; the font
            // from setup is kept.
            text.set_width_limit(width * 0.999f);
            ASSERT_TRUE(text.set_text(line.c_str(), nullptr, nullptr, 0.0f, quads));
            EXPECT_EQ(text.lines().size(), 2u) << line;
        }
    }
}

TEST_F(FontTextTest, CharactersOutsideTheRangesDrawGlyphZero) {
    FontFile file = console_font();
    // Two more glyphs after the console's, for the 8-bit codes 0xE0 and 0xE1.
    file.glyphs.push_back(console_glyph('x'));
    file.glyphs.push_back(console_glyph('y'));
    // 8-bit codes are looked up as signed values: 0xE0 is -32 and 0xE1 is -31. The range maps them
    // to glyphs from 95 on, the first index after the console's own.
    file.ranges.push_back({-32, -31, 95, 0});
    add(".font4", "cyrillic", font_file_bytes(file));
    ASSERT_TRUE(build());
    struct Case {
        const char* choice;
        std::string text;
        std::vector<int32_t> glyphs;
    };
    // The console's glyphs start at the space, code 32, so "A" is 65 - 32 = 33. 0x7F lies just
    // past the last one, and 0xE2 (-30) just past the added range.
    const Case cases[] = {
        {"console", "A\xE0\x7F", {33, 0, 0}},
        {"cyrillic", "A\xE0\xE1\xE2", {33, 95, 96, 0}},
    };
    for (const Case& c : cases) {
        FontText text;
        text.setup(repository, c.choice, 0.0f, 1.0f, nullptr, 1);
        TextElementList quads;
        ASSERT_TRUE(text.set_text(c.text.c_str(), nullptr, nullptr, 0.0f, quads)) << c.choice;
        ASSERT_EQ(text.words().size(), 1u) << c.choice;
        std::vector<int32_t> got;
        for (const FontText::GlyphEntry& entry : text.words()[0].glyphs) got.push_back(entry.glyph);
        EXPECT_EQ(got, c.glyphs) << c.choice;
    }
    // 16-bit codes look up as they are.
    FontText wide;
    wide.setup(repository, "console", 0.0f, 1.0f, nullptr, 1);
    TextElementList quads;
    // The middle character is outside the console's range, while "~" is its last glyph, 126 - 32 =
    // 94.
    ASSERT_TRUE(wide.set_text(u"A\u0416~", nullptr, nullptr, 0.0f, quads));
    std::vector<int32_t> got;
    for (const FontText::GlyphEntry& entry : wide.words()[0].glyphs) got.push_back(entry.glyph);
    EXPECT_EQ(got, (std::vector<int32_t>{33, 0, 94}));
    // Glyph 0 (the space) is drawn for the unknown character.
    const FontFileGlyph space = console_glyph(' ');
    EXPECT_EQ(quads[1].texture[0], space.texture[0]);
    EXPECT_EQ(quads[1].texture[1], space.texture[2]);
}

TEST_F(FontTextTest, WideScreenPresetsNarrowTheText) {
    ASSERT_TRUE(build());
    // The tests that install no device get the scale without narrowing; here the current mode of
    // the installed device decides it.
    RenderDevice device;
    ScopedInstance<RenderDevice> installed(&device);
    struct Case {
        int32_t width;
        int32_t height;
        float factor;
    };
    // The factor depends on width over height: 1.34 still gives 1 and 1.35 already gives 0.75, so
    // the last two of these ratios pin the switch between them.
    const Case cases[] = {
        {1024, 768, 1.0f}, {1280, 1024, 1.0f}, {1340, 1000, 1.0f}, {1920, 1080, 0.75f}, {1350, 1000, 0.75f},
    };
    for (const Case& c : cases) {
        device.current_mode().width = c.width;
        device.current_mode().height = c.height;
        FontText text;
        text.setup(repository, "console", 32.0f, 1.0f, nullptr, 1);
        TextElementList quads;
        ASSERT_TRUE(text.set_text("ab", nullptr, nullptr, 0.0f, quads));
        EXPECT_FLOAT_EQ(text.horizontal_scale(), c.factor / 32.0f) << c.width << "x" << c.height;
        // The narrowing reaches the quads as well: at 0.75 the "b" starts at -0.5 + 8 x 0.75 / 32
        // = -0.3125 instead of -0.25.
        EXPECT_NEAR(quads[1].x0, -0.5f + 8.0f * c.factor / 32.0f, 1e-6) << c.width << "x" << c.height;
    }
}

}  // namespace
