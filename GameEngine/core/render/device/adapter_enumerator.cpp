/*
 * Finds out which Direct3D device setups each display adapter can run, and estimates an adapter's
 * speed and memory. enumerate rebuilds the adapter list: it collects an adapter's display modes,
 * tries them with each device type, back-buffer format and window mode, and keeps the passing
 * combinations as DeviceCombo entries. The minimum sizes and bits and the window-mode requirements
 * are read during that pass, so they have to be set before it. The classification and the memory
 * query work afterwards on one filled AdapterInfo, through its description.
 */
#include "core/render/device/adapter_enumerator.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/display_memory.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/gl_provider.h"

namespace {

struct DepthFormat {
    platform::Format format;
    uint32_t depth_bits;
    uint32_t stencil_bits;
};

// The bit counts are compared with the required minimums, and the table order becomes the order of
// a combo's depth formats. With minimums of 24 depth and 8 stencil bits, only D24S8 is left to ask
// the system about.
const DepthFormat kDepthFormats[] = {
    {platform::kFormatD16, 16, 0},   {platform::kFormatD15S1, 15, 1},   {platform::kFormatD24X8, 24, 0},
    {platform::kFormatD24S8, 24, 8}, {platform::kFormatD24X4S4, 24, 4}, {platform::kFormatD32, 32, 0},
};

const platform::Format kBackBufferFormats[] = {platform::kFormatA8R8G8B8, platform::kFormatX8R8G8B8};

// Indexed in step with AdapterInfo::device_types, so the position here decides which slot a device
// type fills.
const platform::DeviceType kDeviceTypes[AdapterInfo::kDeviceTypeCount] = {
    platform::kDeviceTypeHal, platform::kDeviceTypeRef, platform::kDeviceTypeSw};

const uint32_t kPresentIntervals[] = {platform::kPresentIntervalImmediate, platform::kPresentIntervalDefault,
                                      platform::kPresentIntervalOne,       platform::kPresentIntervalTwo,
                                      platform::kPresentIntervalThree,     platform::kPresentIntervalFour};

// Inclusive: fill_multi_sample_types probes the 17 values from 0 to 16.
constexpr int32_t kMaxMultiSampleType = 16;

void copy_identity(const platform::AdapterIdentifier& from, AdapterIdentity& to) {
    to.driver.assign(from.driver);
    to.description.assign(from.description);
    to.device_name.assign(from.device_name);
    to.driver_version = from.driver_version;
    to.vendor_id = from.vendor_id;
    to.device_id = from.device_id;
    to.sub_sys_id = from.sub_sys_id;
    to.revision = from.revision;
    // The loop runs over the source's size, so the target array must have at least as many
    // elements.
    for (size_t i = 0; i < from.device_identifier.size(); ++i)
        to.device_identifier[i] = from.device_identifier[i];
    to.whql_level = from.whql_level;
}

// Full screen first, then windowed, as the window-mode requirements allow.
template <class Visit>
void for_each_window_mode(bool requires_windowed, bool requires_full_screen, Visit visit) {
    for (bool windowed : {false, true}) {
        // If both requirements are set, neither mode is visited and no combo can result.
        if (!windowed && requires_windowed) continue;
        if (windowed && requires_full_screen) continue;
        visit(windowed);
    }
}

DeviceCombo make_combo(const AdapterInfo& adapter, const DeviceTypeInfo& type,
                       const platform::DisplayMode& mode, platform::Format back_buffer_format,
                       bool windowed) {
    // The lists of depth formats, sample types, vertex processing and intervals start empty; the
    // enumerating methods fill them before storing the combo.
    DeviceCombo combo{};
    combo.adapter_ordinal = adapter.adapter_ordinal;
    combo.display_mode = mode;
    combo.device_type = type.device_type;
    combo.adapter_format = mode.format;
    combo.back_buffer_format = back_buffer_format;
    combo.windowed = windowed;
    return combo;
}

// The value of the first run of at least `length` digits, when that run is
// exactly that long; else 0.
int32_t digit_run_value(const std::string& text, size_t length) {
    // Shorter runs are skipped, but a longer one ends the search. "geforce 8800 gt" gives 8800 for
    // length 4 and 0 for length 3, so a four-digit model is not also read as a three-digit one.
    size_t i = 0;
    while (i < text.size()) {
        // The cast matters because std::isdigit is undefined for negative values, which a plain
        // char above 127 may be.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // Only a run of the requested length reaches stoi, so the three or four digits used here
        // cannot overflow it.
        if (end - i >= length) return end - i == length ? std::stoi(text.substr(i, length)) : 0;
        i = end;
    }
    return 0;
}

// Matches inside longer words too: "radeon" is found in "radeonsi". Tests that need whole words go
// through words_of instead.
bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The runs of letters and digits of a lower-case description.
std::vector<std::string> words_of(const std::string& text) {
    // Everything that is not a letter or digit separates: "geforce rtx(tm) 4090" becomes
    // "geforce", "rtx", "tm" and "4090".
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before collecting the
            // next word.
            word.clear();
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

size_t leading_digits(const std::string& word) {
    size_t n = 0;
    while (n < word.size() && std::isdigit(static_cast<unsigned char>(word[n]))) ++n;
    return n;
}

bool is_number(const std::string& word, size_t length) {
    // The whole word must be digits: "4090" passes for length 4, "4090ti" does not.
    return word.size() == length && leading_digits(word) == length;
}

// Intel's integrated chipsets of the classification's day: "GMA 950", "82945G
// Express Chipset", "G41", "GM45", "965GM", "i915". The HD, UHD, Iris, Xe and
// Arc graphics that came after them are not.
bool names_intel_chipset(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "gma" || word == "chipset" || word == "express" || word == "extreme" || word == "igd")
            return true;
        std::string digits;
        std::string letters;
        // Digits and letters are gathered apart whatever their order, so "gm45" gives "45" and
        // "gm", and "965gm" gives "965" and "gm".
        for (char c : word) (std::isdigit(static_cast<unsigned char>(c)) ? digits : letters) += c;
        // The limit of five digits keeps stoi in range. Letters outside the set rule a word out,
        // as the "h" does in "hd630".
        if (digits.empty() || digits.size() > 5 || letters.find_first_not_of("bgilmqz") != std::string::npos)
            continue;
        const int32_t number = std::stoi(digits);
        // Two digits need a letter beside them: "g41" counts, a bare "41" does not. "i915" passes
        // by the three-digit range and "82945g" by its leading 82.
        if ((digits.size() == 2 && !letters.empty() && number >= 30 && number <= 49) ||
            (digits.size() == 3 && number >= 810 && number <= 965) ||
            (digits.size() == 5 && digits.compare(0, 2, "82") == 0))
            return true;
    }
    return false;
}

