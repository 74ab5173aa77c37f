/*
 * Finds the constant table that a shader model 2 or 3 token stream carries in a comment, and turns
 * plain float values into register writes for the constants it lists. Loading and checking share
 * one path: read_stream walks the tokens to the table and read_table validates it, storing the
 * result only when loading. Each setter then resolves its handle through numeric_target, packs the
 * input row by row into components_, and leaves the register layout to write_elements. The packing
 * buffers are members reused from call to call, so one table must not be used by two threads at
 * once. Handles are positions in the loaded table and lose their meaning with the next load.
 */
#include "platform/gfx/constant_table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_helpers.h"

namespace platform {

namespace {

constexpr uint32_t kEndToken = 0x0000FFFF;
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kTableTag = 0x42415443;  // "CTAB" read as a little-endian number
// Record sizes in bytes as they lie in the stream. Fields are read at fixed offsets, so no
// compiler padding is involved.
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kConstantInfoSize = 20;
constexpr uint32_t kTypeInfoSize = 16;
// Upper bounds for the range checks that precede the enum casts in read_table. They must name the
// highest enumerators; one added after them would be refused as unknown.
constexpr uint32_t kLastRegisterSet = static_cast<uint32_t>(RegisterSet::sampler);
constexpr uint32_t kLastClass = static_cast<uint32_t>(ParameterClass::structure);
constexpr uint32_t kLastType = static_cast<uint32_t>(ParameterType::unsupported);

uint16_t read_u16(const uint8_t* bytes) {
    // Assembles the value byte by byte, low byte first, so neither alignment nor the host's byte
    // order matters: 0x34 0x12 gives 0x1234.
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// True when `size` bytes from `offset` lie inside a block of `block_size` bytes.
bool fits(uint32_t offset, uint64_t size, uint32_t block_size) {
    // Compares by subtraction because offset + size could wrap; the first test keeps the
    // subtraction from going below zero. In a block of 100 bytes, 20 bytes from offset 80 fit and
    // 21 do not.
    return offset <= block_size && size <= block_size - offset;
}

// A zero-terminated text at an offset of the block; false when the offset is
// outside it or the text runs to its end.
// With text null the text is only checked.
bool read_text(const uint8_t* block, uint32_t block_size, uint32_t offset, std::string* text) {
    // An offset equal to the size is refused as well: even an empty text needs its terminating
    // zero inside the block.
    if (offset >= block_size) return false;
    const void* end = std::memchr(block + offset, 0, block_size - offset);
    if (!end) return false;
    if (text) {
        text->assign(reinterpret_cast<const char*>(block + offset),
                     static_cast<const uint8_t*>(end) - block - offset);
    }
    return true;
}

bool numeric_class(ParameterClass parameter_class) {
    return parameter_class == ParameterClass::scalar || parameter_class == ParameterClass::vector ||
           parameter_class == ParameterClass::matrix_rows ||
           parameter_class == ParameterClass::matrix_columns;
}

bool matrix_class(ParameterClass parameter_class) {
    return parameter_class == ParameterClass::matrix_rows ||
           parameter_class == ParameterClass::matrix_columns;
}

// The shapes a numeric constant may have: a scalar is 1x1, a vector one row of
// up to four, a matrix up to 4x4.
bool valid_shape(const ConstantDesc& desc) {
    // For numeric classes this guarantees at least one row and one column, which the divisions in
    // reachable_elements and set_float_array depend on. Other classes pass unchecked, since
    // numeric_target keeps the setters away from them.
    switch (desc.parameter_class) {
        case ParameterClass::scalar:
            return desc.rows == 1 && desc.columns == 1;
        case ParameterClass::vector:
            return desc.rows == 1 && desc.columns >= 1 && desc.columns <= 4;
        case ParameterClass::matrix_rows:
        case ParameterClass::matrix_columns:
            return desc.rows >= 1 && desc.rows <= 4 && desc.columns >= 1 && desc.columns <= 4;
        default:
            return true;
    }
}

// Registers one element of a numeric constant takes. Bool registers hold a
// single value, so there every component takes one.
uint32_t registers_per_element(const ConstantDesc& desc) {
    // A 4x3 matrix takes 4 registers stored by rows and 3 stored by columns, but 12 in the bool
    // set.
    if (desc.register_set == RegisterSet::boolean) return desc.rows * desc.columns;
    switch (desc.parameter_class) {
        case ParameterClass::matrix_rows:
            return desc.rows;
        case ParameterClass::matrix_columns:
            return desc.columns;
        default:
            return 1;
    }
}

// How many elements a setter can reach: those the constant has, as far as its
// registers go.
uint32_t reachable_elements(const ConstantDesc& desc, uint64_t count) {
    const uint32_t per_element = registers_per_element(desc);
    // Rounds up, so an element only partly backed by registers still counts: 7 registers at 4 per
    // element give 2 elements. A constant without registers gives 0, and an element count of 0 is
    // taken as 1.
    const uint64_t by_registers = (desc.register_count + per_element - 1) / per_element;
    return static_cast<uint32_t>(
        std::min({count, uint64_t{std::max<uint32_t>(desc.elements, 1)}, by_registers}));
}

// Clamps before rounding, because converting an out-of-range float is undefined. The largest
// int32_t becomes 2147483648 as a float, one too many, hence the >= test. Halves round away from
// zero: 2.5 gives 3 and -2.5 gives -3.
int32_t to_int(float value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<float>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::lround(value));
}

// A value as the constant's type holds it, in the float registers.
float to_float_register(float value, ParameterType type) {
    // The register is float but the constant may be declared otherwise: 0.25 becomes 1 for a bool
    // and 1.5 becomes 2 for an integer. A NaN differs from zero and so counts as true.
    switch (type) {
        case ParameterType::boolean:
            return value != 0.0f ? 1.0f : 0.0f;
        case ParameterType::integer:
            return static_cast<float>(to_int(value));
        default:
            return value;
    }
}

int32_t to_int_register(float value, ParameterType type) {
    if (type == ParameterType::boolean) return value != 0.0f ? 1 : 0;
    return to_int(value);
}

}  // namespace

// Leaves error_ and missing_ alone: read_stream clears the table after a failed read, and the
// message must survive that.
void ConstantTable::clear() {
    pixel_shader_ = false;
    desc_ = ConstantTableDesc();
    constants_.clear();
}

// Formats the message into error_, cut at 511 characters, and returns false so that callers can
// report and leave in one statement.
bool ConstantTable::fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    error_ = text;
    return false;
}

