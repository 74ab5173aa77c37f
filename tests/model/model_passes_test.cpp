/*
 * Checks how a model element's drawing is split into passes: which pass a shader kind gets, which
 * cull values and shader setups each draw uses, how lights are folded or skipped, and how bone
 * matrices reach the shader constants. The planner tests fill a PassMaterial, ask for a plan and
 * turn the planned setup into a shader name, so one string comparison covers several setup axes at
 * once. The later tests run the draw functions themselves and judge them by return values, element
 * flags, captured log lines or recorded draw calls.
 */
#include "core/model/model_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/model/model_element.h"
#include "core/model/x4_mesh.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_set.h"
#include "core/scene/shadow_manager.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"

namespace {

// Uses the shader set only to spell names: each helper overwrites the family's setup before asking
// for a name, so the result follows the setup passed in and not an earlier call.
class ModelPassesTest : public ::testing::Test {
protected:
    std::string vertex_name(const MultyShaderDynamic20::Setup& setup) {
        set.dynamic20().setup = setup;
        ShaderName name;
        set.dynamic20().vertex_name(name);
        return name.c_str();
    }
    std::string pixel_name(const MultyShaderDynamic20::Setup& setup) {
        set.dynamic20().setup = setup;
        ShaderName name;
        set.dynamic20().pixel_name(name);
        return name.c_str();
    }
    // A template because the plain and the normal-mapped water families are separate objects used
    // the same way. Joining both names with a space lets one comparison cover the vertex and the
    // pixel shader.
    template <typename Family>
    std::string water_names(Family& family, const WaterSetup& setup) {
        family.setup = setup;
        ShaderName vertex;
        ShaderName pixel;
        family.vertex_name(vertex);
        family.pixel_name(pixel);
        return std::string(vertex.c_str()) + " " + pixel.c_str();
    }

    // Declared before the shader set, so it is constructed first and destroyed last and spans the
    // set's whole life.
    LogCapture log;
    ShaderSet set;
};

TEST(ModelPassesChoice, ShaderKindPicksThePass) {
    struct Case {
        int32_t kind;
        int32_t water;
        bool reflection;
        ElementPass pass;
    };
    // Kinds 25 and 29 sit just outside the water kinds 26 to 28 and must fall to the dynamic pass.
    // A water value of 2 gives kWater, while 1 and 0 give kWaterNormal. In a reflection, water
    // kind 28 gets no pass at all, yet kinds 62 and 3 keep theirs.
    const Case cases[] = {
        {16, 2, false, ElementPass::kSimple},      {17, 0, false, ElementPass::kSimple},
        {26, 2, false, ElementPass::kWater},       {27, 1, false, ElementPass::kWaterNormal},
        {28, 0, false, ElementPass::kWaterNormal}, {28, 2, true, ElementPass::kNone},
        {62, 2, true, ElementPass::kKind62},       {3, 2, true, ElementPass::kDynamic},
        {25, 2, false, ElementPass::kDynamic},     {29, 2, false, ElementPass::kDynamic},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_element_pass(c.kind, c.water, c.reflection), c.pass) << c.kind << " " << c.water;
    }
}

// The faces of a mesh a pass's cull value leaves drawn, the mesh's own
// clockwise faces being its front, through a world that mirrors or not
// (which turns them counter-clockwise on the screen).
struct DrawnFaces {
    bool front;
    bool back;
    // Needed so that EXPECT_EQ can compare whole vectors of drawn faces, order included.
    bool operator==(const DrawnFaces& o) const { return front == o.front && back == o.back; }
};
// Turns a cull value into what remains visible, so the test need not name the cull value expected
// for each case. Culling counter-clockwise leaves {front, no back} in a normal world and {no
// front, back} in a mirrored one; a value that is neither constant leaves both.
DrawnFaces drawn_faces(int32_t cull, bool mirrored) {
    const bool clockwise_culled = cull == PassState::kCullClockwise;
    const bool counter_clockwise_culled = cull == PassState::kCullCounterClockwise;
    return mirrored ? DrawnFaces{!counter_clockwise_culled, !clockwise_culled}
                    : DrawnFaces{!clockwise_culled, !counter_clockwise_culled};
}

