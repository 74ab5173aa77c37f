/*
 * Checks build_outline_walls, which turns the edges of a pixel mask into upright wall quads, four
 * points and six indices each. A hand-computed block, masks without edges, a slope and refused
 * masks pin down the basic rules. Noisy masks are then compared, value by value and in order, with
 * PlainWalls, a slow reference that scans the mask in eight passes. The fixture tests at the end
 * reach the same code through a physics body whose texture supplies the mask, and reuse the
 * block's expected walls.
 */
#include "core/stillframe/still_frame_outline_walls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/stillframe/still_frame_physics_link.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/stillframe_settings.h"
#include "support/gfx_device_fixture.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/texture_doubles.h"

namespace {

// The ground line of one wall, seen from above; the height is left out because both ends stand at
// y 0.
struct WallLine {
    float ax, az, bx, bz;
};

// Takes the first two of each four points, which are the wall's bottom corners. A trailing group
// of fewer than four points is dropped, so callers also check the counts.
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

// Holds only for block_mask on a 64 x 64 mask at one unit a pixel and a depth of 1024. A corner
// pixel maps to x = column - 32 - 0.5 and z = -(row - 32 - 0.5), so column 10, row 5 gives (-22.5,
// 27.5).
void expect_block_walls(const DynamicArray<uint32_t>& indices, const DynamicArray<OutlineWallPoint>& points) {
    const std::vector<WallLine> walls = walls_of(points);
    // The order matters: it is the order of the passes, and each line runs with the solid side on
    // its right when x points right and z up.
    const WallLine expected[] = {
        {-22.5f, 27.5f, -12.5f, 27.5f},  // top
        {-12.5f, 24.5f, -22.5f, 24.5f},  // bottom
        {-22.5f, 24.5f, -22.5f, 27.5f},  // left
        {-12.5f, 27.5f, -12.5f, 24.5f},  // right
    };
    // These stop the helper before the loops below index past the end; four walls need 4 x 6 = 24
    // indices.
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
    // Two triangles a wall, sharing the diagonal 0-2; the second wall repeats the pattern shifted
    // by its four points.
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

// A mask with no edge is valid input: the call succeeds and leaves both arrays empty. The solid
// cases also show that the picture's border counts as no edge, since pixels beyond it repeat the
// nearest one.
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
    // A wall is diagonal when its ends differ in both x and z; the triangle's straight sides lie
    // on the border and give none.
    for (const WallLine& wall : walls_of(points))
        diagonal = diagonal || (wall.ax != wall.bx && wall.az != wall.bz);
    EXPECT_TRUE(diagonal);
    // Six indices for every four points, cross-multiplied to avoid a division.
    EXPECT_EQ(indices.count() * 4, points.count() * 6);
}

TEST(OutlineWalls, AnEmptyOrUnknownMaskIsRefused) {
    LogCapture log;
    const uint8_t pixel = 1;
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
    EXPECT_FALSE(build_outline_walls(indices, points, {&pixel, 0, 1, 1}, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(build_outline_walls(indices, points, {&pixel, 1, 1, 5}, 1.0f, 1.0f, 1.0f));
    // Comparing the whole list checks that each refusal logs exactly one message, in call order.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't build SF outline walls: empty mask (0x1)",
                                                     "Can't build SF outline walls: 5 bytes a pixel"}));
}

// The walls as plainly as they can be had: every visit reads its clamped
// 3 x 3 neighbourhood straight from the mask and appends its wall at once.
class PlainWalls {
public:
    // The mask's pixels are only borrowed and must outlive this object. The scales are units a
    // pixel: a width of 300 over 50 columns gives 6.
    PlainWalls(const OutlineMask& mask, float item_width, float item_height, float depth)
        : mask_(mask),
          sx_(item_width / static_cast<float>(mask.width)),
          sy_(item_height / static_cast<float>(mask.height)),
          depth_(depth) {}

