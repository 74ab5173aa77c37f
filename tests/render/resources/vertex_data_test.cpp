/*
 * Exercises the holders that cache one shader constant each (vector, scalar, matrix, array and
 * sampler forms) against a device whose calls are recorded. A test builds a holder from
 * `target()`, sets values, commits, and then either counts the recorded uploads or reads the
 * registers back. `SetUp` must have loaded the constant table first, because `target()` looks its
 * handle up there. Holders work on the fixture's globals, device and table, so they are created
 * inside the test body and end before the fixture does.
 */
#include "core/render/resources/vertex_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/render/shaders/shader_globals.h"
#include "platform/gfx/constant_table.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/shader_bytecode.h"

namespace {

using platform::ParameterClass;
using platform::ParameterType;

// One register per element: "vLights" with 4 elements from index 45 covers registers 45 to 48.
BytecodeConstant vector_constant(const std::string& name, uint16_t index, uint16_t elements = 1) {
    BytecodeConstant c;
    c.name = name;
    c.register_index = index;
    c.register_count = elements;
    c.parameter_class = ParameterClass::vector;
    c.columns = 4;
    c.elements = elements;
    return c;
}

// A scalar still takes a whole register per element, so "fWeights" with 4 elements from 51 covers
// 51 to 54. Class, rows and columns keep the defaults of BytecodeConstant.
BytecodeConstant scalar_constant(const std::string& name, uint16_t index, uint16_t elements = 1) {
    BytecodeConstant c;
    c.name = name;
    c.register_index = index;
    c.register_count = elements;
    c.elements = elements;
    return c;
}

// Each element needs four registers, one per row. "mBones" with 10 elements from 5 therefore takes
// 40 registers, 5 to 44, and the next constant can start at 45 at the earliest.
BytecodeConstant matrix_constant(const std::string& name, uint16_t index, uint16_t elements = 1) {
    BytecodeConstant c;
    c.name = name;
    c.register_index = index;
    c.register_count = static_cast<uint16_t>(4 * elements);
    c.parameter_class = ParameterClass::matrix_rows;
    c.rows = 4;
    c.columns = 4;
    c.elements = elements;
    return c;
}

// Everything off the diagonal is zero, so a single diagonal entry tells which matrix ended up in a
// holder or register.
Matrix4 scaled_identity(float scale) {
    Matrix4 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = scale;
    return m;
}

// Bindings of a vertex shader's constants on an in-memory device; each
// commit that uploads shows as one register write.
class VertexDataTest : public GfxDeviceTest {
protected:
    // The register numbers here are repeated by hand in the holder constructors of the tests, so
    // moving a constant means changing both. The recorder is cleared last so that upload counts
    // start at zero for each test.
    void SetUp() override {
        device_ = make_device();
        ASSERT_TRUE(device_);
        const std::string bytes = ShaderBytecode(ShaderBytecode::kVertexShader2)
                                      .constant(vector_constant("vColor", 0))
                                      .constant(matrix_constant("mWorld", 1))
                                      .constant(matrix_constant("mBones", 5, 10))
                                      .constant(vector_constant("vLights", 45, 4))
                                      .constant(scalar_constant("fTime", 50))
                                      .constant(scalar_constant("fWeights", 51, 4))
                                      .bytes();
        ASSERT_TRUE(table_.load(bytes.data(), bytes.size()));
        recorder().clear();
    }

    // The result points at the fixture's own globals and table rather than at copies. The name has
    // to be one declared in `SetUp` for the handle to refer to a constant.
    VertexDataTarget target(const char* name) {
        VertexDataTarget result;
        result.globals = &globals_;
        result.device = device_.get();
        result.table = &table_;
        result.handle = table_.constant_by_name(name);
        return result;
    }

    // Counts from the last `recorder().clear()`, not from the last commit.
    size_t uploads() { return recorder().count("set_vertex_shader_constant_f"); }
    // The register count of the last upload: the last argument of the call.
    std::string last_upload_registers() {
        std::vector<std::string> calls = recorder().texts("set_vertex_shader_constant_f");
        if (calls.empty()) return "<none>";
        const std::string& call = calls.back();
        // Relies on the recorded text ending in one closing character. For "f(5, p, 40)" the last
        // ", " is at 6 and the size is 11, so two characters are taken from position 8: "40".
        size_t comma = call.rfind(", ");
        return call.substr(comma + 2, call.size() - comma - 3);
    }
    // Reads from the device, not from a holder, so a value that was set but not yet committed does
    // not show here.
    float vertex_register(uint32_t index, int component) {
        float values[4] = {};
        device_->get_vertex_shader_constant_f(index, values, 1);
        return values[component];
    }

