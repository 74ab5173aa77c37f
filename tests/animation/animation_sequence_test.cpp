/*
 * Parses animation sequence texts and checks what comes out: the items and flags, the log lines of
 * refused texts, and the bytes of a saved sequence. The fixture first builds small clips and
 * installs an animation core, because an item takes its duration and looping flag from the clip it
 * names. Expected and parsed items are both turned into strings by describe(), so a mismatch
 * prints readable fields. The later tests save a parsed sequence to a memory stream and load it
 * back, whole or damaged.
 */
#include "core/animation/animation_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "support/animation_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

constexpr uint32_t kFraction = AnimationSequenceItem::kStartFraction;
constexpr uint32_t kPlays = AnimationSequenceItem::kLengthInPlays;
constexpr uint32_t kReversed = AnimationSequenceItem::kReversed;
constexpr uint32_t kLoops = AnimationSequenceItem::kClipLoops;
constexpr uint32_t kRandom = AnimationSequenceItem::kRandomStart;
constexpr uint32_t kBlended = AnimationSequenceItem::kBlended;
constexpr uint32_t kNoBlend = AnimationSequenceItem::kNoBlendIn;

// The wanted form of an item, a plain aggregate so that a table row can list it in braces. The
// duration is left out because it comes from the clip; ItemsPlayForTheirClipsDuration checks it.
struct Item {
    const char* name;
    uint32_t flags;
    double blend;
    double start;
    double length;
    double speed;
    double weight;
};

// std::to_string prints six decimals, so a weight computed as 1 - 0.3 compares equal to a written
// 0.7 despite binary rounding. Smaller differences pass unnoticed here.
std::string describe(const AnimationSequenceItem& item) {
    return std::string(item.name.c_str()) + " flags " + std::to_string(item.flags) + " blend " +
           std::to_string(item.blend_period) + " start " + std::to_string(item.start) + " length " +
           std::to_string(item.length) + " speed " + std::to_string(item.speed) + " weight " +
           std::to_string(item.weight);
}

// Goes through a real AnimationSequenceItem so that the wanted values take on the same field
// types, and are printed by the same code, as the parsed ones.
std::string describe(const Item& item) {
    AnimationSequenceItem made;
    made.name.assign(item.name);
    made.flags = item.flags;
    made.blend_period = item.blend;
    made.start = item.start;
    made.length = item.length;
    made.speed = item.speed;
    made.weight = item.weight;
    return describe(made);
}

// Clips of 26 frames (one second) named for the texts below, "walk" looping,
// "idle" of two seconds and "still" of a single frame.
class SequenceTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        for (const char* name : {"limp", "a", "b", "c", "idle2"}) add(".ani4", name, Ani4Writer(26).bytes());
        add(".ani4", "walk", Ani4Writer(26, Ani4Writer::kLoops).bytes());
        // 51 frames are 50 steps, twice the 25 steps of a 26-frame clip, hence two seconds.
        add(".ani4", "idle", Ani4Writer(51).bytes());
        add(".ani4", "still", Ani4Writer(1).bytes());
        // A fatal failure in SetUp keeps gtest from running the test body, so no text is parsed
        // without its clips.
        ASSERT_TRUE(build());
    }

    // Must stay declared before installed_core_, which holds its address: members are destroyed in
    // reverse order, so the core outlives the object pointing at it.
    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core_{&core};
};

