/*
 * Checks a whole shader set: loading the permutations and fixed slots from one package, choosing
 * the current pair and sending it to the device. Work is put off in stages: load() takes in the
 * bytecode, a constant table is read when its shader is first used, and apply_current() creates
 * the device shader, binds it through the state cache and uploads the values that changed. One
 * shader that cannot be loaded fails the entire load and releases the rest. Tests that apply
 * shaders therefore give the set its cache first, then load, select and apply.
 */
#include "core/render/shaders/shader_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/render/shaders/shader_globals.h"
#include "platform/gfx/gfx_environment.h"
#include "support/shader_bytecode.h"
#include "support/shader_package_fixture.h"

namespace {

using ShaderSetTest = ShaderPackageTest;

// The same switches as the first case of the permutation tests: vertex index 132609 and pixel
// index 1495. A change here has to be carried into the names, indexes and define lists below.
MultyShaderDynamic20::Setup lit_setup() {
    MultyShaderDynamic20::Setup setup;
    setup.bones = 2, setup.envmap = 1, setup.light = 1, setup.ambient = 1, setup.specular = 1;
    setup.normalmap = 1, setup.lmode = 1;
    return setup;
}

// Counts what is held, not what is possible: entries that no loaded combination reaches stay null.
int32_t loaded_permutations(const MultyShader& family) {
    int32_t count = 0;
    for (int32_t i = 0; i < family.vertex_pointer_count(); ++i) {
        if (family.vertex_permutation(i)) ++count;
    }
    for (int32_t i = 0; i < family.pixel_pointer_count(); ++i) {
        if (family.pixel_permutation(i)) ++count;
    }
    return count;
}

TEST_F(ShaderSetTest, CompletePackageLoadsEveryShader) {
    EXPECT_EQ(complete_keys().size(), 15809u);
    write_complete_package();
    ShaderSet set;
    ASSERT_TRUE(set.load());
    EXPECT_TRUE(set.loaded());
    EXPECT_STREQ(paths_.get(GamePaths::kShaderPackageName), "shaders.0050");
    // 15770 permutations, then fixed vertex slots 0..22 and pixel slots 0..29.
    EXPECT_EQ(set.load_counter(), 15770 + 23 + 30);
    EXPECT_EQ(loaded_permutations(set.dynamic20()), 13560 + 1316);
    EXPECT_EQ(loaded_permutations(set.water_norm20()), 315 + 45);
    EXPECT_TRUE(set.pixel_shader(12)->has_flag(ShaderObject::kLoaded));
    EXPECT_EQ(set.globals().max_bones, 78);
    EXPECT_EQ(set.globals().max_particles, 61);
    // Device shaders wait for their first use.
    EXPECT_EQ(recorder().count("create_vertex_shader") + recorder().count("create_pixel_shader"), 0u);
}

TEST_F(ShaderSetTest, SetShadersSelectsTheSetupsPermutations) {
    write_complete_package();
    ShaderSet set;
    ASSERT_TRUE(set.load());
    MultyShaderDynamic20& dynamic = set.dynamic20();
    dynamic.setup = lit_setup();
    set.set_shaders(dynamic);
    ASSERT_NE(set.current_vertex(), nullptr);
    ASSERT_NE(set.current_pixel(), nullptr);
    EXPECT_EQ(set.current_vertex(), dynamic.vertex_permutation(132609));
    EXPECT_EQ(set.current_pixel(), dynamic.pixel_permutation(1495));
    EXPECT_STREQ(set.current_vertex()->name().c_str(), "vs-dyn20-2VE+P[B]SN+A");
    EXPECT_EQ(set.current_vertex()->slot(), 25);
    EXPECT_EQ(set.current_vertex()->source(), 240);

    // An invalid combination was never loaded: nothing becomes current.
    dynamic.setup = MultyShaderDynamic20::Setup();
    dynamic.setup.ambient = 4;
    // Both pointers are replaced even when the lookup finds nothing, so the pair chosen above does
    // not stay current and get drawn with by mistake.
    set.set_shaders(dynamic);
    EXPECT_EQ(set.current_vertex(), nullptr);
    EXPECT_EQ(set.current_pixel(), nullptr);
}

// Each case leaves one key out of an otherwise complete package: a vertex permutation, a pixel
// permutation and a fixed slot. For the permutations the log must also list the defines of the
// failing setup, while a fixed shader has none to list.
TEST_F(ShaderSetTest, MissingKeyFailsWithTheDefinesAndReleasesWhatWasLoaded) {
    struct Case {
        const char* key;
        const char* message;
        std::vector<const char*> defines;
    };
    const Case cases[] = {
        {"vs_2_0vs-dyn20-2VE+P[B]SN+A",
         "Can't find shader [vs-dyn20-2VE+P[B]SN+A]: update you'r shaders DB",
         {"#define GAME_ENGINE_COMPILATION",
          "#define VENDOR_NVIDIA",
          "#define CARD_DEFAULT",
          "#define MAX_BONES 78",
          "#define MAX_PARTICLES 61",
          "#define VERTEX_SHADER_SOURCE",
          "#define NUM_DOF_TAPS 7",
          "#define GaussianFilterLength 13",
          "#define GaussianFilterSmallLength 5",
          "#define BONES 2",
          "#define LIGHT 1",
          "#define ENVMAP 1",
          "#define LMASK 0",
          "#define LMODE 1",
          "#define AMBIENT 1",
          "#define SPECULAR 1",
          "#define PARALLAX 0",
          "#define NORMALMAP 1",
          "#define TERRAIN 0",
          "#define DEPTH 0",
          "#define WAVE 0"}},
        {"ps_2_0ps-waternorm20-lake[B]",
         "Can't find shader [ps-waternorm20-lake[B]]: update you'r shaders DB",
         {"#define WATER 1", "#define BONES 0", "#define AMBIENT 1", "#define LIGHT 0", "#define LMODE 0",
          "#define SPECULAR 0", "#define WAVE 0"}},
        {"ps_2_aPS_HDR_bloom", "Can't find shader [PS_HDR_bloom]: update you'r shaders DB", {}},
    };
    for (const Case& c : cases) {
        write_package_without(c.key);
        // Made anew for each case, so that find() below meets this case's messages and no earlier
        // ones.
        LogCapture case_log;
        ShaderSet set;
        EXPECT_FALSE(set.load()) << c.key;
        EXPECT_FALSE(set.loaded());
        std::vector<std::string> texts = case_log.texts();
        auto found = std::find(texts.begin(), texts.end(), c.message);
        ASSERT_NE(found, texts.end()) << c.key;
        // The define lines follow the error, in the list's order.
        std::vector<std::string> defines;
        // rfind with position 0 tests the prefix alone, so the run ends at the first message that
        // is not a define.
        for (auto it = found + 1; it != texts.end() && it->rfind("#define ", 0) == 0; ++it)
            defines.push_back(*it);
        if (c.defines.empty()) {
            EXPECT_TRUE(defines.empty()) << c.key;
        } else {
            ASSERT_GE(defines.size(), c.defines.size()) << c.key;
            // Comparing the tail lets a case give only its last lines: the first case lists nine
            // base defines and twelve switches, the second just its seven switches.
            EXPECT_EQ(std::vector<std::string>(defines.end() - c.defines.size(), defines.end()),
                      std::vector<std::string>(c.defines.begin(), c.defines.end()))
                << c.key;
        }
        // Nothing of the failed load stays.
        EXPECT_EQ(loaded_permutations(set.dynamic20()), 0) << c.key;
        EXPECT_FALSE(set.vertex_shader(16)->has_flag(ShaderObject::kLoaded)) << c.key;
        EXPECT_EQ(set.package().item_count(), 0) << c.key;
    }
}

// One shader whose stream holds no constant table fails the whole set, as a
// damaged table does.
TEST_F(ShaderSetTest, ShaderWithoutConstantTableFailsTheSet) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no table", ShaderBytecode(ShaderBytecode::kPixelShader2).without_table().bytes()},
        {"damaged table", ShaderBytecode(ShaderBytecode::kPixelShader2).bytes().substr(0, 12)},
    };
    for (const auto& c : cases) {
        write_package_replacing("ps_2_aPS_HDR_bloom", c.bytes);
        LogCapture case_log;
        ShaderSet set;
        EXPECT_FALSE(set.load()) << c.what;
        EXPECT_FALSE(set.loaded()) << c.what;
        const std::vector<std::string> errors = case_log.texts_with(kSeverityError);
        EXPECT_NE(std::find(errors.begin(), errors.end(), ""), errors.end()) << c.what;
        EXPECT_FALSE(set.pixel_shader(12)->has_flag(ShaderObject::kLoaded)) << c.what;
        EXPECT_EQ(set.package().item_count(), 0) << c.what;
    }
}

