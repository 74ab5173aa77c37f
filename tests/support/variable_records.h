#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Variable trees in the byte formats of the variable files (".ptxt4", ".txt4")
// and of the saved-variables section, written field by field for fixtures.
struct VariableRecord {
    std::string name;
    int32_t type = 0;  // 0 empty .. 7 "2d-array"; any other value is written as it is
    bool flag = false;
    std::string text;
    std::u16string wide;
    float number = 0.0f;
    std::vector<VariableRecord> children;

    static VariableRecord array(const std::string& name, std::vector<VariableRecord> children = {});
    static VariableRecord table(const std::string& name, std::vector<VariableRecord> children);
    static VariableRecord empty(const std::string& name);
    static VariableRecord boolean(const std::string& name, bool value);
    static VariableRecord string(const std::string& name, const std::string& value);
    static VariableRecord wstring(const std::string& name, const std::u16string& value);
    static VariableRecord number_value(const std::string& name, float value);
};

// The type and the value as the formats store them (no child count).
std::string variable_value_bytes(const VariableRecord& record);
// The node record: name, type, value, child count and the children.
std::string variable_record_bytes(const VariableRecord& record);
// A compiled ".txt4" resource: the attach path, then the content's record.
std::string compiled_variables_bytes(const std::string& attach_path, const VariableRecord& content);
// One entry of the saved-variables section: path, type and value.
std::string saved_variable_bytes(const std::string& path, const VariableRecord& value);
