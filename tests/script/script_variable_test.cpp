/*
 * Checks a single ScriptVariable and the trees it forms: conversions, lookups, merging, binary
 * records and appended text. variable_tree() turns a described record into a live tree, so tests
 * start from a known shape and compare results, logs or bytes. Lookups come in two kinds: find()
 * and child_at() report a failure, while test() answers quietly unless its path is null. The saved
 * mark recurs throughout, as it outlives setters and clear() and shields a stored value in merges
 * and in read_value().
 */
#include "core/script/script_variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/stream_bytes.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace script_variable_test {

namespace {

using Texts = std::vector<std::string>;
using R = VariableRecord;

const std::string kDashes(80, '-');

// The four lines of one variable error report.
Texts report(const std::string& path, const std::string& message) {
    // The blank lines belong to the first and last messages, so one report counts as four log
    // texts. The path comes out empty for the trees built in these tests.
    return {"\n\n\n" + kDashes, "Reached error at variable [" + path + "]", message, kDashes + "\n\n\n"};
}

// Argument-dependent lookup would search namespace std for vectors, so this operator is found
// through the enclosing namespace that the tests share. The left side is taken by value, which
// leaves the callers' lists unchanged.
Texts operator+(Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Expected numbers below depend on this shape. The root's children are a, ab, list and grid, in
// that order. "ab" starts with "a" to catch prefix matches, "two" appears twice to show where a
// search begins, and row2 has one column fewer than row1.
R sample_tree() {
    return R::array(
        "root", {R::array("a", {R::string("x", "text"), R::number_value("n", 2.5f)}), R::string("ab", "ab"),
                 R::array("list", {R::string("1", "one"), R::string("2", "two"), R::string("3", "two")}),
                 R::table("grid", {R::array("row1", {R::number_value("c1", 1), R::number_value("c2", 2)}),
                                   R::array("row2", {R::number_value("c1", 3)})})});
}

std::string text_of(const ScriptVariable* node) {
    return node ? node->get_string() : "<none>";
}

}  // namespace

// ---- Values

TEST(ScriptVariable, ValuesConvertByType) {
    struct Case {
        R record;
        bool as_bool;
        float as_float;
        std::string as_string;
    };
    // Text is true unless it is exactly "false" or "0", so "False" and the empty text count as
    // true. Its number is read from the front: "2.5 apples" gives 2.5, and text without a leading
    // number gives 0. Arrays and tables have no value and give the name of their type as text.
    const Case cases[] = {
        {R::boolean("v", true), true, 1.0f, "true"},
        {R::boolean("v", false), false, 0.0f, "false"},
        {R::string("v", "False"), true, 0.0f, "False"},
        {R::string("v", "false"), false, 0.0f, "false"},
        {R::string("v", "0"), false, 0.0f, "0"},
        {R::string("v", ""), true, 0.0f, ""},
        {R::string("v", "2.5 apples"), true, 2.5f, "2.5 apples"},
        {R::wstring("v", u"0"), false, 0.0f, "0"},
        {R::wstring("v", u"-3.25"), true, -3.25f, "-3.25"},
        {R::number_value("v", 1.5f), true, 1.5f, "1.500000"},
        {R::number_value("v", 0.0f), false, 0.0f, "0.000000"},
        {R::empty("v"), false, 0.0f, ""},
        {R::array("v"), false, 0.0f, "array"},
        {R::table("v", {}), false, 0.0f, "2d-array"},
    };
    for (const Case& c : cases) {
        auto node = variable_tree(c.record);
        // The type is added to the trace because narrow and wide cases share the text "0".
        SCOPED_TRACE(c.as_string + " as " + node->type_name());
        EXPECT_EQ(node->get_bool(), c.as_bool);
        EXPECT_EQ(node->get_float(), c.as_float);
        EXPECT_EQ(node->get_string(), c.as_string);
    }
}

TEST(ScriptVariable, TextsCrossBetweenWindows1251AndUtf16) {
    // "Привет" in the code page and in UTF-16.
    const std::string narrow = "\xcf\xf0\xe8\xe2\xe5\xf2";
    const std::u16string wide = u"\u041f\u0440\u0438\u0432\u0435\u0442";

    auto from_wide = variable_tree(R::wstring("v", wide));
    EXPECT_EQ(from_wide->get_string(), narrow);
    auto from_narrow = variable_tree(R::string("v", narrow));
    EXPECT_EQ(from_narrow->get_wide_string(), wide);
    // A number becomes wide text by way of its narrow form, six decimals included.
    EXPECT_EQ(variable_tree(R::number_value("v", 2))->get_wide_string(), u"2.000000");
}

TEST(ScriptVariable, SettersReplaceTheValueAndKeepTheMark) {
    ScriptVariable node("v");
    node.set_saved(true);
    node.set_string("text");
    node.set_float(4.0f);
    EXPECT_EQ(node.type(), kVariableNumber);
    EXPECT_EQ(node.get_string(), "4.000000");
    // An empty text still makes the node a string and not an empty variable; the comparison below
    // would fail if the types differed.
    node.set_string("");
    EXPECT_EQ(node.type(), kVariableString);
    EXPECT_TRUE(node.values_equal(*variable_tree(R::string("other", ""))));
    EXPECT_TRUE(node.saved());
}

TEST(ScriptVariable, EqualityComparesTypeAndValue) {
    auto two = variable_tree(R::number_value("a", 2));
    EXPECT_TRUE(two->values_equal(*variable_tree(R::number_value("b", 2))));
    // The text is exactly how the number 2 prints, but values of different types are unequal even
    // when they read the same.
    EXPECT_FALSE(two->values_equal(*variable_tree(R::string("a", "2.000000"))));
    EXPECT_FALSE(variable_tree(R::string("a", "A"))->values_equal(*variable_tree(R::string("a", "a"))));
    // Names and children do not take part: one array has a child and the other has none, and they
    // still compare equal.
    EXPECT_TRUE(variable_tree(R::array("a", {R::empty("x")}))->values_equal(*variable_tree(R::array("b"))));
}

TEST(ScriptVariable, CopyValuesTakesTheLastPartOfTheName) {
    ScriptVariable node("old");
    // The source is named by a whole path. The copy keeps what follows the last dot, since a dot
    // inside a name would be taken as a separator by lookups.
    node.copy_values(*variable_tree(R::string("a.b.c", "value")));
    EXPECT_STREQ(node.name(), "c");
    EXPECT_EQ(node.get_string(), "value");

    // An array has no value to copy, but its type is still taken over and the old text must be
    // gone.
    node.copy_values(*variable_tree(R::array("list")));
    EXPECT_EQ(node.type(), kVariableArray);
    EXPECT_EQ(node.get_string(), "array");
}

TEST(ScriptVariable, ClearDropsValueAndChildrenButKeepsNameTypeAndMark) {
    auto node = variable_tree(R::array("list", {R::string("1", "one")}));
    node->set_saved(true);
    node->clear();
    EXPECT_STREQ(node->name(), "list");
    EXPECT_EQ(node->type(), kVariableArray);
    EXPECT_TRUE(node->saved());
    EXPECT_EQ(node->child_count(), 0);
}

// ---- Lookup

TEST(ScriptVariable, PathSegmentsMatchWholeNamesCaseSensitively) {
    LogCapture log;
    auto root = variable_tree(sample_tree());
    EXPECT_EQ(text_of(root->find("a.x")), "text");
    EXPECT_EQ(text_of(root->find("ab")), "ab");
    // Case counts, a plain value has nothing below it, and a trailing dot leaves an empty segment
    // that matches no child.
    EXPECT_FALSE(root->test("A"));
    EXPECT_FALSE(root->test("a.x.y"));
    EXPECT_FALSE(root->test("a."));
    EXPECT_TRUE(root->test("list.2"));
}

TEST(ScriptVariable, FirstOfTwoEqualNamesWins) {
    // Equal names are not merged when the tree is built, so both nodes exist, but the path leads
    // to the first.
    auto root = variable_tree(R::array("root", {R::string("same", "first"), R::string("same", "second")}));
    EXPECT_EQ(text_of(root->find("same")), "first");
}

TEST(ScriptVariable, InvalidPathIsReportedAtEveryLevel) {
    LogCapture log;
    auto root = variable_tree(sample_tree());

    EXPECT_EQ(root->find("a.b"), nullptr);

    // Each node hands the rest of the path to its child and reports when nothing comes back. So
    // "a" complains about "b" first, and then the root complains about "a.b".
    EXPECT_EQ(log.texts(),
              report("", "Variable path [b] is invalid") + report("", "Variable path [a.b] is invalid"));
}

TEST(ScriptVariable, NullPathsAreReported) {
    LogCapture log;
    auto root = variable_tree(sample_tree());
    EXPECT_EQ(root->find(nullptr), nullptr);
    // A null path is reported even by test(), which answers a merely missing path without a word.
    EXPECT_FALSE(root->test(nullptr));
    EXPECT_EQ(log.texts(), report("", "Then variable name pattern is NULL") +
                               report("", "Requested TEST pattern has NULL ptr"));
}

TEST(ScriptVariable, IndexesCountFromOne) {
    LogCapture log;
    auto root = variable_tree(sample_tree());
    ScriptVariable* list = root->find("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(text_of(list->child_at(1)), "one");
    EXPECT_EQ(text_of(list->child_at(3)), "two");
    EXPECT_TRUE(log.texts().empty());

    // Positions start at 1, so 0 lies just before the three children and 4 just after them.
    for (int32_t index : {0, 4, -1}) EXPECT_EQ(list->child_at(index), nullptr);
    EXPECT_EQ(log.texts(), report("", "Cannot find variable by index [0]") +
                               report("", "Cannot find variable by index [4]") +
                               report("", "Cannot find variable by index [-1]"));
}

TEST(ScriptVariable, TwoStepLookupsReportAFailedStepAsAMissingChild) {
    LogCapture log;
    auto root = variable_tree(sample_tree());
    // Child 4 of the root is the grid, and its child 2 is row2, an array, hence the text "array".
    EXPECT_EQ(text_of(root->child_at(4, 2)), "array");
    EXPECT_EQ(text_of(root->find(1, "n")), "2.500000");
    EXPECT_EQ(text_of(root->child_at_path("list", 2)), "two");
    EXPECT_EQ(text_of(root->find("grid", "row1.c2")), "2.000000");
    EXPECT_TRUE(log.texts().empty());

    // Two reports come out of one failure: the index step finds no child 9, then the outer call
    // reports the null it was given.
    EXPECT_EQ(root->child_at_path("list", 9), nullptr);
    EXPECT_EQ(log.texts(), report("", "Cannot find variable by index [9]") +
                               report("", "Script variable child has NULL PTR"));
}

TEST(ScriptVariable, TestsAnswerWithoutReports) {
    LogCapture log;
    auto root = variable_tree(sample_tree());
    EXPECT_TRUE(root->test(3));
    EXPECT_FALSE(root->test(5));
    // Child 3 is the list with three children, so 3 is its last valid index and 4 is one too many.
    EXPECT_TRUE(root->test(3, 3));
    EXPECT_FALSE(root->test(3, 4));
    // Child 2 is the plain text "ab". It has no children, and 0 is below the first index in any
    // case.
    EXPECT_FALSE(root->test(2, 0));
    EXPECT_TRUE(root->test(1, "n"));
    EXPECT_FALSE(root->test(9, "n"));
    EXPECT_TRUE(root->test_count("grid.row1", 2));
    EXPECT_FALSE(root->test_count("grid.row2", 2));
    EXPECT_FALSE(root->test_count("grid.row9", 1));
    EXPECT_TRUE(root->test("grid", "row2.c1"));
    EXPECT_FALSE(root->test("grid", "row2.c2"));
    EXPECT_TRUE(log.texts().empty());
}

TEST(ScriptVariable, PathLookupLinksTheParent) {
    auto root = variable_tree(sample_tree());
    // child() counts from zero, unlike child_at(), and hands out the node without linking it, so
    // parent() is still null after it.
    ScriptVariable& a = root->child(0);
    ScriptVariable& x = a.child(0);
    EXPECT_EQ(x.parent(), nullptr);
    // One lookup links both nodes on its way: x to a, and a to the root.
    root->find("a.x");
    EXPECT_EQ(x.parent(), &a);
    EXPECT_EQ(a.parent(), root.get());
}

TEST(ScriptVariable, NodesKeepTheirPlaceWhileSiblingsAreAdded) {
    auto root = variable_tree(sample_tree());
    ScriptVariable* x = root->find("a.x");
    ASSERT_NE(x, nullptr);
    // The new nodes go into the two child lists that lead to x. If a growing list moved its nodes,
    // x and the parent pointers would be left dangling.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(root->create_path(("a.more" + std::to_string(i)).c_str()));
        ASSERT_TRUE(root->create_path(("top" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(root->find("a.x"), x);
    EXPECT_EQ(x->get_string(), "text");
    EXPECT_STREQ(x->parent()->name(), "a");
    EXPECT_STREQ(x->parent()->parent()->name(), "root");
}

TEST(ScriptVariable, WidthHeightAndColumnsFollowTheShape) {
    auto root = variable_tree(sample_tree());
    struct Case {
        const char* path;
        int32_t width;
        int32_t height;
    };
    // A list is one wide and as high as its number of children. The grid has two rows and is two
    // wide, although row2 has a single column. A plain value measures 0 by 0.
    for (const Case& c : {Case{"list", 1, 3}, Case{"grid", 2, 2}, Case{"ab", 0, 0}}) {
        const ScriptVariable* node = root->find(c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->width(), c.width) << c.path;
        EXPECT_EQ(node->height(), c.height) << c.path;
    }
    EXPECT_EQ(variable_tree(R::table("t", {}))->height(), 0);

    const ScriptVariable* grid = root->find("grid");
    // Columns are numbered from zero, so c2 is 1 and -1 is free to mean that there is no such
    // column.
    EXPECT_EQ(grid->column_index("c2"), 1);
    EXPECT_EQ(grid->column_index("c3"), -1);
    EXPECT_EQ(variable_tree(R::array("none"))->column_index("c1"), -1);
}

// ---- Building and merging

TEST(ScriptVariable, CreatePathAddsMissingArraysAtTheEnd) {
    auto root = variable_tree(sample_tree());
    // A name keeps 63 characters, so the last seven of these 70 are dropped when the node is made.
    const std::string long_name(70, 'n');
    ASSERT_TRUE(root->create_path(("a.new.deep." + long_name).c_str()));

    ScriptVariable* created = root->find("a.new.deep");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->type(), kVariableArray);
    // Index 2 is the third place, after x and n: missing nodes are added behind the existing ones.
    EXPECT_STREQ(root->child(0).child(2).name(), "new");
    ASSERT_EQ(created->child_count(), 1);
    EXPECT_EQ(created->child(0).name(), long_name.substr(0, 63));

    const int32_t children = root->child_count();
    // Asking for a path that already exists succeeds and adds nothing, so a still holds x, n and
    // new.
    ASSERT_TRUE(root->create_path("a.x"));
    EXPECT_EQ(root->child_count(), children);
    EXPECT_EQ(root->find("a")->child_count(), 3);
}

TEST(ScriptVariable, MergeIntoANewPathTakesTheSourceWhole) {
    LogCapture log;
    ScriptVariable root("root");
    auto source = variable_tree(R::array("content", {R::string("k", "v"), R::boolean("b", true)}));

    ASSERT_TRUE(root.merge("part.one", *source, false));

    // The node made for the path takes the source's name along with its value.
    ASSERT_TRUE(root.test("part.content"));
    EXPECT_EQ(text_of(root.find("part.content.k")), "v");
    EXPECT_EQ(text_of(root.find("part.content.b")), "true");
    // The children were moved and not copied, which leaves the source without them.
    EXPECT_EQ(source->child_count(), 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST(ScriptVariable, MergeOntoAnExistingPathOnlyUpdatesAndAdds) {
    LogCapture log;
    auto root = variable_tree(R::array(
        "root",
        {R::array("sec", {R::string("same", "s"), R::string("changed", "old"), R::string("kept", "mine")})}));
    // The mark has to be in place before the merge, as it is what keeps "mine" from being replaced
    // by "resource".
    root->find("sec.kept")->set_saved(true);
    auto source =
        variable_tree(R::array("sec", {R::string("same", "s"), R::string("changed", "new"),
                                       R::string("kept", "resource"), R::number_value("added", 7)}));

    ASSERT_TRUE(root->merge("sec", *source, false));

    // The four children take four different ways: an equal value is left alone, a different one is
    // replaced, a marked one is kept, and a missing one is added. The first and third leave no
    // line in the log.
    EXPECT_EQ(text_of(root->find("sec.same")), "s");
    EXPECT_EQ(text_of(root->find("sec.changed")), "new");
    EXPECT_EQ(text_of(root->find("sec.kept")), "mine");
    EXPECT_EQ(text_of(root->find("sec.added")), "7.000000");
    EXPECT_EQ(log.texts(), (Texts{"Merge variable [sec] to [sec]", "Update variable value [changed]",
                                  "Update variable value [added]"}));
    EXPECT_EQ(log.texts_with(kSeverityWarning), Texts{"Merge variable [sec] to [sec]"});
}

TEST(ScriptVariable, ALongSegmentReachesTheNodeItMadeCutToTheName) {
    LogCapture log;
    ScriptVariable root("root");
    // Both segments begin with the same 63 characters, the length a name keeps, so once cut they
    // stand for one node. The second create_path() has to find that node and not add a twin beside
    // it.
    const std::string segment = std::string(63, 's') + std::string(137, 'x');
    const std::string same = std::string(63, 's') + "y";

    ASSERT_TRUE(root.create_path(("sec." + segment).c_str()));
    ASSERT_TRUE(root.create_path(("sec." + same + ".deep").c_str()));
    ASSERT_EQ(root.find("sec")->child_count(), 1);
    EXPECT_EQ(root.find("sec")->child(0).name(), std::string(63, 's'));
    EXPECT_TRUE(root.test(("sec." + segment + ".deep").c_str()));
    // Cutting must not turn into prefix matching: 62 characters are a different, shorter name.
    EXPECT_FALSE(root.test(("sec." + std::string(62, 's')).c_str()));

    ScriptVariable source("src");
    source.set_string("merged");
    // The merge has to cut the segment in the same way, or it would make a second child here.
    EXPECT_TRUE(root.merge(("sec." + segment).c_str(), source, false));
    ASSERT_EQ(root.find("sec")->child_count(), 1);
    EXPECT_EQ(text_of(&root.find("sec")->child(0)), "merged");
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST(ScriptVariable, MergeReportsAPathItCannotReach) {
    LogCapture log;
    ScriptVariable root("root");
    ScriptVariable source("src");
    // The path buffer keeps 1023 characters: the last segment is made cut
    // short, "ab" where the path names "abc".
    const std::string path = std::string(1020, 'p') + ".abc";

    EXPECT_FALSE(root.merge(path.c_str(), source, false));

    const Texts texts = log.texts();
    // Guards the iterator arithmetic below, which needs at least four entries. Lines logged before
    // the final report are not compared.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(Texts(texts.end() - 4, texts.end()), report("", "Can't find node [" + path + "]"));
}

// ---- Records

TEST(ScriptVariable, RecordRoundTripsByteForByte) {
    // The tree mixes values of several types with ones that have none. The empty text in the grid
    // covers a length of zero, and -0.125 is exact in binary, so its bytes are certain.
    const R tree =
        R::array("root", {R::boolean("flag", true), R::string("text", "\xcf\xf0\xe8\xe2\xe5\xf2"),
                          R::wstring("wide", u"\u20ac \u041f"), R::number_value("num", -0.125f),
                          R::empty("nothing"), R::table("grid", {R::array("r", {R::string("c", "")})})});
    const std::string bytes = variable_record_bytes(tree);
    auto node = variable_tree(tree);

    MemoryStream out;
    EXPECT_EQ(node->write_record(out), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(bytes_of(out), bytes);
}

TEST(ScriptVariable, DamagedRecordsAreRefused) {
    const std::string good = variable_record_bytes(sample_tree());
    R too_deep = R::array("leaf");
    // The leaf is wrapped once more than the permitted depth, which puts it beyond the reader's
    // limit although the bytes themselves are complete.
    for (int i = 0; i < ScriptVariable::kMaxRecordDepth + 1; ++i) too_deep = R::array("n", {too_deep});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A record is a one-byte name length, the name, a 32-bit type, the value and a 32-bit child
    // count. A name of 64 characters is one too long, and 0xFFFFFFFF reads as -1 for both type and
    // count. The narrow text claims 100 characters where 7 bytes are left.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 3)},
        {"empty", ""},
        {"name of 64 characters", variable_record_bytes(R::array(std::string(64, 'n')))},
        {"unknown type", ByteWriter().u8(1).bytes("v").u32(8).u32(0).str()},
        {"negative type", ByteWriter().u8(1).bytes("v").u32(0xFFFFFFFF).u32(0).str()},
        {"text past the end", ByteWriter().u8(1).bytes("v").u32(2).u16(100).bytes("abc").u32(0).str()},
        {"wide text past the end", ByteWriter().u8(1).bytes("v").u32(3).u16(5).bytes("abcd").u32(0).str()},
        {"negative child count", ByteWriter().u8(1).bytes("v").u32(6).u32(0xFFFFFFFF).str()},
        {"child count beyond the data", ByteWriter().u8(1).bytes("v").u32(6).u32(1000000000).str()},
        {"nesting too deep", variable_record_bytes(too_deep)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        ScriptVariable node;
        EXPECT_LT(node.read_record(stream), 0);
    }
}

// A child count is bounded by the smallest record, 9 bytes, while a variable
// takes far more in memory: children are made as they are read.
TEST(ScriptVariable, ChildrenClaimedByADamagedRecordCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 8 << 20;
    // The claimed count is 8388608 / 9 = 932067, the largest that nine bytes per child allow, so
    // the count itself passes. The refusal comes from the first child, whose name length is read
    // from the filler as 255.
    const std::string bytes =
        ByteWriter().u8(0).u32(kVariableArray).u32(kFiller / 9).bytes(std::string(kFiller, '\xFF')).str();
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // 48 MiB shared among 932067 claimed children is about 54 bytes for each, so making them all
    // in advance would not fit. The lambda returns true if the record was accepted.
    EXPECT_TRUE(refused_within_address_space(int64_t{48} << 20,
                                             [&stream]() {
                                                 ScriptVariable node;
                                                 return node.read_record(stream) >= 0;
                                             },
                                             {"Variable record name of 255 characters is too long"}));
}

TEST(ScriptVariable, ValueReaderKeepsTheValueOfAMarkedNode) {
    const std::string number = variable_value_bytes(R::number_value("", 9));
    ScriptVariable node("v");
    node.set_string("script");
    node.set_saved(true);
    MemoryStream stream;
    stream.wrap(number.data(), static_cast<int32_t>(number.size()));
    // The result counts the whole value although the node keeps its own: the bytes have to be
    // consumed so that the stream stands at whatever follows.
    EXPECT_EQ(node.read_value(stream), static_cast<int32_t>(number.size()));
    EXPECT_EQ(node.type(), kVariableString);
    EXPECT_EQ(node.get_string(), "script");

    // A type without value is taken over.
    const std::string array = variable_value_bytes(R::array(""));
    stream.wrap(array.data(), static_cast<int32_t>(array.size()));
    node.read_value(stream);
    EXPECT_EQ(node.type(), kVariableArray);
}

TEST(ScriptVariable, OverlongTextIsNotWritten) {
    LogCapture log;
    ScriptVariable node("v");
    // A record stores the text length in 16 bits, which reach 65535 at most. 70000 does not fit,
    // and a wrapped length would put a reader out of step with the bytes.
    node.set_string(std::string(70000, 'x').c_str());
    MemoryStream out;
    EXPECT_LT(node.write_record(out), 0);
    EXPECT_FALSE(log.texts_with(kSeverityError).empty());
}

// ---- What the script class adds

TEST(ScriptVariable, AddAppendsToTheWideText) {
    LogCapture log;
    ScriptVariable node("v");
    node.set_float(1.0f);
    // The first addition turns the number into wide text, starting from its printed form
    // "1.000000".
    node.add_integer(-3);
    node.add_text(" \xcf");
    // A null variable is no error here: it leaves the mark <<NULL>> in the text and the log stays
    // empty.
    node.add_variable(nullptr);
    // With 0 digits the fraction is cut off, so 2.5 gives "2" and -7.9 gives "-7". With digits the
    // number is rounded, so 2.567 gives "2.57". The "22.57" in the expected text is therefore "2"
    // followed by "2.57".
    EXPECT_TRUE(node.add_number(2.5f, 0));
    EXPECT_TRUE(node.add_number(2.567f, 2));
    EXPECT_TRUE(node.add_number(-7.9f, 0));
    EXPECT_EQ(node.type(), kVariableWideString);
    EXPECT_EQ(node.get_wide_string(), u"1.000000-3 \u041f <<NULL>> 22.57-7");
    EXPECT_TRUE(log.texts().empty());
}

TEST(ScriptVariable, AddRefusesADigitCountOutOfRange) {
    LogCapture log;
    ScriptVariable node("v");
    node.set_string("x");
    // Refused counts append nothing, which the total length checked below confirms.
    EXPECT_FALSE(node.add_number(1.5f, -1));
    EXPECT_FALSE(node.add_number(1.5f, ScriptVariable::kMaxAddDigits + 1));
    // The longest result that is accepted: 39 digits, the point and 64 decimals make 104
    // characters from one call.
    EXPECT_TRUE(node.add_number(3.4e38f, ScriptVariable::kMaxAddDigits));
    EXPECT_TRUE(node.add_number(NAN, 0));
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 2u);
    // "x", the largest float with 39 digits, the point and 64 decimals, then "0" for NaN.
    EXPECT_EQ(node.get_string().size(), 1u + 39 + 1 + 64 + 1);
    EXPECT_EQ(node.get_string().back(), '0');
}

TEST(ScriptVariable, CopyToRefusesATypeWithoutValue) {
    LogCapture log;
    ScriptVariable target("t");
    target.set_string("kept");
    // The type is checked before the target is touched, so a refusal leaves the old text in place.
    EXPECT_FALSE(variable_tree(R::array("list"))->copy_to(target));
    EXPECT_EQ(target.get_string(), "kept");
    EXPECT_EQ(log.texts(), Texts{"Can't copy variable [list]: Type is invalid (array)"});

    EXPECT_TRUE(variable_tree(R::wstring("w", u"\u0416"))->copy_to(target));
    EXPECT_EQ(target.type(), kVariableWideString);
    // Unlike copy_values(), which takes over the source's name, copy_to() leaves the target its
    // own.
    EXPECT_STREQ(target.name(), "t");
}

TEST(ScriptVariable, IndexByValueScansTheRange) {
    LogCapture log;
    auto root = variable_tree(sample_tree());
    ScriptVariable* list = root->find("list");
    EXPECT_EQ(list->index_by_value("two", 1, 3), 2);
    EXPECT_EQ(list->index_by_value("two", 3, 3), 3);
    // A first index above the last is an empty range. It gives 0, which is free to mean "not
    // found" because positions start at 1, and it is not reported.
    EXPECT_EQ(list->index_by_value("one", 3, 1), 0);
    // The overload for numbers compares values and not texts: c2 holds 2 and stands at position 2.
    EXPECT_EQ(root->find("grid.row1")->index_by_value(2.0f, 1, 2), 2);
    EXPECT_TRUE(log.texts().empty());

    // A range reaching past the children is cut to them and said once.
    const std::string cut = "Variable [list]: can't look for a value at indices ";
    struct Case {
        int32_t first;
        int32_t last;
        int32_t found;
        const char* said;
    };
    // 3..4 is cut to 3..3 and finds the second "two", -5..2 is cut to 1..2 and finds the first,
    // and 4..9 has nothing left, so the result is 0. The full 32-bit range shows why the cut has
    // to come before the scan: a counter running up to INT32_MAX could overflow.
    for (const Case& c :
         {Case{3, 4, 3, "3..4: it has 3 children"}, Case{1, 1000000, 2, "1..1000000: it has 3 children"},
          Case{-5, 2, 2, "-5..2: it has 3 children"},
          Case{INT32_MIN, INT32_MAX, 2, "-2147483648..2147483647: it has 3 children"},
          Case{4, 9, 0, "4..9: it has 3 children"}}) {
        SCOPED_TRACE(c.said);
        log.logger().clear();
        EXPECT_EQ(list->index_by_value("two", c.first, c.last), c.found);
        EXPECT_EQ(log.texts(), Texts{cut + c.said});
    }
}

}  // namespace script_variable_test