// The old table goes first, so a failed load leaves an empty one and earlier handles resolve to
// nothing.
bool ConstantTable::load(const void* bytecode, size_t size) {
    clear();
    return read_stream(bytecode, size, true);
}

// The loaded table stays as it is, but error_ and missing_ are overwritten by the outcome of the
// check.
bool ConstantTable::check(const void* bytecode, size_t size) {
    return read_stream(bytecode, size, false);
}

// missing_ becomes true only when the walk ends without meeting a table; a malformed stream or
// table leaves it false, so the two failures can be told apart.
bool ConstantTable::read_stream(const void* bytecode, size_t size, bool keep) {
    error_.clear();
    missing_ = false;
    if (!bytecode || size < 4) return fail("The shader's token stream is shorter than its version token");
    const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
    // Trailing bytes that make no whole token are not part of the stream.
    const size_t tokens = size / 4;
    auto token = [bytes](size_t index) { return read_u32(bytes + 4 * index); };

    const uint32_t version = token(0);
    // The high half tells the shader kind and bits 8 to 15 the major version: 0xFFFF0300 is a
    // pixel shader of model 3, 0xFFFE0200 a vertex shader of model 2. The minor version is not
    // looked at.
    const uint32_t kind = version >> 16;
    const uint32_t major = (version >> 8) & 0xFF;
    if ((kind != 0xFFFE && kind != 0xFFFF) || major < 2 || major > 3) {
        return fail("Not a shader model 2 or 3 token stream: version token 0x%08X", version);
    }
    const bool pixel_shader = kind == 0xFFFF;

    size_t index = 1;
    while (index < tokens) {
        const uint32_t value = token(index);
        if (value == kEndToken) break;
        // Comments must be told apart first, since their length takes 15 bits from bit 16 and the
        // 4-bit instruction length would misread it. An instruction of length 2 moves the index by
        // 3; one that overshoots the end just ends the loop.
        if ((value & 0xFFFF) != kCommentOpcode) {
            // Instructions of these models carry their length in bits 24-27.
            index += 1 + ((value >> 24) & 0x0F);
            continue;
        }
        const uint32_t length = (value >> 16) & 0x7FFF;
        // The index is below the token count here, so the subtraction cannot wrap. With 10 tokens
        // and a comment at token 3, six remain and a length of 7 is refused.
        if (length > tokens - index - 1) {
            return fail("The comment at token %zu claims %u tokens; the stream has %zu after it", index,
                        length, tokens - index - 1);
        }
        // The first tagged comment decides the result; others are skipped. The table's own offsets
        // count from the byte after the tag, hence index + 2 and one token less. A comment holding
        // just the tag passes 0 bytes, which read_table refuses as too short.
        if (length >= 1 && token(index + 1) == kTableTag) {
            if (!read_table(bytes + 4 * (index + 2), (length - 1) * 4, keep)) {
                if (keep) clear();
                return false;
            }
            if (keep) pixel_shader_ = pixel_shader;
            return true;
        }
        index += 1 + length;
    }
    missing_ = true;
    return fail("The shader's token stream holds no constant table");
}

