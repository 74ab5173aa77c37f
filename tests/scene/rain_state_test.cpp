#include "core/scene/rain_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "support/image_fixtures.h"
#include "support/render_core_fixture.h"
#include "support/shader_package_fixture.h"

namespace {

// The materials of a light in force: each name gets its own colour.
class TintingRainServices : public RainServices {
public:
    bool load_material(Scene& /*scene*/, const char* name, RainMaterial& material) override {
        loaded.push_back(name);
        // Ambient and diffuse light: their sum lights the layer.
        const Vector4 half = std::string(name) == "$rain_drop" ? Vector4{0.125f, 0.25f, 0.375f, 1.0f}
                                                               : Vector4{0.0625f, 0.125f, 0.1875f, 1.0f};
        material.rows[0] = half;
        material.rows[1] = half;
        return true;
    }
    std::vector<std::string> loaded;
};

// A scene "yard" with its rain map entry in a rain map database, over a grid
// of 7 x 7 cells from (-20, 0, -30) whose cells hold every sample at R = 2
// (400 quads a cell) at height 1.5, unless a test empties some. The entry is
// loaded and allocated as the rain map code leaves it: header and data read,
// the shared index buffer filled. The render core has a complete shader
// package and both rain textures; the camera has no view volume, so every
// cell counts as seen.
class RainStateTest : public RenderCoreTest {
protected:
    static constexpr int32_t kCells = 7;
    static constexpr int32_t kR = 2;
    static constexpr int32_t kQuadsPerCell = 400;

    void SetUp() override {
        RenderCoreTest::SetUp();
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        // The texture manager finds loose images in the executable folder's copy (slot 30).
        constexpr int32_t kExecutableFolderCopy = 30;
        paths_.set(kExecutableFolderCopy, engine_path().c_str());
        write_file("shaders.0050", shader_package_bytes(complete_shader_package_keys()));
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().allocate_render_objects());
        ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
        for (const char* name : {"p_liquid_splat.png", "p_spark_tail.png"}) {
            write_file(name, encode_png(4, 4, 2, std::vector<uint8_t>(48, 200)));
            ASSERT_TRUE(core().texture_manager().register_external_texture(name));
        }
        scene_settings().rain = RainSettings();
        random_reset_unseeded();
        maps_ = std::make_unique<RainMapDataManager>();
        installed_maps_.emplace(maps_.get());
        entry_ = maps_->find_or_create("yard");
        ASSERT_NE(entry_, nullptr);
        fill_map(std::set<int32_t>{});
        camera_at(Vector3{15.0f, 2.0f, 5.0f});  // the centre cell (3, 3)
    }
    void TearDown() override {
        scene_.reset();
        installed_maps_.reset();
        maps_.reset();
        scene_settings().rain = RainSettings();
        RenderCoreTest::TearDown();
    }

    // Rebuilds the entry's record; the cells of the indices given hold no samples.
    void fill_map(const std::set<int32_t>& empty_cells) {
        auto map = std::make_unique<RainMapData>("yard");
        map->header.samples_per_unit = kR;
        RainGrid& grid = map->grid;
        grid.cells_x = kCells;
        grid.cells_z = kCells;
        grid.origin = Vector3{-20.0f, 0.0f, -30.0f};
        grid.samples_per_unit = kR;
        int32_t block = 0;
        for (int32_t cell = 0; cell < kCells * kCells; ++cell) {
            const bool full = empty_cells.count(cell) == 0;
            grid.first_block.append(full ? block : -1);
            grid.sample_count.append(full ? kQuadsPerCell : 0);
            for (int32_t s = 0; s < RainGrid::kSubcells; ++s) {
                grid.subcell_blocks.append(static_cast<uint8_t>(full ? s + 1 : 0));
                if (!full) continue;
                for (int32_t i = 0; i < kR * kR; ++i) grid.heights.append(static_cast<int16_t>(1.5f * 32));
                ++block;
            }
        }
        // The shared index buffers of the quads and the ripples' rings.
        map->flags = RainMapData::kDataLoaded;
        ASSERT_TRUE(map->allocate_gpu());
        entry_->entry.data = std::move(map);
        entry_->entry.flags = kResourceHeaderLoaded | kResourceDataLoaded | kResourceAllocated;
    }

