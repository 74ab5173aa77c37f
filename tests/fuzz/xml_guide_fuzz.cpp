// The guide's XML document: any text opens or is refused with a log line,
// and every index the parsed document counts reads back.

#include <string>
#include <vector>

#include "core/script/xml_data.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // open_text gets no length, so an input with a zero byte in it is read as the text before that
    // byte.
    const std::string text = input.text();
    XmlData guide;
    if (!guide.open_text(text.c_str(), "fuzz")) return 0;
    for (int32_t i = 0; i < guide.toc_text_count(); ++i) guide.toc_text(i);
    // The loops run from -1 up to the count itself, so one index on either side of the valid range
    // is asked for too: with two chapters, -1, 0, 1 and 2.
    for (int32_t chapter = -1; chapter <= guide.chapter_count(); ++chapter) {
        guide.header(chapter);
        guide.page_count_in_chapter(chapter);
    }
    // The pages outside the range are asked for their texts and images as well. With a count of
    // zero the inner loops still try -1 and 0.
    for (int32_t page = -1; page <= guide.page_count(); ++page) {
        const int32_t texts = guide.text_count(page);
        for (int32_t i = -1; i <= texts; ++i) guide.text(page, i);
        const int32_t images = guide.image_count(page);
        for (int32_t i = -1; i <= images; ++i) {
            guide.image_name(page, i);
            guide.image_position(page, i);
            guide.image_style(page, i);
        }
    }
    // A second document replaces the first.
    if (!guide.open_text("<xml/>", "again")) fuzz_fault("a plain document can't be opened");
    // The second document has no guide in it, so any page or chapter counted now would be left
    // over from the first.
    if (guide.page_count() != 0 || guide.chapter_count() != 0) fuzz_fault("a replaced document keeps pages");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // The first seed has what a guide can hold: a declared code page with bytes beyond ASCII,
    // entities escaped twice so that "&ldquo;" is still there after XML parsing, and empty items,
    // headings and pages. The second breaks off inside nested elements, and the third is markup
    // characters without a document.
    return {
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        "<xml><toc><h2>Contents</h2><ul><li>&amp;ldquo;Start&amp;rdquo; here</li><li/></ul></toc>\r\n"
        "<guide><chapter><h2>Basics</h2>"
        "<page><ul><li>Walk</li><li>Run</li></ul><img src=\"walk.png\" position=\"left\"/></page>"
        "<page></page></chapter><chapter><h2/><page><ul><li>\xcf\xf0\xe8</li></ul></page></chapter>"
        "</guide></xml>\r\n",
        "<xml><guide><chapter><page><ul><li>\xd0",
        "<<>>&&",
    };
}
