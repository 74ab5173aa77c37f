/*
 * Builds shader bytecode in memory, loads its constant table, and checks what the table describes
 * and what its setters write to a device. The setter tests fill the register files with a mark,
 * run one setter and compare all six files, so a stray write shows up as well as a wrong value. A
 * recorder counts the device calls behind each setter. The remaining tests damage or replace parts
 * of a good stream: load() must then fail and leave an empty table, while check() must fail and
 * leave the loaded table alone.
 */
#include "platform/gfx/constant_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "support/shader_bytecode.h"

using platform::ConstantDesc;
using platform::ConstantHandle;
using platform::ConstantTable;
using platform::ParameterClass;
using platform::ParameterType;
using platform::RegisterSet;

namespace {

// Registers the table writes, as a device call would: "vertex float",
// "pixel int", "vertex bool" ... from a start register.
struct RegisterWrite {
    // Compared whole with the six names in expect_registers(), while registers() looks for
    // "float", "int" and a leading "pixel" inside it, so the spelling matters.
    std::string kind;
    uint32_t start;
    std::vector<float> values;  // four per float or int register, one per bool register
};

// A device whose constant registers start out holding a mark, so that a test
// sees which registers a setter wrote and which it left alone.
class ConstantTableSetters : public ::testing::Test {
protected:
    // The part of the float file that is marked and compared. Constants the setter cases write
    // have to end below it; mBones, the longest, covers registers 20..109.
    static constexpr uint32_t kFloatRegisters = 128;
    static constexpr uint32_t kIntRegisters = 16;
    static constexpr uint32_t kBoolRegisters = 16;
    // A value that no case writes and that converts to int without loss, so one mark serves float
    // and int registers.
    static constexpr float kMark = -7.0f;

    void SetUp() override {
        system_ = platform::create_gfx_system(platform::kSdkVersion);
        ASSERT_TRUE(system_);
        platform::PresentParameters params;
        params.windowed = true;
        params.back_buffer_width = 64;
        params.back_buffer_height = 64;
        // The address of a plain int is passed as the window handle; no window is created here.
        params.device_window = &window_;
        ASSERT_EQ(system_->create_device(0, platform::kDeviceTypeHal, &window_,
                                         platform::kCreateHardwareVertexProcessing, params, device_),
                  platform::kOk);
        mark_registers();
    }

    // The ASSERTs leave only this function, not the test that called it, but the calls made so far
    // then stay in the recorder and the later count fails as well.
    void mark_registers() {
        const std::vector<float> floats(kFloatRegisters * 4, kMark);
        const std::vector<int32_t> ints(kIntRegisters * 4, static_cast<int32_t>(kMark));
        // A bool register has no room for the mark and holds 1 instead, so only a write of 0
        // changes what is read back.
        const std::vector<int32_t> bools(kBoolRegisters, 1);
        ASSERT_EQ(device_->set_vertex_shader_constant_f(0, floats.data(), kFloatRegisters), platform::kOk);
        ASSERT_EQ(device_->set_pixel_shader_constant_f(0, floats.data(), kFloatRegisters), platform::kOk);
        ASSERT_EQ(device_->set_vertex_shader_constant_i(0, ints.data(), kIntRegisters), platform::kOk);
        ASSERT_EQ(device_->set_pixel_shader_constant_i(0, ints.data(), kIntRegisters), platform::kOk);
        ASSERT_EQ(device_->set_vertex_shader_constant_b(0, bools.data(), kBoolRegisters), platform::kOk);
        ASSERT_EQ(device_->set_pixel_shader_constant_b(0, bools.data(), kBoolRegisters), platform::kOk);
        // Has to come last: the six calls above are recorded too, and constant_calls() would
        // otherwise start at 6.
        platform::gfx_environment().recorder().clear();
    }

