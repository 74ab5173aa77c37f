#include "core/stillframe/still_frame_outline_walls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/render/device/render_device.h"
#include "core/stillframe/still_frame_physics_link.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/stillframe_settings.h"
#include "support/gfx_device_fixture.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/scoped_instance.h"
#include "support/texture_doubles.h"

namespace {

struct WallLine {
    float ax, az, bx, bz;
};

std::vector<WallLine> walls_of(const DynamicArray<OutlineWallPoint>& points) {
    std::vector<WallLine> walls;
    for (int32_t i = 0; i + 3 < points.count(); i += 4)
        walls.push_back({points[i].x, points[i].z, points[i + 1].x, points[i + 1].z});
    return walls;
}

// A one-byte mask with the solid block of columns 10..20, rows 5..8.
std::vector<uint8_t> block_mask(int32_t size, uint8_t solid = 255) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size * size), 0);
    for (int32_t r = 5; r <= 8; ++r)
        for (int32_t c = 10; c <= 20; ++c) pixels[static_cast<size_t>(r * size + c)] = solid;
    return pixels;
}

void expect_block_walls(const DynamicArray<uint32_t>& indices, const DynamicArray<OutlineWallPoint>& points) {
    const std::vector<WallLine> walls = walls_of(points);
    const WallLine expected[] = {
        {-22.5f, 27.5f, -12.5f, 27.5f},  // top
        {-12.5f, 24.5f, -22.5f, 24.5f},  // bottom
        {-22.5f, 24.5f, -22.5f, 27.5f},  // left
        {-12.5f, 27.5f, -12.5f, 24.5f},  // right
    };
    ASSERT_EQ(walls.size(), 4u);
    ASSERT_EQ(indices.count(), 24);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(walls[i].ax, expected[i].ax);
        EXPECT_FLOAT_EQ(walls[i].az, expected[i].az);
        EXPECT_FLOAT_EQ(walls[i].bx, expected[i].bx);
        EXPECT_FLOAT_EQ(walls[i].bz, expected[i].bz);
    }
    const float first[4][3] = {
        {-22.5f, 0, 27.5f}, {-12.5f, 0, 27.5f}, {-12.5f, 1024, 27.5f}, {-22.5f, 1024, 27.5f}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(points[i].x, first[i][0]);
        EXPECT_FLOAT_EQ(points[i].y, first[i][1]);
        EXPECT_FLOAT_EQ(points[i].z, first[i][2]);
    }
    const uint32_t triangles[] = {0, 1, 2, 3, 0, 2, 4, 5, 6, 7, 4, 6};
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(indices[i], triangles[i]);
}

TEST(OutlineWalls, ABlockGivesItsFourWalls) {
    const std::vector<uint8_t> pixels = block_mask(64);
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
    ASSERT_TRUE(build_outline_walls(indices, points, {pixels.data(), 64, 64, 1}, 64.0f, 64.0f, 1024.0f));
    expect_block_walls(indices, points);
}

TEST(OutlineWalls, MasksWithoutEdgesGiveNoWall) {
    const struct {
        const char* what;
        std::vector<uint8_t> pixels;
        int32_t width, height, bytes_per_pixel;
    } cases[] = {
        {"one pixel", {255}, 1, 1, 1},
        {"fourth byte 255 is negative", {1, 0, 0, 255, 1, 0, 0, 255, 1, 0, 0, 255, 1, 0, 0, 255}, 2, 2, 4},
        {"all empty", std::vector<uint8_t>(16 * 16 * 3, 0), 16, 16, 3},
        {"all solid", std::vector<uint8_t>(8 * 8, 9), 8, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DynamicArray<uint32_t> indices;
        DynamicArray<OutlineWallPoint> points;
        EXPECT_TRUE(build_outline_walls(
            indices, points, {c.pixels.data(), c.width, c.height, c.bytes_per_pixel}, 10.0f, 10.0f, 1.0f));
        EXPECT_EQ(points.count(), 0);
        EXPECT_EQ(indices.count(), 0);
    }
}

TEST(OutlineWalls, ASlopeGetsDiagonalWalls) {
    // A solid lower-left triangle: its hypotenuse is a rising edge.
    const int32_t size = 16;
    std::vector<uint8_t> pixels(size * size, 0);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c <= r; ++c) pixels[static_cast<size_t>(r * size + c)] = 1;
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
    ASSERT_TRUE(build_outline_walls(indices, points, {pixels.data(), size, size, 1}, 16.0f, 16.0f, 1.0f));
    bool diagonal = false;
    for (const WallLine& wall : walls_of(points))
        diagonal = diagonal || (wall.ax != wall.bx && wall.az != wall.bz);
    EXPECT_TRUE(diagonal);
    EXPECT_EQ(indices.count() * 4, points.count() * 6);
}

TEST(OutlineWalls, AnEmptyOrUnknownMaskIsRefused) {
    LogCapture log;
    const uint8_t pixel = 1;
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
    EXPECT_FALSE(build_outline_walls(indices, points, {&pixel, 0, 1, 1}, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(build_outline_walls(indices, points, {&pixel, 1, 1, 5}, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't build SF outline walls: empty mask (0x1)",
                                                     "Can't build SF outline walls: 5 bytes a pixel"}));
}

// A render device that says its device exists, without making one.
class WallsRenderDevice : public RenderDevice {
public:
    bool has_device() const override { return true; }
};

// A texture whose mask is a decoded picture (none while empty).
class MaskHandler : public FakeTextureHandler {
public:
    using FakeTextureHandler::FakeTextureHandler;
    ImageBuffer* get_mask_image() override { return image.pixels() ? &image : nullptr; }
    ImageBuffer image;
};

class BodyWallsTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        stillframe_settings().stillframe = StillFrameCoreSettings();
        item.width = 64.0f;
        item.height = 64.0f;
    }
    MaskHandler& add(const char* name) {
        auto handler = std::make_unique<MaskHandler>(name, device.get());
        MaskHandler* raw = handler.get();
        textures.manager.register_handler(std::move(handler));
        return *raw;
    }
    bool build(const char* image) {
        EXPECT_TRUE(item.physics.create_body("image", 0.0f, "default", image));
        return build_outline_walls(indices, points, *item.physics.body);
    }

    platform::GfxRef<platform::GfxDevice> device = make_device();
    LogCapture log;
    InstalledTextureManager textures{device.get()};
    WallsRenderDevice render_device;
    ScopedInstance<RenderDevice> installed_device{&render_device};
    StillFrameScriptDataItem item{"ground"};
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
};

TEST_F(BodyWallsTest, PngAndTgaMasksGiveTheSameWalls) {
    const std::vector<uint8_t> grey = block_mask(64, 200);
    const std::string png = encode_png(64, 64, kPngGrey, grey);
    std::string tga = tga_header(2, 64, 64, 24, 0x20);
    for (uint8_t value : grey) tga.append(3, static_cast<char>(value));
    const struct {
        const char* name;
        const std::string& bytes;
    } cases[] = {{"walls_png", png}, {"walls_tga", tga}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaskHandler& handler = add(c.name);
        ASSERT_TRUE(
            handler.image.load_from_memory(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), false));
        indices.free();
        points.free();
        ASSERT_TRUE(build(c.name));
        expect_block_walls(indices, points);
    }
}

TEST_F(BodyWallsTest, AnImageWithoutAMaskIsRefused) {
    add("plain");
    EXPECT_FALSE(build("plain"));
    EXPECT_TRUE(log.contains("Can't allocate SF physics image Mask [plain]"));
    EXPECT_EQ(points.count(), 0);
}

}  // namespace
