#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where a constant lives in the shader's register file.
enum class RegisterSet : uint16_t {
    boolean = 0,
    int4 = 1,
    float4 = 2,
    sampler = 3,
};

enum class ParameterClass : uint16_t {
    scalar = 0,
    vector = 1,
    matrix_rows = 2,
    matrix_columns = 3,
    object = 4,
    structure = 5,
};

enum class ParameterType : uint16_t {
    void_type = 0,
    boolean = 1,
    integer = 2,
    floating = 3,
    string = 4,
    texture = 5,
    texture1d = 6,
    texture2d = 7,
    texture3d = 8,
    texture_cube = 9,
    sampler = 10,
    sampler1d = 11,
    sampler2d = 12,
    sampler3d = 13,
    sampler_cube = 14,
    pixel_shader = 15,
    vertex_shader = 16,
    pixel_fragment = 17,
    vertex_fragment = 18,
    unsupported = 19,
};

// A constant of a table; none is 0, the others are the constant's index + 1.
enum class ConstantHandle : uint32_t { none = 0 };

struct ConstantTableDesc {
    std::string creator;
    uint32_t version = 0;  // the shader version the table was compiled for
    uint32_t constants = 0;
};

struct ConstantDesc {
    std::string name;
    RegisterSet register_set = RegisterSet::float4;
    uint32_t register_index = 0;
    // Registers the compiler kept for the constant; may be fewer than its
    // full size when the trailing ones are unused.
    uint32_t register_count = 0;
    ParameterClass parameter_class = ParameterClass::scalar;
    ParameterType parameter_type = ParameterType::void_type;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0;
    uint32_t struct_members = 0;
};

class GfxDevice;

// The constants of one compiled shader, read from the constant-table comment
// of its token stream, and the setters that turn a value into writes of the
// device's shader-constant registers (vertex or pixel, as the shader is).
// Failures leave their reason in error_text().
class ConstantTable {
public:
    // Reads the table of a shader's token stream, replacing what the table
    // held. A table of no constants succeeds. A stream without a table, one
    // that is not a shader, or one whose table is damaged leaves the table
    // empty and fails; missing() tells the first of these from the others.
    bool load(const void* bytecode, size_t size);
    // Whether load() would read the stream, with the same error_text() and
    // missing() when not; the constants are not kept and the table is left as it was.
    bool check(const void* bytecode, size_t size);
    void clear();

    bool pixel_shader() const { return pixel_shader_; }
    const ConstantTableDesc& desc() const { return desc_; }
    uint32_t constant_count() const { return static_cast<uint32_t>(constants_.size()); }

    // The constant at an index, none outside the table.
    ConstantHandle constant(uint32_t index) const;
    // A top-level constant by its exact name, none when absent.
    ConstantHandle constant_by_name(const char* name) const;
    // Null for a handle that is not one of this table's.
    const ConstantDesc* constant_desc(ConstantHandle handle) const;

    // Each writes the constant's registers, never more than the compiler kept
    // for it. Values convert to the constant's type and register set. Matrices
    // are row-major 4x4 (16 floats); a constant of fewer rows or columns takes
    // the top left of it, and a column-major constant keeps each column in a
    // register. Array setters write min(count, elements) elements; a partly
    // given element is completed with zeros. A wrong handle, or a value that
    // does not fit the constant's class, writes nothing and fails.
    bool set_float(GfxDevice& device, ConstantHandle handle, float value);
    bool set_float_array(GfxDevice& device, ConstantHandle handle, const float* values, uint32_t count);
    bool set_vector(GfxDevice& device, ConstantHandle handle, const float* vector);
    bool set_vector_array(GfxDevice& device, ConstantHandle handle, const float* vectors, uint32_t count);
    bool set_matrix(GfxDevice& device, ConstantHandle handle, const float* matrix);
    bool set_matrix_transpose(GfxDevice& device, ConstantHandle handle, const float* matrix);
    bool set_matrix_array(GfxDevice& device, ConstantHandle handle, const float* matrices, uint32_t count);

    // The reason of the last failure.
    const std::string& error_text() const { return error_; }
    // True after a load of a shader stream that holds no constant table.
    bool missing() const { return missing_; }

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // With keep unset the stream is only checked.
    bool read_stream(const void* bytecode, size_t size, bool keep);
    bool read_table(const uint8_t* block, uint32_t size, bool keep);
    // The numeric constant a setter writes to, null (failed) otherwise.
    const ConstantDesc* numeric_target(ConstantHandle handle, const float* values, const char* setter);
    bool set_matrices(GfxDevice& device, ConstantHandle handle, const float* matrices, uint32_t count,
                      bool transpose, const char* setter);
    // Writes the registers of the first `elements` elements of a constant
    // whose components (row-major, element after element) are in `values`.
    bool write_elements(GfxDevice& device, const ConstantDesc& constant, const std::vector<float>& values,
                        uint32_t elements);

    bool pixel_shader_ = false;
    ConstantTableDesc desc_;
    std::vector<ConstantDesc> constants_;
    std::string error_;
    bool missing_ = false;
    // A setter's components and registers, kept so that setting constants
    // every frame allocates nothing.
    std::vector<float> components_;
    std::vector<float> float_registers_;
    std::vector<int32_t> int_registers_;
};

}  // namespace platform
