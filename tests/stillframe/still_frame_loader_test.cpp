/*
 * Builds "sf" tables in memory as script variables, loads them into the installed overlay and
 * checks the resulting items and log lines. A table is stored by column: the cells at one position
 * across all columns make up a row, and each row yields an image item plus, when it has a text, a
 * companion item for it. The loading functions take only the variable and find the overlay, video
 * mode and texts through the installed instances, so the fixture has to set these up first. The
 * last tests also call the loader class directly, for single rows and cells.
 */
#include "core/stillframe/still_frame_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/script/still_frame_table_hook.h"
#include "core/stillframe/overlay_owner.h"
#include "font_package/font_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace still_frame_loader_test {

using R = VariableRecord;
using Cells = std::vector<R>;

// A render device that says it exists without making one; its video mode is the test's.
class ReadyDevice : public RenderDevice {
public:
    // Lets code that asks for a device before working carry on. The tests write the video mode
    // straight into current_mode().
    bool has_device() const override { return true; }
};

// One column of an "sf" table.
R column(const std::string& key, Cells cells) {
    return R::array(key, std::move(cells));
}
R texts(const std::string& key, const std::vector<std::string>& values) {
    // An empty string turns into an empty cell rather than being left out. Dropping it would move
    // the later cells up and give them to the wrong rows.
    Cells cells;
    for (const std::string& value : values)
        cells.push_back(value.empty() ? R::empty("c") : R::string("c", value));
    return column(key, std::move(cells));
}
R numbers(const std::string& key, const std::vector<float>& values) {
    Cells cells;
    for (float value : values) cells.push_back(R::number_value("c", value));
    return column(key, std::move(cells));
}

// The six rectangle columns every row needs, for rows picture cells wide,
// less the one left out.
std::vector<R> rectangle_columns(size_t rows, const std::string& left_out = std::string()) {
    // With these sizes the pixel values become simple fractions: u is 64 / 256 = 0.25, du 128 /
    // 256 = 0.5, v 32 / 128 = 0.25 and dv 64 / 128 = 0.5.
    const std::vector<std::pair<std::string, float>> values = {{"u", 64.0f},         {"du", 128.0f},
                                                               {"v", 32.0f},         {"dv", 64.0f},
                                                               {"image_dx", 256.0f}, {"image_dy", 128.0f}};
    std::vector<R> columns;
    for (const auto& value : values) {
        // The default, an empty name, equals none of the six, so all columns are kept.
        if (value.first != left_out)
            columns.push_back(numbers(value.first, std::vector<float>(rows, value.second)));
    }
    return columns;
}

// A variable "menu" with the table of these columns plus the rectangle ones.
std::unique_ptr<ScriptVariable> menu(std::vector<R> columns, const std::string& left_out = std::string()) {
    // The first column sets the row count for the rectangle columns, so it has to be a full one.
    // With no columns at all the table gets a single row.
    const size_t rows = columns.empty() ? 1 : columns.front().children.size();
    // The rectangle columns are added without a look at what is already there. A test that wants
    // its own image_dx must build the tree itself, or the table would hold that column twice.
    for (R& rectangle : rectangle_columns(rows, left_out)) columns.push_back(std::move(rectangle));
    return variable_tree(R::array("menu", {R::array("sf", std::move(columns))}));
}

// Two button rows named btn, tagged 1 and 2, with texts.
std::vector<R> button_rows() {
    // Both rows carry the same name; the tag is appended to tell the items apart, which gives btn1
    // and btn2.
    return {texts("name", {"btn", "btn"}),
            numbers("tag", {1, 2}),
            texts("image", {"button", "button"}),
            numbers("x", {100, 300}),
            numbers("y", {50, 50}),
            numbers("dx", {200, 200}),
            numbers("order", {10, 20}),
            texts("text", {"menu.start", "menu.exit"}),
            numbers("text_x", {4, 4}),
            numbers("text_dx", {180, 180}),
            numbers("tr", {1, 1})};
}

