// The room's 2D screen where the player looks: the packed demo on the OpenGL
// device (headless, the software rasteriser), its frames read back from the
// back buffer. The screen is shown again and again, and after a load the
// game refused, and each time it shows its pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/window/main_window.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/frame/render_repositories.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "demo_window_room.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "platform/window/window.h"
#include "support/cut_save.h"
#include "support/demo_room.h"
#include "support/gl_picture.h"
#include "support/scoped_environment.h"

namespace demo_screen_picture_test {

// The screen's pictures, as the demo's texture tool paints them.
constexpr uint32_t kSignGold = 0xE0C040;
constexpr uint32_t kBoxWood = 0x9A6430;
constexpr uint32_t kWall = 0xB09870;
constexpr uint32_t kLidInside = 0x7A4E26;
constexpr uint32_t kBallGold = 0xE0B040;

// Virtual-screen rectangles (1024 x 768) of what the test looks at.
struct Area {
    int left, top, right, bottom;
};
// The sign's middle, inside its round badge.
constexpr Area kSignMiddle = {496, 192, 528, 224};
// The closed box's planks and braces, below its lid.
constexpr Area kBoxFront = {400, 440, 624, 624};
// The wall left of the box.
constexpr Area kWallLeft = {40, 80, 360, 520};
// The opened box's lid, swung up above the box, and the ball inside it.
constexpr Area kOpenLid = {408, 312, 616, 400};
constexpr Area kBall = {496, 418, 528, 442};

class DemoScreenPicture : public DemoWindowRoomTest {
protected:
    void SetUp() override {
        DemoInProcessTest::SetUp();
        // A small window, effects off: the screen's pictures as painted.
        start_in_window(kCutSaveScriptTail,
                        "res_width = 320\nres_height = 240\npp_bloom = no\npp_depth = no\n", 10);
    }

    // The frame the last game frame left on the back buffer.
    static Picture screen() { return back_buffer("demo_screen"); }

    // The share of the area's pixels near the colour.
    static double share(const Picture& picture, const Area& area, uint32_t color) {
        const int left = area.left * picture.width() / 1024;
        const int right = area.right * picture.width() / 1024;
        const int top = area.top * picture.height() / 768;
        const int bottom = area.bottom * picture.height() / 768;
        const Picture::Match match = near_rgb(color, 40);
        int matched = 0;
        int total = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x, ++total) matched += match(picture.at(x, y)) ? 1 : 0;
        return total > 0 ? static_cast<double>(matched) / total : 0.0;
    }

    void run(const char* lua) {
        ASSERT_TRUE(DemoRoom::run_lua(lua)) << lua;
        room_->window_frames(3);
    }

    // The screen shown as E shows it, its picture read back.
    Picture show() {
        const int32_t mark = Logger::instance()->entry_count();
        run("demo_show_screen01()");
        EXPECT_EQ(DemoRoom::log_count_containing("Screen [screen01] shown", mark), 1);
        return screen();
    }
    // Put away as Escape puts it, then long enough for the resources nobody
    // holds to be aged out: the screen's record lets its header go.
    void close() {
        run("demo_screen_close()");
        age();
    }
    // Escape, L and Enter: the pause menu's list of one page, its first save loaded.
    void load_the_first_save() {
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(
            room_->window_frames_until_logged("log():Pause menu loaded from [demo.pause]: true", 100));
        ASSERT_TRUE(room_->window_key(kKeyL, "l"));
        ASSERT_TRUE(room_->window_frames_until_logged("Saves page 1 of 1", 100));
        ASSERT_TRUE(room_->window_key(kKeyEnter));
    }
    void age() {
        room_->window_frames(150);
        const X4SpriteData* record = RenderCore::instance()->sprite_data().find("room_screen");
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->entry.has(kResourceHeaderLoaded));
    }

    // The wall with the box and the sign, as the screen shows at first.
    static void expect_wall_box_and_sign(const Picture& picture) {
        ASSERT_FALSE(picture.empty());
        EXPECT_GT(share(picture, kSignMiddle, kSignGold), 0.8);
        EXPECT_GT(share(picture, kBoxFront, kBoxWood), 0.4);
        EXPECT_GT(share(picture, kWallLeft, kWall), 0.7);
    }

    // Errors of the sprites and their pictures logged since the mark.
    static int sprite_errors(int32_t mark) {
        int errors = 0;
        for (const char* text : {"Can't get sprite source data", "element from sprite", "Can't find element",
                                 "register first", "Fail push sprite", "Can't pop sprite"})
            errors += DemoRoom::log_count_containing(text, mark);
        return errors;
    }

    // A click on the box of the shown screen, as the player clicks it; the
    // picture once the box is open.
    Picture open_the_box() {
        const int32_t mark = Logger::instance()->entry_count();
        int width = 0;
        int height = 0;
        EXPECT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
        EXPECT_TRUE(platform::inject_mouse_motion(512 * width / 1024, 520 * height / 768, 1, 1));
        room_->window_frames(3);
        run("demo_screen_click()");
        EXPECT_EQ(DemoRoom::log_count_containing("Screen element [box_open] shown: true", mark), 1);
        return screen();
    }

    // The opened box over the closed one: its lid above it and the ball in it.
    static void expect_open_box(const Picture& picture) {
        ASSERT_FALSE(picture.empty());
        EXPECT_GT(share(picture, kOpenLid, kLidInside), 0.6);
        EXPECT_GT(share(picture, kBall, kBallGold), 0.6);
        EXPECT_GT(share(picture, kSignMiddle, kSignGold), 0.8);
    }
};

