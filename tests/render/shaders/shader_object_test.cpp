/*
 * Checks how a shader object gets from a slot number to usable bindings. Init picks the name and
 * source from the registry, load fetches the bytecode from the set's package by profile and name,
 * and the constant table inside it becomes bindings that are looked up by variable id. The package
 * has to be loaded before the shader, and the tests that need one good or bad table share a helper
 * that keeps this order. Set and shader are members, so a test can load twice and see what the
 * second load leaves of the first.
 */
#include "core/render/shaders/shader_object.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/render/shaders/shader_set.h"
#include "support/container_file.h"
#include "support/shader_bytecode.h"
#include "support/shader_package_fixture.h"

namespace {

using platform::ParameterClass;
using platform::ParameterType;
using platform::RegisterSet;

// Describes one constant-table entry for the bytecode builder, with one register per element: a
// vector of 7 elements at register 1 takes registers 1 to 7. Objects go to the sampler registers,
// which are numbered apart from the float ones, so a sampler at 0 does not collide with a float at
// 0.
BytecodeConstant constant(const std::string& name, ParameterClass parameter_class, ParameterType type,
                          uint16_t index, uint16_t elements = 1) {
    BytecodeConstant c;
    c.name = name;
    c.parameter_class = parameter_class;
    c.parameter_type = type;
    c.register_index = index;
    c.elements = elements;
    c.register_count = elements;
    if (parameter_class == ParameterClass::vector) c.columns = 4;
    if (parameter_class == ParameterClass::object) c.register_set = RegisterSet::sampler;
    return c;
}

// Fixed vertex slot 16 ("VS_SHADOWD") loaded from a package of one entry
// with the given bytecode.
class ShaderObjectTest : public ShaderPackageTest {
protected:
    // Returns false when either the package or the shader fails to load. Each call rewrites the
    // file and initialises the same shader object again with no release in between, which the
    // loading-again test depends on.
    bool load_slot_16(const std::string& bytecode) {
        write_file("shaders.0050", container_file({{"vs_2_0VS_SHADOWD", bytecode}}));
        paths_.set(GamePaths::kShaderPackageName, "shaders.0050");
        if (!set.package().load()) return false;
        shader.init_vertex(16, nullptr);
        return shader.load();
    }

    // Declared before the shader, which is given its address: members are destroyed in reverse
    // order, so the set outlives the shader.
    ShaderSet set;
    ShaderObject shader{&set};
};

TEST_F(ShaderObjectTest, InitTakesNameAndSourceFromTheRegistry) {
    shader.init_pixel(12, nullptr);
    EXPECT_EQ(shader.kind(), ShaderObject::kPixel);
    EXPECT_STREQ(shader.name().c_str(), "PS_HDR_bloom");
    EXPECT_EQ(shader.source(), 255);
    EXPECT_TRUE(shader.has_flag(ShaderObject::kHasSource));

    // A name passed in replaces the slot's own, while the source still comes from the slot.
    shader.init_vertex(25, "vs-dyn20-");
    EXPECT_STREQ(shader.name().c_str(), "vs-dyn20-");
    EXPECT_EQ(shader.source(), 240);

    // An empty slot: no source, nothing to load.
    shader.init_vertex(0, nullptr);
    EXPECT_FALSE(shader.has_flag(ShaderObject::kHasSource));
    // Success without kLoaded: an empty slot is no failure, so a caller has to ask the flag, not
    // the return value, whether there is a shader.
    EXPECT_TRUE(shader.load());
    EXPECT_FALSE(shader.has_flag(ShaderObject::kLoaded));
    EXPECT_FALSE(shader.ensure_created());
}

TEST_F(ShaderObjectTest, ConstantsBindByNameWhateverTheCaseOrDollarSign) {
    for (const char* name : {"$vColorFog", "vcolorfog", "VCOLORFOG"}) {
        ASSERT_TRUE(
            load_slot_16(ShaderBytecode(ShaderBytecode::kVertexShader2)
                             .constant(constant(name, ParameterClass::vector, ParameterType::floating, 3))
                             .bytes()));
        VertexData* binding = shader.constant(kVarColorFog);
        ASSERT_NE(binding, nullptr) << name;
        EXPECT_NE(dynamic_cast<VertexDataVector*>(binding), nullptr) << name;
        EXPECT_EQ(binding->register_index(0), 3) << name;
    }
}

TEST_F(ShaderObjectTest, ConstantClassesChooseTheBinding) {
    // The float registers do not overlap: the scalar at 0, seven taps at 1 to 7, thirteen filter
    // values at 8 to 20 and the unknown vector at 30.
    ASSERT_TRUE(load_slot_16(
        ShaderBytecode(ShaderBytecode::kVertexShader2)
            .constant(constant("fTime", ParameterClass::scalar, ParameterType::floating, 0))
            .constant(constant("DOF_filterTaps", ParameterClass::vector, ParameterType::floating, 1, 7))
            .constant(constant("GaussianFilter", ParameterClass::scalar, ParameterType::floating, 8, 13))
            .constant(constant("sDiffuseMap", ParameterClass::object, ParameterType::sampler2d, 0))
            .constant(constant("sDiffuseMap", ParameterClass::object, ParameterType::sampler2d, 4))
            .constant(constant("sLightMap", ParameterClass::object, ParameterType::texture2d, 1))
            .constant(constant("vUnknownName", ParameterClass::vector, ParameterType::floating, 30))
            .bytes()));
    EXPECT_NE(dynamic_cast<VertexDataScalar*>(shader.constant(kVarTime)), nullptr);
    auto* taps = dynamic_cast<VertexDataVectorArray*>(shader.constant(kVarDofFilterTaps));
    ASSERT_NE(taps, nullptr);
    EXPECT_EQ(taps->count(), 7);
    EXPECT_EQ(taps->element_count(), 1);
    EXPECT_NE(dynamic_cast<VertexDataScalarArray*>(shader.constant(kVarGaussianFilter)), nullptr);
    // Two samplers of one name: one binding with both registers.
    auto* sampler = dynamic_cast<VertexDataSampler*>(shader.constant(kVarDiffuseMap));
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->register_index(0), 0);
    EXPECT_EQ(sampler->register_index(1), 4);
    // Textures and unknown names bind nothing, silently.
    EXPECT_EQ(shader.constant(kVarLightMap), nullptr);
    for (const std::string& text : log.texts())
        EXPECT_EQ(text.find("Unsupported"), std::string::npos) << text;
    EXPECT_TRUE(shader.has_flag(ShaderObject::kLoaded));
}

