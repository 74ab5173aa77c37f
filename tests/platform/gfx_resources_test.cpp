/*
 * Exercises buffers, textures, cube textures, surfaces, shaders and vertex declarations made by
 * one device per test. Data is written through a lock and read back through another lock, the
 * stored bytes or read_pixel, which shows that offsets and pitches agree between the paths. Other
 * tests pin down the lock rules, such as bounds, nesting and block alignment, and the reference
 * counts that tie a surface to its texture. Locks are paired with unlocks because a surface
 * refuses a second lock while one is open.
 */
#include "platform/gfx/gfx_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/gfx_device_fixture.h"

using namespace platform;

class GfxResourcesTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        device_ = make_device();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use device_
        // without checking it.
        ASSERT_TRUE(device_);
    }

    GfxRef<GfxDevice> device_;
};

TEST_F(GfxResourcesTest, BufferBytesRoundTripThroughLocks) {
    GfxRef<VertexBuffer> buffer;
    ASSERT_EQ(kOk, device_->create_vertex_buffer(64, kUsageWriteOnly, 0, kPoolManaged, buffer));
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer, which is why all 64 bytes can be written.
    ASSERT_EQ(kOk, buffer->lock(0, 0, &data, 0));
    for (int i = 0; i < 64; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(i * 3);
    ASSERT_EQ(kOk, buffer->unlock());

    // A later partial lock sees the same bytes at its offset and writes in place.
    ASSERT_EQ(kOk, buffer->lock(16, 8, &data, kLockNoOverwrite));
    // Byte 16 was written as 16 * 3 = 48, so the returned pointer already includes the lock's
    // offset.
    EXPECT_EQ(48, static_cast<uint8_t*>(data)[0]);
    std::memset(data, 0xEE, 8);
    ASSERT_EQ(kOk, buffer->unlock());
    EXPECT_EQ(kLockNoOverwrite, buffer->last_lock_flags());

    std::vector<uint8_t> expected(64);
    // Only bytes 16 to 23 were overwritten by the partial lock. The largest other value is 63 * 3
    // = 189, which still fits a byte.
    for (int i = 0; i < 64; ++i) expected[i] = i >= 16 && i < 24 ? 0xEE : static_cast<uint8_t>(i * 3);
    EXPECT_EQ(expected, buffer->bytes());

    VertexBufferDesc desc;
    ASSERT_EQ(kOk, buffer->get_desc(desc));
    EXPECT_EQ(64u, desc.size);
    EXPECT_EQ(kPoolManaged, desc.pool);
    EXPECT_EQ(kUsageWriteOnly, desc.usage);
}

TEST_F(GfxResourcesTest, BufferLocksOutsideTheBufferAreRefused) {
    GfxRef<IndexBuffer> buffer;
    ASSERT_EQ(kOk, device_->create_index_buffer(20, kUsageWriteOnly, kFormatIndex16, kPoolDefault, buffer));
    struct Case {
        uint32_t offset;
        uint32_t size;
        Result expected;
    };
    // A lock may end exactly at byte 20 but not pass it: 12 + 8 = 20 is accepted and 12 + 9 = 21
    // is refused. An empty range at offset 20 is still inside, while offset 21 is outside even
    // with size 0.
    const Case cases[] = {
        {0, 20, kOk}, {20, 0, kOk}, {12, 8, kOk}, {12, 9, kErrInvalidCall}, {21, 0, kErrInvalidCall}};
    for (const Case& c : cases) {
        // Starting from a non-null value shows that a refused lock clears the pointer rather than
        // leaving it alone.
        void* data = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, buffer->lock(c.offset, c.size, &data, 0)) << c.offset << "+" << c.size;
        EXPECT_EQ(c.expected == kOk, data != nullptr);
        if (c.expected == kOk) buffer->unlock();
    }
    EXPECT_FALSE(buffer->locked());
    EXPECT_EQ(kErrInvalidCall, buffer->lock(0, 0, nullptr, 0));
}

TEST_F(GfxResourcesTest, BufferLocksNestAndEachNeedsItsUnlock) {
    GfxRef<VertexBuffer> buffer;
    ASSERT_EQ(kOk,
              device_->create_vertex_buffer(8, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, buffer));
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(kOk, buffer->lock(0, 0, &first, kLockDiscard));
    ASSERT_EQ(kOk, buffer->lock(4, 4, &second, kLockNoOverwrite));
    // Both locks point into the same memory, so the second lies 4 bytes after the first.
    EXPECT_EQ(static_cast<uint8_t*>(first) + 4, second);
    EXPECT_EQ(kOk, buffer->unlock());
    EXPECT_TRUE(buffer->locked());
    EXPECT_EQ(kOk, buffer->unlock());
    EXPECT_FALSE(buffer->locked());
    // Two locks were matched by two unlocks, so a third unlock has nothing left to close.
    EXPECT_EQ(kErrInvalidCall, buffer->unlock());
}