// The installed overlay owner with its loader, over a package that holds the
// console font and locales with the menu's texts.
class StillFrameLoaderTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // The font has to be added before build(), which makes the package from what was added.
        add(".font4", "console", font_file_bytes(console_font()));
        ASSERT_TRUE(build());
        // The nesting gives the paths the text column uses: "menu.start" leads to "Start" and
        // "menu.exit" to "Exit".
        const std::string bytes = variable_record_bytes(R::array(
            "root", {R::array("menu", {R::wstring("start", u"Start"), R::wstring("exit", u"Exit")})}));
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The result is the number of bytes read, so this also checks that the record was consumed
        // to its end.
        ASSERT_EQ(store.locales().read_single_file(stream, "locale", 0), static_cast<int32_t>(bytes.size()));
        // A 4:3 mode, in which the layout is not squeezed. Tests about wide screens set their own
        // mode before loading.
        set_mode(1024, 768);
        // Drops whatever the set-up logged, so the tests see only lines of their own.
        log.logger().clear();
    }

    // Runs while the members are still alive. The items go first, then the font data, and the base
    // class clears up its content last.
    void TearDown() override {
        overlay.still_frames.clear();
        core.font_data().release_all();
        ResourceContentTest::TearDown();
    }

    void set_mode(int32_t width, int32_t height) {
        device.current_mode().width = width;
        device.current_mode().height = height;
    }

    StillFrameScriptDataItem* item(const char* name) { return overlay.still_frames.find(name); }

    // Each object stands before the ScopedInstance that installs it, and since destruction runs in
    // reverse, it is uninstalled before it goes. The overlay comes last and so is destroyed before
    // the store and the render core.
    LogCapture log;
    ReadyDevice device;
    ScopedInstance<RenderDevice> installed_device{&device};
    RenderCore core;
    ScopedInstance<RenderCore> installed_core{&core};
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    OverlayOwner overlay;
    ScopedInstance<RenderOverlay> installed_overlay{&overlay};
};