    void camera_at(const Vector3& position) {
        matrix4x3_init_diagonal(cameras.camera.pose, 1.0f);
        cameras.camera.pose.position = position;
    }

    RainMapData& map() { return *entry_->map(); }

    // The rain shown on the scene and run for one frame.
    RainState& shown_rain_after_frame() {
        EXPECT_TRUE(scene_->show_rain(true));
        EXPECT_NE(scene_->rain, nullptr);
        recorder().clear();
        scene_->rain->update();
        return *scene_->rain;
    }

    // The triangles of each draw, in the order drawn.
    std::vector<int32_t> drawn_triangles() const {
        std::vector<int32_t> triangles;
        for (const platform::GfxCall& call : platform::gfx_environment().recorder().calls()) {
            if (call.name != "draw_indexed_primitive") continue;
            const std::string text = call.text();
            const size_t last = text.rfind(", ");
            triangles.push_back(std::stoi(text.substr(last + 2)));
        }
        return triangles;
    }

    // The slot holding the cell, or null.
    const RainCellSlot* slot_of(int32_t col, int32_t row) {
        for (const RainCellSlot& slot : map().cells)
            if (slot.col == col && slot.row == row) return &slot;
        return nullptr;
    }

    // Each draw's vertices and triangles, in the order drawn.
    std::vector<std::pair<int32_t, int32_t>> drawn_shapes() const {
        std::vector<std::pair<int32_t, int32_t>> shapes;
        for (const platform::GfxCall& call : platform::gfx_environment().recorder().calls()) {
            if (call.name != "draw_indexed_primitive") continue;
            std::vector<int32_t> numbers;
            const std::string text = call.text();
            for (size_t at = text.find('('); at != std::string::npos; at = text.find(", ", at + 1)) {
                const size_t start = text.find_first_of("0123456789", at);
                if (start != std::string::npos) numbers.push_back(std::stoi(text.substr(start)));
            }
            if (numbers.size() >= 2) shapes.emplace_back(numbers[numbers.size() - 3], numbers.back());
        }
        return shapes;
    }

    // The samples drawn for the cell in each pass: drops (a quad of four
    // vertices and two triangles each), then ripples (a quad, or a ring of
    // sixteen vertices and sixteen triangles). Visible slots draw in slot order.
    std::pair<int32_t, int32_t> cell_quads(int32_t col, int32_t row) {
        std::vector<int32_t> triangles;
        for (const auto& [vertices, count] : drawn_shapes())
            triangles.push_back(count == vertices ? -count : count);
        int32_t index = 0;
        int32_t drawn = 0;
        int32_t found = -1;
        for (const RainCellSlot& slot : map().cells) {
            const uint32_t shown = RainCellSlot::kInUse | RainCellSlot::kVisible;
            if ((slot.flags & shown) != shown) continue;
            if (slot.col == col && slot.row == row) found = index;
            ++index;
            ++drawn;
        }
        if (found < 0 || triangles.size() != static_cast<size_t>(2 * drawn)) return {-1, -1};
        const auto samples = [](int32_t t) { return t < 0 ? -t / RainMapData::kRingTriangles : t / 2; };
        return {samples(triangles[found]), samples(triangles[drawn + found])};
    }

    GamePaths paths_;
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    std::unique_ptr<RainMapDataManager> maps_;
    std::optional<ScopedInstance<RainMapDataManager>> installed_maps_;
    X4RainMapData* entry_ = nullptr;
    std::unique_ptr<Scene> scene_ = std::make_unique<Scene>("yard");
};

