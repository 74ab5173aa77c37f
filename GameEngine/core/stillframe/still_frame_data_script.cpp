extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/logger.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/still_frame_physics_scene.h"

void register_still_frame_item_script(lua_State* state);
// An item, or nil.
luabind::object item_object(lua_State* state, const StillFrameScriptDataItem* item);

namespace {

using Item = StillFrameScriptDataItem;
using Ref = StillFrameItemHandle;

// The global "stillframe": every member finds the installed manager when it
// runs, so the object outlives any one overlay owner.
struct StillFrameScript {};

StillFrameScript& still_frame_script() {
    // A static object lives until the program ends, so the address stored in the Lua global stays
    // valid.
    static StillFrameScript script;
    return script;
}

// The manager, or none (logged).
StillFrameData* frames_for(const char* member) {
    // The member name serves only the message. Queries such as test and count call
    // script_still_frames directly and answer false or 0 without logging.
    StillFrameData* frames = script_still_frames();
    if (!frames) log_script_error("stillframe:%s -> there are no still frames", member);
    return frames;
}

// A text argument as a C text; nil and other types are no name.
struct NameArgument {
    explicit NameArgument(const luabind::object& argument) {
        // Only real Lua strings count: the number 5 is not converted and ends up as a null name.
        if (luabind::type(argument) != LUA_TSTRING) return;
        text = luabind::object_cast<std::string>(argument);
        given = true;
    }
    // Keeps "" apart from no text at all, so create("") is logged as an empty name and create(nil)
    // as a null one.
    const char* c_str() const { return given ? text.c_str() : nullptr; }

    std::string text;
    bool given = false;
};

const char* still_frame_class(const StillFrameScript&) {
    return "StillFrame";
}

luabind::object sf_selected(const StillFrameScript&, lua_State* state) {
    StillFrameData* frames = frames_for("selected");
    return item_object(state, frames ? frames->selected() : nullptr);
}

luabind::object sf_create(const StillFrameScript&, const luabind::object& name, lua_State* state) {
    StillFrameData* frames = frames_for("create");
    // The temporary argument lives to the end of the full expression, so its text is still there
    // while create reads it. A refused name comes back to the script as nil.
    return item_object(state, frames ? frames->create(NameArgument(name).c_str()) : nullptr);
}

luabind::object sf_get(const StillFrameScript&, const luabind::object& name, lua_State* state) {
    StillFrameData* frames = frames_for("get");
    return item_object(state, frames ? frames->get(NameArgument(name).c_str()) : nullptr);
}

bool sf_test(const StillFrameScript&, const luabind::object& name) {
    StillFrameData* frames = script_still_frames();
    return frames && frames->test(NameArgument(name).c_str());
}

void sf_delete_item(const StillFrameScript&, const Ref& item) {
    StillFrameData* frames = frames_for("delete");
    // An item that is already gone resolves to null, and then nothing is deleted.
    Item* living = item.resolve("delete");
    if (frames && living) frames->delete_item(living);
}

// Names, and anything that is neither a name nor an item.
void sf_delete_by_name(const StillFrameScript&, const luabind::object& name) {
    StillFrameData* frames = frames_for("delete");
    if (!frames) return;
    // Nil goes to the item version, which logs a missing object. Any other value that is not text,
    // such as a number, becomes a null name and is logged as that.
    if (luabind::type(name) == LUA_TNIL) {
        frames->delete_item(nullptr);
        return;
    }
    frames->delete_by_name(NameArgument(name).c_str());
}

int32_t sf_count(const StillFrameScript&) {
    StillFrameData* frames = script_still_frames();
    return frames ? frames->count() : 0;
}

bool get_event_debug(const StillFrameScript&) {
    StillFrameData* frames = script_still_frames();
    return frames && frames->event_debug;
}

void set_event_debug(const StillFrameScript&, bool on) {
    if (StillFrameData* frames = frames_for("event_debug")) frames->event_debug = on;
}

// The screen's y is the physics z; nothing happens before the scene exists.
void set_gravity(const StillFrameScript&, float x, float y) {
    log_script("Set SF gravity vector to [%f, %f]", x, y);
    // A script's setGravity(0, 10) thus becomes the vector (0, 0, 10). The message above is logged
    // whether or not a scene exists.
    if (StillFramePhysicsScene* physics = still_frame_physics()) physics->set_gravity({x, 0.0f, y});
}

template <bool kEnter>
std::string get_trigger_handler(const StillFrameScript&) {
    // Returns a copy of the text, or an empty one when there is no manager; reading logs nothing,
    // unlike setting.
    StillFrameData* frames = script_still_frames();
    if (!frames) return std::string();
    return kEnter ? frames->trigger_enter_handler : frames->trigger_leave_handler;
}

template <bool kEnter>
void set_trigger_handler(const StillFrameScript&, const luabind::object& handler) {
    StillFrameData* frames = frames_for(kEnter ? "onTriggerEnter" : "onTriggerLeave");
    if (!frames) return;
    // Anything that is not text, nil included, stores an empty handler, and raise_trigger_event
    // then does nothing for that event. Assigning nil is thus how a script switches it off.
    const NameArgument text(handler);
    (kEnter ? frames->trigger_enter_handler : frames->trigger_leave_handler) = text.given ? text.text : "";
}

}  // namespace

bool StillFrameData::initialize(lua_State* state) {
    register_still_frame_item_script(state);
    // "delete" is registered twice: luabind picks the handle version when the script passes an
    // item, and the general object version takes names and everything else.
    luabind::module(
        state)[luabind::class_<StillFrameScript>("StillFrame")
                   .def("classof", &still_frame_class)
                   .def("selected", &sf_selected)
                   .def("create", &sf_create)
                   .def("get", &sf_get)
                   .def("test", &sf_test)
                   .def("delete", &sf_delete_item)
                   .def("delete", &sf_delete_by_name)
                   .def("count", &sf_count)
                   .property("event_debug", &get_event_debug, &set_event_debug)
                   .def("setGravity", &set_gravity)
                   .property("onTriggerEnter", &get_trigger_handler<true>, &set_trigger_handler<true>)
                   .property("onTriggerLeave", &get_trigger_handler<false>, &set_trigger_handler<false>)];
    luabind::globals(state)["stillframe"] = &still_frame_script();
    StillFrameData* frames = script_still_frames();
    if (frames) {
        // Unlike "stillframe", which looks for the manager on each call, "window" is bound here to
        // the root of the manager installed at this moment. Without one the global is not set, but
        // the classes and "stillframe" are still there.
        luabind::globals(state)["window"] = Ref(&frames->root());
    } else {
        log_script_error("stillframe: no overlay owner, so no \"window\"");
    }
    return true;
}
