/*
 * Builds and refreshes still-frame items from a script table stored by columns: each child of the
 * table is a named column, and a row is one position across them. create_items loads the rows as
 * new items, while replace_item finds a row by its text in the first column and applies it to a
 * named item. Both go through load_still_frame_row, which runs a RowLoad. Its steps have a fixed
 * order, since later ones read what earlier ones left in the item and in the members. A failing
 * step ends the row and leaves the earlier changes in place.
 */
#include "core/stillframe/still_frame_loader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/script/argb_color.h"
#include "core/script/script_event_table.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/stillframe/still_frame_data.h"

namespace {

constexpr const char* kTable = "sf";
constexpr const char* kKind = "stillframe";
constexpr const char* kDefaultFont = "console";

struct HandlerColumn {
    const char* key;
    S_EVENT event;
};

// apply_handlers walks this list, so a further event column needs only an entry here.
constexpr HandlerColumn kHandlerColumns[] = {
    {"onOver", kOnMouseOver},
    {"onOut", kOnMouseOut},
    {"onDown", kOnMouseDown},
    {"onUp", kOnMouseUp},
    {"onDown1", kOnMouse1Down},
    {"onUp1", kOnMouse1Up},
    {"onAction", kOnAction},
    {"onScrollYShow", kOnScrollYShow},
    {"onScrollYHide", kOnScrollYHide},
    {"onScrollXShow", kOnScrollXShow},
    {"onScrollXHide", kOnScrollXHide},
    {"onScrollXLimitEnter", kOnScrollXLimitEnter},
    {"onScrollXLimitLeave", kOnScrollXLimitLeave},
    {"onScrollYLimitEnter", kOnScrollYLimitEnter},
    {"onScrollYLimitLeave", kOnScrollYLimitLeave},
};

// The rectangle columns every row needs, in the order they are checked.
constexpr const char* kRectangleColumns[] = {"u", "du", "v", "dv", "image_dx", "image_dy"};

// As the "setHex" of "Color": the hex text's red, green and blue halved.
bool set_hex(ARGBColor& color, const char* text) {
    if (!parse_color_string(text, color)) return false;
    color.red *= 0.5f;
    color.green *= 0.5f;
    color.blue *= 0.5f;
    return true;
}

// Without a device or a positive height the ratio is taken as 4:3, which also keeps a zero height
// out of the division.
float screen_ratio() {
    const RenderDevice* device = RenderDevice::instance();
    if (!device || device->current_mode().height <= 0) return 4.0f / 3.0f;
    const VideoSettings& mode = device->current_mode();
    return static_cast<float>(mode.width) / static_cast<float>(mode.height);
}

// What a row's x moves by on a wide screen; 0 keeps the layout.
float squeeze_offset(int32_t background) {
    // A zero offset makes squeeze() return at once, so a keep_aspect_ratio background keeps the x
    // and width of its row even on a wide screen.
    if (background == StillFrameDataPosition::keep_aspect_ratio) return 0.0f;
    return screen_ratio() > StillFrameLoader::kWideRatio ? StillFrameLoader::kWideOffset : 0.0f;
}

ScriptVariable* find_table(ScriptVariable& variable) {
    return variable.test(kTable) ? variable.find(kTable) : nullptr;
}

// The first column sets the number of rows for the whole table. A shorter column simply has no
// cell for the later rows, because get_still_frame_cell checks the row against the column it
// reads.
int32_t row_count(const ScriptVariable& table) {
    return table.child_count() > 0 ? table.child(0).child_count() : 0;
}

// Called before a slot gets a new texture, so that the video and animated bits of the old one
// don't stay with it. The wrap bits are kept.
void clear_texture_kind(StillFrameTextureSlot& slot) {
    slot.kind &= ~(StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated);
}

// The cells of one row, read through the variable's typed reads. A cell is
// given when it holds a value; a text cell also when its text is not empty.
class TableRow {
public:
    TableRow(ScriptVariable& table, int32_t row) : table_(table), row_(row) {}

