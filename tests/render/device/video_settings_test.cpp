/*
 * Checks how video settings travel between the record, the ini store and the render device. The
 * first part writes and reads the record through a MainStore, which write_ini and read_ini reach
 * without being handed it, so a test has to create the store before calling them. The second part
 * runs on a render device and checks what the record takes from the desktop size, the adapter's
 * name and the list of resolutions. Much of it concerns bad input: which values are kept, which
 * fall back, and what is logged.
 */
#include "core/render/device/video_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/ini_file.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/render_device_fixture.h"

namespace {

// The two marker texts tell a missing key from a key without a comment, and they keep the result
// from being null, so callers may build a std::string from it. Otherwise the pointer belongs to
// the variable in the store and is good only as long as that is.
const char* comment_of(const MainStore& store, const char* category, const char* key) {
    const IniVariable* variable = store.find(category, key);
    if (!variable) return "<absent>";
    return variable->comment() ? variable->comment() : "<none>";
}

// Pins the exact file text of the default record, comments with their line ends included. Numbers
// are written in a fixed form, gamma with two decimals, and the option in use has a star in the
// comment's list. Keys such as res_width carry no comment at all.
TEST(VideoSettings, WritingTheDefaultsGivesEachKeyItsValueAndComment) {
    MainStore store;
    VideoSettings().write_ini();

    struct Case {
        const char* category;
        const char* key;
        const char* value;
        const char* comment;
    };
    const Case cases[] = {
        {"video", "windowMode", "NO", ";In window mode game performance slightly degrade\r\n"},
        {"video", "default_grafics", "YES", ";default grafics settings\r\n"},
        {"video", "res_width", "1024", "<none>"},
        {"video", "res_height", "768", "<none>"},
        {"video", "gamma", "0.00",
         ";Change screen brightness (gamma). default value = 0, in range -1..0..1\r\n"},
        {"video", "adapter", "0", ";Multiple monitor support\r\n"},
        {"video", "bits", "32",
         ";Change depth buffer precision (old PC support purpose)\r\n;Possible values is:\r\n;    16\r\n;   *32\r\n"},
        {"video", "vSync", "one",
         ";Select video synchronization type\r\n;Possible values is:\r\n;    None\r\n;    Default\r\n"
         ";   *one\r\n;    two\r\n;    three\r\n;    four\r\n"},
        {"video", "frequency", "AUTO",
         ";Choise screen refresh rate\r\n;Possible values is:\r\n;   *AUTO\r\n;    50\r\n;    60\r\n;    65\r\n"
         ";    70\r\n;    75\r\n;    85\r\n;    100\r\n"},
        {"camera", "fov", "73", "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.value(c.category, c.key), c.value) << c.key;
        EXPECT_STREQ(comment_of(store, c.category, c.key), c.comment) << c.key;
    }
}

// Checks the heading of each comment and the starred option, leaving the other options of the list
// open.
TEST(VideoSettings, EveryEnumeratedKeyIsWrittenAsItsTextUnderItsDescription) {
    MainStore store;
    VideoSettings().write_ini();

    struct Case {
        const char* key;
        const char* value;
        const char* description;
    };
    const Case cases[] = {
        {"aa", "none", "Select fullscreen anti aliasing power"},
        {"details", "high", "Change graphic details"},
        {"texture", "normal", "Change texture filtering power (anisotropy)"},
        {"nmap", "normal", "Normal maps texture quality"},
        {"water", "high", "Choise water shader quality"},
        {"waterReflection", "yes", "Enable real-time water reflection"},
        {"quality", "normal", "Select main textures quality"},
        {"shadows", "yes", "Shadows type"},
        {"sprite", "normal", "Select 2D sprites quality (old video cards support purpose)"},
        {"pp_depth", "no", "Depth of field effect"},
        {"pp_bloom", "no", "Bloom effect"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.value("video", c.key), c.value) << c.key;
        const std::string comment = comment_of(store, "video", c.key);
        const std::string head = std::string(";") + c.description + "\r\n;Possible values is:\r\n";
        // A comment shorter than the heading gives a shorter substring and fails the comparison;
        // it does not throw, because the start position is 0.
        EXPECT_EQ(comment.substr(0, head.size()), head) << c.key;
        // The line end belongs to the search text. Without it, a starred \"no\" would also be
        // found in a starred \"none\" or \"normal\".
        EXPECT_NE(comment.find(std::string(";   *") + c.value + "\r\n"), std::string::npos) << c.key;
    }
}

TEST(VideoSettings, WritingAsksForTheSettingsFileToBeSaved) {
    MainStore store;
    // Both flags start as the opposite of what is expected below, so the write itself must set the
    // one and clear the other.
    store.store().set_reload_pending(true);
    store.store().set_save_pending(false);

    VideoSettings().write_ini();

    EXPECT_TRUE(store.store().save_pending());
    EXPECT_FALSE(store.store().reload_pending());
}

// Each field is given a value other than the default it is checked for in the tests above. A field
// left out of either the writing or the reading would therefore come back as its default and fail,
// instead of passing by chance.
TEST(VideoSettings, WrittenRecordReadsBackEqual) {
    MainStore store;
    VideoSettings written;
    written.default_graphics = false;
    written.window_mode = true;
    written.width = 1280;
    written.height = 720;
    written.bits = VideoSettings::kBits16;
    written.aa = 3;
    written.details = VideoSettings::kDetailsMinimum;
    written.texture = VideoSettings::kTextureMax;
    written.vsync = VideoSettings::kVSyncNone;
    written.nmap = VideoSettings::kHigh;
    written.water = VideoSettings::kLow;
    written.water_reflection = VideoSettings::kNo;
    written.quality = VideoSettings::kHigh;
    written.shadows = VideoSettings::kNo;
    // Fits the two decimals with which gamma is written; a value with a third decimal would not
    // read back equal.
    written.gamma = -0.25f;
    // The index of the last of the eight options, 100 in the file. The record holds the index, not
    // the rate.
    written.frequency = 7;
    written.sprite = VideoSettings::kSpriteMinimum;
    written.adapter = 1;
    written.pp_depth = VideoSettings::kYes;
    written.pp_bloom = VideoSettings::kYes;
    written.fov = 80;
    written.write_ini();

    VideoSettings read;
    read.read_ini();

    EXPECT_EQ(read.default_graphics, written.default_graphics);
    EXPECT_EQ(read.window_mode, written.window_mode);
    EXPECT_EQ(read.width, written.width);
    EXPECT_EQ(read.height, written.height);
    EXPECT_EQ(read.bits, written.bits);
    EXPECT_EQ(read.aa, written.aa);
    EXPECT_EQ(read.details, written.details);
    EXPECT_EQ(read.texture, written.texture);
    EXPECT_EQ(read.vsync, written.vsync);
    EXPECT_EQ(read.nmap, written.nmap);
    EXPECT_EQ(read.water, written.water);
    EXPECT_EQ(read.water_reflection, written.water_reflection);
    EXPECT_EQ(read.quality, written.quality);
    EXPECT_EQ(read.shadows, written.shadows);
    EXPECT_FLOAT_EQ(read.gamma, written.gamma);
    EXPECT_EQ(read.frequency, written.frequency);
    EXPECT_EQ(read.sprite, written.sprite);
    EXPECT_EQ(read.adapter, written.adapter);
    EXPECT_EQ(read.pp_depth, written.pp_depth);
    EXPECT_EQ(read.pp_bloom, written.pp_bloom);
    EXPECT_EQ(read.fov, written.fov);
}

TEST(VideoSettings, UnknownEnumTextIsLoggedAndKeepsTheCurrentIndex) {
    LogCapture log;
    MainStore store;
    // One text that no option matches and one that differs from its option only in case. The first
    // must leave the index alone and log an error naming the key and the text; the second must be
    // accepted without a message.
    store.parse("[video]\r\naa = 16x\r\nvSync = TWO\r\n", false);
    VideoSettings settings;
    // Set to something other than the default, so that keeping the current value can be told from
    // falling back to the default.
    settings.aa = 2;

    settings.read_ini();

    EXPECT_EQ(settings.aa, 2);
    // Enum texts ignore case.
    EXPECT_EQ(settings.vsync, VideoSettings::kVSyncTwo);
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{"Invalid enum value in INI variable [aa]: 16x"});
}

// A bad text and a missing key both keep the current value, but only the bad text is worth a
// warning: height and window_mode are absent from the file and leave no line in the log. The
// warning quotes the value that stays, 1024 or 0.5.
TEST(VideoSettings, MissingKeysAndTextsThatAreNoNumbersKeepTheCurrentValues) {
    LogCapture log;
    MainStore store;
    // A malformed gamma once read as -12345 and was held at -1, the darkest screen.
    store.parse("[video]\r\nres_width = wide\r\ngamma = abc\r\n", false);
    VideoSettings settings;
    settings.width = 1024;
    settings.height = 600;
    settings.gamma = 0.5f;
    settings.window_mode = true;
    settings.default_graphics = false;

    settings.read_ini();

    EXPECT_EQ(settings.width, 1024);
    EXPECT_EQ(settings.height, 600);
    EXPECT_FLOAT_EQ(settings.gamma, 0.5f);
    EXPECT_TRUE(settings.window_mode);
    // Unlike the others, this key falls back to its own default.
    EXPECT_TRUE(settings.default_graphics);
    EXPECT_EQ(log.texts_with(kSeverityWarning),
              (std::vector<std::string>{"INI variable [res_width] = wide is not a number: 1024 is kept",
                                        "INI variable [gamma] = abc is not a number: 0.5 is kept"}));
}

// The text is parsed here without the false passed in the tests above, and the keys it brings in
// must survive write_ini: the defaults would have put 1024, 0.00, NO and 73 in their place. The
// height is not in the text, so it is written as usual.
TEST(VideoSettings, LockedKeysAreNotOverwritten) {
    MainStore store;
    store.parse("[video]\r\nres_width = 800\r\ngamma = 0.30\r\nwindowMode = YES\r\n[camera]\r\nfov = 90\r\n");
    VideoSettings settings;
    settings.write_ini();

    EXPECT_EQ(store.value("video", "res_width"), "800");
    EXPECT_EQ(store.value("video", "gamma"), "0.30");
    EXPECT_EQ(store.value("video", "windowMode"), "YES");
    EXPECT_EQ(store.value("camera", "fov"), "90");
    EXPECT_EQ(store.value("video", "res_height"), "768");
}

TEST(VideoSettings, FrequencyOptionsAimAtTheirRates) {
    // Listed by option index. Index 0 is AUTO and aims at 60, the same rate as index 2; the others
    // aim at the rate their text names.
    const int32_t expected[] = {60, 50, 60, 65, 70, 75, 85, 100};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(frequency_target_hz(i), expected[i]) << i;
}

// ---- with a render device ----

class VideoSettingsOnDevice : public RenderDeviceTest {};

// The field of view depends on the aspect ratio: 1680 / 1050 and 1920 / 1200 are both 1.6 and give
// 80, while 1280 / 1024 = 1.25 and 1024 / 768 = 1.33 give 73.
TEST_F(VideoSettingsOnDevice, DesktopResolutionSetsTheFieldOfViewByAspect) {
    make_device();
    struct Case {
        int32_t width;
        int32_t height;
        int32_t fov;
    };
    const Case cases[] = {{1680, 1050, 80}, {1920, 1200, 80}, {1280, 1024, 73}, {1024, 768, 73}};
    for (const Case& c : cases) {
        device().set_desktop_size(c.width, c.height);
        VideoSettings settings;
        // Neither of the two possible results, so the import has to write the field in each case.
        settings.fov = 1;

        EXPECT_TRUE(settings.import_desktop_resolution());

        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.fov, c.fov) << c.width;
    }
    EXPECT_TRUE(log.contains("Import desktop resolution 1680x1050"));
    EXPECT_TRUE(log.contains("FOV = 80"));
}

