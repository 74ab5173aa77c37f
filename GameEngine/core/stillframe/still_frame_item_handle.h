#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"

class ScriptScreenItems;
class StillFrameData;
class StillFrameScriptDataItem;

// How scripts hold an item (the script class "Image"): its address and its
// serial, looked up among the living items on every use, so an "Image" kept
// after its item was deleted or cleared finds nothing instead of freed memory.
struct StillFrameItemHandle {
    StillFrameItemHandle() = default;
    explicit StillFrameItemHandle(const StillFrameScriptDataItem* item);

    // The living item, or null; a gone item is logged with the member used.
    StillFrameScriptDataItem* resolve(const char* member) const;
    // The same without a message.
    StillFrameScriptDataItem* find() const;

    const StillFrameScriptDataItem* item = nullptr;
    uint32_t serial = 0;
    Name128 name;
};

// One frame of an item (the script class "Frame"): the image frame or the
// mask frame, through the item's handle.
struct StillFrameFrameHandle {
    StillFrameItemHandle owner;
    bool mask = false;
};

// The manager scripts work on: the installed overlay owner's, or none.
StillFrameData* script_still_frames();

// Adds the still frames' script classes ("Image", "StillFrame", "Frame") and
// the globals "stillframe" and "window" to the script API.
void add_still_frame_script_registration();

// Reads an "Image" a script passes to `intersect`'s "setup"; the overlay
// owner installs it.
ScriptScreenItems& still_frame_screen_items();
