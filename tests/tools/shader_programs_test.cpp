#include "shader_package/shader_programs.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model/model_pass_plans.h"
#include "core/render/shaders/shader_set.h"
#include "platform/gfx/constant_table.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/shader_translator.h"
#include "shader_asm/shader_asm.h"
#include "shader_package/shader_package.h"

namespace {

// Every program of the demo's packages, by key, and its assembly (computed once).
struct Programs {
    std::map<std::string, std::string> text;
    std::map<std::string, std::vector<uint8_t>> tokens;  // by text
};

const Programs& programs() {
    static const Programs all = [] {
        Programs made;
        for (const auto& [key, text] : demo_shader_programs()) {
            made.text[key] = text;
            if (made.tokens.count(text)) continue;
            std::vector<uint8_t> tokens;
            std::string error;
            EXPECT_TRUE(assemble_shader(text, tokens, error)) << key << ": " << error << "\n" << text;
            made.tokens[text] = tokens;
        }
        return made;
    }();
    return all;
}

const std::vector<uint8_t>& tokens_of(const std::string& key) {
    static const std::vector<uint8_t> none;
    auto text = programs().text.find(key);
    if (text == programs().text.end()) return none;
    return programs().tokens.at(text->second);
}

std::set<std::string> constant_names(const std::string& key) {
    const std::vector<uint8_t>& tokens = tokens_of(key);
    platform::ConstantTable table;
    std::set<std::string> names;
    EXPECT_TRUE(table.load(tokens.data(), tokens.size())) << key << ": " << table.error_text();
    for (uint32_t i = 0; i < table.constant_count(); ++i)
        names.insert(table.constant_desc(table.constant(i))->name);
    return names;
}

TEST(ShaderPrograms, EveryKeyTheShaderSetLoadsHasAProgram) {
    const std::vector<std::string> keys = complete_shader_package_keys();
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        ASSERT_EQ(programs().text.count(key), 1u);
        EXPECT_FALSE(tokens_of(key).empty());
    }
    EXPECT_EQ(programs().text.size(), std::set<std::string>(keys.begin(), keys.end()).size());
}

TEST(ShaderPrograms, PackagesAreTheSameBytesEachTime) {
    const std::vector<std::string> keys = complete_shader_package_keys();
    std::string first;
    std::string second;
    std::string error;
    ASSERT_TRUE(demo_shader_package_bytes(keys, first, error)) << error;
    ASSERT_TRUE(demo_shader_package_bytes(keys, second, error)) << error;
    EXPECT_EQ(first, second);
    for (const char* unknown : {"vs_2_0VS_NOT_A_SLOT", "ps_2_0PS_OPS_NOT_A_SLOT", "ps_2_aPS_HDR_none",
                                "vs_3_0VS_OPS1", "ps_2_0PS_HDR_blur"}) {
        SCOPED_TRACE(unknown);
        error.clear();
        EXPECT_FALSE(demo_shader_package_bytes({unknown}, first, error));
        EXPECT_NE(error.find(unknown), std::string::npos) << error;
    }
}