TEST_F(ShaderObjectTest, UnsupportedConstantClassIsWarnedAndSkipped) {
    BytecodeConstant structure = constant("mWorld", ParameterClass::structure, ParameterType::void_type, 0);
    ASSERT_TRUE(load_slot_16(ShaderBytecode(ShaderBytecode::kVertexShader2).constant(structure).bytes()));
    EXPECT_EQ(shader.constant(kVarWorld), nullptr);
    // The load above still succeeds. The warning gives the name in lower case although the table
    // spells it mWorld.
    EXPECT_TRUE(log.contains("Unsupported variable type [mworld] in function [VS_SHADOWD]"));
}

// A damaged table and no table at all fail alike, with an error of empty text.
TEST_F(ShaderObjectTest, UnreadableOrMissingConstantTableFailsTheLoad) {
    std::string damaged = ShaderBytecode(ShaderBytecode::kVertexShader2)
                              .constant(constant("fTime", ParameterClass::scalar, ParameterType::floating, 0))
                              .bytes();
    // Byte 3 is the high byte of the first little-endian 32-bit token, where Direct3D bytecode
    // keeps its version marker.
    damaged[3] = 0x55;  // no shader version token
    const std::string without = ShaderBytecode(ShaderBytecode::kVertexShader2).without_table().bytes();
    for (const std::string& bytes : {damaged, without}) {
        // The error list is compared whole below, so the first pass's entry must be gone before
        // the second pass.
        log.logger().clear();
        EXPECT_FALSE(load_slot_16(bytes));
        EXPECT_FALSE(shader.has_flag(ShaderObject::kLoaded));
        EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{""});
    }
}

TEST_F(ShaderObjectTest, KeyIsProfileAndNameWithoutSeparator) {
    // Written here rather than through load_slot_16 because the key itself differs, in letter case
    // alone. The package loads and only the lookup fails.
    write_file("shaders.0050", container_file({{"vs_2_0vs_shadowd", ShaderBytecode().bytes()}}));
    paths_.set(GamePaths::kShaderPackageName, "shaders.0050");
    ASSERT_TRUE(set.package().load());
    shader.init_vertex(16, nullptr);
    EXPECT_EQ(shader.full_name(), "vs_2_0VS_SHADOWD");
    // Keys compare case-sensitively.
    EXPECT_FALSE(shader.load());
    EXPECT_TRUE(log.contains("Can't find shader [VS_SHADOWD]: update you'r shaders DB"));
}

TEST_F(ShaderObjectTest, LoadingAgainReplacesTheBytecodeAndBindings) {
    ASSERT_TRUE(
        load_slot_16(ShaderBytecode(ShaderBytecode::kVertexShader2)
                         .constant(constant("fTime", ParameterClass::scalar, ParameterType::floating, 0))
                         .bytes()));
    ASSERT_NE(shader.constant(kVarTime), nullptr);
    // The old binding must vanish, not merely be joined by the new one: a stale fTime would write
    // to register 0, which now belongs to the fog colour.
    ASSERT_TRUE(
        load_slot_16(ShaderBytecode(ShaderBytecode::kVertexShader2)
                         .constant(constant("vColorFog", ParameterClass::vector, ParameterType::floating, 0))
                         .bytes()));
    EXPECT_EQ(shader.constant(kVarTime), nullptr);
    EXPECT_NE(shader.constant(kVarColorFog), nullptr);
}

TEST_F(ShaderObjectTest, ReleaseReturnsToTheInitialisedState) {
    ASSERT_TRUE(
        load_slot_16(ShaderBytecode(ShaderBytecode::kVertexShader2)
                         .constant(constant("fTime", ParameterClass::scalar, ParameterType::floating, 0))
                         .bytes()));
    // A device shader is made first, so that release has one to drop besides the bytecode and the
    // bindings.
    ASSERT_TRUE(shader.ensure_created());
    shader.release();
    // Compared as a whole word, so a leftover kLoaded or kCreated bit fails. What init set stays,
    // and what load and creation added goes.
    EXPECT_EQ(shader.flags(), static_cast<uint32_t>(ShaderObject::kHasSource));
    EXPECT_EQ(shader.constant(kVarTime), nullptr);
    EXPECT_EQ(shader.vertex_shader(), nullptr);
    EXPECT_EQ(shader.bytecode_size(), 0u);
    EXPECT_STREQ(shader.name().c_str(), "VS_SHADOWD");
}

}  // namespace
