// The demo's texts where the player reads them: the pause menu's heading,
// the load list's rows and the 2D screen's label, on the OpenGL device
// (headless, the software rasteriser), read back from the back buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/window/main_window.h"
#include "core/foundation/logger.h"
#include "core/render/frame/render_overlay.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "demo_window_room.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "support/cut_save.h"
#include "support/demo_room.h"
#include "support/gl_picture.h"
#include "support/scoped_environment.h"

namespace demo_menu_picture_test {

// The menu's letters: near white on the dark panel and buttons, through
// which the room shows only faintly.
bool letter(uint32_t pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    return r > 150 && g > 150 && b > 150;
}

// A rectangle of the virtual screen (1024 x 768), in the picture's pixels.
struct PixelBox {
    int left, top, right, bottom;  // [left, right) x [top, bottom)
};

class DemoMenuPicture : public DemoWindowRoomTest {
protected:
    void SetUp() override {
        DemoInProcessTest::SetUp();
        // Large enough for the letters, effects off: the texts as drawn.
        start_in_window("", "res_width = 640\nres_height = 480\npp_bloom = no\npp_depth = no\n", 10);
    }

    static Picture screen() { return back_buffer("demo_menu"); }

    static const StillFrameScriptDataItem* item(const char* name) {
        return static_cast<OverlayOwner*>(RenderOverlay::instance())->still_frames.find(name);
    }

    static PixelBox pixels_of(const Picture& picture, float x, float y, float width, float height) {
        return {static_cast<int>(x * picture.width() / 1024), static_cast<int>(y * picture.height() / 768),
                static_cast<int>((x + width) * picture.width() / 1024),
                static_cast<int>((y + height) * picture.height() / 768)};
    }
    static PixelBox pixels_of(const Picture& picture, const StillFrameScriptDataItem& of) {
        return pixels_of(picture, of.x, of.y, of.width, of.height);
    }

    // The matching pixels' bounding box within the rectangle.
    static Picture::Box matches(const Picture& picture, const PixelBox& within, const Picture::Match& match) {
        Picture::Box box;
        for (int y = std::max(within.top, 0); y < std::min(within.bottom, picture.height()); ++y) {
            for (int x = std::max(within.left, 0); x < std::min(within.right, picture.width()); ++x) {
                if (!match(picture.at(x, y))) continue;
                if (box.count++ == 0) {
                    box.left = box.right = x;
                    box.top = box.bottom = y;
                }
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    }

    void open_the_menu() {
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(
            room_->window_frames_until_logged("log():Pause menu loaded from [demo.pause]: true", 100));
        room_->window_frames(3);
    }
};

// The heading's letters stand centred over the buttons, each time the menu
// opens and after the list of saves was shown in its place.
TEST_F(DemoMenuPicture, ThePausedHeadingStandsCentredOverTheButtons) {
    for (int time = 1; time <= 3; ++time) {
        SCOPED_TRACE(testing::Message() << "time " << time);
        open_the_menu();
        if (time == 3) {
            ASSERT_TRUE(room_->window_key(kKeyL, "l"));
            ASSERT_TRUE(room_->window_frames_until_logged("Saves page 1 of 1", 100));
            ASSERT_TRUE(room_->window_key(kKeyEscape));
            room_->window_frames(3);
        }
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        const StillFrameScriptDataItem* button = item("pause.resume");
        const StillFrameScriptDataItem* panel = item("pause");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(panel, nullptr);
        // Between the panel's top and the first button: the heading alone.
        const Picture::Box heading = matches(
            picture, pixels_of(picture, panel->x, panel->y, panel->width, button->y - panel->y), letter);
        ASSERT_GT(heading.count, 20);
        const float buttons_middle = (button->x + button->width / 2) * picture.width() / 1024;
        EXPECT_NEAR(heading.centre_x(), buttons_middle, 3.0f) << heading.left << ".." << heading.right;
        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Pause menu closed", 100));
    }
}

// A save named 40 characters long, and one of the longest name, among five:
// each row of the list holds its name on one line and its date and time
// below it, inside the row; nothing of a row's text lies between the rows or
// over the page line below the last.
TEST_F(DemoMenuPicture, LongSaveNamesStayInTheirRowsWithTheirTimes) {
    const std::string forty = "A long name typed into the box at leisur";
    const std::string longest(123, 'W');
    const std::string world = world_bytes();
    for (const std::string& name :
         {std::string("one"), std::string("two"), std::string("three"), forty, longest})
        ASSERT_TRUE(write_save(name.c_str(), world));
    open_the_menu();
    ASSERT_TRUE(room_->window_key(kKeyL, "l"));
    ASSERT_TRUE(room_->window_frames_until_logged("Saves page 1 of 2", 100));
    room_->window_frames(3);

    const Picture picture = screen();
    ASSERT_FALSE(picture.empty());
    const StillFrameScriptDataItem* page = item("pause.saves_page");
    ASSERT_NE(page, nullptr);
    int long_rows = 0;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "row " << k);
        const std::string row_name = "pause.save" + std::to_string(k);
        const StillFrameScriptDataItem* row = item(row_name.c_str());
        const StillFrameScriptDataItem* text = item((row_name + "_text").c_str());
        ASSERT_NE(row, nullptr);
        ASSERT_NE(text, nullptr);
        const std::string shown = text->text.text;
        const std::string name = shown.substr(0, shown.find('\n'));
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "...") == 0) ++long_rows;
        EXPECT_LE(text->y + text->height, row->y + row->height);

