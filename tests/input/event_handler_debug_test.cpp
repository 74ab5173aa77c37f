/*
 * Checks the developer keys and the middle mouse button: what they ask of the game, what they
 * change in the render core and scene settings, what they log and whether the event is consumed.
 * Key tests send events straight to a handler whose game services are a recording double, so calls
 * can be compared as text and state read back on a later press. Mouse tests give the handler a
 * posed camera and look at where the fly camera ends up. The last fixture sends scripted key taps
 * through the input core, to see how the handler shares keys with another slot.
 */
#include "core/input/event_handlers/event_handler_debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/input/debug_services.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene_settings.h"
#include "platform/input/scripted_input.h"
#include "support/input_scene_doubles.h"
#include "support/log_capture.h"
#include "support/scripted_input_sources.h"
#include "support/wall_physics.h"

namespace event_handler_debug_test {

using namespace InputSystem;
using Texts = std::vector<std::string>;

// The values stay below 0x100, which lets the same names be passed to tap(), whose parameter is a
// uint8_t.
enum : uint32_t {
    kScan1 = 0x02,
    kScan2 = 0x03,
    kScan6 = 0x07,
    kScanQ = 0x10,
    kScanBackspace = 0x0E,
    kScanE = 0x12,
    kScanR = 0x13,
    kScanT = 0x14,
    kScanI = 0x17,
    kScanP = 0x19,
    kScanA = 0x1E,
    kScanS = 0x1F,
    kScanF = 0x21,
    kScanG = 0x22,
    kScanH = 0x23,
    kScanL = 0x26,
    kScanZ = 0x2C,
    kScanC = 0x2E,
    kScanV = 0x2F,
    kScanM = 0x32,
    kScanPadMultiply = 0x37,
    kScanSpace = 0x39,
    kScanF1 = 0x3B,
    kScanF2 = 0x3C,
    kScanF4 = 0x3E,
    kScanF5 = 0x3F,
    kScanF8 = 0x42,
    kScanF10 = 0x44,
    kScanScrollLock = 0x46,
    kScanPadMinus = 0x4A,
    kScanPadPlus = 0x4E,
    kScanPause = 0xC5,
};

// Modifier sets, named as the keys are read: A alt, C ctrl, S shift.
enum Mods { kNone, kA, kC, kS, kAC, kAS, kCS, kACS };

// Spreads the single value over three separate flags. A new combination in Mods must be added to
// the line of each modifier it contains, or that modifier is silently missing.
key_event_t key(uint32_t scan_code, Mods mods = kNone) {
    key_event_t event;
    event.scan_code = scan_code;
    event.alt = mods == kA || mods == kAC || mods == kAS || mods == kACS;
    event.ctrl = mods == kC || mods == kAC || mods == kCS || mods == kACS;
    event.shift = mods == kS || mods == kAS || mods == kCS || mods == kACS;
    return event;
}

// Upper-case digits without padding, as the expected texts have them. The longest result, "0x"
// with eight digits and the terminator, takes 11 of the 16 bytes.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// The game as the developer keys see it: every call noted, and just enough
// state behind the switches for the keys to read back what they set.
class RecordingDebugServices : public DebugServices {
public:
    // Returns the new state of the bit, not the old one: from 0, toggling 0x8 stores 0x8 and
    // returns true, and toggling it again stores 0 and returns false.
    bool toggle_scene_render_flag(uint32_t bit) override {
        calls.push_back("render flag " + hex(bit));
        render_flags ^= bit;
        return (render_flags & bit) != 0;
    }
    bool get_scene_display_flag(uint32_t bit) override { return (display_flags & bit) != 0; }
    // Changes just the given bit and keeps the others, so get_scene_display_flag() can answer the
    // next press with what this one set.
    void set_scene_display_flag(uint32_t bit, bool on) override {
        calls.push_back("display flag " + hex(bit) + (on ? " on" : " off"));
        display_flags = on ? display_flags | bit : display_flags & ~bit;
    }
    // Knows the single name "crate", with handle 42; another name gives an empty handle. That
    // provides both outcomes of a lookup.
    ObjectHandle find_object(const char* name) override {
        calls.push_back(std::string("find object ") + name);
        return std::string(name) == "crate" ? ObjectHandle(uint32_t{42}) : ObjectHandle();
    }
    // Finds nothing, so a key that works on a light is followed here just as far as the lookup.
    Light* find_light(const char* name) override {
        calls.push_back(std::string("find light ") + name);
        return nullptr;
    }
    bool debug_pause() override { return pause; }
    void set_debug_pause(bool on) override {
        calls.push_back(on ? "debug pause on" : "debug pause off");
        pause = on;
    }
    void set_sky_weather(int32_t weather) override { calls.push_back("weather " + std::to_string(weather)); }
    void set_sky_light_mode(int32_t mode) override { calls.push_back("light mode " + std::to_string(mode)); }
    bool rain_visible() override { return rain; }
    void set_rain_visible(bool visible) override {
        calls.push_back(visible ? "rain shown" : "rain hidden");
        rain = visible;
    }
    void clear_editor_mode() override { calls.push_back("editor mode off"); }
    int32_t time_speed_step() override { return speed_step; }
    void set_time_speed_step(int32_t step) override {
        calls.push_back("speed step " + std::to_string(step));
        speed_step = step;
    }
    int32_t resolution_index() override { return mode_index; }
    // The request is noted before it can be refused, so a test can tell a refused mode from one
    // that was not asked for. A refusal leaves mode_index as it was.
    bool set_resolution_index(int32_t index) override {
        calls.push_back("resolution " + std::to_string(index));
        if (!accept_mode) return false;
        mode_index = index;
        return true;
    }
    int32_t resolution_count() override { return static_cast<int32_t>(modes.size()); }
    // Reads the mode in force, so after an accepted change to index 2 it gives 1024 by 768.
    // mode_index must be a valid position in modes.
    void resolution(int32_t& width, int32_t& height) override {
        width = modes[static_cast<size_t>(mode_index)].first;
        height = modes[static_cast<size_t>(mode_index)].second;
    }
    void apply_video_mode() override { calls.push_back("apply video mode"); }
    // An empty clipboard counts as having no text and returns false, though the output string is
    // overwritten either way.
    bool clipboard_text(std::string& text) override {
        text = clipboard;
        return !clipboard.empty();
    }
    void toggle_sound_overlay() override { calls.push_back("sound overlay"); }