// A one-sided mesh draws its front faces, a mesh of kind 1 both sides in one
// pass, a two-sided one its back faces and then its front ones, mirrored or
// not; an unknown kind draws both sides; without states one pass.
TEST(ModelPassesCull, EachCullKindDrawsItsSidesInItsPasses) {
    const DrawnFaces front = {true, false};
    const DrawnFaces back = {false, true};
    const DrawnFaces both = {true, true};
    struct Case {
        int32_t kind;
        std::vector<DrawnFaces> passes;
    };
    // The lists are in draw order. For kind 2 the back faces have to come first, so that the front
    // ones are drawn over them.
    const Case cases[] = {
        {0, {front}}, {1, {both}}, {2, {back, front}}, {7, {both}}, {-1, {both}},
    };
    for (const Case& c : cases) {
        // The expected faces are the same for both values, which holds only if element_cull_value
        // swaps its answer when the world mirrors.
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << (mirrored ? ", mirrored" : ""));
            const int32_t passes = element_cull_pass_count(c.kind, false);
            std::vector<DrawnFaces> drawn;
            for (int32_t p = 0; p < passes; ++p)
                drawn.push_back(drawn_faces(element_cull_value(c.kind, p, mirrored), mirrored));
            EXPECT_EQ(drawn, c.passes);
            EXPECT_EQ(element_cull_pass_count(c.kind, true), 1);
        }
    }
}

TEST_F(ModelPassesTest, DynamicStreamSelectsTheBonesToken) {
    struct Case {
        int32_t stream;
        const char* vertex;
    };
    // Streams above 4 are held at 4 and negative ones at 0, which adds no digit to the name: 90
    // gives "vs-dyn20-4" and -3 gives "vs-dyn20-".
    const Case cases[] = {{0, "vs-dyn20-"},  {2, "vs-dyn20-2"},  {4, "vs-dyn20-4"},
                          {5, "vs-dyn20-4"}, {90, "vs-dyn20-4"}, {-3, "vs-dyn20-"}};
    for (const Case& c : cases) {
        PassMaterial material;
        material.dynamic_stream = c.stream;
        // A null light plans the draw without any light. The count is asserted before draws[0] is
        // read, because entries from count onwards are not part of the plan.
        DynamicPassPlan plan = plan_dynamic_pass(material, nullptr, 0, 0);
        ASSERT_EQ(plan.count, 1);
        EXPECT_EQ(vertex_name(plan.draws[0].setup), c.vertex) << c.stream;
    }
}

TEST_F(ModelPassesTest, EnvironmentWithBlendTwoDrawsTwiceTheSecondAdditive) {
    PassMaterial material;
    material.envmap_kind = 3;
    material.blend_mode = 2;
    material.ambient_kind = 1;
    material.specular_kind = 1;
    material.nmap_kind = 1;
    const uint32_t light = PassLightFlags::kPoint;
    // The work is divided between the two draws. The pre-pass carries the point light, ambient,
    // specular and normal map but no environment; the final draw keeps just the environment and
    // the normal map and is added on top.
    DynamicPassPlan plan = plan_dynamic_pass(material, &light, 0, 0);
    ASSERT_EQ(plan.count, 2);
    EXPECT_EQ(plan.draws[0].kind, DynamicDraw::kEnvironmentPrePass);
    EXPECT_FALSE(plan.draws[0].additive);
    EXPECT_EQ(vertex_name(plan.draws[0].setup), "vs-dyn20-+P[B]SN");
    EXPECT_EQ(plan.draws[1].kind, DynamicDraw::kFinal);
    EXPECT_TRUE(plan.draws[1].additive);
    EXPECT_EQ(vertex_name(plan.draws[1].setup), "vs-dyn20-REN");
    EXPECT_EQ(pixel_name(plan.draws[1].setup), "ps-dyn20REN");

    // Blend modes 0 and 1 want no pre-pass.
    for (int32_t blend : {0, 1}) {
        // With a single draw the environment has to stay in that draw's own setup, hence envmap is
        // still 3 here.
        material.blend_mode = blend;
        plan = plan_dynamic_pass(material, &light, 0, 0);
        ASSERT_EQ(plan.count, 1) << blend;
        EXPECT_FALSE(plan.draws[0].additive);
        EXPECT_EQ(plan.draws[0].setup.envmap, 3);
    }
    // Nor does a later pass, which drops the environment.
    material.blend_mode = 2;
    plan = plan_dynamic_pass(material, &light, 1, 0);
    ASSERT_EQ(plan.count, 1);
    EXPECT_EQ(plan.draws[0].setup.envmap, 0);
}

