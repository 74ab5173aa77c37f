#pragma once

#include <cstdint>
#include <memory>

class ScriptScreenItems;

#include "core/input/input_services.h"
#include "core/render/frame/render_overlay.h"
#include "core/stillframe/console.h"
#include "core/stillframe/input_box.h"
#include "core/stillframe/input_box_script.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_loader.h"
#include "core/stillframe/still_frame_physics_scene.h"

class CurrentTime;

// The one holder of the 2D overlay, made with the render core and kept for
// the whole run: the still-frame manager (the console, the input box and the
// still-frame physics join it). Render reaches it as its RenderOverlay; the
// virtual input's pointer buttons reach the still frames through the hook it
// installs while it lives.
class OverlayOwner : public RenderOverlay {
public:
    OverlayOwner();
    ~OverlayOwner() override;
    OverlayOwner(const OverlayOwner&) = delete;
    OverlayOwner& operator=(const OverlayOwner&) = delete;

    // ---- RenderOverlay ----
    // Still-frame physics, the hierarchy update and the console, with the
    // world clock standing in for the game clock.
    bool update(const CurrentTime& time) override;
    bool allocate_vertex_buffer() override { return still_frames.allocate_vertex_buffer(); }
    bool allocate_textures() override { return still_frames.allocate_textures(); }
    void deallocate() override { still_frames.deallocate(); }
    void render_still_frames(int32_t pass) override { still_frames.render(pass); }
    void clear_items() override { still_frames.clear(); }
    void clear_hovered_item() override { still_frames.clear_hovered(); }

    OverlayItem* find_item(const char* name) override { return still_frames.find(name); }
    OverlayItem* create_item(const char* name) override { return still_frames.create(name); }
    void delete_item_by_name(const char* name) override { still_frames.delete_by_name(name); }
    void delete_item(OverlayItem* item) override;
    int32_t delete_debug_items() override { return still_frames.delete_debug_items(); }
    uint32_t item_serial(const OverlayItem& item) const override;
    bool set_item_texture(OverlayItem& item, const char* name) override;
    TextureRef* item_texture(OverlayItem& item) override;
    OverlayItemFields item_fields(const OverlayItem& item) const override;
    void set_item_fields(OverlayItem& item, const OverlayItemFields& fields) override;
    bool set_item_text(OverlayItem& item, const char* font, const char* text, float size = -1.0f) override;
    void load_console() override;
    void release_console_frames() override;
    void set_items_aside() override;
    void put_items_back() override;
    void drop_items_aside() override;
    void release_still_frame_physics() override;

    StillFrameData still_frames;
    Console console;
    std::shared_ptr<input_box_t> input_box = std::make_shared<input_box_t>();
    script_adapters::input_box_script_t input_box_script{input_box};
    StillFramePhysicsScene physics{&still_frames};

private:
    // The virtual input's pointer buttons, handed to the still frames.
    class ButtonHook : public InputSystem::InputOverlayHooks {
    public:
        ButtonHook(StillFrameData& frames, OverlayOwner& owner) : frames_(frames), owner_(owner) {}
        void on_primary_button(bool pressed) override { frames_.on_primary_button(pressed); }
        void on_secondary_button(bool pressed) override { frames_.on_secondary_button(pressed); }
        InputSystem::ConsoleControl* console() override { return &owner_.console; }
        InputSystem::InputBoxControl* input_box() override { return owner_.input_box.get(); }

    private:
        StillFrameData& frames_;
        OverlayOwner& owner_;
    };

    // Opens the console again when it was open as the items were set aside.
    void reopen_console();

    ButtonHook button_hook_{still_frames, *this};
    bool console_was_open_ = false;
    InputSystem::InputOverlayHooks* previous_hook_ = nullptr;
    ScriptScreenItems* previous_screen_items_ = nullptr;
    // "image_Create" and "image_Replace" of the script variables.
    StillFrameLoader table_loader_{still_frames};
    StillFrameTableHook* previous_table_loader_ = nullptr;
};
