#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"

// The user-selectable video options of one display mode. Enumerated options
// hold the index of their text in the option's table below; every field keeps
// its constructor default until the settings are read.
struct VideoSettings {
    // The indices the rest of the engine compares.
    enum DepthBits : int32_t { kBits16 = 0, kBits32 = 1 };
    enum Details : int32_t { kDetailsMinimum = 0, kDetailsNormal = 1, kDetailsHigh = 2 };
    enum TextureFilter : int32_t { kTextureMin = 0, kTextureNormal = 1, kTextureMax = 2 };
    enum VSync : int32_t {
        kVSyncNone = 0,
        kVSyncDefault = 1,
        kVSyncOne = 2,
        kVSyncTwo = 3,
        kVSyncThree = 4,
        kVSyncFour = 5
    };
    enum Level : int32_t { kLow = 0, kNormal = 1, kHigh = 2 };
    enum Switch : int32_t { kNo = 0, kYes = 1 };
    enum Frequency : int32_t { kFrequencyAuto = 0 };
    enum Sprite : int32_t { kSpriteMinimum = 0, kSpriteLow = 1, kSpriteNormal = 2 };

    // The window size without the desktop's ("useDesktopResolution" no).
    static constexpr int32_t kDefaultWidth = 1024;
    static constexpr int32_t kDefaultHeight = 768;
    static constexpr int32_t kDefaultFov = 73;
    static constexpr int32_t kWideFov = 80;
    // The fields of view, in degrees, a perspective camera can use.
    static constexpr int32_t kMinFov = 1;
    static constexpr int32_t kMaxFov = 179;

    bool default_graphics = true;
    bool window_mode = false;
    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    int32_t bits = kBits32;
    int32_t aa = 0;
    int32_t details = kDetailsHigh;
    int32_t texture = kTextureNormal;
    int32_t vsync = kVSyncOne;
    int32_t nmap = kNormal;
    int32_t water = kHigh;
    int32_t water_reflection = kYes;
    int32_t quality = kNormal;
    int32_t shadows = kYes;
    float gamma = 0.0f;
    int32_t frequency = kFrequencyAuto;
    int32_t sprite = kSpriteNormal;
    int32_t adapter = 0;
    int32_t pp_depth = kNo;
    int32_t pp_bloom = kNo;
    int32_t fov = kDefaultFov;
    // Kept for the record's shape; nothing reads or writes it.
    int32_t reserved = 0;

    // The category "video" (and "camera" for the field of view) of the main
    // configuration store into this record; missing keys keep the current
    // values, and a gamma or field of view out of range is held to it (logged).
    void read_ini();
    // The same keys with their comments; a locked key keeps its value. Asks
    // the frame to save "setup.ini".
    void write_ini() const;
    // The quality preset of the first adapter's performance class, on top of
    // the desktop resolution.
    void load_preset();
    // The desktop size (and a field of view to match it) when the "game" key
    // useDesktopResolution allows; 1024x768 otherwise (false).
    bool import_desktop_resolution();

    // Index in the render device's resolution list of this record's size;
    // when it is missing there, of the desktop size; -1 when that is too.
    int32_t get_resolution_index();
    // Takes size and adapter from an entry of the resolution list.
    bool set_resolution_index(int32_t index);
};

// The texts of each enumerated option, as the INI file spells them.
struct VideoOptionTable {
    const char* const* names;
    int32_t count;
};
namespace video_options {
extern const VideoOptionTable kBits;
extern const VideoOptionTable kAa;
extern const VideoOptionTable kDetails;
extern const VideoOptionTable kTexture;
extern const VideoOptionTable kVSync;
extern const VideoOptionTable kLevels;
extern const VideoOptionTable kSwitch;
extern const VideoOptionTable kFrequency;
extern const VideoOptionTable kSprite;
}  // namespace video_options

// The refresh rate aimed at for each frequency option; "AUTO" aims at 60 Hz.
int32_t frequency_target_hz(int32_t frequency);

// One size the render device can show, on one adapter.
struct ResolutionEntry {
    int32_t width;
    int32_t height;
    int32_t adapter;
    // "1024x768" on the first adapter, "2) 1024x768" on the second.
    Name128 label;
};