    // The register file of one kind as read back from the device.
    std::vector<float> registers(const std::string& kind) const {
        std::vector<float> values;
        if (kind.find("float") != std::string::npos) {
            values.resize(kFloatRegisters * 4);
            // rfind with position 0 matches only at the start of the string, so this asks whether
            // the kind begins with "pixel".
            kind.rfind("pixel", 0) == 0
                ? device_->get_pixel_shader_constant_f(0, values.data(), kFloatRegisters)
                : device_->get_vertex_shader_constant_f(0, values.data(), kFloatRegisters);
            return values;
        }
        // What is neither float nor int is read as bool, with one value per register instead of
        // four.
        const bool ints = kind.find("int") != std::string::npos;
        std::vector<int32_t> read(ints ? kIntRegisters * 4 : kBoolRegisters);
        const bool pixel = kind.rfind("pixel", 0) == 0;
        if (ints) {
            pixel ? device_->get_pixel_shader_constant_i(0, read.data(), kIntRegisters)
                  : device_->get_vertex_shader_constant_i(0, read.data(), kIntRegisters);
        } else {
            pixel ? device_->get_pixel_shader_constant_b(0, read.data(), kBoolRegisters)
                  : device_->get_vertex_shader_constant_b(0, read.data(), kBoolRegisters);
        }
        // Ints and bools become floats so that one comparison serves all six files; the small
        // values used here convert exactly.
        return std::vector<float>(read.begin(), read.end());
    }

    // Every register file holds its mark, except where the writes went.
    void expect_registers(const std::vector<RegisterWrite>& writes) const {
        for (const char* kind :
             {"vertex float", "pixel float", "vertex int", "pixel int", "vertex bool", "pixel bool"}) {
            const bool bools = std::string(kind).find("bool") != std::string::npos;
            // Starts from an untouched file of the same length, then lays the expected writes over
            // it.
            std::vector<float> expected(registers(kind).size(), bools ? 1.0f : kMark);
            for (const RegisterWrite& write : writes) {
                if (write.kind != kind) continue;
                // Float register 5 starts at element 20, bool register 5 at element 5. std::copy
                // checks no bounds, so a listed write has to fit inside the file.
                std::copy(write.values.begin(), write.values.end(),
                          expected.begin() + write.start * (bools ? 1 : 4));
            }
            // Compares the whole file, so padding zeros and the neighbours of a constant are
            // checked too.
            EXPECT_EQ(registers(kind), expected) << kind;
        }
    }

    // Calls that set constant registers since the registers were marked.
    size_t constant_calls() const {
        // Adds up both shader stages and all three register types, so a call sent to the wrong one
        // still counts.
        size_t calls = 0;
        for (const char* name :
             {"set_vertex_shader_constant_f", "set_vertex_shader_constant_i", "set_vertex_shader_constant_b",
              "set_pixel_shader_constant_f", "set_pixel_shader_constant_i", "set_pixel_shader_constant_b"}) {
            calls += platform::gfx_environment().recorder().count(name);
        }
        return calls;
    }

    int window_ = 0;
    // Declared before the system and the device so that it is in place when SetUp creates them and
    // goes away only after both are released.
    platform::ScopedGfxEnvironment environment_;
    platform::GfxRef<platform::GfxSystem> system_;
    platform::GfxRef<platform::GfxDevice> device_;
};

// Leaves everything but name and register at BytecodeConstant's defaults; tests overwrite the
// register set, type or element count for bool constants and arrays.
BytecodeConstant scalar(const char* name, uint16_t reg) {
    BytecodeConstant c;
    c.name = name;
    c.register_index = reg;
    return c;
}

// An element takes a whole register however few columns it has: a float3 array of 4 covers 4
// registers, not 3.
BytecodeConstant vector(const char* name, uint16_t reg, uint16_t columns, uint16_t elements = 1) {
    BytecodeConstant c;
    c.name = name;
    c.register_index = reg;
    c.register_count = elements;
    c.parameter_class = ParameterClass::vector;
    c.columns = columns;
    c.elements = elements;
    return c;
}

// The register count is passed in because it follows from the layout: one register per row for
// matrix_rows, one per column for matrix_columns, times the elements. A column-major 4x3 array of
// 30 takes 3 * 30 = 90. Tests pass fewer to describe a constant that was cut.
BytecodeConstant matrix(const char* name, uint16_t reg, ParameterClass parameter_class, uint16_t rows,
                        uint16_t columns, uint16_t register_count, uint16_t elements = 1) {
    BytecodeConstant c;
    c.name = name;
    c.register_index = reg;
    c.register_count = register_count;
    c.parameter_class = parameter_class;
    c.rows = rows;
    c.columns = columns;
    c.elements = elements;
    return c;
}

// Samplers have a register set of their own, so sampler 0 and float register 0 can both be in use.
BytecodeConstant sampler(const char* name, uint16_t reg) {
    BytecodeConstant c;
    c.name = name;
    c.register_set = RegisterSet::sampler;
    c.register_index = reg;
    c.parameter_class = ParameterClass::object;
    c.parameter_type = ParameterType::sampler2d;
    return c;
}

// The length is passed along because the stream contains zero bytes and cannot be measured as a C
// string.
bool load(ConstantTable& table, const std::string& bytes) {
    return table.load(bytes.data(), bytes.size());
}

// A matrix whose sixteen values all differ: row r, column c holds 10 r + c.
const float kMatrix[16] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};

}  // namespace

