/*
 * Tests that rain heights survive the trip from traced texels to a rain grid, and that a whole
 * grid build reports its outcomes as expected. The first tests need no device: shape sizes a
 * tracer, paint then fills its segment images from a height function, and the tracer or
 * RainGrid::import reads them back, so shape has to run before paint. The fixture tests run
 * generate_rain_grid instead, with FieldPainter standing in for the drawn occluders by writing
 * texels straight into the target surface. Both routes share encode, the counterpart of
 * RainTracer::decode. The builds are judged by the logged lines, the files left on disk and the
 * ground areas the painter noted.
 */
#include "core/scene/rain_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "shader_package/shader_package.h"
#include "support/render_core_fixture.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// The four bytes a traced texel holds for a height over the base.
struct Texel {
    // Blue comes first because the fields follow the byte order in the image, the order in which
    // decode takes its bytes.
    uint8_t b = 0, g = 0, r = 0, a = 0;
};

// Rounds to thousandths and splits them into base-255 digits, lowest in b: 65.545 gives 65545 = 1
// * 65025 + 2 * 255 + 10, so r = 1, g = 2, b = 10. The height must not lie below the base, as
// negative remainders would wrap in the byte casts, and must stay under 16646.4 so that r fits a
// byte. A height equal to the base gives three zero digits, which decode takes for a miss.
Texel encode(float height_over_base) {
    const int32_t n = static_cast<int32_t>(std::lround(height_over_base * 1000.0));
    return {static_cast<uint8_t>(n % 255), static_cast<uint8_t>(n / 255 % 255),
            static_cast<uint8_t>(n / 65025), 255};
}

// World heights by position; nothing for a miss.
using HeightField = std::function<bool(float x, float z, float& height)>;

// Fills each segment image the tracer would have read back from the field,
// texel centres sampled.
void paint(RainTracer& tracer, const HeightField& field) {
    // Clearing first drops the images of an earlier call, so the resize leaves nothing but null
    // pointers to fill.
    tracer.segments.clear();
    tracer.segments.resize(static_cast<size_t>(tracer.segments_x * tracer.segments_z));
    for (int32_t j = 0; j < tracer.segments_z; ++j) {
        for (int32_t i = 0; i < tracer.segments_x; ++i) {
            auto image = std::make_unique<ImageBuffer>();
            // The height goes before the width. A failed ASSERT returns from paint alone; the
            // calling test carries on.
            ASSERT_TRUE(image->set_size(true, tracer.segment_h, tracer.segment_w));
            for (int32_t v = 0; v < tracer.segment_h; ++v) {
                for (int32_t u = 0; u < tracer.segment_w; ++u) {
                    // Turns a texel index back into a world position, with half a texel added to
                    // reach the centre. For a 10 unit area traced with 16 texels, scale_x is 1.6
                    // and texel 0 is sampled 0.3125 units in from the origin.
                    const float x = tracer.origin.x + (i * tracer.segment_w + u + 0.5f) / tracer.scale_x;
                    const float z = tracer.origin.z + (j * tracer.segment_h + v + 0.5f) / tracer.scale_z;
                    float h = 0.0f;
                    // A missed texel keeps the content set_size gave it, and the import tests
                    // count on that content decoding as a miss.
                    if (!field(x, z, h)) continue;
                    const Texel t = encode(h - tracer.base);
                    // Rows are stepped by row_size and texels by 4 bytes, with v = 0 at the lowest
                    // z.
                    uint8_t* p = image->pixels() + v * image->row_size() + u * 4;
                    p[0] = t.b, p[1] = t.g, p[2] = t.r, p[3] = t.a;
                }
            }
            // Segments are stored row by row with i running fastest; height_at finds them by the
            // same order.
            tracer.segments[static_cast<size_t>(j * tracer.segments_x + i)] = std::move(image);
        }
    }
}

