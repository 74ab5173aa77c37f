#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/render/resources/font_text.h"

class StillFrameScriptDataItem;

// The render font service lays texts out into these.
using StillFrameTextElementList = TextElementList;

// The text block of a still-frame item: the font, the texts set and their
// layout.
struct StillFrameItemText {
    // Bits of the flag word.
    static constexpr uint32_t kAutoWidth = 0x1;

    explicit StillFrameItemText(StillFrameScriptDataItem* item);

    // The font "console" at size 1, no elements, no flags, automatic height;
    // the interval coefficient and the texts stay.
    void reset();
    // The laid-out elements go; the texts stay.
    void clear_elements();
    // Keeps the 8-bit text; laying it out comes with the font service.
    bool set_text(const char* font, const char* new_text);

    StillFrameScriptDataItem* owner = nullptr;
    float interval_coeff = 1.0f;
    float font_size = 1.0f;
    Name128 font_name;
    std::shared_ptr<StillFrameTextElementList> elements;
    std::string text;
    std::u16string wide_text;
    uint32_t flags = 0;
    float measured_width = 0.0f;
    float text_width = 0.0f;
    uint8_t auto_height = 1;
};
