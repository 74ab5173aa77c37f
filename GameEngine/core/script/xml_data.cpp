#include "core/script/xml_data.h"

#include <tinyxml.h>

#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "platform/system/file.h"
#include "platform/system/paths.h"

namespace {

// The executable's folder, where the guide documents lie.
constexpr int32_t kGuideFolderSlot = 30;
// The bytes of the longest UTF-8 sequence the parser reads.
constexpr size_t kLongestSequence = 4;

// A guide name names a file of the guide folder, never a way out of it.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/") == std::string::npos &&
           name.find("..") == std::string::npos;
}

void replace_all(std::string& text, const char* from, const char* to) {
    const std::string needle(from);
    const std::string replacement(to);
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + replacement.size()))
        text.replace(at, needle.size(), replacement);
}

// The file's text ready for the parser, as its own file loading makes it: CR
// LF and lone CR become LF. The curly-quote entities, which the parser does
// not know, become the quote entities it does know. False when the file
// cannot be read.
bool read_document_text(const std::string& path, std::string& text) {
    platform::File file = platform::File::open_read(path);
    if (!file.is_open()) return false;
    const int64_t size = file.size();
    if (size < 0) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && file.read(bytes.data(), size) != size) return false;
    text.clear();
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text += bytes[i];
            continue;
        }
        text += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    replace_all(text, "&ldquo;", "&quot;");
    replace_all(text, "&rdquo;", "&quot;");
    replace_all(text, "&lsquo;", "&apos;");
    replace_all(text, "&rsquo;", "&apos;");
    return true;
}

// An escaped entity ("&amp;ldquo;") reads back as the entity's text; the game
// shows straight quotes.
std::string straight_quotes(std::string text) {
    replace_all(text, "&ldquo;", "\"");
    replace_all(text, "&rdquo;", "\"");
    replace_all(text, "&lsquo;", "'");
    replace_all(text, "&rsquo;", "'");
    return text;
}

// The value of the element's first child node; empty when it has none.
std::string first_child_value(const TiXmlElement& element) {
    const TiXmlNode* child = element.FirstChild();
    return child && child->Value() ? std::string(child->Value()) : std::string();
}

std::string attribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? std::string(value) : std::string();
}

// The texts of the "li" elements of the element's first "ul".
std::vector<std::string> list_texts(const TiXmlElement& element) {
    std::vector<std::string> texts;
    const TiXmlElement* list = element.FirstChildElement("ul");
    if (!list) return texts;
    for (const TiXmlElement* li = list->FirstChildElement("li"); li; li = li->NextSiblingElement("li"))
        texts.push_back(straight_quotes(first_child_value(*li)));
    return texts;
}

}  // namespace

XmlData::XmlData() = default;

XmlData::~XmlData() {
    close();
}

bool XmlData::open(const char* name) {
    const std::string file = text_or_empty(name);
    if (!is_plain_name(file))
        return log_error("Voze: Can't load xml file '%s': not a file name of the guide folder", file.c_str());
    GamePaths* paths = GamePaths::instance();
    const std::string path = std::string(paths ? paths->get(kGuideFolderSlot) : "") + "\\" + file + ".xml";

    std::string text;
    if (!read_document_text(path, text)) {
        document_ = std::make_unique<TiXmlDocument>();
        return log_error("Voze: Can't load xml file '%s'", file.c_str());
    }
    return open_text(text.c_str(), file.c_str());
}

bool XmlData::open_text(const char* text, const char* name) {
    // The parser steps over a UTF-8 sequence by its lead byte without looking
    // for the end: zeros after the text stop a sequence cut short by it.
    std::string padded(text_or_empty(text));
    padded.append(kLongestSequence - 1, '\0');
    document_ = std::make_unique<TiXmlDocument>();
    document_->Parse(padded.c_str());
    if (document_->Error()) return log_error("Voze: Can't load xml file '%s'", text_or_empty(name));
    // A document opened over an unclosed one replaces its contents.
    std::unique_ptr<TiXmlDocument> document = std::move(document_);
    close();
    document_ = std::move(document);
    parse();
    return true;
}

bool XmlData::close() {
    toc_header_.clear();
    toc_texts_.clear();
    chapter_count_ = 0;
    page_count_ = 0;
    chapter_headers_.clear();
    pages_per_chapter_.clear();
    texts_per_page_.clear();
    page_texts_.clear();
    images_per_page_.free();
    image_names_.clear();
    image_positions_.clear();
    image_styles_.clear();
    document_.reset();
    return true;
}

