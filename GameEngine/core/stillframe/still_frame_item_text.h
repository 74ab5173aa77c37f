#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/fixed_text.h"
#include "core/render/resources/font_text.h"

class ScriptVariable;
class StillFrameScriptDataItem;

// The laid-out characters of an item's text, as the font service fills them.
using StillFrameTextElementList = TextElementList;

// The text block of a still-frame item: the font, the texts set and their
// layout. The font service lays a text out; the item then draws the elements
// from the font's glyph texture on its image frame.
struct StillFrameItemText {
    // Bits of the flag word.
    static constexpr uint32_t kAutoWidth = 0x1;

    explicit StillFrameItemText(StillFrameScriptDataItem* item);

    // The font "console" at size 1, no elements, no flags, automatic height;
    // the interval coefficient and the texts stay.
    void reset();
    // The laid-out elements go; the texts stay.
    void clear_elements();

    // Lays out the UTF-16 text, or else the 8-bit one. A size above 0 and a
    // font name that is not empty replace the current ones first. With the
    // automatic width the item takes the text's width, with the automatic
    // height its height. Without the font, or when the layout fails, the item
    // turns into a plain white rectangle and the result is that of setting
    // its texture. False, logged, without either text.
    bool set_text(const char16_t* wide, const char* narrow, float size, const char* font);
    // The 8-bit text in the font, the size unchanged.
    bool set_text(const char* font, const char* narrow) { return set_text(nullptr, narrow, -1.0f, font); }
    // The variable's value as UTF-16 text; false, logged, without a variable.
    bool set_from_variable(const ScriptVariable* variable, float size, const char* font);
    // The variable's value converted to 8-bit text; the font stays.
    bool set_from_variable_narrow(const ScriptVariable* variable, float size);

    StillFrameScriptDataItem* owner = nullptr;
    // Line spacing handed to the layout.
    float interval_coeff = 1.0f;
    float font_size = 1.0f;
    // A font name, optionally followed by "." and an alignment.
    Name128 font_name;
    std::shared_ptr<StillFrameTextElementList> elements;
    std::string text;
    std::u16string wide_text;
    uint32_t flags = 0;
    float measured_width = 0.0f;
    float text_width = 0.0f;
    uint8_t auto_height = 1;

private:
    // The layout of the text once the font is known; the white rectangle when
    // there is no font or the layout fails.
    template <class Char>
    bool lay_out(const Char* value);
    bool turn_white();
};
