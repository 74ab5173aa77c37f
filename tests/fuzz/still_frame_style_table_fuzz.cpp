// The still frames' style tables of the global variables ("style.text." +
// group): a variable file read as a tree, then every table's columns looked up
// by the names of its header row and every row read in each column.

#include <string>
#include <vector>

#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/stillframe/still_frame_style.h"
#include "fuzz_target.h"
#include "support/variable_records.h"

namespace {

// Treats every node it visits in a variable tree as a style table, with the first child as the
// header and the later children as rows. An explicit stack walks the tree, and each node goes to
// the table reader before its children are pushed. One budget of row reads is shared by the whole
// walk, so a large input ends early instead of running long.
constexpr int32_t kMostCells = 4096;

// Spends one unit of the caller's budget for each row in each column. The seed's menu table, with
// two columns and three rows below the header, costs 2 * 3 = 6.
void read_table(const ScriptVariable& table, int32_t& left) {
    // The header is child 0, so a node without children has to leave here.
    if (table.child_count() == 0) return;
    const ScriptVariable& header = table.child(0);
    for (int32_t c = 0; c < header.child_count() && left > 0; ++c) {
        const std::string column_name = header.child(c).get_string();
        // The column is looked up by its text, not taken from c, so repeated or odd names may give
        // another index. Only the upper bound is checked below, and a negative result goes on into
        // the style table.
        const int32_t column = StillFrameStyleTable::find_column(table, column_name.c_str());
        if (column >= header.child_count()) fuzz_fault("a style column lies past the header");
        StillFrameStyleTable style(table, column);
        for (int32_t r = 1; r < table.child_count() && left > 0; ++r, --left) {
            const char* row = table.child(r).name();
            float number = 0.0f;
            bool flag = false;
            std::string text;
            style.read_float(row, number);
            style.read_bool(row, flag);
            // A true result promises a text that isn't empty; callers can rely on that.
            if (style.read_text(row, text) && text.empty()) fuzz_fault("an empty text counts");
        }
    }
    // An empty name and column -1 are tried on each table that has children, even when its header
    // is empty or the budget is spent.
    StillFrameStyleTable::find_column(table, "");
    StillFrameStyleTable(table, -1).cell("font");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScriptGlobals globals;
    if (globals.read_single_file(input.stream(), "globals", 0) < 0 || !globals.tree()) return 0;
    const ScriptVariable& root = *globals.tree();
    int32_t left = kMostCells;
    // Every table of the tree, wherever the file put it.
    std::vector<const ScriptVariable*> open{&root};
    // The stack holds pointers into the tree owned by globals, so the tree must not change during
    // the walk. Nodes without rows cost no budget; for them the loop ends when the stack runs
    // empty.
    while (!open.empty() && left > 0) {
        const ScriptVariable* node = open.back();
        open.pop_back();
        read_table(*node, left);
        for (int32_t i = 0; i < node->child_count(); ++i) open.push_back(&node->child(i));
    }
    return 0;
}

// The shadow row has one cell for two columns and the font row ends in an empty cell, so the seed
// already reaches short rows and missing values.
std::vector<std::string> fuzz_seeds() {
    const VariableRecord table = VariableRecord::table(
        "menu",
        {VariableRecord::array("header",
                               {VariableRecord::string("", "big"), VariableRecord::string("", "small")}),
         VariableRecord::array(
             "size", {VariableRecord::number_value("", 24.0f), VariableRecord::number_value("", 12.0f)}),
         VariableRecord::array("shadow", {VariableRecord::boolean("", true)}),
         VariableRecord::array("font", {VariableRecord::string("", "main"), VariableRecord::empty("")})});
    const VariableRecord root = VariableRecord::array(
        "root", {VariableRecord::array("style", {VariableRecord::array("text", {table})})});
    return {variable_record_bytes(root)};
}