// A tracer over a min..max area as the build sets it up, without a target.
void shape(RainTracer& tracer, int32_t samples, const Vector3& min, const Vector3& max, float base) {
    // The area grows to whole 10 unit cells: a width of 95 becomes 100, while 40 stays 40.
    const float width = std::ceil((max.x - min.x) / 10.0f) * 10.0f;
    const float depth = std::ceil((max.z - min.z) / 10.0f) * 10.0f;
    tracer.map_w = rain_map_side(samples, width);
    tracer.map_h = rain_map_side(samples, depth);
    // A map no wider than the limit becomes a single segment. A wider one is cut into equal parts,
    // and the divisions below have no remainder as long as both sides are powers of two.
    tracer.segment_w = std::min(tracer.map_w, RainTracer::kMaxSegmentSide);
    tracer.segment_h = std::min(tracer.map_h, RainTracer::kMaxSegmentSide);
    tracer.segments_x = tracer.map_w / tracer.segment_w;
    tracer.segments_z = tracer.map_h / tracer.segment_h;
    // The widened area stays centred on the given one, so the extra ground is shared by both
    // sides: 0..95 widened to 100 starts at 47.5 - 50 = -2.5.
    tracer.origin = {(min.x + max.x) / 2 - width / 2, 0, (min.z + max.z) / 2 - depth / 2};
    // The scale comes from the rounded-up map side, not from the samples asked for: 4 samples a
    // unit over 100 units give 512 texels and 5.12 texels a unit. The area needs some width and
    // some depth, since both are divisors here.
    tracer.scale_x = tracer.map_w / width;
    tracer.scale_z = tracer.map_h / depth;
    tracer.base = base;
}

// The digits alone decide the result: the first case has alpha 0 and still decodes to a height,
// while zero digits with alpha 255 are a miss. The miss value is absolute, so the base of 5 is not
// added to it.
TEST(RainTracer, TexelDigitsDecodeAsThousandthsOverTheBase) {
    struct Case {
        Texel texel;
        float want;
    } cases[] = {
        {{10, 2, 1, 0}, 5.0f + 65.545f},  // base-255 digits: B + 255 G + 65025 R
        {{1, 0, 0, 255}, 5.0f + 0.001f},  //
        {{0, 0, 0, 255}, -1000.0f},       // a hit mark alone is still a miss
        {{0, 0, 1, 0}, 5.0f + 65.025f},  {{0, 1, 0, 0}, 5.0f + 0.255f},
    };
    for (const Case& c : cases) {
        const uint8_t bytes[4] = {c.texel.b, c.texel.g, c.texel.r, c.texel.a};
        EXPECT_NEAR(RainTracer::decode(bytes, 5.0f), c.want, 1e-3f)
            << int(c.texel.b) << " " << int(c.texel.g);
    }
}