TEST_F(RainStateTest, ShownRainIsPushedOnTheNextFrameWithItsTexturesAndMaterials) {
    TintingRainServices services;
    ScopedInstance<RainServices> installed{&services};
    ASSERT_TRUE(scene_->show_rain(true));
    RainState& rain = *scene_->rain;
    EXPECT_EQ(rain.flags, RainState::kShown);
    EXPECT_EQ(entry_->references.count(), 0);
    EXPECT_TRUE(log.contains("<<Show Rain>>"));

    recorder().clear();
    EXPECT_TRUE(rain.update());
    EXPECT_EQ(rain.flags, RainState::kShown | RainState::kPushed | RainState::kAllocated);
    ASSERT_EQ(entry_->references.count(), 1);
    EXPECT_EQ(entry_->references.at(0), &rain);
    EXPECT_NE(rain.textures[RainState::kDrops].current_handler(), nullptr);
    EXPECT_NE(rain.textures[RainState::kRipples].current_handler(), nullptr);
    EXPECT_EQ(services.loaded, (std::vector<std::string>{"$rain_drop", "$rain_ripple"}));
    // The drop pass's colours: the header's drop colour, then the light its material holds.
    const std::vector<std::string> colours = calls_of({"set_pixel_shader_constant_f"});
    ASSERT_GE(colours.size(), 2u);
    EXPECT_EQ(colours[0], "set_pixel_shader_constant_f(0, [0.6 0.6 0.6 1], 1)");
    EXPECT_EQ(colours[1], "set_pixel_shader_constant_f(1, [0.25 0.5 0.75 1], 1)");
    EXPECT_EQ(drawn_triangles().size(), 2u * kCells * kCells);

    // A light-set change asks for the materials again; they load on the next frame.
    rain.flags |= RainState::kMaterialsPending;
    rain.update();
    EXPECT_EQ(services.loaded.size(), 4u);
    EXPECT_EQ(rain.flags & (RainState::kMaterialsPending | RainState::kMaterialsLoading), 0u);
}

TEST_F(RainStateTest, EachLayerSetsItsPhaseConstantsColourAndShaders) {
    map().header.ripple_color[0] = 0.5f;
    shown_rain_after_frame();
    std::vector<std::string> phases;
    for (const std::string& call : calls_of({"set_vertex_shader_constant_f"}))
        for (const char* reg : {"(40,", "(41,", "(42,"})
            if (call.find(reg) != std::string::npos) phases.push_back(call);
    // Drops: (phase base, 1 / base, 1 / atlas columns), the two drop values,
    // the phase scale x time (0 here); ripples: the ripple values in their places.
    EXPECT_EQ(phases, (std::vector<std::string>{
                          "set_vertex_shader_constant_f(40, [16 0.0625 0.25 0], 1)",
                          "set_vertex_shader_constant_f(41, [0.15 0.1 0 0], 1)",
                          "set_vertex_shader_constant_f(42, [0 0 0 0], 1)",
                          "set_vertex_shader_constant_f(40, [16 0.0625 15 0], 1)",
                          "set_vertex_shader_constant_f(41, [0.2 8 0 0], 1)",
                          "set_vertex_shader_constant_f(42, [0 0 0 0], 1)",
                      }));
    const std::vector<std::string> colours = calls_of({"set_pixel_shader_constant_f"});
    EXPECT_NE(
        std::find(colours.begin(), colours.end(), "set_pixel_shader_constant_f(0, [0.5 0.05 0.05 1], 1)"),
        colours.end());
    ShaderSet& shaders = *core().shader_set();
    EXPECT_EQ(shaders.current_vertex(), shaders.vertex_shader(5));
    EXPECT_EQ(shaders.current_pixel(), shaders.pixel_shader(3));
}

TEST_F(RainStateTest, TheCameraCellDrawsEveryQuadAndACornerCellOneAndTenPercent) {
    shown_rain_after_frame();
    EXPECT_EQ(cell_quads(3, 3), std::make_pair(kQuadsPerCell, kQuadsPerCell));
    // Weight 1: drops (1.1 - 1)^2 = 1 %, ripples 1.1 - 1 = 10 %.
    for (const auto& corner :
         {std::make_pair(0, 0), std::make_pair(6, 0), std::make_pair(0, 6), std::make_pair(6, 6)}) {
        EXPECT_EQ(cell_quads(corner.first, corner.second), std::make_pair(4, 40))
            << corner.first << "," << corner.second;
    }
    // The header's intensity scales both: 1.21 x 0.5 = 60.5 % of the drops.
    map().header.intensity = 0.5f;
    recorder().clear();
    scene_->rain->update();
    EXPECT_EQ(cell_quads(3, 3), std::make_pair(242, 220));
}

