/*
 * Applies a named style from the global script variables to a still-frame item. set_style turns
 * the name into a table and a column, and the table class then fetches one setting at a time by
 * row name. A row that is missing or empty leaves the item's present value, so a style needs to
 * list only what it changes. Text settings apply to items with text elements, and a particle is
 * set by name on the others. Settings applied before a failing step stay applied.
 */
#include "core/stillframe/still_frame_style.h"

#include <cstring>
#include <string>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/model/particle.h"
#include "core/script/argb_color.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/stillframe/still_frame_script_data_item.h"

namespace {

// Six hexadecimal digits into red, green and blue, halved as still-frame
// colours are kept; alpha stays.
bool set_rgb_text(ARGBColor& color, const std::string& text) {
    // Parsing goes into a copy, so a malformed text leaves the caller's colour whole. A parsed
    // channel of 1.0 is stored as 0.5.
    ARGBColor parsed = color;
    if (!parse_rgb_hex(text.c_str(), parsed)) return false;
    color.red = parsed.red * 0.5f;
    color.green = parsed.green * 0.5f;
    color.blue = parsed.blue * 0.5f;
    return true;
}

bool string_call_failed(const char* call, const StillFrameScriptDataItem& item) {
    return log_error("Fail execute string func [%s] for %s [%s]", call, "stillframe", item.name.c_str());
}

bool has_text_elements(const StillFrameScriptDataItem& item) {
    return item.text.elements && !item.text.elements->empty();
}

}  // namespace

int32_t StillFrameStyleTable::find_column(const ScriptVariable& table, const char* column) {
    return table.column_index(column);
}

// The first row of that name decides. A later row with the same name is not reached, even when the
// first one is too short or its cell is empty.
const ScriptVariable* StillFrameStyleTable::cell(const char* row) const {
    if (column_ < 0) return nullptr;
    // The header row is no setting.
    for (int32_t i = 1; i < table_.child_count(); ++i) {
        const ScriptVariable& line = table_.child(i);
        if (std::strcmp(line.name(), row) != 0) continue;
        // Rows share the header's column numbers, so column 2 needs a row of at least three
        // children. A shorter row counts as not giving the setting.
        if (column_ >= line.child_count()) return nullptr;
        const ScriptVariable& value = line.child(column_);
        return value.type() == kVariableEmpty ? nullptr : &value;
    }
    return nullptr;
}

bool StillFrameStyleTable::read_float(const char* row, float& value) const {
    const ScriptVariable* found = cell(row);
    if (found) value = found->get_float();
    return found != nullptr;
}

bool StillFrameStyleTable::read_bool(const char* row, bool& value) const {
    const ScriptVariable* found = cell(row);
    if (found) value = found->get_bool();
    return found != nullptr;
}

bool StillFrameStyleTable::read_text(const char* row, std::string& value) const {
    const ScriptVariable* found = cell(row);
    if (!found) return false;
    // Read into a local first, so an empty cell does not wipe the value the caller already holds.
    std::string text = found->get_string();
    if (text.empty()) return false;
    value = std::move(text);
    return true;
}