// The side is the product of samples and units, rounded down and then raised to the next power of
// two, with 1 as the least: 12 * 1000 = 12000 gives 16384. Rounding 1.8 up instead would give 2 in
// the fourth case.
TEST(RainTracer, MapSideIsThePowerOfTwoCoveringTheSamples) {
    struct Case {
        int32_t samples;
        float units;
        int32_t side;
    } cases[] = {
        {4, 100.0f, 512},  // 400 texels
        {4, 40.0f, 256},   // 160
        {1, 10.0f, 16},    //
        {2, 0.9f, 1},      // floor(1.8) = 1
        {1, 0.0f, 1},      //
        {12, 1000.0f, 16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rain_map_side(c.samples, c.units), c.side) << c.samples << " " << c.units;
}

TEST(RainTracer, HeightsOutsideTheMapOrInMissingSegmentsAreMisses) {
    RainTracer tracer;
    shape(tracer, 1, {0, 0, 0}, {10, 0, 10}, 0.0f);
    // The comma expression stores the height first and then yields true, which marks a hit.
    paint(tracer, [](float, float, float& h) { return h = 2.0f, true; });
    EXPECT_NEAR(tracer.height_at(0.0f, 0.0f), 2.0f, 1e-6f);
    // With 16 texels over 10 units, 9.99 * 1.6 = 15.98 still falls in the last texel, 15.
    EXPECT_NEAR(tracer.height_at(9.99f, 9.99f), 2.0f, 1e-6f);
    // -0.01 * 1.6 = -0.016, which truncation would turn into column 0, a painted texel of height
    // 2.
    EXPECT_EQ(tracer.height_at(-0.01f, 5.0f), RainTracer::kMissHeight);  // floor, not truncation
    // The far edge is outside: 10 * 1.6 = 16, one past the last row.
    EXPECT_EQ(tracer.height_at(5.0f, 10.0f), RainTracer::kMissHeight);
    // A null segment pointer has to be tolerated by the lookup, which otherwise would find a valid
    // texel position here.
    tracer.segments[0].reset();
    EXPECT_EQ(tracer.height_at(5.0f, 5.0f), RainTracer::kMissHeight);
}

TEST(RainGridImport, AreaOfNinetyFiveByFortyBecomesTenByFourCells) {
    RainTracer tracer;
    const Vector3 min{0, -3, 0};
    const Vector3 max{95, 7, 40};
    shape(tracer, 4, min, max, -13.0f);
    EXPECT_EQ(tracer.map_w, 512);
    EXPECT_FLOAT_EQ(tracer.scale_x, 5.12f);
    EXPECT_EQ(tracer.segments_x, 1);
    paint(tracer, [](float, float, float&) { return false; });

    RainGrid grid;
    // The maximum comes first and the minimum third. Both are Vector3, so swapping them would
    // compile unnoticed.
    ASSERT_TRUE(grid.import(max, 4, min, tracer));
    EXPECT_EQ(grid.cells_x, 10);
    EXPECT_EQ(grid.cells_z, 4);
    EXPECT_EQ(grid.samples_per_unit, 4);
    // The grid starts where the widened trace area does along x and z, but takes its y from the
    // minimum of the box, not from the trace base of -13.
    EXPECT_FLOAT_EQ(grid.origin.x, -2.5f);
    EXPECT_FLOAT_EQ(grid.origin.y, -3.0f);
    EXPECT_FLOAT_EQ(grid.origin.z, 0.0f);
    // 10 * 4 cells of 10 * 10 sub-cells each. The table has its full size even though nothing was
    // hit, while the heights below take no room at all.
    EXPECT_EQ(grid.subcell_blocks.count(), 4000);
    EXPECT_EQ(grid.heights.count(), 0);
    for (int32_t c = 0; c < grid.cell_count(); ++c) {
        // -1 marks a cell that has no blocks; 0 would name the first block.
        EXPECT_EQ(grid.first_block[c], -1);
        EXPECT_EQ(grid.sample_count[c], 0);
    }
}

// One cell, R = 2, 3.2 texels a unit: sub-cell (k, l) = (2, 3) is hit with a
// height that tells the sample's half along x and z; sub-cell (5, 0) is hit
// once, above the 16-bit range. The regions are drawn so that each sample's
// texel centre falls inside them.
TEST(RainGridImport, HitSubcellsGetBlocksInColumnOrderWithClampedSamples) {
    RainTracer tracer;
    const Vector3 min{0, 0, 0};
    const Vector3 max{10, 0, 10};
    shape(tracer, 2, min, max, 0.0f);
    paint(tracer, [](float x, float z, float& h) {
        // The bounds follow the texel centres, not the sample positions. A sample at x = 2.0 lands
        // in texel 6, centre 2.03, and one at 2.5 in texel 8, centre 2.66. At z = 3.0 it lands in
        // texel 9, whose centre 2.97 lies below 3, so the region has to start at 2.9. It ends
        // before 3.9 because z = 4.0 lands in texel 12, centre 3.906.
        if (x >= 2.0f && x < 2.9f && z >= 2.9f && z < 3.9f) {
            // Gives the four samples the heights 1, 1.5, 1.25 and 1.75, so a swap of x and z in
            // the block would show up as 48 and 40 trading places.
            h = 1.0f + (x >= 2.5f ? 0.5f : 0.0f) + (z >= 3.25f ? 0.25f : 0.0f);
            return true;
        }
        // Just one sample of this sub-cell is hit: x = 5.0 and z = 0 read centres 5.16 and 0.16,
        // while the next samples read 5.47 and 0.47, outside the region.
        if (x >= 5.0f && x < 5.3f && z < 0.3f) return h = 1500.0f, true;
        return false;
    });

    RainGrid grid;
    ASSERT_TRUE(grid.import(max, 2, min, tracer));
    ASSERT_EQ(grid.cell_count(), 1);
    EXPECT_EQ(grid.first_block[0], 0);
    // Counts hit samples, not stored ones: four in the first sub-cell and one in the second,
    // although the two blocks hold eight values.
    EXPECT_EQ(grid.sample_count[0], 5);
    // Column k runs outside row l: (2, 3) is met before (5, 0).
    EXPECT_EQ(grid.subcell_blocks[3 * 10 + 2], 1);
    // The index is l * 10 + k, and the entry is the block number plus one. Block 1, whose heights
    // begin at index 4, is stored as 2, which leaves 0 free to mean a sub-cell without a block.
    EXPECT_EQ(grid.subcell_blocks[0 * 10 + 5], 2);
    EXPECT_EQ(grid.subcell_blocks[0], 0);
    // Two blocks of R * R = 4 heights.
    ASSERT_EQ(grid.heights.count(), 8);
    // Block 0: index d * R + m, m along x, d along z, 1/32 units.
    EXPECT_EQ(grid.heights[0], 32);
    EXPECT_EQ(grid.heights[1], 48);
    EXPECT_EQ(grid.heights[2], 40);
    EXPECT_EQ(grid.heights[3], 56);
    // Block 1: 1500 units clamp to the top of the range; the misses stay misses.
    EXPECT_EQ(grid.heights[4], 32767);
    EXPECT_EQ(grid.heights[5], RainGrid::kMissHeight);
    EXPECT_EQ(grid.heights[7], RainGrid::kMissHeight);
}

// 0 and 13 are the nearest values outside the accepted 1 to 12. The tracer itself is sized and
// painted, so the sample count is what gets refused.
TEST(RainGridImport, RefusesSampleCountsTheIndexBufferCannotReach) {
    RainTracer tracer;
    shape(tracer, 1, {0, 0, 0}, {10, 0, 10}, 0.0f);
    paint(tracer, [](float, float, float&) { return false; });
    RainGrid grid;
    for (int32_t samples : {0, 13})
        EXPECT_FALSE(grid.import({10, 0, 10}, samples, {0, 0, 0}, tracer)) << samples;
}

// Model boxes by object; every other object is no model.
class BoundsServices : public SceneServices {
public:
    // An unknown object returns false and leaves min and max untouched.
    bool model_bounds(GameObject& model, Vector3& min, Vector3& max) override {
        auto found = boxes.find(&model);
        if (found == boxes.end()) return false;
        min = found->second.first;
        max = found->second.second;
        return true;
    }
    // The keys serve as addresses for the lookup and are never dereferenced here. Assigning to an
    // existing key replaces the box.
    std::map<const GameObject*, std::pair<Vector3, Vector3>> boxes;
};

// Without models the box is inverted, with min at 10000 and max at -10000, so that the first real
// box replaces both ends. The crate and the barrel then join to x -1..4, y -1..2 and z -5..4; the
// lamp has no box and must not change the result.
TEST(SceneModelBounds, ModelBoxesWidenFromTheEmptyBox) {
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    BoundsServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    Scene scene("room");
    Vector3 min, max;
    scene.get_models_bounds(min, max);
    EXPECT_EQ(min.x, 10000.0f);
    EXPECT_EQ(max.y, -10000.0f);

    TestObject crate("crate"), barrel("barrel"), lamp("lamp", kObjectLight);
    services.boxes[&crate] = {{-1, 0, 2}, {1, 2, 4}};
    services.boxes[&barrel] = {{3, -1, -5}, {4, 1, -4}};
    for (GameObject* object : std::vector<GameObject*>{&crate, &barrel, &lamp})
        scene.models.append(ObjectHandle(object));
    scene.get_models_bounds(min, max);
    EXPECT_EQ((std::vector<float>{min.x, min.y, min.z, max.x, max.y, max.z}),
              (std::vector<float>{-1, -1, -5, 4, 2, 4}));
    // The scene is declared before the objects and is destroyed after them, so its handles are
    // dropped while the objects still exist.
    scene.models.free();
}

// Paints the rain-map target from a height field whenever the occluders are
// drawn, and notes the ground areas it was asked for.
class FieldPainter : public ObjectContext {
public:
    void update(const Matrix4x3&) override {}
    bool target_pass(float, float, float) override {
        // The target is looked up by name on each pass, and its current area tells which segment
        // is being drawn.
        auto* view = dynamic_cast<ProcTopView*>(
            DXTextureManager::instance()->get_handler("procrainmap", DXTextureManager::kKindAnyFile, false));
        if (!view || !view->color_surface()) return false;
        // Noted before painting, so a pass counts even when no field is set. Tests read an empty
        // list as proof that the build stopped before tracing.
        areas.push_back({view->area_x, view->area_z, view->area_width, view->area_height});
        platform::Surface& surface = *view->color_surface();
        const uint32_t width = surface.width();
        const uint32_t height = surface.height();
        for (uint32_t v = 0; v < height; ++v) {
            for (uint32_t u = 0; u < width; ++u) {
                // area_x is the centre of the area, so half the width is taken off first. For the
                // 100 unit area around 47.5 with 512 texels, column 0 is sampled at -2.5 + 0.098 =
                // -2.402.
                const float x = view->area_x - view->area_width / 2 + (u + 0.5f) * view->area_width / width;
                const float z =
                    view->area_z - view->area_height / 2 + (v + 0.5f) * view->area_height / height;
                float h = 0.0f;
                // Calling an empty std::function would throw. Without a field the surface is left
                // as it was found, which the empty-segment test uses.
                if (!field || !field(x, z, h)) continue;
                const Texel t = encode(h - base);
                // Steps by the surface's pitch rather than width * 4, so the texels land correctly
                // in a padded surface too.
                uint8_t* p = surface.bytes().data() + v * surface.pitch() + u * 4;
                p[0] = t.b, p[1] = t.g, p[2] = t.r, p[3] = t.a;
            }
        }
        return true;
    }

    HeightField field;
    // Has to equal the trace's own base for decoded heights to come out right. Tests that care
    // only about hit or miss leave it at 0.
    float base = 0.0f;
    std::vector<std::vector<float>> areas;
};

class RainGenerationTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        paths.set(GamePaths::kAppDataFolder, engine_path("data").c_str());
        paths.set(GamePaths::kLocalFolderName, "Game");
        paths.set(30, engine_path("game").c_str());
        auto made = std::make_unique<FieldPainter>();
        // A plain pointer is kept because the move on the next line empties the unique_ptr. It
        // does not own the painter and is good only while the context lives.
        painter = made.get();
        std::unique_ptr<ObjectContext> owned = std::move(made);
        link = std::make_unique<RenderObjectLink>(core().registry(), nullptr);
        ASSERT_TRUE(link->create(owned));
        map.header.samples_per_unit = 4;
        crate_box(crate, {0, 0, 0}, {95, 6, 40});
        scene.models.append(ObjectHandle(&crate));
    }
    // The link was made with the core's registry, so it is released before the base fixture tears
    // down.
    void TearDown() override {
        scene.models.free();
        link->release();
        RenderCoreTest::TearDown();
    }

    // A second call for the same object replaces its box, which is how the wide-map test stretches
    // the crate.
    void crate_box(GameObject& object, const Vector3& min, const Vector3& max) {
        services.boxes[&object] = {min, max};
    }
    // The debug image of segment (i, j), as a file under the per-user log folder.
    std::string image_name(int32_t i, int32_t j) const {
        return "data/Bellcrane/Game/.log/RainMap/rain" + std::to_string(i) + "_" + std::to_string(j) + ".tga";
    }
    std::string raindata_name() const { return "game/.text/setup/rain/room.raindata"; }
    // rfind with position 0 can match only at the very start, so this is a prefix test that keeps
    // the log order.
    Texts logged_with(const std::string& start) const {
        Texts found;
        for (const std::string& text : logged())
            if (text.rfind(start, 0) == 0) found.push_back(text);
        return found;
    }
    // Compares whole lines, unlike logged_with.
    bool logged_text(const std::string& text) const {
        for (const std::string& line : logged())
            if (line == text) return true;
        return false;
    }

    // The declaration order matters. Members are destroyed in reverse, so each ScopedInstance goes
    // before the object it points to, and the crate goes while the repository is still installed.
    GamePaths paths;
    ScopedInstance<GamePaths> installed_paths{&paths};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    BoundsServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    Scene scene{"room"};
    TestObject crate{"crate"};
    RainMapData map{"room"};
    std::unique_ptr<RenderObjectLink> link;
    FieldPainter* painter = nullptr;
};