TEST_F(SequenceTest, TextsGiveTheirItems) {
    struct Case {
        const char* text;
        // Flags of the whole sequence: 2 for a leading '^', 1 for a '&' followed by a blank or the
        // end of the text. An '&' joined to the next item sets no sequence flag but blends that
        // item.
        uint32_t flags;
        std::vector<Item> items;
    };
    // What a bare "walk" gives: kLoops comes from the clip, kPlays from a length counted in plays.
    // A plain length such as "[walk 3]" drops kPlays, while "[walk x2]" keeps it.
    const uint32_t walk = kPlays | kLoops;
    // Blended weights are taken from the first item: in "0.4[walk] &0.3[limp]" limp gets 0.3 and
    // walk keeps 1 - 0.3 = 0.7, and limp also takes over the 0.4 blend period. Without a number
    // the blended weight is -1, so "[a] &[b]" leaves a with 1 - (-1) = 2. "&1[b]" gives no blended
    // item but an ordinary one with blend period 0. A reversed item without a given start begins
    // at fraction 1, its end. The malformed "1.2.3" doesn't fail the parse; its length becomes
    // -12345.
    const Case cases[] = {
        {"[walk]", 0, {{"walk", walk, 1, 0, 1, 1, 1}}},
        {"#[walk]", 0, {{"walk", walk | kNoBlend, 0, 0, 1, 1, 1}}},
        {"0.5[walk]", 0, {{"walk", walk, 0.5, 0, 1, 1, 1}}},
        {"[x* walk]", 0, {{"walk", walk | kRandom | kFraction, 1, 0, 1, 1, 1}}},
        {"[x0.5 walk]", 0, {{"walk", walk | kFraction, 1, 0.5, 1, 1, 1}}},
        {"[2 walk]", 0, {{"walk", walk, 1, 2, 1, 1, 1}}},
        {"[2walk]", 0, {{"walk", walk, 1, 2, 1, 1, 1}}},
        {"[-walk]", 0, {{"walk", walk | kReversed | kFraction, 1, 1, 1, 1, 1}}},
        {"[0.5 -walk]", 0, {{"walk", walk | kReversed, 1, 0.5, 1, 1, 1}}},
        {"[x* -walk]", 0, {{"walk", walk | kRandom | kReversed | kFraction, 1, 1, 1, 1, 1}}},
        {"[walk 3]", 0, {{"walk", kLoops, 1, 0, 3, 1, 1}}},
        {"[walk x2]", 0, {{"walk", walk, 1, 0, 2, 1, 1}}},
        {"[walk 1,2]", 0, {{"walk", kLoops, 1, 0, 1, 2, 1}}},
        {"[walk ,2]", 0, {{"walk", walk, 1, 0, 1, 2, 1}}},
        {"[walk 1.2.3]", 0, {{"walk", kLoops, 1, 0, -12345, 1, 1}}},
        {"  *[idle]", 0, {{"idle", kPlays | kRandom, 1, 0, 1, 1, 1}}},
        {" ^ *[a][b]", 2, {{"a", kPlays | kRandom, 1, 0, 1, 1, 1}, {"b", kPlays, 1, 0, 1, 1, 1}}},
        {"[a] & [b]", 1, {{"a", kPlays, 1, 0, 1, 1, 1}, {"b", kPlays, 1, 0, 1, 1, 1}}},
        {"[a] &[b]", 0, {{"a", kPlays, 1, 0, 1, 1, 2}, {"b", kPlays | kBlended, 1, 0, 1, 1, -1}}},
        {"[a] &1[b]", 0, {{"a", kPlays, 1, 0, 1, 1, 1}, {"b", kPlays, 0, 0, 1, 1, 1}}},
        {"0.4[walk] &0.3[limp]",
         0,
         {{"walk", walk, 0.4, 0, 1, 1, 0.7}, {"limp", kPlays | kBlended, 0.4, 0, 1, 1, 0.3}}},
        {"[a] #&[b] [c]",
         0,
         {{"a", kPlays, 1, 0, 1, 1, 1},
          {"b", kPlays | kBlended | kNoBlend, 0, 0, 1, 1, 0},
          {"c", kPlays, 1, 0, 1, 1, 1}}},
        // A list that ends right after a lone '&', '#', '&' or '[' drops the unfinished item.
        {"[a][b] &", 1, {{"a", kPlays, 1, 0, 1, 1, 1}, {"b", kPlays, 1, 0, 1, 1, 1}}},
        {"[walk] #", 0, {{"walk", walk, 1, 0, 1, 1, 1}}},
        {"[walk] #&", 0, {{"walk", walk, 1, 0, 1, 1, 1}}},
        {"[walk] [ ", 0, {{"walk", walk, 1, 0, 1, 1, 1}}},
        {"    ", 0, {}},
        {"^", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each row, so lines logged by one text can't count against the next.
        LogCapture log;
        AnimationSequence sequence;

        EXPECT_TRUE(sequence.parse(c.text));

        EXPECT_EQ(sequence.flags, c.flags);
        std::vector<std::string> got;
        std::vector<std::string> wanted;
        for (const AnimationSequenceItem& item : sequence.items) got.push_back(describe(item));
        for (const Item& item : c.items) wanted.push_back(describe(item));
        EXPECT_EQ(got, wanted);
        // The unfinished endings in the table are dropped silently: no line of any severity is
        // logged.
        EXPECT_EQ(log.texts(), Texts{});
    }
}

TEST_F(SequenceTest, ItemsPlayForTheirClipsDuration) {
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.parse("[walk][idle][-a]"));
    // Fatal on a mismatch, since the lines below index three items.
    ASSERT_EQ(sequence.items.count(), 3);
    EXPECT_DOUBLE_EQ(sequence.items[0].duration, 1.0);
    EXPECT_DOUBLE_EQ(sequence.items[1].duration, 2.0);
    // Reversed play doesn't turn the duration negative.
    EXPECT_DOUBLE_EQ(sequence.items[2].duration, 1.0);
}

