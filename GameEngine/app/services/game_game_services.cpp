/*
 * Carries requests from game logic to the game root, and for poses and voices to free functions,
 * handing back their results. The object has no data of its own, so state such as the camera mode
 * or the cursor's visibility stays in the root. Two methods do more than forward: camera_mode
 * replaces the stored mode while a camera stack plays, and video_mode_size reads the render device
 * and falls back on the base class.
 */
#include "app/services/game_game_services.h"

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/render/device/render_device.h"
#include "game/game_services.h"

namespace {

class GameGameServices : public GameServices {
public:
    // Qualified with :: because the member hides the free function of the same name, and an
    // unqualified call would recurse.
    Scene* current_scene() override { return ::current_scene(); }
    int32_t camera_mode() override {
        const GameCore& root = game_core();
        // A playing camera stack hides the stored mode without changing it. With camera_mode 3 and
        // the flag set the result is 12; once the flag clears it is 3 again.
        return root.has_state_flag(GameCore::kCameraStackPlaying) ? 12 : root.camera_mode;
    }
    SceneCamera* current_camera() override { return game_core().get_current_camera(); }
    bool play_camera_stack(CameraStack& stack, const CurrentTime& time) override {
        return game_core().play_camera_stack(stack, time);
    }

    ObjectHandle find_object(const char* name, bool log) override {
        return game_core().find_object(name, log);
    }
    ObjectHandle find_particle(const char* name, bool log) override {
        return game_core().find_particle(name, log);
    }
    X4Pose* find_waypoint_by_name(const char* name) override {
        return game_core().find_waypoint_by_name(name);
    }
    bool get_pose(const char* name, Matrix4x3& pose, const char* bone, uint32_t flags) override {
        return ::get_pose(name, pose, bone, flags);
    }

    bool teleport_object(const char* place, ObjectHandle object, float value) override {
        return game_core().teleport_object(place, object, value);
    }
    bool customize_object(ObjectHandle object, bool visible, const char* element) override {
        return game_core().customize_object(object, visible, element);
    }
    bool reset_object(ObjectHandle object) override { return game_core().reset_object(object); }
    bool set_object_play(ObjectHandle object, bool play) override {
        return game_core().set_object_play(object, play);
    }
    bool link_objects(ObjectHandle slave, ObjectHandle master) override {
        return game_core().link_objects(slave, master);
    }

    // The channel comes before the name here but after it in delete_scene_sound; keep that in mind
    // when adding calls.
    bool play_scene_sound(const char* alias, int32_t channel, const char* name) override {
        return game_core().play_scene_sound(alias, channel, name);
    }
    bool delete_scene_sound(const char* name, int32_t channel) override {
        return game_core().delete_scene_sound(name, channel);
    }

    // The voice calls go to free functions, not to the root, and need the :: for the same reason
    // as current_scene.
    bool object_voice(ObjectHandle model, const char* voice) override { return ::object_voice(model, voice); }
    bool test_voice(ObjectHandle model) override { return ::test_voice(model); }
    bool stop_voice(ObjectHandle model) override { return ::stop_voice(model); }

    ObjectHandle find_sprite(const char* name) override { return game_core().find_sprite(name); }
    bool signal_screen_switched() override { return game_core().signal_screen_switched(); }

    bool show_actions_screen(bool on) override { return game_core().show_actions_screen(on); }
    bool select_actions_screen(const char* name) override { return game_core().select_actions_screen(name); }
    bool begin_action_draw(bool set_cells) override { return game_core().begin_action_draw(set_cells); }
    bool finish_action_draw() override { return game_core().finish_action_draw(); }
    bool set_screen_cursor(int32_t cursor_id) override { return game_core().set_screen_cursor(cursor_id); }
    void set_show_cursor(bool show) override { game_core().screen_cursor_shown = show; }
    void video_mode_size(int32_t& width, int32_t& height) override {
        const RenderDevice* device = RenderDevice::instance();
        // Naming the base class bypasses virtual dispatch, so its version answers instead of this
        // one calling itself again. Returning its void result just ends the method.
        if (!device) return GameServices::video_mode_size(width, height);
        width = device->current_mode().width;
        height = device->current_mode().height;
    }
};

GameGameServices g_game_services;

}  // namespace

GameServices& game_game_services() {
    // Callers get the object by reference to its base and must not delete it, as it has static
    // storage.
    return g_game_services;
}