// Shaders of the set whose constants are not read yet, and all loaded ones.
struct PendingCount {
    int32_t pending = 0;
    int32_t loaded = 0;
    // Null entries and empty slots are left out of both counts, so the two can be compared
    // directly.
    void add(const ShaderObject* shader) {
        if (!shader || !shader->has_flag(ShaderObject::kLoaded)) return;
        ++loaded;
        if (shader->bindings_pending()) ++pending;
    }
};

PendingCount pending_shaders(ShaderSet& set) {
    PendingCount count;
    // The casts give the braced list a single element type, which pointers to different families
    // would not deduce to.
    for (const MultyShader* family :
         {static_cast<MultyShader*>(&set.dynamic20()), static_cast<MultyShader*>(&set.water20()),
          static_cast<MultyShader*>(&set.water_norm20()), static_cast<MultyShader*>(&set.vertex_debug())}) {
        for (int32_t i = 0; i < family->vertex_pointer_count(); ++i) count.add(family->vertex_permutation(i));
        for (int32_t i = 0; i < family->pixel_pointer_count(); ++i) count.add(family->pixel_permutation(i));
    }
    for (int32_t slot = 0; slot < kVertexShaderSlots; ++slot) count.add(set.vertex_shader(slot));
    for (int32_t slot = 0; slot < kPixelShaderSlots; ++slot) count.add(set.pixel_shader(slot));
    return count;
}

