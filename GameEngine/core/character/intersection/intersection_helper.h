#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"

struct lua_State;

// What a script's screen rectangle is made from: a still-frame item's
// rectangle in the virtual screen and its rotation in degrees.
struct ScreenItemRectangle {
    float x;
    float y;
    float width;
    float height;
    float angle;
};

// Reads the still-frame item a script passed; installed by the still frames,
// whose items live above this folder. Without it no value is an item.
class ScriptScreenItems : public EngineSingleton<ScriptScreenItems> {
public:
    virtual ~ScriptScreenItems() = default;
    // The rectangle of the item at that index of the Lua stack; false when
    // the value there is no item.
    virtual bool rectangle_of(lua_State* state, int32_t index, ScreenItemRectangle& out) = 0;
};

// A rotated screen rectangle: its top-left corner, size and angle in degrees.
struct IntersectionHelperData2D {
    // The item's rectangle grown by the margins on every side, and its angle;
    // a null item is logged and changes nothing.
    bool setup(const ScreenItemRectangle* item, float margin_x, float margin_y);

    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;
};

// The script object behind the global "intersect": two rectangles and their
// overlap test.
struct IntersectionHelper {
    // Each rectangle becomes a box round its centre turned by its angle, whose
    // half sizes are the full width and height: scripts rely on that reach.
    bool test_box2box() const;

    IntersectionHelperData2D box1;
    IntersectionHelperData2D box2;
};

// The helper behind "intersect"; registering the classes makes it afresh.
IntersectionHelper& intersection_helper_object();
// Adds "IntersectionHelper", "IntersectionHelperData2D" and the global
// "intersect" to the script API.
void add_intersection_script_registration();