TEST_F(ModelPassesTest, LaterPassesDrawAdditivelyWithoutAmbient) {
    PassMaterial material;
    material.ambient_kind = 2;
    material.specular_kind = 2;
    const uint32_t light = PassLightFlags::kLmodeOn | PassLightFlags::kLmodeMap | PassLightFlags::kMask;
    struct Case {
        int32_t pass;
        int32_t sub_pass;
        bool additive;
        const char* vertex;
    };
    // Any nonzero pass or sub-pass makes the draw additive and removes the ambient token [T],
    // since ambient added again would brighten the result. A nonzero sub-pass also loses the mask
    // and the attenuation map: "+D+msk" shrinks to "+D" and "+Am" to "+A".
    const Case cases[] = {
        {0, 0, false, "vs-dyn20-+D+msk[T]Sm+Am"},
        {1, 0, true, "vs-dyn20-+D+mskSm+Am"},
        {0, 1, true, "vs-dyn20-+DSm+A"},
        {3, 2, true, "vs-dyn20-+DSm+A"},
    };
    for (const Case& c : cases) {
        DynamicPassPlan plan = plan_dynamic_pass(material, &light, c.pass, c.sub_pass);
        ASSERT_EQ(plan.count, 1);
        EXPECT_EQ(plan.draws[0].additive, c.additive) << c.pass << " " << c.sub_pass;
        EXPECT_EQ(vertex_name(plan.draws[0].setup), c.vertex) << c.pass << " " << c.sub_pass;
    }
}

TEST_F(ModelPassesTest, BasePassWithoutLightDropsSpecularUnlessLightmapped) {
    PassMaterial material;
    material.specular_kind = 1;
    material.nmap_kind = 1;
    material.terrain_kind = 1;
    material.ambient_kind = 1;
    // With no light and ambient kind 1 there is nothing for a highlight to come from, so S goes,
    // and N goes with it as no other term needs the normal map.
    EXPECT_EQ(vertex_name(plan_dynamic_pass(material, nullptr, 0, 0).draws[0].setup), "vs-dyn20--T[B]");
    // Ambient kind 3 is the lightmap, [Lm] in the name. It serves as light here, so specular and
    // normal map both return although the light pointer is still null.
    material.ambient_kind = 3;
    EXPECT_EQ(vertex_name(plan_dynamic_pass(material, nullptr, 0, 0).draws[0].setup), "vs-dyn20--T[Lm]SN");
    // With an environment the normal map stays.
    material.ambient_kind = 1;
    material.envmap_kind = 1;
    EXPECT_EQ(vertex_name(plan_dynamic_pass(material, nullptr, 0, 0).draws[0].setup), "vs-dyn20--TVE[B]N");
}

TEST_F(ModelPassesTest, TerrainLightDropsMaskAndAttenuationMap) {
    PassMaterial material;
    material.terrain_kind = 1;
    material.ambient_kind = 1;
    // The light asks for both a mask and the map form of attenuation. On terrain the mask becomes
    // 0 and lmode falls back to 1, so attenuation itself stays on.
    const uint32_t light = PassLightFlags::kLmodeOn | PassLightFlags::kLmodeMap | PassLightFlags::kMask;
    DynamicPassPlan plan = plan_dynamic_pass(material, &light, 0, 0);
    ASSERT_EQ(plan.count, 1);
    EXPECT_EQ(plan.draws[0].setup.lmask, 0);
    EXPECT_EQ(plan.draws[0].setup.lmode, 1);
}

TEST_F(ModelPassesTest, ParallaxTerrainSplitsTheBasePass) {
    PassMaterial material;
    material.height_map = true;
    material.terrain_kind = 2;
    material.ambient_kind = 1;
    // A height map, terrain kind 2, ambient and a light together are split in two: the first draw
    // has the ambient and no light, the second adds the light without the ambient. Both keep the
    // height map token #.
    const uint32_t light = PassLightFlags::kPoint | PassLightFlags::kLmodeOn;
    DynamicPassPlan plan = plan_dynamic_pass(material, &light, 0, 0);
    ASSERT_EQ(plan.count, 2);
    EXPECT_EQ(plan.draws[0].kind, DynamicDraw::kSplitBase);
    EXPECT_FALSE(plan.draws[0].additive);
    EXPECT_EQ(vertex_name(plan.draws[0].setup), "vs-dyn20--T2[B]#");
    EXPECT_TRUE(plan.draws[1].additive);
    // The ambient gone, terrain 2 becomes 1.
    EXPECT_EQ(vertex_name(plan.draws[1].setup), "vs-dyn20--T+P#+A");
}

