#pragma once

#include "core/foundation/singleton.h"

class ScriptVariable;

// The "Variable" methods "image_Create" and "image_Replace" build still-frame
// items from the variable's "sf" table. The still frames sit above the script
// engine, so their loader installs itself here.
class StillFrameTableHook : public EngineSingleton<StillFrameTableHook> {
public:
    virtual ~StillFrameTableHook() = default;

    // Every row as a new item; true only when every row loaded.
    virtual bool create_items(ScriptVariable& variable) = 0;
    // The row whose first cell holds the element, loaded onto the item of that
    // name (null: none); the text is laid out again only with rebuild_text.
    virtual bool replace_item(ScriptVariable& variable, const char* item_name, const char* element,
                              bool rebuild_text) = 0;
};

// What the script methods call: the installed loader's answer, or false
// (logged) when no loader is installed.
bool create_still_frame_items(ScriptVariable& variable);
bool replace_still_frame_item(ScriptVariable& variable, const char* item_name, const char* element,
                              bool rebuild_text);