    void build(DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points) {
        indices_ = &indices;
        points_ = &points;
        const int32_t w = mask_.width, h = mask_.height;
        // Each pass has a pattern that opens a run and one that continues it, written as three
        // rows of three around the visited pixel: # is solid, . is empty, ? is either. Pass 0
        // opens where the pixel and its right neighbour are solid with nothing above them, which
        // is a top edge.
        const char* passes[8][2] = {{"?..?##???", "...###???"}, {"????##?..", "???###..."},
                                    {"???.#?.#?", ".#?.#?.#?"}, {"????#.?#.", "?#.?#.?#."},
                                    {"..#?#????", "..#.#?#??"}, {"??#?#.??.", "??#?#.#.."},
                                    {"#..?#????", "#..?#.??#"}, {"#??.#?.??", "#??.#?..#"}};
        // Tells whether the run's first pixel becomes the wall's first point. Scans always go one
        // way, so bottom and left edges, among others, must be swapped to keep the solid side on
        // the same hand and the triangles wound alike.
        const bool start_first[8] = {true, false, false, true, true, false, false, true};
        for (int32_t p = 0; p < 8; ++p) {
            start_ = passes[p][0];
            next_ = passes[p][1];
            start_first_ = start_first[p];
            open_ = false;
            if (p < 2) {
                // A run may not open in the last column and must close there. The clamped right
                // neighbour is the pixel itself, so the pattern could still match and the run
                // would spill into the next row.
                for (int32_t r = 0; r < h; ++r)
                    for (int32_t c = 0; c < w; ++c) visit(c, r, c < w - 1, c == w - 1);
            } else if (p < 4) {
                for (int32_t c = 0; c < w; ++c)
                    for (int32_t r = 0; r < h; ++r) visit(c, r, r < h - 1, r == h - 1);
            } else if (p < 6) {
                // Walks the diagonals up and to the right, starting down the left column and then
                // along the bottom row. For w 5 and h 4, d runs 0 to 7. At row 0 the clamped row
                // above equals the pixel's own, which contradicts the continuing pattern, so an
                // open run closes there.
                for (int32_t d = 0; (d < h ? 0 : d - h + 1) < w; ++d)
                    for (int32_t c = d < h ? 0 : d - h + 1, r = d < h ? d : h - 1; r >= 0 && c < w; ++c, --r)
                        visit(c, r, c != 0 && r != 0, r == h - 1 || c == w - 1);
            } else {
                // The mirror image: starts go down the right column, then leftwards along the
                // bottom row, and each walk climbs to the left. With w 5 and h 4, d 4 starts at
                // column 3, row 3.
                for (int32_t d = 0; (d < h ? w - 1 : w + h - d - 2) >= 0; ++d)
                    for (int32_t c = d < h ? w - 1 : w + h - d - 2, r = d < h ? d : h - 1; r >= 0 && c >= 0;
                         --c, --r)
                        visit(c, r, c != 0 && r != 0, r == h - 1 || c == w - 1);
            }
        }
    }

private:
    bool solid(int32_t c, int32_t r) const {
        // Clamping repeats the border pixels outwards, so the border itself never looks like an
        // edge.
        c = std::min(std::max(c, 0), mask_.width - 1);
        r = std::min(std::max(r, 0), mask_.height - 1);
        const int32_t b = mask_.bytes_per_pixel;
        const uint8_t* pixel = mask_.pixels + (static_cast<size_t>(r) * mask_.width + c) * b;
        // One- and two-byte pixels are judged by their first byte alone.
        int32_t value = pixel[0];
        if (b == 3) value = pixel[0] + pixel[1] * 256 + pixel[2] * 65536;
        if (b == 4) {
            // Four bytes are read as a signed number, low byte first, so a fourth byte of 128 or
            // more makes the pixel empty: 1, 0, 0, 255 becomes -16777215. Copying the bits avoids
            // converting an unsigned value that doesn't fit.
            uint32_t bits = pixel[0] + pixel[1] * 256u + pixel[2] * 65536u + pixel[3] * 16777216u;
            std::memcpy(&value, &bits, sizeof(value));
        }
        return value > 0;
    }

