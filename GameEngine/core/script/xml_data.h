#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"

class TiXmlDocument;
class TiXmlElement;
struct lua_State;

// A guide document the scripts read: a table of contents and chapters of
// pages, each page with texts and pictures, from an XML file beside the
// executable. Pages are numbered across all chapters. The scripts see it as
// the class "XmlData" and the global "SGuide"; their indexes are 1-based, and
// one out of range reads as an empty text or 0.
class XmlData : public EngineSingleton<XmlData> {
public:
    XmlData();
    ~XmlData();
    XmlData(const XmlData&) = delete;
    XmlData& operator=(const XmlData&) = delete;

    // The file "<name>.xml" in the executable's folder. The name is a file
    // name: one with a folder separator or ".." is refused. A file that cannot
    // be read or parsed is logged; the contents read before stay.
    bool open(const char* name);
    // As open, from a zero-terminated text that open would have read and
    // prepared; `name` names the document in the log. Nothing past the
    // terminator is read, whatever bytes end the text.
    bool open_text(const char* text, const char* name);
    // Empties everything and drops the document; true.
    bool close();
    // Appends the document's table of contents, chapters and pages.
    void parse();

    int32_t chapter_count() const { return chapter_count_; }
    int32_t page_count() const { return page_count_; }
    int32_t page_count_in_chapter(int32_t chapter) const;
    std::string header(int32_t chapter) const;
    int32_t text_count(int32_t page) const;
    std::string text(int32_t page, int32_t index) const;
    int32_t image_count(int32_t page) const;
    std::string image_name(int32_t page, int32_t image) const;
    std::string image_position(int32_t page, int32_t image) const;
    // No style is read from the document: always empty.
    std::string image_style(int32_t page, int32_t image) const;
    const std::string& toc_header() const { return toc_header_; }
    std::string toc_text(int32_t index) const;
    int32_t toc_text_count() const { return static_cast<int32_t>(toc_texts_.size()); }

    // Closes the object, registers the class and sets "SGuide" to it.
    void register_script_class(lua_State* state);

private:
    // Texts of a page (or images of a page) by their 0-based index.
    using IndexedTexts = std::map<int32_t, std::string>;

    void parse_page(const TiXmlElement& page);
    // The item of a page's map; empty when the page or the item is missing.
    static std::string item(const std::map<int32_t, IndexedTexts>& pages, int32_t page, int32_t index);

    std::unique_ptr<TiXmlDocument> document_;
    std::string toc_header_;
    // Texts of any length, so heap strings rather than fixed names.
    std::vector<std::string> toc_texts_;
    int32_t chapter_count_ = 0;
    int32_t page_count_ = 0;
    std::vector<std::string> chapter_headers_;
    std::map<int32_t, int32_t> pages_per_chapter_;
    std::map<int32_t, int32_t> texts_per_page_;
    std::map<int32_t, IndexedTexts> page_texts_;
    DynamicArray<int32_t> images_per_page_;
    std::map<int32_t, IndexedTexts> image_names_;
    std::map<int32_t, IndexedTexts> image_positions_;
    std::map<int32_t, IndexedTexts> image_styles_;
};

// Registers the class "XmlData" with the engine's guide object (script API step 10).
void add_xml_data_script_registration();