// Whether the description names a line newer than the names the digit
// reading below was made for, which it would misplace: an RTX 4090 reads as a
// GeForce of the 4000s, an RX 580 as a Radeon X-series, any Intel part as a
// chipset that shares system memory.
bool names_later_line(const std::string& text) {
    const std::vector<std::string> words = words_of(text);
    // "intel(r) uhd graphics 630" has no chipset word, and 630 lies outside the chipset range, so
    // it counts as a later line.
    if (contains(text, "intel") && !names_intel_chipset(words)) return true;
    const bool quadro = contains(text, "quadro");
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Null for the last word, so the tests that look at a following word check it first.
        const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
        // NVIDIA: RTX, Titan, the four-digit GTX and GT, the MX of laptops,
        // the lettered Quadros (K2000, P4000).
        if (word == "rtx" || word == "titan") return true;
        // "gtx 1080" is caught here, while "gtx 480" has only three digits and is left to
        // classify_by_name, which gives it 2.
        if ((word == "gtx" || word == "gt") && next && is_number(*next, 4)) return true;
        if (word.size() == 5 && word.compare(0, 2, "mx") == 0 && is_number(word.substr(2), 3)) return true;
        // Applies only when "quadro" occurs in the text: "k620" and "p4000" match, but the "5800"
        // of "quadro fx 5800" does not, since it starts with a digit.
        if (quadro && (word.size() == 4 || word.size() == 5) &&
            std::string("kmpt").find(word[0]) != std::string::npos &&
            is_number(word.substr(1), word.size() - 1))
            return true;
        // AMD: RX, R5/R7/R9, Vega, the Pro and VII, the numbered integrated
        // and laptop Radeons (680M, 530), and Mesa's driver for all of them.
        if (word == "rx" || word == "r5" || word == "r7" || word == "r9" || word == "vega" ||
            word == "radeonsi")
            return true;
        // At most one character may follow the three digits. "680m" matches; "9800" has four
        // leading digits and goes on to the digit reading.
        if (word == "radeon" && next &&
            (*next == "pro" || *next == "vii" || (leading_digits(*next) == 3 && next->size() <= 4)))
            return true;
    }
    return false;
}