// A lone '&' asks for an idle sequence, which one item can't form. The parse still succeeds and
// keeps the item and the '^' flag, but clears the idle flag and logs an error. The quoted text
// starts after the '^', which was already consumed.
TEST_F(SequenceTest, AnIdleTextOfOneItemIsNotIdle) {
    LogCapture log;
    AnimationSequence sequence;

    EXPECT_TRUE(sequence.parse("^& [walk]"));

    EXPECT_EQ(sequence.flags, AnimationSequence::kCaret);
    EXPECT_EQ(sequence.items.count(), 1);
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{"IDLE NOT VALID FOR SINGLE ANIMATION: {& [walk]}"});
}

TEST_F(SequenceTest, ErrorsAreReportedWithAMarkerUnderTheirColumn) {
    struct Case {
        const char* text;
        // The message, then the text, then the marker line where there is one. The text is quoted
        // from after the leading '^' and '*', and the marker counts columns from there: in
        // "x2[walk]" two blanks put it under the '['.
        Texts lines;
        // Items finished before the error stay in the sequence: "[a][walk 3" keeps a.
        int32_t items_left;
    };
    // Needs a variable of its own because its table row keeps only the c_str() pointer. The error
    // lies at column 3001, past the end of the text.
    const std::string long_name = "[" + std::string(3000, 'n');
    const Case cases[] = {
        {"x2[walk]", {"[x] prefix not supported for blending period", "x2[walk]", "  ^"}, 0},
        {" ^ *x2[walk]", {"[x] prefix not supported for blending period", "x2[walk]", "  ^"}, 0},
        {"[walk x*]", {"Expected symbol ']'", "[walk x*]", "      ^"}, 0},
        {"[walk] walk]", {"Expected symbol '['", "[walk] walk]", "       ^"}, 1},
        {"[walk ,0]", {"speed value must be more than 0", "[walk ,0]", "        ^"}, 0},
        {"[walk , x2 ]", {"[x] prefix not supported for animation speed", "[walk , x2 ]", "           ^"}, 0},
        {"[walk", {"Unexpected EOL : Await for text end", "[walk", "     ^"}, 0},
        {"[a][walk 3", {"Unexpected EOL: Await for float end", "[a][walk 3", "          ^"}, 1},
        {"[walk 3 ", {"Unexpected EOL", "[walk 3 "}, 0},
        {"[walk ,", {"Unexpected EOL: Await for float", "[walk ,"}, 0},
        {"[x*", {"Unexpected EOL at: Await for text", "[x*"}, 0},
        // A column past the 2048-byte line gets no marker.
        {long_name.c_str(), {"Unexpected EOL : Await for text end", long_name}, 0},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters so that the 3001-character text doesn't flood the trace.
        SCOPED_TRACE(std::string(c.text).substr(0, 20));
        LogCapture log;
        AnimationSequence sequence;

        EXPECT_FALSE(sequence.parse(c.text));

        EXPECT_EQ(log.texts(), c.lines);
        // Guards the access to c.lines[0] on the next line.
        ASSERT_FALSE(c.lines.empty());
        // Only the message has system error severity; the quoted text and the marker are logged
        // with another one.
        EXPECT_EQ(log.texts_with(kSeveritySystemError), Texts{c.lines[0]});
        EXPECT_EQ(sequence.items.count(), c.items_left);
    }
}