// Nothing but error_ is written until every constant has passed, so a bad table is never half
// stored.
bool ConstantTable::read_table(const uint8_t* block, uint32_t size, bool keep) {
    if (size < kHeaderSize) {
        return fail("The constant table holds %u bytes, fewer than its %u-byte header", size, kHeaderSize);
    }
    const uint32_t header_size = read_u32(block);
    const uint32_t creator_offset = read_u32(block + 4);
    const uint32_t version = read_u32(block + 8);
    const uint32_t count = read_u32(block + 12);
    const uint32_t info_offset = read_u32(block + 16);
    if (header_size != kHeaderSize) {
        return fail("The constant table's header gives its size as %u bytes instead of %u", header_size,
                    kHeaderSize);
    }
    std::string creator;
    if (!read_text(block, size, creator_offset, keep ? &creator : nullptr)) {
        return fail("The constant table's creator text at offset %u does not end inside its %u bytes",
                    creator_offset, size);
    }
    // The product is taken in 64 bits, as a large count times 20 would wrap in 32. This test must
    // precede the vector below: it limits the count to what the block can hold, so a corrupt count
    // cannot cause a huge allocation.
    if (!fits(info_offset, uint64_t{count} * kConstantInfoSize, size)) {
        return fail("%u constants at offset %u do not fit in the constant table's %u bytes", count,
                    info_offset, size);
    }

    // A check reads each constant into one scratch description: thousands of
    // shaders are checked at start-up.
    std::vector<ConstantDesc> constants(keep ? count : 0);
    ConstantDesc scratch;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* info = block + info_offset + i * kConstantInfoSize;
        // The scratch description is reused from round to round, which works because each round
        // that completes overwrites every field read here.
        ConstantDesc& desc = keep ? constants[i] : scratch;
        const uint32_t name_offset = read_u32(info);
        // The name is copied even for a check, as the messages below quote it.
        if (!read_text(block, size, name_offset, &desc.name)) {
            return fail(
                "The name of constant %u at offset %u does not end inside the constant table's %u bytes", i,
                name_offset, size);
        }
        const uint32_t register_set = read_u16(info + 4);
        if (register_set > kLastRegisterSet) {
            return fail("Constant %s has the unknown register set %u", desc.name.c_str(), register_set);
        }
        desc.register_set = static_cast<RegisterSet>(register_set);
        desc.register_index = read_u16(info + 6);
        desc.register_count = read_u16(info + 8);

        const uint32_t type_offset = read_u32(info + 12);
        if (!fits(type_offset, kTypeInfoSize, size)) {
            return fail("The type of constant %s at offset %u lies outside the constant table's %u bytes",
                        desc.name.c_str(), type_offset, size);
        }
        const uint8_t* type = block + type_offset;
        const uint32_t parameter_class = read_u16(type);
        const uint32_t parameter_type = read_u16(type + 2);
        if (parameter_class > kLastClass || parameter_type > kLastType) {
            return fail("Constant %s has the unknown class %u or type %u", desc.name.c_str(), parameter_class,
                        parameter_type);
        }
        desc.parameter_class = static_cast<ParameterClass>(parameter_class);
        desc.parameter_type = static_cast<ParameterType>(parameter_type);
        desc.rows = read_u16(type + 4);
        desc.columns = read_u16(type + 6);
        desc.elements = read_u16(type + 8);
        desc.struct_members = read_u16(type + 10);
        if (!valid_shape(desc)) {
            return fail("Constant %s has %u rows and %u columns, which its class cannot hold",
                        desc.name.c_str(), desc.rows, desc.columns);
        }
    }

    if (!keep) return true;
    // Reached with all constants valid; from here on only stores follow.
    desc_.creator = creator;
    desc_.version = version;
    desc_.constants = count;
    constants_ = std::move(constants);
    return true;
}

