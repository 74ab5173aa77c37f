/*
 * Stands in for the overlay in tests, holding items in a list that lookups scan from the front.
 * Creation appends an item and hands out its address; the setters and getters take that address
 * back and cast it to the record behind it, so they need items made by this class. Deleting by
 * name goes through the lookup and then the deletion by address.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/resources/texture_ref.h"

// An overlay whose items are plain records, kept in the order they were made;
// what render writes into them can be read back, and deletions are noted.
class ItemsOverlay : public RenderOverlay {
public:
    struct Item : OverlayItem {
        ~Item() { texture.release(false); }
        Name128 name;
        OverlayItemFields fields;
        TextureRef texture;
        std::string font;
        std::string text;
        float text_size = 1.0f;
        uint32_t serial = 0;
    };

    Item* item(const char* name) {
        for (const std::unique_ptr<Item>& own : items) {
            if (std::strcmp(own->name.c_str(), name) == 0) return own.get();
        }
        return nullptr;
    }

    OverlayItem* find_item(const char* name) override { return item(name); }
    // There is no check for an existing name: a second item called the same is appended, and
    // lookups keep finding the first. Serials start at 1 and are not reused, since neither
    // deletion nor clearing resets the counter.
    OverlayItem* create_item(const char* name) override {
        items.push_back(std::make_unique<Item>());
        items.back()->name.assign(name);
        items.back()->serial = ++made;
        return items.back().get();
    }
    // An unknown name gives null here, which matches no owned item, so nothing is deleted or
    // noted.
    void delete_item_by_name(const char* name) override { delete_item(find_item(name)); }
    void delete_item(OverlayItem* gone) override {
        auto found =
            std::find_if(items.begin(), items.end(), [gone](const auto& own) { return own.get() == gone; });
        if (found == items.end()) return;
        // Noted before the erase, which destroys the item and its name.
        deleted.push_back((*found)->name.str());
        items.erase(found);
    }
    uint32_t item_serial(const OverlayItem& target) const override {
        return static_cast<const Item&>(target).serial;
    }
    void clear_items() override { items.clear(); }
    bool set_item_texture(OverlayItem& target, const char* name) override {
        if (!name || !*name) return false;
        Item& own = static_cast<Item&>(target);
        own.texture.release(false);
        own.texture.set(TextureRef::kKind2D, name, 0, 0, 0);
        return true;
    }
    TextureRef* item_texture(OverlayItem& target) override { return &static_cast<Item&>(target).texture; }
    OverlayItemFields item_fields(const OverlayItem& target) const override {
        return static_cast<const Item&>(target).fields;
    }
    void set_item_fields(OverlayItem& target, const OverlayItemFields& fields) override {
        static_cast<Item&>(target).fields = fields;
    }
    // A negative size keeps the earlier one: after a call with 2.0, a call without a size leaves
    // 2.0.
    bool set_item_text(OverlayItem& target, const char* font, const char* text, float size = -1.0f) override {
        Item& own = static_cast<Item&>(target);
        own.font = font ? font : "";
        own.text = text ? text : "";
        if (size >= 0.0f) own.text_size = size;
        return true;
    }

    std::vector<std::unique_ptr<Item>> items;
    std::vector<std::string> deleted;
    uint32_t made = 0;
};
