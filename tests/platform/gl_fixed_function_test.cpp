/*
 * Checks the way from a vertex format and device state to a linked OpenGL program. A flexible
 * format code or an element declaration becomes a VertexLayout, fixed_function_key folds that
 * layout, the device's states and the kinds of bound textures into a FixedFunctionKey, and
 * GlFixedFunction turns a key into a program it keeps. The layout and key tests need no GL
 * context; the tests on the fixture share one headless context made for the suite. The last test
 * compares the program's uniform block, offset by offset, with the C++ structure that fills it.
 */
#include "platform/gfx/gl_fixed_function.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gl_check.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_vertex_input.h"
#include "support/layer_log_capture.h"

using namespace platform;

namespace {

// Shorthand for formats that must be accepted. A refusal is recorded with its reason but does not
// stop the caller, since EXPECT is not fatal; the test then goes on with whatever the layout
// holds.
VertexLayout fvf_layout(uint32_t fvf) {
    VertexLayout layout;
    const char* error = "";
    EXPECT_TRUE(layout_from_fvf(fvf, layout, error)) << error;
    return layout;
}

// The empty initializer leaves all stages at the zero value of StageTexture.
const StageTexture kNoTextures[kTextureStageCount] = {};
// Spelled out stage by stage because an initializer that runs short would leave the remaining
// stages at zero, not at k2D. If kTextureStageCount grows, this list has to grow with it.
const StageTexture k2DTextures[kTextureStageCount] = {StageTexture::k2D, StageTexture::k2D, StageTexture::k2D,
                                                      StageTexture::k2D, StageTexture::k2D, StageTexture::k2D,
                                                      StageTexture::k2D, StageTexture::k2D};

// Runs reset_states on construction, so the tests start from the reset defaults and rely on them.
// The tests build their own holders, so a state changed in one never reaches another.
struct DeviceStateHolder {
    DeviceStateHolder() { state.reset_states(); }
    DeviceState state;
};

}  // namespace

