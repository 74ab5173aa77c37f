/*
 * Owns the overlay's items in one flat list and keeps whatever refers to them in step as they come
 * and go. Names are lower-cased when an item is made and again when it is looked up, so letter
 * case does not matter to callers. Before an item is freed, the hover, its children's links, other
 * items' scroll controllers and the root must let go of it. Items can also be moved to a second
 * owning list and later returned or deleted. The revision number moves on when the list changes,
 * which lets a walk notice.
 */
#include "core/stillframe/still_frame_data.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/model/particle.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"

namespace {

// The key as an item keeps its name: cut to the name field and lower-cased,
// so a longer name finds the item it made. False for a missing one.
bool make_key(const char* name, Name128& key) {
    if (!name) return false;
    key.assign(name);
    lower_ascii_in_place(key.data());
    return true;
}

// The checks create, get and delete by name share: false (logged) for a
// missing or empty name.
bool name_given(const char* name) {
    if (!name) return log_script_error("stillframe: SF name is %s", "NULL PTR");
    if (!*name) return log_script_error("stillframe: SF name is %s", "EMPTY STRING");
    return true;
}

}  // namespace

// The root is held apart from the list, so lookups by name and the count do not see it, and loops
// over the items do not reach it.
StillFrameData::StillFrameData() : root_(std::make_unique<StillFrameScriptDataItem>("camera")) {
    root_->width = 1024.0f;
    root_->height = 768.0f;
}

StillFrameData::~StillFrameData() {
    // Listed items and those set aside are owned separately, so both calls are needed. Both also
    // touch the root, which is still alive here because members are destroyed after this body.
    clear();
    drop_items_aside();
}

StillFrameScriptDataItem* StillFrameData::create(const char* name) {
    // Compared before lower-casing, so only the exact spelling asks for a made-up name; "$AUTO" is
    // treated as an ordinary name.
    const bool automatic = name && std::strcmp(name, kAutoName) == 0;
    if (!automatic && !name_given(name)) return nullptr;
    Name128 lowered(name);
    lower_ascii_in_place(lowered.data());
    // The lowered name is what gets compared: with "menu" in the list, a request for "Menu" is
    // refused.
    if (!automatic && find(lowered.c_str())) {
        log_script_location();
        log_error(" stillframe:create(%s)  -> This name already used", lowered.c_str());
        return nullptr;
    }
    auto* item = new StillFrameScriptDataItem(automatic ? nullptr : lowered.c_str());
    // An item the list cannot take is still the caller's to use.
    items_.append(item);
    ++revision_;
    return item;
}

StillFrameScriptDataItem* StillFrameData::find(const char* name, int32_t* index) const {
    Name128 key;
    // A null name is simply not found, with nothing logged; get is the variant that reports it.
    if (!make_key(name, key)) return nullptr;
    for (int32_t i = 0; i < items_.count(); ++i) {
        if (items_[i]->name != key) continue;
        if (index) *index = i;
        return items_[i];
    }
    return nullptr;
}

StillFrameScriptDataItem* StillFrameData::get(const char* name) const {
    if (!name_given(name)) return nullptr;
    Name128 lowered(name);
    lower_ascii_in_place(lowered.data());
    StillFrameScriptDataItem* found = find(lowered.c_str());
    if (!found) log_script_error(" stillframe:get(%s) -> Can't find stillframe", lowered.c_str());
    return found;
}

bool StillFrameData::test(const char* name) const {
    return find(name) != nullptr;
}

void StillFrameData::delete_item(StillFrameScriptDataItem* item) {
    if (!item) {
        log_script_location();
        log_error("stillframe:del(obj_image)  -> argument must be not NULL");
        return;
    }
    // The item is searched for by address, not by name, since the index is what remove_at needs.
    int32_t index = -1;
    for (int32_t i = 0; i < items_.count(); ++i) {
        if (items_[i] == item) index = i;
    }
    if (index < 0) {
        log_script_location();
        log_error("[%s]:stillframe:del(obj_image)  -> Object not found", item->name.c_str());
        return;
    }
    // The flag is set while the item's own handler runs. Freeing it now would leave the running
    // event with a deleted item.
    if (item->flags & StillFrameScriptDataItem::kInHandler) {
        log_script(
            "**DELETING IGNORED** Image [%s] cannot delete self inside event handler. Delete method must be in "
            "'release' method.",
            item->name.c_str());
        return;
    }
    remove_at(index);
}

void StillFrameData::delete_by_name(const char* name) {
    if (!name_given(name)) return;
    int32_t index = -1;
    // The index comes from the same search, so the item need not be looked up a second time.
    StillFrameScriptDataItem* item = find(name, &index);
    if (!item) {
        log_script_location();
        log_error("stillframe:del(%s)  -> Object with requested name not found", name);
        return;
    }
    if (item->flags & StillFrameScriptDataItem::kInHandler) {
        log_script(
            "**DELETING IGNORED** Image cannot delete self [%s] inside event handler. Delete method must be in "
            "'release' method.",
            item->name.c_str());
        return;
    }
    remove_at(index);
}

