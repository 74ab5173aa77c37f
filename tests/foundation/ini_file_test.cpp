/*
 * Checks an INI store from text to values and back: parsing, comments, getters, setters, locks and
 * writing. Most tests feed text through parse_text(), look at the store with helpers that create
 * nothing, and compare the output of written_text() byte by byte. A forced read locks its
 * variables, so that normal reads and plain setters can't change them and they stay out of the
 * written text. The file tests work in a temporary folder, and the last group installs its own
 * paths so that the pending save and reload use files in that folder.
 */
#include "core/foundation/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "platform/system/paths.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Two distinct markers let a test tell a variable that does not exist from one that exists without
// a value.
const char* const kNoVariable = "<no variable>";
const char* const kNoValue = "<no value>";

// The stream wraps the text with its length, so a zero byte inside the text reaches the parser.
// Syntax errors don't change the result of 1; they show up in the log, which is why tests of bad
// lines use this helper too.
void parse_text(IniFile& ini, const std::string& text, bool forced = false) {
    MemoryStream stream;
    stream.wrap(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(ini.parse(stream, forced), 1);
}

std::string written_text(const IniFile& ini) {
    MemoryStream stream;
    int32_t written = ini.write_all(stream);
    // The returned count must match the bytes in the stream, which is checked on each use of this
    // helper.
    EXPECT_EQ(written, stream.size());
    // With nothing written the buffer is not touched.
    if (stream.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// Looks a variable up without creating anything.
const IniVariable* find_variable(const IniFile& ini, const std::string& category, const std::string& name) {
    for (int32_t c = 0; c < ini.category_count(); ++c) {
        // The names are compared by content and with regard to case. get_category() would create a
        // missing category, so the lookup goes by index.
        if (category != ini.category(c).name()) continue;
        for (int32_t v = 0; v < ini.category(c).variable_count(); ++v) {
            if (name == ini.category(c).variable(v).name()) return &ini.category(c).variable(v);
        }
    }
    return nullptr;
}

std::string value_of(const IniFile& ini, const std::string& category, const std::string& name) {
    const IniVariable* variable = find_variable(ini, category, name);
    if (!variable) return kNoVariable;
    // A null value turns into a marker, because comparing or building a string from null is not
    // allowed.
    return variable->value() ? variable->value() : kNoValue;
}

std::string comment_of(const IniVariable* variable) {
    // A missing variable, a variable without a comment and an empty comment give the same result.
    // Where the difference matters, a test has to check the value as well.
    return variable && variable->comment() ? variable->comment() : "";
}

std::vector<std::string> category_names(const IniFile& ini) {
    std::vector<std::string> names;
    for (int32_t c = 0; c < ini.category_count(); ++c) names.push_back(ini.category(c).name());
    return names;
}

}  // namespace

// ---- parsing ----

TEST(IniFile, ParsesValueForms) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    // An unquoted value ends at the first blank, so "two words" without quotes reads as "two".
    // Quotes keep blanks and '=' signs, and whatever follows the closing quote is left out. An
    // empty pair of quotes gives no value, just like nothing after the sign.
    const Case cases[] = {
        {"name = \"two words\"", "name", "two words"},
        {"name = two words", "name", "two"},
        {"count=5", "count", "5"},
        {"name\t \t= value", "name", "value"},
        {"name = \t value", "name", "value"},
        {"name = value\ttail", "name", "value"},
        {"name = \"a = b\" tail", "name", "a = b"},
        {"name = \"\"", "name", kNoValue},
        {"name =", "name", kNoValue},
        {"a.b-c = x", "a.b-c", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        IniFile ini;
        // The category line has to come first, since a variable before a category is an error.
        parse_text(ini, std::string("[cat]\r\n") + c.line + "\r\n");
        EXPECT_EQ(value_of(ini, "cat", c.name), c.value);
        // Text dropped after a value is logged as a warning and not as an error, so the shortened
        // cases pass here too.
        EXPECT_TRUE(log.texts_with(kSeverityError).empty());
    }
}

TEST(IniFile, LineEndsAndTextAfterTheCategoryBracket) {
    IniFile ini;
    // Mixes the three line ends LF, CR and CRLF, adds empty lines, and leaves the last line
    // without an end. The word after the bracket does not become part of the category name.
    parse_text(ini, "[first] ignored\na = 1\r[second]\n\n\r\nb = 2");
    EXPECT_EQ(category_names(ini), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(value_of(ini, "first", "a"), "1");
    EXPECT_EQ(value_of(ini, "second", "b"), "2");
}

TEST(IniFile, AByteOrderMarkAtTheStartIsSkipped) {
    LogCapture log;
    IniFile ini;
    // The first three bytes are the UTF-8 byte order mark. If they stayed, the first line would
    // not begin with '[' and local_path would have no category.
    parse_text(ini, "\xEF\xBB\xBF[game]\r\nlocal_path = Demo\r\n[video]\r\nwidth = 800\r\n");
    EXPECT_EQ(category_names(ini), (std::vector<std::string>{"game", "video"}));
    EXPECT_EQ(value_of(ini, "game", "local_path"), "Demo");
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());

    // Only at the start of the text: further in, the bytes are the line's own.
    IniFile later;
    parse_text(later, "[game]\r\n\xEF\xBB\xBF[video]\r\n");
    EXPECT_EQ(category_names(later), (std::vector<std::string>{"game"}));
}

TEST(IniFile, SyntaxErrorsAreLoggedWithTheKeptLineIndexAndSkipped) {
    struct Case {
        const char* text;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"x = 1\r\n[c]\r\ny = 2\r\n", {"INI file error: expected category before line 0:\"x = 1\""}},
        {"\r\n\r\n[c]\r\n\r\nnovalue\r\ny = 2\r\n",
         {"INI file error: expected variable value operator '='  at line 1:\"novalue\""}},
        {"[c]\r\nx = \"open\r\ny = 2\r\n",
         {"INI file error: expected variable value end braced [\"] at line 1:\"x = \"open\""}},
        {"[c]\r\ny = 2\r\n[broken\r\nz = 3\r\n",
         {"INI file error: invalid category line 2:\"[broken\"",
          "INI file error: expected category before line 3:\"z = 3\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        IniFile ini;
        parse_text(ini, c.text);
        EXPECT_EQ(log.texts_with(kSeverityError), c.errors);
        // The good lines around the bad one still count.
        EXPECT_EQ(value_of(ini, "c", "y"), "2");
        // Neither a broken category line nor a refused variable creates a category.
        EXPECT_EQ(category_names(ini), std::vector<std::string>{"c"});
    }
}

TEST(IniFile, OnlyTheFirst1023CharactersOfALineCount) {
    IniFile ini;
    std::string line = "key = " + std::string(1100, 'v');
    parse_text(ini, "[c]\r\n" + line + "\r\n");
    // "key = " takes 6 of the 1023 characters, which leaves 1017 for the value.
    EXPECT_EQ(value_of(ini, "c", "key"), std::string(1023 - 6, 'v'));
}

// The reading stays as the format says; what it leaves out is logged, one
// line each, and what was read is kept.
TEST(IniFile, WhatTheReaderLeavesOutIsLogged) {
    // Three characters longer than the 127 that a variable name may have.
    const std::string long_name(130, 'n');
    // 6 + 1017 characters fill the line to exactly 1023, so the dropped part is "tail" and nothing
    // else.
    const std::string long_line = "key = " + std::string(1017, 'v') + "tail";
    struct Case {
        std::string text;
        const char* name;
        std::string value;
        std::vector<std::string> warnings;
    };
    // In the case with a zero byte the 10 bytes are "more = 1" and its line end; the zero itself
    // is not counted. The long name has an empty entry for the lookup, since that case checks just
    // the warning. Blanks after a value are not text and log nothing.
    const Case cases[] = {
        {"[c]\r\nlanguage = en us\r\n",
         "language",
         "en",
         {"INI file: text after the value dropped at line 1:\"us\""}},
        {"[c]\r\nlanguage = \"en\" us\r\n",
         "language",
         "en",
         {"INI file: text after the value dropped at line 1:\"us\""}},
        {"[c] extra\r\nlanguage = en\r\n",
         "language",
         "en",
         {"INI file: text after the category name dropped at line 0:\"extra\""}},
        {std::string("[c]\r\nlanguage = en\r\n") + '\0' + "more = 1\r\n",
         "language",
         "en",
         {"INI file: 10 bytes after a zero byte or past 1 MB are not read"}},
        {"[c]\r\n" + long_line + "\r\n",
         "key",
         std::string(1017, 'v'),
         {"INI file: line 1 cut to 1023 characters, dropped \"tail\""}},
        {"[c]\r\n" + long_name + " = 1\r\n",
         "",
         std::string(),
         {"INI file: variable name cut to 127 characters at line 1:\"" + long_name + " = 1\""}},
        // What the format reads whole logs nothing.
        {"[c]\r\nlanguage = \"en us\"  \r\n", "language", "en us", {}},
        {"[c]\r\nlanguage =\ten\t\r\n", "language", "en", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        LogCapture log;
        IniFile ini;
        parse_text(ini, c.text);
        // The complete list is compared, so a case must not log a second warning.
        EXPECT_EQ(log.texts_with(kSeverityWarning), c.warnings);
        EXPECT_TRUE(log.texts_with(kSeverityError).empty());
        if (*c.name) {
            EXPECT_EQ(value_of(ini, "c", c.name), c.value);
        }
    }
}

TEST(IniFile, UnwritableCategoryNamesAreThoseThatCannotReadBack) {
    struct Case {
        std::string name;
        const char* reason;
    };
    // A name may have 127 characters, so 128 is the shortest that is too long. Blanks and even an
    // empty name are accepted.
    const Case cases[] = {
        {"editor", nullptr},
        {"two words", nullptr},
        {"", nullptr},
        {"a]b", "the name holds ']'"},
        {"a\nb", "the name holds a control character"},
        {std::string(128, 'c'), "the name is longer than 127 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* reason = IniFile::unwritable_category(c.name);
        EXPECT_EQ(reason ? std::string(reason) : std::string(), c.reason ? c.reason : "");
        // A refused name has no round trip to check.
        if (reason) continue;
        // A name it lets through reads back as itself.
        IniFile ini;
        // The category needs a variable, because one without variables is left out of the written
        // text.
        ini.get_category(c.name.c_str()).get_variable("k", false).set_string("v");
        IniFile again;
        parse_text(again, written_text(ini));
        EXPECT_EQ(value_of(again, c.name, "k"), "v");
    }
}

TEST(IniFile, KeepsCategoriesAndVariablesInByteOrder) {
    IniFile ini;
    for (const char* name : {"b", "ab", "B", "a", "_", "b"}) ini.get_category(name);
    // Byte order puts upper case first and '_' between the cases: 0x42, 0x5F, 0x61. A shorter name
    // comes before a longer one that starts with it, and the second "b" finds the first.
    EXPECT_EQ(category_names(ini), (std::vector<std::string>{"B", "_", "a", "ab", "b"}));

    IniCategory& category = ini.get_category("a");
    // "zeta" sorts last, so the names inserted below go in front of it. The reference has to stay
    // valid although its index changes.
    IniVariable& first = category.get_variable("zeta", false);
    for (const char* name : {"beta", "Alpha", "zeta", "alpha", "zet"}) category.get_variable(name, false);
    std::vector<std::string> names;
    for (int32_t i = 0; i < category.variable_count(); ++i) names.push_back(category.variable(i).name());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "zet", "zeta"}));
    // A lookup finds the same variable, wherever inserts have moved it.
    EXPECT_EQ(&category.get_variable("zeta", false), &first);
    EXPECT_EQ(&ini.get_category("a"), &category);
}

TEST(IniFile, ClearFreesEverythingButKeepsTheFlags) {
    IniFile ini;
    // Both flags are set before the parse, so neither reading nor clearing may reset them.
    ini.set_save_pending(true);
    ini.set_reload_pending(true);
    parse_text(ini, "[c]\r\nx = 1\r\n");
    ini.clear();
    EXPECT_EQ(ini.category_count(), 0);
    EXPECT_TRUE(ini.save_pending());
    EXPECT_TRUE(ini.reload_pending());
}

TEST(IniCategory, ClearFreesVariablesAndCommentButStays) {
    IniFile ini;
    // The forced read locks x, so this also shows that clearing removes locked variables.
    parse_text(ini, ";about\r\n[c]\r\nx = 1\r\n", true);
    ini.get_category("c").clear();
    ASSERT_EQ(ini.category_count(), 1);
    EXPECT_EQ(ini.category(0).variable_count(), 0);
    EXPECT_EQ(ini.category(0).comment(), nullptr);
}

// ---- comments ----

TEST(IniFile, CommentLinesAttachToTheNextAcceptedLine) {
    // Comment lines wait until a line is accepted. The one before the broken line is therefore not
    // lost but goes to y, together with y's own.
    const std::string text =
        ";top\r\n"
        "[b]\r\n"
        ";for x\r\n"
        "x = 1\r\n"
        ";before error\r\n"
        "broken line\r\n"
        ";for y\r\n"
        "y = 2\r\n"
        "[a]\r\n"
        ";trailing\r\n";
    LogCapture log;
    IniFile ini;
    parse_text(ini, text);
    EXPECT_STREQ(ini.get_category("b").comment(), ";top\r\n");
    EXPECT_EQ(comment_of(find_variable(ini, "b", "x")), ";for x\r\n");
    EXPECT_EQ(comment_of(find_variable(ini, "b", "y")), ";before error\r\n;for y\r\n");
    // No accepted line follows ";trailing", so the comment belongs to nothing.
    EXPECT_EQ(ini.get_category("a").comment(), nullptr);

    // Variables collect their comments again; categories get theirs replaced.
    parse_text(ini, text);
    EXPECT_STREQ(ini.get_category("b").comment(), ";top\r\n");
    // The second read adds the same line again, so reading a file twice doubles the comments of
    // its variables.
    EXPECT_EQ(comment_of(find_variable(ini, "b", "x")), ";for x\r\n;for x\r\n");
    EXPECT_EQ(comment_of(find_variable(ini, "b", "y")),
              ";before error\r\n;for y\r\n;before error\r\n;for y\r\n");
}

TEST(IniFile, SkippedLockedVariableTakesItsCommentsAlong) {
    IniFile ini;
    // Locks k with the value "game"; the next read is a normal one.
    parse_text(ini, "[c]\r\nk = game\r\n", true);
    parse_text(ini, "[c]\r\n;about k\r\nk = setup\r\n;about m\r\nm = 2\r\n");
    // The line of k is skipped, and its comment goes with it. If it kept waiting, it would end up
    // on m.
    EXPECT_EQ(comment_of(find_variable(ini, "c", "k")), "");
    EXPECT_EQ(comment_of(find_variable(ini, "c", "m")), ";about m\r\n");

    // A forced line over a variable locked earlier changes the value, not the comment.
    parse_text(ini, "[c]\r\n;forced again\r\nk = user\r\n", true);
    EXPECT_EQ(value_of(ini, "c", "k"), "user");
    EXPECT_EQ(comment_of(find_variable(ini, "c", "k")), "");
}

TEST(IniVariable, CommentOperationsTurnEachLineIntoACommentLine) {
    IniFile ini;
    IniCategory& category = ini.get_category("c");
    IniVariable& variable = category.get_variable("v", false);

    // The text is a format string, split into lines after the arguments are filled in. Each line
    // gets a ';' in front and CRLF at its end.
    variable.set_comment("one\r\ntwo %i", 2);
    EXPECT_EQ(comment_of(&variable), ";one\r\n;two 2\r\n");
    variable.append_comment("three");
    EXPECT_EQ(comment_of(&variable), ";one\r\n;two 2\r\n;three\r\n");

    IniVariable& fresh = category.get_variable("w", false);
    // Appending works without an earlier comment, and a lone LF splits lines as CRLF does.
    fresh.append_comment("only\nline");
    EXPECT_EQ(comment_of(&fresh), ";only\r\n;line\r\n");

    // The old comment loses the empty lines in front of it.
    category.set_comment("head");
    // The comment of a category starts with an empty line, which that of a variable does not.
    EXPECT_STREQ(category.comment(), "\r\n;head\r\n");
    IniVariable& prepended = category.get_variable("x", false);
    prepended.set_comment("old");
    prepended.prepend_comment("new");
    EXPECT_EQ(comment_of(&prepended), ";new\r\n;old\r\n");
}

TEST(IniVariable, ListEnumValuesCommentsTheChoicesAndStoresTheCurrentOne) {
    const char* const allowed[] = {"low", "medium", "high"};
    IniFile ini;
    IniVariable& variable = ini.get_category("video").get_variable("quality", false);
    // The arguments are the table, the current index and the number of entries. The call stores
    // the entry as the value and marks it with '*' in the comment.
    variable.list_enum_values(allowed, 1, 3);
    EXPECT_EQ(comment_of(&variable), ";Possible values is:\r\n;    low\r\n;   *medium\r\n;    high\r\n");
    EXPECT_STREQ(variable.value(), "medium");

    // An index out of range marks nothing and leaves the value.
    variable.list_enum_values(allowed, 3, 3);
    // The second call replaces the comment of the first and does not add to it.
    EXPECT_EQ(comment_of(&variable), ";Possible values is:\r\n;    low\r\n;    medium\r\n;    high\r\n");
    EXPECT_STREQ(variable.value(), "medium");
}

// ---- getters ----

TEST(IniVariable, GetBoolAcceptsTheTrueWordsInAnyCase) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Six words count as true. Any other text is false, including "1", and the whole word has to
    // match: "yes!" and "enabled" do not.
    const Case cases[] = {{"YES", true},    {"Enable", true}, {"ok", true},      {"TRUE", true},
                          {"on", true},     {"Use", true},    {"1", false},      {"no", false},
                          {"false", false}, {"yes!", false},  {"enabled", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile ini;
        IniVariable& variable = ini.get_category("c").get_variable("v", false);
        variable.set_string(c.value);
        // Both the target and the default start as the opposite of the expected result, so a
        // getter that wrote nothing or fell back to the default would fail.
        bool target = !c.expected;
        EXPECT_TRUE(variable.get_bool(target, !c.expected));
        EXPECT_EQ(target, c.expected);
        // The result says whether the target changed. It already holds the value, so the second
        // call returns false.
        EXPECT_FALSE(variable.get_bool(target, !c.expected));
    }

    IniFile ini;
    IniVariable& empty = ini.get_category("c").get_variable("none", false);
    bool target = false;
    // Without a value the default is used, and it differs from the target, so this counts as a
    // change.
    EXPECT_TRUE(empty.get_bool(target, true));
    EXPECT_TRUE(target);
}

// A value that is no number takes the default, as a missing one does, with a warning.
TEST(IniVariable, GetFloatParsesOrFallsBack) {
    struct Case {
        const char* value;
        float expected;
    };
    // A comma works as the decimal sign. The whole text has to be a number: "1.5.2" and the
    // leading blank in " 0.5" lead to the default 3.
    const Case cases[] = {{"1,5", 1.5f},   {"1.5", 1.5f}, {"-2.25", -2.25f},
                          {"1.5.2", 3.0f}, {"abc", 3.0f}, {" 0.5", 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile ini;
        IniVariable& variable = ini.get_category("c").get_variable("v", false);
        variable.set_string(c.value);
        // 7 is neither a parsed value nor the default, so the first call has to report a change in
        // each case.
        float target = 7.0f;
        EXPECT_TRUE(variable.get_float(target, 3.0f));
        EXPECT_FLOAT_EQ(target, c.expected);
        EXPECT_FALSE(variable.get_float(target, 3.0f));
    }

    IniFile ini;
    IniVariable& empty = ini.get_category("c").get_variable("none", false);
    float target = 7.0f;
    EXPECT_TRUE(empty.get_float(target, 3.0f));
    EXPECT_FLOAT_EQ(target, 3.0f);
}

TEST(IniVariable, GetEnumMatchesIgnoringCaseAndLogsAnUnknownValue) {
    const char* const allowed[] = {"low", "Medium", "high"};
    struct Case {
        const char* value;  // null: no value
        int32_t expected;
        const char* error;  // null: none
    };
    // The result is the index in the table, found without regard to case. A missing value takes
    // the default quietly, whereas an unknown one takes it and logs an error.
    const Case cases[] = {
        {"HIGH", 2, nullptr},
        {"medium", 1, nullptr},
        {nullptr, 0, nullptr},
        {"ultra", 0, "Invalid enum value in INI variable [quality]: ultra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        LogCapture log;
        IniFile ini;
        IniVariable& variable = ini.get_category("video").get_variable("quality", false);
        // Null leaves the variable without a value.
        variable.set_string(c.value);
        int32_t index = -1;
        variable.get_enum(index, 0, allowed, 3);
        EXPECT_EQ(index, c.expected);
        std::vector<std::string> errors = log.texts_with(kSeverityError);
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }

    // Without a value and with a default outside the table nothing matches.
    LogCapture log;
    IniFile ini;
    IniVariable& variable = ini.get_category("video").get_variable("quality", false);
    int32_t index = 0;
    // The default 5 lies outside the three entries. It is stored all the same, so a caller who
    // passes such a default can't use the result as an index unchecked.
    variable.get_enum(index, 5, allowed, 3);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{"Invalid enum value in INI variable [quality]: "});
}

TEST(IniVariable, TextGettersFallBackToTheDefaultWithoutAValue) {
    IniFile ini;
    IniCategory& category = ini.get_category("c");
    IniVariable& set = category.get_variable("set", false);
    set.set_string("value");
    IniVariable& unset = category.get_variable("unset", false);

    std::string text;
    EXPECT_TRUE(set.get_std_string(text, "default"));
    EXPECT_EQ(text, "value");
    EXPECT_TRUE(unset.get_std_string(text, "default"));
    EXPECT_EQ(text, "default");

    const char* fallback = "fallback";
    const char* pointer = nullptr;
    EXPECT_TRUE(set.get_text(pointer, fallback));
    // The getter hands out the stored pointer and makes no copy, so it must not be kept beyond a
    // change of the value.
    EXPECT_EQ(pointer, set.value());
    EXPECT_TRUE(unset.get_text(pointer, fallback));
    EXPECT_EQ(pointer, fallback);
}

// ---- setters and locks ----

TEST(IniVariable, SettersRespectTheLockButFormattingDoesNot) {
    IniFile ini;
    IniCategory& category = ini.get_category("c");
    // The second argument creates the variable locked, and still without a value.
    IniVariable& locked = category.get_variable("locked", true);
    locked.set_string("x");
    locked.set_bool(true);
    EXPECT_EQ(locked.value(), nullptr);
    // Formatting writes past the lock: 5 and 1.5 give "5-1.50".
    locked.set_formatted("%i-%.02f", 5, 1.5);
    EXPECT_STREQ(locked.value(), "5-1.50");

    // The flag of a lookup only applies to a variable it creates.
    EXPECT_TRUE(category.get_variable("locked", false).locked());
    IniVariable& open = category.get_variable("open", false);
    // The variable exists already, so asking for a locked one leaves it open. A forced read, in
    // contrast, does lock an existing variable.
    EXPECT_FALSE(category.get_variable("open", true).locked());

    open.set_bool(true);
    EXPECT_STREQ(open.value(), "YES");
    open.set_bool(false);
    EXPECT_STREQ(open.value(), "NO");
    open.set_string(nullptr);
    EXPECT_EQ(open.value(), nullptr);
    // Goes from no value to a long one, so the storage has to be made for the new length.
    open.set_string("a much longer text than before");
    EXPECT_STREQ(open.value(), "a much longer text than before");
    // An empty text is stored as no value, which agrees with how a pair of empty quotes is read.
    open.set_string("");
    EXPECT_EQ(open.value(), nullptr);
}

TEST(IniVariable, SetStringAndSetFormattedMayReuseTheirOwnValue) {
    IniFile ini;
    IniVariable& variable = ini.get_category("c").get_variable("v", false);
    variable.set_string("abc");
    // The argument points at the very text being replaced, so that text must not be released
    // before it has been copied.
    variable.set_string(variable.value());
    EXPECT_STREQ(variable.value(), "abc");
    // The same holds for format arguments: both refer to the old "abc" while the new value is
    // being built.
    variable.set_formatted("%s-%s", variable.value(), variable.value());
    EXPECT_STREQ(variable.value(), "abc-abc");
}

TEST(IniFile, ForcedValuesWinOverNormalReadsInEitherOrder) {
    // Whichever file is read first, the forced value must win. In one order the normal line is
    // skipped; in the other the forced line replaces the value and locks it.
    for (bool forced_first : {true, false}) {
        SCOPED_TRACE(forced_first ? "game.ini first" : "setup.ini first");
        IniFile ini;
        if (forced_first) parse_text(ini, "[g]\r\nk = game\r\n", true);
        parse_text(ini, "[g]\r\nk = setup\r\nother = 1\r\n");
        if (!forced_first) parse_text(ini, "[g]\r\nk = game\r\n", true);

        EXPECT_EQ(value_of(ini, "g", "k"), "game");
        const IniVariable* k = find_variable(ini, "g", "k");
        ASSERT_NE(k, nullptr);
        EXPECT_TRUE(k->locked());
        // The false in the lookup does not unlock the variable, so the setter has no effect.
        ini.get_category("g").get_variable("k", false).set_string("changed");
        EXPECT_EQ(value_of(ini, "g", "k"), "game");
        // The forced k is left out, which keeps its value from being saved among the normal
        // settings.
        EXPECT_EQ(written_text(ini), "[g]\r\nother = 1\r\n\r\n");
    }
}

// ---- writing ----

TEST(IniFile, WriteAllLinesUpTheSignsAndQuotesValuesWithBlanks) {
    IniFile ini;
    IniCategory& video = ini.get_category("video");
    video.get_variable("res", false).set_string("1024");
    video.get_variable("a_very_long_key", true);  // locked: not written, but sets the width
    // Neither locked nor set: it produces no line of its own.
    video.get_variable("empty", false);
    video.get_variable("title", false).set_string("two words");
    // A blank in a value calls for quotes, a tab does not.
    video.get_variable("tabbed", false).set_string("a\tb");
    IniVariable& window = video.get_variable("windowMode", false);
    window.set_comment("Window");
    window.set_bool(true);

    // With nothing but locked variables the whole category is left out, including its comment.
    IniCategory& all_locked = ini.get_category("all_locked");
    all_locked.set_comment("never written");
    all_locked.get_variable("x", true);

    IniCategory& audio = ini.get_category("audio");
    audio.set_comment("Audio\nsettings");
    audio.get_variable("name", false).set_string("x");

    ini.get_category("no_variables");

    // The longest name, "a_very_long_key", has 15 characters, so the signs of [video] stand after
    // 15 columns and a blank, while [audio] has its own width of 4. A comment gets an empty line
    // in front when written; that of a category has two, since one is already part of the stored
    // text. Each category ends with an empty line.
    const std::string expected =
        "\r\n\r\n;Audio\r\n;settings\r\n"
        "[audio]\r\n"
        "name = x\r\n"
        "\r\n"
        "[video]\r\n"
        "res             = 1024\r\n"
        "tabbed          = a\tb\r\n"
        "title           = \"two words\"\r\n"
        "\r\n;Window\r\n"
        "windowMode      = YES\r\n"
        "\r\n";
    EXPECT_EQ(written_text(ini), expected);
}

TEST(IniFile, CategoryWithOnlyValuelessUnlockedVariablesWritesItsHeader) {
    IniFile ini;
    ini.get_category("c").get_variable("empty", false);
    // An unlocked variable is enough for the header, even without a value. This is where it
    // differs from a category whose variables are locked.
    EXPECT_EQ(written_text(ini), "[c]\r\n\r\n");
}

class IniFileFiles : public TempFolderTest {
protected:
    // A directory is listed in no fixed order, so a test that expects more than one entry has to
    // sort the result first.
    std::vector<std::string> folder_entries(const std::string& name) const {
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(os_path(name))) {
            entries.push_back(entry.path().filename().string());
        }
        return entries;
    }

    LogCapture log_;
};

TEST_F(IniFileFiles, WriteReadWriteIsByteIdentical) {
    // The spacing differs on purpose, as in "lang=en". Writing lines up the signs, so the first
    // file is not equal to this text and the comparison is between the two written files.
    const std::string source =
        ";Main settings\r\n"
        "[game]\r\n"
        ";Shown in the title\r\n"
        ";of the window\r\n"
        "title = \"My game\"\r\n"
        "lang=en\r\n"
        "[video]\r\n"
        ";Horizontal\r\n"
        "res_width = 1024\r\n"
        "gamma = 1.00\r\n";
    IniFile first;
    parse_text(first, source);
    first.get_category("video").get_variable("preset", false).set_string("very high");
    // Gamma has no comment yet, so the prepended line becomes its first.
    first.get_category("video").get_variable("gamma", false).prepend_comment("Brightness");

    int32_t written = first.write(engine_path("one.ini").c_str());
    // The result of a write is the number of bytes in the file.
    EXPECT_EQ(written, static_cast<int32_t>(fs::file_size(os_path("one.ini"))));

    IniFile second;
    EXPECT_EQ(second.read(engine_path("one.ini").c_str(), false), 1);
    EXPECT_EQ(value_of(second, "game", "title"), "My game");
    EXPECT_EQ(value_of(second, "video", "preset"), "very high");
    EXPECT_EQ(second.write(engine_path("two.ini").c_str()), written);
    // Once written, the form must be stable: reading it back and writing it again changes no byte,
    // comments and empty lines included.
    EXPECT_EQ(read_file("two.ini"), read_file("one.ini"));
    EXPECT_TRUE(log_.texts_with(kSeverityError).empty());
}

TEST_F(IniFileFiles, ReadOfAMissingFileFailsAndLeavesTheStore) {
    IniFile ini;
    parse_text(ini, "[c]\r\nx = 1\r\n");
    const std::string before = written_text(ini);
    const std::string path = engine_path("missing.ini");

    EXPECT_EQ(ini.read(path.c_str(), false), -1);
    // The store is compared through its written form, which covers categories, values and comments
    // at once.
    EXPECT_EQ(written_text(ini), before);
    // The attempt is logged before the file is opened, so a failed read leaves two lines, of which
    // the second is the error.
    EXPECT_EQ(log_.texts(), (std::vector<std::string>{"Read INI file from [" + path + "]",
                                                      "Can't read configuration file from  [" + path + "]"}));
    EXPECT_EQ(log_.texts_with(kSeverityError).size(), 1u);
}

TEST_F(IniFileFiles, WriteCreatesMissingFoldersAndLeavesNoTemporaryFile) {
    IniFile ini;
    parse_text(ini, "[c]\r\nx = 1\r\n");
    const std::string path = engine_path("a/b/setup.ini");

    EXPECT_EQ(ini.write(path.c_str()), 14);
    EXPECT_EQ(read_file("a/b/setup.ini"), "[c]\r\nx = 1\r\n\r\n");
    // Just the target may remain in the folder, with no temporary file beside it.
    EXPECT_EQ(folder_entries("a/b"), std::vector<std::string>{"setup.ini"});
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"Write INI file to [" + path + "]"});
}