// A few keys of each family and fixed slot with the variables their slot's
// render code sets and the program reads.
TEST(ShaderPrograms, ConstantTablesNameTheVariablesTheirSlotsUse) {
    const struct {
        const char* key;
        std::set<std::string> names;
    } cases[] = {
        {"vs_2_0vs-dyn20-", {"mWorldViewProjection", "vFogBoundaries", "vTT0"}},
        {"vs_2_0vs-dyn20-2VE+P[B]SN+A",
         {"mWorldViewProjection", "vFogBoundaries", "vTT0", "vObjectSpaceLightPos", "vInvLightRadius",
          "vObjectSpaceEyePos", "mWorld", "mBones"}},
        {"vs_2_0vs-dyn20-1-T+D[Lm]+A-wave1",
         {"mWorldViewProjection", "vFogBoundaries", "vTT0", "vLightDirection", "mBones"}},
        {"vs_2_0vs-dyn20-+P+msk[B]",
         {"mWorldViewProjection", "vFogBoundaries", "vTT0", "vObjectSpaceLightPos", "vInvLightRadius",
          "mLightTransform"}},
        {"ps_2_0ps-dyn20", {"sDiffuseMap"}},
        {"ps_2_0ps-dyn20[B]", {"sDiffuseMap", "vColorAmbient"}},
        {"ps_2_0ps-dyn20[T]", {"sDiffuseMap", "vColorAmbient", "vColorGlobal"}},
        {"ps_2_0ps-dyn20VE+P[B]SN+A",
         {"sDiffuseMap", "vColorAmbient", "vColorLightDiffuse", "vColorLightSpecular", "vColorEnvironment",
          "sCubeMap"}},
        {"ps_2_0ps-dyn20-T+D[Lm]+A",
         {"sDiffuseMap", "sTerrainMap", "sLightMap", "vColorAmbient", "vColorLightDiffuse"}},
        {"ps_2_0ps-dyn20+P+msk+A", {"sDiffuseMap", "sLightMaskMap", "vColorLightDiffuse"}},
        {"ps_2_0ps-dyn20+DSm", {"sDiffuseMap", "sSpecularMap", "vColorLightDiffuse", "vColorLightSpecular"}},
        {"ps_2_0ps-dyn20[B]-DoF", {"sDiffuseMap", "vTT0", "vTT1"}},
        {"vs_2_0vs-water20-river-[B]", {"mWorldViewProjection", "vFogBoundaries", "vTT0"}},
        {"ps_2_0ps-water20-river[B]", {"sLightMap", "sSpecularMap", "vColorAmbient"}},
        {"ps_2_0ps-waternorm20-lake+DS", {"sLightMap", "vColorLightDiffuse", "vColorLightSpecular"}},
        {"vs_2_0vs-vd-3-dEye",
         {"mWorldViewProjection", "vFogBoundaries", "vTT0", "vObjectSpaceEyePos", "mBones"}},
        {"ps_2_0ps-vd-vertexdebug", {}},
        {"vs_2_0VS_OPS3", {"mWorldViewProjection", "vFogBoundaries", "vTT0", "vTT1", "vTT2"}},
        {"vs_2_0VS_HDR_plain", {}},
        {"vs_2_0VS_RAINMAP", {"mWorldViewProjection", "mWorld", "vTT3"}},
        {"vs_2_0VS_RAINMAP_DROP", {"mWorldViewProjection"}},
        {"ps_2_0PS_RAINMAP_RENDER", {"sDiffuseMap"}},
        {"ps_2_0PS_OPS_RGB1_ADD_A2_LERP_RGB3", {"sDiffuseMap", "sLightMap"}},
        {"ps_2_aPS_HDR_blur", {"sDiffuseMap", "GaussianFilter", "HDR_PixelWeight1"}},
        {"ps_2_aPS_HDR_blursmall", {"sDiffuseMap", "GaussianFilterSmall", "HDR_PixelWeight1"}},
        {"ps_2_aPS_HDR_PoissonDOF", {"sDiffuseMap", "sLightMap"}},
        {"ps_2_aPS_HDR_hdr", {"sDiffuseMap", "sLightMap", "sSpecularMap"}},
        {"ps_2_0PS_PP_SEPIA_MASK", {"sDiffuseMap", "sLightMap", "vColorMain"}},
        {"ps_2_0PS_PP_BLACKWHITE", {"sDiffuseMap", "vColorMain"}},
    };
    // Every model pixel program but the depth pass's receives the shadow
    // splits' depths and atlas, its vertex program the light space they
    // share and the splits' places in it.
    const std::set<std::string> shadow_names = {"vShadowParams", "vShadowSplitDepths", "mWorldToShadowSplit2",
                                                "sShadowSplits"};
    const std::set<std::string> vertex_shadow_names = {"mShadow", "mWorldToShadowSplit0",
                                                       "mWorldToShadowSplit1"};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        ASSERT_EQ(programs().text.count(test.key), 1u);
        std::set<std::string> names = test.names;
        const std::string key = test.key;
        if (key.rfind("ps_2_0ps-dyn20", 0) == 0 && key.find("-DoF") == std::string::npos)
            names.insert(shadow_names.begin(), shadow_names.end());
        if (key.rfind("vs_2_0vs-dyn20", 0) == 0)
            names.insert(vertex_shadow_names.begin(), vertex_shadow_names.end());
        // ... and the depth of field's rates and switch of its blur factor.
        if (key.rfind("ps_2_0ps-dyn20", 0) == 0 && key.find("-DoF") == std::string::npos)
            names.insert({"vTT0", "vTT1"});
        EXPECT_EQ(constant_names(test.key), names);
    }
}

// The model samplers sit on the stages the material binds its slots to (the
// variable's index), and the bone palette keeps its registers to the end of
// the vertex constants.
TEST(ShaderPrograms, SamplersAndBonesKeepTheRegistersTheRenderCodeBindsBy) {
    const struct {
        const char* key;
        const char* name;
        platform::RegisterSet set;
        uint32_t index;
        uint32_t count;
    } cases[] = {
        {"ps_2_0ps-dyn20[B]", "sDiffuseMap", platform::RegisterSet::sampler, 0, 1},
        {"ps_2_0ps-dyn20[Lm]", "sLightMap", platform::RegisterSet::sampler, 1, 1},
        {"ps_2_0ps-dyn20VE[B]", "sCubeMap", platform::RegisterSet::sampler, 4, 1},
        {"ps_2_0ps-dyn20+DSm", "sSpecularMap", platform::RegisterSet::sampler, 5, 1},
        {"ps_2_0ps-dyn20-T[B]", "sTerrainMap", platform::RegisterSet::sampler, 6, 1},
        {"ps_2_0ps-dyn20[B]", "sShadowSplits", platform::RegisterSet::sampler, 12, 1},
        {"ps_2_0ps-dyn20VE+P[B]SN+A", "sShadowSplits", platform::RegisterSet::sampler, 12, 1},
        {"vs_2_0vs-dyn20-4[B]", "mBones", platform::RegisterSet::float4, 22, 234},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        const std::vector<uint8_t>& tokens = tokens_of(test.key);
        platform::ConstantTable table;
        ASSERT_TRUE(table.load(tokens.data(), tokens.size())) << table.error_text();
        const platform::ConstantDesc* desc = table.constant_desc(table.constant_by_name(test.name));
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->register_set, test.set);
        EXPECT_EQ(desc->register_index, test.index);
        EXPECT_EQ(desc->register_count, test.count);
    }
    // Every skinned dynamic program holds the whole palette, the shadow
    // receivers' with the most other constants too (a point light seen
    // from the eye with a light mask, or with an environment map).
    int32_t skinned = 0;
    for (const auto& [key, text] : programs().text) {
        if (key.rfind("vs_2_0vs-dyn20", 0) != 0) continue;
        SCOPED_TRACE(key);
        ASSERT_FALSE(text.empty());
        if (text.find("$mBones") == std::string::npos) continue;
        ++skinned;
        const std::vector<uint8_t>& tokens = tokens_of(key);
        platform::ConstantTable table;
        ASSERT_TRUE(table.load(tokens.data(), tokens.size())) << table.error_text();
        const platform::ConstantDesc* desc = table.constant_desc(table.constant_by_name("mBones"));
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->register_index, 22u);
        EXPECT_EQ(desc->register_count, 234u);
    }
    EXPECT_GT(skinned, 100);
}