namespace {

// The scroll record lets go of a controller that goes.
void drop_controller(StillFrameScroll& scroll, const StillFrameScriptDataItem* item) {
    if (scroll.controller_x == item) scroll.controller_x = nullptr;
    if (scroll.controller_y == item) scroll.controller_y = nullptr;
    if (scroll.controller_xy == item) scroll.controller_xy = nullptr;
}

}  // namespace

void StillFrameData::remove_at(int32_t index) {
    StillFrameScriptDataItem* item = items_[index];
    // All references are dropped while the item is still allocated; a pointer left in the hover, a
    // link or a scroll record would dangle after the delete below.
    if (hovered_ == item) hovered_ = nullptr;
    detach_children(item);
    // The item may no longer control another item's scroll.
    for (StillFrameScriptDataItem* other : items_) drop_controller(other->scroll, item);
    root_forgets(item);
    delete item;
    // The last entry fills the gap, so list order changes: removing index 1 from A, B, C, D leaves
    // A, D, C. Indices kept from before the call may name another item.
    items_.remove_at(index);
    ++revision_;
}

void StillFrameData::root_forgets(const StillFrameScriptDataItem* item) {
    // The root is not in the list, so the loops in remove_at cannot clear its link and
    // controllers.
    if (root_->link.parent == item) root_->link.clear();
    drop_controller(root_->scroll, item);
}

void StillFrameData::clear() {
    hovered_ = nullptr;
    // Every item is released before any is deleted, so a release that reaches another item still
    // finds it allocated.
    for (StillFrameScriptDataItem* item : items_) item->release();
    for (StillFrameScriptDataItem* item : items_) root_forgets(item);
    // Out of the list before the first goes: nothing a deletion reaches finds a freed item there.
    DynamicArray<StillFrameScriptDataItem*> gone = std::move(items_);
    items_.free();
    ++revision_;
    for (StillFrameScriptDataItem* item : gone) delete item;
    gone.free();
    batches_.clear();
    batches_used_ = 0;
}

void StillFrameData::set_items_aside() {
    hovered_ = nullptr;
    for (StillFrameScriptDataItem* item : items_) {
        // A reference to the item's own field, so setting it to null below clears the pointer in
        // the item, not a local copy.
        Particle*& particle = item->particle.particle;
        StillFramePhysicsBody* body = item->physics.body.get();
        // Recorded before the particle and actor are let go, as neither can be read from the item
        // afterwards. A handle of 0 stands for no particle, and physics counts as enabled only if
        // the body has an actor.
        aside_.push_back({item, particle ? ObjectHandle(particle).value : 0, body && body->actor});
        if (particle && particle->pushed()) particle->pop();
        particle = nullptr;
        if (body) body->remove_actor();
    }
    // Frees only the array; the items now belong to the aside list.
    items_.free();
    ++revision_;
    batches_.clear();
    batches_used_ = 0;
}

void StillFrameData::put_items_back() {
    ObjectRepository* repository = ObjectRepository::instance();
    for (const AsideItem& kept : aside_) {
        StillFrameScriptDataItem* item = kept.item;
        // The kept item wins over one made meanwhile under its name, which is deleted first so the
        // name does not appear twice.
        if (StillFrameScriptDataItem* taken = find(item->name.c_str())) delete_item(taken);
        const ObjectHandle handle(kept.particle_handle);
        // The handle's index is one higher than the repository's: an index value of 5 checks slot
        // 4. The empty test comes first, so slot -1 is not asked for.
        const bool live = repository && !handle.empty() &&
                          repository->is_live(static_cast<int32_t>(handle.index_value()) - 1);
        // The slot may now hold an object of another kind, or a particle that is not a screen one.
        // The item then comes back without a particle.
        auto* particle = live ? dynamic_cast<Particle*>(repository->resolve(handle)) : nullptr;
        if (particle && particle->is_screen()) {
            if (!particle->pushed()) particle->push();
            item->particle.particle = particle;
        }
        items_.append(item);
        ++revision_;
    }
    // Once every item is back: the first enable takes over the read-back
    // still-frame scene, which forgets every listed item's actor.
    for (const AsideItem& kept : aside_)
        if (kept.physics_enabled) kept.item->physics.enable(true);
    // The list owns the items again, so the records are dropped without deleting anything.
    aside_.clear();
}

void StillFrameData::drop_items_aside() {
    // Three separate passes: the root lets go of all the items, then each is released while the
    // others still exist, and only then are they deleted.
    for (const AsideItem& kept : aside_) root_forgets(kept.item);
    for (const AsideItem& kept : aside_) kept.item->release();
    for (const AsideItem& kept : aside_) delete kept.item;
    aside_.clear();
}