    // Null when the column is missing or too short for the row. A blank cell is still returned, so
    // this is the test for a column that must exist but may be empty.
    ScriptVariable* cell(const char* key) const {
        return StillFrameLoader::get_still_frame_cell(row_, key, table_);
    }
    const ScriptVariable* given(const char* key) const {
        const ScriptVariable* found = cell(key);
        return found && found->type() != kVariableEmpty ? found : nullptr;
    }
    // Each writes the output only when the cell is given.
    bool number(const char* key, float& out) const {
        const ScriptVariable* found = given(key);
        if (found) out = found->get_float();
        return found != nullptr;
    }
    bool integer(const char* key, int32_t& out) const {
        float value = 0.0f;
        if (!number(key, value)) return false;
        out = truncate_to_int(value);
        return true;
    }
    bool flag(const char* key, bool& out) const {
        const ScriptVariable* found = given(key);
        if (found) out = found->get_bool();
        return found != nullptr;
    }
    // An empty text counts as not given and leaves the output untouched, so a caller can preset a
    // default, as apply_text does with the font.
    bool text(const char* key, std::string& out) const {
        const ScriptVariable* found = given(key);
        if (!found) return false;
        std::string value = found->get_string();
        if (value.empty()) return false;
        out = std::move(value);
        return true;
    }
    float number_or(const char* key, float fallback) const {
        number(key, fallback);
        return fallback;
    }

private:
    ScriptVariable& table_;
    int32_t row_;
};

// One row applied to its item and companion text item, step by step; each
// step that fails has logged why.
class RowLoad {
public:
    // The references are kept for the whole load, so frames, variable and table must outlive this
    // object; load_still_frame_row uses it as a temporary within one statement.
    RowLoad(StillFrameData& frames, ScriptVariable& variable, ScriptVariable& table, int32_t row)
        : frames_(frames), variable_(variable), row_(table, row) {}

    bool run(const char* existing_name, bool rebuild_text) {
        // A name that finds nothing leaves item_ null, and the row is then loaded as a new item
        // instead of being refused.
        if (existing_name) item_ = frames_.find(existing_name);
        refreshing_ = item_ != nullptr;
        bool skipped = false;
        if (!find_or_create(skipped)) return false;
        // A skipped row counts as a success, so create_items doesn't report it as failed. It has
        // to leave here because item_ is still null.
        if (skipped) return true;
        apply_values();
        if (!apply_colour() || !apply_image()) return false;
        if (!apply_link()) return false;
        // A refresh leaves the item's handlers as they are, whatever the row's handler cells hold.
        if (!refreshing_) apply_handlers();
        apply_geometry();
        if (!apply_effects() || !apply_particle() || !apply_physics() || !apply_parent()) return false;
        apply_scroll();
        // The text step comes before the mask and style steps, because those also apply to the
        // text item that it may create.
        if (!apply_text(rebuild_text) || !apply_mask() || !apply_style()) return false;
        apply_animation();
        apply_show_hide();
        return true;
    }

private:
    bool fail_string(const char* operation) const {
        return log_error("Fail execute string func [%s] for %s [%s]", operation, kKind, row_name_.c_str());
    }
    bool fail_bool(const char* operation) const {
        return log_error("Fail execute bool func [%s] for %s [%s]", operation, kKind, row_name_.c_str());
    }

    // Reads the cells that later steps depend on, then keeps the item being refreshed or creates a
    // new one. On a true result, either item_ is set or skipped is.
    bool find_or_create(bool& skipped) {
        const ScriptVariable* name_cell = row_.cell("name");
        if (!name_cell) return report_variable_error(&variable_, "Expected field [image] for sf root");
        row_name_.assign(name_cell->get_string().c_str());
        row_.text("image", image_);
        row_.text("mask_image", mask_image_);
        // Finding the companion text here lets the mask, style and fade steps reach it even when
        // apply_text doesn't lay it out again.
        if (refreshing_) text_item_ = frames_.find_text_item(*item_);

        has_tag_ = row_.integer("tag", tag_);
        if (refreshing_) return true;
        bool ignore = false;
        // A new row without an image, or with a true "ignore" cell, is passed over without an
        // error. A refresh has already returned, so neither condition stops it.
        if (image_.empty() || (row_.flag("ignore", ignore) && ignore)) {
            skipped = true;
            return true;
        }
        Name128 name(row_name_.c_str());
        // The tag becomes part of the item's name: "button" with tag 3 creates "button3".
        // row_name_ stays "button" and is what most messages show.
        if (has_tag_) name.format("%s%i", row_name_.c_str(), tag_);
        item_ = frames_.create(name.c_str());
        if (!item_)
            return report_variable_error(&variable_, "Fail to create stillframe with name [%s]",
                                         row_name_.c_str());
        return true;
    }