// The index the adapter names of its day give (see the header).
int32_t classify_by_name(const std::string& text, bool& name_suggests_low_memory) {
    const int32_t four = digit_run_value(text, 4);
    const int32_t three = digit_run_value(text, 3);

    // A description that matches none of the makers below keeps the top index.
    int32_t index = 2;
    if (contains(text, "ati") || contains(text, "radeon")) {
        if (four != 0) {
            // Without "hd" a four-digit number means an older series: "radeon x1950" gets 0. With
            // it, "hd 2600" gets 1 and "hd 4870" gets 2.
            if (!contains(text, "hd"))
                index = 0;
            else
                index = four >= 4000 ? 2 : four >= 2000 ? 1 : 0;
        } else if (three != 0) {
            index = 0;
        }
    }
    // Runs after the Radeon test and replaces its index whenever one of the cases below applies.
    if (contains(text, "nvidia")) {
        if (four != 0) {
            // The last three digits separate the stronger models from 8000 on: 8800 leaves 800 and
            // gets 1, 8400 leaves 400 and gets 0, and 7900 gets 0 for being below 8000.
            index = four >= 8000 && four % 1000 > 500 ? 1 : 0;
        } else if (three != 0) {
            index = three >= 200 ? 2 : 1;
        } else if (contains(text, "quadro")) {
            index = 2;
        } else if (contains(text, "geforce")) {
            index = 1;
        }
    }
    // Comes last so that these names override any index set above. The flag is set but never
    // cleared, so the caller has to start it at false. An Intel part gets here only if
    // names_intel_chipset recognized it.
    for (const char* chipset : {"riva", "matrox", "intel", "sis"}) {
        if (!contains(text, chipset)) continue;
        index = 0;
        name_suggests_low_memory = true;
    }
    return index;
}

// Rounded up as the display-memory query of the original system reports it.
uint64_t round_video_memory(uint64_t total) {
    constexpr uint64_t kMb = 1024 * 1024;
    // The step grows with the size: 10 MB rounds to 16 in steps of 8, 60 MB to 64 in steps of 32,
    // and 500 MB to 512 in steps of 64. Exact multiples and zero stay as they are.
    const uint64_t step = total <= 16 * kMb ? 8 * kMb : total <= 64 * kMb ? 32 * kMb : 64 * kMb;
    return (total + step - 1) / step * step;
}

}  // namespace

// Gives the bits of the narrowest colour channel, so R5G6B5 counts as 5 and R3G3B2 as 2. An
// unlisted format gives 0 and fails any minimum above zero.
uint32_t color_channel_bits(platform::Format format) {
    switch (format) {
        case platform::kFormatR8G8B8:
        case platform::kFormatA8R8G8B8:
        case platform::kFormatX8R8G8B8:
            return 8;
        case platform::kFormatR5G6B5:
        case platform::kFormatX1R5G5B5:
        case platform::kFormatA1R5G5B5:
            return 5;
        case platform::kFormatA4R4G4B4:
        case platform::kFormatX4R4G4B4:
            return 4;
        case platform::kFormatR3G3B2:
        case platform::kFormatA8R3G3B2:
            return 2;
        case platform::kFormatA2B10G10R10:
        case platform::kFormatA2R10G10B10:
            return 10;
        default:
            return 0;
    }
}

// Formats with an unused X channel fall to the default and count as having no alpha, the same as
// unlisted ones.
uint32_t alpha_channel_bits(platform::Format format) {
    switch (format) {
        case platform::kFormatA8R8G8B8:
        case platform::kFormatA8R3G3B2:
            return 8;
        case platform::kFormatA1R5G5B5:
            return 1;
        case platform::kFormatA4R4G4B4:
            return 4;
        case platform::kFormatA2B10G10R10:
        case platform::kFormatA2R10G10B10:
            return 2;
        default:
            return 0;
    }
}