void XmlData::parse() {
    chapter_count_ = 0;
    page_count_ = 0;
    if (!document_) return;
    const TiXmlElement* root = document_->FirstChildElement("xml");
    if (!root) return;

    if (const TiXmlElement* toc = root->FirstChildElement("toc")) {
        if (const TiXmlElement* header = toc->FirstChildElement("h2"))
            toc_header_ = first_child_value(*header);
        for (std::string& text : list_texts(*toc)) toc_texts_.push_back(std::move(text));
    }

    const TiXmlElement* guide = root->FirstChildElement("guide");
    if (!guide) return;
    for (const TiXmlElement* chapter = guide->FirstChildElement("chapter"); chapter;
         chapter = chapter->NextSiblingElement("chapter")) {
        for (const TiXmlElement* header = chapter->FirstChildElement("h2"); header;
             header = header->NextSiblingElement("h2")) {
            if (!header->FirstChild()) continue;
            chapter_headers_.push_back(first_child_value(*header));
            break;
        }
        int32_t pages = 0;
        for (const TiXmlElement* page = chapter->FirstChildElement("page"); page;
             page = page->NextSiblingElement("page")) {
            parse_page(*page);
            ++pages;
        }
        pages_per_chapter_.emplace(chapter_count_, pages);
        ++chapter_count_;
    }
}

void XmlData::parse_page(const TiXmlElement& page) {
    const std::vector<std::string> texts = list_texts(page);
    IndexedTexts& page_texts = page_texts_[page_count_];
    for (size_t i = 0; i < texts.size(); ++i) page_texts.emplace(static_cast<int32_t>(i), texts[i]);
    texts_per_page_.emplace(page_count_, static_cast<int32_t>(texts.size()));

    int32_t images = 0;
    for (const TiXmlElement* image = page.FirstChildElement("img"); image;
         image = image->NextSiblingElement("img")) {
        image_names_[page_count_].emplace(images, attribute(*image, "src"));
        image_positions_[page_count_].emplace(images, attribute(*image, "position"));
        ++images;
    }
    images_per_page_.append(images);
    ++page_count_;
}

int32_t XmlData::page_count_in_chapter(int32_t chapter) const {
    if (chapter < 1 || chapter > chapter_count_) return 0;
    auto found = pages_per_chapter_.find(chapter - 1);
    return found == pages_per_chapter_.end() ? 0 : found->second;
}

std::string XmlData::header(int32_t chapter) const {
    if (chapter < 1 || chapter > chapter_count_) return std::string();
    // Chapters without a header have no entry: the list is shorter.
    if (chapter > static_cast<int32_t>(chapter_headers_.size())) return std::string();
    return chapter_headers_[static_cast<size_t>(chapter - 1)];
}

int32_t XmlData::text_count(int32_t page) const {
    if (page < 1 || page > page_count_) return 0;
    auto found = texts_per_page_.find(page - 1);
    return found == texts_per_page_.end() ? 0 : found->second;
}

std::string XmlData::text(int32_t page, int32_t index) const {
    if (text_count(page) == 0) return std::string();
    return item(page_texts_, page, index);
}

int32_t XmlData::image_count(int32_t page) const {
    if (page < 1 || page > page_count_ || page > images_per_page_.count()) return 0;
    return images_per_page_[page - 1];
}

std::string XmlData::image_name(int32_t page, int32_t image) const {
    if (image_count(page) == 0) return std::string();
    return item(image_names_, page, image);
}

std::string XmlData::image_position(int32_t page, int32_t image) const {
    if (image_count(page) == 0) return std::string();
    return item(image_positions_, page, image);
}

std::string XmlData::image_style(int32_t page, int32_t image) const {
    if (image_count(page) == 0) return std::string();
    return item(image_styles_, page, image);
}

std::string XmlData::toc_text(int32_t index) const {
    if (index < 1 || index > toc_text_count()) return std::string();
    return toc_texts_[static_cast<size_t>(index - 1)];
}

std::string XmlData::item(const std::map<int32_t, IndexedTexts>& pages, int32_t page, int32_t index) {
    auto texts = pages.find(page - 1);
    if (texts == pages.end()) return std::string();
    auto found = texts->second.find(index - 1);
    return found == texts->second.end() ? std::string() : found->second;
}