TEST_F(IniFileFiles, WriteThatCannotReplaceTheTargetFailsCleanly) {
    IniFile ini;
    parse_text(ini, "[c]\r\nx = 1\r\n");
    // A folder takes the name of the target, so no file can be put in its place.
    fs::create_directories(os_path("cfg/setup.ini"));
    const std::string path = engine_path("cfg/setup.ini");

    EXPECT_EQ(ini.write(path.c_str()), -1);
    EXPECT_EQ(log_.texts_with(kSeverityError),
              std::vector<std::string>{"Can't write configuration file to [" + path + "]"});
    // The failed write has to clean up after itself and leave the folder of that name alone.
    EXPECT_EQ(folder_entries("cfg"), std::vector<std::string>{"setup.ini"});
    EXPECT_TRUE(fs::is_directory(os_path("cfg/setup.ini")));
}

TEST_F(IniFileFiles, WriteThatRunsOutOfRoomKeepsTheOldFile) {
    write_file("cfg/setup.ini", "[old]\r\nx = 1\r\n\r\n");
    IniFile ini;
    // 500 characters are far more than the 64 bytes allowed below, so the write is bound to fail
    // part of the way.
    ini.get_category("c").get_variable("long", false).set_string(std::string(500, 'v').c_str());
    const std::string path = engine_path("cfg/setup.ini");

    // Files of this process may not grow past 64 bytes while the store is written.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Lowers just the soft limit. The hard one stays as it was, so the process may raise the soft
    // limit again afterwards.
    limited.rlim_cur = 64;
    // By default this signal ends the process when a file would exceed the limit. Ignoring it
    // makes the write fail with an error that the store can report.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int32_t result = ini.write(path.c_str());
    // The limit covers every file this process writes, so it is lifted before the expectations,
    // which may write output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(log_.texts_with(kSeverityError),
              std::vector<std::string>{"Can't write configuration file to [" + path + "]"});
    // The old content is intact byte for byte, so the new text can't have been written over the
    // target directly.
    EXPECT_EQ(read_file("cfg/setup.ini"), "[old]\r\nx = 1\r\n\r\n");
    EXPECT_EQ(folder_entries("cfg"), std::vector<std::string>{"setup.ini"});
}

