/*
 * Keeps a scene's lists of shadow casters and receivers, hands the casters' items rectangles of
 * the shadow atlas, and feeds the current shadow frame with boxes to fit and draw. Casters stay
 * sorted by the masked part of their handles, which lookup and insertion rely on. Slot assignment
 * ranks the enabled casters by distance from the view and deals out the slots in that order.
 * Rendering first gathers a fresh record and fits the splits, then draws them through the
 * installed caster source. Loading empties both lists and rebuilds them through the same add
 * methods that refuse duplicates; slots are not part of the saved data.
 */
#include "core/scene/shadow_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "core/render/shadow/shadow_frame.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"

namespace {

// The first caster whose key is not below the handle's.
int32_t lower_bound(const DynamicArray<ShadowCaster>& casters, uint32_t key) {
    // Correct only while the list is sorted by masked key. The result is count() when all keys are
    // smaller, so callers must check it before indexing.
    int32_t low = 0;
    int32_t high = casters.count();
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if ((static_cast<uint32_t>(casters[mid].handle) & ShadowManager::kHandleKeyMask) < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Copies each box it visits into the record: a caster's, or a receiver's.
class RecordBoxes : public ShadowBoxVisitor {
public:
    RecordBoxes(ShadowFrameRecord& record, bool caster) : record_(record), caster_(caster) {}

    void box(const Vector3 (&corners)[8]) override {
        ShadowBox box;
        for (int32_t i = 0; i < 8; ++i) box.corners[i] = corners[i];
        // A caster box goes through the record's add_caster_box, so the record must have had
        // add_caster called for its caster first; receiver boxes form one plain list.
        const bool kept = caster_ ? record_.add_caster_box(box) : record_.receiver_boxes.append(box);
        // One refused box keeps this false for good, so a single check after the whole visit is
        // enough.
        ok = ok && kept;
    }

    bool ok = true;

private:
    ShadowFrameRecord& record_;
    bool caster_;
};

// Draws the scene's casters into a split through the installed source.
class SourceSplitDrawing : public ShadowSplitDrawing {
public:
    SourceSplitDrawing(ShadowCasterSource* source, Scene& scene) : source_(source), scene_(scene) {}
    bool draw_split(TextureRef& atlas, int32_t split) override {
        // Without an installed source the split counts as not drawn.
        return source_ && source_->render_split(scene_, atlas, split);
    }

private:
    ShadowCasterSource* source_;
    Scene& scene_;
};

}  // namespace

ShadowManager::ShadowManager(Scene& scene) : scene_(scene) {
    const ShadowSettings& settings = scene_settings().shadow;
    // The sizes are worked out here from the settings and the device limits, and handed over only
    // if a render core already exists.
    if (RenderCore* core = RenderCore::instance())
        core->set_shadow_target_size(
            split_texture_side(settings.shadow_texture_max_width, "shadow_texture_max_width",
                               largest_split_side(false)),
            split_texture_side(settings.shadow_texture_max_height, "shadow_texture_max_height",
                               largest_split_side(true)));
}

// Turns a configured limit into a usable side for one split. The configured minimum has the last
// word: with a limit of 256, a minimum of 512 and room for 2048, the result is 512.
int32_t ShadowManager::split_texture_side(int32_t limit, const char* key, int32_t largest) {
    int32_t side = limit;
    if (side < 1) {
        log_error("Shadow: [shadow] %s %i is not a texture size, %i taken", key, side, kDefaultTextureSide);
        side = kDefaultTextureSide;
    }
    // Keeps the range given to clamp_setting valid even when the device share comes out as 0.
    largest = std::clamp(largest, 1, kMaxShadowSettingSide);
    clamp_setting("shadow", key, side, 1, largest);
    int32_t smallest = scene_settings().shadow.shadow_texture_min_size;
    // The minimum is cut to the device's share first; otherwise the final max could return a side
    // larger than the texture allows.
    if (smallest > largest) clamp_setting("shadow", "shadow_texture_min_size", smallest, 1, largest);
    return std::max(side, smallest);
}

// The splits share one atlas texture, so each gets the device's largest side divided by the number
// of columns, or of rows when `down` is set.
int32_t ShadowManager::largest_split_side(bool down) {
    const int32_t splits = down ? kShadowAtlasRows : kShadowAtlasColumns;
    // Stands when there is no device or it reports 0; split_texture_side then applies its own
    // upper bound.
    int64_t largest = std::numeric_limits<int32_t>::max();
    if (platform::GfxDevice* device = current_gfx_device()) {
        platform::DeviceCaps caps;
        device->get_device_caps(caps);
        const uint32_t side = down ? caps.max_texture_height : caps.max_texture_width;
        if (side > 0) largest = side;
    }
    return static_cast<int32_t>(largest / splits);
}

// Cuts one split's area into square slots, row by row from the origin. A 100x50 area with side 32
// gives 3 columns and 1 row; the strips left over at the right and bottom belong to no slot.
bool ShadowManager::lay_out_slots(int32_t width, int32_t height) {
    clear_slots();
    if (width < 1 || height < 1)
        return log_error("Shadow: Can't lay out shadow slots in a %ix%i texture", width, height);
    int32_t side = scene_settings().shadow.shadow_texture_min_item;
    if (side < 1) {
        log_error("Shadow: [shadow] shadow_texture_min_item %i is not a size, %i taken", side,
                  kDefaultItemSide);
        side = kDefaultItemSide;
    }
    // A slot may not exceed the shorter side of the area. The side is then doubled until the grid
    // holds no more than kMaxSlots, with the product taken in 64 bits because two large int32
    // factors could overflow.
    side = std::min(side, std::min(width, height));
    while (static_cast<int64_t>(width / side) * (height / side) > kMaxSlots) side *= 2;
    const int32_t columns = width / side;
    const int32_t rows = height / side;
    if (!slots.reserve(columns * rows))
        return log_error("Shadow: Can't allocate %i shadow slots", columns * rows);
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            ShadowSlot slot;
            slot.x = column * side;
            slot.y = row * side;
            // The region holds left, top, right and bottom, with the last two one past the slot's
            // final texel.
            slot.region[0] = slot.x;
            slot.region[1] = slot.y;
            slot.region[2] = slot.x + side;
            slot.region[3] = slot.y + side;
            slots.append(slot);
        }
    }
    // Recorded only after the grid is built; assign_slots compares the atlas share with these to
    // decide whether a new layout is needed.
    layout_width = width;
    layout_height = height;
    return true;
}