// A receiver reads the shadow atlas once around its point, whatever its
// permutation: one read of sampler 12 (the atlas's depth texture, whose
// read compares and blends the four texels), and no other shadow sampler
// declared.
TEST(ShaderPrograms, ReceiversReadTheShadowAtlasOnce) {
    int32_t receivers = 0;
    for (const auto& [key, text] : programs().text) {
        if (key.rfind("ps_2_0ps-dyn20", 0) != 0 || key.find("-DoF") != std::string::npos) continue;
        SCOPED_TRACE(key);
        ++receivers;
        int32_t atlas_reads = 0;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const std::string atlas = ", s12";
            if (line.rfind("tex", 0) == 0 && line.size() > atlas.size() &&
                line.compare(line.size() - atlas.size(), atlas.size(), atlas) == 0)
                ++atlas_reads;
            for (const char* other : {"s13", "s14", "s15"})
                EXPECT_EQ(line.find(other), std::string::npos) << line;
        }
        EXPECT_EQ(atlas_reads, 1);
    }
    EXPECT_GT(receivers, 20);
}

// The shadowless set carries no receiver's shadow code: no program names a
// shadow constant or declares the atlas's sampler, and each model program
// that has them in the shadowed set is another text without them; the
// other programs are the same in both sets.
TEST(ShaderPrograms, TheShadowlessSetHoldsNoShadowCode) {
    const std::set<std::string> shadow_names = {
        "vShadowParams",        "vShadowSplitDepths",   "vShadowLightDirection",
        "mWorldToShadowSplit0", "mWorldToShadowSplit1", "mWorldToShadowSplit2",
        "mWorldToShadowSplit3", "sShadowSplits",        "mShadow"};
    const std::vector<std::pair<std::string, std::string>> shadowless = demo_shader_programs(false);
    ASSERT_EQ(shadowless.size(), programs().text.size());
    int32_t differing = 0;
    for (const auto& [key, text] : shadowless) {
        SCOPED_TRACE(key);
        std::vector<uint8_t> tokens;
        std::string error;
        ASSERT_TRUE(assemble_shader(text, tokens, error)) << error;
        platform::ConstantTable table;
        ASSERT_TRUE(table.load(tokens.data(), tokens.size())) << table.error_text();
        bool had_shadow = false;
        for (const std::string& name : constant_names(key))
            had_shadow = had_shadow || shadow_names.count(name);
        for (uint32_t i = 0; i < table.constant_count(); ++i)
            EXPECT_EQ(shadow_names.count(table.constant_desc(table.constant(i))->name), 0u);
        EXPECT_EQ(text.find("s12"), std::string::npos);
        EXPECT_EQ(text.find("oT5"), std::string::npos);
        if (had_shadow) {
            EXPECT_NE(text, programs().text.at(key));
            ++differing;
        } else {
            EXPECT_EQ(text, programs().text.at(key));
        }
    }
    EXPECT_GT(differing, 40);
}

// The vertex and pixel keys the shader set puts together: each family's
// Setup selects one of each, the fixed passes name their slots. Programs
// drawn without a vertex program (the overlays) are paired with VS_OPSC1,
// which writes the colour and coordinates the fixed-function path gives them.
std::set<std::pair<std::string, std::string>> combined_pairs() {
    std::set<std::pair<std::string, std::string>> pairs;
    const auto& known = programs().text;
    auto add = [&](const std::string& vertex, const std::string& pixel) {
        if (known.count(vertex) && known.count(pixel)) pairs.emplace(vertex, pixel);
    };
    ShaderSet set;
    ShaderName vertex;
    ShaderName pixel;
    MultyShaderDynamic20& dynamic = set.dynamic20();
    for (bool more = dynamic.next_vertex(true); more; more = dynamic.next_vertex(false)) {
        MultyShaderDynamic20::Setup& s = dynamic.setup;
        // Every pixel permutation this vertex one meets: the vertex-only
        // switches are the Setup's, SPECULAR 2 shares SPECULAR 1's vertex program.
        const int32_t specular = s.specular;
        for (int32_t pixel_specular : {specular, specular == 1 ? 2 : specular}) {
            dynamic.vertex_name(vertex);
            s.specular = pixel_specular;
            dynamic.pixel_name(pixel);
            s.specular = specular;
            add(std::string("vs_2_0") + vertex.c_str(), std::string("ps_2_0") + pixel.c_str());
        }
    }
    for (MultyShaderWater20* water : {static_cast<MultyShaderWater20*>(&set.water20()),
                                      static_cast<MultyShaderWater20*>(&set.water_norm20())}) {
        for (bool more = water->next_vertex(true); more; more = water->next_vertex(false)) {
            WaterSetup& s = water->setup;
            water->vertex_name(vertex);
            for (int32_t lmode = 0; lmode < 3; ++lmode) {
                const int32_t kept = s.lmode;
                s.lmode = lmode;
                water->pixel_name(pixel);
                s.lmode = kept;
                add(std::string("vs_2_0") + vertex.c_str(), std::string("ps_2_0") + pixel.c_str());
            }
        }
    }
    MultyShaderVertexDebug& debug = set.vertex_debug();
    debug.pixel_name(pixel);
    for (bool more = debug.next_vertex(true); more; more = debug.next_vertex(false)) {
        debug.vertex_name(vertex);
        add(std::string("vs_2_0") + vertex.c_str(), std::string("ps_2_0") + pixel.c_str());
    }
    const std::pair<const char*, const char*> fixed[] = {
        {"VS_OPS1", "PS_OPS_RGB1"},
        {"VS_OPS1", "PS_OPS_A1"},
        {"VS_OPS2", "PS_OPS_RGB1_ADD_A2"},
        {"VS_OPS2", "PS_OPS_RGB1_LERP_RGB2"},
        {"VS_OPS2", "PS_OPS_A1_LERP_RGB2"},
        {"VS_OPS3", "PS_OPS_RGB1_ADD_A2_LERP_RGB3"},
        {"VS_OPSC", "PS_OPS_C"},
        {"VS_OPSC1", "PS_OPS_CRGB"},
        {"VS_RAINMAP", "PS_RAINMAP"},
        {"VS_RAINMAP_DROP", "PS_RAINMAP_RENDER"},
        {"VS_RAINMAP_RIPPLE", "PS_RAINMAP_RENDER"},
        {"VS_SHADOWCAST", "PS_SHADOWCAST"},
        {"VS_SHADOWD", "PS_SHADOWD"},
    };
    for (const auto& [v, p] : fixed) add(std::string("vs_2_0") + v, std::string("ps_2_0") + p);
    for (const auto& entry : known) {
        const std::string& key = entry.first;
        if (key.rfind("ps_2_aPS_HDR_", 0) == 0) add("vs_2_0VS_HDR_plain", key);
        if (key.rfind("ps_2_0PS_PP_", 0) == 0) add("vs_2_0VS_OPSC1", key);
    }
    return pairs;
}

class ShaderProgramsOnGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = platform::create_headless_gl_context(error);
        ASSERT_TRUE(context_) << error;
    }
    static void TearDownTestSuite() { context_.reset(); }

    // The compiled GL shader of a key's program, made once; 0 (with a
    // failure) when it does not translate or compile.
    GLuint shader(const std::string& key) {
        const std::string& text = programs().text.at(key);
        auto found = shaders_.find(text);
        if (found != shaders_.end()) return found->second;
        const std::vector<uint8_t>& tokens = programs().tokens.at(text);
        platform::ShaderTranslation translation;
        std::string error;
        GLuint made = 0;
        // The shadow atlas is a depth texture: its sampler compares.
        if (!platform::translate_shader(tokens.data(), tokens.size(), translation, error, 1u << 12)) {
            ADD_FAILURE() << key << ": " << error << "\n" << text;
        } else {
            made = glCreateShader(translation.stage == platform::ShaderStage::vertex ? GL_VERTEX_SHADER
                                                                                     : GL_FRAGMENT_SHADER);
            const char* source = translation.glsl.c_str();
            glShaderSource(made, 1, &source, nullptr);
            glCompileShader(made);
            GLint ok = 0;
            glGetShaderiv(made, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                char log[4096] = {};
                glGetShaderInfoLog(made, sizeof(log), nullptr, log);
                ADD_FAILURE() << key << ": " << log << "\n" << translation.glsl;
            }
        }
        shaders_[text] = made;
        return made;
    }

    void TearDown() override {
        for (const auto& entry : shaders_) glDeleteShader(entry.second);
    }

    using Vec4 = std::array<float, 4>;
    // A named constant's value: a vector, or the first rows of a matrix
    // given row by row (row-vector convention, as the render code sets them).
    struct Value {
        const char* name;
        std::vector<Vec4> rows;
    };
    // A receiver's splits, a split a lane of their constants (see
    // `shadow_split_constants`): the point's place in each split's tile, its
    // normal offset and its depth's offset less the bias.
    struct ShadowSplitLanes {
        std::array<float, 4> to_tile;  // scale u, scale v, offset u, offset v
        float normal_offset;           // along the normal, in the light space
        float depth_offset;
    };
    // The vertex program's constants of a receiver's draw: its place (the
    // identity: the drawn point (0, 0, 0.5) lies at x 0, y 0 and 0.5 along
    // the light, its view depth 1) and the splits'; the pixel program's
    // split depths' offsets and depth scale.
    static void add_shadow_splits(std::vector<Value>& vertex, std::vector<Value>& pixel,
                                  const std::array<ShadowSplitLanes, 4>& splits, float depth_scale) {
        const std::vector<Vec4> identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        vertex.insert(vertex.end(), {{"mWorldViewProjection", identity},
                                     {"vFogBoundaries", {{1, 0, 0, 0}}},
                                     {"vTT0", {{1, 1, 0, 0}}},
                                     {"mShadow", identity}});
        Value places{"mWorldToShadowSplit0", {}};
        Vec4 offsets{};
        Value depths{"mWorldToShadowSplit2", {}};
        for (int k = 0; k < 4; ++k) {
            const ShadowSplitLanes& split = splits[k];
            places.rows.push_back(split.to_tile);
            offsets[k] = split.normal_offset;
            depths.rows.push_back({split.depth_offset, k == 0 ? depth_scale : 0.0f, 0, 0});
        }
        vertex.push_back(places);
        vertex.push_back({"mWorldToShadowSplit1", {offsets}});
        pixel.push_back(depths);
    }
    // What one draw of a pair gets: named constants of each stage, constants
    // written by register (pixel), constant vertex inputs by attribute location.
    struct Draw {
        const char* vertex;
        const char* pixel;
        std::vector<Value> vertex_values;
        std::vector<Value> pixel_values;
        std::vector<std::pair<int, Vec4>> pixel_registers;
        std::vector<std::pair<int, Vec4>> attributes;
        Vec4 texel;
        // Sampler 1's texel; without one it reads sampler 0's.
        std::optional<Vec4> second_texel = std::nullopt;
        // Sampler 12's depths, a row of them in a depth texture read through
        // its compare, filtered linearly; without any, one of the red of
        // sampler 0's texel.
        std::vector<float> atlas = {};
    };

    // Writes the values into a stage's float registers through its table:
    // a matrix (column-major in the table) a column a register.
    static void place(const std::string& key, const std::vector<Value>& values,
                      std::vector<float>& registers) {
        const std::vector<uint8_t>& tokens = tokens_of(key);
        platform::ConstantTable table;
        ASSERT_TRUE(table.load(tokens.data(), tokens.size()));
        for (const Value& value : values) {
            const platform::ConstantDesc* desc = table.constant_desc(table.constant_by_name(value.name));
            ASSERT_NE(desc, nullptr) << key << " has no " << value.name;
            const bool columns = desc->parameter_class == platform::ParameterClass::matrix_columns;
            const uint32_t rows = std::max(desc->rows, 1u);
            const uint32_t per_element = columns ? desc->columns : rows;
            for (uint32_t r = 0; r < desc->register_count; ++r) {
                const uint32_t element = r / per_element;
                const uint32_t within = r % per_element;
                for (uint32_t c = 0; c < 4; ++c) {
                    // Column-major: the register is a column, its components the rows.
                    const size_t row = element * rows + (columns ? c : within);
                    const uint32_t column = columns ? within : c;
                    const bool given = row < value.rows.size() && (!columns || c < rows);
                    registers[4 * (desc->register_index + r) + c] = given ? value.rows[row][column] : 0.0f;
                }
            }
        }
    }

    // Draws a triangle over a one-pixel target with the pair and reads the pixel.
    Vec4 draw(const Draw& d) {
        GLuint target = 0;
        GLuint framebuffer = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, 1, 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        GLuint texture = 0;
        glActiveTexture(GL_TEXTURE0);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, d.texel.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLuint second = 0;
        if (d.second_texel) {
            glActiveTexture(GL_TEXTURE1);
            glGenTextures(1, &second);
            glBindTexture(GL_TEXTURE_2D, second);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, d.second_texel->data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glActiveTexture(GL_TEXTURE0);
        }
        GLuint atlas = 0;
        {
            const std::vector<float> depths = d.atlas.empty() ? std::vector<float>{d.texel[0]} : d.atlas;
            glActiveTexture(GL_TEXTURE2);
            glGenTextures(1, &atlas);
            glBindTexture(GL_TEXTURE_2D, atlas);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(depths.size()), 1, 0,
                         GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            glActiveTexture(GL_TEXTURE0);
        }

        const float corners[] = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};
        GLuint vertex_array = 0;
        GLuint buffer = 0;
        glGenVertexArrays(1, &vertex_array);
        glBindVertexArray(vertex_array);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        for (const auto& [location, value] : d.attributes)
            glVertexAttrib4f(location, value[0], value[1], value[2], value[3]);

        const GLuint program = glCreateProgram();
        glAttachShader(program, shader(d.vertex));
        glAttachShader(program, shader(d.pixel));
        glLinkProgram(program);
        glUseProgram(program);
        std::vector<float> vertex_registers(4 * platform::kVertexFloatConstants, 0.0f);
        std::vector<float> pixel_registers(4 * platform::kPixelFloatConstants, 0.0f);
        place(d.vertex, d.vertex_values, vertex_registers);
        place(d.pixel, d.pixel_values, pixel_registers);
        for (const auto& [reg, value] : d.pixel_registers) {
            for (int c = 0; c < 4; ++c) pixel_registers[4 * reg + c] = value[c];
        }
        glUniform4fv(glGetUniformLocation(program, "vs_c"), platform::kVertexFloatConstants,
                     vertex_registers.data());
        glUniform4fv(glGetUniformLocation(program, "ps_c"), platform::kPixelFloatConstants,
                     pixel_registers.data());
        glUniform2f(glGetUniformLocation(program, platform::kHalfPixelUniform), 0.0f, 0.0f);
        glUniform1i(glGetUniformLocation(program, "ps_s0"), 0);
        glUniform1i(glGetUniformLocation(program, "ps_s1"), d.second_texel ? 1 : 0);
        glUniform1i(glGetUniformLocation(program, "ps_s12"), 2);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        Vec4 pixel = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        glDeleteProgram(program);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertex_array);
        glDeleteTextures(1, &texture);
        if (second) glDeleteTextures(1, &second);
        glDeleteTextures(1, &atlas);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        return pixel;
    }

    static std::unique_ptr<platform::GlContext> context_;
    std::map<std::string, GLuint> shaders_;
};