// ---- the engine's files ----

class IniFileEngineFiles : public IniFileFiles {
protected:
    void SetUp() override {
        // The base set-up runs first, since the lines below build on its folder.
        IniFileFiles::SetUp();
        fs::create_directories(os_path("exe"));
        fs::create_directories(os_path("user"));
        paths_.set(GamePaths::kExecutableFolder, engine_path("exe").c_str());
        paths_.set(29, engine_path("exe").c_str());
        paths_.set(30, engine_path("exe").c_str());
        paths_.set(31, engine_path("exe").c_str());
        paths_.set(GamePaths::kAppDataFolder, engine_path("user").c_str());
        paths_.set(GamePaths::kLocalFolderName, "Game");
    }

    std::string slot_path(int32_t slot) const { return paths_.get(slot); }
    std::string slot_os_path(int32_t slot) const { return platform::to_os_path(paths_.get(slot)); }
    void write_slot_file(int32_t slot, const std::string& bytes) const {
        std::string path = slot_os_path(slot);
        // Stops before writing if the slot does not lie in the temporary folder. The folder and
        // the separator after it are then cut off, because write_file() takes a path relative to
        // the folder.
        ASSERT_EQ(path.compare(0, folder().size(), folder()), 0) << path;
        write_file(path.substr(folder().size() + 1), bytes);
    }

