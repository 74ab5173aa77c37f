extern "C" {
#include <lua.h>
}

#include <luabind/detail/class_registry.hpp>
#include <luabind/luabind.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/character/intersection/intersection_helper.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/model/particle.h"
#include "core/script/argb_color.h"
#include "core/script/script_engine.h"
#include "core/script/script_number.h"
#include "core/script/script_variable.h"
#include "core/script/text_argument.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/still_frame_script_data_item.h"

namespace {

using Item = StillFrameScriptDataItem;
using Ref = StillFrameItemHandle;

// The refusing branch hands back the logger's result, which callers take as the refusal. The check
// matters beyond the message: testParticleEffect uses the number as a shift count, and a negative
// or too large shift is undefined.
bool effect_in_range(int32_t effect) {
    if (effect >= 0 && effect < kStillFrameEffectCount) return true;
    return log_script_error("Image: effect %d is not one of 0..%d", effect, kStillFrameEffectCount - 1);
}

// The same guard for event numbers, used by setEvent before the number reaches the item's table.
// getEvent makes its own check, without a log line.
bool event_in_range(int32_t event) {
    if (event >= 0 && event < kScriptEventCount) return true;
    return log_script_error("Image: event %d is not one of 0..%d", event, kScriptEventCount - 1);
}

// ---- properties: a gone item reads as the type's zero and ignores writes ----

template <auto kMember>
using MemberType = std::decay_t<decltype(std::declval<Item&>().*kMember)>;

// The member is a template argument, so each instance is a plain function whose address luabind
// can bind. The value is returned as a copy, so a script never holds a reference into an item that
// may be deleted later.
template <auto kMember>
MemberType<kMember> get_member(const Ref& self) {
    const Item* item = self.resolve("get");
    return item ? item->*kMember : MemberType<kMember>{};
}

// The value is taken by copy and moved into the item, which spares a second string copy for
// "word". No range is checked; members that need one are bound with set_bounded_member.
template <auto kMember>
void set_member(const Ref& self, MemberType<kMember> value) {
    if (Item* item = self.resolve("set")) item->*kMember = std::move(value);
}

// Numbers that size the item's mask sampling or its particles, held in range.
constexpr ScriptNumberBound kWidthBound{"width", -kStillFrameItemSizeLimit, kStillFrameItemSizeLimit};
// The bounds are passed below as reference template arguments, which is why they are named
// constants with static storage and not literals at the point of use.
constexpr ScriptNumberBound kHeightBound{"height", -kStillFrameItemSizeLimit, kStillFrameItemSizeLimit};
constexpr ScriptNumberBound kSizeXBound{"sx", -kStillFrameItemSizeLimit, kStillFrameItemSizeLimit};
constexpr ScriptNumberBound kSizeYBound{"sy", -kStillFrameItemSizeLimit, kStillFrameItemSizeLimit};
// The one range here that starts at 0: a negative mask power lies outside it, while sizes may be
// negative down to the same limit as above.
constexpr ScriptNumberBound kMaskPowerBound{"particle_mask_power", 0.0, StillFrameParticle::kMaskPowerLimit};

// Builds the owner text for bound_script_number, for instance "Image [door]" for an item named
// door, and lets that function fill the field. The string is a named local because only its
// character pointer is passed on.
void set_bounded(const Item& item, const ScriptNumberBound& bound, double value, float& field) {
    const std::string owner = "Image [" + std::string(item.name.c_str()) + "]";
    bound_script_number(bound, owner.c_str(), value, field);
}

// The script's number arrives as a double, not as the field's own float type as in set_member, so
// the bound is applied before any narrowing: 1e300 would already have lost its value as a float.
template <auto kMember, const ScriptNumberBound& kBound>
void set_bounded_member(const Ref& self, double value) {
    if (Item* item = self.resolve("set")) set_bounded(*item, kBound, value, item->*kMember);
}

// A field of one of the item's records.
template <auto kRecord, auto kField>
using FieldType = std::decay_t<decltype(std::declval<Item&>().*kRecord.*kField)>;

// The first pointer picks a record inside the item, the second a field of that record. Both
// operators bind left to right, so this reads (item->*kRecord).*kField: with &Item::image and
// &Frame::u it is item->image.u.
template <auto kRecord, auto kField>
FieldType<kRecord, kField> get_field(const Ref& self) {
    const Item* item = self.resolve("get");
    return item ? item->*kRecord.*kField : FieldType<kRecord, kField>{};
}

// Stores the number as the script gave it. A field that sizes something must go through
// set_bounded_field instead, as "sx", "sy" and "particle_mask_power" do.
template <auto kRecord, auto kField>
void set_field(const Ref& self, FieldType<kRecord, kField> value) {
    if (Item* item = self.resolve("set")) item->*kRecord.*kField = value;
}

// Joins the record access of set_field with the range handling of set_bounded, and takes a double
// for the same reason as set_bounded_member.
template <auto kRecord, auto kField, const ScriptNumberBound& kBound>
void set_bounded_field(const Ref& self, double value) {
    if (Item* item = self.resolve("set")) set_bounded(*item, kBound, value, item->*kRecord.*kField);
}

// Bytes the scripts see as booleans.
template <auto kRecord, auto kField>
bool get_byte_flag(const Ref& self) {
    // A non-zero byte of whatever value reads as true, while the setter below writes exactly 1 or
    // 0. A gone item reads as false.
    const Item* item = self.resolve("get");
    return item && (item->*kRecord.*kField) != 0;
}

template <auto kRecord, auto kField>
void set_byte_flag(const Ref& self, bool on) {
    if (Item* item = self.resolve("set")) item->*kRecord.*kField = on ? 1 : 0;
}

// Registered for kVisible and kAlphaTest. kInHandler and kUpdated are kept by the handler calls
// and the frame step, so giving scripts a setter for them would break that bookkeeping.
template <uint32_t kBit>
bool get_item_flag(const Ref& self) {
    const Item* item = self.resolve("get");
    return item && (item->flags & kBit) != 0;
}

// Goes through set_flag so the other bits of the word survive. A handler may hide its own item
// while kInHandler is raised, and that bit must still be there when the handler returns.
template <uint32_t kBit>
void set_item_flag(const Ref& self, bool on) {
    if (Item* item = self.resolve("set")) item->set_flag(kBit, on);
}

// A bit of a flag word inside one of the item's records.
template <auto kRecord, auto kWord, uint32_t kBit>
bool get_record_bit(const Ref& self) {
    // For "auto" this tests Text::kAutoWidth in item->text.flags. Here the word is a template
    // argument too, so one pair of functions can serve a flag word in another record.
    const Item* item = self.resolve("get");
    return item && ((item->*kRecord.*kWord) & kBit) != 0;
}

template <auto kRecord, auto kWord, uint32_t kBit>
void set_record_bit(const Ref& self, bool on) {
    Item* item = self.resolve("set");
    if (!item) return;
    // The reference is essential: with a plain auto the bit would change in a local copy and the
    // item would keep its old word.
    auto& word = item->*kRecord.*kWord;
    word = on ? (word | kBit) : (word & ~kBit);
}

// The wrap bits of a frame's kind word.
template <StillFrameItemImage Item::*kFrame, uint32_t kBit>
bool get_wrap(const Ref& self) {
    const Item* item = self.resolve("get");
    return item && ((item->*kFrame).slot.kind & kBit) != 0;
}

// The frame argument chooses between the item's image and its mask, so "wrap_imageU" and
// "wrap_maskU" set the same bit in two separate slots.
template <StillFrameItemImage Item::*kFrame, uint32_t kBit>
void set_wrap(const Ref& self, bool on) {
    Item* item = self.resolve("set");
    if (!item) return;
    // The kind word also carries bits such as kSkipWhileHidden, which the frame step reads, so
    // only the requested wrap bit may change here.
    uint32_t& kind = (item->*kFrame).slot.kind;
    kind = on ? (kind | kBit) : (kind & ~kBit);
}

float get_blur(const Ref& self) {
    const Item* item = self.resolve("blur");
    return item ? item->blur() : 0.0f;
}

// The item keeps blur as a whole number, so a script that writes 2.9 reads back 2, and one that
// writes -2.9 reads back -2.
void set_blur(const Ref& self, float value) {
    if (Item* item = self.resolve("blur")) item->set_blur(value);
}

// Axis 0 is x and 1 is y. The item's accessor undoes the stored sign, so a script sees 0.25 where
// the scroll record holds -0.25.
template <int kAxis>
float get_scroll(const Ref& self) {
    const Item* item = self.resolve(kAxis ? "scrollY" : "scrollX");
    if (!item) return 0.0f;
    return kAxis ? item->scroll_y() : item->scroll_x();
}

// The item's setters clamp to 0..1 and negate, so writing 1.5 stores -1 and reads back as 1.
// Writing scroll.position_x directly would skip both steps.
template <int kAxis>
void set_scroll(const Ref& self, float value) {
    Item* item = self.resolve(kAxis ? "scrollY" : "scrollX");
    if (!item) return;
    if (kAxis) {
        item->set_scroll_y(value);
    } else {
        item->set_scroll_x(value);
    }
}

// One of an item's colours, reached through the item's handle.
template <ARGBColor Item::*kColor>
class ItemColor : public ColorSource {
public:
    // Copies the handle and not the item's address. A script may keep the colour long after the
    // item is deleted, and the handle is what can tell.
    explicit ItemColor(const Ref& owner) : owner_(owner) {}
    // Resolves again on each call, so the pointer is meant for immediate use: a handler that runs
    // in between can delete the item. Null means the item is gone.
    ARGBColor* color() const override {
        Item* item = owner_.resolve("color");
        return item ? &(item->*kColor) : nullptr;
    }

private:
    Ref owner_;
};

// The colour as the script class "Color"; nil for a gone item.
template <ARGBColor Item::*kColor>
luabind::object get_color(const Ref& self, lua_State* state) {
    // Resolving serves only as an existence test here. The object handed out refers to the item's
    // own field through ItemColor, so a change made through it reaches the item. luabind supplies
    // the state argument itself; the script passes none.
    if (!self.resolve("color")) return luabind::object();
    return luabind::object(state, ColorReference{std::make_shared<ItemColor<kColor>>(self)});
}

// Both sides can be gone: the target item, and the source behind the value, which may be another
// item's colour. Both are resolved first and the four components are copied only when both exist.
template <ARGBColor Item::*kColor>
void set_color(const Ref& self, const ColorReference& value) {
    Item* item = self.resolve("color");
    const ARGBColor* color = value.resolve();
    if (item && color) item->*kColor = *color;
}

// Does not look the item up. The result carries the item's handle and the choice of image or mask,
// and a gone item shows only when the frame is used, as in set_frame.
template <bool kMask>
StillFrameFrameHandle get_frame(const Ref& self) {
    return StillFrameFrameHandle{self, kMask};
}

// The script-visible fields of one frame copied into the other.
template <bool kMask>
void set_frame(const Ref& self, const StillFrameFrameHandle& from) {
    // Target and source sides are chosen independently, kMask for the target and from.mask for the
    // source, so an image's frame can be assigned to a mask. Source and target may also be the
    // same frame, which leaves the values as they are.
    Item* item = self.resolve("frame");
    Item* source = from.owner.resolve("frame");
    if (!item || !source) return;
    const StillFrameItemImage& in = from.mask ? source->mask : source->image;
    StillFrameItemImage& out = kMask ? item->mask : item->image;
    // Only these eight coordinates move. Texture, wrap bits and animation fields stay with the
    // target, so assigning a frame changes which part of a picture is used but not the picture.
    out.u = in.u;
    out.v = in.v;
    out.du = in.du;
    out.dv = in.dv;
    out.su = in.su;
    out.sv = in.sv;
    out.sdu = in.sdu;
    out.sdv = in.sdv;
}

// Reads the drag bit and not link.parent, so it answers whether the item is being dragged, not
// whether it hangs on another item. It is registered without a setter, which makes the property
// read-only.
bool get_attached(const Ref& self) {
    const Item* item = self.resolve("attached");
    return item && (item->link.flags & StillFrameLink::kDragged) != 0;
}

// Takes the getter as an ordinary argument so that the lookup and null check exist once;
// get_physics_flag wraps it in one bindable function for each getter.
bool get_physics(const Ref& self, bool (StillFramePhysicsLink::*flag)() const) {
    const Item* item = self.resolve("physics");
    return item && (item->physics.*flag)();
}

template <bool (StillFramePhysicsLink::*kFlag)() const>
bool get_physics_flag(const Ref& self) {
    return get_physics(self, kFlag);
}

// Serves the dynamic, gravity and trigger switches. The parentheses around the member pointer are
// needed, since a call binds tighter than .* does.
template <void (StillFramePhysicsLink::*kSet)(bool)>
void set_physics_flag(const Ref& self, bool on) {
    if (Item* item = self.resolve("physics")) (item->physics.*kSet)(on);
}

// Whatever enable may return is dropped, as a property setter has no result for the script.
// Reading "physics_enable" afterwards asks the link itself.
void set_physics_enable(const Ref& self, bool on) {
    if (Item* item = self.resolve("physics_enable")) item->physics.enable(on);
}

}  // namespace