    void apply_values() {
        StillFrameScriptDataItem& item = *item_;
        if (has_tag_) item.tag = tag_;
        row_.integer("state", item.state);
        bool on = false;
        // Visibility is read at creation only, so refreshing an item leaves its current visibility
        // alone.
        if (!refreshing_ && row_.flag("visible", on)) item.set_flag(StillFrameScriptDataItem::kVisible, on);
        // flag() doesn't touch its output for a blank cell, so without this reset alpha_test could
        // take the value just read for "visible". A blank "alpha_test" therefore clears the bit,
        // on a refresh too.
        on = false;
        row_.flag("alpha_test", on);
        item.set_flag(StillFrameScriptDataItem::kAlphaTest, on);
        row_.text("word", item.word);
    }

    bool apply_colour() {
        ARGBColor& color = item_->color;
        // The colour starts over on a refresh too, so a blank channel cell gives the default and
        // not the item's earlier value.
        color = {0.5f, 0.5f, 0.5f, 1.0f};
        row_.number("r", color.red);
        row_.number("g", color.green);
        row_.number("b", color.blue);
        std::string hex;
        // A given "rgb" is applied after "r", "g" and "b" and so overrides them. The "a" cell is
        // read last, so it wins over an alpha left by the parsing.
        if (row_.text("rgb", hex) && !set_hex(color, hex.c_str()))
            return fail_string("imageSF->color.setRGBText");
        row_.number("a", color.alpha);
        return true;
    }

    bool apply_image() {
        StillFrameScriptDataItem& item = *item_;
        StillFrameItemImage& image = item.image;
        // The text is empty here only on a refresh, because a new row without an image was
        // skipped; the item then keeps its present texture.
        if (!image_.empty()) {
            clear_texture_kind(image.slot);
            if (!image.set_texture(item, image_.c_str())) {
                return report_variable_error(&variable_, "Can't set image [%s] for stillframe [%s]",
                                             image_.c_str(), row_name_.c_str());
            }
        }
        for (const char* key : kRectangleColumns) {
            // Only the presence of the cell is checked. A blank one passes, and scale() later
            // leaves its value as it was.
            if (!row_.cell(key))
                return report_variable_error(&variable_, "Expected field [%s] in %s [%s]", key, kKind,
                                             row_name_.c_str());
        }
        bool on = false;
        if (row_.flag("wrapU", on)) set_bit(image.slot.kind, StillFrameTextureSlot::kWrapU, on);
        if (row_.flag("wrapV", on)) set_bit(image.slot.kind, StillFrameTextureSlot::kWrapV, on);

        if (row_.integer("background", background_)) item.background = background_;
        const Size image_dx = size("image_dx");
        const Size image_dy = size("image_dy");
        // A wide screen shows a background's picture whole instead of a part.
        const bool keep_rectangle = background_ == StillFrameDataPosition::keep_aspect_ratio &&
                                    screen_ratio() > StillFrameLoader::kWideRatio;
        // With a picture 512 pixels wide, a "u" of 128 and a "du" of 256 become 0.25 and 0.5. When
        // this is passed over, a new item keeps the default rectangle from 0 to 1, which is the
        // whole picture.
        if (!keep_rectangle) {
            scale_if_sized("u", image_dx, image.u);
            scale_if_sized("du", image_dx, image.du);
            scale_if_sized("v", image_dy, image.v);
            scale_if_sized("dv", image_dy, image.dv);
        }
        // Speeds are scaled even when the rectangle is kept. They use scale() directly, so a speed
        // given with a blank size is logged, whereas a blank size passes silently for the
        // rectangle.
        scale("su", image_dx, image.su);
        scale("sv", image_dy, image.sv);
        scale("sdu", image_dx, image.sdu);
        scale("sdv", image_dy, image.sdv);

        StillFrameItemImage& mask = item.mask;
        const Size mask_dx = size("mask_image_dx");
        const Size mask_dy = size("mask_image_dy");
        // The mask columns aren't among the required ones: a row without mask sizes leaves the
        // mask's rectangle and speeds as they are, with no error.
        scale_if_sized("mask_u", mask_dx, mask.u);
        scale_if_sized("mask_du", mask_dx, mask.du);
        scale_if_sized("mask_v", mask_dy, mask.v);
        scale_if_sized("mask_dv", mask_dy, mask.dv);
        if (row_.flag("mask_wrapU", on)) set_bit(mask.slot.kind, StillFrameTextureSlot::kWrapU, on);
        if (row_.flag("mask_wrapV", on)) set_bit(mask.slot.kind, StillFrameTextureSlot::kWrapV, on);
        scale_if_sized("mask_su", mask_dx, mask.su);
        scale_if_sized("mask_sdu", mask_dx, mask.sdu);
        scale_if_sized("mask_sv", mask_dy, mask.sv);
        scale_if_sized("mask_sdv", mask_dy, mask.sdv);
        return true;
    }