// Takes "group.column", or a "#" form that works on the current style. With "menu.title#hover"
// set, "#pressed" gives "menu.title#pressed", looked up as column "title#pressed" of
// "style.text.menu", and "#" alone gives back "menu.title". Null forgets the name but leaves the
// applied settings.
bool StillFrameScriptDataItem::set_style(const char* requested) {
    if (!requested) {
        style_name.clear();
        return true;
    }
    const Name128 given(requested);
    bool variant = false;
    if (given.c_str()[0] == '#') {
        if (style_name.empty()) return false;
        // Cutting at the old mark makes a new variant replace the previous one instead of being
        // added behind it.
        if (char* mark = std::strchr(style_name.data(), '#')) *mark = '\0';
        if (given.c_str()[1] != '\0') {
            Name128 extended;
            extended.format("%s%s", style_name.c_str(), given.c_str());
            style_name = extended;
            variant = true;
        }
    } else {
        style_name = given;
    }

    const char* dot = std::strchr(style_name.c_str(), '.');
    if (!dot || dot == style_name.c_str())
        return log_error("Stillframe: invalid style name [%s] for stillframe [%s]", style_name.c_str(),
                         name.c_str());
    const std::string group(style_name.c_str(), dot);
    const char* column_name = dot + 1;
    PathText path;
    path.format("style.text.%s", group.c_str());

    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    if (!root) return log_error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
    if (!root->test(path.c_str())) {
        // A variant is optional: when its table or column is absent the call fails without a log
        // line, while a plain style that is absent is logged.
        if (variant) return false;
        return log_error("Stillframe: Can't find style [%s] for stillframe [%s]", style_name.c_str(),
                         name.c_str());
    }
    const ScriptVariable* table = root->find(path.c_str());
    if (!table) return false;
    const int32_t column = StillFrameStyleTable::find_column(*table, column_name);
    if (column < 0) {
        if (variant) return false;
        return log_error("Stillframe: Can't find sub-style [%s] for stillframe [%s]", column_name,
                         name.c_str());
    }
    const StillFrameStyleTable style(*table, column);

    bool result = true;
    std::string value;
    if (has_text_elements(*this)) {
        // Size and font start from the item's present values, so a style giving one of them keeps
        // the other when the text is laid out again.
        float size = text.font_size;
        std::string font = text.font_name.c_str();
        const bool size_given = style.read_float("size", size);
        const ScriptVariable* font_cell = style.cell("font");
        if (font_cell) font = font_cell->get_string();
        const bool font_given = font_cell != nullptr;

        // The whole colour comes before the single channels, so "r", "g" or "b" can override one
        // part of "hex". A channel is halved only when its row was read, otherwise applying a
        // style again would darken it each time. Alpha is not halved.
        if (style.read_text("hex", value) && !set_rgb_text(color, value))
            return string_call_failed("color.setRGBText", *this);
        if (style.read_float("r", color.red)) color.red *= 0.5f;
        if (style.read_float("g", color.green)) color.green *= 0.5f;
        if (style.read_float("b", color.blue)) color.blue *= 0.5f;
        style.read_float("a", color.alpha);

        // The text is laid out again only when size or font really changes. A failed layout does
        // not stop the later settings; it shows in the final result.
        if ((size_given || font_given) && (size != text.font_size || font != text.font_name.c_str())) {
            // The layout stores the texts it is given, so it works on copies.
            const std::u16string wide = text.wide_text;
            const std::string narrow = text.text;
            if (!wide.empty()) result = text.set_text(wide.c_str(), nullptr, size, font.c_str());
            if (!narrow.empty()) result = text.set_text(nullptr, narrow.c_str(), size, font.c_str());
        }

        style.read_float("shadow", shadow_color.alpha);
        // The hex text leaves alpha alone, so the alpha just read from "shadow" survives it.
        if (style.read_text("shex", value) && !set_rgb_text(shadow_color, value))
            return string_call_failed("this->shadow.color.setRGBText", *this);
        style.read_float("sx", shadow_dx);
        style.read_float("sy", shadow_dy);
        style.read_float("sw", shadow_dw);
        style.read_float("sh", shadow_dh);
    }

    if (!has_text_elements(*this) && style.read_text("particle", value) &&
        !particle.set_particle(value.c_str()))
        return string_call_failed("this->particle.setParticle", *this);

    // Tested after the "particle" row, so these settings reach a particle set just now as well as
    // one the item already had.
    if (particle.particle) {
        bool pause = false;
        if (style.read_bool("particle_pause", pause) && !particle.pause(pause))
            return log_error("Fail execute bool func [%s] for %s [%s]", "particle.pauseParticle",
                             "stillframe", name.c_str());
        style.read_float("particle_power", particle.particle_mask_power);
        bool use_mask = false;
        // The row can only switch the mask on; false or a missing row leaves a present mask in
        // place.
        if (style.read_bool("particle_mask", use_mask) && use_mask) {
            // The mask is the item's own picture, plain.
            particle.mask.kind &= ~(StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated);
            if (!image.slot.texture.name.empty())
                particle.mask.set_texture(image.slot.variant, *this, image.slot.texture.name.c_str());
        }
        if (style.read_text("particle_play_effect", value) && !particle.set_effect(true, value.c_str()))
            return string_call_failed("particle.setEffect", *this);
        if (style.read_text("particle_pause_effect", value) && !particle.set_effect(false, value.c_str()))
            return string_call_failed("particle.setEffect", *this);
    }
    return result;
}