// An item, or nil.
luabind::object item_object(lua_State* state, const Item* item) {
    // The script receives a handle, never the bare pointer, so each later use checks that the item
    // still exists. An empty luabind object reaches Lua as nil.
    return item ? luabind::object(state, Ref(item)) : luabind::object();
}

namespace {

// ---- methods ----

const char* image_class(const Ref&) {
    // Ignores its argument, so it answers the same for an item that has been deleted.
    return "Image";
}

// The checks run left to right, so the table is reached only with a living item and a number in
// range. The string from text_argument lives until the whole expression ends, which keeps its
// c_str valid during the call; the wrappers below depend on the same rule.
bool set_event(const Ref& self, int32_t event, const luabind::object& handler) {
    Item* item = self.resolve("setEvent");
    return item && event_in_range(event) && item->set_event(event, text_argument(handler).c_str());
}

std::string get_event(const Ref& self, int32_t event) {
    const Item* item = self.resolve("getEvent");
    // A gone item and a number outside the table both give an empty string, here without a message
    // for the number, so a script may probe event numbers freely.
    if (!item || event < 0 || event >= kScriptEventCount) return std::string();
    return item->events.get_event(event);
}

// Bound as the method "set". The item is passed along with the name because the slot is a record
// inside it and is handed its owner explicitly.
bool set_texture(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("set");
    return item && item->image.slot.set_plain(*item, text_argument(name).c_str());
}

std::string get_texture_name(const Ref& self) {
    const Item* item = self.resolve("get_texture_name");
    return item ? item->image.slot.texture.name.str() : std::string();
}

// Takes the same path as "set" but names the index; "set" leaves it to the default of set_plain.
bool set_index(const Ref& self, const luabind::object& name, int32_t index) {
    Item* item = self.resolve("setIndex");
    return item && item->image.slot.set_plain(*item, text_argument(name).c_str(), index);
}

// Works on the same image slot as "set", "setIndex" and "setVideo", so these calls all act on one
// slot and not on separate pictures.
bool set_anim(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setAnim");
    return item && item->image.slot.set_animated(*item, text_argument(name).c_str());
}

// Goes to the item's own mask frame. The particle's mask, set by "setParticleMask" below, is a
// different object, and setting one does not set the other.
bool set_mask(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setMask");
    return item && item->mask.set_texture(*item, text_argument(name).c_str());
}

bool set_particle_mask(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setParticleMask");
    return item && item->particle.mask.set_texture(0, *item, text_argument(name).c_str());
}

// The script gives the effect first and the switch second, while set_effect takes them the other
// way round. Both convert silently between int and bool, so a swap here would still compile.
void set_particle_effect(const Ref& self, int32_t effect, bool play) {
    Item* item = self.resolve("setParticleEffect");
    if (item && effect_in_range(effect)) item->particle.set_effect(play, effect);
}

bool test_particle_effect(const Ref& self, int32_t effect, bool play) {
    const Item* item = self.resolve("testParticleEffect");
    if (!item || !effect_in_range(effect)) return false;
    // Play and pause requests are kept in two separate words, and the switch picks which one is
    // asked. Effect 3 is tested with 1u << 3, which is 8.
    const uint32_t mask = play ? item->particle.play_effects : item->particle.pause_effects;
    return (mask & (1u << effect)) != 0;
}

// Clears both words at once, after which testParticleEffect answers false for every effect. The
// running particle itself is not touched here.
void reset_particle_effect(const Ref& self) {
    Item* item = self.resolve("resetParticleEffect");
    if (!item) return;
    item->particle.play_effects = 0;
    item->particle.pause_effects = 0;
}

bool set_video(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setVideo");
    return item && item->image.slot.set_video(*item, text_argument(name).c_str());
}

void stop_video(const Ref& self) {
    if (Item* item = self.resolve("stopVideo")) item->image.slot.stop_video();
}

// Goes through the manager and not the item's fire_event, so a text item's event is passed up to
// the item carrying it and the in-handler flag is raised around the call. send_event checks the
// number itself. The handler may delete the item, so nothing here touches it afterwards. True
// means the event was sent, not that a handler was found.
bool call_event(const Ref& self, int32_t event) {
    Item* item = self.resolve("call_event");
    StillFrameData* frames = script_still_frames();
    return item && frames && frames->send_event(item, event);
}

std::string get_name(const Ref& self) {
    const Item* item = self.resolve("getName");
    return item ? item->name.str() : std::string();
}

// Four functions share the script name "setText", and luabind picks one by the arguments. Nil also
// converts to a null variable pointer, so a nil text can arrive here as well as in the plain text
// forms, and both kinds must treat it alike.
bool set_text_from_variable(const Ref& self, const ScriptVariable* variable, float size,
                            const luabind::object& font) {
    Item* item = self.resolve("setText");
    // Nil, and a variable whose node is gone, are no variable: no text.
    variable = ScriptVariable::from_script(variable);
    // Passing null on, and not returning early, leaves the refusal to the text record, so nil
    // behaves the same whichever overload was picked.
    if (item && !variable) return item->text.set_text(nullptr, nullptr, size, text_argument(font).c_str());
    return item && item->text.set_from_variable(variable, size, text_argument(font).c_str());
}

// A nil text is no text: the item refuses it, logged, and keeps its texts.
bool set_item_text(Item& item, const luabind::object& text, float size, const char* font) {
    const std::string value = text_argument(text);
    // Nil has to be told apart by its Lua type, because text_argument yields a string in either
    // case and an empty text is a legal argument of its own. The value is a named local because
    // this pointer looks into it.
    const char* narrow = luabind::type(text) == LUA_TNIL ? nullptr : value.c_str();
    return item.text.set_text(nullptr, narrow, size, font);
}

bool set_text_sized(const Ref& self, const luabind::object& text, float size, const luabind::object& font) {
    Item* item = self.resolve("setText");
    return item && set_item_text(*item, text, size, text_argument(font).c_str());
}

bool set_text_variable(const Ref& self, const ScriptVariable* variable) {
    Item* item = self.resolve("setText");
    variable = ScriptVariable::from_script(variable);
    // The form without size and font passes -1 and null in their place, as set_text does, so the
    // two short forms reach the text record with the same arguments.
    if (item && !variable) return item->text.set_text(nullptr, nullptr, -1.0f, nullptr);
    return item && item->text.set_from_variable(variable, -1.0f, nullptr);
}

// The size and font are not the script's here; set_text_sized is the form that forwards them.
bool set_text(const Ref& self, const luabind::object& text) {
    Item* item = self.resolve("setText");
    return item && set_item_text(*item, text, -1.0f, nullptr);
}

// Passes null for the element, which is how the link can tell this form from the one below, where
// the script names an element of the object.
bool attach_model(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("attachModel");
    return item && item->link.attach_to_object(text_argument(name).c_str(), nullptr);
}

bool attach_model_element(const Ref& self, const luabind::object& name, const luabind::object& element) {
    Item* item = self.resolve("attachModel");
    return item && item->link.attach_to_object(text_argument(name).c_str(), text_argument(element).c_str());
}

// Reads the width the text record already holds; nothing is laid out or measured by this call.
float text_width(const Ref& self) {
    const Item* item = self.resolve("textWidth");
    return item ? item->text.text_width : 0.0f;
}

bool attach_image(const Ref& self, const luabind::object& other) {
    Item* item = self.resolve("attachImage");
    if (!item) return false;
    // The old link goes before the argument is looked at. Nil, a value of another class or a gone
    // parent therefore leaves the item detached and returns false, so a failed attach never keeps
    // the previous parent.
    item->link.clear();
    // Cast to a pointer with the non-throwing form, so a value of the wrong class becomes null and
    // takes the same path as a gone parent instead of raising an exception.
    const Ref* parent_ref = luabind::object_cast_nothrow<const Ref*>(other).get_value_or(nullptr);
    Item* parent = parent_ref ? parent_ref->resolve("attachImage") : nullptr;
    return parent && item->link.attach_to_item(parent);
}

// An "Image" on the stack gives its item's rectangle; anything else, or a
// gone item, none.
class ItemRectangles : public ScriptScreenItems {
public:
    // The out argument is written only when true is returned; on false the caller's rectangle
    // keeps what it held. The size and angle come from the item's fields, so the rectangle is
    // given unturned with its angle beside it.
    bool rectangle_of(lua_State* state, int32_t index, ScreenItemRectangle& out) override {
        const luabind::object value(luabind::from_stack(state, index));
        const Ref* ref = luabind::object_cast_nothrow<const Ref*>(value).get_value_or(nullptr);
        const Item* item = ref ? ref->resolve("setup") : nullptr;
        if (!item) return false;
        out = ScreenItemRectangle{item->x, item->y, item->width, item->height, item->angle};
        return true;
    }
};

// Finding a parent by name needs the manager's list, so this form fails without a manager, unlike
// "attachImage", which is given the item. It also does not clear the old link here but leaves that
// to attach_to_name.
bool attach_sf(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("attachSF");
    const StillFrameData* frames = script_still_frames();
    return item && frames && item->link.attach_to_name(*frames, text_argument(name).c_str());
}

void deattach(const Ref& self) {
    if (Item* item = self.resolve("deattach")) item->link.clear();
}

// Nil stands for two cases, an item without a parent and an item that is gone, and a script cannot
// tell them apart from this call alone.
luabind::object get_attached_image(const Ref& self, lua_State* state) {
    const Item* item = self.resolve("getAttachedImage");
    return item_object(state, item ? item->link.parent : nullptr);
}

bool attach_pointer(const Ref& self, bool drag) {
    Item* item = self.resolve("attach");
    const StillFrameData* frames = script_still_frames();
    return item && frames && item->link.attach_to_pointer(*frames, drag);
}

// Children are not stored anywhere on the parent: the whole list is scanned for items whose link
// points here. Only direct children count, so in a chain where C hangs on B and B on A, A gives 1.
// Each call costs a full pass, which matters when a script uses it as a loop condition.
int32_t childs_count(const Ref& self) {
    const Item* item = self.resolve("childsCount");
    const StillFrameData* frames = script_still_frames();
    if (!item || !frames) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < frames->count(); ++i) {
        if (frames->item(i)->link.parent == item) ++count;
    }
    return count;
}