// Shown, put away and shown again, three times: the same wall, box and sign
// each time, and no sprite error.
TEST_F(DemoScreenPicture, ShownThreeTimesItShowsTheWallTheBoxAndTheSignEachTime) {
    const int32_t mark = Logger::instance()->entry_count();
    for (int time = 0; time < 3; ++time) {
        SCOPED_TRACE(testing::Message() << "time " << time + 1);
        expect_wall_box_and_sign(show());
        close();
    }
    EXPECT_EQ(sprite_errors(mark), 0);
}

// A save damaged inside is refused, from the pause menu's list of saves,
// and the game goes on: the screen shown then has its pictures, and the box
// opens as the open box's picture, not as a flat slab.
TEST_F(DemoScreenPicture, AfterARefusedLoadTheBoxOpensAsItsPicture) {
    // Longer than the list's heading says whole.
    const char* const kLongName = "the load refused on a long winter afternoon by the fire in the old house";
    // Seen once before the loads, as a player would.
    expect_wall_box_and_sign(show());
    close();
    struct Case {
        const char* what;
        bool damage_block;
        const char* refusal;
    };
    const Case cases[] = {
        {"world cut inside its objects", false, "Can't load world: an object record is damaged or cut short"},
        {"world block that does not inflate", true, "Can't read save data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string world = world_bytes();
        if (!c.damage_block) world.resize(world.size() - world.size() / 4);
        // One save, so that it is the list's first, of a long name.
        ASSERT_TRUE(write_save(kLongName, world, c.damage_block));
        const int32_t mark = Logger::instance()->entry_count();
        ASSERT_NO_FATAL_FAILURE(load_the_first_save());
        ASSERT_TRUE(room_->window_frames_until_logged(
            (std::string("log():Save [") + kLongName + "] could not be loaded").c_str(), 100));
        ASSERT_EQ(DemoRoom::log_count_containing(c.refusal, mark), 1);
        // Said above the list on one line, within the list's width and clear of its first row.
        const StillFrameData& items = static_cast<OverlayOwner*>(RenderOverlay::instance())->still_frames;
        const StillFrameScriptDataItem* message = items.find("pause.message");
        const StillFrameScriptDataItem* row = items.find("pause.save0");
        ASSERT_NE(message, nullptr);
        ASSERT_NE(row, nullptr);
        EXPECT_GT(message->height, 0.0f);
        EXPECT_LE(message->y + message->height, row->y);
        EXPECT_LE(message->x + message->width, row->x + row->width);
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Pause menu closed", 100));

        expect_wall_box_and_sign(show());
        expect_open_box(open_the_box());
        close();
        EXPECT_EQ(sprite_errors(mark), 0);
        // Closed again for the next case.
        run("world:sprite('screen01'):element_hide('box_open', 0)");
    }
}

// A player's play, with keys and clicks sent to the window, twice: E,
// Escape, E; a load from the pause menu; the box opened with a click. Each
// picture shows what it should, the label goes once the box is open, and
// nothing is logged against the screen.
TEST_F(DemoScreenPicture, APlayerShowsTheScreenLoadsAndOpensTheBoxTwice) {
    ASSERT_TRUE(write_save("mine", world_bytes()));
    const int32_t mark = Logger::instance()->entry_count();
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int32_t round_mark = Logger::instance()->entry_count();
        ASSERT_TRUE(room_->window_key(kKeyE));
        ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] shown", 20));
        room_->window_frames(2);
        expect_wall_box_and_sign(screen());
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Screen [screen01] put away", 20));
        age();
        ASSERT_TRUE(room_->window_key(kKeyE));
        ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] shown", 20));
        room_->window_frames(2);
        expect_wall_box_and_sign(screen());
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Screen [screen01] put away", 20));

        // The save, from the pause menu's list.
        ASSERT_NO_FATAL_FAILURE(load_the_first_save());
        ASSERT_TRUE(
            room_->window_frames_until_logged("log():Save [mine] loaded into scene [demo_room]", 300));
        room_->window_frames(10);

        // E, and a click on the box opens it; the label goes with it.
        ASSERT_TRUE(room_->window_key(kKeyE));
        ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] shown", 20));
        ASSERT_TRUE(platform::inject_mouse_motion(512 * width / 1024, 520 * height / 768, 1, 1));
        room_->window_frames(3);
        ASSERT_TRUE(DemoRoom::run_lua("log('Label: ', tostring(demo_screen_hint() ~= nil))"));
        EXPECT_EQ(DemoRoom::log_count_containing("Label: true", round_mark), 1);
        // The label, light beside the pointer, reads: its letters stand
        // taller than the console's small text.
        room_->window_frames(2);
        const Picture labelled = screen();
        ASSERT_FALSE(labelled.empty());
        const Picture::Box label = labelled.box([&](uint32_t pixel) { return near_rgb(0xFFFFEB, 40)(pixel); },
                                                536 * labelled.height() / 768, 600 * labelled.height() / 768);
        EXPECT_GE(label.bottom - label.top + 1, 14) << label.left << ", " << label.top;
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Screen element [box_open] shown: true", 20));
        room_->window_frames(2);
        expect_open_box(screen());
        ASSERT_TRUE(DemoRoom::run_lua("log('Label: ', tostring(demo_screen_hint() ~= nil))"));
        EXPECT_EQ(DemoRoom::log_count_containing("Label: false", round_mark), 1);
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Screen [screen01] put away", 20));
        room_->window_frames(10);
    }
    EXPECT_EQ(sprite_errors(mark), 0);
    EXPECT_EQ(DemoRoom::log_count_containing("Cannot allocate", mark), 0);
}

}  // namespace demo_screen_picture_test
