extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>

#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_handle.h"

namespace {

using Item = StillFrameScriptDataItem;
using FrameRef = StillFrameFrameHandle;

const char* frame_class(const FrameRef&) {
    return "Frame";
}

// A frame of a gone item reads 0 and ignores writes.
template <float StillFrameItemImage::*kField>
float get_frame_field(const FrameRef& self) {
    // The item is looked up through its handle on each access, so a script may keep a Frame longer
    // than the item it came from.
    const Item* item = self.owner.resolve("Frame");
    if (!item) return 0.0f;
    // The handle's mask flag picks between the item's two images; the field is a template
    // argument, so one getter and one setter serve all eight properties.
    return (self.mask ? item->mask : item->image).*kField;
}

template <float StillFrameItemImage::*kField>
void set_frame_field(const FrameRef& self, float value) {
    Item* item = self.owner.resolve("Frame");
    if (item) (self.mask ? item->mask : item->image).*kField = value;
}

void register_still_frame_script(lua_State* state) {
    using Frame = StillFrameItemImage;
    StillFrameData::initialize(state);
    // The cast gives null both when no overlay is installed and when the installed one is of
    // another type. Either way only the input box script is left out; the Frame class below is
    // still registered.
    if (auto* owner = dynamic_cast<OverlayOwner*>(RenderOverlay::instance())) {
        owner->input_box_script.initialize(state);
    } else {
        log_script_error("unicode_edit: no overlay owner, so no \"unicode_edit\"");
    }
    // Script names map to texture fields in pairs: x and y are u and v, dx and dy are du and dv,
    // and the s-prefixed names reach su, sv, sdu and sdv. Writing frame.dx therefore changes du of
    // the image or the mask.
    luabind::module(
        state)[luabind::class_<FrameRef>("Frame")
                   .def("classof", &frame_class)
                   .property("x", &get_frame_field<&Frame::u>, &set_frame_field<&Frame::u>)
                   .property("y", &get_frame_field<&Frame::v>, &set_frame_field<&Frame::v>)
                   .property("dx", &get_frame_field<&Frame::du>, &set_frame_field<&Frame::du>)
                   .property("dy", &get_frame_field<&Frame::dv>, &set_frame_field<&Frame::dv>)
                   .property("sx", &get_frame_field<&Frame::su>, &set_frame_field<&Frame::su>)
                   .property("sy", &get_frame_field<&Frame::sv>, &set_frame_field<&Frame::sv>)
                   .property("sdx", &get_frame_field<&Frame::sdu>, &set_frame_field<&Frame::sdu>)
                   .property("sdy", &get_frame_field<&Frame::sdv>, &set_frame_field<&Frame::sdv>)];
}

}  // namespace

void add_still_frame_script_registration() {
    // Only hands over the function; no Lua state is touched until it is called with one.
    add_script_api_registration(kApiStillFrame, &register_still_frame_script);
}