// The cells nearest the camera, whose ripples are large on the screen, draw
// them as rings; the others as quads, whose few triangles cost less than the
// pixels the rings would save.
TEST_F(RainStateTest, TheCellsNearestTheCameraDrawTheirRipplesAsRings) {
    shown_rain_after_frame();
    const std::vector<std::pair<int32_t, int32_t>> shapes = drawn_shapes();
    ASSERT_EQ(shapes.size(), 2u * kCells * kCells);
    const struct {
        int32_t col, row;
        bool rings;
    } cases[] = {{3, 3, true}, {2, 3, true}, {3, 4, true}, {2, 2, false}, {0, 0, false}, {6, 3, false}};
    std::vector<const RainCellSlot*> drawn;
    for (const RainCellSlot& slot : map().cells) drawn.push_back(&slot);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << ", " << c.row);
        const RainCellSlot* slot = slot_of(c.col, c.row);
        ASSERT_NE(slot, nullptr);
        const size_t index = static_cast<size_t>(std::find(drawn.begin(), drawn.end(), slot) - drawn.begin());
        const auto& [vertices, triangles] = shapes[kCells * kCells + index];
        // A ring has a triangle a vertex, a quad one for two.
        EXPECT_EQ(vertices == triangles, c.rings);
        EXPECT_EQ(slot->ripple_mesh != nullptr, c.rings);
    }
}

