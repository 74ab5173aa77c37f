/*
 * Checks the container and text helpers: nested lists, raw byte and counted buffers, searches in
 * arrays, fixed-size names and the expansion of environment variables. The buffer and list tests
 * look at the pointer and capacity as well as the count, so that storage kept behind an empty list
 * is noticed. The nested-list tests start from the same filled record, and the expansion tests
 * share variables that their fixture sets in the process environment and removes afterwards.
 */
#include "core/foundation/containers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

// A count of zero alone would also hold for a list that was merely cleared, so the null pointer
// and zero capacity are what show that the storage was given up.
void expect_empty(const DynamicArray<int32_t>& list, const char* what) {
    EXPECT_EQ(list.data(), nullptr) << what;
    EXPECT_EQ(list.capacity(), 0) << what;
    EXPECT_EQ(list.count(), 0) << what;
}

// A record with two entries, each with values, and both further lists filled.
void fill(NestedListRecord& record) {
    // A recognisable value that both free functions have to leave as it is.
    record.user_word = 0x1234567;
    for (int32_t e = 0; e < 2; ++e) {
        // A new entry is made on each pass because the append moves from it. The first ends up
        // holding 0 and 10, the second 1 and 11.
        NestedListEntry entry;
        entry.values.append(e);
        entry.values.append(e + 10);
        entry.flag = 1;
        record.entries.append(std::move(entry));
    }
    record.second.append(5);
    record.third.append(6);
    record.third.append(7);
}

}  // namespace

TEST(NestedList, FreeEntriesEmptiesOnlyTheEntries) {
    NestedListRecord record;
    fill(record);

    nested_list_free_entries(record);

    EXPECT_EQ(record.entries.data(), nullptr);
    EXPECT_EQ(record.entries.capacity(), 0);
    EXPECT_EQ(record.entries.count(), 0);
    EXPECT_EQ(record.user_word, 0x1234567u);
    EXPECT_EQ(record.second.count(), 1);
    EXPECT_EQ(record.second[0], 5);
    EXPECT_EQ(record.third.count(), 2);
    EXPECT_EQ(record.third[1], 7);
}

TEST(NestedList, FreeEmptiesEveryListAndKeepsTheUserWord) {
    NestedListRecord record;
    fill(record);

    nested_list_free(record);

    EXPECT_EQ(record.entries.data(), nullptr);
    EXPECT_EQ(record.entries.count(), 0);
    expect_empty(record.second, "second");
    expect_empty(record.third, "third");
    EXPECT_EQ(record.user_word, 0x1234567u);
}

TEST(NestedList, FreeAfterFreeEntriesOrOnAnEmptyRecordIsSafe) {
    NestedListRecord record;
    fill(record);
    nested_list_free_entries(record);
    nested_list_free(record);
    expect_empty(record.second, "second");
    expect_empty(record.third, "third");

    NestedListRecord empty;
    nested_list_free(empty);
    // The second call meets a record that was already freed, so the pointers must have been left
    // null for it to have nothing to release.
    nested_list_free(empty);
    EXPECT_EQ(empty.entries.data(), nullptr);
    expect_empty(empty.second, "second");
    EXPECT_EQ(empty.user_word, 0u);
}

