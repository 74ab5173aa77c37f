#include "core/render/frame/draw_list.h"

#include <cmath>

#include "core/foundation/logger.h"
#include "core/render/frame/object_context.h"

namespace {

// Sort values closer than a ten-thousandth count as equal.
bool same_sort_value(float a, float b) {
    return std::fabs((a - b) * 10000.0f) < 1.0f;
}

// The place for a new entry of that sort value: before an equal one, else
// where it keeps the order.
int32_t entry_place(const DynamicArray<DrawEntry>& entries, float sort_value) {
    int32_t low = 0;
    int32_t high = entries.count();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const float other = entries[middle].sort_value;
        if (same_sort_value(sort_value, other)) return middle;
        if (sort_value < other) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The bucket of the key, or -1 with place set to where it belongs.
int32_t find_bucket(const DynamicArray<DrawBucket>& buckets, int32_t key, int32_t* place) {
    int32_t low = 0;
    int32_t high = buckets.count();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const int32_t other = buckets[middle].key;
        if (other == key) return middle;
        if (key < other) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (place) *place = low;
    return -1;
}

}  // namespace

bool DrawList::post(int32_t key, const DrawEntry& entry) {
    int32_t place = 0;
    int32_t index = find_bucket(buckets_, key, &place);
    if (index < 0) {
        DrawBucket bucket{key, {}};
        if (!buckets_.insert_at(place, std::move(bucket))) return log_error("Can't add draw bucket %i", key);
        index = place;
    }
    DynamicArray<DrawEntry>& entries = buckets_[index].entries;
    if (!entries.insert_at(entry_place(entries, entry.sort_value), entry)) {
        return log_error("Can't add draw entry to bucket %i", key);
    }
    return true;
}

void DrawList::empty_buckets() {
    for (DrawBucket& bucket : buckets_) {
        // The room stays for the next frame's entries.
        while (!bucket.entries.empty()) bucket.entries.remove_at(bucket.entries.count() - 1);
    }
}

void DrawList::draw(int32_t step) const {
    for (const DrawBucket& bucket : buckets_) {
        const DynamicArray<DrawEntry>& entries = bucket.entries;
        const int32_t count = entries.count();
        int32_t index = step > 0 ? 0 : count - 1;
        while (index >= 0 && index < count) {
            const RenderObjectLink* link = entries[index].link;
            ObjectContext* context = link ? link->context() : nullptr;
            if (!context) {
                index += step;
                continue;
            }
            const int32_t next = context->draw(entries, index, step);
            // A context that does not move on would hold the frame for ever.
            if ((step > 0 && next <= index) || (step < 0 && next >= index)) break;
            index = next;
        }
    }
}

void DrawList::free() {
    buckets_.free();
}

const DrawBucket* DrawList::find(int32_t key) const {
    const int32_t index = find_bucket(buckets_, key, nullptr);
    return index < 0 ? nullptr : &buckets_[index];
}