TEST_F(RainGenerationTest, TracedHeightsGoToADebugImageAndTheSaveIsRefused) {
    // The crate's top, 6 units up, covers the x from 20 to 30; the trace's base is 10 below its floor.
    painter->base = -10.0f;
    painter->field = [](float x, float, float& h) {
        return x >= 20.0f && x < 30.0f ? (h = 6.0f, true) : false;
    };
    // Writing any file here makes the setup folder exist. Without the folder the build stops at
    // opening the data file and never gets as far as the refused save.
    write_file("game/.text/setup/rain/keep.txt", "");

    EXPECT_FALSE(generate_rain_grid(map, scene));

    // 95 by 40 units are traced as 100 by 40 around their centre, in one 512 x 256 segment.
    ASSERT_EQ(painter->areas.size(), 1u);
    EXPECT_EQ(painter->areas[0], (std::vector<float>{47.5f, 20.0f, 100.0f, 40.0f}));
    EXPECT_TRUE(logged_text("Prepare rain map render tracer (1x1)..."));
    EXPECT_TRUE(logged_text("rain_max(95.0,6.0,40.0)"));
    ASSERT_TRUE(exists(image_name(0, 0)));
    ImageBuffer image;
    const std::string bytes = read_file(image_name(0, 0));
    ASSERT_TRUE(image.load_from_memory(bytes.data(), static_cast<int32_t>(bytes.size()), false));
    EXPECT_EQ(image.width(), 512);
    EXPECT_EQ(image.height(), 256);
    // Texel column 130 lies at x = -2.5 + 130.5 / 5.12, on the crate's top.
    const uint8_t* top = image.pixels() + 10 * image.row_size() + 130 * 4;
    EXPECT_NEAR(RainTracer::decode(top, -10.0f), 6.0f, 1e-3f);
    // Column 0 is centred at x = -2.4, off the crate's top, so it has to read as a miss.
    EXPECT_EQ(RainTracer::decode(image.pixels() + 10 * image.row_size(), -10.0f), RainTracer::kMissHeight);

    const Texts errors = log.texts_with(kSeverityError);
    // Guards the index below: size() - 2 is unsigned and would wrap to a huge value with fewer
    // than two errors.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2], "Stream save not possible in release exe");
    EXPECT_EQ(errors.back(), "Can't save rain data [room] to file [" + engine_path(raindata_name()) + "]");
    EXPECT_FALSE(exists(raindata_name()));
    // The grid does not outlive the build.
    EXPECT_EQ(map.grid.heights.count(), 0);
    EXPECT_EQ(map.grid.first_block.count(), 0);
}

