// Shader constant tables: the constant-table comment of a shader's token
// stream, read as a shader's load reads it; every constant read is then found
// by its index and name. A check of the stream agrees with the reading.

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/gfx/constant_table.h"
#include "support/shader_bytecode.h"

using platform::ConstantHandle;
using platform::ConstantTable;

// Reads the same bytes twice into separate tables, once through check and once through load, and
// requires both to give the same verdict, error text and missing state. Only a table that loaded
// goes on to the walk from index to handle to description to name. The seeds are streams built by
// ShaderBytecode, with and without a table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ConstantTable checked;
    const bool readable = checked.check(data, size);
    ConstantTable table;
    const bool loaded = table.load(data, size);
    // Compared before the early return, so refused streams must agree as well, down to the text of
    // the error.
    if (readable != loaded || checked.error_text() != table.error_text() ||
        checked.missing() != table.missing())
        fuzz_fault("a check of the stream disagrees with its reading");
    if (!loaded) return 0;
    for (uint32_t i = 0; i < table.constant_count(); ++i) {
        const platform::ConstantDesc* desc = table.constant_desc(table.constant(i));
        if (!desc) fuzz_fault("a constant of the table has no description");
        // The handle found is not compared with constant(i), so two constants that share a name
        // are no fault here.
        table.constant_by_name(desc->name.c_str());
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    using platform::ParameterClass;
    using platform::ParameterType;
    using platform::RegisterSet;
    // The matrix takes float registers 0 to 3, so lights starts at 4 and its 8 registers run to
    // 11.
    BytecodeConstant matrix{"world_view",
                            RegisterSet::float4,
                            0,
                            4,
                            ParameterClass::matrix_columns,
                            ParameterType::floating,
                            4,
                            4,
                            1,
                            0};
    BytecodeConstant lights{
        "lights", RegisterSet::float4, 4, 8, ParameterClass::vector, ParameterType::floating, 1, 4, 8, 0};
    BytecodeConstant flag{
        "use_fog", RegisterSet::boolean, 0, 1, ParameterClass::scalar, ParameterType::boolean, 1, 1, 1, 0};
    BytecodeConstant sampler{
        "diffuse", RegisterSet::sampler, 0, 1, ParameterClass::object, ParameterType::sampler2d, 1, 1, 1, 0};
    BytecodeConstant count{
        "count", RegisterSet::int4, 0, 1, ParameterClass::vector, ParameterType::integer, 1, 4, 1, 0};
    // The last two seeds name no constants: one puts another comment ahead of the table, the other
    // has no table at all.
    return {
        ShaderBytecode().constant(matrix).constant(lights).constant(count).bytes(),
        ShaderBytecode(ShaderBytecode::kPixelShader3)
            .constant(flag)
            .constant(sampler)
            .creator("fuzz")
            .bytes(),
        ShaderBytecode(ShaderBytecode::kPixelShader2).before_table(ShaderBytecode::comment("note")).bytes(),
        ShaderBytecode(ShaderBytecode::kVertexShader2).without_table().bytes(),
    };
}