    Texts calls;
    uint32_t render_flags = 0;
    uint32_t display_flags = 0;
    bool pause = false;
    bool rain = false;
    int32_t speed_step = 0;
    std::vector<std::pair<int32_t, int32_t>> modes = {{640, 480}, {800, 600}, {1024, 768}};
    // Starts on the middle one of three modes, so a single step either way has a neighbour and
    // does not wrap.
    int32_t mode_index = 1;
    bool accept_mode = true;
    std::string clipboard;
};

// The handler over the recording game services and a real render core.
class DebugHandlerTest : public ::testing::Test {
protected:
    // The render core's own start-up lines are not the handler's.
    void SetUp() override { start = mark(); }
    // Returns the handler's own answer, true when the key was consumed.
    bool press(uint32_t scan_code, Mods mods = kNone) { return handler.on_key_pressed(key(scan_code, mods)); }
    RenderDebugState& state() { return render_core.debug_state(); }
    // What was logged after the mark (a count of entries) was taken.
    Texts logged_since(size_t mark) const {
        // Copied once so that both iterators belong to the same list. The log must not be cleared
        // between taking the mark and this call, or the mark could lie past the end.
        const Texts all = log.texts();
        return Texts(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }
    size_t mark() const { return log.texts().size(); }

    // Declared before render_core, so the capture is already there when the core is built and the
    // mark taken in SetUp() counts the start-up lines.
    LogCapture log;
    size_t start = 0;
    RecordingDebugServices game;
    ScopedInstance<DebugServices> game_installed{&game};
    RenderCore render_core;
    ScopedInstance<RenderCore> render_core_installed{&render_core};
    // Comes last, so the game services and the render core are installed before the handler is
    // built and stay installed until it is destroyed.
    event_handler_debug_t handler;
};

TEST_F(DebugHandlerTest, KeysReachTheGameServices) {
    // The calls are the complete list in order. Function keys count from F1: F4 is 0x3E - 0x3B =
    // 3, hence weather 3, and F2 gives light mode 1.
    const struct Case {
        const char* what;
        uint32_t scan_code;
        Mods mods;
        Texts calls;
    } cases[] = {
        {"Alt+Ctrl+E", kScanE, kAC, {"render flag 0x8000"}},
        {"Alt+T", kScanT, kA, {"render flag 0x8"}},
        {"T", kScanT, kNone, {"render flag 0x100"}},
        {"Shift+P", kScanP, kS, {"render flag 0x4"}},
        {"Alt+Ctrl+A", kScanA, kAC, {"render flag 0x40000"}},
        {"Alt+S", kScanS, kA, {"render flag 0x200"}},
        {"Alt+Shift+S", kScanS, kAS, {"render flag 0x400"}},
        {"Ctrl+Shift+S", kScanS, kCS, {"sound overlay"}},
        {"Alt+Ctrl+F", kScanF, kAC, {"render flag 0x20000"}},
        {"F", kScanF, kNone, {"render flag 0x800"}},
        {"Alt+G", kScanG, kA, {"render flag 0x1000"}},
        {"Alt+Ctrl+H", kScanH, kAC, {"render flag 0x10000"}},
        {"Ctrl+Shift+L", kScanL, kCS, {"find light test-light"}},
        {"Alt+Ctrl+V", kScanV, kAC, {"display flag 0x4 on"}},
        {"Ctrl+V", kScanV, kC, {"display flag 0x1 on"}},
        {"Shift+V", kScanV, kS, {"display flag 0x8 on"}},
        {"Alt+V", kScanV, kA, {"display flag 0x2 on"}},
        {"V", kScanV, kNone, {"render flag 0x80"}},
        {"Ctrl+Shift+pad*", kScanPadMultiply, kCS, {"render flag 0x2"}},
        {"Alt+pad*", kScanPadMultiply, kA, {"render flag 0x10"}},
        {"Shift+pad*", kScanPadMultiply, kS, {"render flag 0x1"}},
        {"Ctrl+pad*", kScanPadMultiply, kC, {"render flag 0x40"}},
        {"pad*", kScanPadMultiply, kNone, {"render flag 0x20"}},
        {"Ctrl+Shift+F1", kScanF1, kCS, {"weather 0"}},
        {"Ctrl+Shift+F4", kScanF4, kCS, {"weather 3"}},
        {"Alt+Shift+F2", kScanF2, kAS, {"light mode 1"}},
        {"Ctrl+Shift+F5", kScanF5, kCS, {"rain shown"}},
        {"Alt+Ctrl+pad-", kScanPadMinus, kAC, {"speed step -1"}},
        {"Alt+Ctrl+pad+", kScanPadPlus, kAC, {"speed step 1"}},
        {"Alt+pad-", kScanPadMinus, kA, {"resolution 0", "apply video mode"}},
        {"Alt+pad+", kScanPadPlus, kA, {"resolution 2", "apply video mode"}},
        {"Pause", kScanPause, kNone, {"debug pause on"}},
        // Consumed without an effect.
        {"Backspace", kScanBackspace, kNone, {}},
        {"Alt+Backspace", kScanBackspace, kA, {}},
        {"Ctrl+Backspace", kScanBackspace, kC, {}},
        {"Alt+F", kScanF, kA, {}},
        {"Alt+F8", kScanF8, kA, {}},
    };
    for (const Case& c : cases) {
        // New services for each case start with clear flags, no pause and mode 1, so a switch set
        // by one case cannot turn the "on" expected by a later one into "off". The handler itself
        // is shared by the cases.
        RecordingDebugServices fresh;
        ScopedInstance<DebugServices> installed{&fresh};
        EXPECT_TRUE(press(c.scan_code, c.mods)) << c.what;
        EXPECT_EQ(fresh.calls, c.calls) << c.what;
    }
}

TEST_F(DebugHandlerTest, KeysOutsideTheTableAreNotConsumed) {
    // A listed scan code is not enough. V is taken plain, with Alt, with Ctrl, with Shift and with
    // Alt+Ctrl, yet not with the three modifiers together.
    const struct Case {
        const char* what;
        uint32_t scan_code;
        Mods mods;
    } cases[] = {
        {"Q", kScanQ, kNone},
        {"E", kScanE, kNone},
        {"Shift+Backspace", kScanBackspace, kS},
        {"Ctrl+T", kScanT, kC},
        {"Alt+Ctrl+pad*", kScanPadMultiply, kAC},
        {"Ctrl+1", kScan1, kC},
        {"F1", kScanF1, kNone},
        {"F8", kScanF8, kNone},
        {"Ctrl+Alt+Shift+V", kScanV, kACS},
        {"Shift+Pause", kScanPause, kS},
        {"Space", kScanSpace, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(press(c.scan_code, c.mods)) << c.what;
    }
    // Checked once after the whole list: a key that is not consumed must not have reached the game
    // or changed the render mode on the way.
    EXPECT_TRUE(game.calls.empty());
    EXPECT_EQ(state().mode, 0u);
}

TEST_F(DebugHandlerTest, RenderModesFlipOnAndBackOff) {
    const struct Case {
        uint32_t scan_code;
        Mods mods;
        uint32_t mode;
        const char* name;
    } cases[] = {
        {kScanP, kNone, 1, "DMODE_wireframe"},
        {kScanL, kS, 2, "DMODE_lightmap"},
        {kScanM, kNone, 3, "DMODE_ambient"},
        {kScanM, kA, 4, "DMODE_normalmap"},
        {kScanM, kC, 5, "DMODE_specularmap"},
        {kScanM, kS, 6, "DMODE_terrainmap"},
        {kScanC, kNone, 7, "DMODE_composite"},
        {kScanL, kA, 8, "DMODE_dynamiclight"},
        {kScanL, kNone, 9, "DMODE_light"},
        {kScanR, kCS, 14, "DMODE_DISABLE_RENDER"},
        {kScanR, kAS, 15, "DMODE_DISABLE_RENDER_STREAMS"},
        {kScanR, kAC, 16, "DMODE_DISABLE_DYNAMIC_RENDER"},
        {kScanF, kAS, 17, "DMODE_DISABLE_RENDER_FLUSH"},
    };
    // A round ends with mode 0, so the next one starts with no mode set. P gives 1 on the first
    // press and 0 on the second, but both log the same line, so the text does not tell on from
    // off.
    for (const auto& c : cases) {
        const size_t from = mark();
        EXPECT_TRUE(press(c.scan_code, c.mods)) << c.name;
        EXPECT_EQ(state().mode, c.mode) << c.name;
        EXPECT_TRUE(press(c.scan_code, c.mods)) << c.name;
        EXPECT_EQ(state().mode, 0u) << c.name;
        const std::string line = std::string("Flip render mode to ") + c.name;
        // The parentheses around the list are needed, because the macro would otherwise split its
        // arguments at the comma inside the braces.
        EXPECT_EQ(logged_since(from), (Texts{line, line})) << c.name;
    }
    // Another mode takes over from the current one rather than clearing it.
    press(kScanP);
    press(kScanC);
    EXPECT_EQ(state().mode, 7u);
}

TEST_F(DebugHandlerTest, RenderCoreSwitchesFollowTheKeys) {
    // Ctrl+R clears the whole word of switches and Alt+R fills it with ones.
    press(kScanR, kC);
    EXPECT_EQ(state().pass_switches, 0u);
    press(kScanR, kA);
    EXPECT_EQ(state().pass_switches, 0xFFFFFFFFu);

    // These two presses leave 0x1 and 0x8 set, together 0x9. Alt+F10 and the second Ctrl+L then
    // add 0x4 and take 0x1 away, which gives 0xC.
    press(kScanL, kC);
    press(kScanF10, kS);
    EXPECT_EQ(state().flags, 0x9u);
    press(kScanF10, kA);
    press(kScanL, kC);
    EXPECT_EQ(state().flags, 0xCu);

    // The index goes from 1 up to 7 and returns to 0 on the eighth press.
    for (int32_t i = 1; i <= 8; ++i) {
        press(kScanP, kA);
        EXPECT_EQ(state().view_index, i % 8) << i;
    }

    // The clipboard text is used as an object name. A name that is not found resets the debug
    // object to 0 instead of keeping the earlier 42.
    game.clipboard = "crate";
    press(kScanI, kA);
    EXPECT_EQ(state().debug_object, 42u);
    game.clipboard = "nothing";
    press(kScanI, kA);
    EXPECT_EQ(state().debug_object, 0u);
    // The list was not cleared since the test began, so it also shows that the render core keys
    // above asked nothing of the game.
    EXPECT_EQ(game.calls, (Texts{"find object crate", "find object nothing"}));
}

TEST_F(DebugHandlerTest, FeatureSwitchesSayWhatTheyDid) {
    const struct Case {
        uint32_t scan_code;
        Mods mods;
        const char* first;
        const char* second;
    } cases[] = {
        {kScanE, kAC, "Disable eye tracking", "Enable eye tracking"},
        {kScanA, kAC, "Disable additive animations parent align", "Enable additive animations parent align"},
        {kScanF, kAC, "Disable face animations", "Enable face animations"},
        {kScanH, kAC, "Disable head tracking", "Enable head tracking"},
        {kScanF5, kCS, "Show rain", "Hide rain"},
    };
    // For the first four rows the first press sets a render flag and the message says Disable, so
    // a set bit means the feature is off. Rain works the other way: it starts hidden and the first
    // press shows it.
    for (const auto& c : cases) {
        const size_t from = mark();
        press(c.scan_code, c.mods);
        press(c.scan_code, c.mods);
        EXPECT_EQ(logged_since(from), (Texts{c.first, c.second}));
    }

    // The settings come from a free function and are not owned by the fixture, so they are saved
    // here and put back below. The checks in between are EXPECT, which carry on after a failure,
    // so the restoring line is still reached.
    const ShadowSettings saved = scene_settings().shadow;
    scene_settings().shadow.shadow_blur_disable = false;
    size_t from = mark();
    press(kScanS, kACS);
    EXPECT_TRUE(scene_settings().shadow.shadow_blur_disable);
    press(kScanS, kACS);
    EXPECT_FALSE(scene_settings().shadow.shadow_blur_disable);
    EXPECT_EQ(logged_since(from), (Texts{"Enable shadow blur", "Disable shadow blur"}));
    scene_settings().shadow = saved;

    // Without a render device the keys of the device are still consumed.
    from = mark();
    // Both presses must be consumed, but the pair logs a single line.
    EXPECT_TRUE(press(kScanZ, kAC));
    EXPECT_TRUE(press(kScan6, kAS));
    EXPECT_EQ(logged_since(from), (Texts{"----- User reset video device ------"}));
}

TEST_F(DebugHandlerTest, PauseInvertsTheDebugPauseAndSaysSo) {
    // The double starts unpaused, so the first press turns the pause on and the second turns it
    // off. The logged text names the new state.
    EXPECT_TRUE(press(kScanPause));
    EXPECT_TRUE(game.pause);
    EXPECT_TRUE(press(kScanPause));
    EXPECT_FALSE(game.pause);
    EXPECT_EQ(logged_since(start), (Texts{"Tools DEBUG pause: [ON]", "Tools DEBUG pause: [OFF]"}));
}

TEST_F(DebugHandlerTest, ShiftSpaceFlipsTheToolsPauseOnlyWhileItAgreesWithTheGame) {
    // Game and tools_pause both start unpaused, so they agree and the flip goes through. It
    // changes tools_pause, the render core's pause, display flag 0x8 and the game's pause
    // together.
    EXPECT_TRUE(press(kScanSpace, kS));
    EXPECT_TRUE(handler.tools_pause);
    EXPECT_EQ(state().pause, 1);
    EXPECT_EQ(game.calls, (Texts{"display flag 0x8 on", "debug pause on"}));

    // The game's pause was lifted elsewhere: the mirror disagrees and stays.
    game.pause = false;
    game.calls.clear();
    EXPECT_TRUE(press(kScanSpace, kS));
    EXPECT_TRUE(handler.tools_pause);
    EXPECT_TRUE(game.calls.empty());

    // With the game paused again the two agree once more, so this press is a flip to off. The
    // calls come in the same order as for switching on.
    game.pause = true;
    press(kScanSpace, kS);
    EXPECT_FALSE(handler.tools_pause);
    EXPECT_EQ(state().pause, 0);
    EXPECT_EQ(game.calls, (Texts{"display flag 0x8 off", "debug pause off"}));
}

TEST_F(DebugHandlerTest, TheClockSpeedStopsAtItsLimits) {
    // -6 and 3 are the ends of the range. A step past them makes no call at all, not even one
    // repeating the limit. The values are put straight into the double, so the handler has to ask
    // the game for the step and cannot rely on counting its own presses.
    game.speed_step = -6;
    press(kScanPadMinus, kAC);
    game.speed_step = 3;
    press(kScanPadPlus, kAC);
    EXPECT_TRUE(game.calls.empty());
}

TEST_F(DebugHandlerTest, DisplayModesWrapAndAnAcceptedOneIsAppliedAndLogged) {
    // With three modes, one step down from 0 gives 2 and one step up from 2 gives 0. The log shows
    // the size of the mode just entered, so 1024x768 comes first and 640x480 second.
    game.mode_index = 0;
    press(kScanPadMinus, kA);
    EXPECT_EQ(game.mode_index, 2);
    press(kScanPadPlus, kA);
    EXPECT_EQ(game.mode_index, 0);
    EXPECT_EQ(logged_since(start),
              (Texts{"Debug: Changed game resolution: 1024x768", "Debug: Changed game resolution: 640x480"}));

    // A refused mode ends with the request: the step from 0 to 1 is asked for, but no apply call
    // follows and nothing is logged.
    game.accept_mode = false;
    game.calls.clear();
    size_t from = mark();
    press(kScanPadPlus, kA);
    EXPECT_EQ(game.calls, (Texts{"resolution 1"}));
    EXPECT_TRUE(logged_since(from).empty());
}

// ---- Mouse

// A scene with a current camera, the shared controllers and, when set, a
// physics scene.
class DebugCameraScene : public MainCharacterScene {
public:
    // Hands out the address of the member, so what the handler writes to the fly camera can be
    // read by the test through fly().
    CameraControllers* controllers() override { return &shared; }
    PhysicsScene* physics_scene() override { return physics; }

    CameraControllers shared;
    // Null until a test sets it, which stands for a scene without physics.
    PhysicsScene* physics = nullptr;
};

class DebugMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene.camera = &camera;
        // At (3, 10, 5), looking 45 degrees down along -z.
        const float r = std::sqrt(0.5f);
        // The rows are x axis, y axis, z axis and position. The view runs against the z row, so
        // with r about 0.707 its direction is (0, -0.707, -0.707), one unit down for each unit
        // ahead.
        camera.pose = Matrix4x3{{1, 0, 0}, {0, r, -r}, {0, r, r}, {3, 10, 5}};
        // A flag that is set beforehand lets the tests tell flags that were cleared from flags
        // that were left alone.
        scene.shared.fly_camera.flags = FlyCamera::kFromSyncPose;
    }