    bool matches(const char* rows, int32_t c, int32_t r) const {
        for (int32_t i = 0; i < 9; ++i) {
            if (rows[i] == '?') continue;
            if (solid(c + i % 3 - 1, r + i / 3 - 1) != (rows[i] == '#')) return false;
        }
        return true;
    }

    // One step of the scan. The opening pixel only records the start, and the pixel that ends a
    // run never opens another in the same pass.
    void visit(int32_t c, int32_t r, bool may_start, bool line_end) {
        if (!open_) {
            if (may_start && matches(start_, c, r)) {
                open_ = true;
                start_c_ = c;
                start_r_ = r;
            }
            return;
        }
        // The first pixel that fails to continue is still the wall's end: each pattern requires
        // the next pixel along the scan to be solid. In the block's top edge, column 20 fails
        // because column 21 is empty, and the wall ends at 20.
        if (matches(next_, c, r) && !line_end) return;
        open_ = false;
        if (start_first_)
            add_wall(start_c_, start_r_, c, r);
        else
            add_wall(c, r, start_c_, start_r_);
    }

    void add_wall(int32_t ac, int32_t ar, int32_t bc, int32_t br) {
        const float w = static_cast<float>(mask_.width), h = static_cast<float>(mask_.height);
        const auto x = [&](int32_t c) { return (static_cast<float>(c) - w / 2.0f - 0.5f) * sx_; };
        // Rows count downwards while z grows upwards, hence the minus sign.
        const auto z = [&](int32_t r) { return -(static_cast<float>(r) - h / 2.0f - 0.5f) * sy_; };
        // Read before the points are appended, so the indices stay right when the arrays already
        // hold something.
        const uint32_t first = static_cast<uint32_t>(points_->count());
        points_->append({x(ac), 0.0f, z(ar)});
        points_->append({x(bc), 0.0f, z(br)});
        points_->append({x(bc), depth_, z(br)});
        points_->append({x(ac), depth_, z(ar)});
        for (uint32_t index : {0u, 1u, 2u, 3u, 0u, 2u}) indices_->append(first + index);
    }

    OutlineMask mask_;
    float sx_, sy_, depth_;
    DynamicArray<uint32_t>* indices_ = nullptr;
    DynamicArray<OutlineWallPoint>* points_ = nullptr;
    const char* start_ = nullptr;
    const char* next_ = nullptr;
    bool start_first_ = false;
    bool open_ = false;
    int32_t start_c_ = 0, start_r_ = 0;
};

// Rings, a slope and noise of the given density (in 256ths) on a w x h mask of
// b bytes a pixel; a solid pixel's value spreads over all its bytes.
std::vector<uint8_t> varied_mask(int32_t w, int32_t h, int32_t b, uint32_t noise, uint32_t seed) {
    // A fixed seed gives the same mask on every run, because the generator's sequence is set by
    // the standard.
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * b, 0);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const int32_t dx = c - w / 3, dy = r - h / 2;
            // Bands by squared distance: 0 to 39 is solid, 40 to 119 empty, 120 to 159 solid
            // again, and so on.
            const bool ring = ((dx * dx + dy * dy) / 40) % 3 == 0;
            const bool slope = c * 2 < r && r < h - 3;
            const bool speck = (random() & 255u) < noise;
            // A speck flips the pixel: it punches holes in the shapes and adds dots outside them.
            // Only pixels where shape and speck differ are filled.
            if (!(ring || slope) == !speck) continue;
            uint8_t* pixel = &pixels[(static_cast<size_t>(r) * w + c) * b];
            // Bytes stay below 128 so that a four-byte value can't turn negative and read as
            // empty.
            for (int32_t i = 0; i < b; ++i) pixel[i] = static_cast<uint8_t>(random() & 127u);
            // Keeps the pixel solid even when all its random bytes come out zero.
            pixel[0] |= 1;
        }
    }
    return pixels;
}

