/*
 * Lays a script string out as glyph elements for one item and writes the measured size back to
 * that item. The variable setters convert the string and call set_text, which takes the new size
 * and font, drops the old elements and goes on to lay_out. When the font or the layout fails,
 * turn_white puts a fallback texture on the item instead.
 */
#include "core/stillframe/still_frame_item_text.h"

#include "core/foundation/code_page.h"
#include "core/foundation/logger.h"
#include "core/script/script_variable.h"
#include "core/stillframe/still_frame_script_data_item.h"

namespace {

constexpr const char* kWhiteTexture = "ProcWhiteMap";

}  // namespace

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
    // Swapping with a temporary empties the list in place, so other holders of the shared pointer
    // see it empty too.
    if (elements) StillFrameTextElementList().swap(*elements);
}

bool StillFrameItemText::set_text(const char16_t* wide, const char* narrow, float size, const char* font) {
    // A size of zero or below, or a null or empty font, keeps the current value;
    // set_from_variable_narrow relies on this by passing no font.
    if (size > 0.0f) font_size = size;
    if (font && *font) font_name.assign(font);
    clear_elements();
    const char* item_name = owner ? owner->name.c_str() : "";
    if (!wide && !narrow) return log_script_error("Stillframe [%s] can't be set by NULL text ptr", item_name);
    if (!owner) return false;
    if (wide) return lay_out(wide);
    return lay_out(narrow);
}

template <class Char>
bool StillFrameItemText::lay_out(const Char* value) {
    StillFrameScriptDataItem& item = *owner;
    // The measured width is stored in the item at the end, so without this an earlier text's width
    // would be handed to the next layout.
    if (flags & kAutoWidth) item.width = 0.0f;

    FontText layout;
    // The service spaces lines by a whole divisor; 0 counts as 1 there.
    layout.setup(font_name.c_str(), static_cast<float>(truncate_to_int(item.width)), font_size, &item,
                 truncate_to_int(interval_coeff));
    if (!layout.font()) return turn_white();

    // The font's glyph texture is on the image frame now; its rectangle and
    // motion start over so that the elements draw from the whole texture.
    item.image.reset();
    if constexpr (sizeof(Char) > 1) {
        wide_text = value;
    } else {
        text = value;
    }
    float height = item.height;
    // The layout works on a local height, which is copied back only with auto_height, so a
    // fixed-height item keeps its own.
    if (!layout.set_text(value, &height, &measured_width, item.text_h, *elements)) return turn_white();
    if (auto_height) item.height = height;
    text_width = layout.layout_width();
    if (measured_width > 0.0f) item.width = measured_width;
    return true;
}

// The result says whether the fallback texture was set, so set_text can return true although the
// text wasn't laid out.
bool StillFrameItemText::turn_white() {
    StillFrameScriptDataItem& item = *owner;
    item.image.slot.kind &= ~(StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated);
    const bool white = item.image.set_texture(item, kWhiteTexture);
    if (!white) clear_elements();
    return white;
}

bool StillFrameItemText::set_from_variable(const ScriptVariable* variable, float size, const char* font) {
    if (!variable) {
        return log_error("Stillframe: Can't set wchar text to NULL ptr for stillframe [%s]",
                         owner ? owner->name.c_str() : "");
    }
    const std::u16string value = variable->get_wide_string();
    return set_text(value.c_str(), nullptr, size, font);
}

bool StillFrameItemText::set_from_variable_narrow(const ScriptVariable* variable, float size) {
    if (!variable) {
        return log_error("Stillframe: Can't set wchar text to NULL ptr for stillframe [%s]",
                         owner ? owner->name.c_str() : "");
    }
    const std::string value = to_narrow(variable->get_wide_string());
    return set_text(nullptr, value.c_str(), size, nullptr);
}
