#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/game_object.h"
#include "core/script/script_event_table.h"

class Light;
class Model;
class Particle;
class Sprite;

// The object behind the script class "Time": the pause of the game clock.
class ScriptTime {
public:
    bool paused() const;
    void set_paused(bool on);
};

// The world object behind the script class "World" and the global "world":
// the scripts' view of the current scene, the camera, the pause and the main
// character. It keeps nothing but its event table; every member forwards to
// the root, the current scene or its camera, and answers neutrally without
// them.
class ScriptWorld : public ScriptEventOwner {
public:
    // The class constants.
    static constexpr int32_t kWeatherClear = 0;
    static constexpr int32_t kTimeOfDayDay = 1;

    ScriptWorld() = default;
    ~ScriptWorld() override { events.clear(); }
    ScriptWorld(const ScriptWorld&) = delete;
    ScriptWorld& operator=(const ScriptWorld&) = delete;

    const char* script_owner_name() const override { return "world"; }
    void push_script_object(lua_State* state) override;

    // Sky and weather of the current scene.
    bool sky() const;
    void set_sky(bool on);
    int32_t light() const;
    void set_light(int32_t mode);
    int32_t weather() const;
    void set_weather(int32_t weather);

    // The camera mode: a new mode resets the camera by the table of the mode left.
    int32_t camera() const;
    void set_camera(int32_t mode);
    void camera_with_reset(int32_t mode, bool reset);
    std::string camera_mask() const;
    void set_camera_mask(const char* mask);

    bool pause() const;
    void set_pause(bool on);

    // "Called exit from script": exit code 2, the loop stops, "Exit" is logged.
    void quit_game();
    // "Called restart from script": the release state starts the game again.
    void restart_game();
    // From now on the user settings are never read again.
    void block_settings_load();

    bool set_event(int32_t event, const char* handler);
    const char* get_event(int32_t event) const;
    // The current language code.
    const char* locales() const;

    bool set_camera_pose(const char* waypoint, float distance);
    void set_fps_pose(float x, float y, float z);
    void set_fps_offset(float value);
    bool set_light_set(const char* name, int32_t mode);
    bool set_trigger_light_set(const char* name, bool flag, int32_t mode);

    // Action queries: models answer "none", actions the empty text, when
    // there is nothing to name.
    std::string action_model() const;
    std::string parsed_model_third_person() const;
    std::string selected_model_third_person() const;
    bool select_model_third_person(const char* name);
    uint32_t current_model_third_person_id() const;
    uint32_t objects_near_main_character() const;
    std::string action_name() const;
    std::string parsed_name_third_person() const;
    std::string action_name_third_person() const;
    void set_update_icon_shown(bool on);
    void reset_action_list();
    bool is_selection_mode() const;
    bool is_shine_icon_allowed() const;
    bool help_icon_visible() const;
    int32_t icon_effect_size() const;
    bool refresh_icon_texture() const;
    void set_zoomer_mode(bool on);

    // The root's start-screen record: the logo was passed, the wait screen
    // is initialised.
    bool passed_by_logo() const;
    void set_passed_by_logo(bool on);
    bool wait_screen_initialized() const;
    void set_wait_screen_initialized(bool on);

    // Registers a loose image file beside the executable as a texture;
    // false when the name is taken, the file is missing or the path refused.
    bool import_external_texture(const char* relative_path);

    bool cursor_in_current_area() const;
    // The layer under the cursor in the current actions screen; "none" without one.
    std::string action_layer() const;
    bool set_main_character(const char* name);

    // Objects of a kind in the current scene: their count, the name of the
    // 1-based n-th, the 1-based number of a name (0 when absent).
    int32_t enum_obj(int32_t kind) const;
    std::string enum_obj_name(int32_t kind, int32_t number) const;
    int32_t enum_obj_find(int32_t kind, const char* name) const;
    // Objects by name; none when absent (the lookups log it).
    Model* object(const char* name) const;
    // Only a Light object answers; anything else the scene lists under the name is none.
    Light* light_object(const char* name) const;
    // Only a Particle answers.
    Particle* particle(const char* name) const;
    Sprite* sprite(const char* name) const;

    bool collision(const char* name, bool visible);
    bool test_object_aim(const char* name) const;
    bool camera_effect(const char* name);
    bool rain(bool visible);
    bool build_rain();
    bool catch_aim(const char* name);
    bool align_aim(const char* name, const char* target);
    bool align_aim_to_bone(const char* name, const char* target, const char* bone);
    bool set_group_visibility(int32_t kind, const char* name_part, bool visible);
    bool link_objects(const char* name, const char* target, const char* bone);
    bool unlink_object(const char* name);
    float distance_to_object(const char* first, const char* second) const;

    // The clipboard's text, at most 1000 characters.
    std::string clipboard() const;
    void set_clipboard(const char* text);

    ScriptTime time;
    ScriptEventTable events;
};

// The one world object.
ScriptWorld& script_world();

// Adds the "World" registration (step 1) to the script API.
void add_world_script_registration();