    FlyCamera& fly() { return scene.shared.fly_camera; }

    ObjectRepository repository;
    ScopedInstance<ObjectRepository> repository_installed{&repository};
    SceneCamera camera;
    DebugCameraScene scene;
    ScopedInstance<CameraControllerServices> scene_installed{&scene};
    event_handler_debug_t handler;
    mouse_state_t mouse;
};

TEST_F(DebugMouseTest, TheMiddleButtonRestartsTheFlyCameraAtThePointInView) {
    WallPhysics physics;
    // Half of 8 is 4 along the view, and 4 * sqrt(0.5) = 2 * sqrt(2), about 2.83, so the first
    // target is near (3, 7.17, 2.17). A wall at 1000 is beyond the ray's reach of 50, so the view
    // is followed to y = 0 instead: falling 10 also takes z from 5 to -5.
    const struct Case {
        const char* what;
        PhysicsScene* physics;
        float wall;
        Vector3 target;
    } cases[] = {
        // Half way to the hit.
        {"hit at 8", &physics, 8.0f, {3, 10 - 2 * std::sqrt(2.0f), 5 - 2 * std::sqrt(2.0f)}},
        // Nothing within 50: the ground plane, 10 below and 10 ahead.
        {"no hit", &physics, 1000.0f, {3, 0, -5}},
        {"no physics", nullptr, 0.0f, {3, 0, -5}},
    };
    for (const Case& c : cases) {
        scene.physics = c.physics;
        physics.wall = c.wall;
        // Starts each case afresh, since a has_sync_pose left from the case before would let this
        // one pass without setting it. Both flags are then raised, so the 0 expected below shows
        // that the handler cleared them.
        fly() = FlyCamera();
        fly().flags = FlyCamera::kFromSyncPose | FlyCamera::kFreeFlight;
        // The press restarts the fly camera and still returns false, so it is not consumed.
        EXPECT_FALSE(handler.on_mouse_button_pressed(mouse, 2)) << c.what;
        EXPECT_TRUE(fly().has_sync_pose) << c.what;
        EXPECT_NEAR(fly().sync_pose.position.x, c.target.x, 1e-4) << c.what;
        EXPECT_NEAR(fly().sync_pose.position.y, c.target.y, 1e-4) << c.what;
        EXPECT_NEAR(fly().sync_pose.position.z, c.target.z, 1e-4) << c.what;
        EXPECT_EQ(fly().flags, 0u) << c.what;
    }
    // The last case had no physics scene to ask, so these are the figures of the ray cast in the
    // case before it.
    EXPECT_EQ(physics.ray_mask, 0x99u);
    EXPECT_FLOAT_EQ(physics.ray_maximum, 50.0f);
    EXPECT_NEAR(physics.ray_direction.y, -std::sqrt(0.5f), 1e-6);
}

TEST_F(DebugMouseTest, AViewThatNeverMeetsTheGroundLeavesTheFlyCamera) {
    // Three ways to miss y = 0. A level view does not fall at all; the second rises from y = 2
    // along (0, 0.6, -0.8); the third falls from y = -2, where the plane lies behind it at a
    // distance of 2 / -0.6, which is negative. No physics scene is set, so the ground is the one
    // target left.
    const struct Case {
        const char* what;
        Matrix4x3 pose;
    } cases[] = {
        {"level", Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}}},
        {"looking up", Matrix4x3{{1, 0, 0}, {0, 0.8f, 0.6f}, {0, -0.6f, 0.8f}, {0, 2, 0}}},
        {"below the ground looking down",
         Matrix4x3{{1, 0, 0}, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}, {0, -2, 0}}},
    };
    // The fly camera needs no reset between cases, because it must still be exactly as SetUp()
    // left it after each of them.
    for (const Case& c : cases) {
        camera.pose = c.pose;
        EXPECT_FALSE(handler.on_mouse_button_pressed(mouse, 2)) << c.what;
        EXPECT_FALSE(fly().has_sync_pose) << c.what;
        EXPECT_EQ(fly().flags, FlyCamera::kFromSyncPose) << c.what;
    }
}