// With the key set to NO the call reports false, yet it still changes the record: the size becomes
// 1024 by 768, not the desktop's and not the 640 set before. The field of view keeps its 90.
TEST_F(VideoSettingsOnDevice, DesktopResolutionCanBeTurnedOff) {
    make_device();
    store.parse("[game]\r\nuseDesktopResolution = NO\r\n");
    device().set_desktop_size(1680, 1050);
    VideoSettings settings;
    settings.width = 640;
    settings.fov = 90;

    EXPECT_FALSE(settings.import_desktop_resolution());

    EXPECT_EQ(settings.width, 1024);
    EXPECT_EQ(settings.height, 768);
    EXPECT_EQ(settings.fov, 90);
}

// Two sources meet in a preset: the adapter's class sets the details level and chooses the ini
// section, and the keys of that section fill in the rest, as water shows. The maker alone does not
// decide the class: one Intel adapter lands in the lowest and another in the highest.
TEST_F(VideoSettingsOnDevice, PresetFollowsTheFirstAdaptersPerformanceClass) {
    const std::string presets =
        "[minimal_grafics]\r\nwater = low\r\nshadows = no\r\n"
        "[normal_grafics]\r\nwater = normal\r\npp_bloom = yes\r\n"
        "[high_grafics]\r\nwater = high\r\npp_depth = yes\r\n";
    struct Case {
        const char* adapter;
        int32_t details;
        int32_t water;
    };
    const Case cases[] = {
        {"Intel(R) G41 Express Chipset", VideoSettings::kDetailsMinimum, VideoSettings::kLow},
        {"NVIDIA GeForce 8800 GTS", VideoSettings::kDetailsNormal, VideoSettings::kNormal},
        {"NVIDIA GeForce GTX 260", VideoSettings::kDetailsHigh, VideoSettings::kHigh},
        {"NVIDIA GeForce RTX 4090/PCIe/SSE2", VideoSettings::kDetailsHigh, VideoSettings::kHigh},
        {"Mesa Intel(R) Arc(tm) A770 Graphics (DG2)", VideoSettings::kDetailsHigh, VideoSettings::kHigh},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", VideoSettings::kDetailsMinimum, VideoSettings::kLow},
    };
    for (const Case& c : cases) {
        make_initialized_device({adapter(c.adapter)});
        // The store outlives the loop passes, so it is emptied and filled again; each case then
        // starts from the same three sections and nothing else.
        store.store().clear();
        store.parse(presets);
        VideoSettings settings;
        // The preset is judged by the first adapter, and loading it must also select that one, so
        // the index starts off elsewhere.
        settings.adapter = 1;

        settings.load_preset();

        EXPECT_EQ(settings.details, c.details) << c.adapter;
        EXPECT_EQ(settings.water, c.water) << c.adapter;
        EXPECT_EQ(settings.adapter, 0) << c.adapter;
    }
    EXPECT_TRUE(log.contains("Get video INI defaults"));
}

