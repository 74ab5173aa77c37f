/*
 * Checks sky drawing at two levels. The first fixture passes the result of choose_sky_pass() to
 * apply_sky_pass() on a loaded shader set and reads back the shaders, constants and pass state
 * that were selected. The second draws a SceneSky through the render core and looks at the calls
 * that reached a recording device. There the order of the setup counts: the core's objects come
 * before the dome, and the dome's buffers are released before the core is torn down.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/scene_settings.h"
#include "core/scene/scene_sky.h"
#include "core/scene/sky.h"
#include "core/scene/sky_data_manager.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/render_core_fixture.h"
#include "support/shader_package_fixture.h"

namespace {

// A loaded shader set whose dome vertex shaders carry the transform and
// texture constants (the model family's table), so that the test reads what
// the sky's pass sets on them.
class SkyPassDrawTest : public ShaderPackageTest {
protected:
    // The package with the replaced vertex shaders has to be on disk, and the state cache
    // attached, before load() runs.
    void SetUp() override {
        ShaderPackageTest::SetUp();
        std::map<std::string, std::string> replaced;
        for (const std::string& key : complete_keys())
            if (key.find("VS_OPS") != std::string::npos)
                replaced[key] = synthetic_shader_bytecode(key + "dyn20");
        write_file("shaders.0050", shader_package_bytes(complete_keys(), replaced));
        set.set_state_cache(&cache_);
        ASSERT_TRUE(set.load());
    }

    // The cast gives null when the constant is absent or not a vector. The test then fails with
    // the variable's number and goes on with a default vector instead of dereferencing null.
    Vector4 vertex_vector(int32_t variable) {
        const auto* c = dynamic_cast<const VertexDataVector*>(set.current_vertex()->constant(variable));
        EXPECT_NE(c, nullptr) << variable;
        return c ? c->value() : Vector4{};
    }

    LogCapture log;
    ShaderSet set;
};

TEST_F(SkyPassDrawTest, ACloudyDayBlendsSkyAndCloudsUnderSquaredFogAroundTheEye) {
    // A new record is a day sky: sky and clouds, no stars.
    SkyColors day;
    day.values[SkyColors::kSkyFog] = 0.004f;
    const float a = 0.25f;
    const float b = 0.5f;
    const SkyPass pass = choose_sky_pass(day, SceneSky::kClouds, a, b, 1024.0f);
    const Vector3 eye = {10, 20, 30};
    // The colour is passed as a pointer to its first component, so kHorizonColor + 1 further down
    // is what has to arrive in fog_color.y.
    apply_sky_pass(set, pass, eye, day.values[SkyColors::kSkyFog], day.values + SkyColors::kHorizonColor);

    ASSERT_NE(set.current_vertex(), nullptr);
    ASSERT_NE(set.current_pixel(), nullptr);
    EXPECT_EQ(set.current_vertex(), set.vertex_shader(21));
    EXPECT_EQ(set.current_pixel(), set.pixel_shader(23));
    // With the 1024 given to choose_sky_pass() the first layer's scale is 3072 / 1024 = 3 and the
    // second's is 1024 / 1024 = 1.
    const float s2 = 3072.0f / 1024.0f;
    const float s3 = 1024.0f / 1024.0f;
    const Vector4 t1 = vertex_vector(kVarTT0);
    const Vector4 t2 = vertex_vector(kVarTT1);
    // The drift a, b goes into z and w of the second set only: the clouds move while the sky layer
    // keeps zero offsets.
    EXPECT_EQ((std::vector<float>{t1.x, t1.y, t1.z, t1.w}), (std::vector<float>{s2, s2, 0, 0}));
    EXPECT_EQ((std::vector<float>{t2.x, t2.y, t2.z, t2.w}), (std::vector<float>{s3, s3, a, b}));

    const auto* world = dynamic_cast<const VertexDataMatrix*>(set.current_vertex()->constant(kVarWorld));
    ASSERT_NE(world, nullptr);
    // Row 3 of the matrix holds the translation, so the dome is centred on the eye, and the 1 at
    // [0][0] shows that the first axis is not scaled.
    EXPECT_EQ(world->value().m[3][0], eye.x);
    EXPECT_EQ(world->value().m[3][1], eye.y);
    EXPECT_EQ(world->value().m[3][2], eye.z);
    EXPECT_EQ(world->value().m[0][0], 1.0f);

    const PassState& state = set.pass_state();
    EXPECT_EQ(state.fog_mode, PassState::kFogExp2);
    // The sky fog value of the record travels in fog_start, although the mode is the squared
    // exponential one.
    EXPECT_EQ(state.fog_start, 0.004f);
    EXPECT_EQ(state.fog_color.y, day.values[SkyColors::kHorizonColor + 1]);
    EXPECT_EQ(state.blend_mode, PassState::kBlendOpaque);
    EXPECT_EQ(state.alpha_mode, PassState::kAlphaOff);
    EXPECT_EQ(state.depth_function, PassState::kDepthLessEqual);
}

TEST_F(SkyPassDrawTest, RainDrawsItsLayerWithDriftingCoordinatesWhateverThePresence) {
    // A black sky with white stars is the reverse of the day record used above. The rain weather
    // has to win over it.
    SkyColors night;
    for (int i = 0; i < 3; ++i) {
        night.values[SkyColors::kSkyColor + i] = 0.0f;
        night.values[SkyColors::kStarsColor + i] = 1.0f;
    }
    const SkyPass pass = choose_sky_pass(night, SceneSky::kRain, 0.75f, 0.125f, 1024.0f);
    apply_sky_pass(set, pass, Vector3{0, 0, 0}, 0.001f, night.values + SkyColors::kHorizonColor);
    EXPECT_EQ(set.current_vertex(), set.vertex_shader(20));
    EXPECT_EQ(set.current_pixel(), set.pixel_shader(20));
    EXPECT_EQ(pass.layers[0], SceneSky::kLayerRain);
    // Rain is layers[0], so the drift sits in the first texture vector here, not in the second as
    // with the clouds.
    const Vector4 t1 = vertex_vector(kVarTT0);
    EXPECT_EQ(t1.z, 0.75f);
    EXPECT_EQ(t1.w, 0.125f);
}

// A scene sky on a record whose table is in memory (clouds half grey), drawn
// by the render core with a complete shader package on the recording device
// around the default dome.
class SceneSkyDrawTest : public RenderCoreTest {
protected:
    // The folder and the shader package are in place before the core makes its objects, and the
    // dome is built only after that. The colour table then goes through write_sky_data() and
    // load_sky_data(), so the record is filled from the stored form and not by hand.
    void SetUp() override {
        RenderCoreTest::SetUp();
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        write_file("shaders.0050", shader_package_bytes(complete_shader_package_keys()));
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().allocate_render_objects());
        ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
        ASSERT_TRUE(dome.build(SkySettings()));
        SkyColorTable table;
        for (SkyColors& record : table.records)
            for (int i = 0; i < 3; ++i) record.values[SkyColors::kCloudsColor + i] = 0.5f;
        // Only the cloudy day's dome fog differs, so the record drawn is known.
        table.records[SkyColorTable::index(SceneSky::kDay, SceneSky::kClouds)].values[SkyColors::kSkyFog] =
            0.006f;
        MemoryStream stream;
        ASSERT_GT(write_sky_data(table, stream), 0);
        // Writing left the position at the end of the stream; loading has to start from the
        // beginning.
        stream.set_position(0);
        ASSERT_GT(load_sky_data(record, "hall", stream), 0);
        // The record was filled straight from a stream, so the test sets the loaded flag itself.
        record.entry.flags |= kResourceHeaderLoaded;
    }
    // The dome is a member and outlives TearDown, so its buffers are given back here, while the
    // core and its device are still there.
    void TearDown() override {
        dome.release_buffers();
        RenderCoreTest::TearDown();
    }

    GamePaths paths_;
    // Declared after paths_, and therefore destroyed before it: the installed pointer never
    // outlives its object. installed_dome follows dome for the same reason.
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    Sky dome;
    ScopedInstance<Sky> installed_dome{&dome};
    X4SkyDataInstance record{"hall"};
};

TEST_F(SceneSkyDrawTest, ACloudyDayDrawsTheWholeDomeWithItsShadersColoursAndFog) {
    SceneSky sky(&record);
    sky.weather = SceneSky::kClouds;
    // Drops the calls recorded during SetUp, so that what is counted below comes from this draw.
    recorder().clear();
    ASSERT_TRUE(sky.draw());
    // The numbers fit a grid of 30 by 20 points: 600 vertices, and 29 * 19 = 551 cells of two
    // triangles each make 1102 primitives.
    EXPECT_EQ(
        calls_of({"draw_indexed_primitive"}),
        std::vector<std::string>{"draw_indexed_primitive(" +
                                 std::to_string(platform::kPrimitiveTriangleList) + ", 0, 0, 600, 0, 1102)"});
    // C1 the sky colour, C2 the clouds colour, before the shaders' own constants go out.
    const std::vector<std::string> constants = calls_of({"set_pixel_shader_constant_f"});
    // An assertion, because the two lines below index the list.
    ASSERT_GE(constants.size(), 2u);
    EXPECT_EQ(constants[0], "set_pixel_shader_constant_f(0, [1 1 1 1], 1)");
    EXPECT_EQ(constants[1], "set_pixel_shader_constant_f(1, [0.5 0.5 0.5 1], 1)");
    ShaderSet& shaders = *core().shader_set();
    EXPECT_EQ(shaders.current_vertex(), shaders.vertex_shader(21));
    EXPECT_EQ(shaders.current_pixel(), shaders.pixel_shader(23));
    EXPECT_EQ(core().pass_state().fog_mode, PassState::kFogExp2);
    // 0.006 was stored only in the record for a cloudy day, so this value proves which record the
    // draw picked.
    EXPECT_EQ(core().pass_state().fog_start, 0.006f);
}

// The dome is seen from inside: whatever culling the draw before it left, none
// of its faces is culled (a render target's flipped rows would otherwise lose
// the whole dome).
TEST_F(SceneSkyDrawTest, TheDomeDrawsWithoutCullingWhateverTheDrawBeforeLeft) {
    for (int32_t before :
         {PassState::kCullNone, PassState::kCullClockwise, PassState::kCullCounterClockwise}) {
        SCOPED_TRACE(before);
        PassState& state = core().pass_state();
        state.cull_mode = before;
        state.cull_applied = 0;
        // Commits the mode, so that each round begins with the device itself set to it and not
        // just the field.
        core().apply_shaders_and_commit(false);
        SceneSky sky(&record);
        ASSERT_TRUE(sky.draw());
        // Asked of the device and not of the pass state, because what was really sent decides
        // whether faces are culled.
        uint32_t cull = 0;
        ASSERT_EQ(device().device()->get_render_state(platform::kRsCullMode, cull), platform::kOk);
        EXPECT_EQ(cull, static_cast<uint32_t>(platform::kCullNone));
    }
}

TEST_F(SceneSkyDrawTest, WithoutTheDomeOrATableNothingIsDrawn) {
    recorder().clear();
    {
        // Hides the dome for this block only. It is installed again afterwards, so the second
        // refusal can come only from the null record.
        ScopedInstance<Sky> no_dome{nullptr};
        SceneSky sky(&record);
        EXPECT_FALSE(sky.draw());
    }
    SceneSky bare(nullptr);
    EXPECT_FALSE(bare.draw());
    EXPECT_TRUE(calls_of({"draw_indexed_primitive"}).empty());
}

TEST_F(SceneSkyDrawTest, ASkyDrawnWithoutRegisteringGivesItsLayersBackWhenDeleted) {
    // The texture manager finds loose images in the executable folder's copy (slot 30).
    constexpr int32_t kExecutableFolderCopy = 30;
    paths_.set(kExecutableFolderCopy, engine_path().c_str());
    // 48 bytes are 4 by 4 pixels of three bytes; PNG colour type 2 is RGB without alpha.
    write_file("sky_main.png", encode_png(4, 4, 2, std::vector<uint8_t>(48, 200)));
    ASSERT_TRUE(core().texture_manager().register_external_texture("sky_main.png"));
    {
        SceneSky sky(&record);
        sky.draw();
        // Without this check the test would pass even if the draw had never taken a texture, and
        // there would be nothing to give back.
        ASSERT_NE(sky.layer(SceneSky::kLayerMain).handler, nullptr);
    }
    // The sky was destroyed at the end of the block above, so its destructor has already had its
    // chance to complain about sky_main.
    EXPECT_FALSE(log.contains("Unreleased texture handler to [sky_main]. re-Call release from destructor"));
}

}  // namespace