luabind::object childs_object(const Ref& self, int32_t index, lua_State* state) {
    const Item* item = self.resolve("childsObject");
    const StillFrameData* frames = script_still_frames();
    // The index is passed on unchecked, and a null answer becomes nil. Because the child is looked
    // up anew on each call, deleting or detaching items during a script's loop can change which
    // child an index means.
    return item_object(state, item && frames ? frames->get_child_object(item, index) : nullptr);
}

bool test_effect(const Ref& self, int32_t effect) {
    const Item* item = self.resolve("testEffect");
    // The number goes to the effects record as it is, without the logged range check that the
    // particle effect calls make.
    return item && item->effects.test(effect);
}

// Axis 0 gives the x controller, 1 the y controller and 2 the one for both. These are the items
// that act as controllers, unlike the "scrollX" and "scrollY" properties, which are the scroll
// positions as numbers.
template <int kAxis>
luabind::object get_scroll_controller(const Ref& self, lua_State* state) {
    const Item* item = self.resolve("getScroll");
    if (!item) return luabind::object();
    const StillFrameScroll& scroll = item->scroll;
    return item_object(
        state, kAxis == 0 ? scroll.controller_x : (kAxis == 1 ? scroll.controller_y : scroll.controller_xy));
}

bool set_particle(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setParticle");
    return item && item->particle.set_particle(text_argument(name).c_str());
}

