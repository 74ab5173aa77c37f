#include "core/stillframe/still_frame_item_text.h"

StillFrameItemText::StillFrameItemText(StillFrameScriptDataItem* item)
    : owner(item), elements(std::make_shared<StillFrameTextElementList>()) {
    reset();
}

void StillFrameItemText::reset() {
    font_size = 1.0f;
    font_name.assign("console");
    clear_elements();
    flags = 0;
    auto_height = 1;
}

void StillFrameItemText::clear_elements() {
    if (elements) elements->clear();
}

bool StillFrameItemText::set_text(const char* font, const char* new_text) {
    if (font && *font) font_name.assign(font);
    text = new_text ? new_text : "";
    return true;
}
