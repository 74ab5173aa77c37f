#include "core/render/frame/draw_list.h"

#include <cmath>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/render/frame/object_context.h"

namespace {

// Sort values closer than a ten-thousandth count as equal.
bool same_sort_value(float a, float b) {
    return std::fabs((a - b) * 10000.0f) < 1.0f;
}

// The place for a new entry of that sort value: before an equal one (equal
// set), else where it keeps the order.
int32_t entry_place(const DynamicArray<DrawEntry>& entries, float sort_value, bool* equal = nullptr) {
    int32_t low = 0;
    int32_t high = entries.count();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const float other = entries[middle].sort_value;
        if (same_sort_value(sort_value, other)) {
            if (equal) *equal = true;
            return middle;
        }
        if (sort_value < other) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// Room for count entries, grown by doubling as one insertion after another would.
bool reserve_entries(DynamicArray<DrawEntry>& entries, int32_t count) {
    if (count <= entries.capacity()) return true;
    int64_t capacity = entries.capacity() > 0 ? entries.capacity() : 1;
    while (capacity < count) capacity *= 2;
    return capacity <= INT32_MAX && entries.reserve(static_cast<int32_t>(capacity));
}

// A sequence of indices kept around a gap where the last one went in: an
// insertion next to the previous one moves few of them.
class OrderBuffer {
public:
    OrderBuffer(int32_t* slots, int32_t capacity) : slots_(slots), gap_end_(capacity), capacity_(capacity) {}

    int32_t size() const { return capacity_ - (gap_end_ - gap_begin_); }
    int32_t operator[](int32_t i) const {
        return i < gap_begin_ ? slots_[i] : slots_[i + gap_end_ - gap_begin_];
    }

    // Inserts at a place from 0 to size; room for it is the caller's care.
    void insert(int32_t at, int32_t value) {
        if (at < gap_begin_) {
            const int32_t moved = gap_begin_ - at;
            gap_end_ -= moved;
            std::memmove(slots_ + gap_end_, slots_ + at, static_cast<size_t>(moved) * sizeof(int32_t));
            gap_begin_ = at;
        } else if (at > gap_begin_) {
            const int32_t moved = at - gap_begin_;
            std::memmove(slots_ + gap_begin_, slots_ + gap_end_,
                         static_cast<size_t>(moved) * sizeof(int32_t));
            gap_begin_ = at;
            gap_end_ += moved;
        }
        slots_[gap_begin_++] = value;
    }

private:
    int32_t* slots_;
    int32_t gap_begin_ = 0;
    int32_t gap_end_;
    int32_t capacity_;
};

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

int32_t DrawList::bucket_index(int32_t key) {
    int32_t place = 0;
    const int32_t index = find_bucket(buckets_, key, &place);
    if (index >= 0) return index;
    DrawBucket bucket{key, {}};
    if (!buckets_.insert_at(place, std::move(bucket))) {
        log_error("Can't add draw bucket %i", key);
        return -1;
    }
    return place;
}

bool DrawList::post(int32_t key, const DrawEntry& entry) {
    const int32_t index = bucket_index(key);
    if (index < 0) return false;
    DynamicArray<DrawEntry>& entries = buckets_[index].entries;
    if (!entries.insert_at(entry_place(entries, entry.sort_value), entry)) {
        return log_error("Can't add draw entry to bucket %i", key);
    }
    return true;
}

bool DrawList::post_run(int32_t key, const DrawEntry* run, int32_t count) {
    if (count <= 0) return true;
    const float value = run[0].sort_value;
    bool one_value = count > 1;
    for (int32_t i = 1; i < count && one_value; ++i) one_value = run[i].sort_value == value;
    const int32_t index = one_value ? bucket_index(key) : -1;
    if (index < 0 || !reserve_entries(buckets_[index].entries, buckets_[index].entries.count() + count)) {
        // One by one; the first has failed already when its bucket could not be made.
        const int32_t from = one_value && index < 0 ? 1 : 0;
        bool posted = from == 0;
        for (int32_t i = from; i < count; ++i) posted = post(key, run[i]) && posted;
        return posted;
    }
    DynamicArray<DrawEntry>& entries = buckets_[index].entries;
    const int32_t old_count = entries.count();

    // Each entry of the run is equal to the others, so it lands in or next to
    // the block of the entries placed before it. The block also takes in the
    // bucket's entries equal to the value around the first place; its order
    // is kept as indices: i >= 0 the run's entry i, ~t the t-th of those.
    bool equal = false;
    const int32_t first = entry_place(entries, value, &equal);
    int32_t start = first;
    int32_t end = first;
    if (equal) {
        while (start > 0 && same_sort_value(value, entries[start - 1].sort_value)) --start;
        end = first + 1;
        while (end < old_count && same_sort_value(value, entries[end].sort_value)) ++end;
    }
    const int32_t neighbours = end - start;
    if (static_cast<int32_t>(run_order_.size()) < neighbours + count) run_order_.resize(neighbours + count);
    OrderBuffer order(run_order_.data(), neighbours + count);
    for (int32_t t = 0; t < neighbours; ++t) order.insert(t, ~t);
    order.insert(first - start, 0);

    // The search each later entry would make, over the bucket as it would be.
    int32_t placed = 1;
    for (; placed < count; ++placed) {
        int32_t low = 0;
        int32_t high = old_count + placed;
        int32_t at = -1;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (middle >= start && middle < start + order.size()) {
                at = middle;
                break;
            }
            const float other = entries[middle < start ? middle : middle - placed].sort_value;
            if (same_sort_value(value, other)) {
                at = middle;
                break;
            }
            if (value < other) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        if (at < 0) at = low;
        // Away from the block: the rest goes one by one once the block is in.
        if (at < start || at > start + order.size()) break;
        order.insert(at - start, placed);
    }

    if (static_cast<int32_t>(run_neighbours_.size()) < neighbours) run_neighbours_.resize(neighbours);
    if (neighbours > 0) {
        std::memcpy(static_cast<void*>(run_neighbours_.data()), static_cast<const void*>(&entries[start]),
                    static_cast<size_t>(neighbours) * sizeof(DrawEntry));
    }
    entries.resize_exact(old_count + placed);
    DrawEntry* data = entries.data();
    std::memmove(static_cast<void*>(data + end + placed), static_cast<const void*>(data + end),
                 static_cast<size_t>(old_count - end) * sizeof(DrawEntry));
    for (int32_t t = 0; t < order.size(); ++t) {
        const int32_t which = order[t];
        data[start + t] = which >= 0 ? run[which] : run_neighbours_[~which];
    }

    bool posted = true;
    for (int32_t i = placed; i < count; ++i) posted = post(key, run[i]) && posted;
    return posted;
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
    std::vector<int32_t>().swap(run_order_);
    std::vector<DrawEntry>().swap(run_neighbours_);
}

const DrawBucket* DrawList::find(int32_t key) const {
    const int32_t index = find_bucket(buckets_, key, nullptr);
    return index < 0 ? nullptr : &buckets_[index];
}