    // A picture size cell of the row, in pixels.
    struct Size {
        const char* key;
        bool given;
        float pixels;
    };
    Size size(const char* key) const {
        Size found{key, false, 0.0f};
        found.given = row_.number(key, found.pixels);
        return found;
    }

    // The cell in pixels over the size, when the cell is given. A blank,
    // zero or infinite size scales nothing: the value stays as it was, so the
    // picture keeps a sane rectangle, and the row says which cell it skipped.
    void scale(const char* key, const Size& size, float& out) const {
        float value = 0.0f;
        if (!row_.number(key, value)) return;
        if (!size.given || size.pixels == 0.0f || !std::isfinite(size.pixels)) {
            log_error("Can't scale [%s] of stillframe [%s]: the size [%s] is blank, zero or not finite", key,
                      row_name_.c_str(), size.key);
            return;
        }
        out = value / size.pixels;
    }
    // As scale, only when the size cell is given.
    void scale_if_sized(const char* key, const Size& size, float& out) const {
        if (size.given) scale(key, size, out);
    }

    bool apply_link() {
        StillFrameLink& link = item_->link;
        bool attached = false;
        if (row_.flag("attached", attached)) {
            if (!link.attach_to_pointer(frames_, attached)) return fail_bool("imageSF->link.attach2Mouse");
            // attach_to_pointer measured these offsets before apply_geometry has placed the item,
            // so they are dropped. The item then sits at the pointer itself unless "ax" and "ay"
            // move it.
            link.offset_x = 0.0f;
            link.offset_y = 0.0f;
            if (!attached) link.clear();
        }
        // An "ax" or "ay" whose absolute value reaches StillFrameLink::kFreeAxis leaves that axis
        // to the item's own position.
        row_.number("ax", link.offset_x);
        row_.number("ay", link.offset_y);
        return true;
    }

    void apply_handlers() {
        std::string handler;
        for (const HandlerColumn& column : kHandlerColumns) {
            if (row_.text(column.key, handler)) item_->set_event(column.event, handler.c_str());
        }
    }

    void apply_geometry() {
        StillFrameScriptDataItem& item = *item_;
        // The particle order is first derived from a given "order", so that a "particle_order"
        // cell, read next, can override it. The companion text uses a step of 1 where this uses 2.
        if (row_.integer("order", item.order)) item.particle.particle_order = offset_order(item.order, 2);
        row_.integer("particle_order", item.particle.particle_order);
        // has_x and has_width tell squeeze() which values came from this row. On a refresh with a
        // blank cell, the item still holds a value that may already be squeezed, and pressing it
        // again would shift it.
        const bool has_x = row_.number("x", item.x);
        row_.number("y", item.y);
        const bool has_width = row_.number("dx", item.width);
        row_.number("dy", item.height);
        row_.number("angle", item.angle);
        squeeze(item, has_x, has_width);
    }

    // A 1024-wide layout pressed into the middle 768 columns of a wide screen.
    void squeeze(StillFrameScriptDataItem& item, bool has_x, bool has_width) const {
        const float offset = squeeze_offset(background_);
        if (offset == 0.0f) return;
        // The division comes before the offset is added, so an x of 0 lands exactly on the offset.
        // Heights and y are left alone.
        if (has_x) item.x = item.x / StillFrameLoader::kSqueeze + offset;
        if (has_width) item.width = item.width / StillFrameLoader::kSqueeze;
    }