TEST(ConstantTable, DescribesEveryConstantOfABuiltTable) {
    // 30 matrices of 3 registers each fill 20..109, which is why the structure below starts at
    // 110.
    BytecodeConstant bones = matrix("mBones", 20, ParameterClass::matrix_columns, 4, 3, 90, 30);
    BytecodeConstant skinned = scalar("bSkinned", 3);
    skinned.register_set = RegisterSet::boolean;
    skinned.parameter_type = ParameterType::boolean;
    BytecodeConstant lights = vector("iLights", 1, 4);
    lights.register_set = RegisterSet::int4;
    lights.parameter_type = ParameterType::integer;
    BytecodeConstant material;
    material.name = "material";
    material.register_index = 110;
    material.register_count = 2;
    material.parameter_class = ParameterClass::structure;
    material.parameter_type = ParameterType::void_type;
    // Eight columns are the structure's floats counted together, two registers of four.
    material.columns = 8;
    material.struct_members = 2;
    const std::vector<BytecodeConstant> constants = {
        scalar("fTime", 0),
        vector("vColorFog", 1, 4),
        matrix("mWorld", 2, ParameterClass::matrix_rows, 4, 4, 4),
        matrix("mViewProjection", 6, ParameterClass::matrix_columns, 4, 4, 4),
        vector("vTT", 10, 4, 4),
        bones,
        sampler("sDiffuseMap", 0),
        sampler("sLightMap", 3),
        skinned,
        lights,
        material,
    };
    ShaderBytecode shader(ShaderBytecode::kVertexShader3);
    shader.creator("writer 9.29");
    // The order of adding is the order table.constant(i) must return, which the loop below relies
    // on.
    for (const BytecodeConstant& c : constants) shader.constant(c);

    ConstantTable table;
    ASSERT_TRUE(load(table, shader.bytes())) << table.error_text();

    EXPECT_FALSE(table.pixel_shader());
    EXPECT_EQ(table.desc().creator, "writer 9.29");
    EXPECT_EQ(table.desc().version, ShaderBytecode::kVertexShader3);
    ASSERT_EQ(table.desc().constants, constants.size());
    ASSERT_EQ(table.constant_count(), constants.size());
    for (uint32_t i = 0; i < constants.size(); ++i) {
        // Adds the constant's name to a failure message, since the checks below look alike for all
        // of them.
        SCOPED_TRACE(constants[i].name);
        const BytecodeConstant& want = constants[i];
        const ConstantDesc* got = table.constant_desc(table.constant(i));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->name, want.name);
        EXPECT_EQ(got->register_set, want.register_set);
        EXPECT_EQ(got->register_index, want.register_index);
        EXPECT_EQ(got->register_count, want.register_count);
        EXPECT_EQ(got->parameter_class, want.parameter_class);
        EXPECT_EQ(got->parameter_type, want.parameter_type);
        EXPECT_EQ(got->rows, want.rows);
        EXPECT_EQ(got->columns, want.columns);
        EXPECT_EQ(got->elements, want.elements);
        EXPECT_EQ(got->struct_members, want.struct_members);
    }
    // Index 11 is one past the last of the 11 constants.
    EXPECT_EQ(table.constant(static_cast<uint32_t>(constants.size())), ConstantHandle::none);
    EXPECT_EQ(table.constant_desc(ConstantHandle::none), nullptr);
    // A made-up handle of 12, beyond the 11 constants, must be refused rather than followed.
    EXPECT_EQ(table.constant_desc(static_cast<ConstantHandle>(constants.size() + 1)), nullptr);
}