TEST_F(SequenceTest, RefusedTextsAndClipsFailTheParseWithTheirOwnLines) {
    struct Case {
        const char* text;
        Texts system_errors;
        Texts errors;
    };
    // The two blended weights add up to 0.6 + 0.6 = 1.2, more than the whole. In "[walk,2]" no
    // blank precedes the comma, so it is read as part of the clip name, unlike the speed in "[walk
    // ,2]".
    const Case cases[] = {
        {"", {"Expected animation sequence, but found empty string"}, {}},
        {"[a] &0.6[b] &0.6[c]", {}, {"Invalid blending weights SUM for animation [a], now=1.200000"}},
        {"[walk,2]", {"Animation stack compiler: Can't load animation [walk,2] data"}, {}},
        // A tab is not a blank: it belongs to the name.
        {"[walk\t]", {"Animation stack compiler: Can't load animation [walk\t] data"}, {}},
        // A clip of one frame has nothing to play; the parser adds no line of its own.
        {"[still]", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        AnimationSequence sequence;

        EXPECT_FALSE(sequence.parse(c.text));

        EXPECT_EQ(log.texts_with(kSeveritySystemError), c.system_errors);
        EXPECT_EQ(log.texts_with(kSeverityError), c.errors);
        EXPECT_EQ(log.texts_with(kSeverityInformation), Texts{});
        // No items remain, even for the weights row, whose three clips all exist.
        EXPECT_EQ(sequence.items.count(), 0);
    }
}

TEST_F(SequenceTest, ASavedSequenceLoadsBackToTheSameBytes) {
    AnimationSequence sequence;
    // Mixes many kinds of field in one record: both sequence flags, a start fraction, reversed
    // play, a length in plays and one that isn't, a speed and a blended weight.
    ASSERT_TRUE(sequence.parse("^[x0.5 -walk x2,1.5] &0.3[limp] & [idle 4]"));
    MemoryStream saved;
    const int32_t size = sequence.save(saved);
    // The 8 bytes ahead of the items are the flags and the item count, four bytes each.
    EXPECT_EQ(size, 8 + 3 * AnimationSequenceItem::kStoredSize);

    AnimationSequence loaded;
    saved.set_position(0);
    EXPECT_EQ(loaded.load(saved), size);

    EXPECT_EQ(loaded.flags, sequence.flags);
    ASSERT_EQ(loaded.items.count(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(describe(loaded.items[i]), describe(sequence.items[i]));
    // Checked by itself because describe() doesn't print the duration.
    EXPECT_EQ(loaded.items[2].duration, 2.0);
    // Saving the loaded copy again also catches differences in stored fields that describe() omits
    // or rounds away.
    MemoryStream again;
    EXPECT_EQ(loaded.save(again), size);
    EXPECT_EQ(stream_text(again), stream_text(saved));
}

TEST_F(SequenceTest, AStoredItemCountBeyondTheDataIsRefused) {
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.parse("[walk][limp]"));
    MemoryStream saved;
    sequence.save(saved);
    const std::string bytes = stream_text(saved);
    std::string negative = bytes;
    // The count sits at offset 4, after the flags; four 0xFF bytes read as -1.
    negative.replace(4, 4, std::string(4, '\xFF'));
    // The first stream lacks only its last byte, so its count of 2 is plausible but the second
    // item is incomplete.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), negative}) {
        LogCapture log;
        MemoryStream stream;
        stream.write(damaged.data(), static_cast<int32_t>(damaged.size()));
        stream.set_position(0);
        AnimationSequence loaded;
        // Fills the sequence first, so the count of 0 below shows that a failed load also discards
        // the earlier items.
        ASSERT_TRUE(loaded.parse("[a]"));

        EXPECT_EQ(loaded.load(stream), -1);

        EXPECT_EQ(loaded.items.count(), 0);
        EXPECT_EQ(log.texts().size(), 1u);
    }
}

}  // namespace