TEST_F(DebugMouseTest, ReleaseKeepsTheViewAsTheFlyCamerasPose) {
    // The camera's position and axes are both taken over. kFromSyncPose is replaced by
    // kFreeFlight, not combined with it.
    EXPECT_FALSE(handler.on_mouse_button_released(mouse, 2));
    EXPECT_EQ(fly().flags, FlyCamera::kFreeFlight);
    EXPECT_FLOAT_EQ(fly().sync_pose.position.y, 10.0f);
    EXPECT_FLOAT_EQ(fly().sync_pose.z_axis.z, std::sqrt(0.5f));
}

TEST_F(DebugMouseTest, OtherButtonsAndNoCameraDoNothing) {
    EXPECT_FALSE(handler.on_mouse_button_pressed(mouse, 0));
    EXPECT_FALSE(handler.on_mouse_button_released(mouse, 1));
    // Without a current camera there is no pose to work from, so even the middle button must leave
    // the fly camera alone.
    scene.camera = nullptr;
    EXPECT_FALSE(handler.on_mouse_button_pressed(mouse, 2));
    EXPECT_FALSE(handler.on_mouse_button_released(mouse, 2));
    EXPECT_FALSE(fly().has_sync_pose);
    EXPECT_EQ(fly().flags, FlyCamera::kFromSyncPose);
}

