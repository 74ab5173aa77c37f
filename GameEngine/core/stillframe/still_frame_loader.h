#pragma once

#include <cstdint>

#include "core/script/still_frame_table_hook.h"

class ScriptVariable;
class StillFrameData;

// Builds still-frame items from a script variable's "sf" table: one column
// per key, one row per item; cell n of a column belongs to row n (from 1), and
// the first column's cells count the rows. Each row makes an image item and,
// with a text, a companion item named after it with "_text". A failing row
// ends with false and keeps what it made; nothing is rolled back.
class StillFrameLoader : public StillFrameTableHook {
public:
    // Screens wider than this width-to-height ratio squeeze the 1024-wide
    // layout into their middle 768 columns.
    static constexpr float kWideRatio = 1.34f;
    static constexpr float kSqueeze = 1.333f;
    static constexpr float kWideOffset = 128.0f;

    explicit StillFrameLoader(StillFrameData& frames) : frames_(frames) {}

    // Every row from 1 on as a new item, text laid out; later rows load after
    // a failed one.
    bool create_items(ScriptVariable& variable) override;
    bool replace_item(ScriptVariable& variable, const char* item_name, const char* element,
                      bool rebuild_text) override;

    // One row onto the item named existing_name (refreshed when found, made
    // otherwise); the text is laid out again over a companion only with
    // rebuild_text.
    bool load_still_frame_row(ScriptVariable& variable, const char* existing_name, int32_t row,
                              bool rebuild_text);
    // The cell of the row (from 1) in the column named key; for a negative row
    // the column itself. Null when either is missing.
    static ScriptVariable* get_still_frame_cell(int32_t row, const char* key, ScriptVariable& table);

private:
    StillFrameData& frames_;
};
