/*
 * Lays a text out in a bitmap font and produces one textured quad per character. `setup` chooses
 * the font, alignment, size and width limit; `set_text` then runs three steps in a fixed order:
 * the text is split into words, the words are measured and shared out over lines, and the lines
 * are turned into quads. The steps hand their results on through `words_`, `lines_` and the
 * horizontal scale, so a new text replaces what the last one left there. Without a font, from
 * `setup` or `use_font`, no text is accepted.
 */
#include "core/render/resources/font_text.h"

#include <algorithm>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/x4_font_data.h"
#include "core/script/script_engine.h"

namespace {

constexpr size_t kMaxChoiceLength = 255;
// Has to equal the number of spaces in tab_text, since that many characters are read from it.
constexpr int32_t kTabLength = 8;
// Screens wider than this (width / height) draw text narrower.
constexpr float kWideScreenAspect = 1.34f;
constexpr float kWideScreenFactor = 0.75f;

// An empty name, as in "console.", gives kAlignNone silently, while an unknown one is logged
// first. Both then start lines at the left edge, because line_start has no case for kAlignNone.
int32_t alignment_of(const std::string& name) {
    if (name.empty()) return FontText::kAlignNone;
    static const struct {
        const char* name;
        int32_t alignment;
    } kNames[] = {{"left", FontText::kAlignLeft},
                  {"right", FontText::kAlignRight},
                  {"center", FontText::kAlignCenter},
                  {"align", FontText::kAlignJustified}};
    for (const auto& entry : kNames) {
        if (equal_ignoring_case(name, entry.name)) return entry.alignment;
    }
    log_error("Invalid TEXT_ALIGN map name [%s]", name.c_str());
    return FontText::kAlignNone;
}

// 1280x720 gives 1.78 and counts as wide; 1024x768 gives 1.333 and stays just below the limit.
// Without a device, or with a mode that has no height to divide by, text keeps its normal width.
bool wide_screen() {
    const RenderDevice* device = RenderDevice::instance();
    if (!device) return false;
    const VideoSettings& mode = device->current_mode();
    if (mode.height <= 0) return false;
    return static_cast<float>(mode.width) / static_cast<float>(mode.height) > kWideScreenAspect;
}

// The code a character is looked up by: 8-bit characters as signed values.
int32_t code_of(char c) {
    // Byte 0xE9 becomes -23, even where plain char is unsigned.
    return static_cast<int32_t>(static_cast<signed char>(c));
}
int32_t code_of(char16_t c) {
    return static_cast<int32_t>(c);
}

// Null and empty texts count as blank. A line feed or a written escape does not, so a text of one
// line feed is still laid out.
template <class Char>
bool blank_only(const Char* text) {
    if (!text) return true;
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t') return false;
    }
    return true;
}

// The two-character escapes "\t " and "\n " as they stand in texts.
template <class Char>
bool escape_at(const Char* text, char letter) {
    // The tests stop at the first mismatch, so a backslash at the very end of the text does not
    // lead to a read past the terminator.
    return text[0] == '\\' && text[1] == letter && text[2] == ' ';
}

template <class Char>
const Char* tab_text();
template <>
const char* tab_text<char>() {
    return "        ";
}
template <>
const char16_t* tab_text<char16_t>() {
    return u"        ";
}

}  // namespace

FontText& FontText::setup(const char* choice, float width_limit, float text_size, OverlayItem* item,
                          int32_t line_spacing_divisor) {
    RenderCore* core = RenderCore::instance();
    if (!core) {
        // No repository: the object stays without font, as for a missing one.
        clear();
        if (choice) log_error("Can`t find font [%s]", choice);
        return *this;
    }
    return setup(core->font_data(), choice, width_limit, text_size, item, line_spacing_divisor);
}

