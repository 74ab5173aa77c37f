/*
 * Moves the video options between the fields of VideoSettings and the ini store, and works out
 * starting values for them. One table ties each enumerated key to its field, its list of names and
 * its comment, and reading, writing and presets all use it. load_preset() builds a starting set
 * from the adapter's speed class, the desktop size and a preset category. The resolution methods
 * translate between a width and height and a position in the render device's list, so an index
 * means something only for that list.
 */
#include "core/render/device/video_settings.h"

#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/render/device/adapter_enumerator.h"
#include "core/render/device/render_device.h"

namespace video_options {
namespace {
// An option's value is its position in one of these lists, so order carries meaning: a vSync of 2
// is "one". Inserting a name shifts the value of each one after it, and renaming one changes the
// text used in the ini file.
const char* const kBitsNames[] = {"16", "32"};
const char* const kAaNames[] = {"none", "2x", "4x", "8x"};
const char* const kDetailsNames[] = {"minimum", "normal", "high"};
const char* const kTextureNames[] = {"min", "normal", "max"};
const char* const kVSyncNames[] = {"None", "Default", "one", "two", "three", "four"};
const char* const kLevelNames[] = {"low", "normal", "high"};
const char* const kSwitchNames[] = {"no", "yes"};
// Has to stay in step with kTargets in frequency_target_hz(), which is indexed by the same
// positions.
const char* const kFrequencyNames[] = {"AUTO", "50", "60", "65", "70", "75", "85", "100"};
const char* const kSpriteNames[] = {"minimum", "low", "normal"};

// The length is deduced from the array, so a table's count cannot drift from its list of names.
template <size_t N>
constexpr VideoOptionTable table(const char* const (&names)[N]) {
    return VideoOptionTable{names, static_cast<int32_t>(N)};
}
}  // namespace

const VideoOptionTable kBits = table(kBitsNames);
const VideoOptionTable kAa = table(kAaNames);
const VideoOptionTable kDetails = table(kDetailsNames);
const VideoOptionTable kTexture = table(kTextureNames);
const VideoOptionTable kVSync = table(kVSyncNames);
const VideoOptionTable kLevels = table(kLevelNames);
const VideoOptionTable kSwitch = table(kSwitchNames);
const VideoOptionTable kFrequency = table(kFrequencyNames);
const VideoOptionTable kSprite = table(kSpriteNames);
}  // namespace video_options

namespace {

constexpr const char* kVideo = "video";
// Wider than any display; the device refuses a size no display mode has.
constexpr int32_t kMaxResolutionSide = 16384;
constexpr int32_t kMaxAdapter = 255;
constexpr const char* kCamera = "camera";

// The member pointer lets one loop serve many settings: applied with this->*, it picks the field
// that belongs to the key. A new enumerated option then needs one more row and no new code in
// read_ini() or write_ini().
struct EnumKey {
    const char* key;
    int32_t VideoSettings::*field;
    const VideoOptionTable* table;
    const char* comment;
};

// Every enumerated key, in the order they are written.
const EnumKey kEnumKeys[] = {
    {"bits", &VideoSettings::bits, &video_options::kBits,
     "Change depth buffer precision (old PC support purpose)"},
    {"aa", &VideoSettings::aa, &video_options::kAa, "Select fullscreen anti aliasing power"},
    {"details", &VideoSettings::details, &video_options::kDetails, "Change graphic details"},
    {"texture", &VideoSettings::texture, &video_options::kTexture,
     "Change texture filtering power (anisotropy)"},
    {"vSync", &VideoSettings::vsync, &video_options::kVSync, "Select video synchronization type"},
    {"nmap", &VideoSettings::nmap, &video_options::kLevels, "Normal maps texture quality"},
    {"water", &VideoSettings::water, &video_options::kLevels, "Choise water shader quality"},
    {"waterReflection", &VideoSettings::water_reflection, &video_options::kSwitch,
     "Enable real-time water reflection"},
    {"quality", &VideoSettings::quality, &video_options::kLevels, "Select main textures quality"},
    {"shadows", &VideoSettings::shadows, &video_options::kSwitch, "Shadows type"},
    {"frequency", &VideoSettings::frequency, &video_options::kFrequency, "Choise screen refresh rate"},
    {"sprite", &VideoSettings::sprite, &video_options::kSprite,
     "Select 2D sprites quality (old video cards support purpose)"},
    {"pp_depth", &VideoSettings::pp_depth, &video_options::kSwitch, "Depth of field effect"},
    {"pp_bloom", &VideoSettings::pp_bloom, &video_options::kSwitch, "Bloom effect"},
};

// The keys a quality preset sets.
const char* const kPresetKeys[] = {"details", "nmap",    "water",    "waterReflection",
                                   "quality", "shadows", "pp_depth", "pp_bloom"};

// Compares the text, case included, and not the pointers. An unknown key gives null, and
// load_preset() uses the result directly, so each name in kPresetKeys must also be in kEnumKeys.
const EnumKey* find_enum_key(const char* key) {
    for (const EnumKey& entry : kEnumKeys) {
        if (std::string(entry.key) == key) return &entry;
    }
    return nullptr;
}

void read_enum(const IniVariable& variable, int32_t& field, const VideoOptionTable& table) {
    variable.get_enum(field, field, table.names, table.count);
}

void read_int(const IniVariable& variable, int32_t& field) {
    read_int_value(variable, field);
}

// A locked variable is left with the text it has.
void write_int(IniVariable& variable, int32_t value) {
    if (!variable.locked()) variable.set_formatted("%i", value);
}

}  // namespace