TEST(ConstantTable, FindsConstantsByTheirExactName) {
    ConstantTable table;
    ASSERT_TRUE(load(
        table, ShaderBytecode().constant(scalar("fTime", 0)).constant(vector("vColorFog", 1, 4)).bytes()));

    // A lookup by name and one by index give the same handle, so handles can be compared directly.
    EXPECT_EQ(table.constant_by_name("vColorFog"), table.constant(1));
    EXPECT_EQ(table.constant_by_name("fTime"), table.constant(0));
    // Differences in case, a missing ending, a trailing space and a "$" in front each make a
    // different name.
    for (const char* name : {"vcolorfog", "vColor", "vColorFog ", "", "$vColorFog"}) {
        EXPECT_EQ(table.constant_by_name(name), ConstantHandle::none) << name;
    }
    // A null name is answered like an unknown one.
    EXPECT_EQ(table.constant_by_name(nullptr), ConstantHandle::none);
}

// Each case loads a small table, runs one setter on the constant named in it, and lists the
// registers that must have changed.
TEST_F(ConstantTableSetters, WriteTheConstantsRegisters) {
    using Set = std::function<bool(ConstantTable&, platform::GfxDevice&, ConstantHandle)>;
    BytecodeConstant flags = scalar("bFlags", 2);
    flags.register_set = RegisterSet::boolean;
    flags.parameter_type = ParameterType::boolean;
    // Element and register counts are set together because each bool takes a register of its own.
    flags.elements = 3;
    flags.register_count = 3;
    BytecodeConstant counts = vector("iCounts", 1, 4);
    counts.register_set = RegisterSet::int4;
    counts.parameter_type = ParameterType::integer;
    // Only the type is changed, so this bool stays in the default float register set. Setting it
    // to 3.0 must store 1, not 3.
    BytecodeConstant switch_on = scalar("bSwitch", 4);
    switch_on.parameter_type = ParameterType::boolean;
    BytecodeConstant scalars = scalar("fWeights", 10);
    // Three scalars take three whole registers, so consecutive values lie four floats apart.
    scalars.elements = 3;
    scalars.register_count = 3;
    const float xyzw[4] = {1, 2, 3, 4};
    const float four_vectors[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The second matrix is the first plus 100, which shows whether it was read from its own
    // sixteen floats or the first was repeated.
    float two_matrices[32];
    for (int i = 0; i < 16; ++i) {
        two_matrices[i] = kMatrix[i];
        two_matrices[16 + i] = kMatrix[i] + 100;
    }
    // Shortens the most frequent expectation, a write to the vertex shader's float registers.
    auto f = [](uint32_t start, std::vector<float> values) {
        return RegisterWrite{"vertex float", start, values};
    };

    struct Case {
        const char* what;
        uint32_t version;
        BytecodeConstant constant;
        Set set;
        std::vector<RegisterWrite> writes;
    };
    const std::vector<Case> cases = {
        {"a float into a scalar",
         ShaderBytecode::kVertexShader3,
         scalar("fTime", 5),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) { return t.set_float(s, h, 2.5f); },
         {f(5, {2.5f, 0, 0, 0})}},
        {"a vector into a float3",
         ShaderBytecode::kVertexShader3,
         vector("vLight", 2, 3),
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) { return t.set_vector(s, h, xyzw); },
         {f(2, {1, 2, 3, 0})}},
        {"a vector into a scalar",
         ShaderBytecode::kVertexShader3,
         scalar("fTime", 0),
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) { return t.set_vector(s, h, xyzw); },
         {f(0, {1, 0, 0, 0})}},
        {"a vector into a pixel shader's constant",
         ShaderBytecode::kPixelShader2,
         vector("vColorFog", 7, 4),
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) { return t.set_vector(s, h, xyzw); },
         {{"pixel float", 7, {1, 2, 3, 4}}}},
        {"fewer floats than a scalar array holds",
         ShaderBytecode::kVertexShader3,
         scalars,
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // The two values go to registers 10 and 11, each padded with zeros, and register 12
             // keeps its mark.
             return t.set_float_array(s, h, xyzw, 2);
         },
         {f(10, {1, 0, 0, 0, 2, 0, 0, 0})}},
        {"more floats than a scalar array holds",
         ShaderBytecode::kVertexShader3,
         scalars,
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // The array has three elements, so the fourth value is dropped and register 13 stays
             // untouched.
             return t.set_float_array(s, h, xyzw, 4);
         },
         {f(10, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})}},
        {"floats into a float3 array, the last element partly given",
         ShaderBytecode::kVertexShader3,
         vector("vOffsets", 0, 3, 4),
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Values are split by columns, not by registers: 1, 2, 3 fill the first element, 4
             // starts the second and zeros complete it. The two elements after that keep their
             // marks.
             return t.set_float_array(s, h, xyzw, 4);
         },
         {f(0, {1, 2, 3, 0, 4, 0, 0, 0})}},
        {"vectors into an array the compiler cut to two registers",
         ShaderBytecode::kVertexShader3,
         [] {
             BytecodeConstant c = vector("vTT", 54, 4, 4);
             // Four elements are declared, but only registers 54 and 55 belong to the constant.
             // The third and fourth vectors must be dropped, since 56 and 57 may hold another
             // constant.
             c.register_count = 2;
             return c;
         }(),
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             return t.set_vector_array(s, h, four_vectors, 4);
         },
         {f(54, {1, 2, 3, 4, 5, 6, 7, 8})}},
        {"a matrix into a row-major constant",
         ShaderBytecode::kVertexShader3,
         matrix("mWorld", 3, ParameterClass::matrix_rows, 4, 4, 4),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Row r goes to register 3 + r, in the order of the source.
             return t.set_matrix(s, h, kMatrix);
         },
         {f(3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33})}},
        {"a matrix into a column-major constant",
         ShaderBytecode::kVertexShader3,
         matrix("mWorld", 3, ParameterClass::matrix_columns, 4, 4, 4),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Column c goes to register 3 + c, so register 4 gets 1, 11, 21, 31.
             return t.set_matrix(s, h, kMatrix);
         },
         {f(3, {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33})}},
        {"a matrix into a row-major constant of three kept registers",
         ShaderBytecode::kVertexShader3,
         matrix("mWorld", 0, ParameterClass::matrix_rows, 4, 4, 3),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Only three registers were kept, so the last row, 30..33, is not sent.
             return t.set_matrix(s, h, kMatrix);
         },
         {f(0, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23})}},
        {"a matrix into a column-major float4x3",
         ShaderBytecode::kVertexShader3,
         matrix("mLight", 8, ParameterClass::matrix_columns, 4, 3, 3),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Three columns of four rows: the registers hold columns 0 to 2, and the last column,
             // 3, 13, 23, 33, is left out.
             return t.set_matrix(s, h, kMatrix);
         },
         {f(8, {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32})}},
        {"a row-major float3x4 takes the top rows",
         ShaderBytecode::kVertexShader3,
         matrix("mLight", 8, ParameterClass::matrix_rows, 3, 4, 3),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Each of the three registers holds a row, so here the bottom row is left out instead
             // of the last column.
             return t.set_matrix(s, h, kMatrix);
         },
         {f(8, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23})}},
        {"a transposed matrix into a row-major constant",
         ShaderBytecode::kVertexShader3,
         matrix("mWorld", 3, ParameterClass::matrix_rows, 4, 4, 4),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // The source is transposed first, which gives a row-major constant the same registers
             // as a plain matrix in a column-major one.
             return t.set_matrix_transpose(s, h, kMatrix);
         },
         {f(3, {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33})}},
        {"a transposed matrix into a column-major constant",
         ShaderBytecode::kPixelShader3,
         matrix("mShadow", 0, ParameterClass::matrix_columns, 4, 4, 4),
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Transposing and column-major storage cancel out, so the sixteen values arrive in
             // source order. The pixel shader version sends them to the pixel registers.
             return t.set_matrix_transpose(s, h, kMatrix);
         },
         {{"pixel float", 0, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}}}},
        {"two matrices into an array of column-major float4x3",
         ShaderBytecode::kVertexShader3,
         matrix("mBones", 20, ParameterClass::matrix_columns, 4, 3, 90, 30),
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Each matrix takes three registers, so the second starts at 23. The other 28
             // elements of the array keep their marks, and both matrices go out in one device
             // call.
             return t.set_matrix_array(s, h, two_matrices, 2);
         },
         {f(20, {0,   10,  20,  30,  1,   11,  21,  31,  2,   12,  22,  32,
                 100, 110, 120, 130, 101, 111, 121, 131, 102, 112, 122, 132})}},
        {"floats into bool registers",
         ShaderBytecode::kVertexShader3,
         flags,
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Everything but zero becomes 1, negative values included.
             const float values[3] = {0.0f, 2.5f, -1.0f};
             return t.set_float_array(s, h, values, 3);
         },
         {{"vertex bool", 2, {0, 1, 1}}}},
        {"a vector into int registers, rounded",
         ShaderBytecode::kPixelShader3,
         counts,
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // Rounds to the nearest whole number with halves away from zero: -2.5 becomes -3,
             // where truncation would give -2 and would also turn 1.6 into 1.
             const float values[4] = {1.4f, 1.6f, -2.5f, 3.0f};
             return t.set_vector(s, h, values);
         },
         {{"pixel int", 1, {1, 2, -3, 3}}}},
        {"a float into a bool kept in a float register",
         ShaderBytecode::kVertexShader3,
         switch_on,
         [](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) { return t.set_float(s, h, 3.0f); },
         {f(4, {1, 0, 0, 0})}},
        {"an empty array writes nothing",
         ShaderBytecode::kVertexShader3,
         scalars,
         [&](ConstantTable& t, platform::GfxDevice& s, ConstantHandle h) {
             // A count of 0 is a success that makes no device call, not an error.
             return t.set_float_array(s, h, xyzw, 0);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConstantTable table;
        // "other" comes first, so the tested constant is the second one. A setter that ignored its
        // handle would write to register 40 instead.
        ASSERT_TRUE(load(
            table, ShaderBytecode(c.version).constant(scalar("other", 40)).constant(c.constant).bytes()));
        // All cases share one device, so the writes of the case before have to be covered again.
        mark_registers();
        EXPECT_TRUE(c.set(table, *device_, table.constant_by_name(c.constant.name.c_str())))
            << table.error_text();
        expect_registers(c.writes);
        // One call per listed write: neighbouring registers have to go out together, so a 4x4
        // matrix is one call and not four.
        EXPECT_EQ(constant_calls(), c.writes.size());
    }
}