// Handles are the index plus one, so the value 0 never names a constant.
ConstantHandle ConstantTable::constant(uint32_t index) const {
    if (index >= constants_.size()) return ConstantHandle::none;
    return static_cast<ConstantHandle>(index + 1);
}

// An exact, case-sensitive search from the front; of two equal names the first wins. Only the
// table's top-level constants are stored, so members of a structure cannot be found by name.
ConstantHandle ConstantTable::constant_by_name(const char* name) const {
    if (!name) return ConstantHandle::none;
    for (size_t i = 0; i < constants_.size(); ++i) {
        if (constants_[i].name == name) return static_cast<ConstantHandle>(i + 1);
    }
    return ConstantHandle::none;
}

// The pointer leads into constants_ and ends with the next load. A handle kept from an earlier
// table is not detected if its value is still in range; it then names another constant.
const ConstantDesc* ConstantTable::constant_desc(ConstantHandle handle) const {
    const uint32_t value = static_cast<uint32_t>(handle);
    if (value == 0 || value > constants_.size()) return nullptr;
    return &constants_[value - 1];
}

// The common gate of the setters: handle, then kind, then values, each with its own message under
// the setter's name. Success does not clear error_, so an older message can remain after a setter
// that worked.
const ConstantDesc* ConstantTable::numeric_target(ConstantHandle handle, const float* values,
                                                  const char* setter) {
    const ConstantDesc* desc = constant_desc(handle);
    if (!desc) {
        fail("%s: %u is not a constant of this table", setter, static_cast<uint32_t>(handle));
        return nullptr;
    }
    if (!numeric_class(desc->parameter_class) || desc->register_set == RegisterSet::sampler) {
        fail("%s: constant %s holds no numbers", setter, desc->name.c_str());
        return nullptr;
    }
    if (!values) {
        fail("%s: no values for constant %s", setter, desc->name.c_str());
        return nullptr;
    }
    return desc;
}

