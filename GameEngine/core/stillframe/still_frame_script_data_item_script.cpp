extern "C" {
#include <lua.h>
}

#include "core/stillframe/still_frame_script_data_item.h"

// The script class "Image" is registered with the still frames' script API;
// until then an item reaches its handlers as nil.
void StillFrameScriptDataItem::push_script_object(lua_State* state) {
    lua_pushnil(state);
}