// Restarts the running effect from now.
bool reset_particle(const Ref& self) {
    Item* item = self.resolve("resetParticle");
    // False covers both a gone item and an item with no particle running; the pointer test must
    // come before the restart, which works on the particle directly.
    if (!item || !item->particle.particle) return false;
    item->particle.particle->restart(CurrentTime());
    return true;
}

bool pause_particle(const Ref& self, bool paused) {
    Item* item = self.resolve("pauseParticle");
    return item && item->particle.pause(paused);
}

// Nil clears the style.
bool set_style(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setStyle");
    if (!item) return false;
    // Every type other than a Lua string takes this path, not nil alone, so a number is not turned
    // into a style name but clears the style as well.
    if (luabind::type(name) != LUA_TSTRING) return item->set_style(nullptr);
    return item->set_style(text_argument(name).c_str());
}

// Shares the name "setEffect" with set_post_effect; luabind tells them apart by the arguments, an
// effect number with seconds here and a single name there.
void set_timed_effect(const Ref& self, int32_t effect, float seconds) {
    if (Item* item = self.resolve("setEffect")) item->effects.start(effect, seconds);
}

// Unlike the timed form, this one reports success, so a script can learn that the named effect was
// refused.
bool set_post_effect(const Ref& self, const luabind::object& name) {
    Item* item = self.resolve("setEffect");
    return item && item->effects.set_post_effect(text_argument(name).c_str());
}

