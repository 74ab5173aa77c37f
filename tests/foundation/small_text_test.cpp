/*
 * Checks that a SmallText keeps its bytes, its size and its closing zero however it was filled.
 * Patterns of known bytes go in, and expect_holds compares all three after each step. Further
 * tests assign a text from a view into itself and feed it bytes with zeros inside.
 */
#include "core/foundation/small_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A text of that length whose every byte differs from its neighbours'.
std::string pattern(size_t length, char first) {
    std::string text;
    // The letters start over after 26, so length 28 from 'a' ends in "zab".
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

void expect_holds(const SmallText& text, const std::string& expected, const char* what) {
    EXPECT_EQ(text.view(), expected) << what << ", " << expected.size() << " characters";
    EXPECT_EQ(text.size(), expected.size()) << what;
    // view() does not cover the byte after the text, so the terminator is read through c_str().
    EXPECT_EQ(text.c_str()[expected.size()], '\0') << what;
}

}  // namespace

// Every length on both sides of the in-place limit and of the copy's steps,
// through every way a text is made, copied and moved.
TEST(SmallText, KeepsEveryLengthThroughCopiesAndMoves) {
    for (size_t length = 0; length <= 2 * SmallText::kInPlace; ++length) {
        const std::string expected = pattern(length, 'a');
        // Its length runs from kInPlace + 5 down to kInPlace - 1, so the text being replaced falls
        // on both sides of the limit. Capitals keep its leftovers apart from the expected bytes.
        const std::string other = pattern(SmallText::kInPlace + 5 - length % 7, 'A');

        SmallText made(expected);
        expect_holds(made, expected, "made");
        expect_holds(SmallText(expected.c_str()), expected, "made from its characters up to the zero");

        SmallText copied(made);
        expect_holds(copied, expected, "copied");
        expect_holds(made, expected, "copy's source");

        SmallText assigned(other);
        assigned = made;
        expect_holds(assigned, expected, "copy-assigned");

        SmallText moved(std::move(copied));
        expect_holds(moved, expected, "moved");
        expect_holds(copied, "", "move's source");

        SmallText move_assigned(other);
        move_assigned = std::move(moved);
        expect_holds(move_assigned, expected, "move-assigned");
        expect_holds(moved, "", "move-assignment's source");

        // A moved-from text takes a new one again.
        moved.assign(other);
        expect_holds(moved, other, "reused");

        SmallText reassigned(other);
        reassigned.assign(expected);
        expect_holds(reassigned, expected, "reassigned");
        reassigned.clear();
        expect_holds(reassigned, "", "cleared");
    }
}

TEST(SmallText, TakesAPartOfItself) {
    struct Case {
        size_t length;
        size_t from;
        size_t count;
    };
    // The source lies inside the text being overwritten, so assign must not lose bytes it has yet
    // to copy. {10, 2, 5} turns "abcdefghij" into "cdefg"; {40, 10, 12} cuts a short part from a
    // long text.
    const Case cases[] = {{10, 2, 5}, {23, 1, 22}, {23, 0, 23}, {40, 3, 30}, {40, 10, 12}, {40, 0, 40}};
    for (const Case& c : cases) {
        const std::string whole = pattern(c.length, 'a');
        SmallText text(whole);
        text.assign(text.view().substr(c.from, c.count));
        expect_holds(text, whole.substr(c.from, c.count), "part");
        const SmallText& same = text;
        text = same;
        expect_holds(text, whole.substr(c.from, c.count), "self-assigned");
    }
}

TEST(SmallText, KeepsZeroBytes) {
    // The explicit 3 keeps the zero, which would otherwise end the string after "a". The second
    // string starts with a zero, so from its characters alone it gives an empty text.
    for (const std::string& bytes : {std::string("a\0b", 3), std::string(30, '\0') + "end"}) {
        SmallText text(bytes);
        SmallText copy(text);
        expect_holds(copy, bytes, "zero bytes");
        // Made from characters, it ends at the first zero.
        expect_holds(SmallText(bytes.c_str()), bytes.substr(0, bytes.find('\0')), "up to the zero");
    }
    expect_holds(SmallText(static_cast<const char*>(nullptr)), "", "null");
}