bool StillFrameData::allocate_vertex_buffer() {
    if (gpu_ready_) return true;
    const RenderDevice* device = RenderDevice::instance();
    if (!device || !device->has_device()) return false;
    RenderCore* core = RenderCore::instance();
    if (!core || !core->allocate_still_frame_buffer())
        return log_error("Cannot create stillframe vertex buffer");
    // Set only on success, so a call that failed for want of a device or buffer can be repeated.
    gpu_ready_ = true;
    return true;
}

bool StillFrameData::allocate_textures() {
    bool all = true;
    for (StillFrameScriptDataItem* item : items_) {
        // The call stands to the left of the && so that it still runs after an earlier failure;
        // the other way round, one missing texture would stop the rest from loading. An empty list
        // gives true.
        all = item->image.allocate_texture(*item) && all;
        all = item->mask.allocate_texture(*item) && all;
        all = item->particle.mask.allocate_texture(*item, true) && all;
    }
    return all;
}

void StillFrameData::deallocate() {
    for (StillFrameScriptDataItem* item : items_) {
        item->image.release_texture();
        item->mask.release_texture();
        item->particle.mask.release_texture();
    }
    // With the flag cleared, the next allocate_vertex_buffer asks the render core for the buffer
    // again.
    gpu_ready_ = false;
}

bool StillFrameData::detach_children(const StillFrameScriptDataItem* parent) {
    bool detached = false;
    for (StillFrameScriptDataItem* item : items_) {
        // Without the null check, a null parent would match every unlinked item and report a
        // detachment.
        if (!parent || item->link.parent != parent) continue;
        item->link.clear();
        detached = true;
    }
    return detached;
}

StillFrameScriptDataItem* StillFrameData::find_scroll_owner(const StillFrameScriptDataItem* item) const {
    for (StillFrameScriptDataItem* owner : items_) {
        if (owner->scroll.uses_controller(item)) return owner;
    }
    return nullptr;
}

bool StillFrameData::children_bounds(const StillFrameScriptDataItem* parent, float& left, float& top,
                                     float& right, float& bottom) const {
    // The box starts inside out so that the first child sets it. Children at (100, 50) sized 200
    // by 100 and at (250, 40) sized 100 by 20 give left 100, top 40, right 350, bottom 150. The
    // start values also act as limits: left never exceeds 1024 and right is never below 0.
    left = 1024.0f;
    top = 768.0f;
    right = 0.0f;
    bottom = 0.0f;
    bool found = false;
    for (const StillFrameScriptDataItem* item : items_) {
        if (!item->visible() || !parent || item->link.parent != parent) continue;
        left = std::min(left, item->x);
        top = std::min(top, item->y);
        right = std::max(right, item->x + item->width);
        bottom = std::max(bottom, item->y + item->height);
        found = true;
    }
    return found;
}

StillFrameScriptDataItem* StillFrameData::get_child_object(const StillFrameScriptDataItem* parent,
                                                           int32_t n) const {
    if (!parent) {
        log_script_location();
        log_error("getChildObject(): Requested NULL ptr");
        return nullptr;
    }
    int32_t seen = 0;
    for (StillFrameScriptDataItem* item : items_) {
        // The counter advances only for children of this parent, because the tests before it cut
        // the expression short. With n = 2 the first child makes it 1 and the second is returned;
        // zero or a negative n matches nothing and ends in the log.
        if (item->link.parent == parent && n > 0 && ++seen == n) return item;
    }
    log_script_location();
    log_error("[%s]:getChildObject(): Invalid index", parent->name.c_str());
    return nullptr;
}

StillFrameScriptDataItem* StillFrameData::find_text_item(const StillFrameScriptDataItem& item) const {
    Name128 text_name;
    text_name.format("%s_text", item.name.c_str());
    return find(text_name.c_str());
}

int32_t StillFrameData::delete_debug_items() {
    // Gathered first and deleted afterwards, because a deletion moves the last item into the gap
    // and a loop over the live list could skip it.
    std::vector<StillFrameScriptDataItem*> found;
    for (StillFrameScriptDataItem* item : items_) {
        if (std::strncmp(item->name.c_str(), "debug#", 6) == 0) found.push_back(item);
    }
    for (StillFrameScriptDataItem* item : found) delete_item(item);
    return static_cast<int32_t>(found.size());
}

void StillFrameData::raise_trigger_event(bool enter, const char* trigger_actor, const char* other_actor) {
    const std::string& handler = enter ? trigger_enter_handler : trigger_leave_handler;
    if (handler.empty()) return;
    ScriptSystem* scripts = ScriptSystem::instance();
    if (!scripts) return;
    ScriptEvent call;
    // Null actor names become empty strings, so the handler gets two text arguments either way.
    call.init3(handler.c_str(), trigger_actor ? trigger_actor : "", other_actor ? other_actor : "");
    scripts->engine().run_now(enter ? "SF onTriggerEnter" : "SF onTriggerLeave", call);
    call.release();
}