TEST(ByteBuffer, AllocateAndFree) {
    ByteBuffer buffer;
    buffer.count = 9;  // stale fields, as in an unset record
    byte_buffer_init(buffer);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(buffer.data, nullptr);

    ASSERT_TRUE(byte_buffer_allocate(buffer, 16));
    EXPECT_EQ(buffer.count, 16);
    ASSERT_NE(buffer.data, nullptr);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.data[i], 0);

    // A negative size is refused, and the 16 bytes held before are not kept: the caller finds an
    // empty buffer after a failure, not the old contents.
    EXPECT_FALSE(byte_buffer_allocate(buffer, -1));
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(buffer.data, nullptr);

    ASSERT_TRUE(byte_buffer_allocate(buffer, 4));
    byte_buffer_free(buffer);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(CountedBuffer, FreeCountedBufferReleasesValues) {
    CountedBuffer<int32_t> buffer;
    // The values come from calloc, so the release has to go through free and not delete[].
    buffer.data = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
    buffer.count = 3;
    free_counted_buffer(buffer);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(IntArray, FindReturnsTheFirstMatchOrMinusOne) {
    DynamicArray<int32_t> array;
    EXPECT_EQ(int_array_find(array, 0), -1);
    // The value -2 stands at positions 1 and 3, and the search must answer 1.
    for (int32_t value : {4, -2, 7, -2}) array.append(value);
    EXPECT_EQ(int_array_find(array, 4), 0);
    EXPECT_EQ(int_array_find(array, -2), 1);
    EXPECT_EQ(int_array_find(array, 7), 2);
    EXPECT_EQ(int_array_find(array, 0), -1);
}

TEST(SortedNames, BinarySearchUsesUnsignedByteOrder) {
    DynamicArray<Name128> names;
    // Sorted as strcmp sorts: upper case before lower case, bytes over 127 last.
    for (const char* name : {"Alpha", "Beta", "alpha", "beta", "\xE0\xE1"}) names.append(Name128(name));
    // The search reads the name of an element through this function, so it does not depend on the
    // element type.
    auto name_of = [](const Name128& name) { return name.c_str(); };

    for (int32_t i = 0; i < names.count(); ++i)
        EXPECT_EQ(find_sorted_name(names, names[i].c_str(), name_of), i);

    struct Case {
        const char* name;
        int32_t position;
    };
    // The position reported for a missing name is where it would have to be inserted to keep the
    // order. "Gamma" gives 2, after "Beta" and before "alpha", since upper case sorts first.
    // "\xFF" gives 5, the end of the list; compared as signed chars it would land before "Alpha".
    const Case missing[] = {{"", 0}, {"B", 1}, {"Gamma", 2}, {"alphabet", 3}, {"zeta", 4}, {"\xFF", 5}};
    for (const Case& c : missing) {
        // No search can return -7 as a position, so an output left unwritten shows up.
        int32_t position = -7;
        EXPECT_EQ(find_sorted_name(names, c.name, name_of, &position), -1) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }

    DynamicArray<Name128> empty;
    int32_t position = -7;
    EXPECT_EQ(find_sorted_name(empty, "x", name_of, &position), -1);
    EXPECT_EQ(position, 0);
}

TEST(NameText, CopyCutsToTheFieldAndZeroesTheRest) {
    Name128 name;
    copy_name128(name, std::string(100, 'x').c_str());
    // Of the 200 characters 127 fit, leaving the last of the 128 bytes for the terminator.
    copy_name128(name, std::string(200, 'a').c_str());
    EXPECT_EQ(name.str(), std::string(127, 'a'));
    EXPECT_EQ(name.c_str()[127], '\0');

    copy_name128(name, "short");
    EXPECT_EQ(name.str(), "short");
    // The field held 127 letters just before, so a copy that stopped at its terminator would leave
    // old letters from byte 6 on.
    for (size_t i = 5; i < 128; ++i) ASSERT_EQ(name.c_str()[i], '\0') << i;

    copy_name128(name, nullptr);
    EXPECT_EQ(name.str(), "");

    Text512 text;
    copy_text_512(text, std::string(600, 'b').c_str());
    EXPECT_EQ(text.str(), std::string(511, 'b'));
}

// Formatting keeps one character fewer than copying does, 126 against 127. With the brackets, "<"
// and 125 letters use up the limit and the closing ">" is lost. A text of exactly 126 characters
// passes uncut.
TEST(NameText, FormatKeepsAtMost126Characters) {
    Name128 name;
    format_name(name, "%s-%i", "abc", 42);
    EXPECT_EQ(name.str(), "abc-42");

    const std::string long_text(300, 'q');
    format_name(name, "%s", long_text.c_str());
    EXPECT_EQ(name.str(), std::string(126, 'q'));
    format_name128(name, "<%s>", long_text.c_str());
    EXPECT_EQ(name.str(), "<" + std::string(125, 'q'));

    format_name128(name, "%s", std::string(126, 'r').c_str());
    EXPECT_EQ(name.str(), std::string(126, 'r'));
}

class ExpandEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GAME_TEST_SHORT", "s", 1);
        setenv("GAME_TEST_LONG", "a value longer than its name", 1);
        // The pair %GT_PAIR% takes 9 characters and the value begins with 10 digits, so the scan
        // goes on within the digits and still meets the inner pair.
        setenv("GT_PAIR", "0123456789%GAME_TEST_SHORT%", 1);
        setenv("GAME_TEST_SELF", "%GAME_TEST_SELF%%GAME_TEST_SELF%", 1);
        unsetenv("GAME_TEST_UNSET");
    }
    void TearDown() override {
        for (const char* name : {"GAME_TEST_SHORT", "GAME_TEST_LONG", "GT_PAIR", "GAME_TEST_SELF"})
            unsetenv(name);
    }
};

TEST_F(ExpandEnvironment, ReplacesPairsScanningOnFromTheOldClosingSign) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An unset variable and the empty name in "%%" both become nothing, while a sign without a
    // partner stays. In "%GAME_TEST_SHORT%%GAME_TEST_SHORT%" the first pair fills positions 0 to
    // 16. Once it shrinks to "s", the next opening sign moves to position 1, behind the scan, and
    // the closing sign left at 17 has no partner.
    const Case cases[] = {
        {"", ""},
        {"no signs", "no signs"},
        {"Z:\\%GAME_TEST_LONG%\\file", "Z:\\a value longer than its name\\file"},
        {"%GAME_TEST_LONG%\\%GAME_TEST_LONG%", "a value longer than its name\\a value longer than its name"},
        {"x%GAME_TEST_UNSET%y", "xy"},
        {"%%", ""},
        {"lone % sign", "lone % sign"},
        {"%GAME_TEST_SHORT%, 100%", "s, 100%"},
        {"trailing %", "trailing %"},
        // A value shorter than its pair: the scan resumes beyond the next
        // pair's opening sign, so that pair stays.
        {"%GAME_TEST_SHORT%%GAME_TEST_SHORT%", "s%GAME_TEST_SHORT%"},
        {"%GAME_TEST_SHORT% %GAME_TEST_LONG%", "s %GAME_TEST_LONG%"},
        // A value longer than its pair: the scan resumes inside the value.
        {"%GT_PAIR%", "0123456789s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand_environment_variables(c.text), c.expected) << c.text;
    }
}

TEST_F(ExpandEnvironment, SelfReferenceStopsAtALengthBound) {
    // The variable's pair is 16 characters long and its value 32, two copies of the pair, so
    // expansion keeps feeding itself. The lower limit on the size shows that it ran on close to
    // the bound before stopping, and the stop is logged as one error.
    LogCapture log;
    std::string result = expand_environment_variables("%GAME_TEST_SELF%");
    EXPECT_LE(result.size(), 32767u);
    EXPECT_GT(result.size(), 30000u);
    ASSERT_EQ(log.texts_with(kSeverityError).size(), 1u);
}