        // The text's columns, from the row's top to the next row's (or the page line's).
        const float next_top = k < 3 ? row->y + 80 : page->y;
        const PixelBox row_box = pixels_of(picture, *row);
        const PixelBox below =
            pixels_of(picture, text->x, row->y + row->height, text->width, next_top - row->y - row->height);
        EXPECT_EQ(matches(picture, below, letter).count, 0);
        // Two lines of letters inside the row: the name's, then the date's and time's.
        const PixelBox text_box = pixels_of(picture, text->x, row->y, text->width, row->height);
        const Picture::Box letters = matches(picture, text_box, letter);
        ASSERT_GT(letters.count, 20);
        EXPECT_LT(letters.bottom, row_box.bottom);
        const int middle = (letters.top + letters.bottom) / 2;
        EXPECT_GT(matches(picture, {text_box.left, letters.top, text_box.right, middle}, letter).count, 10);
        EXPECT_GT(
            matches(picture, {text_box.left, middle + 1, text_box.right, letters.bottom + 1}, letter).count,
            10);
    }
    // The forty characters and the longest name are cut, the others whole.
    EXPECT_EQ(long_rows, 2);
}

// Every name of 1 to 123 characters, typed into the save box a letter at a
// time, shows on one line inside the box with the caret last, its start
// scrolled out sideways once it is wider than the box; Home brings the start
// and the caret back. The letters drawn stay within the box at the lengths of
// a table, those the box once wrapped among them.
TEST_F(DemoMenuPicture, TheSaveBoxShowsEveryNameOnOneLine) {
    std::string name = "Corner by the left wall forty characters long and then more words typed on ";
    while (name.size() < 123) name += "and on ";
    name.resize(123);
    const size_t pictured[] = {1, 12, 34, 35, 36, 38, 40, 41, 42, 80, 123};
    open_the_menu();
    ASSERT_TRUE(room_->window_key(kKeyS, "s"));
    ASSERT_TRUE(room_->window_frames_until_logged("log():Save name asked: true", 100));
    // Shift and Backspace clear the offered name.
    ASSERT_TRUE(platform::inject_key(kKeyLeftShift, true));
    ASSERT_TRUE(room_->window_key(kKeyBackspace));
    ASSERT_TRUE(platform::inject_key(kKeyLeftShift, false));
    const StillFrameScriptDataItem* box = item("pause.name_box");
    const StillFrameScriptDataItem* line = item("pause.name_shown");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(line, nullptr);

    float one_line = 0.0f;
    const auto expect_one_line_in_the_box = [&](const std::string& what) {
        EXPECT_EQ(line->height, one_line) << what;
        EXPECT_GE(line->x, box->x) << what;
        EXPECT_LE(line->x + line->width, box->x + box->width) << what;
        EXPECT_LE(line->y + line->height, box->y + box->height) << what;
    };
    for (size_t length = 1; length <= name.size(); ++length) {
        const char typed[2] = {name[length - 1], 0};
        const int scan_code = typed[0] == ' ' ? kKeySpace : kKeyA + (typed[0] | 0x20) - 'a';
        ASSERT_TRUE(room_->window_key(scan_code, typed));
        const std::string what = "length " + std::to_string(length);
        if (length == 1) one_line = line->height;
        // The end of the name and the caret.
        const std::string& shown = line->text.text;
        const std::string end = name.substr(0, length) + "|";
        ASSERT_GE(shown.size(), 2u) << what;
        ASSERT_LE(shown.size(), end.size()) << what;
        EXPECT_EQ(shown, end.substr(end.size() - shown.size())) << what;
        expect_one_line_in_the_box(what);
        if (std::find(std::begin(pictured), std::end(pictured), length) == std::end(pictured)) continue;

        // The letters from the box's top to a line below it: all inside the box, one line high.
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        const PixelBox box_pixels = pixels_of(picture, *box);
        const PixelBox below = pixels_of(picture, box->x, box->y, box->width, box->height + 2 * one_line);
        const Picture::Box letters = matches(picture, below, letter);
        ASSERT_GT(letters.count, 5) << what;
        EXPECT_LT(letters.bottom, box_pixels.bottom) << what;
        EXPECT_LT(letters.right, box_pixels.right) << what;
        EXPECT_LE(letters.bottom - letters.top,
                  pixels_of(picture, *line).bottom - pixels_of(picture, *line).top)
            << what << ": letters from " << letters.top << " to " << letters.bottom;
    }
    EXPECT_LT(line->text.text.size(), name.size());

    ASSERT_TRUE(room_->window_key(kKeyHome));
    const std::string& shown = line->text.text;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown, ("|" + name).substr(0, shown.size()));
    expect_one_line_in_the_box("at the start");
}