// Turns a position in kFrequencyNames into hertz. Position 4 is "70" and gives 70; AUTO at
// position 0 gives 60, and so does a value outside the list.
int32_t frequency_target_hz(int32_t frequency) {
    static const int32_t kTargets[] = {60, 50, 60, 65, 70, 75, 85, 100};
    if (frequency < 0 || frequency >= static_cast<int32_t>(sizeof(kTargets) / sizeof(kTargets[0]))) return 60;
    return kTargets[frequency];
}

// Without an ini store the fields keep their values. Each plain number is passed to
// clamp_setting() with its limits straight after it is read, because the file can hold any number;
// the enumerated keys go through their name tables instead.
void VideoSettings::read_ini() {
    IniFile* store = IniFile::instance();
    if (!store) return;
    IniCategory& video = store->get_category(kVideo);
    video.get_variable("windowMode", false).get_bool(window_mode, window_mode);
    video.get_variable("default_grafics", false).get_bool(default_graphics, true);
    read_int(video.get_variable("res_width", false), width);
    clamp_setting(kVideo, "res_width", width, 1, kMaxResolutionSide);
    read_int(video.get_variable("res_height", false), height);
    clamp_setting(kVideo, "res_height", height, 1, kMaxResolutionSide);
    for (const EnumKey& entry : kEnumKeys) {
        read_enum(video.get_variable(entry.key, false), this->*entry.field, *entry.table);
    }
    video.get_variable("gamma", false).get_float(gamma, gamma);
    clamp_setting(kVideo, "gamma", gamma, -1.0f, 1.0f);
    read_int(video.get_variable("adapter", false), adapter);
    clamp_setting(kVideo, "adapter", adapter, 0, kMaxAdapter);
    // The field of view is kept under the camera category, not with the video keys, and
    // write_ini() uses the same place.
    read_int(store->get_category(kCamera).get_variable("fov", false), fov);
    clamp_setting(kCamera, "fov", fov, kMinFov, kMaxFov);
}

void VideoSettings::write_ini() const {
    IniFile* store = IniFile::instance();
    if (!store) return;
    IniCategory& video = store->get_category(kVideo);

    IniVariable& default_key = video.get_variable("default_grafics", false);
    default_key.set_comment("default grafics settings");
    default_key.set_bool(default_graphics);
    IniVariable& window_key = video.get_variable("windowMode", false);
    window_key.set_comment("In window mode game performance slightly degrade");
    window_key.set_bool(window_mode);
    write_int(video.get_variable("res_width", false), width);
    write_int(video.get_variable("res_height", false), height);

    for (const EnumKey& entry : kEnumKeys) {
        IniVariable& variable = video.get_variable(entry.key, false);
        variable.list_enum_values(entry.table->names, this->*entry.field, entry.table->count);
        // Comes after the values are listed, so that the description stands ahead of the comment
        // already there.
        variable.prepend_comment("%s", entry.comment);
    }

    IniVariable& gamma_key = video.get_variable("gamma", false);
    gamma_key.set_comment("Change screen brightness (gamma). default value = 0, in range -1..0..1");
    // Two decimals are written, so a gamma of 0.456 is stored as 0.46 and reads back as that.
    if (!gamma_key.locked()) gamma_key.set_formatted("%.02f", gamma);
    IniVariable& adapter_key = video.get_variable("adapter", false);
    adapter_key.set_comment("Multiple monitor support");
    write_int(adapter_key, adapter);
    write_int(store->get_category(kCamera).get_variable("fov", false), fov);

    // No file is written here. The store is marked for saving, and a waiting reload is dropped so
    // that it does not replace the values just set.
    store->set_reload_pending(false);
    store->set_save_pending(true);
}