std::unique_ptr<platform::GlContext> ShaderProgramsOnGl::context_;

TEST_F(ShaderProgramsOnGl, EveryProgramTranslatesAndEveryCombinedPairLinks) {
    for (const auto& entry : programs().text) shader(entry.first);
    // Pairs of the same two programs link the same way: each is linked once.
    std::set<std::pair<std::string, std::string>> linked;
    for (const auto& [vertex, pixel] : combined_pairs()) {
        const std::pair<std::string, std::string> texts(programs().text.at(vertex),
                                                        programs().text.at(pixel));
        if (!linked.insert(texts).second) continue;
        const GLuint vs = shader(vertex);
        const GLuint ps = shader(pixel);
        if (!vs || !ps) continue;
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[4096] = {};
            glGetProgramInfoLog(program, sizeof(log), nullptr, log);
            ADD_FAILURE() << vertex << " with " << pixel << ": " << log;
        }
        glDeleteProgram(program);
    }
    EXPECT_GT(linked.size(), 20u);
}

// The programs compute what their passes expect: the model's texture under
// the ambient and the light (colours at half strength, doubled), skinning by
// the vertex's bone, the sky's layer colour and the overlay's grey; the depth
// pass's blur factor, clipped by the texel's alpha only for the materials
// that mark it (ambient 1); a blur over a flat picture keeps its level; the
// depth of field's target holds the blurred picture with the copy's factor.
TEST_F(ShaderProgramsOnGl, ProgramsDrawTheirPassesColours) {
    const std::vector<Vec4> identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const Value transform{"mWorldViewProjection", identity};
    const Value no_fog{"vFogBoundaries", {{1, 0, 0, 0}}};
    const Value plain_coordinates{"vTT0", {{1, 1, 0, 0}}};
    const Vec4 texel = {0.5f, 0.25f, 1.0f, 1.0f};
    const Value ambient{"vColorAmbient", {{0.25f, 0.5f, 0.5f, 0.8f}}};
    // Bone 1 keeps the vertex where it is; every other bone moves it off the target.
    std::vector<Vec4> bones;
    for (int bone = 0; bone < 78; ++bone) {
        const float away = bone == 1 ? 0.0f : 10.0f;
        // Each bone is four rows (x, y, z axes, translation) of three columns.
        for (const Vec4& row : {Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{away, 0, 0, 0}})
            bones.push_back(row);
    }
    const int kNormal = 3;
    const int kBlendIndices = 2;
    const int kColor = 4;
    // View depth 1, focus 0, blur growing at 0.5 a unit: factor 0.5; the clip depth 0.5 in red.
    const std::vector<Value> depth_pass = {{"vTT0", {{0.5f, 0.0f, 0.5f, 1.0f}}}, {"vTT1", {{0.5f, 0, 0, 0}}}};
    const Vec4 under_the_clip = {0.5f, 0.25f, 1.0f, 0.25f};
    const auto depth_draw = [&](const char* vertex, const char* pixel, const Vec4& drawn_texel) {
        return Draw{vertex, pixel, {transform, no_fog, plain_coordinates}, depth_pass, {}, {}, drawn_texel};
    };
    // Thirteen taps on the texel, a tenth each: the program's taps are scaled back to a sum of one.
    const Value tenths{"GaussianFilter", std::vector<Vec4>(13, Vec4{0, 0, 0.1f, 0})};
    const Vec4 blurred = {0.125f, 0.75f, 0.5f, 1.0f};
    const Value plain_taps{"HDR_PixelWeight1", {{0, 1, 0, 0}}};
    const Value weighed_taps{"HDR_PixelWeight1", {{1, 0, 0, 0}}};
    const Vec4 half_alpha = {0.5f, 0.25f, 1.0f, 0.5f};
    const struct {
        const char* what;
        Draw draw;
        Vec4 expected;
    } cases[] = {
        {"ambient pass",
         {"vs_2_0vs-dyn20-[B]",
          "ps_2_0ps-dyn20[B]",
          {transform, no_fog, plain_coordinates},
          {ambient},
          {},
          {},
          texel},
         {0.25f, 0.25f, 1.0f, 0.8f}},
        {"directional light pass",
         {"vs_2_0vs-dyn20-+D",
          "ps_2_0ps-dyn20+D",
          {transform, no_fog, plain_coordinates, {"vLightDirection", {{0, 0.6f, 0.8f, 0}}}},
          {{"vColorLightDiffuse", {{0.5f, 0.5f, 1.0f, 1}}}},
          {},
          {{kNormal, {0, 0, 1, 0}}},
          texel},
         {0.4f, 0.2f, 1.6f, 1.0f}},
        {"skinned by the vertex's bone",
         {"vs_2_0vs-dyn20-1[B]",
          "ps_2_0ps-dyn20[B]",
          {transform, no_fog, plain_coordinates, {"mBones", bones}},
          {ambient},
          {},
          {{kBlendIndices, {1, 0, 0, 0}}},
          texel},
         {0.25f, 0.25f, 1.0f, 0.8f}},
        {"skinned by another bone",
         {"vs_2_0vs-dyn20-1[B]",
          "ps_2_0ps-dyn20[B]",
          {transform, no_fog, plain_coordinates, {"mBones", bones}},
          {ambient},
          {},
          {{kBlendIndices, {2, 0, 0, 0}}},
          texel},
         {0, 0, 0, 0}},
        {"sky layer",
         {"vs_2_0VS_OPS1",
          "ps_2_0PS_OPS_RGB1",
          {transform, no_fog, plain_coordinates},
          {},
          {{0, {0.5f, 1.0f, 0.5f, 1}}},
          {},
          texel},
         {0.25f, 0.25f, 0.5f, 1.0f}},
        {"grey overlay",
         {"vs_2_0VS_OPSC1",
          "ps_2_0PS_PP_BLACKWHITE",
          {transform, no_fog, plain_coordinates},
          {{"vColorMain", {{1, 0, 0, 0}}}},
          {},
          {{kColor, {0.5f, 0.5f, 0.5f, 1}}},
          texel},
         {0.41025f, 0.41025f, 0.41025f, 1.0f}},
        {"depth pass of an opaque material",
         depth_draw("vs_2_0vs-dyn20--DoF", "ps_2_0ps-dyn20-DoF", under_the_clip),
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"depth pass of a blended material, under its alpha clip",
         depth_draw("vs_2_0vs-dyn20-[B]-DoF", "ps_2_0ps-dyn20[B]-DoF", under_the_clip),
         {0, 0, 0, 0}},
        {"depth pass of a blended material, over its alpha clip",
         depth_draw("vs_2_0vs-dyn20-[B]-DoF", "ps_2_0ps-dyn20[B]-DoF", texel),
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"blur over a flat picture",
         {"vs_2_0VS_HDR_plain", "ps_2_aPS_HDR_blur", {}, {tenths, plain_taps}, {}, {}, texel},
         texel},
        // Every tap as sharp as the centre counts fully: the colour stays, and
        // alpha is the whole weight, not the picture's half.
        {"blur weighed by alpha over a flat picture",
         {"vs_2_0VS_HDR_plain", "ps_2_aPS_HDR_blur", {}, {tenths, weighed_taps}, {}, {}, half_alpha},
         {half_alpha[0], half_alpha[1], half_alpha[2], 1.0f}},
        {"depth of field: the blurred picture under the copy's blur factor",
         {"vs_2_0VS_HDR_plain", "ps_2_aPS_HDR_PoissonDOF", {}, {}, {}, {}, under_the_clip, blurred},
         {0.125f, 0.75f, 0.5f, 0.25f}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const Vec4 pixel = draw(test.draw);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel[c], test.expected[c], 1e-3f) << c;
    }
}

