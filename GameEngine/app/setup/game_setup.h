#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/singleton.h"
#include "core/render/device/video_settings.h"
#include "core/sound/sound_device.h"

struct lua_State;

// Names of the input device setting ("settings" input_type).
enum INPUT_TYPE : int32_t { kInputNone = 0, kInputGamepad = 1, kInputMouse = 2 };
// Names of the difficulty setting ("settings" difficulty).
enum DIFFICULTY_LEVEL : int32_t { kDifficultyNone = 0, kDifficultyEasy = 1, kDifficultyHard = 2 };

// One full set of the player's settings.
struct GameSettings {
    // Change marks of the working copy.
    static constexpr uint32_t kDeviceChange = 0x1;  // the device must be created again
    static constexpr uint32_t kVideoChange = 0x2;   // the game must restart to show it

    uint32_t change_marks = 0;
    VideoSettings video;
    SoundVolumeSettings sound;
    float mouse_sensitivity = 0.0f;
    float camera_sensitivity = 0.0f;
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool subtitles = false;
    int32_t crosshair = 0;
    float crosshair_transparency = 0.0f;
    float crosshair_size = 0.0f;
    bool autorun = false;
    int32_t input_type = kInputNone;
    int32_t difficulty = kDifficultyNone;
    std::string language;
    std::string voices_language;
};

// The values the settings return to when the player asks for the defaults
// ("setup-defaults" and the "game" languages); the default volumes are the
// sound device's settings.
struct SetupDefaults {
    float mouse_sense = 0.5f;
    float camera_sense = 0.5f;
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool show_subtitles = true;
    int32_t crosshair_index = 0;
    float crosshair_alpha = 1.0f;
    float crosshair_size = 0.5f;
    bool autorun = true;
    std::string language = "en";
    // Empty: the voices follow the text language unless configured.
    std::string voices_language;
};

// The user settings: the applied copy the engine runs with (and that
// "setup.ini" holds) and the working copy the options screens edit. Applying
// copies the working settings over the applied ones and writes the file at
// once; cancelling goes back.
class GameSetup : public EngineSingleton<GameSetup> {
public:
    // The parts take_defaults fills.
    static constexpr uint32_t kPartVideo = 0x1;
    static constexpr uint32_t kPartSound = 0x2;
    static constexpr uint32_t kPartUser = 0x4;
    // Accepted; the key bindings have no defaults to restore yet.
    static constexpr uint32_t kPartKeys = 0x8;
    static constexpr uint32_t kAllParts = kPartVideo | kPartSound | kPartUser | kPartKeys;

    // "setup-defaults" and the "game" language defaults.
    void read_defaults();
    // The defaults into the working copy, then shown.
    void capture_defaults();
    void take_defaults(GameSettings& settings, uint32_t parts);
    // Reads "setup.ini" into both copies and hands the result to the render
    // and sound devices; nothing once a script has blocked it.
    void load();
    // After the render device has chosen its adapter: settings that named
    // another (one this machine lacks) take the one used, in both copies and
    // in "setup.ini", so the next start neither warns nor looks again.
    void keep_device_adapter();
    // From the main configuration store; a missing key keeps the copy's value.
    void read_settings(GameSettings& settings);
    // Into the main configuration store; locked keys keep theirs.
    void write_settings(const GameSettings& settings);

    // Commits the working copy and writes "setup.ini"; false when a video
    // change needs the device or the game to restart.
    bool apply();
    // Back to the applied copy (the input type stays), then applied again.
    bool cancel();
    // Both copies from what the render and sound devices hold.
    void init();
    // Marks the working copy's video changes; true when there are none.
    bool mark_video_changes();

    // Push the gamma and the volumes of the applied and then the working copy,
    // so the working values are in force; apply_volumes also refreshes every
    // sound.
    bool apply_display();
    bool apply_display_values();
    bool apply_volumes();

    // The working copy's languages.
    const std::string& language() const { return working_.language; }
    const std::string& voices_language() const { return working_.voices_language; }

    GameSettings& applied() { return applied_; }
    GameSettings& working() { return working_; }
    SetupDefaults& defaults() { return defaults_; }

    // Script channel 0 is the master volume, 1..5 the sound channels; the
    // volume as a percentage. Other channels are logged.
    float volume(int32_t channel) const;
    bool set_volume(int32_t channel, float value);

private:
    // The gamma and the volumes of one copy to the render and sound devices.
    void push_display(const GameSettings& settings);

    GameSettings applied_;
    GameSettings working_;
    SetupDefaults defaults_;
};

// The class "GameSetup" with its enumerations and the global "setup" (script
// API step 9).
void register_game_setup_script(lua_State* state, GameSetup& setup);
void add_game_setup_script_registration();