// The label beside the pointer over the box reads on one line, inside its
// item, as often as the pointer comes back to the box.
TEST_F(DemoMenuPicture, TheBoxLabelStandsOnOneLine) {
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
    ASSERT_TRUE(room_->window_key(kKeyE));
    ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] shown", 20));
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(testing::Message() << "time " << time);
        ASSERT_TRUE(platform::inject_mouse_motion(100 * width / 1024, 100 * height / 768, 1, 1));
        room_->window_frames(3);
        ASSERT_EQ(item("screen.hint"), nullptr);
        ASSERT_TRUE(platform::inject_mouse_motion(480 * width / 1024, 500 * height / 768, 1, 1));
        room_->window_frames(3);
        const StillFrameScriptDataItem* hint = item("screen.hint");
        ASSERT_NE(hint, nullptr);
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        const Picture::Box label =
            matches(picture, pixels_of(picture, 0, 0, 1024, 768), near_rgb(0xFFFFEB, 40));
        ASSERT_GT(label.count, 20);
        const PixelBox box = pixels_of(picture, *hint);
        EXPECT_GE(label.left, box.left - 1);
        EXPECT_LE(label.right, box.right + 1);
        EXPECT_GE(label.top, box.top - 1);
        EXPECT_LE(label.bottom, box.bottom + 1);
        // One line of twelve letters is far wider than it is tall; two
        // would be about as tall as half their width.
        EXPECT_GT(label.right - label.left + 1, 4 * (label.bottom - label.top + 1))
            << label.left << ", " << label.top << " .. " << label.right << ", " << label.bottom;
    }
}

}  // namespace demo_menu_picture_test