    bool apply_effects() {
        StillFrameEffects& effects = item_->effects;
        std::string name;
        if (row_.text("effect", name) && !effects.set_post_effect(name.c_str()))
            return fail_string("imageSF->effect.setPostProces");
        row_.number("effect_power", effects.power);
        row_.integer("blur", effects.blur);
        row_.number("blur_power", effects.blur_power);
        row_.number("blur_speed", effects.blur_speed);
        return true;
    }

    bool apply_particle() {
        StillFrameScriptDataItem& item = *item_;
        StillFrameParticle& particle = item.particle;
        std::string name;
        if (!row_.text("particle", name)) {
            particle.set_particle("");
            return true;
        }
        if (!particle.set_particle(name.c_str())) return fail_string("imageSF->particle.setParticle");
        bool paused = false;
        if (row_.flag("particle_pause", paused) && !particle.pause(paused))
            return fail_bool("imageSF->particle.pauseParticle");
        row_.number("particle_x", particle.particle_x);
        row_.number("particle_y", particle.particle_y);
        row_.number("particle_power", particle.particle_mask_power);
        if (row_.text("particle_mask", name)) {
            clear_texture_kind(particle.mask);
            if (!particle.mask.set_texture(0, item, name.c_str()))
                return fail_string("imageSF->particle.mask.setImage");
        }
        if (row_.text("particle_play_effect", name) && !particle.set_effect(true, name.c_str()))
            return fail_string("imageSF->particle.setEffect");
        if (row_.text("particle_pause_effect", name) && !particle.set_effect(false, name.c_str()))
            return fail_string("imageSF->particle.setEffect");
        return true;
    }

    // A body when "physics" names its kind; "simulate" (default true) builds its actor.
    bool apply_physics() {
        std::string kind;
        if (!row_.text("physics", kind)) return true;
        std::string surface = "default";
        std::string shape;
        row_.text("surface", surface);
        row_.text("physics_image", shape);
        StillFramePhysicsLink& physics = item_->physics;
        if (!physics.create_body(kind.c_str(), row_.number_or("mass", 0.0f), surface.c_str(),
                                 shape.c_str())) {
            return report_variable_error(&variable_, "Can't create physics [%s] for sf [%s]", kind.c_str(),
                                         item_->name.c_str());
        }
        // The variable is set anew before each read, because a blank cell leaves it untouched:
        // gravity and trigger default to false, simulate to true.
        bool on = false;
        row_.flag("gravity", on);
        physics.set_gravity(on);
        on = false;
        row_.flag("trigger", on);
        physics.set_trigger(on);
        on = true;
        row_.flag("simulate", on);
        // Gravity and trigger are set before this call, so both are in place when the actor is
        // built.
        physics.enable(on);
        return true;
    }

    bool apply_parent() {
        std::string parent;
        // This has to follow apply_geometry, because the offset is taken from the item's x and y
        // as they stand: an item at 300 under a parent at 250 gets 50. Attaching clears the link
        // first, so a parent replaces what apply_link set.
        if (row_.text("parent", parent) && !item_->link.attach_to_name(frames_, parent.c_str())) {
            return report_variable_error(&variable_, "Can't attach stillframe [%s] to parent [%s]",
                                         row_name_.c_str(), parent.c_str());
        }
        return true;
    }

    void apply_scroll() {
        std::string names[3];
        const bool has_x = row_.text("scrollX", names[0]);
        const bool has_y = row_.text("scrollY", names[1]);
        const bool has_xy = row_.text("scrollXY", names[2]);
        if (!has_x && !has_y && !has_xy) return;
        // The row stands whatever the controllers say.
        item_->scroll.setup(frames_, has_x ? names[0].c_str() : nullptr, has_y ? names[1].c_str() : nullptr,
                            has_xy ? names[2].c_str() : nullptr);
    }