TEST_F(RainStateTest, TheFieldIsTheCellsAroundTheCameraCellThatLieInTheGrid) {
    struct Case {
        const char* what;
        float x;
        std::set<int32_t> columns;
    };
    // The grid's columns start at x = -20, 10 units each.
    const Case cases[] = {
        {"inside, column 3", 15.0f, {0, 1, 2, 3, 4, 5, 6}},
        {"inside, column 0", -19.5f, {0, 1, 2, 3}},
        {"just left of the grid: column -1", -20.5f, {0, 1, 2}},
        {"outside by two columns", -35.0f, {0, 1}},
        {"too far left", -65.0f, {}},
        {"just right of the grid", 50.5f, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene_->destroy_rain();
        fill_map({});
        camera_at(Vector3{c.x, 2.0f, 5.0f});
        shown_rain_after_frame();
        std::set<int32_t> columns;
        int32_t in_use = 0;
        for (const RainCellSlot& slot : map().cells) {
            if (!(slot.flags & RainCellSlot::kInUse)) continue;
            columns.insert(slot.col);
            ++in_use;
        }
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(in_use, static_cast<int32_t>(c.columns.size()) * kCells);
        EXPECT_EQ(map().cells.size(), 49u);
        EXPECT_EQ(drawn_triangles().size(), 2u * in_use);
    }
}

TEST_F(RainStateTest, CellsOutsideTheViewVolumeHoldTheirSlotsUndrawn) {
    // A perspective view whose volume takes in only x >= 15.5 (row vectors:
    // w = x - 15, z = 0.5, so 0 <= z <= w there).
    Matrix4 view_projection = {};
    view_projection.m[0][3] = 1.0f;
    view_projection.m[3][2] = 0.5f;
    view_projection.m[3][3] = -15.0f;
    cameras.camera.view_projection_matrix = view_projection;
    cameras.camera.projection_matrix.m[2][3] = 1.0f;
    shown_rain_after_frame();
    int32_t in_use = 0;
    std::set<int32_t> visible_columns;
    for (const RainCellSlot& slot : map().cells) {
        in_use += (slot.flags & RainCellSlot::kInUse) != 0;
        if (slot.flags & RainCellSlot::kVisible) visible_columns.insert(slot.col);
    }
    EXPECT_EQ(in_use, kCells * kCells);
    // Column 3 spans x 10 to 20: it reaches into the volume.
    EXPECT_EQ(visible_columns, (std::set<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(drawn_triangles().size(), 2u * 4 * kCells);
}

TEST_F(RainStateTest, ACellWithoutSamplesGetsASlotButIsNeverDrawn) {
    fill_map({3 * kCells + 3, 0});
    shown_rain_after_frame();
    for (const auto& cell : {std::make_pair(3, 3), std::make_pair(0, 0)}) {
        const RainCellSlot* slot = slot_of(cell.first, cell.second);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->flags, RainCellSlot::kInUse);
        EXPECT_EQ(slot->mesh, nullptr);
    }
    EXPECT_EQ(drawn_triangles().size(), 2u * (kCells * kCells - 2));
}

TEST_F(RainStateTest, MovingOneCellKeepsTheMeshesOfTheCellsStillInTheField) {
    RainState& rain = shown_rain_after_frame();
    std::map<std::pair<int32_t, int32_t>, const X4MeshStream*> before;
    for (const RainCellSlot& slot : map().cells) before[{slot.col, slot.row}] = slot.mesh.get();
    camera_at(Vector3{25.0f, 2.0f, 5.0f});  // column 4: columns 1 to 6 stay, column 0 leaves
    rain.update();
    int32_t kept = 0;
    for (const RainCellSlot& slot : map().cells) {
        if (!(slot.flags & RainCellSlot::kInUse)) continue;
        EXPECT_GE(slot.col, 1);
        EXPECT_NE(slot.mesh, nullptr);
        kept += before[{slot.col, slot.row}] == slot.mesh.get();
    }
    EXPECT_EQ(kept, 6 * kCells);
}

TEST_F(RainStateTest, HiddenRainIsPoppedOnTheNextFrameAndItsGridFreed) {
    RainState& rain = shown_rain_after_frame();
    ASSERT_TRUE(rain.pushed());
    rain.flags &= ~RainState::kShown;
    recorder().clear();
    EXPECT_FALSE(rain.update());
    EXPECT_FALSE(rain.pushed());
    EXPECT_EQ(rain.flags & RainState::kAllocated, 0u);
    EXPECT_EQ(entry_->references.count(), 0);
    EXPECT_EQ(rain.textures[RainState::kDrops].current_handler(), nullptr);
    EXPECT_EQ(entry_->entry.flags, kResourceHeaderLoaded);
    EXPECT_EQ(map().grid.heights.count(), 0);
    EXPECT_EQ(map().grid.first_block.count(), 0);
    EXPECT_TRUE(map().cells.empty());
    EXPECT_TRUE(drawn_triangles().empty());
}

TEST_F(RainStateTest, TheSceneSwitchHidingRainTakesItsStateAwayAtOnce) {
    RainState& rain = shown_rain_after_frame();
    ASSERT_TRUE(rain.pushed());
    EXPECT_TRUE(scene_->show_rain(false));
    EXPECT_EQ(scene_->rain, nullptr);
    EXPECT_EQ(entry_->references.count(), 0);
    EXPECT_EQ(map().grid.heights.count(), 0);
    EXPECT_TRUE(log.contains("<<Hide Rain>>"));
    // Hiding again has nothing to hide.
    EXPECT_TRUE(scene_->show_rain(false));
}

TEST_F(RainStateTest, ThePushFailsAndHidesTheRainWhenATextureIsMissing) {
    std::strcpy(map().header.ripple_texture, "no_such_ripple");
    RainState& rain = shown_rain_after_frame();
    EXPECT_TRUE(log.contains("Can't allocate rain map [ripple] texture"));
    EXPECT_EQ(rain.flags & (RainState::kShown | RainState::kFailed | RainState::kAllocated),
              RainState::kFailed);
    EXPECT_TRUE(drawn_triangles().empty());
    // Registered before it failed: popped on the next frame.
    ASSERT_TRUE(rain.pushed());
    rain.update();
    EXPECT_FALSE(rain.pushed());
    EXPECT_EQ(entry_->references.count(), 0);
}

TEST_F(RainStateTest, AFrameWithoutSceneEffectsOrCameraDrawsNothing) {
    core().set_skip_scene_effects(true);
    RainState& rain = shown_rain_after_frame();
    EXPECT_TRUE(rain.pushed());
    EXPECT_TRUE(drawn_triangles().empty());
    core().set_skip_scene_effects(false);
    cameras.has_camera = false;
    recorder().clear();
    rain.update();
    EXPECT_TRUE(drawn_triangles().empty());
}

TEST_F(RainStateTest, ACellMeshHasOneQuadPerSampleStandingInItsSquare) {
    RainMapData& rain_map = map();
    rain_map.header.frames_used = 3;
    rain_map.header.atlas_columns = 4;
    // Cell (2, 1): only sub-cell (k 4, l 6) has samples, and of them only
    // (m 1, d 0) hit, at height 3.5.
    const int32_t cell = 1 * kCells + 2;
    for (int32_t s = 0; s < RainGrid::kSubcells; ++s) rain_map.grid.subcell_blocks[cell * 100 + s] = 0;
    rain_map.grid.subcell_blocks[cell * 100 + 6 * 10 + 4] = 1;
    const int32_t start = rain_map.grid.first_block[cell] * kR * kR;
    for (int32_t i = 0; i < kR * kR; ++i) rain_map.grid.heights[start + i] = RainGrid::kMissHeight;
    rain_map.grid.heights[start + 0 * kR + 1] = static_cast<int16_t>(3.5f * 32);

    for (int32_t round = 0; round < 20; ++round) {
        RainCellSlot slot;
        slot.col = 2;
        slot.row = 1;
        ASSERT_TRUE(build_rain_mesh(rain_map, slot));
        ASSERT_EQ(slot.mesh->vertex_count(), 4);
        const float x0 = -20.0f + 20.0f + 4.0f + (1 - 0.5f) / kR;
        const float z0 = -30.0f + 10.0f + 6.0f + (0 - 0.5f) / kR;
        const Vector2 corners[4] = {{-0.5f, 1.0f}, {-0.5f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}};
        Vector3 first;
        slot.mesh->get_position(0, first);
        EXPECT_GE(first.x, x0);
        EXPECT_LT(first.x, x0 + 1.0f / kR);
        EXPECT_GE(first.z, z0);
        EXPECT_LT(first.z, z0 + 1.0f / kR);
        EXPECT_EQ(first.y, 3.5f);
        Vector2 uv1;
        slot.mesh->get_uv1(0, uv1);
        // c = 50 x size + 16 with the size within 0.2 .. 0.5.
        EXPECT_GE(uv1.y, 26.0f);
        EXPECT_LE(uv1.y, 41.0f);
        const float u0 = uv1.x;
        EXPECT_TRUE(u0 == 0.0f || u0 == 0.25f || u0 == 0.5f) << u0;
        for (int32_t v = 0; v < 4; ++v) {
            Vector3 position;
            Vector3 normal;
            Vector2 uv0;
            Vector2 uv;
            slot.mesh->get_position(v, position);
            slot.mesh->get_normal(v, normal);
            slot.mesh->get_uv0(v, uv0);
            slot.mesh->get_uv1(v, uv);
            EXPECT_EQ(position.x, first.x);
            EXPECT_EQ(position.z, first.z);
            EXPECT_EQ(normal.y, 1.0f);
            EXPECT_GE(normal.x, 0.0f);
            EXPECT_LT(normal.x, uv1.y);
            EXPECT_EQ(uv0.x, corners[v].x);
            EXPECT_EQ(uv0.y, corners[v].y);
            EXPECT_EQ(uv.x, v < 2 ? u0 : u0 + 0.25f);
            EXPECT_EQ(uv.y, uv1.y);
        }
    }
}

TEST_F(RainStateTest, TheShuffledQuadsKeepEverySampleOnce) {
    RainCellSlot slot;
    slot.col = 3;
    slot.row = 3;
    ASSERT_TRUE(build_rain_mesh(map(), slot));
    ASSERT_EQ(slot.mesh->vertex_count(), kQuadsPerCell * 4);
    // Each sample's square, by its corner index along x and z (in half units).
    std::set<std::pair<int32_t, int32_t>> squares;
    bool in_order = true;
    std::pair<int32_t, int32_t> previous = {-1, -1};
    for (int32_t q = 0; q < kQuadsPerCell; ++q) {
        Vector3 p;
        slot.mesh->get_position(q * 4, p);
        const std::pair<int32_t, int32_t> square = {
            static_cast<int32_t>(std::floor((p.x - 10.0f) * kR + 0.5f)),
            static_cast<int32_t>(std::floor(p.z * kR + 0.5f))};
        squares.insert(square);
        if (square < previous) in_order = false;
        previous = square;
    }
    EXPECT_EQ(squares.size(), static_cast<size_t>(kQuadsPerCell));
    EXPECT_FALSE(in_order);
}

TEST_F(RainStateTest, TheSceneSwitchNeedsARainMapDatabase) {
    installed_maps_.reset();
    ScopedInstance<RainMapDataManager> none{nullptr};
    EXPECT_FALSE(scene_->show_rain(true));
    EXPECT_TRUE(log.contains("Required rain map for scene [yard]"));
    EXPECT_TRUE(log.contains("Can't show rain: Create rain for scene first"));
    EXPECT_EQ(scene_->rain, nullptr);
    installed_maps_.emplace(maps_.get());
    ASSERT_TRUE(scene_->create_rain());
    EXPECT_FALSE(scene_->create_rain());
    EXPECT_TRUE(log.contains("Can't create rain map: already exist for scene [yard]"));
    EXPECT_EQ(&scene_->rain->entry(), entry_);
}

}  // namespace

namespace {

// The octagon measure the ripples' frame is given in.
float octagon_measure(float x, float y) {
    x = std::abs(x);
    y = std::abs(y);
    return std::max({x, y, (x + y) / std::sqrt(2.0f)});
}

}  // namespace

// The frame of a ripple picture holds every texel with alpha between its
// octagons, a filter's reach (a texel, twice that for each further mip level)
// clear of each; a picture it cannot read is drawn whole.
TEST_F(RainStateTest, TheRipplesFrameHoldsEveryTexelWithAlphaAndNoneInItsHole) {
    constexpr uint32_t kSize = 64;
    // A ring of radius 0.35 to 0.45 (texture units), like the demo's; a solid square; a centred dot.
    const auto ring = [](float r) { return r > 0.35f && r < 0.45f; };
    const auto solid = [](float) { return true; };
    const auto dot = [](float r) { return r < 0.05f; };
    const struct Case {
        const char* what;
        std::function<bool(float)> alpha;
        platform::Format format;
        uint32_t levels;
        bool read;
    } cases[] = {
        {"ring", ring, platform::kFormatA8R8G8B8, 1, true},
        {"ring, three levels", ring, platform::kFormatA8R8G8B8, 3, true},
        {"solid", solid, platform::kFormatA8R8G8B8, 1, true},
        {"dot", dot, platform::kFormatA8R8G8B8, 1, true},
        {"no alpha", [](float) { return false; }, platform::kFormatA8R8G8B8, 1, false},
        {"another format", ring, platform::kFormatX8R8G8B8, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::GfxRef<platform::Texture> texture;
        ASSERT_EQ(device().device()->create_texture(kSize, kSize, c.levels, 0, c.format,
                                                    platform::kPoolManaged, texture),
                  platform::kOk);
        platform::LockedRect locked;
        ASSERT_EQ(texture->lock_rect(0, locked, nullptr, 0), platform::kOk);
        float nearest = 1.0f;
        float farthest = 0.0f;
        for (uint32_t y = 0; y < kSize; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            for (uint32_t x = 0; x < kSize; ++x) {
                const float u = (x + 0.5f) / kSize - 0.5f;
                const float v = (y + 0.5f) / kSize - 0.5f;
                const bool shows = c.alpha(std::sqrt(u * u + v * v));
                row[x] = shows ? 0x80FFFFFFu : 0x00FFFFFFu;
                if (!shows) continue;
                nearest = std::min(nearest, octagon_measure(u, v));
                farthest = std::max(farthest, octagon_measure(u, v));
            }
        }
        texture->unlock_rect(0);
        RippleFrame frame;
        frame.outer = 0.1f;
        EXPECT_EQ(ripple_frame_of(*texture->level(0), c.levels, frame), c.read);
        if (!c.read) {
            EXPECT_EQ(frame.outer, 0.5f);
            EXPECT_EQ(frame.hole, 0.0f);
            continue;
        }
        const float reach = static_cast<float>(1 << (c.levels - 1)) / kSize;
        EXPECT_NEAR(frame.outer, farthest + reach, 1e-5f);
        EXPECT_NEAR(frame.hole, std::max(0.0f, nearest - reach), 1e-5f);
    }
}

// A cell's ripple rings: one a quad of its mesh in the same order, each
// vertex on its quad's sample with its normal and second coordinates, its
// first coordinates the corners of the frame's octagons; an outer octagon past
// the square is the square's corners.
TEST_F(RainStateTest, ARippleRingStandsOnItsQuadsSampleBetweenTheFramesOctagons) {
    RainCellSlot slot;
    slot.col = 3;
    slot.row = 3;
    ASSERT_TRUE(build_rain_mesh(map(), slot));
    const struct Case { RippleFrame frame; } cases[] = {{{0.45f, 0.3f}}, {{0.5f, 0.0f}}, {{0.7f, 0.2f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.outer << ", " << c.frame.hole);
        slot.ripple_mesh.reset();
        ASSERT_TRUE(build_ripple_mesh(slot, c.frame));
        ASSERT_EQ(slot.ripple_mesh->vertex_count(), kQuadsPerCell * 16);
        for (int32_t q : {0, 1, kQuadsPerCell - 1}) {
            Vector3 position;
            Vector3 normal;
            Vector2 second;
            slot.mesh->get_position(q * 4, position);
            slot.mesh->get_normal(q * 4, normal);
            slot.mesh->get_uv1(q * 4, second);
            std::set<std::pair<int, int>> square_corners;
            for (int32_t v = 0; v < 16; ++v) {
                const int32_t vertex = q * 16 + v;
                Vector3 p;
                Vector3 n;
                Vector2 uv0;
                Vector2 uv1;
                slot.ripple_mesh->get_position(vertex, p);
                slot.ripple_mesh->get_normal(vertex, n);
                slot.ripple_mesh->get_uv0(vertex, uv0);
                slot.ripple_mesh->get_uv1(vertex, uv1);
                EXPECT_EQ(p.x, position.x);
                EXPECT_EQ(p.y, position.y);
                EXPECT_EQ(p.z, position.z);
                EXPECT_EQ(n.x, normal.x);
                EXPECT_EQ(uv1.x, second.x);
                EXPECT_EQ(uv1.y, second.y);
                const float x = uv0.x;
                const float y = uv0.y - 0.5f;
                if (v >= 8) {
                    EXPECT_NEAR(octagon_measure(x, y), c.frame.hole, 1e-5f) << "inner " << v - 8;
                } else if (c.frame.outer <= 0.5f) {
                    EXPECT_NEAR(octagon_measure(x, y), c.frame.outer, 1e-5f) << "outer " << v;
                } else {
                    EXPECT_EQ(std::abs(x), 0.5f);
                    EXPECT_EQ(std::abs(y), 0.5f);
                    square_corners.insert({x > 0 ? 1 : -1, y > 0 ? 1 : -1});
                }
                // Corners go round the same way, inner k in the direction of outer k.
                if (v >= 8) {
                    Vector2 outer;
                    slot.ripple_mesh->get_uv0(q * 16 + v - 8, outer);
                    EXPECT_GE(x * (outer.x) + y * (outer.y - 0.5f), 0.0f);
                }
            }
            if (c.frame.outer > 0.5f) {
                EXPECT_EQ(square_corners.size(), 4u);
            }
        }
    }
}
