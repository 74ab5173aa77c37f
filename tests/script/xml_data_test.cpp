/*
 * Checks how XmlData turns a guide document into numbered chapters, pages, texts, images and a
 * table of contents. The tests write XML into a temporary content folder, open it by bare name and
 * read it back through indexes that start at 1, with pages counted through the whole guide. Failed
 * opens, odd indexes and cut-off byte sequences are covered as well as good input. The last tests
 * reach the same object from a script as SGuide, which needs the instance installed and the
 * registration added before the script starts.
 */
#include "core/script/xml_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "support/guarded_bytes.h"
#include "support/script_content.h"

namespace {

using Texts = std::vector<std::string>;

// Chapters of two, three and one pages; the second chapter has no header, the
// third one has an empty "h2" before its real one. The curly quotes are
// written in the escaped form.
const char* const kGuide =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<xml>\r\n"
    "  <toc>\r\n"
    "    <h2>Contents</h2>\r\n"
    "    <ul><li>&amp;ldquo;Start&amp;rdquo; here</li><li>Don&amp;rsquo;t "
    "&amp;lsquo;stop&amp;rsquo;</li><li/></ul>\r\n"
    "  </toc>\r\n"
    "  <guide>\r\n"
    "    <chapter>\r\n"
    "      <h2>Basics</h2>\r\n"
    "      <page><ul><li>Walk</li><li>Run</li></ul><img src=\"walk.png\" position=\"left\"/></page>\r\n"
    "      <page><ul><li>Jump</li></ul></page>\r\n"
    "    </chapter>\r\n"
    "    <chapter>\r\n"
    "      <page><ul><li>Swim</li></ul><img src=\"a.png\"/><img position=\"right\"/></page>\r\n"
    "      <page></page>\r\n"
    "      <page><ul><li>Dive</li></ul></page>\r\n"
    "    </chapter>\r\n"
    "    <chapter>\r\n"
    "      <h2/>\r\n"
    "      <h2>Advanced</h2>\r\n"
    "      <page><ul><li>Climb</li></ul></page>\r\n"
    "    </chapter>\r\n"
    "  </guide>\r\n"
    "</xml>\r\n";

// The capture is declared before the guide, so it is built first and destroyed last and covers the
// guide's whole lifetime.
class XmlDataTest : public ContentFolderTest {
protected:
    LogCapture log;
    XmlData guide;
};

}  // namespace