void ShadowManager::set_light(Light* light) {
    shadow_light = light;
    // The handle is kept beside the pointer so that light() can tell whether the object still
    // exists.
    shadow_light_handle = ObjectHandle(light);
}

Light* ShadowManager::light() const {
    // Only a live object is looked at: the pointer alone may outlive its light.
    if (!shadow_light) return nullptr;
    // The stored pointer is only compared, never followed. The light is returned only when the
    // handle still leads to a light at that same address.
    Light* live = as_light(object_from_handle(shadow_light_handle));
    return live == shadow_light ? live : nullptr;
}

// Returns the position of the exact handle, or -1. Sharing the masked key is not enough: a handle
// that differs only in the bits outside the mask is not found.
int32_t ShadowManager::find_caster(int32_t handle) const {
    const uint32_t key = static_cast<uint32_t>(handle) & kHandleKeyMask;
    for (int32_t i = lower_bound(casters, key); i < casters.count(); ++i) {
        if ((static_cast<uint32_t>(casters[i].handle) & kHandleKeyMask) != key) break;
        if (casters[i].handle == handle) return i;
    }
    return -1;
}

bool ShadowManager::add_caster(int32_t handle) {
    const uint32_t key = static_cast<uint32_t>(handle) & kHandleKeyMask;
    const int32_t at = lower_bound(casters, key);
    // Handles that share an object index name one object; a second one would
    // also sort ambiguously and swap places on every save and load.
    if (at < casters.count() && (static_cast<uint32_t>(casters[at].handle) & kHandleKeyMask) == key) {
        GameObject* object = object_from_handle(static_cast<uint32_t>(handle));
        log_error("Shadow: Can't add shadow caster object [%s] to scene [%s]: Already registered",
                  object ? object->get_name() : "null", scene_.get_name());
        return false;
    }
    // Inserting at the lower bound keeps the list sorted, but moves later casters up by one, so
    // caster indices held from before no longer fit.
    ShadowCaster caster;
    caster.handle = handle;
    return casters.insert_at(at, std::move(caster));
}

