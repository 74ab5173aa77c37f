/*
 * Tests the values shared by all shaders: camera matrices, time and the blocks of camera vectors.
 * The fixture installs a camera source and a time system that the globals read when they are
 * reset, so a test changes the camera, mode or clock and resets again. A reset also passes the
 * view and projection to the render state cache, which hands them to the device at its next
 * commit. Without a camera the old values have to stay.
 */
#include "core/render/shaders/shader_globals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/render_view.h"
#include "support/gfx_device_fixture.h"
#include "support/shader_bytecode.h"

namespace {

// Every element tells its place: base + row * 4 + column, so element [1][2] of filled(100) is 106.
Matrix4 filled(float base) {
    Matrix4 m;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) m.m[row][column] = base + row * 4 + column;
    }
    return m;
}

// The world's answers, as the game core gives them: the camera's part of the
// view, none without a camera, and the mode.
class TestCameraSource : public RenderCameraSource {
public:
    RenderView current_view() override {
        RenderView view = camera ? *camera : RenderView();
        // Set from the pointer, whatever the camera's own flag says. The mode is given even
        // without a camera.
        view.has_camera = camera != nullptr;
        view.camera_mode = mode;
        return view;
    }

    const RenderView* camera = nullptr;
    int32_t mode = 0;
};

// A camera, a camera source and a time system installed for each test.
class ShaderGlobalsTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // Bases a hundred apart show which matrix a value came from as well as its place in it.
        camera.view_matrix = filled(100);
        camera.pose_matrix = filled(200);
        camera.projection_matrix = filled(300);
        camera.view_projection_matrix = filled(400);
        source.camera = &camera;
    }

    RenderView camera;
    TestCameraSource source;
    TimeSystem time_system;
    RenderStateCache cache;
    ShaderGlobals globals;

private:
    // Declared after the source and the time system, so these are removed first on destruction,
    // while the objects they point to still exist.
    ScopedInstance<RenderCameraSource> installed_source_{&source};
    ScopedInstance<TimeSystem> installed_time_{&time_system};
};

TEST_F(ShaderGlobalsTest, ResetCopiesTheCameraIntoTheGlobalsAndTheCache) {
    platform::GfxRef<platform::GfxDevice> device = make_device();
    ASSERT_TRUE(device);
    const std::string bytecode = ShaderBytecode(ShaderBytecode::kVertexShader3).bytes();
    platform::GfxRef<platform::VertexShader> shader;
    ASSERT_EQ(device->create_vertex_shader(bytecode.data(), static_cast<uint32_t>(bytecode.size()), shader),
              platform::kOk);
    cache.set_device(device.get());
    // A shader is set beforehand so that the reset can be seen to clear it.
    cache.set_vertex_shader(shader.get());

    globals.reset(cache);
    EXPECT_EQ(globals.view.m[1][2], 106.0f);
    // 215 is 200 + 15, the last element of the pose: the inverse view is taken from the camera's
    // pose rather than computed from the view.
    EXPECT_EQ(globals.inverse_view.m[3][3], 215.0f);
    EXPECT_EQ(globals.projection.m[0][0], 300.0f);
    EXPECT_EQ(globals.view_projection.m[2][1], 409.0f);
    EXPECT_EQ(cache.vertex_shader(), nullptr);

    cache.commit();
    platform::GfxMatrix view;
    platform::GfxMatrix projection;
    device->get_transform(platform::kTransformView, view);
    device->get_transform(platform::kTransformProjection, projection);
    EXPECT_EQ(view.m[1][2], 106.0f);
    EXPECT_EQ(projection.m[3][0], 312.0f);
}

TEST_F(ShaderGlobalsTest, StillframeModeAndNoCameraLeaveTheMatrices) {
    // In stillframe mode the camera isn't copied, so the view is still the identity it started as.
    source.mode = kCameraModeStillframe;
    globals.reset(cache);
    EXPECT_EQ(globals.view.m[1][2], 0.0f);
    EXPECT_EQ(globals.view.m[1][1], 1.0f);

    // While a camera stack plays the mode index is 12, which draws effects.
    source.mode = kCameraStackMode;
    globals.copy_camera_matrices();
    EXPECT_EQ(globals.view.m[1][2], 106.0f);

    source.camera = nullptr;
    // A copy made in spite of the missing camera would now show as 506.
    camera.view_matrix = filled(500);
    globals.copy_camera_matrices();
    EXPECT_EQ(globals.view.m[1][2], 106.0f);
}

TEST_F(ShaderGlobalsTest, TimeComesFromTheRealClockAndItsInverseStaysFinite) {
    time_system.real_clock.cyclic_time = 2.0;
    globals.reset(cache);
    EXPECT_FLOAT_EQ(globals.time, 2.0f);
    EXPECT_FLOAT_EQ(globals.time_squared, 4.0f);
    EXPECT_FLOAT_EQ(globals.inverse_time, 0.5f);

    // Before the clock's first step, and at every wrap, the time is 0.
    time_system.real_clock.cyclic_time = 0.0;
    globals.reset(cache);
    EXPECT_EQ(globals.time, 0.0f);
    // The inverse of 0 is given as 0, since a division would put infinity into the shaders.
    EXPECT_EQ(globals.inverse_time, 0.0f);

    // Testing for 0 alone isn't enough: 1e-45 becomes the smallest float above 0, and its inverse
    // is too large for a float.
    globals.set_time(1e-45f);
    EXPECT_TRUE(std::isfinite(globals.inverse_time));
}

TEST_F(ShaderGlobalsTest, CameraBlocksComeFromTheViewAndThePoseZAxis) {
    camera.pose.z_axis = {3.0f, 7.0f, 4.0f};
    globals.reset(cache);
    // The first two view rows without their fourth column, packed with no gap, which is why 104
    // follows 102.
    const float axis[12] = {100, 101, 102, 104, 105, 106, 0, 0, 0, 0, 0, 0};
    const float reference[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    // Only the horizontal part of the z axis counts. (3, 4) has length 5, so the perpendicular is
    // (-4/5, 0, 3/5), followed by the up vector (0, 1, 0).
    const float perpendicular[12] = {-0.8f, 0, 0.6f, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(globals.camera_axis_block[i], axis[i]) << i;
        EXPECT_FLOAT_EQ(globals.reference_block[i], reference[i]) << i;
        EXPECT_FLOAT_EQ(globals.perpendicular_block[i], perpendicular[i]) << i;
    }

    // Looking straight up or down there is no horizontal perpendicular.
    camera.pose.z_axis = {0.0f, -1.0f, 0.0f};
    globals.reset(cache);
    // With a horizontal length of 0 the division is left out and the vector is zero, not NaN. The
    // up vector stays.
    EXPECT_EQ(globals.perpendicular_block[0], 0.0f);
    EXPECT_EQ(globals.perpendicular_block[2], 0.0f);
    EXPECT_EQ(globals.perpendicular_block[4], 1.0f);
}

TEST_F(ShaderGlobalsTest, WithoutACameraTheBlocksStay) {
    // A reset with a camera writes 0 here, so the 9 survives only if the block is left alone.
    globals.perpendicular_block[7] = 9.0f;
    source.camera = nullptr;
    globals.reset(cache);
    EXPECT_EQ(globals.perpendicular_block[7], 9.0f);
    EXPECT_EQ(globals.reference_block[0], 0.0f);
}

}  // namespace