// Elements are packed in a fixed order without padding, so each offset is the sum of the sizes
// before it, and the stride is the sum of all of them.
TEST(GlVertexLayout, FlexibleFormatsPlaceEachElement) {
    struct Expect {
        VertexSlot slot;
        uint16_t offset;
        GLint size;
        GLenum type;
    };
    // The elements need not be the whole format. The second case, for instance, leaves out the
    // diffuse colour at offset 16.
    struct Case {
        uint32_t fvf;
        uint32_t stride;
        bool pretransformed;
        std::vector<Expect> elements;
    };
    // In the first case position takes 12 bytes, diffuse 4 and one pair of coordinates 8: 24 in
    // all. In the third, three blend values follow the position, but the last is four bytes of
    // indices, leaving two float weights at 12, indices at 20, the normal at 24, coordinates at 36
    // and a stride of 44. GL_BGRA stands where a component count would, which is how GL is told to
    // read a packed colour with red and blue swapped.
    const Case cases[] = {
        {kFvfXyz | kFvfDiffuse | kFvfTex1,
         24,
         false,
         {{kSlotPosition, 0, 3, GL_FLOAT},
          {kSlotDiffuse, 12, GL_BGRA, GL_UNSIGNED_BYTE},
          {kSlotTexCoord0, 16, 2, GL_FLOAT}}},
        {kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex2 | fvf_texcoord_size(3, 1),
         44,
         true,
         {{kSlotPosition, 0, 4, GL_FLOAT},
          {kSlotSpecular, 20, GL_BGRA, GL_UNSIGNED_BYTE},
          {kSlotTexCoord0, 24, 2, GL_FLOAT},
          {static_cast<VertexSlot>(kSlotTexCoord0 + 1), 32, 3, GL_FLOAT}}},
        {kFvfXyzB3 | kFvfLastBetaUByte4 | kFvfNormal | kFvfTex1,
         44,
         false,
         {{kSlotBlendWeight, 12, 2, GL_FLOAT},
          {kSlotBlendIndices, 20, 4, GL_UNSIGNED_BYTE},
          {kSlotNormal, 24, 3, GL_FLOAT},
          {kSlotTexCoord0, 36, 2, GL_FLOAT}}},
        {kFvfXyzW | kFvfPSize | kFvfTex1 | fvf_texcoord_size(1, 0),
         24,
         false,
         {{kSlotPosition, 0, 4, GL_FLOAT},
          {kSlotPointSize, 16, 1, GL_FLOAT},
          {kSlotTexCoord0, 20, 1, GL_FLOAT}}},
        {kFvfXyzB1 | kFvfNormal,
         28,
         false,
         {{kSlotBlendWeight, 12, 1, GL_FLOAT}, {kSlotNormal, 16, 3, GL_FLOAT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        VertexLayout layout = fvf_layout(c.fvf);
        EXPECT_EQ(c.stride, layout.fvf_stride);
        // The stride has two sources, the layout and fvf_vertex_size, and both must give the same
        // number.
        EXPECT_EQ(c.stride, fvf_vertex_size(c.fvf));
        EXPECT_EQ(c.pretransformed, layout.pretransformed);
        // A bit mask of streams, not a count: bit 0 alone means that everything comes from stream
        // 0.
        EXPECT_EQ(1u, layout.streams);
        for (const Expect& e : c.elements) {
            // Fatal, because the attribute of a slot the layout lacks has nothing worth comparing.
            ASSERT_TRUE(layout.has(e.slot)) << int(e.slot);
            EXPECT_EQ(e.offset, layout.attributes[e.slot].offset) << int(e.slot);
            EXPECT_EQ(e.size, layout.attributes[e.slot].size) << int(e.slot);
            EXPECT_EQ(e.type, layout.attributes[e.slot].type) << int(e.slot);
        }
    }
}

// A refusal must come with a text. Two of the inputs here, format 0 and a lone diffuse colour,
// hold no position at all.
TEST(GlVertexLayout, FormatsGlCannotReadAreRefusedWithAReason) {
    const uint32_t fvfs[] = {0, kFvfDiffuse, kFvfXyz | 0x900};
    for (uint32_t fvf : fvfs) {
        VertexLayout layout;
        // Starts as null so that the check below proves the refused call set it.
        const char* error = nullptr;
        EXPECT_FALSE(layout_from_fvf(fvf, layout, error)) << fvf;
        EXPECT_NE(nullptr, error);
    }
    const std::vector<VertexElement> no_position = {{0, 0, kDeclTypeFloat3, 0, kDeclUsageNormal, 0}};
    // The position is valid, so the refusal has to come from the second element and its type.
    const std::vector<VertexElement> bad_type = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                                 {0, 12, 40, 0, kDeclUsageTexCoord, 0}};
    for (const auto& elements : {no_position, bad_type}) {
        VertexLayout layout;
        const char* error = nullptr;
        EXPECT_FALSE(layout_from_declaration(elements, layout, error));
        EXPECT_NE(nullptr, error);
    }
}

// Puts each declaration type through the same two-element declaration and checks the component
// count, GL type and normalization that come out.
TEST(GlVertexLayout, DeclarationTypesReadAsGlAttributes) {
    struct Case {
        uint8_t type;
        GLint size;
        GLenum gl_type;
        bool normalized;
    };
    const Case cases[] = {
        {kDeclTypeFloat1, 1, GL_FLOAT, false},
        {kDeclTypeFloat4, 4, GL_FLOAT, false},
        {kDeclTypeColor, GL_BGRA, GL_UNSIGNED_BYTE, true},
        {kDeclTypeUByte4, 4, GL_UNSIGNED_BYTE, false},
        {kDeclTypeUByte4N, 4, GL_UNSIGNED_BYTE, true},
        {kDeclTypeShort2, 2, GL_SHORT, false},
        {kDeclTypeShort4N, 4, GL_SHORT, true},
        {kDeclTypeUShort2N, 2, GL_UNSIGNED_SHORT, true},
        {kDeclTypeDec3N, 4, GL_INT_2_10_10_10_REV, true},
        {kDeclTypeFloat16x2, 2, GL_HALF_FLOAT, false},
        {kDeclTypeFloat16x4, 4, GL_HALF_FLOAT, false},
    };
    for (const Case& c : cases) {
        // The second element sits on stream 1, at offset 8, with usage index 2. These differ from
        // the position's values, so a field read from the wrong element or in the wrong order
        // shows up.
        const std::vector<VertexElement> elements = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                                     {1, 8, c.type, 0, kDeclUsageTexCoord, 2}};
        VertexLayout layout;
        const char* error = "";
        ASSERT_TRUE(layout_from_declaration(elements, layout, error)) << error;
        // The usage index picks the slot: index 2 lands two slots after the first texture
        // coordinate.
        const VertexAttribute& attribute = layout.attributes[kSlotTexCoord0 + 2];
        EXPECT_EQ(c.size, attribute.size) << int(c.type);
        EXPECT_EQ(c.gl_type, attribute.type) << int(c.type);
        EXPECT_EQ(c.normalized, attribute.normalized != 0) << int(c.type);
        EXPECT_EQ(1u, attribute.stream);
        EXPECT_EQ(8u, attribute.offset);
        // Bits 0 and 1 are set, as the position comes from stream 0 and the coordinate from stream
        // 1.
        EXPECT_EQ(3u, layout.streams);
        // Sizes are kept under the usage index, so set 2 has one while set 0, which the
        // declaration never mentions, stays at zero.
        EXPECT_NE(0, layout.texcoord_sizes[2]);
        EXPECT_EQ(0, layout.texcoord_sizes[0]);
    }

    // A PositionT usage marks the vertices as already transformed, and a colour with usage index 1
    // is the specular one, not the diffuse. The binormal must not make the declaration fail.
    const std::vector<VertexElement> screen = {{0, 0, kDeclTypeFloat4, 0, kDeclUsagePositionT, 0},
                                               {0, 16, kDeclTypeColor, 0, kDeclUsageColor, 1},
                                               {0, 20, kDeclTypeFloat3, 0, kDeclUsageBinormal, 0}};
    VertexLayout layout;
    const char* error = "";
    ASSERT_TRUE(layout_from_declaration(screen, layout, error)) << error;
    EXPECT_TRUE(layout.pretransformed);
    EXPECT_TRUE(layout.has(kSlotSpecular));
    EXPECT_FALSE(layout.has(kSlotDiffuse));
}

// The key counts stages from 0 up to the first whose colour operation is disabled; whatever is set
// beyond that point must not reach the key.
TEST(FixedFunctionKey, StagesEndAtTheFirstDisabledColourOperation) {
    DeviceStateHolder holder;
    DeviceState& state = holder.state;
    VertexLayout layout = fvf_layout(kFvfXyz | kFvfDiffuse | kFvfTex1);
    FixedFunctionKey key;
    fixed_function_key(state, layout, k2DTextures, key);
    // The reset state enables the first stage alone.
    EXPECT_EQ(1, key.stage_count);

    // Stage 2 is left disabled between two enabled ones. The count therefore stops at 2, and stage
    // 3 stays zero in the key although the device state holds kTopAdd for it.
    state.stages[1][kTssColorOp] = kTopModulate2x;
    state.stages[3][kTssColorOp] = kTopAdd;
    fixed_function_key(state, layout, k2DTextures, key);
    EXPECT_EQ(2, key.stage_count);
    EXPECT_EQ(kTopModulate2x, key.stages[1].color_op);
    EXPECT_EQ(0, key.stages[3].color_op);

    // Stage 1 still has its operation, but with stage 0 disabled the count is 0.
    state.stages[0][kTssColorOp] = kTopDisable;
    fixed_function_key(state, layout, k2DTextures, key);
    EXPECT_EQ(0, key.stage_count);
}

// Two states that lead to the same shader code must give equal keys, or the cache would build the
// same program twice under different keys.
TEST(FixedFunctionKey, StatesTheCodeDoesNotReadShareOneKey) {
    DeviceStateHolder holder;
    DeviceState& state = holder.state;
    VertexLayout layout = fvf_layout(kFvfXyz | kFvfDiffuse | kFvfTex1);
    // With lighting off, the material source changed further down has no effect on the code.
    state.render_states[kRsLighting] = 0;
    FixedFunctionKey first;
    fixed_function_key(state, layout, k2DTextures, first);

    // Arguments an operation ignores, and everything about disabled stages,
    // lighting and fog.
    state.stages[0][kTssColorOp] = kTopSelectArg1;
    fixed_function_key(state, layout, k2DTextures, first);
    // Selecting the first argument reads neither argument 2 nor argument 0, so changing them must
    // leave the key alone. Stage 2 lies past the last enabled stage, and the fog mode is changed
    // without fog being enabled.
    state.stages[0][kTssColorArg2] = kTaSpecular;
    state.stages[0][kTssColorArg0] = kTaTemp;
    state.stages[2][kTssColorArg1] = kTaTFactor;
    state.render_states[kRsDiffuseMaterialSource] = kMcsMaterial;
    state.render_states[kRsFogTableMode] = kFogExp;
    FixedFunctionKey second;
    fixed_function_key(state, layout, k2DTextures, second);
    EXPECT_TRUE(first == second);
    // Equal keys must hash alike, or a hashed lookup could miss an entry that is there.
    EXPECT_EQ(FixedFunctionKeyHash()(first), FixedFunctionKeyHash()(second));

    // The counterpart: argument 1 is the one the operation reads, so complementing it has to
    // change the key.
    state.stages[0][kTssColorArg1] = kTaTexture | kTaComplement;
    fixed_function_key(state, layout, k2DTextures, second);
    EXPECT_FALSE(first == second);
}

// The key stores lights by type and without gaps, and keeps a lighting or colour source only where
// the vertex can supply it.
TEST(FixedFunctionKey, LightingFollowsTheVertexAndTheEnabledLights) {
    DeviceStateHolder holder;
    DeviceState& state = holder.state;
    Light point;
    point.type = kLightPoint;
    Light spot;
    spot.type = kLightSpot;
    // Lights 2 and 5 are both set and enabled. Light 7 is set but disabled, and light 9 is enabled
    // but never set, so neither may appear.
    state.lights[2] = point;
    state.lights[5] = spot;
    state.lights[7] = Light();
    state.light_enables[2] = true;
    state.light_enables[5] = true;
    state.light_enables[7] = false;
    state.light_enables[9] = true;  // enabled, never set: not a light

    FixedFunctionKey key;
    fixed_function_key(state, fvf_layout(kFvfXyz | kFvfNormal | kFvfDiffuse), kNoTextures, key);
    // Lighting is on without the test asking for it, as the reset state enables it.
    EXPECT_EQ(1, key.lighting);
    // Lights 2 and 5 move down to entries 0 and 1; the zero in entry 2 ends the list.
    EXPECT_EQ(kLightPoint, key.light_types[0]);
    EXPECT_EQ(kLightSpot, key.light_types[1]);
    EXPECT_EQ(0, key.light_types[2]);
    // Diffuse from the vertex colour; the specular source has no colour to read.
    EXPECT_EQ(kMcsColor1, key.diffuse_source);
    EXPECT_EQ(kMcsMaterial, key.specular_source);

    // With vertex colours switched off the material is the source, even though the vertex still
    // carries a diffuse colour.
    state.render_states[kRsColorVertex] = 0;
    fixed_function_key(state, fvf_layout(kFvfXyz | kFvfNormal | kFvfDiffuse), kNoTextures, key);
    EXPECT_EQ(kMcsMaterial, key.diffuse_source);

    // Bits 0 and 2, so two clip planes. Pretransformed vertices skip both lighting and clipping,
    // and the key has to drop them although the states stay on. The same states with a plain
    // position bring the planes back.
    state.render_states[kRsClipPlaneEnable] = 0x5;
    fixed_function_key(state, fvf_layout(kFvfXyzRhw | kFvfDiffuse), kNoTextures, key);
    EXPECT_EQ(0, key.lighting);
    EXPECT_EQ(0, key.light_types[0]);
    EXPECT_EQ(0, key.clip_planes);
    fixed_function_key(state, fvf_layout(kFvfXyz | kFvfDiffuse), kNoTextures, key);
    EXPECT_EQ(0x5, key.clip_planes);
}

// Holds one GL context for the whole suite. The static pointer owns it between SetUpTestSuite and
// TearDownTestSuite, so GL objects made by a test must be gone before the suite ends.
class GlFixedFunctionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // Ownership leaves the smart pointer here and ends with the delete in TearDownTestSuite.
        context_ = create_headless_gl_context(error).release();
        ASSERT_NE(nullptr, context_) << error;
        set_gl_checks(true);
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    // The assertion in SetUpTestSuite ends that function alone. This one stops the test's body
    // from running GL calls without a context.
    void SetUp() override { ASSERT_NE(nullptr, context_); }

    static GlContext* context_;
};