    bool apply_text(bool rebuild_text) {
        std::string path;
        // A text item that already exists is worked on again only with rebuild_text. Otherwise its
        // text, position, colour and order stay, while the mask, style and fade steps still apply
        // to it.
        if (!row_.text("text", path) || (text_item_ && !rebuild_text)) return true;
        ScriptVariableStore* store = ScriptVariableStore::instance();
        ScriptVariable* locales = store ? store->locales().tree() : nullptr;
        if (!locales) return log_error("\n\nCan't find script variable [%s.%s]", "locales", path.c_str());
        // The "text" cell holds a path into the locales tree, not the words themselves; the
        // variable found there supplies the text.
        ScriptVariable* source = locales->test(path.c_str()) ? locales->find(path.c_str()) : nullptr;
        if (!source) {
            return report_variable_error(&variable_, "Can't find localization path [%s] for stillframe [%s]",
                                         path.c_str(), row_name_.c_str());
        }

        StillFrameScriptDataItem& item = *item_;
        if (!text_item_) {
            Name128 text_name;
            text_name.format("%s_text", item.name.c_str());
            text_item_ = frames_.create(text_name.c_str());
            if (!text_item_)
                return log_error("Fail to create text stillframe with name [%s]", text_name.c_str());
        }
        StillFrameScriptDataItem& text = *text_item_;
        const bool has_x = row_.number("text_x", text.x);
        row_.number("text_y", text.y);
        const bool has_width = row_.number("text_dx", text.width);
        row_.number("text_h", text.text_h);
        // Stored on the image item's text block, as the tables have always had it.
        float interval = 0.0f;
        if (row_.number("text_interval_coeff", interval) && interval != 0.0f)
            item.text.interval_coeff = interval;
        squeeze(text, has_x, has_width);
        // The offset comes from the positions of both items, so this must follow apply_geometry
        // and the squeeze of the text. A text at x 110 beside an item at 100 keeps an offset of
        // 10.
        text.link.attach_to_item(&item);

        std::string font = kDefaultFont;
        row_.text("font", font);
        // The width and text_h have to be in the text item before this call: lay_out reads both,
        // and may write a measured width and height back.
        if (!text.text.set_from_variable(source, row_.number_or("font_size", 1.0f), font.c_str())) {
            return report_variable_error(&variable_, "Can't set text from [%s] for stillframe [%s]",
                                         path.c_str(), row_name_.c_str());
        }

        ARGBColor& color = text.color;
        color = {0.0f, 0.0f, 0.0f, 1.0f};
        row_.number("tr", color.red);
        row_.number("tg", color.green);
        row_.number("tb", color.blue);
        row_.number("ta", color.alpha);
        std::string hex;
        if (row_.text("trgb", hex) && !set_hex(color, hex.c_str()))
            return fail_string("textSF->color.setRGBText");

        // These values are copied from the image item as the earlier steps left them, so the
        // geometry, effects and mask rectangle must already be applied to it.
        text.set_flag(StillFrameScriptDataItem::kVisible, item.visible());
        text.angle = item.angle;
        text.effects.blur = item.effects.blur;
        text.effects.blur_power = item.effects.blur_power;
        text.effects.blur_speed = item.effects.blur_speed;
        text.mask.u = item.mask.u;
        text.mask.v = item.mask.v;
        text.mask.du = item.mask.du;
        text.mask.dv = item.mask.dv;
        text.tag = item.tag;
        text.state = item.state;
        text.order = offset_order(item.order, 1);
        return true;
    }

    bool apply_mask() {
        if (mask_image_.empty()) return true;
        // Both items get the same mask image, each in its own slot. text_item_ is null when the
        // row has no companion text.
        for (StillFrameScriptDataItem* target : {item_, text_item_}) {
            if (!target) continue;
            clear_texture_kind(target->mask.slot);
            if (!target->mask.set_texture(*target, mask_image_.c_str())) {
                return report_variable_error(&variable_, "Can't set mask image [%s] for stillframe [%s]",
                                             mask_image_.c_str(), row_name_.c_str());
            }
        }
        return true;
    }

    bool apply_style() {
        std::string style;
        if (!row_.text("style", style)) return true;
        if (text_item_ && !text_item_->set_style(style.c_str())) return fail_string("textSF->setStyle");
        if (!item_->set_style(style.c_str())) return fail_string("imageSF->setStyle");
        return true;
    }