// Absent names (nil) set no controller.
bool setup_scroll(const Ref& self, const luabind::object& x, const luabind::object& y,
                  const luabind::object& xy) {
    Item* item = self.resolve("setupScroll");
    const StillFrameData* frames = script_still_frames();
    // The three temporary strings all live until this expression ends, so the pointers handed to
    // setup stay valid for that call and no longer.
    return item && frames &&
           item->scroll.setup(*frames, text_argument(x).c_str(), text_argument(y).c_str(),
                              text_argument(xy).c_str());
}

// The item is const here, so this computes a value from the scroll record without moving the
// scroll; a script that wants the result applied must assign it itself.
template <int kAxis>
float wrap_scroll(const Ref& self, float value) {
    const Item* item = self.resolve(kAxis ? "wrapScrollY" : "wrapScrollX");
    if (!item) return 0.0f;
    return kAxis ? item->scroll.wrap_y(value) : item->scroll.wrap_x(value);
}

}  // namespace

// How the item hands itself to Lua as a ScriptEventOwner. Either path pushes exactly one value, so
// a caller can count on the stack growing by one whether or not the class is registered.
void StillFrameScriptDataItem::push_script_object(lua_State* state) {
    // A state without the class (a test's bare engine) sees nil.
    if (!luabind::detail::class_registry::get_registry(state)->find_class(typeid(StillFrameItemHandle))) {
        lua_pushnil(state);
        return;
    }
    // The handle is made fresh for each push, so two pushes of one item give two Lua objects that
    // refer to the same item.
    luabind::object(state, StillFrameItemHandle(this)).push(state);
}

