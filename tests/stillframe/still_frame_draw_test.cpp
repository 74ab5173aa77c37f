/*
 * Renders still frames on an in-memory device and checks what reaches the vertex buffer: which
 * items are drawn, in what order, where and how opaque. The fixture's add makes a textured item,
 * and drawn renders one pass and decodes the recorded draw calls back into quads, so tests compare
 * short lists of corners and alphas. Most items differ in x, which serves to tell them apart. A
 * separate test feeds draw entries straight to the batching, and the last one draws text with a
 * real font layout and compares the resulting frame with the font's bitmap.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/stillframe_settings.h"
#include "support/font_screen_fixture.h"
#include "support/render_core_fixture.h"

namespace {

// A drawn quad as the batch's vertices hold it: its first corner and alpha.
struct DrawnQuad {
    float x;
    float y;
    uint32_t alpha;
    // Compares floats exactly, which suits tests whose positions are whole numbers. The blur test
    // has computed offsets and uses a tolerance instead.
    bool operator==(const DrawnQuad& other) const {
        return x == other.x && y == other.y && alpha == other.alpha;
    }
};

// Lets a failed comparison print the quads as readable values.
std::ostream& operator<<(std::ostream& out, const DrawnQuad& quad) {
    return out << "(" << quad.x << ", " << quad.y << ", " << quad.alpha << ")";
}

// Still frames drawn by a render core on the in-memory device; every item
// shows the procedural white texture.
class StillFrameDrawTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().declarations().create_declarations(core().state_cache().device()));
    }
    void TearDown() override {
        // The items go first, while the render core that their textures were allocated on still
        // exists.
        frames.clear();
        RenderCoreTest::TearDown();
    }

    StillFrameScriptDataItem& add(const char* name, int32_t order, float x) {
        StillFrameScriptDataItem* item = frames.create(name);
        // The ASSERT macros need a function returning void, so this helper and drawn have to use
        // EXPECT.
        EXPECT_NE(item, nullptr);
        item->order = order;
        item->x = x;
        EXPECT_TRUE(item->image.set_texture(*item, "ProcWhiteMap"));
        // Resolved textures load when the game's data is allocated; here at once.
        DXTextureHandler* handler = item->image.slot.current_handler();
        EXPECT_TRUE(handler && (handler->texture() || handler->allocate()));
        return *item;
    }

    // The quads of the pass in drawing order, read from the vertices of each draw.
    std::vector<DrawnQuad> drawn(int32_t pass = 0) {
        // Drops the calls recorded earlier, so that only the draws of this pass are read back.
        recorder().clear();
        frames.render(pass);
        std::vector<DrawnQuad> quads;
        const GpuBuffer& buffer = core().dynamic_batch().vertex_buffer;
        for (const std::string& call : calls_of({"draw_primitive"})) {
            unsigned type = 0;
            unsigned start = 0;
            unsigned primitives = 0;
            EXPECT_EQ(std::sscanf(call.c_str(), "draw_primitive(%u, %u, %u)", &type, &start, &primitives), 3);
            const std::vector<uint8_t>& bytes = buffer.buffer->bytes();
            // A quad is two triangles, so six vertices, and the first of them is the quad's first
            // corner. A draw of 4 primitives from start covers 12 vertices and yields the quads at
            // start and start + 6.
            for (unsigned v = start; v < start + primitives * 3; v += 6) {
                const uint8_t* at = bytes.data() + static_cast<size_t>(v) * DynamicBatch::kVertexStride;
                DrawnQuad quad;
                // Within a vertex, x is at byte 0, y at byte 4 and the packed colour at byte 24,
                // with alpha in its top byte. These offsets must follow the batch's vertex layout.
                std::memcpy(&quad.x, at, 4);
                std::memcpy(&quad.y, at + 4, 4);
                uint32_t color = 0;
                std::memcpy(&color, at + 24, 4);
                quad.alpha = color >> 24;
                quads.push_back(quad);
            }
        }
        return quads;
    }
    size_t draw_calls() const { return calls_of({"draw_primitive"}).size(); }

    StillFrameData frames;
};

TEST_F(StillFrameDrawTest, LayersDrawInAscendingOrderAndEqualOrdersInListOrder) {
    add("late", 5, 10.0f);
    add("first", 0, 20.0f);
    add("later", 5, 30.0f);
    // The order -101 falls just outside the drawn range while -100 is still inside, and 100000000
    // below lies beyond the upper end. Both outsiders are skipped rather than clamped to the
    // nearest layer.
    add("below", -101, 40.0f);
    add("lowest", -100, 50.0f);
    add("beyond", 100000000, 60.0f);
    EXPECT_EQ(drawn(), (std::vector<DrawnQuad>{{50, 0, 255}, {20, 0, 255}, {10, 0, 255}, {30, 0, 255}}));
    // One texture and flag word: one batch, drawn at once.
    EXPECT_EQ(draw_calls(), 1u);
    EXPECT_TRUE(frames.batches()[0].empty());
}

TEST_F(StillFrameDrawTest, AShadowIsDrawnBeneathItsItem) {
    StillFrameScriptDataItem& item = add("button", 0, 10.0f);
    item.y = 20.0f;
    item.shadow_color = {0.0f, 0.0f, 0.0f, 0.5f};
    // The shadow comes first, one unit right and down of the item, so (10, 20) gives (11, 21). Its
    // alpha of 0.5 becomes 127.5 of 255 and is cut to 127.
    EXPECT_EQ(drawn(), (std::vector<DrawnQuad>{{11, 21, 127}, {10, 20, 255}}));
}

TEST_F(StillFrameDrawTest, HiddenTransparentAndUntexturedItemsAreNotDrawn) {
    add("shown", 0, 10.0f);
    add("hidden", 0, 20.0f).set_flag(StillFrameScriptDataItem::kVisible, false);
    add("clear", 0, 30.0f).color.alpha = 0.0f;
    // Created directly because add would give it a texture.
    ASSERT_NE(frames.create("untextured"), nullptr);
    EXPECT_EQ(drawn(), (std::vector<DrawnQuad>{{10, 0, 255}}));
}

TEST_F(StillFrameDrawTest, EarlyItemsDrawInTheFirstPassUnlessTheCameraIsOnStillFrames) {
    add("late", 0, 10.0f);
    add("early", 0, 20.0f).image.slot.kind |= StillFrameTextureSlot::kEarlyPass;
    // The two passes split the items between them: pass 1 takes those with kEarlyPass and pass 0
    // the others, so no item is drawn twice.
    EXPECT_EQ(drawn(1), (std::vector<DrawnQuad>{{20, 0, 255}}));
    EXPECT_EQ(drawn(0), (std::vector<DrawnQuad>{{10, 0, 255}}));
    cameras.mode = kCameraModeStillframe;
    EXPECT_TRUE(drawn(1).empty());
}

TEST_F(StillFrameDrawTest, BlurRingsAddCopiesUpAndLeftWithFallingOpacity) {
    StillFrameScriptDataItem& item = add("glow", 0, 100.0f);
    item.y = 100.0f;
    item.effects.blur = 2;
    item.effects.blur_power = 4.0f;
    // The distance of the first ring, worked out from the current setting so that the test holds
    // for other multipliers too.
    const float e = 4.0f * stillframe_settings().stillframe.blur_offset_power_multiplier;
    const std::vector<DrawnQuad> quads = drawn();
    // The item itself plus two rings of three copies each.
    ASSERT_EQ(quads.size(), 7u);
    EXPECT_EQ(quads[0], (DrawnQuad{100, 100, 255}));
    // One over the square root of two, which puts the diagonal copy as far from the item as the
    // ones straight left and straight up.
    const float d = 0.70710678f;
    const struct {
        float dx, dy;
        uint32_t alpha;
    } copies[] = {{-e * d, -e * d, 85},         {-e, 0, 85},     {0, -e, 85},
                  {-2 * e * d, -2 * e * d, 51}, {-2 * e, 0, 51}, {0, -2 * e, 51}};
    // The first ring lies at distance e with alpha 85, a third of 255, and the second at 2e with
    // alpha 51, a fifth. The index i + 1 skips the item's own quad.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(quads[i + 1].x, 100.0f + copies[i].dx, 1e-3f) << i;
        EXPECT_NEAR(quads[i + 1].y, 100.0f + copies[i].dy, 1e-3f) << i;
        EXPECT_EQ(quads[i + 1].alpha, copies[i].alpha) << i;
    }
}

TEST_F(StillFrameDrawTest, ATextItemDrawsOneQuadPerElement) {
    StillFrameScriptDataItem& item = add("caption", 0, 0.0f);
    item.width = 100.0f;
    StillFrameDataItemTextElement element;
    // Element corners are fractions of the item's box measured from its centre. With x 0 and width
    // 100, an x0 of -0.5 lands at 0 and the second element's 0.0 lands at 50.
    element.x0 = -0.5f;
    element.x1 = -0.25f;
    element.y0 = -0.5f;
    element.y1 = 0.5f;
    item.text.elements->push_back(element);
    element.x0 = 0.0f;
    element.x1 = 0.25f;
    item.text.elements->push_back(element);
    EXPECT_EQ(drawn(), (std::vector<DrawnQuad>{{0, 0, 255}, {50, 0, 255}}));
}

// Entries are batched by state and order; a different order only joins the
// last batch in use.
TEST(StillFrameBatching, EqualStatesShareABatchByOrderOrAsTheLastOne) {
    // A texture in use and none differ.
    TextureRef first;
    first.set(TextureRef::kKind2D, "first", 0, 0, 0);
    TextureRef* const second = nullptr;
    auto entry = [&](TextureRef* texture, int32_t order, uint32_t flags = 0) {
        StillFrameDrawEntry made;
        made.state.first = texture;
        made.state.first_flags = flags;
        made.order = order;
        return made;
    };
    // The sizes are the entries per batch, in order of first use. In the fourth case the third
    // entry returns to batch 0, as state and order both match. In the last case its order 5
    // differs and batch 0 is no longer the last one, so it opens a third batch.
    const struct {
        const char* what;
        std::vector<StillFrameDrawEntry> entries;
        std::vector<size_t> sizes;
    } cases[] = {
        {"same texture and order", {entry(&first, 0), entry(&first, 0)}, {2}},
        {"other flags", {entry(&first, 0), entry(&first, 0, BatchTextureState::kAdditive)}, {1, 1}},
        {"another order joins the last batch", {entry(&first, 0), entry(&first, 5)}, {2}},
        {"an earlier batch of the same order",
         {entry(&first, 0), entry(second, 0), entry(&first, 0)},
         {2, 1}},
        {"an earlier batch of another order",
         {entry(&first, 0), entry(second, 0), entry(&first, 5)},
         {1, 1, 1}},
    };
    for (const auto& c : cases) {
        StillFrameData frames;
        for (const StillFrameDrawEntry& e : c.entries) EXPECT_TRUE(frames.add_draw_entry(e));
        std::vector<size_t> sizes;
        for (int32_t i = 0; i < frames.batches_in_use(); ++i) sizes.push_back(frames.batches()[i].size());
        EXPECT_EQ(sizes, c.sizes) << c.what;
        // Flushing has to leave no entries behind, or a later frame would draw them again.
        frames.flush_batches();
        EXPECT_EQ(frames.batches_in_use(), 0) << c.what;
        for (const StillFrameBatch& batch : frames.batches()) EXPECT_TRUE(batch.empty()) << c.what;
    }
    // Released after the loop, when no list still holds entries pointing at this texture.
    first.release(false);
}

// Texts on the screen: each glyph's quad samples its own cell of the
// font's texture, so the pixels show the glyph's bitmap where the layout put
// it. A text four times its size puts more than a pixel on each texel.
TEST_F(FontScreenTest, ALineOfTextShowsEachGlyphWhereTheFontsBitmapHasIt) {
    // Each case sets one of narrow and wide and leaves the other null, and both are passed to
    // set_text.
    const struct Case {
        const char* name;
        const char* narrow;
        const char16_t* wide;
    } cases[] = {
        {"ASCII", "Hello, World! (fig. 1/2)", nullptr},
        // 8-bit texts are Windows-1251; 16-bit ones reach Latin-1 and Cyrillic.
        {"8-bit Cyrillic", "\xC6\xE8\xE7\xED\xFC \xB9 42", nullptr},
        {"16-bit", nullptr, u"Gr\u00FC\u00DFe \u00E9t\u00E9 \u0401\u0436"},
    };
    float y = 40.0f;
    std::vector<StillFrameScriptDataItem*> items;
    for (const Case& c : cases) {
        StillFrameScriptDataItem* item = owner.still_frames.create(c.name);
        ASSERT_NE(item, nullptr);
        item->x = 24.0f;
        item->y = y;
        item->width = 1000.0f;
        ASSERT_TRUE(item->text.set_text(c.wide, c.narrow, 4.0f, "console")) << c.name;
        // The height of one line at scale 4 also shows that the width of 1000 was enough to keep
        // the text from wrapping.
        EXPECT_EQ(item->height, (font.file.cell_height + font.file.line_gap) * 4.0f)
            << "one line: " << c.name;
        // The next text starts 20 units below this one, so that all of them fit in one frame
        // without overlapping.
        y += item->height + 20.0f;
        items.push_back(item);
    }
    const Frame frame = draw_frame();
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_TRUE(shows_font_glyphs(frame, *items[i])) << cases[i].name;
}

}  // namespace
