#pragma once

#include <cstdint>
#include <vector>

class FontData;
class X4FontData;
class OverlayItem;

// One laid-out character as the still-frame text items draw it: the quad's
// corners in box units (the box spans -0.5 to 0.5 both ways), then the
// glyph's texture values in the order t0, t2, t1, t3.
struct StillFrameDataItemTextElement {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float texture[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

using TextElementList = std::vector<StillFrameDataItemTextElement>;

// A text in a bitmap font, laid out into one quad per character with word
// splitting, line breaks, wrapping at the box width and an alignment.
class FontText {
public:
    enum Alignment : int32_t {
        kAlignLeft = 0,
        kAlignRight = 1,
        kAlignCenter = 2,
        kAlignJustified = 3,
        kAlignNone = 5,
    };

    // Word flags.
    static constexpr uint32_t kLineBreak = 0x2;
    static constexpr uint32_t kWide = 0x4;

    // The font used without a choice.
    static constexpr const char* kDefaultFont = "console";
    // Width limits above this count as this.
    static constexpr float kMaxWidthLimit = 1024.0f;

    struct GlyphEntry {
        int32_t glyph = 0;
        float advance = 0.0f;
        float visible_width = 0.0f;
    };

    struct Word {
        // Into the text last laid out (or a tab's spaces): valid while that text lives.
        const void* text = nullptr;
        uint32_t flags = 0;
        int32_t length = 0;  // characters
        float width = 0.0f;  // font units
        int32_t line = 0;    // set by the layout
        std::vector<GlyphEntry> glyphs;
    };

    struct Line {
        int32_t word_count = 0;
        float width = 0.0f;  // already scaled
    };

    // choice: a font name, optionally "." and an alignment name ("left", "right",
    // "center", "align"); null for the font "console" at the default
    // alignment. The font record is found or made in the render core's
    // repository and loaded on first use. With a choice and a font, the item
    // (an overlay item, may be null) is given the font's texture through the
    // installed overlay. width_limit: the width in
    // font units that fills the box (0: the widest line does); the line step
    // is divided by line_spacing_divisor. Returns the object.
    FontText& setup(const char* choice, float width_limit, float text_size, OverlayItem* item,
                    int32_t line_spacing_divisor);
    // The same against a given repository.
    FontText& setup(FontData& repository, const char* choice, float width_limit, float text_size,
                    OverlayItem* item, int32_t line_spacing_divisor);

    // Lays the text out and fills `quads` with one record per character
    // (line breaks leave zero records at the end). out_height gets the
    // text's height, out_width the layout width. False without a font or for
    // a text of spaces and tabs only.
    bool set_text(const char* text, float* out_height, float* out_width, float box_height,
                  TextElementList& quads);
    bool set_text(const char16_t* text, float* out_height, float* out_width, float box_height,
                  TextElementList& quads);

    // Lays texts out in this font from now on (not owned); setup normally chooses it.
    void use_font(const X4FontData* font) { font_ = font; }
    void set_text_size(float size) { text_size_ = size; }
    void set_width_limit(float limit) { width_limit_ = limit; }

    int32_t alignment() const { return alignment_; }
    const X4FontData* font() const { return font_; }
    bool valid() const { return valid_; }
    float width_limit() const { return width_limit_; }
    float text_size() const { return text_size_; }
    float horizontal_scale() const { return horizontal_scale_; }
    float layout_width() const { return layout_width_; }
    bool wrap() const { return wrap_; }
    void set_wrap(bool wrap) { wrap_ = wrap; }
    const std::vector<Word>& words() const { return words_; }
    const std::vector<Line>& lines() const { return lines_; }

private:
    void clear();
    template <class Char>
    bool build(const Char* text, float* out_height, float* out_width, float box_height,
               TextElementList& quads, bool wrap);
    template <class Char>
    void split_words(const Char* text);
    // Lays the words out into lines; the number of glyphs of all words.
    int32_t layout(bool wrap);
    void build_quads(float box_height, float text_height, TextElementList& quads) const;

    int32_t alignment_ = kAlignLeft;
    const X4FontData* font_ = nullptr;
    float width_limit_ = 0.0f;
    float horizontal_scale_ = 0.0f;
    float text_size_ = 0.0f;
    int32_t line_spacing_divisor_ = 1;
    bool wrap_ = true;
    bool valid_ = false;
    float layout_width_ = 0.0f;
    std::vector<Word> words_;
    std::vector<Line> lines_;
};
