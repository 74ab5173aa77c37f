#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/x4_resource_manager.h"
#include "game/screen_action_data.h"

class DataStream;
class Scene;
class X4SceneActionData;

// The screen-action state of one scene: the selected screen, whether the
// actions screen is shown, the action editor's draw mode and cursor, and the
// scene's screen-action resource.
class ScreenActionState : public X4ResourceInstance {
public:
    static constexpr uint32_t kPushed = 2;
    static constexpr uint32_t kShown = 4;
    static constexpr uint32_t kDraw = 8;
    static constexpr uint32_t kNoDraw = 16;

    ScreenActionState() = default;
    ScreenActionState(Scene* owner_scene, X4SceneActionData* resource);
    virtual ~ScreenActionState() = default;

    // Loads the resource's header unless loaded or invalid; true.
    bool load_data();
    // The screens, the header loaded when needed; none (logged) without data.
    ScreenActionList* screens();
    // None silently without a selection; none (logged) when the data or the
    // selected screen is missing.
    ScreenActionScreen* get_selected_screen();
    // No name clears the selection; a listed name is selected and the game
    // told. False (logged) when the data or the screen is missing.
    virtual bool select_screen(const char* name);
    // topmost_available of the selected screen; -1 without one.
    virtual int32_t selected_index();

    // The scene's record: the selected name, flags, cursor and the two
    // reserved words. Bytes moved or the first negative result; a load
    // refuses (logged) a name that does not fit and clears the pushed bit.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    const char* instance_name() const override;
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool on) override { flags = on ? (flags | kPushed) : (flags & ~kPushed); }

    Name128 selected;
    Scene* owner = nullptr;
    X4SceneActionData* data = nullptr;
    uint32_t flags = 0;
    int32_t cursor_id = 0;
    int32_t reserved[2] = {-1, -1};
};