FontText& FontText::setup(FontData& repository, const char* choice, float width_limit, float text_size,
                          OverlayItem* item, int32_t line_spacing_divisor) {
    // Has to come first: it resets the divisor and the alignment too, so a choice without a point
    // ends up left-aligned.
    clear();
    line_spacing_divisor_ = line_spacing_divisor;
    wrap_ = true;

    std::string name = choice ? std::string(choice).substr(0, kMaxChoiceLength) : std::string(kDefaultFont);
    lower_ascii_in_place(name);
    // The first point splits the choice: "Arial.Center", lowered above, becomes font "arial" with
    // kAlignCenter. In "a.b.center" the alignment name would be "b.center", which is logged as
    // invalid.
    const size_t point = name.find('.');
    if (point != std::string::npos) {
        alignment_ = alignment_of(name.substr(point + 1));
        name.resize(point);
    }

    X4FontHandler* record = repository.find_or_create(name.c_str());
    // The header is loaded once per record; one already marked unavailable is not tried again.
    if (record && !record->entry.has(kResourceHeaderLoaded) && !record->entry.has(kResourceUnavailable)) {
        record->load_header();
    }
    font_ = record ? record->font() : nullptr;

    if (choice) {
        if (font_) {
            RenderOverlay* overlay = RenderOverlay::instance();
            if (item && overlay) overlay->set_item_texture(*item, record->name());
        } else {
            log_error("Can`t find font [%s]", name.c_str());
        }
    }
    text_size_ = text_size;
    width_limit_ = width_limit;
    // Set even when no font was found, so valid() tells that setup ran with a repository, while
    // font() tells whether text can be laid out.
    valid_ = true;
    return *this;
}

void FontText::clear() {
    alignment_ = kAlignLeft;
    font_ = nullptr;
    width_limit_ = 0.0f;
    horizontal_scale_ = 0.0f;
    text_size_ = 0.0f;
    line_spacing_divisor_ = 1;
    wrap_ = true;
    valid_ = false;
    layout_width_ = 0.0f;
    words_.clear();
    lines_.clear();
}

bool FontText::set_text(const char* text, float* out_height, float* out_width, float box_height,
                        TextElementList& quads) {
    // 8-bit texts always wrap; set_wrap affects only the 16-bit overload.
    return build(text, out_height, out_width, box_height, quads, true);
}

bool FontText::set_text(const char16_t* text, float* out_height, float* out_width, float box_height,
                        TextElementList& quads) {
    return build(text, out_height, out_width, box_height, quads, wrap_);
}

template <class Char>
bool FontText::build(const Char* text, float* out_height, float* out_width, float box_height,
                     TextElementList& quads, bool wrap) {
    // Both refusals come before anything is written, so the outputs, the quads and the previous
    // layout stay as they were.
    if (!font_) return log_error("Font not initialized. Cannot setup text");
    if (blank_only(text)) {
        log_script_location();
        return log_error("Try to show EMPTY string (spaces or tabs only)");
    }
    split_words(text);
    const int32_t glyph_count = layout(wrap);
    // Records past the drawn glyphs (those of line breaks) stay zero.
    quads.assign(static_cast<size_t>(glyph_count), StillFrameDataItemTextElement());
    // Each line counts with its full cell and gap, whatever the line spacing divisor: 3 lines of
    // cell 20 and gap 4 at size 0.5 give 36.
    const float height =
        (font_->cell_height + font_->line_gap) * static_cast<float>(lines_.size()) * text_size_;
    if (out_height) *out_height = height;
    if (out_width) *out_width = layout_width_;
    build_quads(box_height, height, quads);
    return true;
}

