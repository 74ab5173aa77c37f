/*
 * Turns developer key presses into toggles on the game services, the render debug state, the
 * device and the scene, and turns the middle mouse button into fly camera poses. A key press
 * passes the repeat filter, then Scroll Lock, the digit keys and the handler's own switch, and
 * after that four helper groups which each answer whether they took the key. Modifiers are
 * compared for equality, so a key acts only on the exact combination written in its branch. The
 * services, render core, device and scene are looked up anew at each use and may be absent. The
 * handler itself keeps only its copy of the pause state.
 */
#include "core/input/event_handlers/event_handler_debug.h"

#include <cmath>
#include <string>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/logger.h"
#include "core/input/debug_services.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/event_handlers/key_codes.h"
#include "core/input/input_core.h"
#include "core/physics/physics_scene.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/scene/light.h"
#include "core/scene/scene_settings.h"

namespace InputSystem {

namespace {

// The device's texture filter values the keys choose.
constexpr uint32_t kFilterPoint = 1;
constexpr uint32_t kFilterAnisotropic = 3;

// Serves twice: as the reach of the ray and as the limit at which a returned distance counts as a
// miss.
constexpr float kOrbitRayLength = 50.0f;
constexpr uint32_t kOrbitRayGroups = 0x99;
constexpr int32_t kMiddleButton = 2;

// A bit of the light's own flags. Alt+S passes the same number to the scene render flags, which
// are a separate set, so the two can change independently.
constexpr uint32_t kTestLightFlag = 0x200;
// Shift+V flips this same display flag directly, so the flag can differ from the pause state until
// Shift+Space next writes it.
constexpr uint32_t kPauseDisplayFlag = 8;

// Falls back to a function-local instance while none is installed, so callers can use the
// reference without a null check. The installed pointer is read on each call, so a later
// installation takes effect at once.
DebugServices& debug_services() {
    static DebugServices defaults;
    DebugServices* installed = DebugServices::instance();
    return installed ? *installed : defaults;
}

// Null while there is no render core; each caller tests it and then skips only the state change.
RenderDebugState* debug_state() {
    RenderCore* render_core = RenderCore::instance();
    return render_core ? &render_core->debug_state() : nullptr;
}

// One mode holds at a time: choosing the active mode again returns to 0, and choosing another
// replaces it. With 14 active, 14 gives 0 and 16 gives 16. The log line is written for either
// direction, even without a render core.
void flip_render_mode(uint32_t mode, const char* name) {
    log_message("Flip render mode to %s", name);
    if (RenderDebugState* state = debug_state()) state->mode = state->mode == mode ? 0 : mode;
}

void toggle_render_flag(uint32_t bit) {
    debug_services().toggle_scene_render_flag(bit);
}

// A render flag whose set state switches the feature off.
void toggle_feature_flag(uint32_t bit, const char* feature) {
    // The services' answer is taken as the flag's new state, and the wording is inverted because a
    // set flag means the feature is off.
    const bool set = debug_services().toggle_scene_render_flag(bit);
    log_message("%s %s", set ? "Disable" : "Enable", feature);
}

void flip_display_flag(uint32_t bit) {
    DebugServices& game = debug_services();
    game.set_scene_display_flag(bit, !game.get_scene_display_flag(bit));
}

// XOR flips each given bit on its own and leaves the others as they were.
void flip_debug_flags(uint32_t bits) {
    if (RenderDebugState* state = debug_state()) state->flags ^= bits;
}

// Minification, magnification and mip filters get the same value, and only the current set of that
// filter class is written. Nothing happens without a device.
void set_filter_triple(int32_t triple, uint32_t value) {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return;
    SamplerFilters& filters = device->filter_class(triple).current;
    filters.min = value;
    filters.mag = value;
    filters.mip = value;
}

// Steps through the resolution list and wraps at both ends: with 5 entries, index 4 plus 1 becomes
// 0, and index 0 minus 1 becomes 4. The video mode is applied only after the new index has been
// accepted; a refusal leaves without a log line. An empty list is rejected first, since wrapping
// needs at least one entry.
void step_resolution(int32_t direction) {
    DebugServices& game = debug_services();
    const int32_t count = game.resolution_count();
    if (count <= 0) return;
    const int32_t current = game.resolution_index();
    int32_t next = current + direction;
    if (next < 0) next = count - 1;
    if (next >= count) next = 0;
    if (!game.set_resolution_index(next)) return;
    int32_t width = 0;
    int32_t height = 0;
    game.resolution(width, height);
    log_message("Debug: Changed game resolution: %dx%d", width, height);
    game.apply_video_mode();
}

// The keys lower the step no further than -6 and raise it no further than 3; at a limit the press
// changes nothing, though the caller still claims the key.
void step_time_speed(int32_t direction) {
    DebugServices& game = debug_services();
    const int32_t step = game.time_speed_step();
    if (direction < 0 && step > -6) game.set_time_speed_step(step - 1);
    if (direction > 0 && step < 3) game.set_time_speed_step(step + 1);
}

// R, T, I, P: passes, flags, the debug object and view.
bool keys_r_to_p(uint32_t code, uint32_t mods) {
    RenderDebugState* state = debug_state();
    switch (code) {
        case kScanR:
            // The comma runs the void call and then yields true, so one line both acts and claims
            // the key. The other branches written this way work the same.
            if (mods == kCtrlShift) return flip_render_mode(14, "DMODE_DISABLE_RENDER"), true;
            if (mods == kAltCtrl) return flip_render_mode(16, "DMODE_DISABLE_DYNAMIC_RENDER"), true;
            if (mods == kAltShift) return flip_render_mode(15, "DMODE_DISABLE_RENDER_STREAMS"), true;
            if (mods == kAlt || mods == kCtrl) {
                // Alt sets all 32 switches and Ctrl clears them all; single passes cannot be
                // chosen here.
                if (state) state->pass_switches = mods == kAlt ? 0xFFFFFFFFu : 0u;
                return true;
            }
            return false;
        case kScanT:
            if (mods == kAlt) return toggle_render_flag(8), true;
            if (mods == kAlone) return toggle_render_flag(0x100), true;
            return false;
        case kScanI: {
            if (mods != kAlt) return false;
            std::string name;
            // The clipboard text is taken as an object name. Without text a default handle is
            // stored instead, replacing the object chosen before.
            const ObjectHandle object = debug_services().clipboard_text(name)
                                            ? debug_services().find_object(name.c_str())
                                            : ObjectHandle();
            if (state) state->debug_object = object.value;
            return true;
        }
        case kScanP:
            if (mods == kAlt) {
                // Cycles through 0 to 7: after 7, (7 + 1) % 8 is 0 again.
                if (state) state->view_index = (state->view_index + 1) % 8;
                return true;
            }
            if (mods == kShift) return toggle_render_flag(4), true;
            if (mods == kAlone) return flip_render_mode(1, "DMODE_wireframe"), true;
            return false;
        default:
            return false;
    }
}

// A, S, F, G, H: animation switches, shadows, the sound overlay, HDR.
bool keys_a_to_h(uint32_t code, uint32_t mods) {
    switch (code) {
        case kScanA:
            if (mods == kAltCtrl)
                return toggle_feature_flag(0x40000, "additive animations parent align"), true;
            return false;
        case kScanS:
            if (mods == kAltCtrlShift) {
                bool& disabled = scene_settings().shadow.shadow_blur_disable;
                disabled = !disabled;
                log_message("%s shadow blur", disabled ? "Enable" : "Disable");
                return true;
            }
            if (mods == kAlt) return toggle_render_flag(0x200), true;
            if (mods == kAltShift) return toggle_render_flag(0x400), true;
            if (mods == kCtrlShift) return debug_services().toggle_sound_overlay(), true;
            return false;
        case kScanF:
            if (mods == kAltCtrl) return toggle_feature_flag(0x20000, "face animations"), true;
            if (mods == kAltShift) return flip_render_mode(17, "DMODE_DISABLE_RENDER_FLUSH"), true;
            if (mods == kAlt) return true;
            if (mods == kAlone) return toggle_render_flag(0x800), true;
            return false;
        case kScanG:
            if (mods == kAlt) return toggle_render_flag(0x1000), true;
            return false;
        case kScanH:
            if (mods == kAltCtrl) return toggle_feature_flag(0x10000, "head tracking"), true;
            if (mods == kAlt) {
                RenderDevice* device = RenderDevice::instance();
                // The inner assignment flips the device's setting and hands back the new value, so
                // the message describes the state after the press. Without a device nothing flips
                // and the message says "Hide".
                const bool on = device ? (device->hdr_effects = !device->hdr_effects) : false;
                log_message("%s HDR effects", on ? "Show" : "Hide");
                return true;
            }
            return false;
        default:
            return false;
    }
}

// L, Z, C, V, M: lights, device reset, display flags, material modes.
bool keys_l_to_m(uint32_t code, uint32_t mods) {
    switch (code) {
        case kScanL:
            if (mods == kCtrlShift) {
                // The light is looked up by name at each press, so no pointer outlives the scene.
                // The key is claimed even if no such light exists.
                if (Light* light = debug_services().find_light("test-light")) light->flags ^= kTestLightFlag;
                return true;
            }
            if (mods == kAlt) return flip_render_mode(8, "DMODE_dynamiclight"), true;
            if (mods == kCtrl) return flip_debug_flags(0x1), true;
            if (mods == kShift) return flip_render_mode(2, "DMODE_lightmap"), true;
            if (mods == kAlone) return flip_render_mode(9, "DMODE_light"), true;
            return false;
        case kScanZ:
            if (mods != kAltCtrl) return false;
            // Only leaves a request in the device; no reset is performed inside the key handler.
            // The log line below is written with or without a device.
            if (RenderDevice* device = RenderDevice::instance())
                device->reset_request = RenderDevice::kResetRequested;
            log_message("----- User reset video device ------");
            return true;
        case kScanC:
            if (mods == kAlone) return flip_render_mode(7, "DMODE_composite"), true;
            return false;
        case kScanV:
            switch (mods) {
                case kAltCtrl:
                    return flip_display_flag(4), true;
                case kCtrl:
                    return flip_display_flag(1), true;
                case kShift:
                    return flip_display_flag(8), true;
                case kAlt:
                    return flip_display_flag(2), true;
                case kAlone:
                    return toggle_render_flag(0x80), true;
                default:
                    return false;
            }
        case kScanM:
            switch (mods) {
                case kAlt:
                    return flip_render_mode(4, "DMODE_normalmap"), true;
                case kCtrl:
                    return flip_render_mode(5, "DMODE_specularmap"), true;
                case kShift:
                    return flip_render_mode(6, "DMODE_terrainmap"), true;
                case kAlone:
                    return flip_render_mode(3, "DMODE_ambient"), true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

// The keypad, the function keys and the sky.
bool keys_pad_and_function(uint32_t code, uint32_t mods) {
    DebugServices& game = debug_services();
    // Relies on F1 to F4 having consecutive scan codes: F1 passes 0 and F4 passes 3. Other
    // modifiers answer false here, before the switch is reached.
    if (code >= kScanF1 && code <= kScanF4) {
        const int32_t value = static_cast<int32_t>(code - kScanF1);
        if (mods == kCtrlShift) return game.set_sky_weather(value), true;
        if (mods == kAltShift) return game.set_sky_light_mode(value), true;
        return false;
    }
    switch (code) {
        case kScanPadMultiply:
            switch (mods) {
                case kCtrlShift:
                    return toggle_render_flag(2), true;
                case kAlt:
                    return toggle_render_flag(0x10), true;
                case kShift:
                    return toggle_render_flag(1), true;
                case kCtrl:
                    return toggle_render_flag(0x40), true;
                case kAlone:
                    return toggle_render_flag(0x20), true;
                default:
                    return false;
            }
        case kScanF5: {
            if (mods != kCtrlShift) return false;
            // Read before the change, so the message names the action taken: visible rain is
            // switched off and logged as "Hide".
            const bool visible = game.rain_visible();
            game.set_rain_visible(!visible);
            log_message("%s rain", visible ? "Hide" : "Show");
            return true;
        }
        case kScanF8:
            return mods == kAlt;
        case kScanF10:
            if (mods == kShift) return flip_debug_flags(0x8), true;
            if (mods == kAlt) return flip_debug_flags(0x4), true;
            return false;
        case kScanPadMinus:
        case kScanPadPlus: {
            // Both keys share their branches, and the sign alone tells them apart: plus steps up,
            // minus steps down.
            const int32_t direction = code == kScanPadPlus ? 1 : -1;
            if (mods == kAltCtrl) return step_time_speed(direction), true;
            if (mods == kAlt) return step_resolution(direction), true;
            return false;
        }
        default:
            return false;
    }
}

}  // namespace

// Repeats are dropped before anything else because most keys are toggles: a held key would
// otherwise flip its state again with each repeat.
bool event_handler_debug_t::on_key_pressed(const key_event_t& event) {
    // A held developer key acts once.
    if (event.repeat) return false;
    const uint32_t code = event.scan_code;
    const uint32_t mods = modifiers_of(event);
    DebugServices& game = debug_services();

    // Tested before the modifiers matter, so Scroll Lock leaves with any combination. Editor mode
    // is cleared before the default handler is selected.
    if (code == kScanScrollLock) {
        game.clear_editor_mode();
        input_core().handlers().set_event_handler(default_handler);
        return false;
    }
    if (code >= kScan1 && code <= kScan6) {
        if (mods != kAltShift) return false;
        // The six digits form three pairs, one for each filter class, with point filtering first
        // and anisotropic second. Key 4 has offset 3, so it gives class 3 / 2 = 1 and, being odd,
        // anisotropic.
        const uint32_t offset = code - kScan1;
        set_filter_triple(static_cast<int32_t>(offset / 2),
                          offset % 2 == 0 ? kFilterPoint : kFilterAnisotropic);
        return true;
    }
    switch (code) {
        case kScanBackspace:
            // These combinations are claimed without doing anything else here.
            return mods == kAlone || mods == kAlt || mods == kCtrl;
        case kScanE:
            if (mods == kAltCtrl) return toggle_feature_flag(0x8000, "eye tracking"), true;
            return false;
        case kScanSpace: {
            if (mods != kShift) return false;
            // The Pause key changes the game's pause without touching tools_pause, so the two may
            // disagree. While they do, Shift+Space is claimed but changes nothing; once they agree
            // again it flips both.
            if (tools_pause != game.debug_pause()) return true;
            tools_pause = !tools_pause;
            // The new value goes to the render state, the display flag and the game's pause alike.
            // A missing render state skips only its own part.
            if (RenderDebugState* state = debug_state()) state->pause = tools_pause ? 1 : 0;
            game.set_scene_display_flag(kPauseDisplayFlag, tools_pause);
            game.set_debug_pause(tools_pause);
            return true;
        }
        case kScanPause: {
            if (mods != kAlone) return false;
            // Flips the game's own value, not tools_pause, and leaves the render state's pause and
            // the display flag alone.
            const bool on = !game.debug_pause();
            game.set_debug_pause(on);
            log_message("Tools DEBUG pause: [%s]", on ? "ON" : "OFF");
            return true;
        }
        default:
            break;
    }
    // The groups are tried in turn and the first true ends the chain. They list different keys, so
    // a key refused for its modifiers in one group finds no second meaning in a later one.
    return keys_r_to_p(code, mods) || keys_a_to_h(code, mods) || keys_l_to_m(code, mods) ||
           keys_pad_and_function(code, mods);
}

// Aims the fly camera at a target found in two attempts: first a physics ray along the view, then
// the ground plane. If neither gives a point ahead, the fly camera is left as it was.
bool event_handler_debug_t::on_mouse_button_pressed(const mouse_state_t& /*state*/, int32_t button) {
    if (button != kMiddleButton) return false;
    CameraControllerServices* scene = CameraControllerServices::instance();
    SceneCamera* camera = scene ? scene->current_camera() : nullptr;
    CameraControllers* controllers = scene ? scene->controllers() : nullptr;
    if (!camera || !controllers) return false;

    // A copy of the pose; the position reference below points into this copy, not into the live
    // camera.
    const Matrix4x3 view = camera->pose;
    const Vector3& from = view.position;
    // The camera looks along its negative z axis, so the axis is negated to get the view
    // direction.
    const Vector3 forward = {-view.z_axis.x, -view.z_axis.y, -view.z_axis.z};
    // A negative value means no target yet, which also covers a scene without physics.
    float distance = -1.0f;
    if (PhysicsScene* physics = scene->physics_scene()) {
        Vector3 normal = {0, 0, 0};
        const float hit = physics->raycast_closest(from, forward, normal, kOrbitRayLength, kOrbitRayGroups);
        // The target is set halfway to the hit: a hit at 20 gives 10. A result of 50 or more
        // counts as a miss and leaves the ground plane to decide.
        if (hit < kOrbitRayLength) distance = hit * 0.5f;
    }
    if (distance < 0.0f) {
        // Where the view ray meets the ground plane y = 0; a ray parallel to
        // it or pointing away from it meets it nowhere ahead.
        if (std::fabs(forward.y) < 1e-6f) return false;
        // Solves from.y + forward.y * distance = 0. From height 10 with forward.y -0.5 the
        // distance is 20; with forward.y 0.5 it is -20, behind the camera, and is refused.
        distance = -from.y / forward.y;
        if (distance < 0.0f) return false;
    }
    const Vector3 target = {from.x + forward.x * distance, from.y + forward.y * distance,
                            from.z + forward.z * distance};
    // Passes the pose with the target just found and false as the last argument; the release
    // handler passes true.
    controllers->fly_camera.set_pose(view, target, false);
    return false;
}

// Needs no ray: the camera's current pose is handed over with its own position as the target. It
// does not check that a press came before, so it acts even when the press found no target.
bool event_handler_debug_t::on_mouse_button_released(const mouse_state_t& /*state*/, int32_t button) {
    if (button != kMiddleButton) return false;
    CameraControllerServices* scene = CameraControllerServices::instance();
    SceneCamera* camera = scene ? scene->current_camera() : nullptr;
    CameraControllers* controllers = scene ? scene->controllers() : nullptr;
    if (!camera || !controllers) return false;
    controllers->fly_camera.set_pose(camera->pose, camera->pose.position, true);
    return false;
}

}  // namespace InputSystem