    // The order of these two members matters: the second is given the address of the first, so
    // paths_ has to be built before it and destroyed after it.
    GamePaths paths_;
    ScopedInstance<GamePaths> installed_paths_{&paths_};
};

TEST_F(IniFileEngineFiles, ForcedFilesOverrideSetupAndStayOutOfIt) {
    write_slot_file(GamePaths::kGameIni, "[g]\r\nk = game\r\n");
    write_slot_file(GamePaths::kUserIni, "[g]\r\nu = user\r\n");
    IniFile ini;
    // Runs before the normal text is parsed, so k and u are already locked when the setup lines
    // come.
    ini.read_forced_files();
    parse_text(ini, "[g]\r\nk = setup\r\nu = setup\r\nother = 1\r\n");
    EXPECT_EQ(value_of(ini, "g", "k"), "game");
    EXPECT_EQ(value_of(ini, "g", "u"), "user");

    ini.set_save_pending(true);
    // The pending flag makes this write the setup file, and the write clears the flag.
    ini.apply_pending();
    EXPECT_FALSE(ini.save_pending());
    // Opened in binary mode, so the CRLF line ends are compared as they are on disk.
    std::ifstream setup(slot_os_path(GamePaths::kSetupIni), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(setup)), std::istreambuf_iterator<char>());
    // Neither forced variable is in the file; just the one that came from the normal text is.
    EXPECT_EQ(text, "[g]\r\nother = 1\r\n\r\n");
}