const char* device_type_name(platform::DeviceType type) {
    switch (type) {
        case platform::kDeviceTypeHal:
            return "HAL";
        case platform::kDeviceTypeRef:
            return "REF";
        case platform::kDeviceTypeSw:
            return "SW";
        default:
            return "--unknown--";
    }
}

// Returns the index of the first equal mode, or -1. enumerate appends a mode only after a -1,
// which keeps the list free of duplicates.
int32_t find_display_mode(const AdapterInfo& adapter, const platform::DisplayMode& mode) {
    for (int32_t i = 0; i < adapter.display_modes.count(); ++i) {
        if (adapter.display_modes[i] == mode) return i;
    }
    return -1;
}

// The pointer leads into adapters_, so it must not be kept across another enumerate, which frees
// and rebuilds that array.
const AdapterInfo* AdapterEnumerator::find_adapter(int32_t ordinal) const {
    for (const AdapterInfo& adapter : adapters_) {
        if (adapter.adapter_ordinal == ordinal) return &adapter;
    }
    return nullptr;
}

bool AdapterEnumerator::enumerate() {
    // Clearing comes before the first possible failure, so results of an earlier run do not
    // survive a failed one.
    adapters_.free();
    allowed_formats_.free();
    if (!system_) return log_error("Can't initialize DirectX9");

    // Modes are requested for this format alone. It has 8 bits per colour channel, so a larger
    // min_color_bits_ leaves no modes of it.
    allowed_formats_.append(platform::kFormatX8R8G8B8);

    const uint32_t count = system_->get_adapter_count();
    // A count beyond INT32_MAX is refused before the narrowing cast.
    if (count > static_cast<uint32_t>(INT32_MAX) || !adapters_.resize_exact(static_cast<int32_t>(count)))
        return log_error("Can't find valid video adapters for game render");
    for (int32_t i = 0; i < adapters_.count(); ++i) {
        AdapterInfo& adapter = adapters_[i];
        adapter.adapter_ordinal = i;
        platform::AdapterIdentifier identifier;
        // An adapter that cannot be identified stays in the list with its default identity, and
        // its modes are still collected.
        if (platform::succeeded(system_->get_adapter_identifier(static_cast<uint32_t>(i), 0, identifier)))
            copy_identity(identifier, adapter.identifier);

        for (platform::Format format : allowed_formats_) {
            const uint32_t modes = system_->get_adapter_mode_count(static_cast<uint32_t>(i), format);
            for (uint32_t j = 0; j < modes; ++j) {
                platform::DisplayMode mode;
                // One unreadable mode is skipped without giving up the rest.
                if (platform::failed(system_->enum_adapter_modes(static_cast<uint32_t>(i), format, j, mode)))
                    continue;
                if (mode.width < min_full_screen_width_ || mode.height < min_full_screen_height_) continue;
                if (color_channel_bits(mode.format) < min_color_bits_) continue;
                if (find_display_mode(adapter, mode) >= 0) continue;
                adapter.display_modes.append(mode);
            }
        }
        // Has to follow the mode loop, since combos are built from display_modes; an adapter
        // without modes gets none.
        enumerate_device_types(adapter);
    }

    // One combo on any adapter is enough for success. Adapters and device types without combos
    // stay in the list, so readers must check the count.
    for (const AdapterInfo& adapter : adapters_) {
        for (const DeviceTypeInfo& type : adapter.device_types) {
            if (type.combos.count() > 0) return true;
        }
    }
    return log_error("Can't find valid video adapters for game render");
}