// Runs of spaces become words of their own, so their width is kept: "ab  c", a line feed and "d"
// give "ab", two spaces, "c", a break and "d". The words point into the text instead of copying
// it.
template <class Char>
void FontText::split_words(const Char* text) {
    words_.clear();
    const uint32_t wide = sizeof(Char) > 1 ? kWide : 0;
    auto add_word = [this, wide](const Char* start, int32_t length, uint32_t flags) {
        Word word;
        word.text = start;
        word.flags = flags | wide;
        word.length = length;
        if (flags & kLineBreak) {
            // Counted as one character; it is never drawn.
            word.glyphs.resize(1);
        } else {
            word.glyphs.reserve(static_cast<size_t>(length));
            for (int32_t i = 0; i < length; ++i) {
                const int32_t index = font_->glyph_index(code_of(start[i]));
                const FontGlyph& glyph = font_->glyphs[static_cast<size_t>(index)];
                word.glyphs.push_back({index, glyph.advance, glyph.visible_width});
                word.width += glyph.advance;
            }
        }
        words_.push_back(std::move(word));
    };

    size_t at = 0;
    while (text[at] != 0) {
        if (text[at] == ' ') {
            size_t end = at;
            while (text[end] == ' ') ++end;
            add_word(text + at, static_cast<int32_t>(end - at), 0);
            at = end;
            continue;
        }
        size_t end = at;
        bool special = false;
        for (; text[end] != 0 && text[end] != ' '; ++end) {
            const bool tab = text[end] == '\t';
            const bool tab_escape = escape_at(text + end, 't');
            const bool feed = text[end] == '\n';
            const bool feed_escape = escape_at(text + end, 'n');
            if (!tab && !tab_escape && !feed && !feed_escape) continue;
            // A tab or line feed is consumed only at the start of a word. Found later, it just
            // ends the word before it, and the next round of the outer loop meets it at its start:
            // "ab", tab, "c" gives three words.
            if (end == at) {
                if (tab || tab_escape) {
                    add_word(tab_text<Char>(), kTabLength, 0);
                } else {
                    add_word(text + end, 1, kLineBreak);
                }
                // An escape resumes at its space, which becomes a word of its own.
                at = (tab || feed) ? end + 1 : end + 2;
                special = true;
            }
            break;
        }
        if (special) continue;
        add_word(text + at, static_cast<int32_t>(end - at), 0);
        at = end;
    }
    if (words_.empty()) {
        static const Char kSpace[] = {' ', 0};
        add_word(kSpace, 1, 0);
    }
}

// Works in two passes: the first finds the widest unwrapped line, which may set the scale, and the
// second places the words. The first pass also trims word widths in place, so it must run only
// once per split_words.
int32_t FontText::layout(bool wrap) {
    const float limit = std::min(width_limit_, kMaxWidthLimit);

    float line_width = 0.0f;
    float widest = 0.0f;
    for (size_t i = 0; i < words_.size(); ++i) {
        Word& word = words_[i];
        if (word.flags & kLineBreak) {
            widest = std::max(widest, line_width);
            line_width = 0.0f;
            continue;
        }
        // A line's last glyph counts by what shows of it, not by its step.
        const bool last = i + 1 == words_.size();
        // With an advance of 12 and a visible width of 9 the word shrinks by 3. Only ends of text
        // and explicit breaks are trimmed, since wrapping is not decided yet.
        if ((last || (words_[i + 1].flags & kLineBreak)) && !word.glyphs.empty()) {
            word.width += word.glyphs.back().visible_width - word.glyphs.back().advance;
        }
        line_width += word.width;
    }
    widest = std::max(widest, line_width);

    layout_width_ = limit != 0.0f ? limit : widest;
    // Turns font units into box units: at size 1 and no limit, a widest line of 200 units fills
    // the box and one of 100 takes half. A layout of no width gets scale 0 instead of a division
    // by zero.
    horizontal_scale_ = layout_width_ != 0.0f ? text_size_ / layout_width_ : 0.0f;
    const float factor = wide_screen() ? kWideScreenFactor : 1.0f;
    horizontal_scale_ *= factor;
    // A line overflows the box when it is wider than the box in font units.
    // Summed in box units, rounding would push a line exactly as wide as the
    // widest (the box of an automatic width) past 1 for some texts.
    const bool bounded = layout_width_ > 0.0f && text_size_ * factor > 0.0f;
    // The box in font units: a layout width of 300 at size 0.5 on a wide screen gives 300 / 0.375
    // = 800.
    const float box_units = bounded ? layout_width_ / (text_size_ * factor) : 0.0f;

    // There is at least one line from here on, which lines_.back() and the division by the line
    // count in build_quads rely on.
    lines_.assign(1, Line());
    float line_units = 0.0f;
    int32_t glyph_count = 0;
    for (Word& word : words_) {
        glyph_count += static_cast<int32_t>(word.glyphs.size());
        // The break belongs to the line it ends, and a break at the end of the text leaves an
        // empty last line that adds to the height.
        if (word.flags & kLineBreak) {
            word.line = static_cast<int32_t>(lines_.size()) - 1;
            lines_.push_back(Line());
            line_units = 0.0f;
            continue;
        }
        const float width = horizontal_scale_ * word.width;
        bool line_after = false;
        if (bounded && line_units + word.width > box_units) {
            if (lines_.back().word_count == 0) {
                line_after = wrap;
            } else if (wrap) {
                lines_.push_back(Line());
                line_units = 0.0f;
            }
        }
        lines_.back().width += width;
        line_units += word.width;
        lines_.back().word_count += 1;
        word.line = static_cast<int32_t>(lines_.size()) - 1;
        if (line_after) {
            lines_.push_back(Line());
            line_units = 0.0f;
        }
    }
    return glyph_count;
}

