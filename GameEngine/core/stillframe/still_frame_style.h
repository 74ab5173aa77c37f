#pragma once

#include <cstdint>
#include <string>

class ScriptVariable;

// One style of a style group: the group's table of the global variables
// ("style.text." + group) and the style's column in it. The table's first
// child is the header row naming the styles; every other child is a row
// named after a setting, its cells in column order. A cell counts only when
// it exists and holds a value.
class StillFrameStyleTable {
public:
    StillFrameStyleTable(const ScriptVariable& table, int32_t column) : table_(table), column_(column) {}

    // The style's column among the header row's children; -1 for a table
    // without children or a column it does not name.
    static int32_t find_column(const ScriptVariable& table, const char* column);

    // The style's cell of the row; null when the row or the cell is missing
    // or holds no value.
    const ScriptVariable* cell(const char* row) const;
    // Each reads the cell when it counts and leaves the value alone otherwise.
    bool read_float(const char* row, float& value) const;
    bool read_bool(const char* row, bool& value) const;
    // Only a text that is not empty counts.
    bool read_text(const char* row, std::string& value) const;

private:
    const ScriptVariable& table_;
    int32_t column_;
};