// The class still picks the section, here the high one, but a details key inside it has the last
// word. This requires the section to be read after the class has set the level.
TEST_F(VideoSettingsOnDevice, PresetsOwnDetailsKeyOverridesTheClass) {
    make_initialized_device({adapter("NVIDIA GeForce GTX 260")});
    store.parse("[high_grafics]\r\ndetails = minimum\r\nshadows = no\r\n");
    VideoSettings settings;

    settings.load_preset();

    EXPECT_EQ(settings.details, VideoSettings::kDetailsMinimum);
    EXPECT_EQ(settings.shadows, VideoSettings::kNo);
    // Only the preset's own keys change.
    EXPECT_EQ(settings.nmap, VideoSettings::kNormal);
}

// A size that is in the list gives its index and changes nothing. An unknown one is replaced by
// the desktop size, in the record too, and the index of that is returned. If the desktop size is
// not listed either, as with 4000 by 3000, the result is -1, so callers must check before using it
// as an index.
TEST_F(VideoSettingsOnDevice, ResolutionIndexFindsTheSizeOrFallsBackToTheDesktop) {
    make_initialized_device();
    VideoSettings settings;
    settings.width = 800;
    settings.height = 600;
    const int32_t listed = settings.get_resolution_index();
    ASSERT_GE(listed, 0);
    EXPECT_EQ(device().resolutions()[listed].width, 800);

    device().set_desktop_size(1024, 768);
    settings.width = 123;
    settings.height = 45;
    const int32_t fallback = settings.get_resolution_index();
    EXPECT_EQ(fallback, device().find_resolution(1024, 768));
    EXPECT_EQ(settings.width, 1024);

    device().set_desktop_size(4000, 3000);
    settings.width = 123;
    EXPECT_EQ(settings.get_resolution_index(), -1);
}

TEST_F(VideoSettingsOnDevice, SettingAnIndexOutsideTheListFailsAndChangesNothing) {
    make_initialized_device();
    const int32_t count = device().resolutions().count();
    // The nearest invalid values on both sides: valid indices run from 0 to count - 1. The record
    // is compared as a whole size with its adapter, so a partial change would show.
    for (int32_t index : {-1, count}) {
        VideoSettings settings;
        settings.adapter = 5;

        EXPECT_FALSE(settings.set_resolution_index(index));

        EXPECT_EQ(settings.width, 1024);
        EXPECT_EQ(settings.height, 768);
        EXPECT_EQ(settings.adapter, 5);
    }
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>(2, "Invalid resolution index: Can't set this device resolution"));

    VideoSettings settings;
    // The last valid index. Success copies the adapter together with the size, as an entry of the
    // list belongs to one adapter.
    ASSERT_TRUE(settings.set_resolution_index(count - 1));
    EXPECT_EQ(settings.width, device().resolutions()[count - 1].width);
    EXPECT_EQ(settings.height, device().resolutions()[count - 1].height);
    EXPECT_EQ(settings.adapter, device().resolutions()[count - 1].adapter);
}

}  // namespace
