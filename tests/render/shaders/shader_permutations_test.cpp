/*
 * Checks how each shader family turns its setup switches into a name, an array index and a list of
 * defines. A family holds one current setup: next_vertex and next_pixel step it through the
 * combinations, and the name and index calls read whatever it holds at that moment. The tests
 * either walk a whole enumeration and tally it, or write a setup by hand and compare the results
 * with fixed values. Name and index have to agree, since the index picks the shader object and the
 * name picks its bytecode.
 */
#include "core/render/shaders/shader_permutations.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/render/shaders/shader_set.h"
#include "support/log_capture.h"

namespace {

class ShaderPermutationsTest : public ::testing::Test {
protected:
    LogCapture log;
    ShaderSet set;
};

// Tally of one walk over a family. The count grows with each combination, while the set keeps an
// index once, so the two differ when combinations share a shader.
struct Enumerated {
    int32_t count = 0;
    std::set<int32_t> indexes;
    // Name of each index; a second name for one index shows the names and
    // the index formula disagree.
    std::map<int32_t, std::string> names;
    int32_t conflicts = 0;
    int32_t out_of_array = 0;
};

// Passing true restarts the walk and false advances it. Each step changes the family's own setup,
// so whatever a caller had put there is lost.
Enumerated enumerate(MultyShader& family, bool vertex) {
    Enumerated result;
    ShaderName name;
    for (bool more = vertex ? family.next_vertex(true) : family.next_pixel(true); more;
         more = vertex ? family.next_vertex(false) : family.next_pixel(false)) {
        ++result.count;
        const int32_t index = vertex ? family.vertex_index() : family.pixel_index();
        const int32_t size = vertex ? family.vertex_pointer_count() : family.pixel_pointer_count();
        if (index < 0 || index >= size) ++result.out_of_array;
        if (vertex) {
            family.vertex_name(name);
        } else {
            family.pixel_name(name);
        }
        auto inserted = result.names.emplace(index, name.str());
        // emplace keeps the first name seen for an index, so each later name is compared with that
        // one.
        if (!inserted.second && inserted.first->second != name.str()) ++result.conflicts;
        result.indexes.insert(index);
    }
    return result;
}

TEST_F(ShaderPermutationsTest, EnumerationsGiveTheFamiliesCounts) {
    struct Case {
        MultyShader* family;
        bool vertex;
        int32_t count;
        size_t distinct;
    };
    // The last two numbers are combinations walked and distinct indexes reached. They differ in
    // one row, where 495 water-normal vertex combinations share 315 indexes.
    const Case cases[] = {
        {&set.dynamic20(), true, 13560, 13560}, {&set.dynamic20(), false, 1316, 1316},
        {&set.water20(), true, 270, 270},       {&set.water20(), false, 43, 43},
        {&set.water_norm20(), true, 495, 315},  {&set.water_norm20(), false, 45, 45},
        {&set.vertex_debug(), true, 40, 40},    {&set.vertex_debug(), false, 1, 1},
    };
    for (const Case& c : cases) {
        Enumerated got = enumerate(*c.family, c.vertex);
        const std::string what = std::to_string(c.family->source_id()) + (c.vertex ? " vertex" : " pixel");
        EXPECT_EQ(got.count, c.count) << what;
        EXPECT_EQ(got.indexes.size(), c.distinct) << what;
        EXPECT_EQ(got.out_of_array, 0) << what;
        // Only the water-normal vertex names carry LMODE, which its index ignores.
        if (c.family != &set.water_norm20() || !c.vertex) {
            EXPECT_EQ(got.conflicts, 0) << what;
        }
    }
}

TEST_F(ShaderPermutationsTest, NamesAndIndexesFollowTheSetup) {
    MultyShaderDynamic20& dynamic = set.dynamic20();
    struct Case {
        MultyShaderDynamic20::Setup setup;
        const char* vertex_name;
        int32_t vertex_index;
        const char* pixel_name;
        int32_t pixel_index;
    };
    MultyShaderDynamic20::Setup first;
    first.bones = 2, first.envmap = 1, first.light = 1, first.ambient = 1, first.specular = 1;
    first.normalmap = 1, first.lmode = 1;
    MultyShaderDynamic20::Setup second;
    second.bones = 1, second.terrain = 1, second.light = 2, second.ambient = 3, second.lmode = 1,
    second.wave = 1;
    // The indexes run far past the number of valid combinations (132609 against 13560 vertex
    // shaders), so the pointer arrays are sparse and a reader has to expect null entries. Bones
    // and wave appear in the vertex name alone: the second setup ends in -wave1 there and shows no
    // trace of it in the pixel name.
    const Case cases[] = {
        {first, "vs-dyn20-2VE+P[B]SN+A", 132609, "ps-dyn20VE+P[B]SN+A", 1495},
        {second, "vs-dyn20-1-T+D[Lm]+A-wave1", 77260, "ps-dyn20-T+D[Lm]+A", 6229},
        {MultyShaderDynamic20::Setup(), "vs-dyn20-", 0, "ps-dyn20", 0},
    };
    ShaderName name;
    for (const Case& c : cases) {
        dynamic.setup = c.setup;
        dynamic.vertex_name(name);
        EXPECT_STREQ(name.c_str(), c.vertex_name);
        EXPECT_EQ(dynamic.vertex_index(), c.vertex_index) << c.vertex_name;
        dynamic.pixel_name(name);
        EXPECT_STREQ(name.c_str(), c.pixel_name);
        EXPECT_EQ(dynamic.pixel_index(), c.pixel_index) << c.pixel_name;
    }

    set.water20().setup = WaterSetup();
    set.water20().setup.light = 1;
    set.water20().vertex_name(name);
    EXPECT_STREQ(name.c_str(), "vs-water20-river-+P");

    set.vertex_debug().setup.bones = 3;
    set.vertex_debug().setup.vertexdebug = 4;
    set.vertex_debug().vertex_name(name);
    EXPECT_STREQ(name.c_str(), "vs-vd-3-dEye");
    // 28 is 3 * 8 + 4: bones times the eight vertexdebug values, plus vertexdebug. Five bone
    // counts times eight give the family's 40 vertex shaders.
    EXPECT_EQ(set.vertex_debug().vertex_index(), 28);
    // One pixel shader serves the whole family, so its name carries no switch value.
    set.vertex_debug().pixel_name(name);
    EXPECT_STREQ(name.c_str(), "ps-vd-vertexdebug");
}

TEST_F(ShaderPermutationsTest, SpecularTwoSharesTheSpecularOneVertexShader) {
    MultyShaderDynamic20& dynamic = set.dynamic20();
    dynamic.setup = MultyShaderDynamic20::Setup();
    dynamic.setup.light = 1;
    dynamic.setup.specular = 1;
    const int32_t vertex = dynamic.vertex_index();
    const int32_t pixel = dynamic.pixel_index();
    dynamic.setup.specular = 2;
    EXPECT_EQ(dynamic.vertex_index(), vertex);
    // SPECULAR counts three ways in the pixel index, twelve combinations apart.
    EXPECT_EQ(dynamic.pixel_index(), pixel + 12);
}

TEST_F(ShaderPermutationsTest, WaterPixelEnumerationTakesTheAllZeroCombinationUntested) {
    MultyShaderWater20& water = set.water20();
    ASSERT_TRUE(water.next_pixel(true));
    // The walk hands out its starting combination without asking valid(), so the 43 pixel
    // combinations counted above include one that valid() rejects. Code that filtered on valid()
    // would miss it.
    EXPECT_FALSE(water.valid());
    ShaderName name;
    water.pixel_name(name);
    EXPECT_STREQ(name.c_str(), "ps-water20-river");
}

TEST_F(ShaderPermutationsTest, OutOfRangeSwitchesSelectNothing) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to these plain function pointers. The family lambdas state
        // their return type because they would otherwise return a copy instead of a reference to
        // the set's own member.
        void (*spoil)(ShaderSet&);
        MultyShader& (*family)(ShaderSet&);
    };
    const Case cases[] = {
        {"bones 5", [](ShaderSet& s) { s.dynamic20().setup.bones = 5; },
         [](ShaderSet& s) -> MultyShader& { return s.dynamic20(); }},
        {"negative ambient", [](ShaderSet& s) { s.dynamic20().setup.ambient = -1; },
         [](ShaderSet& s) -> MultyShader& { return s.dynamic20(); }},
        {"envmap 9", [](ShaderSet& s) { s.dynamic20().setup.envmap = 9; },
         [](ShaderSet& s) -> MultyShader& { return s.dynamic20(); }},
        {"water 3", [](ShaderSet& s) { s.water20().setup.water = 3; },
         [](ShaderSet& s) -> MultyShader& { return s.water20(); }},
        {"vertex debug 8", [](ShaderSet& s) { s.vertex_debug().setup.vertexdebug = 8; },
         [](ShaderSet& s) -> MultyShader& { return s.vertex_debug(); }},
    };
    for (const Case& c : cases) {
        // A new set for each case keeps one spoiled switch from making the next case pass.
        ShaderSet fresh;
        c.spoil(fresh);
        MultyShader& family = c.family(fresh);
        EXPECT_EQ(family.vertex_index(), -1) << c.what;
        EXPECT_EQ(family.vertex_slot(), nullptr) << c.what;
    }
    // Water vertex shaders have no room for SPECULAR 2.
    set.water20().setup = WaterSetup();
    set.water20().setup.specular = 2;
    set.water20().setup.ambient = 4;
    set.water20().setup.bones = 4;
    set.water20().setup.light = 2;
    EXPECT_EQ(set.water20().vertex_index(), -1);
    // Worked from the inside out this is 14, 42, 128 and then 384. A setup without a vertex shader
    // can still have a pixel index.
    EXPECT_EQ(set.water20().pixel_index(), (((4 * 3 + 2) * 3 + 0) * 3 + 2) * 3 + 0);
}

