#include "core/sound/sound_debug_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "support/log_capture.h"
#include "support/overlay_items_double.h"

namespace sound_debug_overlay_test {

class SoundDebugOverlayTest : public ::testing::Test {
protected:
    LogCapture log;
    ItemsOverlay items;
    // Takes the address of items, so it is declared after it. The overlay comes last and is
    // therefore destroyed first, while its items still exist.
    ScopedInstance<RenderOverlay> installed{&items};
    SoundDebugOverlay overlay;
};

TEST_F(SoundDebugOverlayTest, ShowLaysOutSeventeenLinesUnderEachOfFiveCaptions) {
    overlay.show();

    EXPECT_TRUE(overlay.active);
    EXPECT_EQ(overlay.rows, 17);
    ASSERT_EQ(overlay.line_items.size(), 85u);
    ASSERT_EQ(overlay.caption_items.size(), 5u);
    ASSERT_EQ(items.items.size(), 90u);
    for (const auto& item : items.items) EXPECT_STREQ(item->name.c_str(), "$auto");

    // Column by column, top to bottom.
    for (size_t index = 0; index < 85; ++index) {
        SCOPED_TRACE(index);
        // The index splits by integer division into column and row: 20 is column 1, row 3, at x =
        // 204 and y = 3 × 45 + 20 = 155.
        const ItemsOverlay::Item& line = *items.items[index];
        EXPECT_EQ(overlay.line_items[index], &line);
        EXPECT_FLOAT_EQ(line.fields.x, static_cast<float>(index / 17 * 204));
        EXPECT_FLOAT_EQ(line.fields.y, static_cast<float>(index % 17 * 45 + 20));
        EXPECT_FLOAT_EQ(line.fields.width, 300.0f);
        EXPECT_FLOAT_EQ(line.fields.height, 0.0f);
        EXPECT_EQ(line.fields.order, 99999999);
        EXPECT_TRUE(line.text.empty());
    }

    const std::vector<std::string> captions = {"[EFFECT]", "[VOICE]", "[AMBIENT]", "[AMBIENT_LOOP]",
                                               "[MUSIC]"};
    EXPECT_EQ(overlay.captions, captions);
    for (size_t column = 0; column < 5; ++column) {
        SCOPED_TRACE(captions[column]);
        // Captions are created after the 85 lines, so they start at index 85.
        const ItemsOverlay::Item& caption = *items.items[85 + column];
        EXPECT_EQ(overlay.caption_items[column], &caption);
        EXPECT_FLOAT_EQ(caption.fields.x, static_cast<float>(column * 204));
        EXPECT_FLOAT_EQ(caption.fields.y, 0.0f);
        EXPECT_FLOAT_EQ(caption.fields.width, 100.0f);
        EXPECT_FLOAT_EQ(caption.fields.height, 0.0f);
        EXPECT_EQ(caption.fields.order, 99999999);
        EXPECT_EQ(caption.text, captions[column]);
        EXPECT_EQ(caption.font, "console");
        EXPECT_FLOAT_EQ(caption.text_size, 0.75f);
    }
}

TEST_F(SoundDebugOverlayTest, HidingLeavesNoItemAndOnlyItsOwnGo) {
    OverlayItem* other = items.create_item("menu");
    ASSERT_NE(other, nullptr);

    // Toggled twice, shown twice in a row, hidden twice in a row.
    overlay.show();
    overlay.hide();
    EXPECT_FALSE(overlay.active);
    EXPECT_EQ(items.items.size(), 1u);
    EXPECT_EQ(items.deleted.size(), 90u);

    overlay.show();
    // A second show must not leave a second grid behind: 90 items plus the menu's one make 91.
    overlay.show();
    EXPECT_EQ(items.items.size(), 91u);
    overlay.hide();
    overlay.hide();

    ASSERT_EQ(items.items.size(), 1u);
    EXPECT_EQ(items.items[0].get(), other);
    EXPECT_TRUE(overlay.line_items.empty());
    EXPECT_TRUE(overlay.caption_items.empty());
    EXPECT_TRUE(overlay.captions.empty());
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST_F(SoundDebugOverlayTest, WithoutAnOverlayNothingIsBuiltAndHideStillResets) {
    // Hides the fixture's overlay for this test. show then logs and builds nothing, yet hide must
    // still clear active.
    ScopedInstance<RenderOverlay> none{nullptr};
    overlay.show();
    EXPECT_TRUE(log.contains("Sound debug overlay: no still frames to show it on"));
    EXPECT_TRUE(overlay.line_items.empty());
    EXPECT_TRUE(overlay.caption_items.empty());

    overlay.hide();
    EXPECT_FALSE(overlay.active);
}

}  // namespace sound_debug_overlay_test
