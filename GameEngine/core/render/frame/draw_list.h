#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/foundation/dynamic_array.h"

class RenderObjectLink;

// One posted draw: whose, which instance, which pass, and the posting
// context's own words, of which the registry reads only the sort value.
struct DrawEntry {
    RenderObjectLink* link;
    int32_t instance;
    int32_t pass;
    uint32_t word_a;
    // Normally the instance's distance from the camera; 0 for scenes.
    float sort_value;
    uint32_t word_b;
    uint32_t word_c;
};

// The entries of one key, in ascending sort value.
struct DrawBucket {
    int32_t key;
    DynamicArray<DrawEntry> entries;
};

template <>
struct is_byte_movable<DrawBucket> : std::true_type {};

// Buckets in ascending key order, at most one per key. Emptied buckets stay
// in place and are reused by key.
class DrawList {
public:
    // Files the entry into the key's bucket (made when missing) at its sort
    // place; before an entry of equal sort value. False when no room.
    bool post(int32_t key, const DrawEntry& entry);
    // Files entries of one key and one sort value exactly as posting them one
    // after another would, moving the bucket's entries once. False when some
    // had no room.
    bool post_run(int32_t key, const DrawEntry* run, int32_t count);
    // Every bucket's entry count back to 0; buckets and keys stay.
    void empty_buckets();
    // Draws the buckets in ascending key order: within a bucket first to
    // last (step +1) or last to first (step -1).
    void draw(int32_t step) const;
    // Frees every bucket's entries and the buckets.
    void free();

    const DynamicArray<DrawBucket>& buckets() const { return buckets_; }
    // The bucket of that key; null when there is none.
    const DrawBucket* find(int32_t key) const;

private:
    // The bucket of the key, made when missing; -1 when there is no room.
    int32_t bucket_index(int32_t key);

    DynamicArray<DrawBucket> buckets_;
    // Scratch of post_run, kept between frames: the order of the run's place
    // and the bucket entries it sits among.
    std::vector<int32_t> run_order_;
    std::vector<DrawEntry> run_neighbours_;
};
