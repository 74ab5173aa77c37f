#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/fixed_text.h"

struct lua_State;
struct ScreenAction;
struct ScreenActionList;
struct ScreenActionScreen;
class ScreenActionState;

// The object behind the Lua global "actions" (class "ScreenActions"): the
// action editor's view of the current scene's screen actions. It keeps only
// the name of the action ("layer") it works on; screens and actions are
// looked up again on every call. Indices are 1-based; every refusal is
// logged and answers false, -1, 0 or a marker text.
class ScreenActionScript {
public:
    enum AspectRatio : int32_t { k3x4 = 0, k16x9 = 1 };

    // The current scene's state and screens; none without a scene or data.
    ScreenActionState* state() const;
    ScreenActionList* screens() const;
    // The current scene's selected screen; none without one.
    ScreenActionScreen* selected_screen() const;
    // The action named by the current layer; none (silently) for an empty
    // name, none (logged) without a selected screen.
    ScreenAction* current_layer() const;
    // The action of that name in the selected screen; none (logged) without
    // a selected screen or such an action.
    ScreenAction* layer_by_name(const char* name) const;

    void show(bool on);
    std::string screen() const;
    void set_screen(const char* name);
    const char* layer() const { return layer_name.c_str(); }
    void set_layer(const char* name);
    bool layer_visible() const;
    void set_current_visible(bool visible);

    int32_t screen_count() const;
    std::string screen_name(int32_t index) const;
    bool screen_test(const char* name) const;
    bool screen_rename(const char* name);
    bool screen_add(const char* name);
    bool screen_del();

    int32_t layer_count() const;
    std::string layer_name_at(int32_t index) const;
    // By order, highest first; equal orders keep name order.
    std::string layer_sorted_name(int32_t index) const;
    bool layer_test(const char* name) const;
    bool layer_rename(const char* name);
    bool layer_add(const char* name);
    bool layer_del();
    int32_t layer_get_order() const;
    bool layer_set_order(int32_t order);
    int32_t get_layer_order(const char* name) const;
    bool set_layer_order(const char* name, int32_t order);
    int32_t layer_get_x() const;
    int32_t layer_get_y() const;
    bool layer_set_xy(int32_t x, int32_t y);
    // The cell at column x, row y of the current layer's grid.
    bool layer_set(int32_t x, int32_t y, bool value);
    bool layer_set_color(float r, float g, float b);
    float layer_get_color(int32_t component) const;
    float get_layer_color(const char* name, int32_t component) const;
    bool get_layer_visible(const char* name) const;
    bool set_layer_visible(const char* name, bool visible);
    int32_t get_layer_x(const char* name) const;
    int32_t get_layer_y(const char* name) const;
    // The placement of the sprite named like the screen at that index.
    float get_screen_position(int32_t index, int32_t axis) const;

    void begin_draw(bool set_cells);
    void end_draw();
    void set_cursor(int32_t value);
    // Only logs: the game never writes its screen actions.
    bool export_actions();
    // 1 + the topmost available action of the selected screen; 0 for none.
    int32_t test() const;
    // The same at the cell under the point (x, y) of the 1024 x 768 virtual
    // screen, where the pointer is; 0 for a point outside it.
    int32_t test_at(double x, double y) const;
    void show_cursor(bool show);
    AspectRatio aspect_ratio() const;
    int32_t screen_width() const;
    int32_t screen_height() const;

    Name128 layer_name;
};

// The one object behind "actions".
ScreenActionScript& screen_action_script();

// Binds "ScreenActions" and sets the global "actions"; the current layer
// starts empty.
void register_screen_actions_script(lua_State* state);
// Adds it to the script API's registrations under its step.
void add_screen_actions_script_registration();