TEST_F(ShaderPermutationsTest, DefinesFollowTheBaseDefines) {
    MultyShaderVertexDebug& debug = set.vertex_debug();
    debug.setup.bones = 2;
    debug.setup.vertexdebug = 5;
    debug.add_defines();
    const ShaderDefineList& defines = set.defines();
    // Nine base defines come first, then the family's two.
    ASSERT_EQ(defines.count(), 11);
    EXPECT_STREQ(defines.macro(0).name, "GAME_ENGINE_COMPILATION");
    EXPECT_EQ(defines.macro(0).value, nullptr);
    EXPECT_STREQ(defines.macro(1).name, "VENDOR_NVIDIA");
    EXPECT_STREQ(defines.macro(2).name, "CARD_DEFAULT");
    // This set was never loaded. After a load on a device, the set tests see 78 bones and 61
    // particles instead of these two values.
    EXPECT_STREQ(defines.macro(3).value, "60");
    EXPECT_STREQ(defines.macro(4).value, "40");
    EXPECT_STREQ(defines.macro(5).name, "VERTEX_SHADER_SOURCE");
    EXPECT_STREQ(defines.macro(6).name, "NUM_DOF_TAPS");
    EXPECT_STREQ(defines.macro(8).name, "GaussianFilterSmallLength");
    EXPECT_STREQ(defines.macro(9).name, "BONES");
    EXPECT_STREQ(defines.macro(9).value, "2");
    EXPECT_STREQ(defines.macro(10).name, "VERTEXDEBUG");
    EXPECT_STREQ(defines.macro(10).value, "5");
    // The empty pair stays last.
    EXPECT_EQ(defines.data()[11].name, nullptr);
    EXPECT_EQ(defines.data()[11].value, nullptr);
}

}  // namespace