void FontText::build_quads(float box_height, float text_height, TextElementList& quads) const {
    const float line_count = static_cast<float>(lines_.size());
    // The offset is 0 without a box height. A text of 40 in a box of 100 starts at 0.6; one of 150
    // over 3 lines gives -0.5 / 3, about -0.17.
    float top = box_height != 0.0f ? 1.0f - text_height / box_height : 0.0f;
    if (top < 0.0f) top /= line_count;
    const float divisor = line_spacing_divisor_ != 0 ? static_cast<float>(line_spacing_divisor_) : 1.0f;
    float quad_height = 0.0f;
    float line_step = 0.0f;
    if (text_height != 0.0f) {
        quad_height = font_->cell_height * text_size_ / text_height;
        line_step = ((font_->cell_height + font_->line_gap) * text_size_ / divisor) / text_height;
    }

    auto line_start = [this](size_t index, float& gap) {
        const Line& line = lines_[index];
        gap = 0.0f;
        switch (alignment_) {
            case kAlignRight:
                return 1.0f - line.width;
            case kAlignCenter:
                return 0.5f * (1.0f - line.width);
            case kAlignJustified:
                // The last line and lines filling 0.75 or less are not stretched. Width 0.9 with 5
                // words, runs of spaces included, gives gaps of 0.1 / 4 = 0.025.
                if (index + 1 < lines_.size() && line.word_count > 1 && line.width > 0.75f) {
                    gap = std::max(0.0f, (1.0f - line.width) / static_cast<float>(line.word_count - 1));
                }
                return 0.0f;
            default:
                return 0.0f;
        }
    };

    size_t quad = 0;
    int32_t current_line = -1;
    float cursor = 0.0f;
    float gap = 0.0f;
    float y0 = 0.0f;
    for (const Word& word : words_) {
        // Takes no record, which is why the zero records gather at the end of the list.
        if (word.flags & kLineBreak) continue;
        // The height comes from the line's index, not from a running sum, so empty lines still
        // take up their step.
        if (word.line != current_line) {
            current_line = word.line;
            cursor = line_start(static_cast<size_t>(current_line), gap) - 0.5f;
            y0 = top + static_cast<float>(current_line) * line_step - 0.5f;
        }
        for (const GlyphEntry& entry : word.glyphs) {
            const FontGlyph& glyph = font_->glyphs[static_cast<size_t>(entry.glyph)];
            StillFrameDataItemTextElement& element = quads[quad++];
            element.x0 = cursor + horizontal_scale_ * glyph.x_offset;
            // Each quad spans the whole font cell, while the cursor moves by the glyph's own
            // advance, so neighbouring quads may overlap.
            element.x1 = cursor + horizontal_scale_ * (font_->cell_width + glyph.x_offset);
            element.y0 = y0;
            element.y1 = y0 + quad_height;
            element.texture[0] = glyph.texture[0];
            element.texture[1] = glyph.texture[2];
            element.texture[2] = glyph.texture[1];
            element.texture[3] = glyph.texture[3];
            cursor += horizontal_scale_ * entry.advance;
        }
        cursor += gap;
    }
}