void VideoSettings::load_preset() {
    log_system("Get video INI defaults");
    // Stays in force when there is no render device or it lists no adapter.
    details = kDetailsMinimum;
    if (RenderDevice* device = RenderDevice::instance()) {
        // The settings are read before the adapter is chosen.
        device->enumerate_adapters();
        const AdapterEnumerator& enumerator = device->enumerator();
        if (enumerator.adapter_count() > 0)
            details = device->classify_adapter_performance(enumerator.adapter(0));
    }
    import_desktop_resolution();
    // The same adapter whose speed was classified above.
    adapter = 0;

    IniFile* store = IniFile::instance();
    if (!store) return;
    // Chosen before the loop below, because "details" is itself a preset key and the category may
    // replace the value that selected it. Anything above normal takes the high preset.
    const char* preset = details <= kDetailsMinimum  ? "minimal_grafics"
                         : details == kDetailsNormal ? "normal_grafics"
                                                     : "high_grafics";
    IniCategory& category = store->get_category(preset);
    for (const char* key : kPresetKeys) {
        const EnumKey* entry = find_enum_key(key);
        // Looked up locked: a preset key no file holds must not reach "setup.ini".
        read_enum(category.get_variable(key, true), this->*entry->field, *entry->table);
    }
}

// When the desktop size is switched off, the default size is used, fov stays as it was and the
// result is false. Without a render device the default size is used too, but fov is still set from
// it and the result is true.
bool VideoSettings::import_desktop_resolution() {
    bool use_desktop = true;
    read_setting("game", "useDesktopResolution", use_desktop);
    if (!use_desktop) {
        width = kDefaultWidth;
        height = kDefaultHeight;
        return false;
    }
    RenderDevice* device = RenderDevice::instance();
    width = device ? device->desktop_width() : kDefaultWidth;
    height = device ? device->desktop_height() : kDefaultHeight;
    // The extra pixel keeps 16:10 sizes clear of the 1.6 limit: 1680x1050 gives 1681 / 1050, about
    // 1.601, and the wide view, while 1280x1024 gives about 1.251 and the default one. A height of
    // zero skips the division and ends up with the default view.
    const float aspect = height > 0 ? static_cast<float>(width + 1) / static_cast<float>(height) : 0.0f;
    fov = aspect >= 1.6f ? kWideFov : kDefaultFov;
    log_message("Import desktop resolution %ix%i", width, height);
    log_message("FOV = %i", fov);
    return true;
}

// Can change the settings: if the current size is not in the device's list,
// import_desktop_resolution() replaces it, possibly along with fov, and the search runs again. The
// second search may fail as well, so callers must expect a negative index.
int32_t VideoSettings::get_resolution_index() {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return -1;
    int32_t index = device->find_resolution(width, height);
    if (index >= 0) return index;
    import_desktop_resolution();
    return device->find_resolution(width, height);
}

bool VideoSettings::set_resolution_index(int32_t index) {
    RenderDevice* device = RenderDevice::instance();
    const DynamicArray<ResolutionEntry>* list = device ? &device->resolutions() : nullptr;
    // Checked before any field is written, so a bad index or a missing device leaves width, height
    // and adapter as they were.
    if (!list || index < 0 || index >= list->count())
        return log_error("Invalid resolution index: Can't set this device resolution");
    const ResolutionEntry& entry = (*list)[index];
    width = entry.width;
    height = entry.height;
    // List entries belong to an adapter, so choosing a resolution also chooses the adapter it is
    // for.
    adapter = entry.adapter;
    return true;
}