// Expects the values tightly packed, row by row, with rows x columns floats for each element; the
// caller must supply them for all elements.
bool ConstantTable::write_elements(GfxDevice& device, const ConstantDesc& constant,
                                   const std::vector<float>& values, uint32_t elements) {
    const uint32_t per_element = registers_per_element(constant);
    // The constant's own register count is the ceiling: two elements of 4 registers in a constant
    // with 7 write 7, and the last one is left out. This keeps the write from spilling into a
    // neighbouring constant.
    const uint32_t registers =
        static_cast<uint32_t>(std::min<uint64_t>(constant.register_count, uint64_t{elements} * per_element));
    if (registers == 0) return true;
    const uint32_t components = constant.rows * constant.columns;
    const uint32_t start = constant.register_index;

    if (constant.register_set == RegisterSet::boolean) {
        std::vector<int32_t>& image = int_registers_;
        image.assign(registers, 0);
        // One register per component, so the packed values line up with the registers directly.
        for (uint32_t i = 0; i < registers; ++i) image[i] = values[i] != 0.0f ? 1 : 0;
        const Result result = pixel_shader_
                                  ? device.set_pixel_shader_constant_b(start, image.data(), registers)
                                  : device.set_vertex_shader_constant_b(start, image.data(), registers);
        if (failed(result)) {
            return fail("The device refused bool registers %u to %u (0x%08X)", start, start + registers - 1,
                        static_cast<uint32_t>(result));
        }
        return true;
    }

    // Each component's register and place in it.
    std::vector<float>& floats = float_registers_;
    std::vector<int32_t>& ints = int_registers_;
    const bool float_registers = constant.register_set == RegisterSet::float4;
    if (float_registers) {
        // Registers are written whole, four values each, so places the constant does not cover go
        // out as 0: a three-component vector sets the fourth to 0.
        floats.assign(size_t{registers} * 4, 0.0f);
    } else {
        ints.assign(size_t{registers} * 4, 0);
    }
    for (uint32_t element = 0; element < elements; ++element) {
        for (uint32_t row = 0; row < constant.rows; ++row) {
            for (uint32_t column = 0; column < constant.columns; ++column) {
                // Rows or columns become registers according to the class. For element 1, row 2,
                // column 1 of a 4x3 matrix stored by columns, the register is 1 * 3 + 1 = 4, the
                // place is 2, and the source is value 12 + 2 * 3 + 1 = 19.
                uint32_t reg = element * per_element;
                uint32_t place = column;
                if (constant.parameter_class == ParameterClass::matrix_rows) {
                    reg += row;
                } else if (constant.parameter_class == ParameterClass::matrix_columns) {
                    reg += column;
                    place = row;
                }
                // Skips rather than stops, because with storage by columns the next row returns to
                // lower registers that are still in range.
                if (reg >= registers) continue;
                const float value = values[size_t{element} * components + row * constant.columns + column];
                if (float_registers) {
                    floats[size_t{reg} * 4 + place] = to_float_register(value, constant.parameter_type);
                } else {
                    ints[size_t{reg} * 4 + place] = to_int_register(value, constant.parameter_type);
                }
            }
        }
    }
    Result result;
    if (float_registers) {
        result = pixel_shader_ ? device.set_pixel_shader_constant_f(start, floats.data(), registers)
                               : device.set_vertex_shader_constant_f(start, floats.data(), registers);
    } else {
        result = pixel_shader_ ? device.set_pixel_shader_constant_i(start, ints.data(), registers)
                               : device.set_vertex_shader_constant_i(start, ints.data(), registers);
    }
    if (failed(result)) {
        return fail("The device refused %s registers %u to %u (0x%08X)", float_registers ? "float" : "int",
                    start, start + registers - 1, static_cast<uint32_t>(result));
    }
    return true;
}

bool ConstantTable::set_float(GfxDevice& device, ConstantHandle handle, float value) {
    // Only the first component gets the value; the rest of the first element becomes 0. Failures
    // are reported under the name set_float_array.
    return set_float_array(device, handle, &value, 1);
}