TEST_F(StillFrameLoaderTest, TaggedRowsMakeTheirItemsAndTextCompanions) {
    auto variable = menu(button_rows());
    ASSERT_TRUE(create_still_frame_items(*variable));

    std::vector<std::string> names;
    for (int32_t i = 0; i < overlay.still_frames.count(); ++i)
        names.push_back(overlay.still_frames.item(i)->name.str());
    // A companion directly follows its image in the list and takes the full item name, tag
    // included, with "_text" added.
    EXPECT_EQ(names, (std::vector<std::string>{"btn1", "btn1_text", "btn2", "btn2_text"}));

    const struct {
        const char* name;
        int32_t tag;
        float x;
        const char16_t* text;
    } rows[] = {{"btn1", 1, 100.0f, u"Start"}, {"btn2", 2, 300.0f, u"Exit"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StillFrameScriptDataItem* image = item(row.name);
        StillFrameScriptDataItem* text = overlay.still_frames.find_text_item(*image);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(image->tag, row.tag);
        EXPECT_FLOAT_EQ(image->x, row.x);
        EXPECT_STREQ(image->image.slot.texture.name.c_str(), "button");
        // Pixels of the picture become fractions of it.
        EXPECT_FLOAT_EQ(image->image.u, 0.25f);
        EXPECT_FLOAT_EQ(image->image.du, 0.5f);
        EXPECT_FLOAT_EQ(image->image.v, 0.25f);
        EXPECT_FLOAT_EQ(image->image.dv, 0.5f);

        EXPECT_EQ(text->link.parent, image);
        EXPECT_EQ(text->text.wide_text, row.text);
        EXPECT_EQ(text->tag, row.tag);
        // One above the image, so the text has its own place in the order right after its picture.
        EXPECT_EQ(text->order, image->order + 1);
        EXPECT_FLOAT_EQ(text->width, 180.0f);
        // Only tr is given in the table: red comes from the cell, while green stays at 0 and alpha
        // at 1.
        EXPECT_FLOAT_EQ(text->color.red, 1.0f);
        EXPECT_FLOAT_EQ(text->color.green, 0.0f);
        EXPECT_FLOAT_EQ(text->color.alpha, 1.0f);
    }
}

TEST_F(StillFrameLoaderTest, WideScreensSqueezeTheLayoutUnlessTheRowKeepsItsBackground) {
    // Dividing by 1.333 shrinks a span of 1024 to about 768, and adding 128 centres it again. Here
    // x = 100 becomes about 203 and a width of 200 about 150; a width is scaled but not shifted.
    const float squeezed_x = 100.0f / 1.333f + 128.0f;
    const float squeezed_width = 200.0f / 1.333f;
    const struct {
        int32_t width;
        int32_t height;
        float background;
        float x;
        float item_width;
        float text_x;
        // On the wide screen only background 1 keeps the layout, and it also leaves the rectangle
        // columns unused. The value 2 is squeezed like 0, and in the 4:3 mode the column changes
        // nothing but the item's own background field.
        float u;  // 0 when the rectangle is not applied
    } cases[] = {
        {1280, 720, 0, squeezed_x, squeezed_width, 4.0f / 1.333f + 128.0f, 0.25f},
        {1280, 720, 2, squeezed_x, squeezed_width, 4.0f / 1.333f + 128.0f, 0.25f},
        {1280, 720, 1, 100.0f, 200.0f, 4.0f, 0.0f},
        {1024, 768, 0, 100.0f, 200.0f, 4.0f, 0.25f},
        {1024, 768, 1, 100.0f, 200.0f, 4.0f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " background " +
                     std::to_string(c.background));
        overlay.still_frames.clear();
        // The mode is read while the rows load, so it must be set before the items are created.
        set_mode(c.width, c.height);
        std::vector<R> columns = button_rows();
        columns.push_back(numbers("background", {c.background, c.background}));
        auto variable = menu(std::move(columns));
        ASSERT_TRUE(create_still_frame_items(*variable));

        StillFrameScriptDataItem* image = item("btn1");
        ASSERT_NE(image, nullptr);
        EXPECT_FLOAT_EQ(image->x, c.x);
        EXPECT_FLOAT_EQ(image->width, c.item_width);
        // Only the horizontal axis is squeezed.
        EXPECT_FLOAT_EQ(image->y, 50.0f);
        EXPECT_FLOAT_EQ(image->image.u, c.u);
        EXPECT_EQ(image->background, static_cast<int32_t>(c.background));
        // The companion's own x goes through the same formula, 4 / 1.333 + 128, or about 131. It
        // is not derived from the squeezed x of the image.
        EXPECT_FLOAT_EQ(item("btn1_text")->x, c.text_x);
    }
}

TEST_F(StillFrameLoaderTest, AMissingRectangleColumnFailsEveryRowNamingIt) {
    // One picture size and one rectangle value, since both kinds are required.
    for (const char* left_out : {"image_dy", "u"}) {
        SCOPED_TRACE(left_out);
        overlay.still_frames.clear();
        log.logger().clear();
        std::vector<R> columns = {texts("name", {"play", "quit"}), texts("image", {"button", "button"})};
        auto variable = menu(std::move(columns), left_out);

        EXPECT_FALSE(create_still_frame_items(*variable));
        // A message for each row shows that loading goes on after the first failure, though the
        // call as a whole returns false.
        for (const char* row : {"play", "quit"}) {
            EXPECT_TRUE(
                log.contains(std::string("Expected field [") + left_out + "] in stillframe [" + row + "]"))
                << row;
        }
    }
}

// A size that can scale nothing leaves the picture's values as they were,
// names each cell it could not scale, and the rows load on.
TEST_F(StillFrameLoaderTest, ABlankOrZeroPictureSizeScalesNothingAndTheRowsLoadOn) {
    const struct {
        const char* label;
        R image_dx;
        R mask_image_dx;
        // The two cases differ in what is reported: a blank image_dx is logged for su and sdu
        // only, a zero one also for u and du, and a zero mask size for both mask values as well.
        std::vector<std::string> logged;
    } cases[] = {
        {"blank sizes",
         column("image_dx", {R::empty("c"), R::number_value("c", 256)}),
         column("mask_image_dx", {R::empty("c"), R::number_value("c", 64)}),
         {"Can't scale [su] of stillframe [bad]: the size [image_dx] is blank, zero or not finite",
          "Can't scale [sdu] of stillframe [bad]: the size [image_dx] is blank, zero or not finite"}},
        {"zero sizes",
         numbers("image_dx", {0, 256}),
         numbers("mask_image_dx", {0, 64}),
         {"Can't scale [u] of stillframe [bad]: the size [image_dx] is blank, zero or not finite",
          "Can't scale [du] of stillframe [bad]: the size [image_dx] is blank, zero or not finite",
          "Can't scale [su] of stillframe [bad]: the size [image_dx] is blank, zero or not finite",
          "Can't scale [sdu] of stillframe [bad]: the size [image_dx] is blank, zero or not finite",
          "Can't scale [mask_u] of stillframe [bad]: the size [mask_image_dx] is blank, zero or not finite",
          "Can't scale [mask_su] of stillframe [bad]: the size [mask_image_dx] is blank, zero or not finite"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        overlay.still_frames.clear();
        log.logger().clear();
        std::vector<R> columns = {texts("name", {"bad", "good"}),
                                  texts("image", {"board", "board"}),
                                  numbers("u", {64, 64}),
                                  numbers("du", {128, 128}),
                                  numbers("v", {32, 32}),
                                  numbers("dv", {64, 64}),
                                  c.image_dx,
                                  numbers("image_dy", {128, 128}),
                                  numbers("su", {128, 128}),
                                  numbers("sdu", {64, 64}),
                                  numbers("sv", {64, 64}),
                                  c.mask_image_dx,
                                  numbers("mask_u", {16, 16}),
                                  numbers("mask_su", {32, 32})};
        // Built directly rather than through menu(), which would add a second set of rectangle
        // columns next to the ones under test.
        auto variable = variable_tree(R::array("menu", {R::array("sf", std::move(columns))}));

        // A value that cannot be scaled is logged as an error but does not fail the load.
        EXPECT_TRUE(create_still_frame_items(*variable));
        // The board picture is not in the content: only the scaling's own lines count.
        std::vector<std::string> scaling;
        // Picks the lines that begin with the phrase: rfind with position 0 can match only at the
        // start of the text.
        for (const std::string& text : log.texts_with(kSeverityError))
            if (text.rfind("Can't scale", 0) == 0) scaling.push_back(text);
        EXPECT_EQ(scaling, c.logged);
        const StillFrameScriptDataItem* bad = item("bad");
        const StillFrameScriptDataItem* good = item("good");
        ASSERT_NE(bad, nullptr);
        ASSERT_NE(good, nullptr);
        // The axis without a size keeps its whole picture and stands still;
        // the other axis is scaled as usual.
        const struct {
            // The untouched defaults of the bad row are 0 for the offsets and scroll values and 1
            // for du. The good row gives, for instance, 64 / 256 = 0.25 for sdu and 16 / 64 = 0.25
            // for mask_u.
            const char* value;
            float bad;
            float good;
        } values[] = {
            {"u", 0.0f, 0.25f},   {"du", 1.0f, 0.5f},      {"su", 0.0f, 0.5f},
            {"sdu", 0.0f, 0.25f}, {"v", 0.25f, 0.25f},     {"dv", 0.5f, 0.5f},
            {"sv", 0.5f, 0.5f},   {"mask_u", 0.0f, 0.25f}, {"mask_su", 0.0f, 0.5f},
        };
        // The order has to match that of the table above, because the loop pairs the arrays by
        // index.
        const float bad_values[] = {bad->image.u,  bad->image.du, bad->image.su, bad->image.sdu, bad->image.v,
                                    bad->image.dv, bad->image.sv, bad->mask.u,   bad->mask.su};
        const float good_values[] = {good->image.u,   good->image.du, good->image.su,
                                     good->image.sdu, good->image.v,  good->image.dv,
                                     good->image.sv,  good->mask.u,   good->mask.su};
        for (size_t i = 0; i < std::size(values); ++i) {
            // Exact comparison works here because all these quotients are powers of two, which a
            // float holds without rounding.
            EXPECT_EQ(bad_values[i], values[i].bad) << values[i].value;
            EXPECT_EQ(good_values[i], values[i].good) << values[i].value;
        }
    }
}

TEST_F(StillFrameLoaderTest, RowsWithoutAnImageOrIgnoredAreSkippedAsLoaded) {
    // Each row tests one rule: the first has no image, the second is ignored, and the third has an
    // empty ignore cell, which counts as not ignored.
    auto variable =
        menu({texts("name", {"blank", "hidden", "shown"}), texts("image", {"", "button", "button"}),
              column("ignore", {R::boolean("c", false), R::boolean("c", true), R::empty("c")})});
    // Skipping a row is not a failure, so the call still succeeds.
    EXPECT_TRUE(create_still_frame_items(*variable));
    ASSERT_EQ(overlay.still_frames.count(), 1);
    EXPECT_STREQ(overlay.still_frames.item(0)->name.c_str(), "shown");
}

TEST_F(StillFrameLoaderTest, CellsReachTheItem) {
    // Sends one row through many columns of different cell types. Each cell holds something other
    // than the field's default, so a column that was not read shows up in the checks below.
    auto variable = menu({texts("name", {"panel"}),
                          texts("image", {"board"}),
                          numbers("state", {3}),
                          column("visible", {R::boolean("c", false)}),
                          column("alpha_test", {R::boolean("c", true)}),
                          texts("word", {"menu"}),
                          texts("rgb", {"FF8000"}),
                          numbers("a", {0.5f}),
                          numbers("su", {128}),
                          numbers("mask_u", {16}),
                          numbers("mask_image_dx", {64}),
                          column("wrapU", {R::boolean("c", true)}),
                          numbers("ax", {5}),
                          texts("onDown", {"on_panel_down"}),
                          texts("onScrollYShow", {"on_panel_scroll"}),
                          numbers("order", {7}),
                          numbers("angle", {90}),
                          texts("effect", {"sepia"}),
                          numbers("blur", {2.9f}),
                          numbers("anim_speed", {12}),
                          numbers("anim_frames", {4}),
                          numbers("show", {0.5f})});
    ASSERT_TRUE(create_still_frame_items(*variable));
    StillFrameScriptDataItem* panel = item("panel");
    ASSERT_NE(panel, nullptr);

    EXPECT_EQ(panel->state, 3);
    EXPECT_FALSE(panel->visible());
    EXPECT_TRUE(panel->flags & StillFrameScriptDataItem::kAlphaTest);
    EXPECT_EQ(panel->word, "menu");
    // Hex colours are halved; alpha as given.
    EXPECT_FLOAT_EQ(panel->color.red, 0.5f);
    // The hex pair 80 is 128, so green is 128 / 255, halved to about 0.251. Red, FF, becomes 1 and
    // then 0.5.
    EXPECT_NEAR(panel->color.green, 0.5f * 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(panel->color.blue, 0.0f);
    EXPECT_FLOAT_EQ(panel->color.alpha, 0.5f);
    EXPECT_FLOAT_EQ(panel->image.su, 0.5f);
    // The mask is scaled by its own picture size: 16 / 64 = 0.25, not 16 / 256.
    EXPECT_FLOAT_EQ(panel->mask.u, 0.25f);
    EXPECT_TRUE(panel->image.slot.kind & StillFrameTextureSlot::kWrapU);
    // The table has no wrapV column, so this bit must stay clear while its neighbour is set.
    EXPECT_FALSE(panel->image.slot.kind & StillFrameTextureSlot::kWrapV);
    EXPECT_FLOAT_EQ(panel->link.offset_x, 5.0f);
    EXPECT_STREQ(panel->events.get_event(kOnMouseDown), "on_panel_down");
    EXPECT_STREQ(panel->events.get_event(kOnScrollYShow), "on_panel_scroll");
    EXPECT_EQ(panel->order, 7);
    // The particle order is the item's order plus 2: 7 gives 9.
    EXPECT_EQ(panel->particle.particle_order, 9);
    EXPECT_FLOAT_EQ(panel->angle, 90.0f);
    EXPECT_EQ(panel->effects.post_effect, kPostEffectSepia);
    // The cell holds 2.9 and is cut to 2, not rounded to 3.
    EXPECT_EQ(panel->effects.blur, 2);
    EXPECT_EQ(panel->image.anim_speed, 12);
    EXPECT_EQ(panel->image.anim_frames, 4);
    // No cell names this effect; the animation columns are enough to start it. The show cell
    // likewise starts the fade checked next.
    EXPECT_TRUE(panel->effects.test(kEffectAnimate));
    EXPECT_TRUE(panel->effects.test(kEffectShow));
}

TEST_F(StillFrameLoaderTest, OrdersAtTheEndsOfTheRangeKeepTheParticleAndTextOrdersInIt) {
    auto variable =
        menu({texts("name", {"top", "bottom", "middle"}), texts("image", {"board", "board", "board"}),
              numbers("order", {3e9f, -3e9f, 7}), texts("text", {"menu.start", "menu.exit", "menu.start"})});
    ASSERT_TRUE(create_still_frame_items(*variable));
    // 3e9 is above INT32_MAX (2147483647), so the order is held at the limit. The text order (+1)
    // and the particle order (+2) must then stop there too, since signed overflow is undefined. At
    // the lower limit both additions still fit: INT32_MIN + 1 and INT32_MIN + 2.
    const struct Case {
        const char* name;
        int32_t order;
        int32_t particle_order;
        int32_t text_order;
    } cases[] = {
        {"top", INT32_MAX, INT32_MAX, INT32_MAX},
        {"bottom", INT32_MIN, INT32_MIN + 2, INT32_MIN + 1},
        {"middle", 7, 9, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StillFrameScriptDataItem* image = item(c.name);
        const StillFrameScriptDataItem* text = item((std::string(c.name) + "_text").c_str());
        ASSERT_NE(image, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(image->order, c.order);
        EXPECT_EQ(image->particle.particle_order, c.particle_order);
        EXPECT_EQ(text->order, c.text_order);
    }
}

TEST_F(StillFrameLoaderTest, APhysicsRowMakesASimulatedBodyUnlessSimulateSaysNo) {
    // The clock and the engine live only in this test and must be installed before the rows load,
    // because the loading creates the bodies.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    // An empty simulate cell counts as yes, so crate runs. The explicit false still gives ghost a
    // body, but a disabled one.
    auto variable = menu({texts("name", {"crate", "ghost"}), texts("image", {"board", "board"}),
                          texts("physics", {"box", "box"}), numbers("mass", {2, 2}),
                          column("gravity", {R::boolean("c", true), R::boolean("c", true)}),
                          column("simulate", {R::empty("c"), R::boolean("c", false)})});
    ASSERT_TRUE(create_still_frame_items(*variable));

    StillFrameScriptDataItem* crate = item("crate");
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(crate->physics.has_body());
    EXPECT_TRUE(crate->physics.dynamic());
    EXPECT_TRUE(crate->physics.gravity());
    EXPECT_FALSE(crate->physics.trigger());
    EXPECT_TRUE(crate->physics.enabled());
    StillFrameScriptDataItem* ghost = item("ghost");
    ASSERT_NE(ghost, nullptr);
    ASSERT_TRUE(ghost->physics.has_body());
    EXPECT_FALSE(ghost->physics.enabled());

    // The engine is a local and is gone before TearDown clears the items. The items with their
    // bodies, and then the overlay's physics, therefore have to be released here while it still
    // exists.
    overlay.still_frames.clear();
    overlay.physics.release();
}

TEST_F(StillFrameLoaderTest, AFailingStepEndsItsRowWithItsMessage) {
    const struct {
        // The one column that makes the row fail; the rest of the row loads without trouble, so
        // the message can be tied to this step.
        R column;
        const char* logged;
    } cases[] = {
        {texts("rgb", {"12345G"}),
         "Fail execute string func [imageSF->color.setRGBText] for stillframe [panel]"},
        {texts("trgb", {"xyz"}),
         "Fail execute string func [textSF->color.setRGBText] for stillframe [panel]"},
        {texts("effect", {"glow"}),
         "Fail execute string func [imageSF->effect.setPostProces] for stillframe [panel]"},
        {texts("parent", {"nowhere"}), "Can't attach stillframe [panel] to parent [nowhere]"},
        {texts("text", {"menu.none"}), "Can't find localization path [menu.none] for stillframe [panel]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        overlay.still_frames.clear();
        log.logger().clear();
        std::vector<R> columns = {texts("name", {"panel"}), texts("image", {"board"}), c.column};
        // The trgb cell colours the text item, so the row needs a text for that step to be
        // reached.
        if (c.column.name == "trgb") columns.push_back(texts("text", {"menu.start"}));
        auto variable = menu(std::move(columns));

        EXPECT_FALSE(create_still_frame_items(*variable));
        EXPECT_TRUE(log.contains(c.logged));
        // What the row made before the failure stays.
        EXPECT_NE(item("panel"), nullptr);
    }
}

TEST_F(StillFrameLoaderTest, ReplaceFindsTheRowByItsFirstCellAndRefreshesTheItem) {
    auto variable = menu(button_rows());
    ASSERT_TRUE(create_still_frame_items(*variable));
    StillFrameScriptDataItem* image = item("btn1");
    StillFrameScriptDataItem* text = item("btn1_text");
    // Marks the companion with a text the table does not hold, so the calls below show whether it
    // was rewritten.
    text->text.wide_text = u"Changed";
    // child(0) is the cell of the first row, the one behind btn1.
    variable->find("sf.x")->child(0).set_float(150.0f);

    // Without rebuilding, the companion keeps its text.
    EXPECT_TRUE(replace_still_frame_item(*variable, "btn1", "btn", false));
    EXPECT_EQ(overlay.still_frames.count(), 4);
    // The item is refreshed in place: the count stays at 4 and pointers taken earlier remain good.
    EXPECT_EQ(item("btn1"), image);
    EXPECT_FLOAT_EQ(image->x, 150.0f);
    EXPECT_EQ(text->text.wide_text, u"Changed");

    // With rebuilding on, the text is read from the table again, but the companion is still the
    // same object.
    EXPECT_TRUE(replace_still_frame_item(*variable, "btn1", "btn", true));
    EXPECT_EQ(item("btn1_text"), text);
    EXPECT_EQ(text->text.wide_text, u"Start");

    // A null name must be reported as [NULL] rather than reach the formatting as a null pointer.
    // The first row fails because "exit" is not a name in the table, even though the item btn1
    // exists.
    const struct {
        const char* item_name;
        const char* element;
        const char* logged;
    } misses[] = {
        {"btn1", "exit", "Can't replace SF image [btn1] : element [exit] not found"},
        {nullptr, "nope", "Can't replace SF image [NULL] : element [nope] not found"},
        {"btn1", nullptr, "Can't replace SF image [btn1] : element [NULL] not found"},
    };
    for (const auto& miss : misses) {
        EXPECT_FALSE(replace_still_frame_item(*variable, miss.item_name, miss.element, true));
        EXPECT_TRUE(log.contains(miss.logged)) << miss.logged;
    }
}

TEST_F(StillFrameLoaderTest, TablesWithoutTheirRootOrNameAreReported) {
    auto bare = variable_tree(R::array("menu", {R::array("rows")}));
    EXPECT_FALSE(create_still_frame_items(*bare));
    EXPECT_FALSE(replace_still_frame_item(*bare, "btn1", "btn", false));
    // One line from each of the two calls above.
    EXPECT_EQ(log.count("Can't find variable child [sf]"), 2u);

    StillFrameLoader loader(overlay.still_frames);
    // Asked for a row directly, the loader itself reports the absent root, with a message of its
    // own.
    EXPECT_FALSE(loader.load_still_frame_row(*bare, nullptr, 1, true));
    EXPECT_TRUE(log.contains("Can't find stillframe root node [sf]"));

    auto nameless = menu({texts("image", {"board"})});
    EXPECT_FALSE(loader.load_still_frame_row(*nameless, nullptr, 1, true));
    EXPECT_TRUE(log.contains("Expected field [image] for sf root"));
    // None of the failed calls left an item behind.
    EXPECT_EQ(overlay.still_frames.count(), 0);
}

// Rows count from 1, so 2 is the second cell and 0 finds nothing. A negative row returns the
// column itself. A row past the end of a short column, like an unknown column, gives null, so
// callers have to check the result before using it.
TEST(StillFrameLoaderCells, ACellIsFoundByColumnAndRowAndTheColumnByANegativeRow) {
    auto variable = variable_tree(R::array("sf", {numbers("x", {1, 2}), texts("name", {"a"})}));
    ScriptVariable& table = *variable;
    EXPECT_FLOAT_EQ(StillFrameLoader::get_still_frame_cell(2, "x", table)->get_float(), 2.0f);
    EXPECT_STREQ(StillFrameLoader::get_still_frame_cell(-1, "name", table)->name(), "name");
    EXPECT_EQ(StillFrameLoader::get_still_frame_cell(2, "name", table), nullptr);
    EXPECT_EQ(StillFrameLoader::get_still_frame_cell(0, "x", table), nullptr);
    EXPECT_EQ(StillFrameLoader::get_still_frame_cell(1, "y", table), nullptr);
}

}  // namespace still_frame_loader_test
