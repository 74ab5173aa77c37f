/*
 * Pins down how a growable array manages its block: when it is replaced, how large it gets and
 * what the places beyond the count hold. Appending doubles the capacity when the block is full,
 * while an exact resize may replace the block with one of just the requested size. The tests look
 * at data() beyond the count directly, because new room and places freed by the ordered removals
 * must be zero. The nested cases rely on this too, since a zeroed place has to work as an empty
 * array.
 */
#include "core/foundation/dynamic_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> contents(const DynamicArray<int32_t>& array) {
    return std::vector<int32_t>(array.begin(), array.end());
}

// Built by appending, so the capacity follows the doubling: three values leave a capacity of 4,
// five leave 8. Several tests depend on that spare room.
DynamicArray<int32_t> make_array(std::initializer_list<int32_t> values) {
    DynamicArray<int32_t> array;
    for (int32_t value : values) array.append(value);
    return array;
}

}  // namespace

TEST(DynamicArray, AppendGrowsCapacityByDoublingFromOne) {
    DynamicArray<int32_t> array;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(array.append(i));
        capacities.push_back(array.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(contents(array), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DynamicArray, GrowthZeroFillsTheNewRoom) {
    DynamicArray<int32_t> array = make_array({7, 7, 7, 7, 7});
    ASSERT_EQ(array.capacity(), 8);
    for (int32_t i = 5; i < 8; ++i) EXPECT_EQ(array.data()[i], 0) << i;
}

TEST(DynamicArray, AppendingAnOwnElementWhenFullCopiesItsValue) {
    DynamicArray<int32_t> array = make_array({41, 42});
    ASSERT_EQ(array.count(), array.capacity());
    // The argument refers into the block that this very append replaces, so its value must be
    // secured before the old block goes.
    ASSERT_TRUE(array.append(array[0]));
    EXPECT_EQ(contents(array), (std::vector<int32_t>{41, 42, 41}));
}

TEST(DynamicArray, ResizeWithinCapacityZeroFillsInPlace) {
    DynamicArray<int32_t> array = make_array({1, 2, 3, 4, 5});
    array.resize_exact(3);  // a new block of exactly 3
    ASSERT_TRUE(array.reserve(8));
    // Stale values are planted beyond the count of 3, where the resize to 5 takes in these two
    // places. They would reappear as elements if the resize only raised the count.
    array.data()[3] = 99;
    array.data()[4] = 98;
    const int32_t* block = array.data();

    ASSERT_TRUE(array.resize_exact(5));

    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(array.capacity(), 8);
    EXPECT_EQ(contents(array), (std::vector<int32_t>{1, 2, 3, 0, 0}));
}

TEST(DynamicArray, ResizeOutsideCapacityMakesAnExactBlock) {
    struct Case {
        int32_t n;
        std::vector<int32_t> expected;
    };
    // The count is 3 and the capacity 4. Going below the count or above the capacity replaces the
    // block with one of exactly n places, and for 0 no block remains. Sizes in between stay in
    // place, as the previous test shows.
    const Case cases[] = {
        {2, {1, 2}},
        {6, {1, 2, 3, 0, 0, 0}},
        {0, {}},
    };
    for (const Case& c : cases) {
        DynamicArray<int32_t> array = make_array({1, 2, 3});  // capacity 4
        ASSERT_TRUE(array.resize_exact(c.n));
        EXPECT_EQ(array.capacity(), c.n);
        EXPECT_EQ(contents(array), c.expected) << c.n;
        if (c.n == 0) {
            EXPECT_EQ(array.data(), nullptr);
        }
    }
}

TEST(DynamicArray, ResizeToTheCountChangesNothing) {
    DynamicArray<int32_t> array = make_array({1, 2, 3});
    const int32_t* block = array.data();
    ASSERT_TRUE(array.resize_exact(3));
    EXPECT_EQ(array.data(), block);
    // A resize to the current count does not trim the spare place, so the capacity stays at 4
    // instead of becoming 3.
    EXPECT_EQ(array.capacity(), 4);
    EXPECT_FALSE(array.resize_exact(-1));
    EXPECT_EQ(array.count(), 3);
}

TEST(DynamicArray, RemoveMovesTheLastElementIntoTheGap) {
    struct Case {
        int32_t index;
        std::vector<int32_t> expected;
    };
    // Removing index 0 of a, b, c puts c in its place, giving c, b: nothing is shifted, but the
    // order is lost. An index outside the elements is ignored.
    const Case cases[] = {
        {0, {'c', 'b'}}, {1, {'a', 'c'}}, {2, {'a', 'b'}}, {3, {'a', 'b', 'c'}}, {-1, {'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        DynamicArray<int32_t> array = make_array({'a', 'b', 'c'});
        array.remove_at(c.index);
        EXPECT_EQ(contents(array), c.expected) << c.index;
        EXPECT_EQ(array.capacity(), 4);
    }
}

TEST(DynamicArray, OrderedRemoveKeepsTheOrderOfTheRest) {
    struct Case {
        int32_t index;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {0, {'b', 'c'}}, {1, {'a', 'c'}}, {2, {'a', 'b'}}, {3, {'a', 'b', 'c'}}, {-1, {'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        DynamicArray<int32_t> array = make_array({'a', 'b', 'c'});
        array.remove_ordered(c.index);
        EXPECT_EQ(contents(array), c.expected) << c.index;
        EXPECT_EQ(array.capacity(), 4);
        // With an element gone the last place is free; after an ignored index the count is still 3
        // and that place holds 'c'.
        if (array.count() < 3) {
            EXPECT_EQ(array.data()[2], 0) << "the freed place is zeroed";
        }
    }
}

TEST(DynamicArray, RemovingTheFirstElementsKeepsTheRestInOrderAndTheStorage) {
    struct Case {
        int32_t n;
        std::vector<int32_t> expected;
    };
    // A count of zero or less removes nothing, and one beyond the elements, such as 5 of 3,
    // empties the array. In each case the block stays the same.
    const Case cases[] = {
        {0, {'a', 'b', 'c'}}, {-1, {'a', 'b', 'c'}}, {1, {'b', 'c'}}, {2, {'c'}}, {3, {}}, {5, {}},
    };
    for (const Case& c : cases) {
        DynamicArray<int32_t> array = make_array({'a', 'b', 'c'});
        const int32_t* block = array.data();
        array.remove_first(c.n);
        EXPECT_EQ(contents(array), c.expected) << c.n;
        EXPECT_EQ(array.data(), block) << c.n;
        for (int32_t i = array.count(); i < array.capacity(); ++i)
            EXPECT_EQ(array.data()[i], 0) << "the freed place is zeroed: " << c.n << " at " << i;
    }
}

TEST(DynamicArray, InsertShiftsLaterElementsAndRefusesBadIndex) {
    DynamicArray<int32_t> array = make_array({1, 3});
    EXPECT_TRUE(array.insert_at(1, 2));
    EXPECT_TRUE(array.insert_at(0, 0));
    // An index equal to the count is allowed and appends. The array then has five elements, so 6
    // is the first index tried that lies beyond that limit.
    EXPECT_TRUE(array.insert_at(4, 4));
    EXPECT_FALSE(array.insert_at(6, 9));
    EXPECT_FALSE(array.insert_at(-1, 9));
    EXPECT_EQ(contents(array), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(DynamicArray, FreeLeavesDataNullAndCountsZero) {
    DynamicArray<int32_t> array = make_array({1, 2, 3});
    array.free();
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_EQ(array.count(), 0);
    array.free();  // freeing an empty array is harmless
    EXPECT_TRUE(array.append(5));
    // After free() growth starts over from a capacity of 1, as for a new array.
    EXPECT_EQ(array.capacity(), 1);
}

TEST(DynamicArray, NestedArraysKeepTheirContentsAsTheOuterGrows) {
    DynamicArray<DynamicArray<int32_t>> outer;
    for (int32_t i = 0; i < 5; ++i) {
        DynamicArray<int32_t> inner = make_array({i, i * 10});
        // The outer array takes over the inner block, so the moved-from array must be left empty
        // or both would release it. The outer block grows at the first, second, third and fifth
        // append, carrying the inner arrays along.
        ASSERT_TRUE(outer.append(std::move(inner)));
        EXPECT_EQ(inner.data(), nullptr);
        EXPECT_EQ(inner.count(), 0);
    }
    ASSERT_EQ(outer.count(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(contents(outer[i]), (std::vector<int32_t>{i, i * 10}));
}

// Under the address sanitizer a leaked or doubly freed inner block fails these.
TEST(DynamicArray, NestedArraysAreReleasedWhenTheyLeaveTheOuter) {
    DynamicArray<DynamicArray<int32_t>> outer;
    for (int32_t i = 0; i < 4; ++i) outer.append(make_array({i, i, i}));

    // The last array moves into the gap, so 0, 1, 2, 3 becomes 3, 1, 2. The remove_first(1) that
    // follows shifts this to 1, 2.
    outer.remove_at(0);
    ASSERT_EQ(outer.count(), 3);
    EXPECT_EQ(contents(outer[0]), (std::vector<int32_t>{3, 3, 3}));

    outer.remove_first(1);
    ASSERT_EQ(outer.count(), 2);
    EXPECT_EQ(contents(outer[0]), (std::vector<int32_t>{1, 1, 1}));
    // This place is beyond the count of 2 but still within the block. It must no longer refer to
    // an inner block that another place now owns.
    EXPECT_EQ(outer[2].data(), nullptr);

    ASSERT_TRUE(outer.resize_exact(1));
    EXPECT_EQ(contents(outer[0]), (std::vector<int32_t>{1, 1, 1}));

    // The capacity is 1 after the previous resize, so this makes a new block whose two added
    // places are zero-filled. The append below shows that such a place works as an array without
    // further setup.
    ASSERT_TRUE(outer.resize_exact(3));
    EXPECT_EQ(outer[2].data(), nullptr);
    EXPECT_EQ(outer[2].count(), 0);
    outer[2].append(8);
    EXPECT_EQ(contents(outer[2]), (std::vector<int32_t>{8}));
}