// Loading checks every table but reads none: a shader's constants are read
// when it is first used, and then drawn with as a loaded one always was. The
// lit permutation's table holds a constant of a class no binding takes, whose
// warning tells when the table is read.
TEST_F(ShaderSetTest, ConstantsAreReadAtAShadersFirstUse) {
    BytecodeConstant structure;
    structure.name = "mWorld";
    structure.parameter_class = platform::ParameterClass::structure;
    structure.parameter_type = platform::ParameterType::void_type;
    BytecodeConstant time;
    time.name = "fTime";
    time.register_index = 5;
    // One constant warns and the next one binds, so a single apply shows both that the table was
    // read and that the unsupported entry did not stop the one after it.
    write_package_replacing(
        "vs_2_0vs-dyn20-2VE+P[B]SN+A",
        ShaderBytecode(ShaderBytecode::kVertexShader2).constant(structure).constant(time).bytes());
    const std::string warning = "Unsupported variable type [mworld] in function [vs-dyn20-2VE+P[B]SN+A]";
    ShaderSet set;
    set.set_state_cache(&cache_);
    ASSERT_TRUE(set.load());
    EXPECT_FALSE(log.contains(warning));
    const PendingCount loaded = pending_shaders(set);
    EXPECT_EQ(loaded.pending, loaded.loaded);

    set.dynamic20().setup = lit_setup();
    set.set_shaders(set.dynamic20());
    // Cleared after the selection, so the counts below belong to apply_current() alone.
    recorder().clear();
    set.apply_current();
    EXPECT_TRUE(log.contains(warning));
    // The current vertex shader and the current pixel shader have been read; the others keep their
    // tables unread.
    EXPECT_EQ(pending_shaders(set).pending, loaded.loaded - 2);
    ShaderObject* vertex = set.current_vertex();
    ASSERT_NE(vertex->constant(kVarTime), nullptr);
    EXPECT_EQ(vertex->constant(kVarWorld), nullptr);
    EXPECT_EQ(recorder().count("create_vertex_shader") + recorder().count("create_pixel_shader"), 2u);
    EXPECT_EQ(cache_.vertex_shader(), vertex->vertex_shader());
    // The single upload is fTime's, since the structure got no binding and has nothing to send.
    EXPECT_EQ(recorder().count("set_vertex_shader_constant_f"), 1u);

    // A fixed shader reached without being made current reads its constants too.
    ShaderObject* fixed = set.vertex_shader(16);
    ASSERT_TRUE(fixed->bindings_pending());
    // Asking for a binding reads the table on demand, so a null answer does not just mean that the
    // table is still unread.
    EXPECT_NE(fixed->constant(kVarWorldViewProjection), nullptr);
    EXPECT_FALSE(fixed->bindings_pending());
}

TEST_F(ShaderSetTest, MissingPackageFails) {
    ShaderSet set;
    EXPECT_FALSE(set.load());
    EXPECT_TRUE(log.contains("Fail to load shaders data package at [" + engine_path("shaders.0050") + "]"));
}