GlContext* GlFixedFunctionTest::context_ = nullptr;

// Builds a program for each case, asks for it a second time to prove that it was kept, and demands
// that compiling and linking logged nothing.
TEST_F(GlFixedFunctionTest, EveryProgramOfTheTableCompilesAndLinks) {
    using Setup = std::function<void(DeviceState&)>;
    struct Case {
        const char* name;
        uint32_t fvf;
        StageTexture textures[kTextureStageCount];
        Setup setup;
    };
    // Eight lights covering the three types, with specular on and the ambient and emissive
    // material read from vertex colours. The same setup also runs on a vertex with neither normals
    // nor colours, where those sources have nothing to read.
    auto lights = [](DeviceState& s) {
        const LightType types[] = {kLightDirectional, kLightPoint,       kLightSpot,  kLightPoint,
                                   kLightSpot,        kLightDirectional, kLightPoint, kLightSpot};
        for (uint32_t i = 0; i < 8; ++i) {
            Light light;
            light.type = types[i];
            s.lights[i] = light;
            s.light_enables[i] = true;
        }
        s.render_states[kRsSpecularEnable] = 1;
        s.render_states[kRsLocalViewer] = 0;
        s.render_states[kRsNormalizeNormals] = 1;
        s.render_states[kRsAmbientMaterialSource] = kMcsColor2;
        s.render_states[kRsEmissiveMaterialSource] = kMcsColor1;
    };
    // Gives stage i the operation first + i, so one case covers eight consecutive operations. The
    // lerp case starts at kTopLerp - 7 so that the last stage, 7, gets kTopLerp itself.
    auto every_op = [](uint32_t first) {
        return [first](DeviceState& s) {
            for (uint32_t i = 0; i < kTextureStageCount; ++i) {
                uint32_t op = first + i;
                s.stages[i][kTssColorOp] = op;
                // The dot product is tried as a colour operation alone; the alpha of that stage
                // selects its first argument instead.
                s.stages[i][kTssAlphaOp] = op == kTopDotProduct3 ? kTopSelectArg1 : op;
                s.stages[i][kTssColorArg0] = kTaTemp;
                s.stages[i][kTssColorArg1] = kTaTexture | kTaAlphaReplicate;
                s.stages[i][kTssColorArg2] = (i % 2 ? kTaConstant : kTaTFactor) | kTaComplement;
                s.stages[i][kTssAlphaArg0] = kTaSpecular;
                s.stages[i][kTssAlphaArg1] = kTaCurrent;
                s.stages[i][kTssAlphaArg2] = kTaDiffuse;
                // Stages 0, 3 and 6 write the temporary register and the others the current one,
                // so both destinations occur and later stages have a written temporary to read.
                s.stages[i][kTssResultArg] = i % 3 == 0 ? kTaTemp : kTaCurrent;
            }
        };
    };
    using T = StageTexture;
    // A texture list shorter than the number of stages leaves the rest at the zero value. The
    // cases must differ in their keys, because the program count is compared with their number at
    // the end.
    const Case cases[] = {
        {"default stage, no texture", kFvfXyz | kFvfDiffuse, {}, [](DeviceState&) {}},
        {"screen quad, textured", kFvfXyzRhw | kFvfDiffuse | kFvfTex1, {T::k2D}, [](DeviceState&) {}},
        {"eight lights, material from colours",
         kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfSpecular,
         {},
         lights},
        {"lit without normals", kFvfXyz, {}, lights},
        {"operations 2..9",
         kFvfXyz | kFvfDiffuse | kFvfSpecular | kFvfTex1,
         {T::k2D, T::k2D, T::kNone, T::k2D, T::kCube, T::k2D, T::k2D, T::k2D},
         every_op(kTopSelectArg1)},
        {"operations 10..17",
         kFvfXyz | kFvfTex1 | fvf_texcoord_size(3, 0),
         {T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D},
         every_op(kTopSubtract)},
        {"operations 18..25",
         kFvfXyz | kFvfTex1,
         {T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D},
         every_op(kTopModulateAlphaAddColor)},
        {"lerp and bump stages",
         kFvfXyz | kFvfTex1,
         {T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D, T::k2D},
         every_op(kTopLerp - 7)},
        {"generated and projected coordinates",
         kFvfXyz | kFvfNormal | kFvfTex2 | fvf_texcoord_size(4, 1),
         {T::kCube, T::k2D, T::k2D, T::k2D},
         [](DeviceState& s) {
             // The upper part of the index names a generated coordinate and the lower part a
             // vertex set; stage 1 carries both. Stage 3 generates nothing and reads set 1, which
             // the format gives four components.
             const uint32_t indexes[] = {kTciCameraSpaceReflectionVector, kTciCameraSpaceNormal | 1,
                                         kTciCameraSpacePosition, 1};
             // A projected coordinate is divided by its last counted component: the fourth for
             // stage 1, the third for stage 3.
             const uint32_t flags[] = {kTtffCount3, kTtffCount4 | kTtffProjected, kTtffCount2,
                                       kTtffCount3 | kTtffProjected};
             for (uint32_t i = 0; i < 4; ++i) {
                 s.stages[i][kTssColorOp] = kTopModulate;
                 s.stages[i][kTssTexCoordIndex] = indexes[i];
                 s.stages[i][kTssTextureTransformFlags] = flags[i];
             }
         }},
        {"alpha test, table fog, clip planes, flat",
         kFvfXyz | kFvfDiffuse | kFvfTex1,
         {T::k2D},
         [](DeviceState& s) {
             s.render_states[kRsAlphaTestEnable] = 1;
             s.render_states[kRsAlphaFunc] = kCmpGreaterEqual;
             s.render_states[kRsFogEnable] = 1;
             s.render_states[kRsFogTableMode] = kFogExp2;
             s.render_states[kRsClipPlaneEnable] = 0xFF;
             s.render_states[kRsShadeMode] = kShadeFlat;
         }},
        {"vertex fog by range, never passing alpha",
         kFvfXyz | kFvfNormal | kFvfPSize,
         {},
         [](DeviceState& s) {
             s.render_states[kRsAlphaTestEnable] = 1;
             s.render_states[kRsAlphaFunc] = kCmpNever;
             s.render_states[kRsFogEnable] = 1;
             s.render_states[kRsFogVertexMode] = kFogLinear;
             s.render_states[kRsRangeFogEnable] = 1;
         }},
        {"screen vertices fogged by their specular",
         kFvfXyzRhw | kFvfSpecular,
         {},
         [](DeviceState& s) { s.render_states[kRsFogEnable] = 1; }},
        {"blended vertices with a fourth component",
         kFvfXyzW | kFvfTex1,
         {T::k2D},
         [](DeviceState& s) {
             s.render_states[kRsFogEnable] = 1;
             s.render_states[kRsFogTableMode] = kFogLinear;
         }},
    };
    // Has to exist before the programs are built, so that it catches what their compiling and
    // linking logs.
    LayerLogCapture log;
    GlFixedFunction programs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh holder for each case, so that no state carries over from the case before.
        DeviceStateHolder holder;
        c.setup(holder.state);
        FixedFunctionKey key;
        fixed_function_key(holder.state, fvf_layout(c.fvf), c.textures, key);
        GLuint program = programs.program(key);
        // The message is evaluated only on failure, and then shows both shader sources.
        EXPECT_NE(0u, program) << fixed_function_vertex_source(key) << fixed_function_fragment_source(key);
        // Asking again with the same key must return the same program, not a second one.
        EXPECT_EQ(program, programs.program(key));
    }
    // One program per case: fewer would mean that two cases share a key, more that a repeated
    // request built another.
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), programs.program_count());
    EXPECT_TRUE(log.texts().empty()) << log.texts().front();
}