    platform::GfxRef<platform::GfxDevice> device_;
    platform::ConstantTable table_;
    ShaderGlobals globals_;
};

TEST_F(VertexDataTest, CommitUploadsOnlyChangedValuesUnlessForced) {
    // The argument of `commit` decides whether an unchanged value is skipped: true sends only a
    // changed one, false sends regardless.
    VertexDataVector color(target("vColor"), 1, 0);
    color.set_xyzw(1, 2, 3, 4);
    color.commit(true);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(vertex_register(0, 3), 4.0f);

    color.set_xyzw(1, 2, 3, 4);
    EXPECT_FALSE(color.changed());
    color.commit(true);
    EXPECT_EQ(uploads(), 1u);

    // A shader that became current again sends everything.
    color.commit(false);
    EXPECT_EQ(uploads(), 2u);
}

TEST_F(VertexDataTest, SetXyzAfterUncommittedWChangeStaysChanged) {
    VertexDataVector color(target("vColor"), 1, 0);
    color.set_xyzw(1, 2, 3, 4);
    color.commit(true);
    color.set_xyzw(1, 2, 3, 9);
    // x, y and z equal the committed ones, so this call alone finds no difference. It must leave
    // the pending change of w standing; if it reset the flag, the 9 would never reach the
    // register.
    color.set_xyz(Vector3{1, 2, 3});
    EXPECT_TRUE(color.changed());
    color.commit(true);
    EXPECT_EQ(vertex_register(0, 3), 9.0f);
}

TEST_F(VertexDataTest, Vec3SetsWToOneAndNanAlwaysCountsAsChanged) {
    VertexDataVector color(target("vColor"), 1, 0);
    color.set_vec3(Vector3{1, 2, 3});
    EXPECT_EQ(color.value().w, 1.0f);
    color.commit(true);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    color.set_vec3(Vector3{nan, 2, 3});
    color.commit(true);
    // NaN compares unequal even to itself, so setting the same vector again still reports a
    // change. A bytewise comparison would break this expectation.
    color.set_vec3(Vector3{nan, 2, 3});
    EXPECT_TRUE(color.changed());
}

TEST_F(VertexDataTest, ArrayUploadsThePrefixWrittenSinceTheLastCommit) {
    // `count()` is the length of the prefix the next commit sends, while `length()` is the
    // declared number of elements. The count starts at the full 10, hence 10 * 4 = 40 registers in
    // the first upload.
    VertexDataMatrixArray bones(target("mBones"), 10, 5);
    // The first commit sends the whole constant, zero where nothing was written.
    EXPECT_EQ(bones.count(), 10);
    bones.set_array_matrix(scaled_identity(3), 2);
    EXPECT_EQ(bones.value(7).m[0][0], 0.0f);
    bones.commit(true);
    EXPECT_EQ(last_upload_registers(), "40");
    // Element 2 starts 2 * 4 = 8 registers after the base, and element 7, never written, starts 28
    // after it.
    EXPECT_EQ(vertex_register(5 + 8, 0), 3.0f);
    EXPECT_EQ(vertex_register(5 + 28, 0), 0.0f);
    recorder().clear();

    // After the commit the prefix is empty; writing index 9 stretches it to 10 elements. The
    // upload starts at element 0 again, so 40 registers go out although one matrix changed.
    bones.set_array_matrix(scaled_identity(2), 9);
    EXPECT_EQ(bones.count(), 10);
    bones.commit(true);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(last_upload_registers(), "40");
    EXPECT_EQ(vertex_register(5 + 36, 0), 2.0f);

    // With an empty prefix neither commit sends anything, not even the forced one. This differs
    // from the single vector, which a forced commit sends again.
    bones.commit(true);
    bones.commit(false);
    EXPECT_EQ(uploads(), 1u);
    // The declared length outlives every commit.
    EXPECT_EQ(bones.count(), 0);
    EXPECT_EQ(bones.length(), 10);
}

TEST_F(VertexDataTest, ArraySettersPastCapacityAreRefused) {
    LogCapture log;
    VertexDataVectorArray lights(target("vLights"), 4, 45);
    // Brings the count from the declared length down to 0, so that a refused setter can be told
    // from an accepted one by the count alone.
    lights.commit(false);
    lights.set_array_vec3(Vector3{1, 1, 1}, VertexDataVectorArray::kCapacity);
    lights.set_array_vec3(Vector3{1, 1, 1}, -1);
    VertexDataMatrixArray bones(target("mBones"), 10, 5);
    bones.commit(false);
    bones.set_array_matrix(scaled_identity(1), VertexDataMatrixArray::kCapacity);
    VertexDataScalarArray scalars(target("fWeights"), 4, 51);
    scalars.commit(false);
    scalars.set_array_scalar(1.0f, VertexDataScalarArray::kCapacity);

    EXPECT_EQ(lights.count(), 0);
    EXPECT_EQ(bones.count(), 0);
    EXPECT_EQ(scalars.count(), 0);
    EXPECT_FALSE(lights.changed() || bones.changed() || scalars.changed());
    // One text for each of the four refused calls: index -1 and, for each array type, the index
    // equal to its capacity, the first one out of range.
    EXPECT_EQ(log.texts().size(), 4u);
}

TEST_F(VertexDataTest, ElementCountAboveCapacityIsCut) {
    struct Case {
        const char* name;
        int32_t count;
        int32_t length;
        int32_t capacity;
    };
    VertexDataVectorArray lights(target("vLights"), 1000, 45);
    VertexDataScalarArray scalars(target("fWeights"), 1000, 51);
    VertexDataMatrixArray bones(target("mBones"), 1000, 5);
    // Read before any commit, while the count still holds its starting value; a commit would bring
    // it to zero.
    const Case cases[] = {
        {"vector", lights.count(), lights.length(), VertexDataVectorArray::kCapacity},
        {"scalar", scalars.count(), scalars.length(), VertexDataScalarArray::kCapacity},
        {"matrix", bones.count(), bones.length(), VertexDataMatrixArray::kCapacity},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.count, c.capacity) << c.name;
        EXPECT_EQ(c.length, c.capacity) << c.name;
    }
}