TEST(OutlineWalls, VariedMasksGiveThePlainWallsInTheirOrder) {
    const struct {
        int32_t width, height, bytes_per_pixel;
        uint32_t noise;
    } cases[] = {
        {97, 61, 1, 0},  {61, 97, 2, 20}, {128, 128, 1, 128}, {40, 33, 3, 60},
        {33, 40, 4, 30}, {2, 50, 1, 90},  {50, 2, 1, 90},     {5, 4, 1, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " b" << c.bytes_per_pixel);
        const std::vector<uint8_t> pixels =
            varied_mask(c.width, c.height, c.bytes_per_pixel, c.noise, static_cast<uint32_t>(c.width));
        const OutlineMask mask{pixels.data(), c.width, c.height, c.bytes_per_pixel};
        DynamicArray<uint32_t> indices, plain_indices;
        DynamicArray<OutlineWallPoint> points, plain_points;
        // Walls already in the arrays stay first; the new ones index past them.
        for (DynamicArray<OutlineWallPoint>* list : {&points, &plain_points})
            list->append({1.0f, 2.0f, 3.0f});
        for (DynamicArray<uint32_t>* list : {&indices, &plain_indices}) list->append(7u);
        ASSERT_TRUE(build_outline_walls(indices, points, mask, 300.0f, 200.0f, 50.0f));
        PlainWalls(mask, 300.0f, 200.0f, 50.0f).build(plain_indices, plain_points);
        // Without a wall beyond the point put in beforehand, two empty results would agree and
        // prove nothing.
        EXPECT_GT(points.count(), 1);
        ASSERT_EQ(points.count(), plain_points.count());
        ASSERT_EQ(indices.count(), plain_indices.count());
        for (int32_t i = 0; i < points.count(); ++i) {
            // The floats must match exactly, so reordering the arithmetic in PlainWalls can break
            // this test by a rounding step.
            ASSERT_EQ(points[i].x, plain_points[i].x) << i;
            ASSERT_EQ(points[i].y, plain_points[i].y) << i;
            ASSERT_EQ(points[i].z, plain_points[i].z) << i;
        }
        for (int32_t i = 0; i < indices.count(); ++i) ASSERT_EQ(indices[i], plain_indices[i]) << i;
    }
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

// Members are destroyed in reverse order, so the item and the texture manager go before the device
// that the manager was given.
class BodyWallsTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        stillframe_settings().stillframe = StillFrameCoreSettings();
        // Matches the 64-pixel mask, so one pixel is one unit and expect_block_walls applies.
        item.width = 64.0f;
        item.height = 64.0f;
    }
    // The manager takes ownership; the returned reference lets a test fill the image afterwards.
    MaskHandler& add(const char* name) {
        auto handler = std::make_unique<MaskHandler>(name, device.get());
        MaskHandler* raw = handler.get();
        textures.manager.register_handler(std::move(handler));
        return *raw;
    }
    bool build(const char* image) {
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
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
    // Each grey value fills all three bytes of a 24-bit pixel, so the channel order makes no
    // difference.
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
        // Walls are appended, so the first picture's must go before the second is counted.
        indices.free();
        points.free();
        ASSERT_TRUE(build(c.name));
        expect_block_walls(indices, points);
    }
}

TEST_F(BodyWallsTest, AnImageWithoutAMaskIsRefused) {
    // The handler's image is never loaded, so get_mask_image returns null.
    add("plain");
    EXPECT_FALSE(build("plain"));
    EXPECT_TRUE(log.contains("Can't allocate SF physics image Mask [plain]"));
    EXPECT_EQ(points.count(), 0);
}

}  // namespace