TEST_F(ShaderSetTest, ShadowsOffReadTheNoShadowsPackage) {
    // Has to be set before load(), which picks the package by it and stores the chosen name in the
    // paths.
    device().current_mode().shadows = VideoSettings::kNo;
    write_complete_package("shadersNoShadows.0050");
    ShaderSet set;
    ASSERT_TRUE(set.load());
    EXPECT_STREQ(paths_.get(GamePaths::kShaderPackageName), "shadersNoShadows.0050");
    set.build_defines();
    bool no_shadows = false;
    // Stops at count(): the pair after it has a null name, from which a std::string must not be
    // made.
    for (int32_t i = 0; i < set.defines().count(); ++i) {
        no_shadows |= std::string(set.defines().macro(i).name) == "NO_SHADOWS";
    }
    EXPECT_TRUE(no_shadows);
}

class FixedFunctionShaderSetTest : public RenderDeviceTest {};

// No package is written here, so success means that load() did not need one. Slots still answer
// with their objects, and a caller learns from kLoaded that there is no bytecode behind them.
TEST_F(FixedFunctionShaderSetTest, DeviceWithoutShaderModel2LoadsNothing) {
    RenderDevice& made = make_initialized_device({fixed_function_adapter("Old Adapter")});
    ASSERT_TRUE(made.initialize_video_device());
    ShaderSet set;
    EXPECT_TRUE(set.load());
    EXPECT_EQ(set.package().item_count(), 0);
    EXPECT_EQ(set.set_vertex_shader(16), set.vertex_shader(16));
    EXPECT_FALSE(set.vertex_shader(16)->has_flag(ShaderObject::kLoaded));
}

// Selecting a pixel shader when none is current puts stage 3's texture coordinate index back to 3,
// while a change from one shader to another leaves the 0 written by hand. No package is needed,
// because selecting works on unloaded slots.
TEST_F(ShaderSetTest, TextureStagesResetOnlyWhenAPixelShaderFollowsNone) {
    ShaderSet set;
    set.set_state_cache(&cache_);
    cache_.set_texture_stage_state(3, platform::kTssTexCoordIndex, 0);

    set.set_pixel_shader(12);
    EXPECT_EQ(cache_.desired_texture_stage_state(3, platform::kTssTexCoordIndex), 3u);

    cache_.set_texture_stage_state(3, platform::kTssTexCoordIndex, 0);
    // Set by hand in place of a real apply, so that the later return to slot 12 can be seen to
    // clear it.
    set.pixel_shader(12)->set_flags(set.pixel_shader(12)->flags() | ShaderObject::kApplied);
    set.set_pixel_shader(12);
    set.set_pixel_shader(13);
    EXPECT_EQ(cache_.desired_texture_stage_state(3, platform::kTssTexCoordIndex), 0u);
    // The shader made current anew starts unapplied; the same one again stays applied.
    set.pixel_shader(13)->set_flags(set.pixel_shader(13)->flags() | ShaderObject::kApplied);
    set.set_pixel_shader(13);
    EXPECT_TRUE(set.pixel_shader(13)->has_flag(ShaderObject::kApplied));
    set.set_pixel_shader(12);
    EXPECT_FALSE(set.pixel_shader(12)->has_flag(ShaderObject::kApplied));

    // Out of range: nothing is current.
    EXPECT_EQ(set.set_pixel_shader(39), nullptr);
    EXPECT_EQ(set.set_vertex_shader(-1), nullptr);
}

// The fixed vertex shader "VS_SHADOWD" with its world-view-projection matrix.
class ShaderApplyTest : public ShaderSetTest {
protected:
    // A fatal failure here keeps the test body from running, so the tests use the shader without
    // checking it. Only a vertex shader is selected, which keeps pixel work out of the counts.
    // Asking for the constant reads the table ahead of time, and the recorder is cleared last so
    // that the tests count from zero.
    void SetUp() override {
        ShaderSetTest::SetUp();
        write_complete_package();
        set.set_state_cache(&cache_);
        ASSERT_TRUE(set.load());
        shader = set.set_vertex_shader(16);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->constant(kVarWorldViewProjection), nullptr);
        recorder().clear();
    }

    size_t vertex_uploads() { return recorder().count("set_vertex_shader_constant_f"); }

    ShaderSet set;
    ShaderObject* shader = nullptr;
};