// The depth pass writes in alpha the blur of its view depth (1 here) from
// the depth of field's focus: none at the focus, the whole scale at the near
// and the far plane and beyond them, growing evenly in between.
TEST_F(ShaderProgramsOnGl, TheDepthPassWritesTheBlurOfItsDepthAwayFromTheFocus) {
    const std::vector<Vec4> identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const struct {
        const char* what;
        float near_plane, focus, far_plane, scale;
        float blur;
    } cases[] = {
        {"at the focus", 0.0f, 1.0f, 3.0f, 0.8f, 0.0f},
        {"halfway to the near plane", 0.0f, 2.0f, 5.0f, 0.8f, 0.4f},
        {"at the near plane", 1.0f, 3.0f, 5.0f, 0.8f, 0.8f},
        {"before the near plane", 2.0f, 3.0f, 5.0f, 0.8f, 0.8f},
        {"a quarter of the way to the far plane", -1.0f, 0.0f, 4.0f, 0.8f, 0.2f},
        {"at the far plane", -1.0f, 0.0f, 1.0f, 0.8f, 0.8f},
        {"past the far plane", -1.0f, 0.0f, 0.5f, 0.6f, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector4 tt0 = depth_pass_tt0(c.near_plane, c.focus, c.far_plane, c.scale);
        const Draw d{"vs_2_0vs-dyn20--DoF",
                     "ps_2_0ps-dyn20-DoF",
                     {{"mWorldViewProjection", identity},
                      {"vFogBoundaries", {{1, 0, 0, 0}}},
                      {"vTT0", {{1, 1, 0, 0}}}},
                     {{"vTT0", {{tt0.x, tt0.y, tt0.z, tt0.w}}}, {"vTT1", {{0.5f, 0, 0, 0}}}},
                     {},
                     {},
                     {0.5f, 0.25f, 1.0f, 1.0f}};
        EXPECT_NEAR(draw(d)[3], c.blur, 1e-3f);
    }
}

// A receiver darkens by the shadow strength where the split of its view
// depth holds a caster nearer the light than itself (the atlas texel's depth)
// by more than the split's bias, and nowhere else: not where it lies in front
// of the caster, not once its normal offset moves it in front, not on a face
// turned from the light, edge-on to it or without a normal (a face takes its
// shadow as far as it faces the light, in full from a quarter turn toward
// it), not past the last split, not with the strength 0 that shadows
// switched off give.
TEST_F(ShaderProgramsOnGl, ShadowSplitsDarkenWhatLiesBehindACaster) {
    // The atlas texel holds the caster's depth 0.5 (the diffuse texel's red).
    const Vec4 texel = {0.5f, 0.25f, 1.0f, 1.0f};
    const Vec4 lit = {0.25f, 0.25f, 1.0f, 0.8f};
    const int kNormal = 3;
    // A split that puts the receiver at this depth along the light, moved
    // toward the light by `normal_offset`, less `bias`.
    struct Split {
        float receiver_depth;
        float normal_offset;
        float bias;
    };
    const Split behind = {0.7f, 0.0f, 0.0f};
    const Split in_front = {0.3f, 0.0f, 0.0f};
    const struct {
        const char* what;
        Split chosen;
        Split others;
        Vec4 split_depths;
        float strength;
        float expected_factor;
        // The unit normal in the light space: toward the light is -z.
        Vec4 normal = {0, 0, -1, 0};
    } cases[] = {
        {"behind the caster", behind, in_front, {5, 6, 7, 8}, 0.6f, 0.4f},
        {"in front of the caster", in_front, behind, {5, 6, 7, 8}, 0.6f, 1.0f},
        {"behind, turned from the light", behind, in_front, {5, 6, 7, 8}, 0.6f, 1.0f, {0, 0, 1, 0}},
        {"behind, edge-on to the light", behind, in_front, {5, 6, 7, 8}, 0.6f, 1.0f, {0, 1, 0, 0}},
        {"behind, from a stream without normals", behind, in_front, {5, 6, 7, 8}, 0.6f, 1.0f, {0, 0, 0, 0}},
        {"behind, an eighth turned to the light",
         behind,
         in_front,
         {5, 6, 7, 8},
         0.6f,
         0.7f,
         {0, 0.992157f, -0.125f, 0}},
        {"behind, a quarter turned to the light",
         behind,
         in_front,
         {5, 6, 7, 8},
         0.6f,
         0.4f,
         {0, 0.968246f, -0.25f, 0}},
        {"at the caster's depth", {0.5f, 0.0f, 0.0f}, behind, {5, 6, 7, 8}, 0.6f, 1.0f},
        {"just behind, within the split's bias", {0.55f, 0.0f, 0.1f}, behind, {5, 6, 7, 8}, 0.6f, 1.0f},
        {"just behind, past a smaller bias", {0.55f, 0.0f, 0.01f}, in_front, {5, 6, 7, 8}, 0.6f, 0.4f},
        {"behind, moved in front along its normal", {0.7f, 0.3f, 0.0f}, behind, {5, 6, 7, 8}, 0.6f, 1.0f},
        {"behind, moved along a slanting normal, still behind",
         {0.7f, 0.1f, 0.0f},
         in_front,
         {5, 6, 7, 8},
         0.6f,
         0.4f,
         {0.6f, 0, -0.8f, 0}},
        {"behind, in the last split", behind, in_front, {0.2f, 0.4f, 0.6f, 8}, 0.6f, 0.4f},
        {"in front, in the last split", in_front, behind, {0.2f, 0.4f, 0.6f, 8}, 0.6f, 1.0f},
        {"behind, in the second split", behind, in_front, {0.2f, 8, 9, 10}, 0.6f, 0.4f},
        {"behind, in the third split", behind, in_front, {0.2f, 0.4f, 9, 10}, 0.6f, 0.4f},
        {"behind, past the last split", behind, behind, {0.2f, 0.4f, 0.6f, 0.8f}, 0.6f, 1.0f},
        {"behind, shadows off", behind, behind, {5, 6, 7, 8}, 0.0f, 1.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The light space's z is the atlas's depth (scale 1): each split's
        // depth offset places the receiver, its normal offset moves it along
        // its normal; the atlas is one texel.
        const auto split_lanes = [](const Split& split) {
            return ShadowSplitLanes{
                {1, 1, 0.25f, 0.25f}, split.normal_offset, split.receiver_depth - 0.5f - split.bias};
        };
        const float view_depth = 1.0f;
        int chosen = 0;
        while (chosen < 3 && view_depth >= test.split_depths[chosen]) ++chosen;
        std::vector<Value> pixel_values = {{"vColorAmbient", {{0.25f, 0.5f, 0.5f, 0.8f}}},
                                           {"vShadowParams", {{test.strength, 0, 1, 2}}},
                                           {"vShadowSplitDepths", {test.split_depths}}};
        std::array<ShadowSplitLanes, 4> splits;
        for (int i = 0; i < 4; ++i) splits[i] = split_lanes(i == chosen ? test.chosen : test.others);
        std::vector<Value> vertex_values;
        add_shadow_splits(vertex_values, pixel_values, splits, 1.0f);
        Draw d{"vs_2_0vs-dyn20-[B]",
               "ps_2_0ps-dyn20[B]",
               vertex_values,
               pixel_values,
               {},
               {{kNormal, test.normal}},
               texel};
        const Vec4 pixel = draw(d);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], lit[c] * test.expected_factor, 1e-3f) << c;
        EXPECT_NEAR(pixel[3], lit[3], 1e-3f);
    }
}

