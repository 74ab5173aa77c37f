// The picture a save takes right after a load, before any frame is drawn:
// the room lit as it is a moment later, on the OpenGL device (headless, the
// software rasteriser).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/save/save_game.h"
#include "core/foundation/image_buffer.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_window_room.h"
#include "support/demo_room.h"

namespace demo_load_picture_test {

const char* const kSaveAndLoad =
    "function lp_save() log('Load picture saved: ', tostring(game:save('lp'))) end\n"
    "function lp_restore() log('Load picture restored: ', tostring(game:restore('lp'))) end\n"
    "function lp_enter(name) log('Load picture entered: ', tostring(game:load(name))) end\n"
    "function lp_picture() log('Load picture prepared: ', tostring(game:buildScreenShot())) end\n";

// What the picture shows: its mean level, and where the crates' lit wood lies.
struct Shot {
    double mean = 0;
    int wood = 0;
    double wood_x = 0;
    double wood_y = 0;
};

Shot measure(const ImageBuffer& image) {
    Shot shot;
    const int step = image.bytes_per_pixel();
    if (!image.pixels() || step < 3) return shot;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = image.pixels() + (static_cast<size_t>(y) * image.width() + x) * step;
            const int r = p[2], g = p[1], b = p[0];
            sum += (r + g + b) / 3.0;
            // The crate's lit wood is strongly coloured, redder than it is blue.
            if (r > 150 && std::max({r, g, b}) - std::min({r, g, b}) > 50 && r > b + 40) {
                ++shot.wood;
                shot.wood_x += x;
                shot.wood_y += y;
            }
        }
    }
    shot.mean = sum / (static_cast<double>(image.width()) * image.height());
    if (shot.wood > 0) {
        shot.wood_x /= shot.wood;
        shot.wood_y /= shot.wood;
    }
    return shot;
}

class DemoLoadPicture : public DemoWindowRoomTest {
protected:
    void SetUp() override {
        DemoInProcessTest::SetUp();
        start_in_window(kSaveAndLoad, "", 10, {"hall"});
    }
    // The call, with its arguments quoted, posted and run.
    static bool posted(const std::string& call, const char* logged) {
        const int32_t from = Logger::instance()->entry_count();
        if (!DemoRoom::run_lua(("sendEvent(" + call + ")").c_str())) return false;
        ScriptSystem::instance()->engine().process_events();
        return DemoRoom::log_count_containing(logged, from) == 1;
    }
    // The picture `game:buildScreenShot` prepares now, measured and let go.
    static Shot prepared() {
        if (!posted("'lp_picture'", "Load picture prepared: true")) return {};
        ImageBuffer& image = SaveGame::instance()->prepared_screenshot;
        const Shot shot = measure(image);
        image.release();
        return shot;
    }
};

// The picture of the moment saved, and the one taken at once after that save
// is loaded: as bright, with the crates' lit wood where it was (the camera
// placed by the load may stand a little aside).
TEST_F(DemoLoadPicture, APictureTakenAtOnceAfterALoadShowsTheRoomLit) {
    const Shot saved = prepared();
    ASSERT_TRUE(posted("'lp_save'", "Load picture saved: true"));
    ASSERT_TRUE(posted("'lp_restore'", "Load picture restored: true"));
    const Shot at_once = prepared();

    ASSERT_GT(saved.mean, 60.0);
    ASSERT_GT(saved.wood, 200);
    EXPECT_GT(at_once.mean, saved.mean * 0.9) << "the picture at once is dark";
    EXPECT_GT(at_once.wood, saved.wood * 3 / 4) << "the crates' wood is not lit at once";
    EXPECT_NEAR(at_once.wood_x, saved.wood_x, 8.0);
    EXPECT_NEAR(at_once.wood_y, saved.wood_y, 8.0);
}

// The room entered by `game:load`, as an autosave on entering it would see
// it: as bright at once as a moment later, its crates lit.
TEST_F(DemoLoadPicture, APictureTakenAtOnceAfterTheRoomIsEnteredShowsItLit) {
    ASSERT_TRUE(posted("'lp_enter', 'hall'", "Load picture entered: true"));
    room_->window_frames(5);
    ASSERT_TRUE(posted("'lp_enter', 'demo_room'", "Load picture entered: true"));
    const Shot at_once = prepared();
    room_->window_frames(30);
    const Shot later = prepared();

    ASSERT_GT(later.mean, 60.0);
    ASSERT_GT(later.wood, 200);
    EXPECT_GT(at_once.mean, later.mean * 0.9) << "the picture at once is dark";
    EXPECT_GT(at_once.wood, later.wood / 2) << "the crates' wood is not lit at once";
}

}  // namespace demo_load_picture_test