TEST_F(ShaderApplyTest, FirstApplyCreatesAndSendsEverythingThenOnlyChanges) {
    set.apply_current();
    EXPECT_EQ(recorder().count("create_vertex_shader"), 1u);
    EXPECT_TRUE(shader->has_flag(ShaderObject::kCreated));
    EXPECT_TRUE(shader->has_flag(ShaderObject::kApplied));
    EXPECT_EQ(cache_.vertex_shader(), shader->vertex_shader());
    // World-view-projection, fog boundaries, time and the bones.
    EXPECT_EQ(vertex_uploads(), 4u);

    recorder().clear();
    set.apply_current();
    EXPECT_EQ(vertex_uploads(), 0u);

    shader->constant(kVarTime)->set_xyzw(2.5f, 0, 0, 0);
    // Writing an equal value must not cause an upload, or the count below would be 2 instead of
    // fTime's 1.
    shader->constant(kVarWorldViewProjection)->set_matrix(Matrix4{}, kMatrixPlain);  // unchanged zeros
    set.apply_current();
    ASSERT_EQ(vertex_uploads(), 1u);
    float time[4] = {};
    // Read back from the device to show that the value reached register 5, not just that a call
    // was made.
    device().device()->get_vertex_shader_constant_f(5, time, 1);
    EXPECT_EQ(time[0], 2.5f);

    // Current anew: every value goes again, but the bones array only with
    // what was written to it since its last upload.
    set.set_vertex_shader(17);
    set.set_vertex_shader(16);
    recorder().clear();
    set.apply_current();
    EXPECT_EQ(vertex_uploads(), 3u);
    EXPECT_EQ(recorder().count("create_vertex_shader"), 0u);
}

TEST_F(ShaderApplyTest, FailedCreationIsTriedAgainAtTheNextApply) {
    // The failure covers one call, so the second apply can succeed without the shader being
    // selected again.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kVertexShader, 1,
                                          platform::kErrOutOfVideoMemory);
    set.apply_current();
    EXPECT_FALSE(shader->has_flag(ShaderObject::kCreated));
    // No values go out without a shader, and none count as sent: the second apply still uploads
    // all four.
    EXPECT_EQ(vertex_uploads(), 0u);
    EXPECT_TRUE(log.contains(std::string("Cannot create vertex shader [VS_SHADOWD]: ") +
                             get_d3d_error_text(platform::kErrOutOfVideoMemory)));

    set.apply_current();
    EXPECT_TRUE(shader->has_flag(ShaderObject::kCreated));
    // The recorder was not cleared in between, so 2 is the failed attempt plus the good one.
    EXPECT_EQ(recorder().count("create_vertex_shader"), 2u);
    EXPECT_EQ(vertex_uploads(), 4u);
}

TEST_F(ShaderApplyTest, LostDeviceRecreatesOnNextUseWithoutThePackage) {
    set.apply_current();
    // Drops the device shader but keeps the bytecode. The cache has to forget it too, or it would
    // go on holding a pointer to a released object.
    set.release_device_objects();
    EXPECT_FALSE(shader->has_flag(ShaderObject::kCreated));
    EXPECT_EQ(shader->vertex_shader(), nullptr);
    EXPECT_EQ(cache_.vertex_shader(), nullptr);
    // With the file gone, only the bytecode in memory can supply the new device shader.
    std::filesystem::remove(os_path("shaders.0050"));

    recorder().clear();
    set.set_vertex_shader(17);
    set.set_vertex_shader(16);
    set.apply_current();
    EXPECT_EQ(recorder().count("create_vertex_shader"), 1u);
    EXPECT_EQ(cache_.vertex_shader(), shader->vertex_shader());
}

TEST_F(ShaderApplyTest, UnloadLeavesNothingCurrent) {
    set.dynamic20().setup = lit_setup();
    set.set_shaders(set.dynamic20());
    // The permutations leave their arrays here, so the current pointers to them have to be cleared
    // as well.
    set.unload();
    EXPECT_EQ(set.current_vertex(), nullptr);
    EXPECT_EQ(set.current_pixel(), nullptr);
    EXPECT_EQ(loaded_permutations(set.dynamic20()), 0);
    EXPECT_FALSE(set.vertex_shader(16)->has_flag(ShaderObject::kLoaded));
    // loaded() stays true after unload(), so it is a shader's kLoaded flag that tells whether
    // bytecode is still held.
    EXPECT_TRUE(set.loaded());
}

}  // namespace