TEST_F(RainGenerationTest, AnExistingDataFileKeepsItsBytes) {
    write_file(raindata_name(), "old grid");
    painter->field = [](float, float, float& h) { return h = 1.0f, true; };
    EXPECT_FALSE(generate_rain_grid(map, scene));
    // The refused save must not truncate or replace a file that is already there.
    EXPECT_EQ(read_file(raindata_name()), "old grid");
    EXPECT_TRUE(logged_text("Stream save not possible in release exe"));
}

TEST_F(RainGenerationTest, WithoutTheSetupFolderTheDataFileCannotBeOpened) {
    painter->field = [](float, float, float& h) { return h = 1.0f, true; };
    EXPECT_FALSE(generate_rain_grid(map, scene));
    EXPECT_TRUE(logged_text("Can't open rain data [room] file [" + engine_path(raindata_name()) + "]"));
    EXPECT_FALSE(logged_text("Stream save not possible in release exe"));
}

// No field is set, so the trace finds no hit. The segment is named [0_0] in the warning, and its
// debug image is skipped.
TEST_F(RainGenerationTest, AnEmptySegmentIsWarnedAndWritesNoImage) {
    EXPECT_FALSE(generate_rain_grid(map, scene));
    EXPECT_EQ(logged_with("Rain map segment"), (Texts{"Rain map segment [0_0] is empty"}));
    EXPECT_FALSE(exists(image_name(0, 0)));
}

