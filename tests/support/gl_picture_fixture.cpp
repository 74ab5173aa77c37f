// The fixture's half of the picture harness: apart from the picture, so that
// a program that only reads pictures needs no shader package writer.
#include <cstdlib>
#include <string>

#include "core/render/device/render_device.h"
#include "core/render/frame/render_view.h"
#include "core/render/shaders/shader_globals.h"
#include "shader_package/shader_package.h"
#include "support/gl_picture.h"

// The package is written to the engine folder, and that folder set as the executable's, before
// init_device_objects, so that the shaders can be expected to be loaded right after it.
void GlPictureTest::SetUp() {
    RenderCoreTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before the core is used.
    ASSERT_FALSE(HasFatalFailure());
    installed_paths_.emplace(&paths_);
    paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
    std::string package;
    std::string error;
    ASSERT_TRUE(demo_shader_package_bytes(complete_shader_package_keys(), package, error)) << error;
    write_file("shaders.0050", package);
    ASSERT_TRUE(core().init_device_objects());
    ASSERT_TRUE(shaders().loaded());
    ASSERT_TRUE(core().allocate_render_objects());
}

void GlPictureTest::TearDown() {
    // The state cache belongs to the core, so it is cleared and committed before the base fixture
    // is torn down.
    core().state_cache().clear_streams();
    core().state_cache().commit();
    installed_paths_.reset();
    RenderCoreTest::TearDown();
}

// The same matrices go to the frame's cameras and to the shader globals, so that both describe one
// camera. The view is stored unchanged as its own inverse, so pass only a camera for which that
// holds, as it does for side_camera's identity.
void GlPictureTest::set_camera(const PictureCamera& camera) {
    RenderView& view = cameras.camera;
    cameras.has_camera = true;
    view.has_camera = true;
    view.view_matrix = camera.view;
    view.pose_matrix = camera.view;  // the identity is its own inverse
    view.projection_matrix = camera.projection;
    matrix4_multiply(view.view_projection_matrix, camera.projection, camera.view);
    ShaderGlobals& globals = shaders().globals();
    globals.view = camera.view;
    globals.inverse_view = view.pose_matrix;
    globals.projection = camera.projection;
    globals.view_projection = view.view_projection_matrix;
}

Picture GlPictureTest::draw_frame(uint32_t clear_color, const std::function<void()>& draw) {
    platform::GfxDevice* gfx = device().device();
    if (!gfx) {
        ADD_FAILURE() << "no device";
        return {};
    }
    EXPECT_EQ(platform::kOk, gfx->begin_scene());
    EXPECT_EQ(platform::kOk,
              gfx->clear(0, nullptr, platform::kClearTarget | platform::kClearZBuffer, clear_color, 1.0f, 0));
    draw();
    // Commits state the draw left pending while the scene is still open.
    core().state_cache().commit();
    EXPECT_EQ(platform::kOk, gfx->end_scene());
    platform::GfxRef<platform::Surface> target;
    EXPECT_EQ(platform::kOk, gfx->get_render_target(0, target));
    if (!target) return {};
    Picture picture = Picture::read(*gfx, *target);
    if (const char* folder = std::getenv("GAME_PICTURE_DUMP")) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(folder) + "/" + test->test_suite_name() + "." + test->name() +
                                 "_" + std::to_string(frames_drawn_) + ".ppm";
        EXPECT_TRUE(picture.write_ppm(name)) << name;
    }
    // Counts frames read back even when none is dumped. Google Test builds a new fixture for each
    // test, so numbering starts at 0 in each.
    ++frames_drawn_;
    return picture;
}