// Must run on a state before its scripts receive items, or push_script_object gives them nil.
// Colours, frames and script variables appear below as argument and result types without being
// registered here, so the same state needs those classes too. A property listed with one function
// is read-only, and a repeated method name adds an overload instead of replacing the first.
void register_still_frame_item_script(lua_State* state) {
    using luabind::value;
    using Effects = StillFrameEffects;
    using Frame = StillFrameItemImage;
    using Link = StillFrameLink;
    using Text = StillFrameItemText;
    using Particle = StillFrameParticle;
    using Slot = StillFrameTextureSlot;
    // Without a module name the class becomes the global "Image". No constructor is defined, so a
    // script cannot make an item by calling the class and has to get one from the engine. The
    // template arguments choose the accessors: a field that needs a range uses a bounded setter,
    // and replacing it with the plain one would compile and drop the check.
    luabind::module(state)
        [luabind::class_<Ref>("Image")
             .def("classof", &image_class)
             .enum_("STILLFRAME_EFFECT")
                 [value("None", kEffectNone), value("Show", kEffectShow), value("Hide", kEffectHide),
                  value("Move", kEffectMove), value("Trace", kEffectTrace), value("Size", kEffectSize),
                  value("Rotate", kEffectRotate), value("Animate", kEffectAnimate),
                  value("TextureAnimate", kEffectTextureAnimate),
                  value("ShowPostProcess", kEffectShowPostProcess),
                  value("HidePostProcess", kEffectHidePostProcess), value("ScrollMove", kEffectScrollMove)]
             .enum_("background_t")[value("none", StillFrameDataPosition::none),
                                    value("keep_aspect_ratio", StillFrameDataPosition::keep_aspect_ratio),
                                    value("transform_aspect_ratio",
                                          StillFrameDataPosition::transform_aspect_ratio)]
             .property("tag", &get_member<&Item::tag>, &set_member<&Item::tag>)
             .property("state", &get_member<&Item::state>, &set_member<&Item::state>)
             .property("number", &get_member<&Item::number>, &set_member<&Item::number>)
             .property("word", &get_member<&Item::word>, &set_member<&Item::word>)
             .property("order", &get_member<&Item::order>, &set_member<&Item::order>)
             .property("particle_order", &get_field<&Item::particle, &Particle::particle_order>,
                       &set_field<&Item::particle, &Particle::particle_order>)
             .property("angle", &get_member<&Item::angle>, &set_member<&Item::angle>)
             .property("x", &get_member<&Item::x>, &set_member<&Item::x>)
             .property("y", &get_member<&Item::y>, &set_member<&Item::y>)
             .property("rx", &get_member<&Item::rx>, &set_member<&Item::rx>)
             .property("ry", &get_member<&Item::ry>, &set_member<&Item::ry>)
             .property("width", &get_member<&Item::width>, &set_bounded_member<&Item::width, kWidthBound>)
             .property("height", &get_member<&Item::height>, &set_bounded_member<&Item::height, kHeightBound>)
             .property("background", &get_member<&Item::background>, &set_member<&Item::background>)
             .property("u", &get_field<&Item::image, &Frame::u>, &set_field<&Item::image, &Frame::u>)
             .property("v", &get_field<&Item::image, &Frame::v>, &set_field<&Item::image, &Frame::v>)
             .property("du", &get_field<&Item::image, &Frame::du>, &set_field<&Item::image, &Frame::du>)
             .property("dv", &get_field<&Item::image, &Frame::dv>, &set_field<&Item::image, &Frame::dv>)
             .property("wrap_imageU", &get_wrap<&Item::image, Slot::kWrapU>,
                       &set_wrap<&Item::image, Slot::kWrapU>)
             .property("wrap_imageV", &get_wrap<&Item::image, Slot::kWrapV>,
                       &set_wrap<&Item::image, Slot::kWrapV>)
             .property("wrap_maskU", &get_wrap<&Item::mask, Slot::kWrapU>,
                       &set_wrap<&Item::mask, Slot::kWrapU>)
             .property("wrap_maskV", &get_wrap<&Item::mask, Slot::kWrapV>,
                       &set_wrap<&Item::mask, Slot::kWrapV>)
             .property("particle_x", &get_field<&Item::particle, &Particle::particle_x>,
                       &set_field<&Item::particle, &Particle::particle_x>)
             .property("particle_y", &get_field<&Item::particle, &Particle::particle_y>,
                       &set_field<&Item::particle, &Particle::particle_y>)
             .property("particle_mask_power", &get_field<&Item::particle, &Particle::particle_mask_power>,
                       &set_bounded_field<&Item::particle, &Particle::particle_mask_power, kMaskPowerBound>)
             .property("shadow_dx", &get_member<&Item::shadow_dx>, &set_member<&Item::shadow_dx>)
             .property("shadow_dy", &get_member<&Item::shadow_dy>, &set_member<&Item::shadow_dy>)
             .property("shadow_dw", &get_member<&Item::shadow_dw>, &set_member<&Item::shadow_dw>)
             .property("shadow_dh", &get_member<&Item::shadow_dh>, &set_member<&Item::shadow_dh>)
             .property("visible", &get_item_flag<Item::kVisible>, &set_item_flag<Item::kVisible>)
             .property("alpha_test", &get_item_flag<Item::kAlphaTest>, &set_item_flag<Item::kAlphaTest>)
             .property("auto", &get_record_bit<&Item::text, &Text::flags, Text::kAutoWidth>,
                       &set_record_bit<&Item::text, &Text::flags, Text::kAutoWidth>)
             .property("ax", &get_field<&Item::link, &Link::offset_x>,
                       &set_field<&Item::link, &Link::offset_x>)
             .property("ay", &get_field<&Item::link, &Link::offset_y>,
                       &set_field<&Item::link, &Link::offset_y>)
             .property("mx", &get_field<&Item::effects, &Effects::mx>,
                       &set_field<&Item::effects, &Effects::mx>)
             .property("my", &get_field<&Item::effects, &Effects::my>,
                       &set_field<&Item::effects, &Effects::my>)
             .property("sx", &get_field<&Item::effects, &Effects::sx>,
                       &set_bounded_field<&Item::effects, &Effects::sx, kSizeXBound>)
             .property("sy", &get_field<&Item::effects, &Effects::sy>,
                       &set_bounded_field<&Item::effects, &Effects::sy, kSizeYBound>)
             .property("av", &get_field<&Item::effects, &Effects::av>,
                       &set_field<&Item::effects, &Effects::av>)
             .property("texture_frame_fps", &get_field<&Item::image, &Frame::texture_frame_fps>,
                       &set_field<&Item::image, &Frame::texture_frame_fps>)
             .property("texture_frame_pos", &get_field<&Item::image, &Frame::texture_frame_pos>,
                       &set_field<&Item::image, &Frame::texture_frame_pos>)
             .property("texture_frame_loop", &get_byte_flag<&Item::image, &Frame::texture_frame_loop>,
                       &set_byte_flag<&Item::image, &Frame::texture_frame_loop>)
             .property("anim_frames", &get_field<&Item::image, &Frame::anim_frames>,
                       &set_field<&Item::image, &Frame::anim_frames>)
             .property("anim_speed", &get_field<&Item::image, &Frame::anim_speed>,
                       &set_field<&Item::image, &Frame::anim_speed>)
             .property("blur", &get_blur, &set_blur)
             .property("blur_power", &get_field<&Item::effects, &Effects::blur_power>,
                       &set_field<&Item::effects, &Effects::blur_power>)
             .property("blur_speed", &get_field<&Item::effects, &Effects::blur_speed>,
                       &set_field<&Item::effects, &Effects::blur_speed>)
             .property("text_interval_coeff", &get_field<&Item::text, &Text::interval_coeff>,
                       &set_field<&Item::text, &Text::interval_coeff>)
             .property("attached", &get_attached)
             .property("color", &get_color<&Item::color>, &set_color<&Item::color>)
             .property("shadow_color", &get_color<&Item::shadow_color>, &set_color<&Item::shadow_color>)
             .property("frame", &get_frame<false>, &set_frame<false>)
             .property("mask_frame", &get_frame<true>, &set_frame<true>)
             .def("setEvent", &set_event)
             .def("getEvent", &get_event)
             .def("set", &set_texture)
             .def("get_texture_name", &get_texture_name)
             .def("setIndex", &set_index)
             .def("setAnim", &set_anim)
             .def("setMask", &set_mask)
             .def("setParticle", &set_particle)
             .def("resetParticle", &reset_particle)
             .def("pauseParticle", &pause_particle)
             .def("setParticleMask", &set_particle_mask)
             .def("setParticleEffect", &set_particle_effect)
             .def("testParticleEffect", &test_particle_effect)
             .def("resetParticleEffect", &reset_particle_effect)
             .def("setVideo", &set_video)
             .def("stopVideo", &stop_video)
             .def("call_event", &call_event)
             .def("getName", &get_name)
             .def("setStyle", &set_style)
             .def("setText", &set_text_from_variable)
             .def("setText", &set_text_sized)
             .def("setText", &set_text_variable)
             .def("setText", &set_text)
             .def("attachModel", &attach_model)
             .def("attachModel", &attach_model_element)
             .def("textWidth", &text_width)
             .property("textAutoHeight", &get_byte_flag<&Item::text, &Text::auto_height>,
                       &set_byte_flag<&Item::text, &Text::auto_height>)
             .def("attachImage", &attach_image)
             .def("attachSF", &attach_sf)
             .def("deattach", &deattach)
             .def("getAttachedImage", &get_attached_image)
             .def("attach", &attach_pointer)
             .def("childsCount", &childs_count)
             .def("childsObject", &childs_object)
             .def("testEffect", &test_effect)
             .def("setEffect", &set_timed_effect)
             .def("setupScroll", &setup_scroll)
             .def("getScrollX", &get_scroll_controller<0>)
             .def("getScrollY", &get_scroll_controller<1>)
             .def("getScrollXY", &get_scroll_controller<2>)
             .property("scrollX", &get_scroll<0>, &set_scroll<0>)
             .property("scrollY", &get_scroll<1>, &set_scroll<1>)
             .property("mScrollX", &get_field<&Item::effects, &Effects::mScrollX>,
                       &set_field<&Item::effects, &Effects::mScrollX>)
             .property("mScrollY", &get_field<&Item::effects, &Effects::mScrollY>,
                       &set_field<&Item::effects, &Effects::mScrollY>)
             .def("wrapScrollX", &wrap_scroll<0>)
             .def("wrapScrollY", &wrap_scroll<1>)
             .def("setEffect", &set_post_effect)
             .property("power", &get_field<&Item::effects, &Effects::power>,
                       &set_field<&Item::effects, &Effects::power>)
             .property("physics_dynamic", &get_physics_flag<&StillFramePhysicsLink::dynamic>,
                       &set_physics_flag<&StillFramePhysicsLink::set_dynamic>)
             .property("physics_gravity", &get_physics_flag<&StillFramePhysicsLink::gravity>,
                       &set_physics_flag<&StillFramePhysicsLink::set_gravity>)
             .property("physics_trigger", &get_physics_flag<&StillFramePhysicsLink::trigger>,
                       &set_physics_flag<&StillFramePhysicsLink::set_trigger>)
             .property("physics_enable", &get_physics_flag<&StillFramePhysicsLink::enabled>,
                       &set_physics_enable)];
}

// One shared object is enough because ItemRectangles holds no state. It is made on the first call
// and lasts for the rest of the run, so the reference can be kept.
ScriptScreenItems& still_frame_screen_items() {
    static ItemRectangles items;
    return items;
}