TEST_F(XmlDataTest, ReadsChaptersAndPagesNumberedAcrossChapters) {
    write_file("guide.xml", kGuide);
    ASSERT_TRUE(guide.open("guide"));

    EXPECT_EQ(guide.chapter_count(), 3);
    // 2 + 3 + 1 pages: the empty page of chapter 2 counts too.
    EXPECT_EQ(guide.page_count(), 6);
    EXPECT_EQ(guide.page_count_in_chapter(1), 2);
    EXPECT_EQ(guide.page_count_in_chapter(2), 3);
    EXPECT_EQ(guide.page_count_in_chapter(3), 1);
    // The first page of chapter 2 is page 3.
    EXPECT_EQ(guide.text(3, 1), "Swim");
    // Chapter 1 holds pages 1 and 2 and chapter 2 holds pages 3 to 5, so page 5 is the third page
    // of chapter 2. The empty page 4 keeps its number.
    EXPECT_EQ(guide.text(5, 1), "Dive");
    EXPECT_EQ(guide.text(1, 2), "Run");
    EXPECT_EQ(guide.text_count(1), 2);
    EXPECT_EQ(guide.text_count(4), 0);
    EXPECT_EQ(guide.text(4, 1), "");

    EXPECT_EQ(guide.image_count(1), 1);
    EXPECT_EQ(guide.image_name(1, 1), "walk.png");
    EXPECT_EQ(guide.image_position(1, 1), "left");
    EXPECT_EQ(guide.image_count(3), 2);
    // The first image of page 3 has a "src" alone and the second a "position" alone. An absent
    // attribute reads as an empty string and the image still counts.
    EXPECT_EQ(guide.image_position(3, 1), "");
    EXPECT_EQ(guide.image_name(3, 2), "");
    EXPECT_EQ(guide.image_position(3, 2), "right");
    EXPECT_EQ(guide.image_style(1, 1), "");
    EXPECT_EQ(guide.image_count(2), 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(XmlDataTest, ChapterWithoutHeaderShiftsTheLaterHeaders) {
    write_file("guide.xml", kGuide);
    ASSERT_TRUE(guide.open("guide"));
    // Chapter 2 has none, so its place holds chapter 3's; an empty "h2" does not count.
    EXPECT_EQ(guide.header(1), "Basics");
    EXPECT_EQ(guide.header(2), "Advanced");
    // Three chapters gave two headers, so index 3 is past the end of the headers although chapter
    // 3 exists.
    EXPECT_EQ(guide.header(3), "");
}

TEST_F(XmlDataTest, TableOfContentsGetsStraightQuotes) {
    write_file("guide.xml", kGuide);
    ASSERT_TRUE(guide.open("guide"));
    EXPECT_EQ(guide.toc_header(), "Contents");
    // The empty "li" counts as a text, unlike an empty "h2", which is skipped.
    EXPECT_EQ(guide.toc_text_count(), 3);
    EXPECT_EQ(guide.toc_text(1), "\"Start\" here");
    // XML parsing turns "&amp;rsquo;" into the plain text "&rsquo;", so a straight quote here
    // shows that the name left in the text was replaced as well.
    EXPECT_EQ(guide.toc_text(2), "Don't 'stop'");
    EXPECT_EQ(guide.toc_text(3), "");
}

// The guide's own form names the entities bare, which XML alone does not
// know; the escaped form names them through "&amp;". Both read the same.
TEST_F(XmlDataTest, CurlyQuoteEntitiesReadAsStraightQuotesWrittenEitherWay) {
    write_file("guide.xml",
               "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
               "<xml><toc><h2>Contents</h2><ul>"
               "<li>&ldquo;First&rdquo; it&rsquo;s &lsquo;here&rsquo;</li>"
               "<li>&amp;ldquo;First&amp;rdquo; it&amp;rsquo;s</li></ul></toc>\r\n"
               "<guide><chapter><h2>One</h2><page><ul><li>Say &ldquo;yes&rdquo;</li></ul>"
               "<img src=\"a&rsquo;b.png\" position=\"&ldquo;left&rdquo;\"/></page></chapter></guide>"
               "</xml>\r\n");
    ASSERT_TRUE(guide.open("guide"));

    EXPECT_EQ(guide.toc_text(1), "\"First\" it's 'here'");
    EXPECT_EQ(guide.toc_text(2), "\"First\" it's");
    EXPECT_EQ(guide.text(1, 1), "Say \"yes\"");
    // Attribute values go through the same replacement as element texts.
    EXPECT_EQ(guide.image_name(1, 1), "a'b.png");
    EXPECT_EQ(guide.image_position(1, 1), "\"left\"");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(XmlDataTest, OutOfRangeIndexesGiveEmptyResults) {
    write_file("guide.xml", kGuide);
    ASSERT_TRUE(guide.open("guide"));
    // 0 and -1 lie below the first index. 7 is one past the six pages and also beyond the
    // chapters, headers, contents and the items of page 1.
    for (int32_t index : {0, -1, 7}) {
        EXPECT_EQ(guide.page_count_in_chapter(index), 0) << index;
        EXPECT_EQ(guide.header(index), "") << index;
        EXPECT_EQ(guide.text_count(index), 0) << index;
        EXPECT_EQ(guide.text(index, 1), "") << index;
        EXPECT_EQ(guide.image_count(index), 0) << index;
        EXPECT_EQ(guide.image_name(index, 1), "") << index;
        EXPECT_EQ(guide.toc_text(index), "") << index;
        // From here the page is a valid one and the index within it is out of range.
        EXPECT_EQ(guide.text(1, index), "") << index;
        EXPECT_EQ(guide.image_name(1, index), "") << index;
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(XmlDataTest, MissingOrBrokenFileKeepsWhatWasRead) {
    write_file("guide.xml", kGuide);
    // The header text starts before the document breaks off, so a reader that stored results while
    // parsing would leave "Cut" in place of "Contents".
    write_file("broken.xml", "<xml><toc><h2>Cut");
    ASSERT_TRUE(guide.open("guide"));

    EXPECT_FALSE(guide.open("missing"));
    EXPECT_FALSE(guide.open("broken"));
    // Each failure logs one message, which carries the name as it was passed, without the
    // extension.
    EXPECT_EQ(log.texts(),
              (Texts{"Voze: Can't load xml file 'missing'", "Voze: Can't load xml file 'broken'"}));
    EXPECT_EQ(guide.chapter_count(), 3);
    EXPECT_EQ(guide.toc_header(), "Contents");

    // Unlike a failed open, a close does drop what was read.
    EXPECT_TRUE(guide.close());
    EXPECT_EQ(guide.chapter_count(), 0);
    EXPECT_EQ(guide.page_count(), 0);
    EXPECT_EQ(guide.toc_text_count(), 0);
    EXPECT_EQ(guide.toc_header(), "");
    EXPECT_EQ(guide.text(1, 1), "");
}

TEST_F(XmlDataTest, NameIsAFileOfTheGuideFolderNotAPath) {
    // This file exists, so "sub/guide" must be refused for its separator and not because nothing
    // is there.
    write_file("sub/guide.xml", kGuide);
    write_file("guide.xml", kGuide);
    for (const char* name : {"sub\\guide", "sub/guide", "..\\guide", "..", "", "a..b"}) {
        // Cleared for each name, so that the count below belongs to this name alone.
        log.logger().clear();
        EXPECT_FALSE(guide.open(name)) << name;
        EXPECT_EQ(log.texts().size(), 1u) << name;
        EXPECT_EQ(guide.chapter_count(), 0) << name;
    }
}

// Each text ends, terminator included, where an unreadable page begins: a
// lead byte near the end must not carry the parser past the terminator.
TEST_F(XmlDataTest, ATextEndingInPartOfASequenceIsReadNoFurther) {
    struct Case {
        std::string text;
        bool opens;
    };
    // In UTF-8 a lead byte F2 announces three more bytes, E2 two and C3 one. The first four texts
    // stop short of that number, and the last holds a complete pair.
    const Case cases[] = {
        {"<?xml><l>\xF2", false},
        {"<?xml><l>\xF2\x80\x80", false},
        {"<?xml><l>\xE2\x82", false},
        {"<?xml><l>\xC3", false},
        {"<xml><toc><h2>\xC3\xA9</h2></toc></xml>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The terminator is added by hand to become the last byte of the guarded block.
        GuardedBytes bytes(c.text + '\0');
        ASSERT_TRUE(bytes.ready());
        log.logger().clear();
        EXPECT_EQ(guide.open_text(bytes.data(), "tail"), c.opens);
        EXPECT_EQ(log.texts(), c.opens ? Texts{} : Texts{"Voze: Can't load xml file 'tail'"});
    }
    // The one text that opens comes last, and its two-byte character is kept as UTF-8 bytes.
    EXPECT_EQ(guide.toc_header(), "\xC3\xA9");
}

TEST_F(XmlDataTest, DocumentWithoutGuideHasOnlyItsContents) {
    write_file("toc.xml", "<xml><toc><h2>Only</h2></toc></xml>");
    // Well formed, but its root is not "xml", so the open succeeds and the guide inside is not
    // found.
    write_file("other.xml", "<root><guide><chapter><page/></chapter></guide></root>");
    ASSERT_TRUE(guide.open("toc"));
    EXPECT_EQ(guide.toc_header(), "Only");
    EXPECT_EQ(guide.chapter_count(), 0);
    // Opening another document replaces what the first one gave.
    ASSERT_TRUE(guide.open("other"));
    EXPECT_EQ(guide.toc_header(), "");
    EXPECT_EQ(guide.chapter_count(), 0);
}

namespace {

class XmlDataScript : public ScriptContentTest {
protected:
    // The base sets up the content first, and the registration has to be added before a test calls
    // start().
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_xml_data_script_registration();
    }

    XmlData guide;

private:
    // Declared after the guide, so it is uninstalled before the guide is destroyed.
    ScopedInstance<XmlData> installed_guide_{&guide};
};

}  // namespace

TEST_F(XmlDataScript, ScriptsReadTheGuideThroughSGuide) {
    write_file("guide.xml", kGuide);
    ASSERT_TRUE(start(""));
    // The script leaves its results in globals, which global() gives back as text for the checks
    // below.
    ASSERT_TRUE(
        run("name = SGuide:classof()\n"
            "opened = SGuide:open('guide')\n"
            "chapters = SGuide:getChptrCount()\n"
            "pages = SGuide:getPageCountInChptr(2)\n"
            "text = SGuide:getText(3, 1)\n"
            "texts = SGuide:getTextCount(1)\n"
            "header = SGuide:getHeader(1)\n"
            "images = SGuide:getImgCountInPage(3)\n"
            "image = SGuide:getImgName(1, 1) .. '@' .. SGuide:getImgPos(1, 1) .. SGuide:getImgStyle(1, 1)\n"
            "toc = SGuide:getTocHeader() .. ':' .. SGuide:getTocText(2)\n"
            "toc_count = SGuide:getTocTextCount()\n"
            "outside = '[' .. SGuide:getTocText(0) .. SGuide:getText(9, 1) .. ']'\n"
            "closed = SGuide:close()\n"
            "after = SGuide:getChptrCount()\n"));
    EXPECT_EQ(global("name"), "XmlData");
    EXPECT_EQ(global("opened"), "true");
    EXPECT_EQ(global("chapters"), "3");
    EXPECT_EQ(global("pages"), "3");
    EXPECT_EQ(global("text"), "Swim");
    EXPECT_EQ(global("texts"), "2");
    EXPECT_EQ(global("header"), "Basics");
    EXPECT_EQ(global("images"), "2");
    // The image has no style, so nothing follows "left".
    EXPECT_EQ(global("image"), "walk.png@left");
    EXPECT_EQ(global("toc"), "Contents:Don't 'stop'");
    EXPECT_EQ(global("toc_count"), "3");
    // The brackets make two empty strings visible. The results must be strings, because joining a
    // nil would stop the script with an error.
    EXPECT_EQ(global("outside"), "[]");
    EXPECT_EQ(global("closed"), "true");
    EXPECT_EQ(global("after"), "0");
}

TEST_F(XmlDataScript, RegistrationClosesAnOpenGuide) {
    write_file("guide.xml", kGuide);
    // Opened from C++ before the script system starts, so the zero below comes from the
    // registration that start() carries out.
    ASSERT_TRUE(guide.open("guide"));
    ASSERT_TRUE(start(""));
    EXPECT_EQ(guide.chapter_count(), 0);
}