void AdapterEnumerator::enumerate_device_types(AdapterInfo& adapter) {
    for (int32_t t = 0; t < AdapterInfo::kDeviceTypeCount; ++t) {
        DeviceTypeInfo& type = adapter.device_types[t];
        type.adapter_ordinal = adapter.adapter_ordinal;
        type.device_type = kDeviceTypes[t];
        const platform::Result result = system_->get_device_caps(
            static_cast<uint32_t>(adapter.adapter_ordinal), type.device_type, type.caps);
        if (platform::succeeded(result)) {
            enumerate_combos(adapter, type);
            continue;
        }
        log_warning("Can't get device(%i,%i) [%s] caps: %s", adapter.adapter_ordinal,
                    static_cast<int32_t>(type.device_type), device_type_name(type.device_type),
                    get_d3d_error_text(result));
        switch (result) {
            case platform::kErrOutOfVideoMemory:
            case platform::kErrInvalidDevice:
            case platform::kErrInvalidCall:
                // Marks the device type as unusable; it gets no combos.
                type.adapter_ordinal = -1;
                break;
            case platform::kErrNotAvailable:
                // The system has no caps to offer here, so combos are assumed instead of checked.
                enumerate_combos_without_caps(adapter, type);
                break;
            default:
                enumerate_combos(adapter, type);
                break;
        }
    }
}

void AdapterEnumerator::enumerate_combos(AdapterInfo& adapter, DeviceTypeInfo& type) {
    const uint32_t ordinal = static_cast<uint32_t>(adapter.adapter_ordinal);
    for (const platform::DisplayMode& mode : adapter.display_modes) {
        for (platform::Format back_buffer : kBackBufferFormats) {
            // Of the two back-buffer formats only A8R8G8B8 has alpha, so any minimum from 1 to 8
            // drops X8R8G8B8, and a higher one drops both.
            if (alpha_channel_bits(back_buffer) < min_alpha_bits_) continue;
            for_each_window_mode(requires_windowed_, requires_full_screen_, [&](bool windowed) {
                // Returning from the lambda skips just this window mode; the other one is still
                // tried.
                if (failed(system_->check_device_type(ordinal, type.device_type, mode.format, back_buffer,
                                                      windowed)))
                    return;
                DeviceCombo combo = make_combo(adapter, type, mode, back_buffer, windowed);
                // When a depth buffer is wanted, a combo without a usable depth format is dropped.
                if (uses_depth_buffer_ && !fill_depth_formats(type, combo)) return;
                if (!fill_multi_sample_types(type, combo)) return;

                combo.vertex_processing_kinds.append(kVertexProcessingSoftware);
                // Software processing needs no caps. Hardware transform and lighting adds three
                // kinds, and a pure device two more, so a combo has one, four or six.
                if (type.caps.dev_caps & platform::kDevCapsHwTransformAndLight) {
                    combo.vertex_processing_kinds.append(kVertexProcessingMixed);
                    combo.vertex_processing_kinds.append(kVertexProcessingHardware);
                    combo.vertex_processing_kinds.append(kVertexProcessingHardwareFixed);
                    if (type.caps.dev_caps & platform::kDevCapsPureDevice) {
                        combo.vertex_processing_kinds.append(kVertexProcessingPure);
                        combo.vertex_processing_kinds.append(kVertexProcessingPureFixed);
                    }
                }
                if (combo.vertex_processing_kinds.empty()) return;

                fill_present_intervals(type, combo);
                type.combos.append(std::move(combo));
            });
        }
    }
}

void AdapterEnumerator::enumerate_combos_without_caps(AdapterInfo& adapter, DeviceTypeInfo& type) {
    for (const platform::DisplayMode& mode : adapter.display_modes) {
        for (platform::Format back_buffer : kBackBufferFormats) {
            if (alpha_channel_bits(back_buffer) < min_alpha_bits_) continue;
            for_each_window_mode(requires_windowed_, requires_full_screen_, [&](bool windowed) {
                DeviceCombo combo = make_combo(adapter, type, mode, back_buffer, windowed);
                // Nothing is asked of the system here: D16 and a single unsampled choice stand in
                // for the checks. vertex_processing_kinds stays empty, so code reading such a
                // combo must not expect a first entry.
                if (uses_depth_buffer_) combo.depth_stencil_formats.append(platform::kFormatD16);
                combo.multi_sample_types.append(MultiSampleChoice{platform::kMultiSampleNone, 1});
                fill_present_intervals(type, combo);
                type.combos.append(std::move(combo));
            });
        }
    }
}