    void apply_animation() {
        StillFrameScriptDataItem& item = *item_;
        item.image.anim_speed = truncate_to_int(row_.number_or("anim_speed", 0.0f));
        // Zeroed before the read, so a blank "anim_frames" stops the strip on a refresh as well:
        // StillFrameItemImage::apply_animation needs more than one cell to move the rectangle.
        item.image.anim_frames = 0;
        if (!row_.integer("anim_frames", item.image.anim_frames)) return;
        // The strip runs for good: no duration ends it.
        StillFrameEffects& effects = item.effects;
        // A strip of 8 cells gets a rate of 1e-10; a given count of zero or below gets infinity.
        effects.rate[kEffectAnimate] =
            item.image.anim_frames > 0 ? 1.0f / 1.0e10f : std::numeric_limits<float>::infinity();
        // Begun at the next update, without a head start.
        effects.start_time[kEffectAnimate] = 0.0;
        effects.begun_mask &= ~(1u << kEffectAnimate);
        effects.active_mask |= 1u << kEffectAnimate;
    }

    void apply_show_hide() {
        float seconds = 0.0f;
        if (row_.number("show", seconds)) item_->effects.start(kEffectShow, seconds);
        if (row_.number("hide", seconds)) item_->effects.start(kEffectHide, seconds);
        if (!text_item_) return;
        if (row_.number("txt_show", seconds)) text_item_->effects.start(kEffectShow, seconds);
        if (row_.number("txt_hide", seconds)) text_item_->effects.start(kEffectHide, seconds);
    }

    StillFrameData& frames_;
    ScriptVariable& variable_;
    TableRow row_;
    Name128 row_name_;
    std::string image_;
    std::string mask_image_;
    // Set by run() or find_or_create(); the steps after those two use it without a null test.
    StillFrameScriptDataItem* item_ = nullptr;
    StillFrameScriptDataItem* text_item_ = nullptr;
    bool refreshing_ = false;
    bool has_tag_ = false;
    int32_t tag_ = 0;
    int32_t background_ = 0;
};

}  // namespace

bool StillFrameLoader::create_items(ScriptVariable& variable) {
    ScriptVariable* table = find_table(variable);
    if (!table) return report_variable_error(&variable, "Can't find variable child [sf]");
    bool all_loaded = true;
    const int32_t rows = row_count(*table);
    for (int32_t row = 1; row <= rows; ++row) {
        // A failed row is remembered but doesn't stop the ones after it. Rows are counted from 1,
        // as get_still_frame_cell expects.
        if (!load_still_frame_row(variable, nullptr, row, true)) all_loaded = false;
    }
    return all_loaded;
}

bool StillFrameLoader::replace_item(ScriptVariable& variable, const char* item_name, const char* element,
                                    bool rebuild_text) {
    ScriptVariable* table = find_table(variable);
    if (!table) return report_variable_error(&variable, "Can't find variable child [sf]");
    const int32_t rows = row_count(*table);
    // A null element skips the loop and ends in the error below. Rows count from 1 and children
    // from 0, so row 1 is child 0. When a text occurs twice in the first column, the first row is
    // used.
    for (int32_t row = 1; element && row <= rows; ++row) {
        if (table->child(0).child(row - 1).get_string() == element)
            return load_still_frame_row(variable, item_name, row, rebuild_text);
    }
    return report_variable_error(&variable, "Can't replace SF image [%s] : element [%s] not found",
                                 item_name ? item_name : "NULL", element ? element : "NULL");
}

bool StillFrameLoader::load_still_frame_row(ScriptVariable& variable, const char* existing_name, int32_t row,
                                            bool rebuild_text) {
    ScriptVariable* table = find_table(variable);
    if (!table) return report_variable_error(&variable, "Can't find stillframe root node [sf]");
    return RowLoad(frames_, variable, *table, row).run(existing_name, rebuild_text);
}

// The first column with this name is used. A negative row returns the column itself, row 2 returns
// its child 1, and row 0 or a row past the column's end returns null.
ScriptVariable* StillFrameLoader::get_still_frame_cell(int32_t row, const char* key, ScriptVariable& table) {
    for (int32_t index = 0; index < table.child_count(); ++index) {
        ScriptVariable& column = table.child(index);
        if (std::strcmp(column.name(), key) != 0) continue;
        if (row < 0) return &column;
        return row >= 1 && row <= column.child_count() ? &column.child(row - 1) : nullptr;
    }
    return nullptr;
}