// A shadow's edge fades over a texel of its split instead of stepping: in an
// atlas row of a caster's texel beside an empty one, a receiver behind both
// is shadowed in full at the caster texel's centre, not at all at the empty
// one's, and in between by how far it lies from each; the split's scale and
// offset place it, and its normal offset moves it across the atlas too.
TEST_F(ShaderProgramsOnGl, ShadowEdgesFadeAcrossATexelOfTheSplit) {
    const Vec4 lit = {0.25f, 0.25f, 1.0f, 0.8f};
    const Vec4 texel = {0.5f, 0.25f, 1.0f, 1.0f};
    const int kNormal = 3;
    // Two texels across: the caster at depth 0.5, then nothing (depth 1).
    const std::vector<float> atlas = {0.5f, 1.0f};
    const struct {
        float u;              // where the split's offset puts the point across the atlas
        float normal_offset;  // along the normal (0.6, 0, -0.8): 0.6 of it across
        float shadowed;       // the share of the shadow taken
    } cases[] = {
        {0.25f, 0.0f, 1.0f},   {0.75f, 0.0f, 0.0f},   {0.5f, 0.0f, 0.5f},
        {0.375f, 0.0f, 0.75f}, {0.625f, 0.0f, 0.25f}, {0.125f, 0.0f, 1.0f},
        {0.9f, 0.0f, 0.0f},    {0.25f, 0.25f, 0.7f},  {0.5f, -0.125f, 0.65f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << ", normal offset " << c.normal_offset);
        // The receiver lies at 0.7 along the light, behind the caster.
        std::vector<Value> pixel_values = {{"vColorAmbient", {{0.25f, 0.5f, 0.5f, 0.8f}}},
                                           {"vShadowParams", {{0.6f, 0, 1, 2}}},
                                           {"vShadowSplitDepths", {{5, 6, 7, 8}}}};
        // The normal offset moves the point along the light too: the depth
        // offset keeps it at 0.7.
        const ShadowSplitLanes split{{1, 1, c.u, 0.5f}, c.normal_offset, 0.2f + 0.8f * c.normal_offset};
        std::vector<Value> vertex_values;
        add_shadow_splits(vertex_values, pixel_values, {split, split, split, split}, 1.0f);
        Draw d{"vs_2_0vs-dyn20-[B]",
               "ps_2_0ps-dyn20[B]",
               vertex_values,
               pixel_values,
               {},
               {{kNormal, {0.6f, 0, -0.8f, 0}}},
               texel,
               std::nullopt,
               atlas};
        const Vec4 pixel = draw(d);
        const float factor = 1.0f - 0.6f * c.shadowed;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], lit[k] * factor, 2e-3f) << k;
    }
}

}  // namespace