bool ShadowManager::remove_caster(int32_t handle) {
    const int32_t at = find_caster(handle);
    if (at < 0) return false;
    // Order has to survive the removal, since the binary search depends on it.
    casters.remove_ordered(at);
    return true;
}

// Compares whole handles, unlike add_caster, which compares only the masked key. The list is
// unsorted, hence the plain scan.
bool ShadowManager::add_receiver(int32_t handle) {
    for (int32_t listed : receivers) {
        if (listed != handle) continue;
        GameObject* object = object_from_handle(static_cast<uint32_t>(handle));
        log_error("Shadow: Can't add shadow receiver object [%s] to scene [%s]: Already registered",
                  object ? object->get_name() : "null", scene_.get_name());
        return false;
    }
    return receivers.append(handle);
}

bool ShadowManager::remove_receiver(int32_t handle) {
    for (int32_t i = 0; i < receivers.count(); ++i) {
        if (receivers[i] != handle) continue;
        receivers.remove_at(i);
        return true;
    }
    // A missing receiver is logged here, whereas remove_caster just returns false.
    log_error("Can't delete shadow receive [%08X]", static_cast<uint32_t>(handle));
    return false;
}

// Deals the slots out afresh, nearest casters first. Without an atlas target it returns early and
// the items keep what they had.
void ShadowManager::assign_slots() {
    const TextureRef* target = shadow_atlas_target();
    if (!target) return;
    // The slots tile one split's share of the atlas.
    const DXTextureHandler& texture = *target->handler;
    const int32_t width = texture.width / kShadowAtlasColumns;
    const int32_t height = texture.height / kShadowAtlasRows;
    if (width != layout_width || height != layout_height) lay_out_slots(width, height);
    ShadowCasterSource* source = ShadowCasterSource::instance();
    const RenderView view = current_render_view();
    const ShadowSettings& settings = scene_settings().shadow;
    // Both limits must be positive, or size plays no part in the ranking.
    const bool by_size = settings.shadow_min_item_size1 > 0.0f && settings.shadow_min_item_size2 > 0.0f;

    // The enabled casters, nearest first; a key equal to placed ones goes before them.
    struct Ordered {
        int32_t caster;
        float key;
    };
    DynamicArray<Ordered> order;
    if (!order.reserve(casters.count())) return;
    for (int32_t k = 0; k < casters.count(); ++k) {
        ShadowCaster& caster = casters[k];
        ShadowCasterState state;
        // A caster the source gives no state for, or any caster when there is no source, is
        // disabled and left out of the ranking. Its items are not touched, so they may still carry
        // an earlier slot number.
        caster.enabled = source && source->caster_state(caster.handle, state) ? 1 : 0;
        if (!caster.enabled) continue;
        const Vector3 offset = vec3_sub(state.position, view.pose.position);
        float key = std::sqrt(vec3_dot(offset, offset));
        if (by_size) {
            // The limits are compared with a squared diagonal: a limit of 4 catches diagonals
            // shorter than 2. The two tests are independent, so a caster below both limits gets
            // both additions.
            if (state.diagonal_squared < settings.shadow_min_item_size1) key += kSmallKey1;
            if (state.diagonal_squared < settings.shadow_min_item_size2) key += kSmallKey2;
        }
        // Finds the first place whose key is not below the new one. With keys 2, 5, 5 placed,
        // another 5 goes to index 1, ahead of its equals.
        int32_t low = 0;
        int32_t high = order.count();
        while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (order[mid].key < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        order.insert_at(low, Ordered{k, key});
    }
    for (ShadowSlot& slot : slots) slot.used = 0;

    // Moves only forward, as slots were all freed just above and none is given back during the
    // pass.
    int32_t next_free = 0;
    for (const Ordered& entry : order) {
        for (ShadowItem& item : casters[entry.caster].items) {
            while (next_free < slots.count() && slots[next_free].used) ++next_free;
            if (next_free >= slots.count()) {
                // Slots have run out, and -1 marks the item as having none. With 9 slots and two
                // casters of 6 and 5 items, the nearer takes slots 0 to 5, the other's first three
                // items take 6 to 8, and its last two get -1.
                item.slot = -1;
                item.x = 0;
                item.y = 0;
                continue;
            }
            ShadowSlot& slot = slots[next_free];
            slot.used = 1;
            item.slot = next_free;
            item.x = slot.x;
            item.y = slot.y;
            for (int32_t i = 0; i < 4; ++i) item.region[i] = slot.region[i];
        }
    }
}

// Collects the light's axes, the extra offset and the boxes for one fit. False means that
// something could not be stored and the record is incomplete.
bool ShadowManager::fill_frame_record(ShadowFrameRecord& record) const {
    if (const Light* shadow = light()) {
        record.has_light = true;
        record.light_axes[0] = shadow->world.x_axis;
        record.light_axes[1] = shadow->world.y_axis;
        record.light_axes[2] = shadow->world.z_axis;
    }
    record.extra_offset = scene_settings().shadow.shadow_extra_offset;
    ShadowCasterSource* source = ShadowCasterSource::instance();
    RecordBoxes caster_boxes(record, true);
    RecordBoxes receiver_boxes(record, false);
    if (!record.caster_box_ends.reserve(casters.count())) return false;
    for (const ShadowCaster& caster : casters) {
        // Called for each registered caster, even a disabled one or one without a source, so that
        // the record's casters follow the order of the list.
        if (!record.add_caster()) return false;
        if (source) source->visit_caster_boxes(caster.handle, caster_boxes);
    }
    if (source) {
        ShadowCasterState state;
        // Receiver boxes come from the scene's models, not from the `receivers` list. The state is
        // fetched only to learn whether the source knows the model; its values are not used.
        for (const ObjectHandle handle : scene_.models) {
            const int32_t value = static_cast<int32_t>(handle.value);
            if (source->caster_state(value, state)) source->visit_caster_boxes(value, receiver_boxes);
        }
    }
    return caster_boxes.ok && receiver_boxes.ok;
}

void ShadowManager::fit_splits(const RenderView& view) {
    ShadowFrame* frame = current_shadow_frame();
    if (!frame) return;
    ShadowFrameRecord record;
    if (!fill_frame_record(record)) {
        log_error("Shadow: Can't gather the shadow casters of scene [%s]", scene_.get_name());
        // A partial record is never fitted; the frame's casters are cleared instead.
        frame->clear_casters();
        return;
    }
    frame->fit(record, view);
}

void ShadowManager::render(const RenderView& view) {
    // Fitting comes first because the atlas is drawn from the splits it sets up.
    fit_splits(view);
    ShadowFrame* frame = current_shadow_frame();
    if (!frame) return;
    SourceSplitDrawing drawing(ShadowCasterSource::instance(), scene_);
    frame->render_atlas(drawing);
}

// `k` is a position in `casters`, so the answer matches only while the list is unchanged since the
// last fit. Without a shadow frame a valid caster counts as visible.
bool ShadowManager::caster_visible(int32_t k) const {
    if (k < 0 || k >= casters.count()) return false;
    const ShadowFrame* frame = current_shadow_frame();
    return !frame || frame->caster_visible(k);
}

// Same index rule as caster_visible: out of range gives false, no shadow frame gives true.
bool ShadowManager::caster_in_current_split(int32_t k) const {
    if (k < 0 || k >= casters.count()) return false;
    const ShadowFrame* frame = current_shadow_frame();
    return !frame || frame->caster_in_current_split(k);
}

// ---- The scene record's part

namespace {

// Item fields in record order; the fourth link word stays behind.
int32_t save_item(DataStream& stream, const ShadowItem& item) {
    // The order and widths here must match load_item, or what follows in the stream is read from
    // the wrong place.
    int32_t total = 0;
    for (const Vector3& vector : item.vectors)
        if (!add_count(total, stream.write(&vector, static_cast<int32_t>(sizeof(vector))))) return total;
    for (uint32_t value : item.values)
        if (!add_count(total, write_value(stream, value))) return total;
    for (int32_t i = 0; i < 3; ++i)
        if (!add_count(total, write_value(stream, item.link.words[i]))) return total;
    for (double value : item.link.range)
        if (!add_count(total, write_value(stream, value))) return total;
    return total;
}

int32_t load_item(DataStream& stream, ShadowItem& item) {
    int32_t total = 0;
    for (Vector3& vector : item.vectors) {
        float parts[3] = {};
        for (float& part : parts)
            if (!add_count(total, read_value(stream, part))) return total;
        vector = Vector3{parts[0], parts[1], parts[2]};
    }
    for (uint32_t& value : item.values)
        if (!add_count(total, read_value(stream, value))) return total;
    for (int32_t i = 0; i < 3; ++i)
        if (!add_count(total, read_value(stream, item.link.words[i]))) return total;
    // Both stored range values are read and dropped, which keeps the stream at the right position
    // for the next item.
    double stored = 0;
    for (int32_t i = 0; i < 2; ++i)
        if (!add_count(total, read_value(stream, stored))) return total;
    // The range starts again from the defaults whatever was stored.
    item.link.range[0] = 0.0;
    // Widened from float, so the value is slightly above the double 0.1 and does not compare equal
    // to it.
    item.link.range[1] = static_cast<double>(0.1f);
    item.x = 0;
    item.y = 0;
    // An item starts without a slot until assign_slots gives it one.
    item.slot = -1;
    return total;
}

// A count read from the record, refused (logged) when more entries of the
// smallest size than the stream still holds are claimed.
bool shadow_count_fits(DataStream& stream, uint32_t count, int32_t smallest, const char* what,
                       const Scene& scene) {
    // Dividing what remains avoids the overflow that multiplying the count could cause. With 20
    // bytes left and entries of at least 8, a count of 2 passes and 3 is refused.
    if (count <= static_cast<uint32_t>(stream.remaining() / smallest)) return true;
    return log_error("Shadow: Can't read %u %s of scene [%s]: record too short", count, what,
                     scene.get_name());
}

}  // namespace

// Writes the caster count, then each handle with its item count and items, then the receiver count
// and handles. Enabled flags and slots are left out.
int32_t ShadowManager::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(casters.count())))) return total;
    for (const ShadowCaster& caster : casters) {
        if (!add_count(total, write_value(stream, caster.handle)) ||
            !add_count(total, write_value(stream, static_cast<uint32_t>(caster.items.count()))))
            return total;
        for (const ShadowItem& item : caster.items)
            if (!add_count(total, save_item(stream, item))) return total;
    }
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(receivers.count())))) return total;
    for (int32_t receiver : receivers)
        if (!add_count(total, write_value(stream, receiver))) return total;
    return total;
}