bool AdapterEnumerator::fill_depth_formats(const DeviceTypeInfo& type, DeviceCombo& combo) const {
    const uint32_t ordinal = static_cast<uint32_t>(combo.adapter_ordinal);
    for (const DepthFormat& depth : kDepthFormats) {
        if (depth.depth_bits < min_depth_bits_ || depth.stencil_bits < min_stencil_bits_) continue;
        // Two separate questions: whether the format can be a depth surface under this display
        // format, and below, whether it works together with this back buffer.
        if (platform::failed(system_->check_device_format(ordinal, type.device_type, combo.adapter_format,
                                                          platform::kUsageDepthStencil,
                                                          platform::kResourceSurface, depth.format)))
            continue;
        if (platform::failed(system_->check_depth_stencil_match(
                ordinal, type.device_type, combo.adapter_format, combo.back_buffer_format, depth.format)))
            continue;
        combo.depth_stencil_formats.append(depth.format);
    }
    return !combo.depth_stencil_formats.empty();
}

bool AdapterEnumerator::fill_multi_sample_types(const DeviceTypeInfo& type, DeviceCombo& combo) const {
    const uint32_t ordinal = static_cast<uint32_t>(combo.adapter_ordinal);
    for (int32_t t = 0; t <= kMaxMultiSampleType; ++t) {
        const platform::MultiSampleType sample = static_cast<platform::MultiSampleType>(t);
        // Reset on each pass so that no count carries over from the previous sample type.
        uint32_t quality_levels = 0;
        if (platform::failed(system_->check_device_multi_sample_type(ordinal, type.device_type,
                                                                     combo.back_buffer_format, combo.windowed,
                                                                     sample, &quality_levels)))
            continue;
        combo.multi_sample_types.append(MultiSampleChoice{sample, quality_levels});
    }
    return !combo.multi_sample_types.empty();
}

void AdapterEnumerator::fill_present_intervals(const DeviceTypeInfo& type, DeviceCombo& combo) const {
    for (uint32_t interval : kPresentIntervals) {
        const bool beyond_one = interval == platform::kPresentIntervalTwo ||
                                interval == platform::kPresentIntervalThree ||
                                interval == platform::kPresentIntervalFour;
        // A windowed combo is offered at most the immediate, default and one-interval choices.
        if (combo.windowed && beyond_one) continue;
        // The default interval is zero in Direct3D 9, so the mask test could never accept it; it
        // is let through by name.
        if (interval == platform::kPresentIntervalDefault || (type.caps.presentation_intervals & interval))
            combo.present_intervals.append(interval);
    }
}

int32_t classify_adapter_performance(const AdapterInfo& adapter, bool& name_suggests_low_memory) {
    std::string text = adapter.identifier.description.str();
    // The name tests search for lower-case words, so the text is lowered before any of them.
    lower_ascii_in_place(text);
    // The order matters: a software renderer gets 0 whatever its name, and later lines get 2
    // before their digits are read. An RTX 4090 would otherwise get 0, since 4090 is below 8000.
    // Only the last branch can set the low-memory flag.
    const int32_t index = platform::gl_software_renderer(text) ? 0
                          : names_later_line(text)             ? 2
                                                   : classify_by_name(text, name_suggests_low_memory);
    log_message("Auto-Detect information : adapter(%s) performance index %d", text.c_str(), index);
    return index;
}

int32_t query_video_memory_mb(const AdapterInfo& adapter) {
    // -1 means the size could not be looked up, while 0 means a device was found but its size is
    // unknown.
    if (!platform::display_memory_query_available()) return -1;
    const std::vector<platform::DisplayMemoryDevice> devices = platform::enumerate_display_memory_devices();
    for (const platform::DisplayMemoryDevice& device : devices) {
        // A lone device is taken without comparing names. With several, the description must match
        // exactly, and the first match decides.
        if (devices.size() != 1 && device.description != adapter.identifier.description.c_str()) continue;
        uint32_t total = 0;
        uint32_t free = 0;
        // Discards whatever a failed query may have left in total, so the result is 0.
        if (platform::failed(get_available_video_memory(device, platform::kDdsCapsLocalVidMem, total, free)))
            total = 0;
        // A total with every bit set is the query's way of saying it does not know.
        const uint64_t bytes = total == 0xFFFFFFFFu ? 0 : round_video_memory(total);
        // The total has 32 bits, so even rounded up the result is at most 4096 and fits the cast.
        return static_cast<int32_t>(bytes / (1024 * 1024));
    }
    return -1;
}