TEST_F(GfxResourcesTest, TextureLevelsHalveAndKeepTheirOwnBytes) {
    GfxRef<Texture> texture;
    // Asking for 0 levels makes the whole chain. The longer side decides its length: 64, 32, 16,
    // 8, 4, 2, 1 gives 7 levels, while the shorter side stops at 1.
    ASSERT_EQ(kOk, device_->create_texture(64, 16, 0, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    ASSERT_EQ(7u, texture->get_level_count());
    const uint32_t sizes[][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (uint32_t level = 0; level < 7; ++level) {
        SurfaceDesc desc;
        ASSERT_EQ(kOk, texture->get_level_desc(level, desc));
        EXPECT_EQ(sizes[level][0], desc.width) << level;
        EXPECT_EQ(sizes[level][1], desc.height) << level;
    }
    SurfaceDesc desc;
    EXPECT_EQ(kErrInvalidCall, texture->get_level_desc(7, desc));

    LockedRect locked;
    ASSERT_EQ(kOk, texture->lock_rect(2, locked, nullptr, 0));
    // Level 2 is 16 texels wide at 4 bytes each, so a row takes 64 bytes.
    EXPECT_EQ(64, locked.pitch);
    // The rectangle is left, top, right, bottom with the last two exclusive, so it covers row 2
    // alone.
    Rect row_two{0, 2, 16, 3};
    ASSERT_EQ(kOk, texture->unlock_rect(2));
    ASSERT_EQ(kOk, texture->lock_rect(2, locked, &row_two, 0));
    uint32_t value = 0x11223344;
    // The bits start at the locked rectangle, not at the level, so 5 * 4 bytes in is texel (5, 2)
    // of the level.
    std::memcpy(static_cast<uint8_t*>(locked.bits) + 5 * 4, &value, 4);
    ASSERT_EQ(kOk, texture->unlock_rect(2));

    GfxRef<Surface> surface;
    ASSERT_EQ(kOk, texture->get_surface_level(2, surface));
    EXPECT_EQ(0x11223344u, surface->read_pixel(5, 2));
    EXPECT_EQ(0u, texture->level(1)->read_pixel(5, 2));
    EXPECT_EQ(texture.get(), surface->container());
}

TEST_F(GfxResourcesTest, BlockFormatsLockWholeBlocks) {
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(16, 8, 1, 0, kFormatDXT1, kPoolManaged, texture));
    LockedRect locked;
    ASSERT_EQ(kOk, texture->lock_rect(0, locked, nullptr, 0));
    EXPECT_EQ(32, locked.pitch);  // four blocks of 8 bytes
    texture->unlock_rect(0);
    // 16x8 texels are 4x2 blocks, and 8 blocks of 8 bytes make 64.
    EXPECT_EQ(64u, texture->level(0)->bytes().size());
    // The left edge at 2 cuts through a block, and block formats can only be locked on multiples
    // of 4.
    Rect unaligned{2, 0, 6, 4};
    EXPECT_EQ(kErrInvalidCall, texture->lock_rect(0, locked, &unaligned, 0));
    Rect second_block_row{4, 4, 8, 8};
    ASSERT_EQ(kOk, texture->lock_rect(0, locked, &second_block_row, 0));
    // Texel (4, 4) begins block column 1 of block row 1: one pitch of 32 bytes plus one block of
    // 8.
    EXPECT_EQ(texture->level(0)->bytes().data() + 32 + 8, locked.bits);
    texture->unlock_rect(0);

    GfxRef<Texture> dxt5;
    ASSERT_EQ(kOk, device_->create_texture(16, 16, 1, 0, kFormatDXT5, kPoolManaged, dxt5));
    ASSERT_EQ(kOk, dxt5->lock_rect(0, locked, nullptr, 0));
    // DXT5 blocks take 16 bytes, so four of them make a row of 64.
    EXPECT_EQ(64, locked.pitch);
    dxt5->unlock_rect(0);
}

TEST_F(GfxResourcesTest, SurfaceLocksOnceAtATimeWithinItsBounds) {
    GfxRef<Surface> surface;
    ASSERT_EQ(kOk, device_->create_offscreen_plain_surface(8, 8, kFormatR5G6B5, kPoolSystemMem, surface));
    LockedRect locked;
    // The right edge of 9 is one past the 8 texel width.
    Rect outside{4, 4, 9, 8};
    EXPECT_EQ(kErrInvalidCall, surface->lock_rect(locked, &outside, 0));
    EXPECT_EQ(nullptr, locked.bits);
    ASSERT_EQ(kOk, surface->lock_rect(locked, nullptr, kLockReadOnly));
    EXPECT_EQ(16, locked.pitch);
    LockedRect again;
    EXPECT_EQ(kErrInvalidCall, surface->lock_rect(again, nullptr, 0));
    EXPECT_EQ(kOk, surface->unlock_rect());
    EXPECT_EQ(kErrInvalidCall, surface->unlock_rect());
}

TEST_F(GfxResourcesTest, SurfaceOfATextureKeepsTheTextureAlive) {
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk,
              device_->create_texture(4, 4, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, texture));
    GfxRef<Surface> surface;
    ASSERT_EQ(kOk, texture->get_surface_level(0, surface));
    // The surface holds a reference on its texture, so the count is 2. Resetting the texture
    // reference leaves 1, and the default-pool resource lives on until the surface goes as well.
    EXPECT_EQ(2u, texture->ref_count());
    EXPECT_EQ(1u, texture.reset());
    EXPECT_EQ(1u, device_->live_default_pool_resources());
    EXPECT_EQ(kResourceSurface, surface->resource_type());
    EXPECT_EQ(0u, surface.reset());
    EXPECT_EQ(0u, device_->live_default_pool_resources());
}

TEST_F(GfxResourcesTest, CubeFacesAreSeparateImages) {
    GfxRef<CubeTexture> cube;
    ASSERT_EQ(kOk, device_->create_cube_texture(8, 0, 0, kFormatA8R8G8B8, kPoolManaged, cube));
    ASSERT_EQ(4u, cube->get_level_count());
    LockedRect locked;
    ASSERT_EQ(kOk, cube->lock_rect(kCubeFaceNegativeY, 1, locked, nullptr, 0));
    // Four bytes are exactly one A8R8G8B8 texel, the first of the level.
    std::memset(locked.bits, 0x7F, 4);
    cube->unlock_rect(kCubeFaceNegativeY, 1);
    EXPECT_EQ(0x7F7F7F7Fu, cube->face_level(kCubeFaceNegativeY, 1)->read_pixel(0, 0));
    EXPECT_EQ(0u, cube->face_level(kCubeFacePositiveY, 1)->read_pixel(0, 0));
    GfxRef<Surface> face;
    ASSERT_EQ(kOk, cube->get_cube_map_surface(kCubeFaceNegativeY, 1, face));
    EXPECT_EQ(4u, face->width());
    // Six is one past the last face. The reference still holds the surface from the call before,
    // and the refused call must clear it.
    EXPECT_EQ(kErrInvalidCall, cube->get_cube_map_surface(CubeFace(6), 0, face));
    EXPECT_FALSE(face);
}

TEST_F(GfxResourcesTest, ShadersAndDeclarationsGiveBackWhatMadeThem) {
    const uint32_t bytecode[] = {vertex_shader_version(2, 0), 0x0000FFFF};
    GfxRef<VertexShader> shader;
    ASSERT_EQ(kOk, device_->create_vertex_shader(bytecode, sizeof(bytecode), shader));
    uint32_t size = 0;
    // A null buffer asks only for the size: two 32-bit words, so 8 bytes. The second call then
    // copies into a buffer of that size.
    ASSERT_EQ(kOk, shader->get_function(nullptr, &size));
    ASSERT_EQ(8u, size);
    uint32_t copy[2] = {};
    ASSERT_EQ(kOk, shader->get_function(copy, &size));
    EXPECT_EQ(bytecode[0], copy[0]);
    EXPECT_EQ(bytecode[1], copy[1]);
    EXPECT_EQ(vertex_shader_version(2, 0), shader->version());

    const VertexElement elements[] = {{0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
                                      {0, 12, kDeclTypeColor, kDeclMethodDefault, kDeclUsageColor, 0},
                                      VertexElement::end_element()};
    GfxRef<VertexDeclaration> declaration;
    ASSERT_EQ(kOk, device_->create_vertex_declaration(elements, declaration));
    uint32_t count = 0;
    ASSERT_EQ(kOk, declaration->get_declaration(nullptr, &count));
    // The end element is counted, so two real elements give 3.
    ASSERT_EQ(3u, count);
    VertexElement out[3];
    ASSERT_EQ(kOk, declaration->get_declaration(out, &count));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(elements[i], out[i]) << i;
    // Room for two elements is too little for three, and the call is refused rather than cut
    // short.
    count = 2;
    EXPECT_EQ(kErrInvalidCall, declaration->get_declaration(out, &count));
}
