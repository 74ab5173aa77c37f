#include "shader_package/shader_programs.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
        {"ps_2_aPS_HDR_blur", {"sDiffuseMap", "GaussianFilter"}},
        {"ps_2_aPS_HDR_blursmall", {"sDiffuseMap", "GaussianFilterSmall"}},
        {"ps_2_aPS_HDR_PoissonDOF", {"sDiffuseMap", "sLightMap", "DOF_filterTaps", "DOF_filterTapsLow"}},
        {"ps_2_0PS_PP_SEPIA_MASK", {"sDiffuseMap", "sLightMap", "vColorMain"}},
        {"ps_2_0PS_PP_BLACKWHITE", {"sDiffuseMap", "vColorMain"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        ASSERT_EQ(programs().text.count(test.key), 1u);
        EXPECT_EQ(constant_names(test.key), test.names);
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
        if (!platform::translate_shader(tokens.data(), tokens.size(), translation, error)) {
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

}  // namespace