int32_t ShadowManager::load(DataStream& stream) {
    // Needed before reading, since add_caster and add_receiver refuse handles that are already
    // listed.
    clear();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // A caster is at least its handle and its item count.
    if (!shadow_count_fits(stream, count, 8, "shadow casters", scene_)) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t handle = 0;
        uint32_t items = 0;
        if (!add_count(total, read_value(stream, handle)) || !add_count(total, read_value(stream, items)))
            return total;
        // Checked before the reserve below, so a damaged count cannot ask for far more memory than
        // the record could fill.
        if (!shadow_count_fits(stream, items, ShadowItem::kSavedSize, "shadow items", scene_)) return -1;
        // A caster listed twice is refused (logged) by the list itself.
        if (!add_caster(handle)) return -1;
        // Looked up again because the sorted insert may have put it anywhere in the list. The
        // reference is used only until the next add_caster, which may move the entries.
        ShadowCaster& caster = casters[find_caster(handle)];
        if (!caster.items.reserve(static_cast<int32_t>(items))) return -1;
        for (uint32_t k = 0; k < items; ++k) {
            ShadowItem item;
            if (!add_count(total, load_item(stream, item))) return total;
            caster.items.append(item);
        }
    }
    if (!add_count(total, read_value(stream, count))) return total;
    if (!shadow_count_fits(stream, count, 4, "shadow receivers", scene_)) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t handle = 0;
        if (!add_count(total, read_value(stream, handle))) return total;
        // A duplicate receiver ends the load with -1, as a duplicate caster does; entries added
        // before that stay in the lists.
        if (!add_receiver(handle)) return -1;
    }
    return total;
}
