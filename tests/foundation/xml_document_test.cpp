/*
 * Tests the XML writer from the inside out: escaping of plain text, then single tags rendered to a
 * string, then whole documents saved to a temporary folder and compared byte for byte. Tag tests
 * render at depth 1, the indentation that top-level tags also have in a saved file, so the
 * expected strings of both groups look alike. Escaping happens as a value or attribute is set, so
 * the getters already return escaped text. Failed saves show up only as absent output, since the
 * log has to stay empty.
 */
#include "core/foundation/xml_document.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n";
// Expected when set_stylesheet() was never called: this line still appears, whereas the DOCTYPE
// line is left out without set_doctype().
const char kNoStylesheet[] = "<?xml-stylesheet type='text/xsl' href=''?>\r\n";

std::string written(const XmlTag& tag) {
    std::string out;
    tag.write(out, 1);
    return out;
}

class XmlDocumentTest : public TempFolderTest {
protected:
    LogCapture log_;
};

TEST(EscapeXmlText, UsesEntitiesAndCodePageReferences) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Bytes above 0x7F go through Windows-1251 to their Unicode number, so 0xE0 becomes U+0430 and
    // the output stays plain ASCII. The apostrophe passes through unescaped, which the choice of
    // attribute quotes depends on.
    const Case cases[] = {
        {"a<b&c!", "a&lt;b&amp;c&#x0021;"},
        {"\"x\" > y", "&quot;x&quot; &gt; y"},
        {"O'Neil", "O'Neil"},
        {"tab\there\r\n", "tab&#x0009;here&#x000D;&#x000A;"},
        {"\x7F~", "&#x007F;~"},
        {"\xE0\xC0", "&#x0430;&#x0410;"},  // Cyrillic small and capital a
        {"\x88\x98", "&#x20AC;&#x0098;"},  // the euro sign; the one unassigned byte keeps its value
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_xml_text(c.text), c.escaped) << c.text;
    EXPECT_EQ(escape_xml_text(nullptr), "");
}

TEST(XmlTag, BlanksInTheNameBecomeUnderscores) {
    EXPECT_STREQ(XmlTag("my tag").name().c_str(), "my_tag");
    EXPECT_STREQ(XmlTag("a\tb\rc\nd").name().c_str(), "a_b_c_d");
    EXPECT_EQ(XmlTag(std::string(200, 'n').c_str()).name().length(), 127u);
}

TEST(XmlTag, ValueIsFormattedAndEscaped) {
    XmlTag tag("t");
    // Formatting comes first and escaping second, so the format's own "!" is escaped just like the
    // "<" and "&" from the argument.
    tag.set_value("%s%d!", "a<b&c", 5);
    EXPECT_STREQ(tag.value(), "a&lt;b&amp;c5&#x0021;");
    EXPECT_EQ(written(tag), "\r\n  <t>a&lt;b&amp;c5&#x0021;</t>");
}

TEST(XmlTag, LongValueIsCutAtTheFormatBuffer) {
    // The buffer holds the larger of 2048 and the format's length, plus 512.
    std::string long_text(5000, 'v');
    XmlTag tag("t");
    // The format has two characters, so the buffer is 2048 + 512 = 2560 bytes and 2559 remain
    // after the terminator.
    tag.set_value("%s", long_text.c_str());
    EXPECT_EQ(std::string(tag.value()).size(), 2048u + 512u - 1u);
    // Here the text is itself the format, so the buffer grows to 5000 + 512 and nothing is cut.
    tag.set_value(long_text.c_str());
    EXPECT_EQ(std::string(tag.value()), long_text);
}

TEST(XmlTag, AttributeQuotesFollowTheValue) {
    XmlTag tag("person");
    tag.set_attribute("name", "%s", "O'Neil");
    tag.set_attribute("id", "%d", 7);
    tag.set_attribute("note", "%s", "");
    // Single quotes are the default; a value with an apostrophe gets double quotes. That can't
    // clash, because a double quote inside a value is already written as an entity.
    EXPECT_EQ(written(tag), "\r\n  <person name=\"O'Neil\" id='7' note=''/>");
}

TEST(XmlTag, AttributeOfTheSameNameIsReplacedCaseSensitively) {
    XmlTag tag("t");
    tag.set_attribute("id", "%d", 1);
    tag.set_attribute("ID", "%d", 2);
    // Replacing keeps the slot: "id" stays at index 0 and "ID" remains a separate attribute at
    // index 1.
    tag.set_attribute("id", "%s", "<3>");
    ASSERT_EQ(tag.attribute_count(), 2);
    EXPECT_STREQ(tag.attribute(0).name.c_str(), "id");
    EXPECT_STREQ(tag.attribute(0).value.c_str(), "&lt;3&gt;");
    EXPECT_STREQ(tag.attribute(1).value.c_str(), "2");
}

TEST(XmlTag, ChildrenKeepTheirOrderAndIndentation) {
    XmlTag tag("root");
    EXPECT_EQ(tag.add_child("first"), 0);
    EXPECT_EQ(tag.add_child_formatted("second", "%d", 2), 1);
    tag.child(0).add_child("leaf");
    // Set after the children, yet written before them, directly behind the opening tag.
    tag.set_value("v");
    EXPECT_EQ(written(tag),
              "\r\n  <root>v"
              "\r\n    <first>"
              "\r\n      <leaf/>"
              "\r\n    </first>"
              "\r\n    <second>2</second>"
              "\r\n  </root>");
}

TEST_F(XmlDocumentTest, SavedDocumentHasTheExactLayout) {
    XmlDocument document;
    XmlTag* root = document.add_tag("root");
    ASSERT_NE(root, nullptr);
    root->add_child_formatted("item", "%d", 5);
    // The extension is replaced, so "dump.txt" is saved as "dump.xml".
    document.save(engine_path("out/dump.txt").c_str(), true);

    EXPECT_FALSE(exists("out/dump.txt"));
    EXPECT_EQ(read_file("out/dump.xml"), std::string(kDeclaration) + kNoStylesheet +
                                             "\r\n  <root>"
                                             "\r\n    <item>5</item>"
                                             "\r\n  </root>");
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(XmlDocumentTest, DoctypeAndStylesheetLinesAndEveryTopLevelTag) {
    XmlDocument document;
    document.set_doctype("vars.dtd");
    document.set_stylesheet("vars.xsl");
    document.add_tag("a");
    document.add_tag("b")->set_attribute("k", "%s", "v");
    // No hidden files here: an invisible document is an ordinary file.
    document.save(engine_path("dump").c_str(), false);

    EXPECT_EQ(read_file("dump.xml"), std::string(kDeclaration) +
                                         "<!DOCTYPE objects SYSTEM \"vars.dtd\">\r\n"
                                         "<?xml-stylesheet type='text/xsl' href='vars.xsl'?>\r\n"
                                         "\r\n  <a/>"
                                         "\r\n  <b k='v'/>");
}

TEST_F(XmlDocumentTest, NothingIsWrittenWithoutAPathOrAFolder) {
    XmlDocument document;
    document.add_tag("a");
    document.save(nullptr, true);
    // An ordinary file takes the folder's name, so the path below it can't be created.
    write_file("blocker", "a file where a folder should be");
    document.save(engine_path("blocker/dump.xml").c_str(), true);
    EXPECT_EQ(read_file("blocker"), "a file where a folder should be");
    EXPECT_TRUE(log_.texts().empty());
}

}  // namespace