TEST_F(VertexDataTest, MatrixModesTakeTheGlobalCameraMatrices) {
    // The four scales differ, so a mode that picks the wrong global matrix shows up in the
    // diagonal.
    globals_.view = scaled_identity(2);
    globals_.projection = scaled_identity(3);
    globals_.view_projection = scaled_identity(6);
    globals_.inverse_view = scaled_identity(0.5f);
    VertexDataMatrix world(target("mWorld"), 1, 1);

    const Matrix4 identity = scaled_identity(1);
    struct Case {
        int32_t mode;
        float diagonal;
        bool transposed;
    };
    const Case cases[] = {{kMatrixPlain, 1, false},
                          {kMatrixTransposed, 1, true},
                          {kMatrixViewProjection, 6, false},
                          {kMatrixView, 2, false}};
    for (const Case& c : cases) {
        // Resets the value to 7 first, so that a mode which changes nothing cannot pass on the
        // result of the previous case.
        world.set_matrix(scaled_identity(7), kMatrixPlain);
        // With identity as input the expected diagonal is the global matrix's own, so this does
        // not tell replacing the input from multiplying it.
        world.set_matrix(identity, c.mode);
        EXPECT_EQ(world.value().m[1][1], c.diagonal) << "mode " << c.mode;
        EXPECT_EQ(world.transposed(), c.transposed) << "mode " << c.mode;
    }
    // Other modes keep the value.
    world.set_matrix(scaled_identity(7), kMatrixPlain);
    world.set_matrix(identity, 4);
    EXPECT_EQ(world.value().m[1][1], 7.0f);

    world.set_global_matrix(kGlobalViewInverse);
    EXPECT_EQ(world.value().m[0][0], 0.5f);
    world.set_global_matrix(kGlobalViewProjection);
    EXPECT_EQ(world.value().m[0][0], 6.0f);
    world.set_global_matrix(kGlobalView);
    EXPECT_EQ(world.value().m[0][0], 2.0f);
    // An unknown selector keeps the matrix chosen before it, here the view with 2.
    world.set_global_matrix(9);
    EXPECT_EQ(world.value().m[0][0], 2.0f);
}

TEST_F(VertexDataTest, TransposedMatrixUploadsColumnsAsRows) {
    VertexDataMatrix world(target("mWorld"), 1, 1);
    Matrix4 m = scaled_identity(1);
    m.m[3][0] = 5.0f;  // a translation
    world.set_matrix(m, kMatrixTransposed);
    world.commit(true);
    // Entry [3][0] moves to row 0, column 3, which is component 3 of the first register.
    // Untransposed it stays in row 3, register 1 + 3 = 4, component 0.
    EXPECT_EQ(vertex_register(1, 3), 5.0f);
    // The same value without the flag is a change of its own.
    world.set_matrix(m, kMatrixPlain);
    EXPECT_TRUE(world.changed());
    world.commit(true);
    EXPECT_EQ(vertex_register(4, 0), 5.0f);
}

TEST_F(VertexDataTest, LaterRegistersOfTheSameVariableFillTheFreeSlots) {
    VertexDataSampler sampler(target("vColor"), 1, 3);
    // Slot 0 holds the constructor's register 3, so 10 to 16 land in slots 1 to 7. The last two,
    // 17 and 18, must not overwrite any of the slots checked below.
    for (int32_t i = 0; i < 9; ++i) sampler.add_register(10 + i);
    EXPECT_EQ(sampler.register_index(0), 3);
    EXPECT_EQ(sampler.register_index(1), 10);
    EXPECT_EQ(sampler.register_index(7), 16);
}

TEST_F(VertexDataTest, ScalarSettersTakeTheFirstComponent) {
    VertexDataScalar time(target("fTime"), 1, 50);
    time.set_xyzw(4, 5, 6, 7);
    EXPECT_EQ(time.value(), 4.0f);
    const float values[4] = {8, 9, 10, 11};
    time.set_vec4(values);
    EXPECT_EQ(time.value(), 8.0f);
    time.commit(true);
    // Two setters ran but one upload is recorded, since setting only stores the value and the
    // commit sends it.
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(vertex_register(50, 0), 8.0f);
}

}  // namespace