TEST_F(ModelPassesTest, FixedPassesSetTheirAxes) {
    PassMaterial material;
    material.dynamic_stream = 7;
    material.terrain_kind = 1;
    material.nmap_kind = 1;
    material.envmap_kind = 2;
    material.ambient_kind = 2;
    material.specular_kind = 1;
    material.wave_count = 1;

    // One setup object goes through all the calls below and starts with a light already set. A
    // pass function that left an axis untouched would let the old token show up in the next name.
    MultyShaderDynamic20::Setup setup;
    setup.light = 2;
    setup.lmode = 1;
    setup_depth_pass(setup, material);
    EXPECT_EQ(vertex_name(setup), "vs-dyn20-4-DoF-wave1");
    // Blend mode 2 gives the depth pass an ambient axis of 1, seen as [B]; further down, blend
    // state 1 does the same with the blend mode back at 0.
    material.blend_mode = 2;
    setup_depth_pass(setup, material);
    EXPECT_EQ(vertex_name(setup), "vs-dyn20-4[B]-DoF-wave1");
    material.blend_mode = 0;
    material.blend_state = 1;
    setup_depth_pass(setup, material);
    EXPECT_EQ(setup.ambient, 1);

    // The kind 62 pass writes [B] although the material's ambient kind is 2, and leaves out the
    // normal map. The simple pass takes the material's own [T] and keeps N. Neither carries the
    // specular or environment kind.
    setup_kind62_pass(setup, material);
    EXPECT_EQ(vertex_name(setup), "vs-dyn20-4-T[B]-wave1");
    setup_simple_pass(setup, material);
    EXPECT_EQ(vertex_name(setup), "vs-dyn20-4-T[T]N-wave1");
    setup_shadow_caster_pass(setup, material);
    EXPECT_EQ(vertex_name(setup), "vs-dyn20-4[B]-DoF-wave1");
    EXPECT_EQ(kDepthPassBlendMode, 14);
    EXPECT_EQ(kDepthPassAlphaTest, 3);
}

TEST_F(ModelPassesTest, WaterReflectionAndKindSelectTokens) {
    struct Case {
        int32_t kind;
        int32_t video_reflection;
        int32_t video_water;
        const char* names;
    };
    // Reflection needs both video settings nonzero: (1, 2) and (1, 1) give [B], while (0, 2) and
    // (1, 0) give [S]. The shader kind only picks the river, lake or ocean word.
    const Case cases[] = {
        {27, 1, 2, "vs-water20-river-[B] ps-water20-river[B]"},
        {26, 1, 1, "vs-water20-lake-[B] ps-water20-lake[B]"},
        {28, 0, 2, "vs-water20-ocean-[S] ps-water20-ocean[S]"},
        {28, 1, 0, "vs-water20-ocean-[S] ps-water20-ocean[S]"},
    };
    for (const Case& c : cases) {
        PassMaterial material;
        material.shader_kind = c.kind;
        const bool reflection = water_reflection_on(c.video_reflection, c.video_water);
        // Without a light the plan consists of the base draw alone, so plan.light must not be
        // used.
        WaterPassPlan plan = plan_water_pass(material, false, reflection, nullptr, 0);
        EXPECT_TRUE(plan.draw_base);
        EXPECT_FALSE(plan.draw_light);
        EXPECT_EQ(water_names(set.water20(), plan.base), c.names) << c.kind;
    }
}