TEST_F(IniFileEngineFiles, UserIniIsReadOnlyWhenItExists) {
    write_slot_file(GamePaths::kGameIni, "[g]\r\nk = game\r\n");
    IniFile ini;
    ini.read_forced_files();
    EXPECT_EQ(value_of(ini, "g", "k"), "game");
    // The whole log is the one read of the game file. A missing user file is passed over without a
    // message.
    EXPECT_EQ(log_.texts(),
              std::vector<std::string>{"Read INI file from [" + slot_path(GamePaths::kGameIni) + "]"});
}

TEST_F(IniFileEngineFiles, AFirstStartWithoutSetupIsANoteNotAnError) {
    IniFile ini;
    ini.get_category("c").get_variable("x", false).set_string("1");
    ini.set_reload_pending(true);
    ini.apply_pending();
    // The flag is cleared although there was nothing to read, so the missing file is not looked
    // for again on the next call.
    EXPECT_FALSE(ini.reload_pending());
    EXPECT_EQ(value_of(ini, "c", "x"), "1");
    EXPECT_TRUE(log_.texts_with(kSeverityWarning).empty());
    // The note stands in for the usual read line and the error that a direct read of a missing
    // file would log.
    EXPECT_EQ(log_.texts(),
              (std::vector<std::string>{"No user settings at [" + slot_path(GamePaths::kSetupIni) +
                                        "] yet: the defaults are used"}));
}

TEST_F(IniFileEngineFiles, ApplyPendingWritesThenReloadsSetup) {
    IniFile ini;
    ini.get_category("c").get_variable("x", false).set_string("1");
    ini.set_save_pending(true);
    ini.set_reload_pending(true);
    ini.apply_pending();
    EXPECT_FALSE(ini.save_pending());
    EXPECT_FALSE(ini.reload_pending());
    // The write comes first. In the other order the reload would bring back the old file and
    // overwrite the changes about to be saved.
    EXPECT_EQ(log_.texts(),
              (std::vector<std::string>{"Write INI file to [" + slot_path(GamePaths::kSetupIni) + "]",
                                        "Read INI file from [" + slot_path(GamePaths::kSetupIni) + "]"}));
    EXPECT_TRUE(log_.texts_with(kSeverityError).empty());

    write_slot_file(GamePaths::kSetupIni, "[c]\r\nx = 2\r\n");
    ini.apply_pending();
    // The file has changed, but without a pending flag it is not read; the next call, with the
    // flag set, picks up the 2.
    EXPECT_EQ(value_of(ini, "c", "x"), "1");
    ini.set_reload_pending(true);
    ini.apply_pending();
    EXPECT_EQ(value_of(ini, "c", "x"), "2");
}
