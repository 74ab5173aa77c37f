/*
 * Builds, resets, steps and tears down one overlay item, and computes the matrix that places it on
 * the virtual screen. The constructor names the item and applies the defaults; the destructor
 * first tells the watches, then releases what the parts hold. The frame step hands a copy of the
 * geometry to the link, the effects and the particle, then writes it back before the physics
 * body's second sync. Steps that can run script handlers report a deleted item, and the frame step
 * then returns without touching a member. The updated bit is raised last and, while set, makes
 * further steps return at once.
 */
#include "core/stillframe/still_frame_script_data_item.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"

namespace {

// The number behind an unnamed item's name: unique while the run lasts.
uint32_t next_auto_number() {
    static uint32_t counter = 0;
    return ++counter;
}

}  // namespace

StillFrameScriptDataItem::StillFrameScriptDataItem(const char* item_name) {
    // This also zeroes the flag word, so it must precede reset, which only raises kVisible;
    // swapped, a new item would start hidden.
    init_base(item_name);
    reset();
}

StillFrameScriptDataItem::~StillFrameScriptDataItem() {
    // Done first, because a run_handler further up the stack still holds its watch: with a null
    // item it returns false, and the watch's destructor does not write into the freed item.
    for (StillFrameItemWatch* watch = watches_; watch; watch = watch->outer_) watch->item_ = nullptr;
    if (flags & kInHandler)
        log_script_error(
            "Image [%s] cannot delete self inside event handler. Delete method must be in 'release' method.",
            name.c_str());
    release();
    events.clear();
    mask.slot.texture.release(false);
    image.slot.texture.release(false);
}

void StillFrameScriptDataItem::init_base(const char* item_name) {
    flags = 0;
    if (item_name) {
        name.assign(item_name);
    } else {
        // The counter is raised before use, so the first unnamed item is "$auto0x00000001".
        name.format("$auto0x%08X", next_auto_number());
    }
}

// Name, handlers, style name and physics link are not set here, and the flags other than kVisible
// keep their values.
void StillFrameScriptDataItem::reset() {
    x = y = 0.0f;
    rx = ry = 0.0f;
    width = height = 64.0f;
    angle = 0.0f;
    link.clear();
    image.reset();
    mask.reset();
    text.reset();
    reset_shadow();
    particle.clear();
    scroll.clear_references();
    effects.reset();
    clear_user_values();
    flags |= kVisible;
    color = {0.5f, 0.5f, 0.5f, 1.0f};
    order = 0;
}

void StillFrameScriptDataItem::release() {
    link.clear();
    image.release_texture();
    mask.release_texture();
    text.clear_elements();
    reset_shadow();
    particle.release();
    scroll.clear_references();
    effects.reset();
    clear_user_values();
    physics.destroy_body();
}

void StillFrameScriptDataItem::clear_user_values() {
    tag = 0;
    state = 0;
    number = 0.0f;
    word.clear();
}

void StillFrameScriptDataItem::reset_shadow() {
    shadow_color = {0.0f, 0.0f, 0.0f, 0.0f};
    shadow_dx = shadow_dy = 1.0f;
    shadow_dw = shadow_dh = 0.0f;
}

bool StillFrameScriptDataItem::update(const CurrentTime& time, StillFrameData& frames) {
    if (flags & kUpdated) return true;
    if ((image.slot.kind & StillFrameTextureSlot::kSkipWhileHidden) && !visible()) return true;
    // Nothing has been added to the pending times yet, so a call that stops here can be repeated
    // without counting the delta twice.
    if (!link.parent_ready()) return false;
    if (physics.body) physics.body->sync(*this, true);
    // The video's end, the scroll events and the effects' completions run
    // handlers: an item they delete is done with.
    if (!image.check_video_end(*this, frames)) return true;

    StillFrameGeometry working{x, y, width, height, angle};
    if (!link.resolve(working.x, working.y)) return false;
    if (scroll.has_controllers() && !scroll.update(time)) return true;
    image.pending_time += time.game.delta;
    mask.pending_time += time.game.delta;
    effects.update(time, working);
    particle.update(time, working);

    // Written back before finish_done, so completion handlers see this frame's geometry and what
    // they set is not overwritten.
    x = working.x;
    y = working.y;
    width = working.width;
    height = working.height;
    angle = working.angle;
    if (physics.body) physics.body->sync(*this, false);
    if (!effects.finish_done()) return true;
    flags |= kUpdated;
    return true;
}

bool StillFrameScriptDataItem::run_handler(const char* type_name, S_EVENT event) {
    StillFrameItemWatch watch(*this);
    const bool nested = (flags & kInHandler) != 0;
    set_flag(kInHandler, true);
    events.fire_event(type_name, this, event);
    if (watch.deleted()) return false;
    set_flag(kInHandler, nested);
    return true;
}

void StillFrameScriptDataItem::build_transform(Matrix4x3& out, const StillFrameScriptDataItem& item,
                                               float extra_x, float extra_y, float width, float height) {
    const float w = width < 0.0f ? item.width : width;
    const float h = height < 0.0f ? item.height : height;
    const float radians = item.angle * 3.14159265358979f / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // Rows of the rotation with the 4:3 correction of the virtual screen.
    const float r00 = c;
    // At 90 degrees a width of 60 spans 60 / 0.75 = 80 vertically, and a height of 80 spans 80 *
    // 0.75 = 60 horizontally.
    const float r01 = s / 0.75f;
    const float r10 = -s * 0.75f;
    const float r11 = c;
    // Scale, then about (rx, ry), then to the item's centre.
    out.x_axis = {w * r00, w * r01, 0.0f};
    out.y_axis = {h * r10, h * r11, 0.0f};
    out.z_axis = {0.0f, 0.0f, 1.0f};
    const float px = -item.rx;
    const float py = -item.ry;
    // With no origin or extra offset, x 10 and width 64 put the centre at 42.
    out.position = {px * r00 + py * r10 + item.rx + item.x + w * 0.5f + extra_x,
                    px * r01 + py * r11 + item.ry + item.y + h * 0.5f + extra_y, 0.0f};
}

int32_t truncate_to_int(float value) {
    // NaN and out-of-range values go first, since casting them is undefined; 2147483647.0f is
    // really 2147483648, hence >=.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t offset_order(int32_t order, int32_t step) {
    // Added in 64 bits so that INT32_MIN moved by -1 stays INT32_MIN instead of overflowing.
    const int64_t moved = static_cast<int64_t>(order) + step;
    return static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
}

void StillFrameScriptDataItem::place_companion(const StillFrameScriptDataItem* item,
                                               StillFramePlacement& placement) {
    if (!item) return;
    placement.x = item->x;
    placement.y = item->y;
    placement.width = item->width;
    placement.height = item->height;
    if (StillFrameScriptDataItem* companion = placement.companion) {
        companion->order = offset_order(item->order, -1);
        companion->particle.particle_order = offset_order(item->particle.particle_order, -1);
    }
}

void StillFrameScriptDataItem::set_scroll_x(float value) {
    // 0.25 is stored as -0.25, and 2 as -1.
    scroll.position_x = -std::clamp(value, 0.0f, 1.0f);
}

void StillFrameScriptDataItem::set_scroll_y(float value) {
    scroll.position_y = -std::clamp(value, 0.0f, 1.0f);
}
