/*
 * Checks the controls that let tests provoke gfx failures: a queued failure has a kind, a count, a
 * result and optionally a pool, and matching calls use it up. The queue lives in the shared
 * environment, so it is filled just before the calls it should hit. The last test dirties several
 * settings and checks that one reset brings them back.
 */
#include "platform/gfx/gfx_environment.h"

#include <gtest/gtest.h>

#include "support/gfx_device_fixture.h"

using namespace platform;

class GfxEnvironmentTest : public GfxDeviceTest {};

TEST_F(GfxEnvironmentTest, InjectedFailuresHitTheNextCreationsOfTheirKindAndPool) {
    GfxRef<GfxDevice> device = make_device();
    ASSERT_TRUE(device);
    // The count of 2 is spent only by default-pool vertex buffers. The first creation takes one,
    // the managed buffer and the index buffer take none, the next default-pool vertex buffer takes
    // the second, and the one after that succeeds.
    gfx_environment().fail_next(GfxFailKind::kVertexBuffer, 2, kErrOutOfVideoMemory, kPoolDefault);
    GfxRef<VertexBuffer> buffer;
    EXPECT_EQ(kErrOutOfVideoMemory, device->create_vertex_buffer(64, 0, 0, kPoolDefault, buffer));
    EXPECT_FALSE(buffer);
    // Another pool and another kind are not hit.
    EXPECT_EQ(kOk, device->create_vertex_buffer(64, 0, 0, kPoolManaged, buffer));
    GfxRef<IndexBuffer> indices;
    EXPECT_EQ(kOk, device->create_index_buffer(64, 0, kFormatIndex16, kPoolDefault, indices));
    EXPECT_EQ(kErrOutOfVideoMemory, device->create_vertex_buffer(64, 0, 0, kPoolDefault, buffer));
    EXPECT_EQ(kOk, device->create_vertex_buffer(64, 0, 0, kPoolDefault, buffer));

    // No pool is named here, and a system-memory texture is still hit.
    gfx_environment().fail_next(GfxFailKind::kTexture, 1, kOutOfMemory);
    GfxRef<Texture> texture;
    EXPECT_EQ(kOutOfMemory, device->create_texture(8, 8, 1, 0, kFormatA8R8G8B8, kPoolSystemMem, texture));
    EXPECT_EQ(kOk, device->create_texture(8, 8, 1, 0, kFormatA8R8G8B8, kPoolSystemMem, texture));

    gfx_environment().fail_next(GfxFailKind::kLock, 1, kErrWasStillDrawing);
    LockedRect locked;
    EXPECT_EQ(kErrWasStillDrawing, texture->lock_rect(0, locked, nullptr, 0));
    EXPECT_EQ(kOk, texture->lock_rect(0, locked, nullptr, 0));
    texture->unlock_rect(0);
}

TEST_F(GfxEnvironmentTest, InjectedDeviceFailureRefusesTheNextCreation) {
    GfxRef<GfxSystem> system = make_system();
    ASSERT_TRUE(system);
    // The failure waits in the environment and is met inside create_device, so the same arguments
    // succeed on the second try.
    gfx_environment().fail_next(GfxFailKind::kDevice, 1, kErrDeviceLost);
    PresentParameters params = windowed_parameters(16, 16);
    GfxRef<GfxDevice> device;
    EXPECT_EQ(kErrDeviceLost, system->create_device(0, kDeviceTypeHal, nullptr,
                                                    kCreateHardwareVertexProcessing, params, device));
    EXPECT_FALSE(device);
    EXPECT_EQ(nullptr, gfx_environment().last_device());
    EXPECT_EQ(kOk, system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params,
                                         device));
    EXPECT_EQ(device.get(), gfx_environment().last_device());
    // Dropping the only reference destroys the device, and last_device() must then answer null
    // instead of a stale pointer.
    device.reset();
    EXPECT_EQ(nullptr, gfx_environment().last_device());
}

TEST_F(GfxEnvironmentTest, InjectedResetFailureLeavesTheDeviceToBeResetAgain) {
    GfxRef<GfxDevice> device = make_device();
    ASSERT_TRUE(device);
    gfx_environment().fail_next(GfxFailKind::kReset, 1, kErrDriverInternalError);
    // The same parameters are used for both resets, so the injected failure is the only difference
    // between them. In between, the device reports that it still needs a reset.
    PresentParameters params = windowed_parameters(64, 32);
    EXPECT_EQ(kErrDriverInternalError, device->reset(params));
    EXPECT_EQ(kErrDeviceNotReset, device->test_cooperative_level());
    EXPECT_EQ(kOk, device->reset(params));
    EXPECT_EQ(kOk, device->test_cooperative_level());
}

TEST_F(GfxEnvironmentTest, ResetRestoresTheDefaults) {
    // Each setting is moved away from its default first, as otherwise the checks after reset()
    // would pass without it doing anything.
    gfx_environment().set_runtime_available(false);
    gfx_environment().set_video_memory_cap(1);
    gfx_environment().fail_next(GfxFailKind::kPixelShader, 3, kFail);
    gfx_environment().recorder().set_enabled(false);
    gfx_environment().adapters().clear();
    gfx_environment().reset();
    EXPECT_TRUE(gfx_environment().runtime_available());
    EXPECT_EQ(0u, gfx_environment().video_memory_cap());
    // Three pixel shader failures were queued above, so kOk shows that the queue was emptied too.
    EXPECT_EQ(kOk, gfx_environment().take_failure(GfxFailKind::kPixelShader, kAnyPool));
    EXPECT_TRUE(gfx_environment().recorder().enabled());
    ASSERT_EQ(1u, gfx_environment().adapters().size());
    EXPECT_EQ(512u, gfx_environment().adapters()[0].video_memory_mb);
}