TEST_F(ModelPassesTest, WaterLightPassByFamily) {
    PassMaterial material;
    material.shader_kind = 28;
    material.specular_kind = 2;
    material.dynamic_stream = 1;
    const uint32_t light = PassLightFlags::kPoint | PassLightFlags::kLmodeOn | PassLightFlags::kLmodeMap;

    // Pass 0 draws the base and the light. The attenuation map appears only in the pixel name, as
    // +Am; the vertex name ends at +PS.
    WaterPassPlan plain = plan_water_pass(material, false, true, &light, 0);
    EXPECT_TRUE(plain.draw_base);
    ASSERT_TRUE(plain.draw_light);
    EXPECT_EQ(water_names(set.water20(), plain.light), "vs-water20-ocean-1+PS ps-water20-ocean+PS+Am");

    // From pass 1 on the base is already drawn, so only the light is planned. The second argument
    // picks the normal-mapped setup, so its names must come from water_norm20() and not from
    // water20().
    WaterPassPlan normal = plan_water_pass(material, true, true, &light, 1);
    EXPECT_FALSE(normal.draw_base);
    ASSERT_TRUE(normal.draw_light);
    EXPECT_EQ(water_names(set.water_norm20(), normal.light),
              "vs-waternorm20-ocean-1+DSm+Am ps-waternorm20-ocean+DSm+Am");

    // A negative pass number draws the base pass alone.
    WaterPassPlan base_only = plan_water_pass(material, true, true, &light, -1);
    EXPECT_TRUE(base_only.draw_base);
    EXPECT_FALSE(base_only.draw_light);
}

TEST(ModelPassesLights, RangesFoldLightsByDistanceAndDetails) {
    struct Case {
        float fill_range;
        float no_light_range;
        float distance;
        int32_t details;
        bool far_light;
        bool no_light;
    };
    // A negative range switches its test off, even at distance 1e6. The comparison is strict: at
    // distance 100 a range of 100 is not yet exceeded, but 99 is. Details of 2 keep no_light false
    // at distance 20 with a range of 10, where details of 1 set it.
    const Case cases[] = {
        {-1.0f, -1.0f, 1e6f, 0, false, false},   {100.0f, 50.0f, 100.0f, 0, false, true},
        {99.0f, 100.0f, 100.0f, 1, true, false}, {10.0f, 10.0f, 20.0f, 1, true, true},
        {10.0f, 10.0f, 20.0f, 2, true, false},   {0.0f, 0.0f, 0.0f, 0, false, false},
    };
    for (const Case& c : cases) {
        ElementLightRanges r = element_light_ranges(c.fill_range, c.no_light_range, c.distance, c.details);
        EXPECT_EQ(r.far_light, c.far_light) << c.fill_range << " " << c.distance;
        EXPECT_EQ(r.no_light, c.no_light) << c.no_light_range << " " << c.distance << " " << c.details;
    }
}