TEST_F(RainGenerationTest, AWideMapIsTracedInSegmentsOf1024WithProgress) {
    crate_box(crate, {0, 0, 0}, {1000, 1, 10});  // R = 4: 4000 texels -> 4096
    // The user bounds cut the traced area, so the upper x is set well past the crate's 1000 units.
    map.header.user_max = {2000, 100, 100};
    // Hits end at x = 250, exactly where the first segment ends, so only that segment gets an
    // image.
    painter->field = [](float x, float, float& h) { return x < 250.0f ? (h = 1.0f, true) : false; };
    EXPECT_FALSE(generate_rain_grid(map, scene));
    ASSERT_EQ(painter->areas.size(), 4u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(painter->areas[i], (std::vector<float>{125.0f + 250.0f * i, 5.0f, 250.0f, 10.0f})) << i;
    EXPECT_TRUE(logged_text("Prepare rain map render tracer (4x1)..."));
    // The figures are the finished quarters plus one, held to 100 for the last segment.
    EXPECT_EQ(logged_with("rain map progress"),
              (Texts{"rain map progress = 26%", "rain map progress = 51%", "rain map progress = 76%",
                     "rain map progress = 100%"}));
    EXPECT_TRUE(exists(image_name(0, 0)));
    EXPECT_FALSE(exists(image_name(1, 0)));
    auto* view = dynamic_cast<ProcTopView*>(
        core().texture_manager().get_handler("procrainmap", DXTextureManager::kKindAnyFile, false));
    ASSERT_NE(view, nullptr);
    // The target has the size of one segment, not of the 4096 texel map, and is drawn once for
    // each segment.
    EXPECT_EQ(view->width, 1024);
    EXPECT_EQ(view->height, 64);  // 40 texels of depth
}

TEST_F(RainGenerationTest, AnAreaEmptyAfterTheUserBoundsEndsTheBuild) {
    struct Case {
        const char* what;
        bool with_model;
        Vector3 user_min;
    } cases[] = {
        {"no model", false, {-100, -100, -100}},
        {"no overlap", true, {96, -100, -100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Handles of the previous case or of SetUp are dropped first, so the scene holds the crate
        // once or not at all.
        scene.models.free();
        if (c.with_model) scene.models.append(ObjectHandle(&crate));
        map.header.user_min = c.user_min;
        EXPECT_FALSE(generate_rain_grid(map, scene));
        EXPECT_TRUE(logged_text("Can't generate rain map [room]: no model inside the user bounds"));
        EXPECT_TRUE(painter->areas.empty());
    }
}

TEST_F(RainGenerationTest, SamplesPerUnitOutsideTheIndexableRangeEndTheBuild) {
    for (int32_t samples : {0, 13}) {
        map.header.samples_per_unit = samples;
        EXPECT_FALSE(generate_rain_grid(map, scene));
        EXPECT_TRUE(logged_text("Can't generate rain map [room]: " + std::to_string(samples) +
                                " samples per unit (1 to 12)"));
    }
    EXPECT_TRUE(painter->areas.empty());
}

// Three still-drawing results are outlasted by the retries and the segment is read, whereas 1000
// exhaust them. The last case shows that another error is not retried: a single invalid-call
// result from the lock fails the segment at once.
TEST_F(RainGenerationTest, StillDrawingIsAskedAgainAFewTimesThenFailsTheSegment) {
    painter->field = [](float, float, float& h) { return h = 1.0f, true; };
    struct Case {
        platform::GfxFailKind kind;
        uint32_t failures;
        platform::Result result;
        const char* message;  // null: the segment is read
    } cases[] = {
        {platform::GfxFailKind::kSurfaceLevel, 3, platform::kErrWasStillDrawing, nullptr},
        {platform::GfxFailKind::kSurfaceLevel, 1000, platform::kErrWasStillDrawing,
         "Can't get rain map surface"},
        {platform::GfxFailKind::kLock, 1000, platform::kErrWasStillDrawing, "Can't lock render surface"},
        {platform::GfxFailKind::kLock, 1, platform::kErrInvalidCall, "Can't lock render surface"},
    };
    // The target is made once, before any failure is injected.
    EXPECT_FALSE(generate_rain_grid(map, scene));
    ASSERT_TRUE(logged_text("Rain map render tracer is DONE"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "read");
        platform::gfx_environment().fail_next(c.kind, c.failures, c.result);
        // The log keeps growing over the cases, so each one looks only at the lines added after
        // this point. The DONE line of the first build would otherwise break the check that it is
        // absent.
        const size_t before = logged().size();
        EXPECT_FALSE(generate_rain_grid(map, scene));
        // One copy supplies both iterators, which have to come from the same container.
        const Texts all = logged();
        const Texts now(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        auto has = [&now](const std::string& text) {
            return std::find(now.begin(), now.end(), text) != now.end();
        };
        if (c.message) {
            EXPECT_TRUE(has(c.message));
            EXPECT_TRUE(has("Can't render rain segment [0:0]"));
            EXPECT_TRUE(has("Can't render rain for scene [room]"));
            EXPECT_FALSE(has("Rain map render tracer is DONE"));
        } else {
            EXPECT_TRUE(has("Rain map render tracer is DONE"));
        }
        // Drops the injected failures that were not used up, as most of the 1000 would otherwise
        // spill into the next case.
        platform::gfx_environment().reset();
    }
}

// The padding is set before the build makes its target. The bad pitch is not fatal to the trace:
// the segment counts as empty and the tracer still finishes.
TEST_F(RainGenerationTest, APaddedSurfaceIsReportedAndLeavesTheSegmentEmpty) {
    platform::gfx_environment().set_texture_row_padding(16);
    painter->field = [](float, float, float& h) { return h = 1.0f, true; };
    EXPECT_FALSE(generate_rain_grid(map, scene));
    EXPECT_TRUE(logged_text("Rain map render tracer: Invalid pitch in image"));
    EXPECT_TRUE(logged_text("Rain map segment [0_0] is empty"));
    EXPECT_TRUE(logged_text("Rain map render tracer is DONE"));
    EXPECT_FALSE(exists(image_name(0, 0)));
}

TEST_F(RainGenerationTest, TheRainMapShadersTakeTheTraceBase) {
    // The package's rain-map pixel shader is given a shader with the base's constant.
    const std::string package = package_with_model_rain_shader();
    ASSERT_FALSE(package.empty());
    write_file("shaders.0050", package);
    // The package file and this path are set before the two core calls below, after which pixel
    // shader 2 is expected to exist.
    paths.set(GamePaths::kExecutableFolder, engine_path().c_str());
    ASSERT_TRUE(core().init_device_objects());
    ASSERT_TRUE(core().allocate_render_objects());
    ShaderObject* shader = core().shader_set()->pixel_shader(2);
    ASSERT_NE(shader, nullptr);
    // Points at the shader's own constant, so the values read after the build are those the trace
    // put there.
    auto* base = dynamic_cast<VertexDataVector*>(shader->constant(kVarTT3));
    ASSERT_NE(base, nullptr);

    EXPECT_FALSE(generate_rain_grid(map, scene));
    // The crate stands on 0: the trace starts 10 below.
    EXPECT_EQ(base->value().x, 0.0f);
    EXPECT_EQ(base->value().y, -10.0f);
    EXPECT_EQ(base->value().z, 0.0f);
}

}  // namespace