// The backend copies FixedFunctionUniforms into the block as raw bytes, so the size and the member
// offsets GL reports must match those of the C++ structure.
TEST_F(GlFixedFunctionTest, TheUniformBlockHasTheLayoutTheBackendWrites) {
    DeviceStateHolder holder;
    GlFixedFunction programs;
    FixedFunctionKey key;
    fixed_function_key(holder.state, fvf_layout(kFvfXyz | kFvfDiffuse), kNoTextures, key);
    GLuint program = programs.program(key);
    ASSERT_NE(0u, program);
    GLuint block = glGetUniformBlockIndex(program, "FixedState");
    ASSERT_NE(GL_INVALID_INDEX, block);
    GLint size = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(static_cast<GLint>(sizeof(FixedFunctionUniforms)), size);

    struct Member {
        const char* name;
        size_t offset;
    };
    using U = FixedFunctionUniforms;
    // GL names the first element of an array with [0]. The offset of lights[1].spot adds one whole
    // LightValues to the start of the array, so it also checks the distance between two lights.
    const Member members[] = {
        {"normal_matrix", offsetof(U, normal_matrix)},
        {"texture_matrices[0]", offsetof(U, texture_matrices)},
        {"viewport", offsetof(U, viewport)},
        {"ambient", offsetof(U, ambient)},
        {"lights[0].diffuse", offsetof(U, lights)},
        {"lights[1].spot", offsetof(U, lights) + sizeof(U::LightValues) + offsetof(U::LightValues, spot)},
        {"stage_constants[0]", offsetof(U, stage_constants)},
        {"alpha_ref", offsetof(U, alpha_ref)},
        {"clip_planes[0]", offsetof(U, clip_planes)},
    };
    for (const Member& member : members) {
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(program, 1, &member.name, &index);
        ASSERT_NE(GL_INVALID_INDEX, index) << member.name;
        // GL reports -1 for a uniform outside any block, so such a uniform cannot pass for a
        // member.
        GLint offset = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(static_cast<GLint>(member.offset), offset) << member.name;
    }
}
