/*
 * Builds variable records and turns them into bytes. The named makers set a type code and the
 * field that belongs to it; write_value picks the field by that code, and write_record puts the
 * name before the value and the children after it, calling itself for each child. The public byte
 * functions differ in what they put before the value or record and in whether children are
 * written.
 */
#include "support/variable_records.h"

#include <cstring>
#include <utility>

#include "support/byte_writer.h"

namespace {

VariableRecord make(const std::string& name, int32_t type) {
    VariableRecord record;
    record.name = name;
    record.type = type;
    return record;
}

// Copies the bits rather than converting the number: 1.0f gives 0x3F800000, not 1.
uint32_t float_bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The type code comes first. Types without a case, such as 0, 6 and 7, write nothing more here;
// the children of 6 and 7 are left to write_record.
void write_value(ByteWriter& out, const VariableRecord& record) {
    out.u32(static_cast<uint32_t>(record.type));
    switch (record.type) {
        case 1:
            out.u8(record.flag ? 1 : 0);
            break;
        case 2:
            // The length has 16 bits, so it matches the text only up to 65535 bytes.
            out.u16(static_cast<uint16_t>(record.text.size())).bytes(record.text);
            break;
        case 3:
            // The length counts 16-bit units, not bytes: two units write a 2 and then four bytes.
            out.u16(static_cast<uint16_t>(record.wide.size()));
            for (char16_t unit : record.wide) out.u16(static_cast<uint16_t>(unit));
            break;
        case 4:
            out.u32(float_bits(record.number));
            break;
        default:
            break;
    }
}

void write_record(ByteWriter& out, const VariableRecord& record) {
    // The name's length is a single byte, so names must stay within 255 bytes.
    out.u8(static_cast<uint8_t>(record.name.size())).bytes(record.name);
    write_value(out, record);
    // The count is written for every type, as 0 without children: an empty record named "a" takes
    // 1 + 1 + 4 + 4 = 10 bytes.
    out.u32(static_cast<uint32_t>(record.children.size()));
    for (const VariableRecord& child : record.children) write_record(out, child);
}

}  // namespace

VariableRecord VariableRecord::array(const std::string& name, std::vector<VariableRecord> children) {
    VariableRecord record = make(name, 6);
    record.children = std::move(children);
    return record;
}

VariableRecord VariableRecord::table(const std::string& name, std::vector<VariableRecord> children) {
    VariableRecord record = make(name, 7);
    record.children = std::move(children);
    return record;
}

VariableRecord VariableRecord::empty(const std::string& name) {
    return make(name, 0);
}

VariableRecord VariableRecord::boolean(const std::string& name, bool value) {
    VariableRecord record = make(name, 1);
    record.flag = value;
    return record;
}

VariableRecord VariableRecord::string(const std::string& name, const std::string& value) {
    VariableRecord record = make(name, 2);
    record.text = value;
    return record;
}

VariableRecord VariableRecord::wstring(const std::string& name, const std::u16string& value) {
    VariableRecord record = make(name, 3);
    record.wide = value;
    return record;
}

VariableRecord VariableRecord::number_value(const std::string& name, float value) {
    VariableRecord record = make(name, 4);
    record.number = value;
    return record;
}

// Leaves out name and children, so an array or table gives just its four-byte type code.
std::string variable_value_bytes(const VariableRecord& record) {
    ByteWriter out;
    write_value(out, record);
    return out.str();
}

std::string variable_record_bytes(const VariableRecord& record) {
    ByteWriter out;
    write_record(out, record);
    return out.str();
}

std::string compiled_variables_bytes(const std::string& attach_path, const VariableRecord& content) {
    ByteWriter out;
    out.u16(static_cast<uint16_t>(attach_path.size())).bytes(attach_path);
    write_record(out, content);
    return out.str();
}

std::string saved_variable_bytes(const std::string& path, const VariableRecord& value) {
    ByteWriter out;
    // The path's length takes 32 bits here but 16 in compiled_variables_bytes. The record's own
    // name and children are not written.
    out.u32(static_cast<uint32_t>(path.size())).bytes(path);
    write_value(out, value);
    return out.str();
}