// ---- Through the input core

// Notes every key it hears.
class KeyRecorder : public event_handler_empty_t {
public:
    bool on_key_pressed(const key_event_t& event) override {
        keys.push_back(event.scan_code);
        // The key is noted but not consumed, so the recorder listens without claiming it.
        return false;
    }
    std::vector<uint32_t> keys;
};

struct SeamsReset {
    SeamsReset() { reset_engine_seams(); }
    ~SeamsReset() { reset_engine_seams(); }
};

// As a base class the reset runs before the first member is installed and again after the last one
// is gone.
class DebugHandlerInCoreTest : public ::testing::Test, private SeamsReset {
protected:
    // The core comes from input_core() and is not a member, so the test body first asks for it
    // when the services below are already installed.
    input_core_t& core() { return input_core(); }
    // One update follows the press and another the release, so the core meets them in separate
    // passes and a tap is a complete down and up.
    void tap(uint8_t scan_code) {
        sources.keyboard.press(scan_code);
        core().update(CurrentTime());
        sources.keyboard.release(scan_code);
        core().update(CurrentTime());
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> repository_installed{&repository};
    InputServices settings;
    ScopedInstance<InputServices> settings_installed{&settings};
    CameraModeDouble modes;
    ScopedInstance<CameraServices> modes_installed{&modes};
    RecordingDebugServices game;
    ScopedInstance<DebugServices> game_installed{&game};
    ScriptedInputSources sources;
    LogCapture log;
};

TEST_F(DebugHandlerInCoreTest, ScrollLockReturnsToDefaultAndLaterSlotsStillHearIt) {
    // The test keeps its own share of the recorder, so the keys can still be read after it was
    // handed to the slot.
    auto recorder = std::make_shared<KeyRecorder>();
    // The recorder takes the empty_handler slot, and that slot is selected before debug_handler,
    // so the debug handler is the latest choice when the keys arrive.
    core().handlers().insert(empty_handler, recorder);
    core().handlers().set_event_handler(empty_handler);
    core().handlers().set_event_handler(debug_handler);

    // The first Pause reaches the debug handler and Scroll Lock leaves it. The second Pause must
    // no longer reach it, or the calls would also hold "debug pause off".
    tap(kScanPause);
    tap(kScanScrollLock);
    tap(kScanPause);

    // The recorder hears the three keys in order, including the first Pause, which the debug
    // handler consumes.
    EXPECT_EQ(recorder->keys, (std::vector<uint32_t>{kScanPause, kScanScrollLock, kScanPause}));
    EXPECT_EQ(game.calls, (Texts{"debug pause on", "editor mode off"}));
    EXPECT_EQ(log.count("event handler [default]"), 2u);
    EXPECT_EQ(log.count("Tools DEBUG pause: [ON]"), 1u);
}

}  // namespace event_handler_debug_test