TEST_F(ConstantTableSetters, RefuseWhatDoesNotFitTheConstant) {
    BytecodeConstant material;
    material.name = "material";
    material.parameter_class = ParameterClass::structure;
    material.parameter_type = ParameterType::void_type;
    material.columns = 8;
    material.register_count = 2;
    // One stream with four constants serves every case; the fresh table in the loop keeps their
    // errors apart.
    const std::string bytes = ShaderBytecode()
                                  .constant(vector("vColor", 0, 4))
                                  .constant(matrix("mWorld", 1, ParameterClass::matrix_rows, 4, 4, 4))
                                  .constant(sampler("sDiffuseMap", 0))
                                  .constant(material)
                                  .bytes();

    using Set = std::function<bool(ConstantTable&, platform::GfxDevice&)>;
    auto by_name = [](ConstantTable& t, const char* name) { return t.constant_by_name(name); };
    const std::vector<std::pair<const char*, Set>> cases = {
        {"no constant",
         [](ConstantTable& t, platform::GfxDevice& d) { return t.set_float(d, ConstantHandle::none, 1); }},
        {"a handle past the table",
         [](ConstantTable& t, platform::GfxDevice& d) {
             // The table has four constants, so 5 lies past the last one.
             return t.set_float(d, static_cast<ConstantHandle>(5), 1);
         }},
        {"a float into a sampler",
         [&](ConstantTable& t, platform::GfxDevice& d) {
             // A sampler names a texture slot and has no registers that could take a float.
             return t.set_float(d, by_name(t, "sDiffuseMap"), 1);
         }},
        {"a float into a structure",
         [&](ConstantTable& t, platform::GfxDevice& d) { return t.set_float(d, by_name(t, "material"), 1); }},
        {"a matrix into a vector",
         [&](ConstantTable& t, platform::GfxDevice& d) {
             // set_matrix takes matrix constants only, although a float4 has the registers for one
             // row.
             return t.set_matrix(d, by_name(t, "vColor"), kMatrix);
         }},
        {"a vector into a matrix",
         [&](ConstantTable& t, platform::GfxDevice& d) {
             // kMatrix holds more than the four floats a vector needs, so the refusal comes from
             // the constant's class and not from the data.
             return t.set_vector(d, by_name(t, "mWorld"), kMatrix);
         }},
        {"no values",
         [&](ConstantTable& t, platform::GfxDevice& d) {
             // A null pointer is refused because the count is not 0.
             return t.set_float_array(d, by_name(t, "vColor"), nullptr, 4);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ConstantTable table;
        ASSERT_TRUE(load(table, bytes));
        EXPECT_FALSE(c.second(table, *device_));
        // The recorder is not cleared between cases, so a stray write also shows up in the cases
        // after it.
        EXPECT_EQ(constant_calls(), 0u);
        EXPECT_FALSE(table.error_text().empty());
    }
}

TEST_F(ConstantTableSetters, FailWhenTheDeviceRefusesTheRegisters) {
    // Past the registers any device has.
    ConstantTable table;
    // The table itself loads: it does not compare register numbers with a device, so the refusal
    // comes only when the value is set.
    ASSERT_TRUE(load(table, ShaderBytecode().constant(scalar("fTime", 4000)).bytes()));
    EXPECT_FALSE(table.set_float(*device_, table.constant(0), 1.0f));
    EXPECT_FALSE(table.error_text().empty());
}

TEST(ConstantTable, DamagedTableGivesAnEmptyTableAndAnError) {
    ShaderBytecode shader;
    shader.constant(vector("vColorFog", 0, 4))
        .constant(matrix("mWorld", 1, ParameterClass::matrix_rows, 4, 4, 4));
    // The offsets below are taken from this one stream. They hold for every damaged copy because
    // no patch changes its length.
    const std::string good = shader.bytes();
    // Offsets stored in the table count from the table's start, not from the stream's, so the
    // patch positions add this.
    const size_t table = shader.table_offset();
    const uint32_t size = shader.table_size();
    const size_t second = table + ShaderBytecode::constant_info_offset(1);
    // Register set, name and type are damaged in the second constant, so the first has already
    // been read when the fault is met.
    const size_t second_type = table + shader.type_info_offset(1);

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Each row damages one spot. In the header, +4 is the creator's offset, +12 the constant count
    // and +16 the offset of the constant infos; in an info, +0 is the name, +4 the register set
    // and +12 the type info. A count of 0xFFFFFFFF wraps in 32-bit arithmetic: times 20 it becomes
    // 2^32 - 20, and adding an offset gives a small number that looks in range. The last two rows
    // rewrite the comment token, whose upper half is its length in 32-bit words: 0x7FFF runs past
    // the stream, and 4 ends inside the header.
    const std::vector<Case> cases = {
        {"header of the wrong size", [&](std::string& b) { patch_u32(b, table, 32); }},
        {"creator beyond the table", [&](std::string& b) { patch_u32(b, table + 4, size); }},
        {"constant infos beyond the table", [&](std::string& b) { patch_u32(b, table + 16, size); }},
        {"too many constants", [&](std::string& b) { patch_u32(b, table + 12, 1000); }},
        {"a count that overflows", [&](std::string& b) { patch_u32(b, table + 12, 0xFFFFFFFF); }},
        {"a name beyond the table", [&](std::string& b) { patch_u32(b, second, size + 100); }},
        {"a name running to the table's end",
         [&](std::string& b) {
             // Points the name at the table's last four bytes and fills them with letters. No
             // terminating zero is left inside the table, so reading it as a C string would run
             // past the end.
             patch_u32(b, second, size - 4);
             b.replace(table + size - 4, 4, "abcd");
         }},
        {"a type info cut by the table's end", [&](std::string& b) { patch_u32(b, second + 12, size - 8); }},
        {"an unknown register set", [&](std::string& b) { patch_u16(b, second + 4, 7); }},
        {"an unknown class", [&](std::string& b) { patch_u16(b, second_type, 9); }},
        {"an unknown type", [&](std::string& b) { patch_u16(b, second_type + 2, 40); }},
        {"a matrix of five rows", [&](std::string& b) { patch_u16(b, second_type + 4, 5); }},
        {"a vector of two rows",
         [&](std::string& b) { patch_u16(b, table + shader.type_info_offset(0) + 4, 2); }},
        {"a comment longer than the stream",
         [&](std::string& b) { patch_u32(b, shader.comment_offset(), 0xFFFE | 0x7FFFu << 16); }},
        {"a table cut inside its header",
         [&](std::string& b) { patch_u32(b, shader.comment_offset(), 0xFFFE | 4u << 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        ConstantTable table_object;
        // Loading the good table first shows that the failed load empties it, not that it was
        // empty all along.
        ASSERT_TRUE(load(table_object, good));
        EXPECT_FALSE(load(table_object, bytes));
        EXPECT_EQ(table_object.constant_count(), 0u);
        EXPECT_EQ(table_object.desc().constants, 0u);
        EXPECT_EQ(table_object.constant_by_name("vColorFog"), ConstantHandle::none);
        EXPECT_FALSE(table_object.error_text().empty());
        // A damaged table is still a table; missing() is kept for streams that carry none.
        EXPECT_FALSE(table_object.missing());

        // A check refuses it alike and keeps the table it had.
        ConstantTable checked;
        ASSERT_TRUE(load(checked, good));
        EXPECT_FALSE(checked.check(bytes.data(), bytes.size()));
        // Equal texts show that check() stops at the same fault as load().
        EXPECT_EQ(checked.error_text(), table_object.error_text());
        EXPECT_FALSE(checked.missing());
        EXPECT_EQ(checked.constant_count(), 2u);
        EXPECT_NE(checked.constant_by_name("mWorld"), ConstantHandle::none);
    }
}

// "No table" is not "a table of no constants": only the second one loads.
TEST(ConstantTable, ShaderWithoutTableFailsWhereAnEmptyTableLoads) {
    ConstantTable table;
    // Starts with one constant loaded, so that check() keeping it and load() dropping it can be
    // told apart.
    ASSERT_TRUE(load(table, ShaderBytecode().constant(scalar("fTime", 0)).bytes()));
    // Another comment stays in the stream, so finding a comment must not be taken for finding the
    // table.
    const std::string without = ShaderBytecode(ShaderBytecode::kPixelShader2)
                                    .before_table(ShaderBytecode::comment("DBUGdata"))
                                    .without_table()
                                    .bytes();

    EXPECT_FALSE(table.check(without.data(), without.size()));
    EXPECT_TRUE(table.missing());
    EXPECT_EQ(table.constant_count(), 1u);
    EXPECT_FALSE(load(table, without));
    EXPECT_TRUE(table.missing());
    EXPECT_EQ(table.constant_count(), 0u);
    EXPECT_EQ(table.constant_by_name("fTime"), ConstantHandle::none);
    EXPECT_FALSE(table.error_text().empty());

    // Without without_table() the builder writes a table even when no constant was added.
    const std::string empty_table = ShaderBytecode(ShaderBytecode::kPixelShader2).bytes();
    EXPECT_TRUE(table.check(empty_table.data(), empty_table.size())) << table.error_text();
    EXPECT_TRUE(load(table, empty_table)) << table.error_text();
    // A load that succeeds resets both the missing flag and the error text left by the failure
    // before.
    EXPECT_FALSE(table.missing());
    EXPECT_EQ(table.constant_count(), 0u);
    EXPECT_TRUE(table.pixel_shader());
    EXPECT_TRUE(table.error_text().empty());
}

TEST(ConstantTable, FindsTheTableAfterOtherCommentsAndInstructions) {
    // def c0 with a value whose bits read as the end token: a walk that does
    // not skip an instruction's parameters stops there.
    std::vector<uint32_t> before = ShaderBytecode::comment("DBUG");
    // The 5 in the first token's top byte counts the tokens that belong to it: the target and four
    // values. 0x0000FFFF among them reads as the end and 0x0000FFFE as the start of a comment, so
    // the walk has to step over all five by that count.
    before.insert(before.end(), {0x05000051, 0xA00F0000, 0x3F800000, 0x0000FFFF, 0x0000FFFE, 0});
    ConstantTable table;
    ASSERT_TRUE(load(table, ShaderBytecode().before_table(before).constant(scalar("fTime", 1)).bytes()))
        << table.error_text();
    EXPECT_EQ(table.constant_count(), 1u);
    EXPECT_NE(table.constant_by_name("fTime"), ConstantHandle::none);
}

TEST(ConstantTable, RefusesWhatIsNotAShaderModel2Or3Stream) {
    const std::string table_bytes = ShaderBytecode().constant(scalar("fTime", 0)).bytes();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The second stream is three bytes, one short of a token. Its length is given because the
    // first byte is zero and would end a C string.
    std::vector<Case> cases = {
        {"no bytes", ""},
        {"less than a token", std::string("\x00\x03\xFE", 3)},
    };
    // The upper half names the shader stage and the lower half the version. The first and last
    // have an unknown stage; the others are a vertex 1.1, a pixel 1.4 and a vertex 4.0 shader.
    for (uint32_t version : {0x00000300u, 0xFFFE0101u, 0xFFFF0104u, 0xFFFE0400u, 0x12340300u}) {
        std::string bytes = table_bytes;
        // The rest of the stream, its good table included, stays as it was, so only the version
        // token can cause the refusal.
        patch_u32(bytes, 0, version);
        cases.push_back({"another version token", bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConstantTable table;
        EXPECT_FALSE(load(table, c.bytes));
        EXPECT_EQ(table.constant_count(), 0u);
        EXPECT_FALSE(table.error_text().empty());
    }
}