TEST(ModelPassesLights, LightsArePlannedByFlagsModeAndRanges) {
    // The flag set of an ordinary light that passes every check; the rows below add or remove one
    // thing at a time from it.
    const uint32_t on =
        ElementLightFlags::kEnabledActive | ElementLightFlags::kLevel0 | ElementLightFlags::kLevel1;
    const ElementLightRanges near_ranges;
    ElementLightRanges far_ranges;
    far_ranges.far_light = true;
    ElementLightRanges beyond;
    beyond.no_light = true;
    struct Case {
        uint32_t flags;
        bool off;
        int32_t mode;
        const ElementLightRanges* ranges;
        ElementLightUse::Kind kind;
        int32_t level;
        int32_t passes;
    };
    // Both low bits are required, and 0x8000, 0x10000 or 0x80000 alone is enough to skip a light.
    // Mode 0 needs kLevel0 and mode 1 needs kLevel1, while mode 3 needs neither and uses level 2.
    // Bit 0x200 raises the passes from 1 to 3. A far light becomes a colour offset only with
    // 0x4000, but one beyond the no-light range does so without it, and then costs no passes even
    // with 0x200 set.
    const Case cases[] = {
        {on, false, 0, &near_ranges, ElementLightUse::kPerLightPass, 0, 1},
        {on | 0x200, false, 0, &near_ranges, ElementLightUse::kPerLightPass, 0, 3},
        {on, true, 0, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {on | 0x8000, false, 0, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {on | 0x10000, false, 0, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {on | 0x80000, false, 0, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {on & ~0x2u, false, 0, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {0x3 | ElementLightFlags::kLevel1, false, 0, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {0x3 | ElementLightFlags::kLevel0, false, 1, &near_ranges, ElementLightUse::kSkipped, 0, 0},
        {0x3, false, 3, &near_ranges, ElementLightUse::kPerLightPass, 2, 1},
        {on | 0x4000, false, 1, &far_ranges, ElementLightUse::kColorOffset, 1, 0},
        {on, false, 1, &far_ranges, ElementLightUse::kPerLightPass, 1, 1},
        {on | 0x200, false, 2, &beyond, ElementLightUse::kColorOffset, 1, 0},
    };
    for (const Case& c : cases) {
        ElementLightUse use = plan_element_light(c.flags, c.off, c.mode, *c.ranges);
        EXPECT_EQ(use.kind, c.kind) << std::hex << c.flags << std::dec << " mode " << c.mode;
        // A skipped light has no meaningful level, so it is not compared; its pass count must
        // still be 0.
        if (use.kind != ElementLightUse::kSkipped) {
            EXPECT_EQ(use.level, c.level) << std::hex << c.flags;
        }
        EXPECT_EQ(use.passes, c.passes) << std::hex << c.flags;
    }
}

// Builds a pose that can be recognised after copying: n on the diagonal tells which palette entry
// it came from, and the differing position values n, n + 1, n + 2 expose swapped components.
Matrix4x3 numbered_pose(float n) {
    Matrix4x3 m{};
    m.x_axis = {n, 0.0f, 0.0f};
    m.y_axis = {0.0f, n, 0.0f};
    m.z_axis = {0.0f, 0.0f, n};
    m.position = {n, n + 1.0f, n + 2.0f};
    return m;
}

TEST(ModelPassesBones, PaletteSlotsOutsideEitherArrayAreSkipped) {
    DynamicArray<X4MeshBone> bones;
    DynamicArray<Matrix4x3> palette;
    // Bone slots 1, 3, 0, 5 (outside a four-matrix palette) and 2 (a bone past the palette).
    const uint32_t words[] = {2, 4, 1, 6, 3};
    // Five bones against four matrices, so the last bone has a valid slot but no matrix to write.
    ASSERT_TRUE(bones.resize_exact(5));
    ASSERT_TRUE(palette.resize_exact(4));
    // A word holds the slot plus one, so word 2 means slot 1. Bone i copies palette[i] to that
    // slot, which makes the output order differ from the bone order.
    for (int32_t i = 0; i < 5; ++i) bones[i].word = words[i];
    for (int32_t i = 0; i < 4; ++i) palette[i] = numbered_pose(static_cast<float>(i + 1));

    // No pose built here contains -7, so any element that differs from it has been written to.
    const float guard = -7.0f;
    Matrix4 out[8];
    auto fill_guard = [&] {
        for (Matrix4& m : out) {
            for (auto& row : m.m) {
                for (float& v : row) v = guard;
            }
        }
    };
    auto untouched = [&](int32_t k) {
        for (auto& row : out[k].m) {
            for (float v : row) {
                if (v != guard) return false;
            }
        }
        return true;
    };

    // A constant array of two matrices: slot 3 is skipped, nothing past it written.
    fill_guard();
    EXPECT_EQ(write_bone_palette(bones, palette, out, 2), 2);
    // Slot 0 belongs to bone 2, whose matrix is numbered_pose(3): 3 on the diagonal and 3 + 2 = 5
    // as the last position value. The fourth column, absent from a 4x3 matrix, is filled with 0
    // and, in the position row, 1.
    EXPECT_FLOAT_EQ(out[0].m[0][0], 3.0f);
    EXPECT_FLOAT_EQ(out[0].m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(out[0].m[0][3], 0.0f);
    EXPECT_FLOAT_EQ(out[0].m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(out[1].m[1][1], 1.0f);
    for (int32_t k = 2; k < 8; ++k) EXPECT_TRUE(untouched(k)) << k;

    // Room for eight: slot 5 lies outside the palette, bone 4 has no palette matrix.
    fill_guard();
    EXPECT_EQ(write_bone_palette(bones, palette, out, 8), 3);
    EXPECT_FLOAT_EQ(out[3].m[1][1], 2.0f);
    for (int32_t k : {2, 4, 5, 6, 7}) EXPECT_TRUE(untouched(k)) << k;

    // A null destination is accepted and reports zero matrices written.
    EXPECT_EQ(write_bone_palette(bones, palette, nullptr, 8), 0);
}

TEST(ModelPassesBones, BonesConstantKeepsItsDeclaredLength) {
    DynamicArray<X4MeshBone> bones;
    DynamicArray<Matrix4x3> palette;
    const uint32_t words[] = {3, 1, 255, 2};  // slots 2, 0, 254, 1
    ASSERT_TRUE(bones.resize_exact(4));
    ASSERT_TRUE(palette.resize_exact(4));
    for (int32_t i = 0; i < 4; ++i) {
        bones[i].word = words[i];
        palette[i] = numbered_pose(static_cast<float>(i + 1));
    }
    // Declares room for two matrices, fewer than the bones ask for.
    VertexDataMatrixArray constant(VertexDataTarget{}, 2, 0);
    ASSERT_EQ(constant.count(), 2);
    EXPECT_EQ(set_bones_constant(constant, bones, palette), 2);
    // Slots 2 and 254 lie past the two declared matrices: the array does not grow.
    EXPECT_EQ(constant.count(), 2);
    // Slot 0 is filled by bone 1 with numbered_pose(2), and slot 1 by bone 3 with
    // numbered_pose(4), whose second position value is 4 + 1 = 5.
    EXPECT_FLOAT_EQ(constant.value(0).m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(constant.value(1).m[3][1], 5.0f);
    EXPECT_FLOAT_EQ(constant.value(1).m[3][3], 1.0f);

    // A commit empties what the next one uploads, not the declared length:
    // the next frame's palette is written and uploaded whole again.
    constant.commit(false);
    EXPECT_EQ(constant.count(), 0);
    EXPECT_EQ(constant.length(), 2);
    palette[1] = numbered_pose(7.0f);
    // count() is 0 at this point, so the writer has to take its limit from length(). Using count()
    // would leave the bones unwritten on each frame after the first.
    EXPECT_EQ(set_bones_constant(constant, bones, palette), 2);
    EXPECT_EQ(constant.count(), 2);
    EXPECT_TRUE(constant.changed());
    EXPECT_FLOAT_EQ(constant.value(0).m[0][0], 7.0f);

    // A constant of another type than a matrix array takes no bones and returns 0.
    VertexDataVector vector(VertexDataTarget{}, 1, 0);
    EXPECT_EQ(set_bones_constant(vector, bones, palette), 0);
}

TEST(ModelElementMeshDraw, ElementWithoutReadyLodsIsHiddenWithOneLine) {
    LogCapture log;
    ModelElement element;
    element.flags =
        ModelElement::kPvsVisible | ModelElement::kInView | ModelElement::kShown | ModelElement::kLodChanged;
    X4Mesh mesh;
    ModelPassContext context;
    EXPECT_FALSE(draw_element_mesh(context, element, 0.0f, mesh, 0, -1));
    EXPECT_TRUE(log.contains("Can't render model [NULL] element [NULL]. Allocate data first"));
    // The failed draw clears the visible, in-view and shown bits, so the element counts as hidden
    // from then on, but leaves kLodChanged in place.
    EXPECT_EQ(element.flags, ModelElement::kLodChanged);

    // Ready, a negative sub-mesh draws nothing and succeeds; one past the LOD's meshes fails.
    element.flags = ModelElement::kLodsReady;
    EXPECT_TRUE(draw_element_mesh(context, element, 0.0f, mesh, -1, -1));
    ShaderSet shaders;
    context.shaders = &shaders;
    // The element's LOD has no meshes, so index 0 is already out of range. Unlike the case without
    // ready LODs, this failure leaves the flags alone.
    EXPECT_FALSE(draw_element_mesh(context, element, 0.0f, mesh, 0, -1));
    EXPECT_EQ(element.flags, ModelElement::kLodsReady);
}

TEST(ModelElementDepthPass, OnlyShownElementsInViewWithReadyLodsDrawTheirOpaqueMeshes) {
    const uint32_t drawn = ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
    struct Case {
        uint32_t flags;
        int32_t pass;
        float alpha;
        bool tried;
    };
    // Each untried row takes away one condition: shown, in view, ready LODs or a nonzero alpha. A
    // static instance is drawn with pass 0 but left out with pass -1.
    const Case cases[] = {
        {drawn, 0, 1.0f, true},
        {drawn | ModelElement::kStaticInstance, 0, 1.0f, true},
        {drawn | ModelElement::kStaticInstance, -1, 1.0f, false},
        {drawn & ~ModelElement::kShown, 0, 1.0f, false},
        {drawn & ~ModelElement::kInView, 0, 1.0f, false},
        {drawn & ~ModelElement::kLodsReady, 0, 1.0f, false},
        {drawn, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ModelElement element;
        element.flags = c.flags;
        ASSERT_TRUE(element.lods[0].meshes.resize_exact(1));
        // Puts a freshly constructed ElementMesh in the slot before its material is assigned,
        // because assigning to a smart pointer also deals with the value it held before.
        new (&element.lods[0].meshes[0]) ElementMesh();
        element.lods[0].meshes[0].material = std::make_unique<X4Material>();
        // The type is what the log line prints as [7], tying the message to this mesh.
        element.lods[0].meshes[0].material->params.type = 7;
        element.lods[0].meshes[0].material->colors[0].w = c.alpha;
        // No shaders are loaded: a tried depth pass falls the material back.
        ShaderSet shaders;
        ModelPassContext context;
        context.shaders = &shaders;
        X4Mesh mesh;
        draw_element_depth_all(context, element, mesh, c.pass);
        EXPECT_EQ(log.contains("Failed material [7]: [AMBIENT=0][ENVMAP=0][SPEC=0][TERRAIN=0][NMAP=0]"),
                  c.tried)
            << std::hex << c.flags << " " << c.pass;
    }
}

// Runs draw_lod_mesh on a unit square whose two triangles are separate sub-meshes, so the recorded
// calls tell which of them was drawn.
class LodMeshDrawTest : public MeshRuntimeTest {
protected:
    using Texts = std::vector<std::string>;
    static constexpr int32_t kPlainFormat = 4;  // position, normal, uv0

    void SetUp() override {
        MeshRuntimeTest::SetUp();
        std::vector<std::unique_ptr<X4MeshStream>> streams;
        streams.push_back(make_positions_stream(kPlainFormat, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
        // The two groups differ in vertex count and start index: sub-mesh 0 is recorded as
        // draw_call(3, 0, 1) and sub-mesh 1 as draw_call(4, 3, 1).
        fill_mesh(mesh, std::move(streams), {0, 1, 2, 0, 2, 3}, {{0, 3, 0, 3}, {0, 4, 3, 3}});
    }

    X4Mesh mesh;
    ElementLod lod;
    ElementMesh instance;
    PassState state;
};

TEST_F(LodMeshDrawTest, TwoSidedSubMeshDrawsOncePerCullPass) {
    struct Case {
        uint32_t flags;
        int32_t cull_kind;
        bool no_state;
        int32_t final_cull;
        size_t draw_count;
    };
    // For kind 2 the last cull value is that of the front faces, 2 normally and 1 when mirrored,
    // the same 1 a mirrored one-sided mesh uses. With no_state set, even a two-sided mesh is drawn
    // once.
    const Case cases[] = {
        {0, 2, false, 2, 2},
        {kMeshMirrored, 2, false, 1, 2},
        {kMeshMirrored, 0, false, 1, 1},
        {0, 2, true, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull_kind);
        recorder().clear();
        instance.instance_flags = c.flags;
        // A starting value that no cull pass sets, so finding 9 afterwards proves the state was
        // never touched.
        state.cull_mode = 9;
        EXPECT_TRUE(draw_lod_mesh(state, lod, mesh, instance, c.cull_kind, 1, -1, c.no_state));
        EXPECT_EQ(draws(), Texts(c.draw_count, draw_call(4, 3, 1)));
        EXPECT_EQ(state.cull_mode, c.final_cull);
    }
}

TEST_F(LodMeshDrawTest, NegativeSubMeshDrawsTheWholeMeshAndMissingDataNothing) {
    // With sub-mesh and group both -1 there is no filter, and the sub-meshes are drawn in their
    // stored order.
    EXPECT_TRUE(draw_lod_mesh(state, lod, mesh, instance, 1, -1, -1, false));
    EXPECT_EQ(draws(), (Texts{draw_call(3, 0, 1), draw_call(4, 3, 1)}));

    // Cleared once for all the failing calls that follow; the single check at the end then shows
    // that none of them drew anything.
    recorder().clear();
    EXPECT_FALSE(draw_lod_mesh(state, lod, mesh, instance, 1, 5, -1, false));
    // A group code naming no group of the mesh draws nothing, not the mesh.
    EXPECT_FALSE(draw_lod_mesh(state, lod, mesh, instance, 1, 0, 0, false));
    EXPECT_FALSE(draw_lod_mesh(state, lod, mesh, instance, 1, -1, 0, false));
    // Sub-mesh 0 exists and would be drawn, so the cleared kMeshData flag is the sole reason for
    // the next call to fail.
    mesh.mesh_flags &= ~X4Mesh::kMeshData;
    EXPECT_FALSE(draw_lod_mesh(state, lod, mesh, instance, 1, 0, -1, false));
    EXPECT_TRUE(draws().empty());
}

}  // namespace