bool ConstantTable::set_float_array(GfxDevice& device, ConstantHandle handle, const float* values,
                                    uint32_t count) {
    const ConstantDesc* desc = numeric_target(handle, values, "set_float_array");
    if (!desc) return false;
    const uint32_t components = desc->rows * desc->columns;
    // The count is in floats and rounds up to elements: 5 floats for an array of four-component
    // vectors reach 2 elements, with the last 3 components 0 and later elements untouched. A count
    // of 0 writes nothing and succeeds.
    const uint32_t elements = reachable_elements(*desc, (uint64_t{count} + components - 1) / components);
    // Surplus input is ignored: 20 floats for a single four-component vector copy 4.
    const uint32_t given = std::min(count, elements * components);
    components_.assign(size_t{elements} * components, 0.0f);
    std::copy(values, values + given, components_.begin());
    return write_elements(device, *desc, components_, elements);
}

bool ConstantTable::set_vector(GfxDevice& device, ConstantHandle handle, const float* vector) {
    return set_vector_array(device, handle, vector, 1);
}

bool ConstantTable::set_vector_array(GfxDevice& device, ConstantHandle handle, const float* vectors,
                                     uint32_t count) {
    const ConstantDesc* desc = numeric_target(handle, vectors, "set_vector_array");
    if (!desc) return false;
    if (matrix_class(desc->parameter_class)) {
        return fail("set_vector_array: constant %s is a matrix", desc->name.c_str());
    }
    // Each vector gives one element as many of its components as the element has.
    const uint32_t columns = desc->columns;
    const uint32_t elements = reachable_elements(*desc, count);
    std::vector<float>& image = components_;
    image.assign(size_t{elements} * columns, 0.0f);
    for (uint32_t element = 0; element < elements; ++element) {
        // The input always advances by 4 floats, however narrow the constant: a three-component
        // one reads floats 0 to 2, then 4 to 6.
        std::copy(vectors + size_t{element} * 4, vectors + size_t{element} * 4 + columns,
                  image.begin() + size_t{element} * columns);
    }
    return write_elements(device, *desc, image, elements);
}

bool ConstantTable::set_matrix(GfxDevice& device, ConstantHandle handle, const float* matrix) {
    return set_matrices(device, handle, matrix, 1, false, "set_matrix");
}

bool ConstantTable::set_matrix_transpose(GfxDevice& device, ConstantHandle handle, const float* matrix) {
    return set_matrices(device, handle, matrix, 1, true, "set_matrix_transpose");
}

bool ConstantTable::set_matrix_array(GfxDevice& device, ConstantHandle handle, const float* matrices,
                                     uint32_t count) {
    return set_matrices(device, handle, matrices, count, false, "set_matrix_array");
}

// Each input matrix is 16 floats, row by row, even for a smaller constant, which takes its upper
// left part.
bool ConstantTable::set_matrices(GfxDevice& device, ConstantHandle handle, const float* matrices,
                                 uint32_t count, bool transpose, const char* setter) {
    const ConstantDesc* desc = numeric_target(handle, matrices, setter);
    if (!desc) return false;
    if (!matrix_class(desc->parameter_class))
        return fail("%s: constant %s is not a matrix", setter, desc->name.c_str());
    const uint32_t rows = desc->rows;
    const uint32_t columns = desc->columns;
    const uint32_t elements = reachable_elements(*desc, count);
    std::vector<float>& image = components_;
    image.assign(size_t{elements} * rows * columns, 0.0f);
    for (uint32_t element = 0; element < elements; ++element) {
        const float* matrix = matrices + size_t{element} * 16;
        for (uint32_t row = 0; row < rows; ++row) {
            for (uint32_t column = 0; column < columns; ++column) {
                // Transposing swaps only where the input is read: for row 3, column 1 it takes
                // float 7 instead of 13. Whether rows or columns fill the registers is a separate
                // matter that write_elements settles from the class.
                image[(size_t{element} * rows + row) * columns + column] =
                    transpose ? matrix[column * 4 + row] : matrix[row * 4 + column];
            }
        }
    }
    return write_elements(device, *desc, image, elements);
}

}  // namespace platform
